// Pairing the listings of the two sides of one folder into the entries of
// the folder's child nodes. Names equal including letter case pair first;
// the entries left over then pair without regard to case, so a renamed
// letter case on one side still becomes one node. Two entries of the same
// side never pair with one partner, so a.txt and A.txt in one folder stay
// two nodes on a case-sensitive file system.
#pragma once

#include <memory>
#include <vector>

#include "model/FileInfo.h"
#include "model/Iterators.h"

namespace palvero {

// The entry order of a searched listing: folders before files, then names
// compared without regard to case (the shorter first when one is a prefix
// of the other). Names equal but for their case are ordered by their bytes
// so that the order is total. Negative, zero or positive.
int CompareEntryOrder(const TFileInfo& a, const TFileInfo& b);

// One child node's entries; either may be null.
struct TEntryPair {
  std::unique_ptr<TFileInfo> Source;
  std::unique_ptr<TFileInfo> Target;
};

// Pairs the two listings, taking their entries. The larger listing is
// walked (the source on equal length) and the other searched. The result
// comes in two runs: the walked entries in listing order, each with its
// partner if any, then the searched entries left without a partner in entry
// order. Paired entries are marked Matched, and SameNameCase when the names
// are equal including case. A partner has the same kind (folder or not).
// Without foldCase (a case-sensitive file system on both sides) only names
// equal byte for byte pair: "Notes" and "notes" are two files there, and
// neither may be renamed or overwritten for the other.
std::vector<TEntryPair> PairEntries(TEnhObjectList<TFileInfo>& sourceList,
                                    TEnhObjectList<TFileInfo>& targetList, bool foldCase = true);

}  // namespace palvero

#include "engine/Pairing.h"

#include <algorithm>
#include <string_view>

#include "model/CommonFunc.h"

namespace palvero {
namespace {

using TEntries = std::vector<std::unique_ptr<TFileInfo>>;

// CompareTextNoCase with a fast path for the ASCII part of the names,
// where folding is plain A-Z to a-z. At the first byte of a multi-byte
// character the rest goes to the full comparison: both names have consumed
// the same single-byte characters, so their remainders start on character
// boundaries and compare as the whole names would.
int CompareNamesNoCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) return CompareTextNoCase(a.substr(i), b.substr(i));
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() > b.size() ? 1 : -1;
}

// The search key: kind, then the name without regard to case.
int CompareKey(const TFileInfo& a, const TFileInfo& b) {
  if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory() ? -1 : 1;
  return CompareNamesNoCase(a.Name, b.Name);
}

void MarkPartners(TFileInfo& a, TFileInfo& b) {
  a.SetFlag(fmMatched, true);
  b.SetFlag(fmMatched, true);
  const bool sameCase = a.Name == b.Name;
  a.SetFlag(fmSameNameCase, sameCase);
  b.SetFlag(fmSameNameCase, sameCase);
}

class TPairer {
 public:
  TPairer(TEntries& walked, TEntries& searched)
      : walked_(walked), searched_(searched), partner_(walked.size(), -1), taken_(searched.size(), false) {}

  // Exact names first, so that a name present in both folders keeps its
  // partner even when a name differing only in case comes first.
  void Pair(bool foldCase) {
    for (size_t i = 0; i < walked_.size(); ++i) FindPartner(i, true);
    if (!foldCase) return;
    for (size_t i = 0; i < walked_.size(); ++i)
      if (partner_[i] < 0) FindPartner(i, false);
  }

  int PartnerOf(size_t walkedIndex) const { return partner_[walkedIndex]; }
  bool Taken(size_t searchedIndex) const { return taken_[searchedIndex]; }

 private:
  // Binary search for the first candidate of the same key, then a look at
  // the (usually single) candidates of that key.
  void FindPartner(size_t index, bool exactCase) {
    const TFileInfo& entry = *walked_[index];
    auto first = std::lower_bound(searched_.begin(), searched_.end(), entry,
                                  [](const std::unique_ptr<TFileInfo>& candidate, const TFileInfo& key) {
                                    return CompareKey(*candidate, key) < 0;
                                  });
    for (auto it = first; it != searched_.end() && CompareKey(**it, entry) == 0; ++it) {
      const size_t candidate = static_cast<size_t>(it - searched_.begin());
      if (taken_[candidate] || (exactCase && (*it)->Name != entry.Name)) continue;
      taken_[candidate] = true;
      partner_[index] = static_cast<int>(candidate);
      MarkPartners(*walked_[index], **it);
      return;
    }
  }

  TEntries& walked_;
  TEntries& searched_;
  std::vector<int> partner_;
  std::vector<bool> taken_;
};

}  // namespace

int CompareEntryOrder(const TFileInfo& a, const TFileInfo& b) {
  const int key = CompareKey(a, b);
  if (key != 0) return key;
  return a.Name.View().compare(b.Name.View());
}

std::vector<TEntryPair> PairEntries(TEnhObjectList<TFileInfo>& sourceList,
                                    TEnhObjectList<TFileInfo>& targetList, bool foldCase) {
  const bool walkSource = sourceList.Count() >= targetList.Count();
  TEntries& walked = walkSource ? sourceList.Items() : targetList.Items();
  TEntries& searched = walkSource ? targetList.Items() : sourceList.Items();
  std::stable_sort(searched.begin(), searched.end(),
                   [](const auto& a, const auto& b) { return CompareEntryOrder(*a, *b) < 0; });
  TPairer pairer(walked, searched);
  pairer.Pair(foldCase);

  std::vector<TEntryPair> pairs;
  pairs.reserve(walked.size() + searched.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    std::unique_ptr<TFileInfo> partner;
    if (pairer.PartnerOf(i) >= 0) partner = std::move(searched[static_cast<size_t>(pairer.PartnerOf(i))]);
    TEntryPair pair;
    (walkSource ? pair.Source : pair.Target) = std::move(walked[i]);
    (walkSource ? pair.Target : pair.Source) = std::move(partner);
    pairs.push_back(std::move(pair));
  }
  for (size_t i = 0; i < searched.size(); ++i) {
    if (pairer.Taken(i)) continue;
    TEntryPair pair;
    (walkSource ? pair.Target : pair.Source) = std::move(searched[i]);
    pairs.push_back(std::move(pair));
  }
  sourceList.Clear();
  targetList.Clear();
  return pairs;
}

}  // namespace palvero

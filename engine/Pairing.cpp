#include "engine/Pairing.h"

#include <algorithm>
#include <functional>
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

void MarkPartners(TFileInfo& a, TFileInfo& b, bool sameCase) {
  a.SetFlag(fmMatched, true);
  b.SetFlag(fmMatched, true);
  a.SetFlag(fmSameNameCase, sameCase);
  b.SetFlag(fmSameNameCase, sameCase);
}

bool EntryOrderLess(const TFileInfo& a, const TFileInfo& b) {
  return CompareEntryOrder(a, b) < 0;
}

class TPairer {
 public:
  TPairer(TEntries& walked, TEntries& searched)
      : walked_(walked), searched_(searched), partner_(walked.size(), -1), taken_(searched.size(), false) {}

  // Exact names first, so that a name present in both folders keeps its
  // partner even when a name differing only in case comes first.
  void Pair(bool foldCase) {
    PairExactNames();
    if (foldCase) PairIgnoringCase();
  }

  int PartnerOf(size_t walkedIndex) const { return partner_[walkedIndex]; }
  // The searched entries left without a partner, in entry order.
  std::vector<size_t> Unpaired() const {
    std::vector<size_t> unpaired;
    for (size_t i = 0; i < searched_.size(); ++i)
      if (!taken_[i]) unpaired.push_back(i);
    SortByEntryOrder(unpaired);
    return unpaired;
  }

 private:
  // Names in one folder differ byte for byte, so a name has at most one
  // exact partner. The two sides often list in the same order (a target
  // copied in the source's order, on a file system that lists in creation
  // order, such as tmpfs, or in the source's own file system) and then pair
  // by position, as far as they agree; the rest is found through a small
  // hash table of the searched names. Either way most folders of a rerun
  // pair every entry here, each name read once and none compared without
  // regard to case.
  void PairExactNames() {
    const size_t count = searched_.size();
    size_t first = 0;
    for (; first < std::min(count, walked_.size()); ++first) {
      const TFileInfo &entry = *walked_[first], &candidate = *searched_[first];
      if (entry.Name.View() != candidate.Name.View() || entry.IsDirectory() != candidate.IsDirectory()) break;
      Take(first, first, true);
    }
    if (first == count) return;
    size_t capacity = 16;
    while (capacity < 2 * (count - first)) capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<std::string_view> names(count);
    std::vector<int> slots(capacity, -1);
    const std::hash<std::string_view> hash;
    for (size_t i = first; i < count; ++i) {
      names[i] = searched_[i]->Name.View();
      size_t at = hash(names[i]) & mask;
      while (slots[at] >= 0) at = (at + 1) & mask;
      slots[at] = static_cast<int>(i);
    }
    for (size_t i = first; i < walked_.size(); ++i) {
      const TFileInfo& entry = *walked_[i];
      const std::string_view name = entry.Name.View();
      for (size_t at = hash(name) & mask; slots[at] >= 0; at = (at + 1) & mask) {
        const auto candidate = static_cast<size_t>(slots[at]);
        // A file never pairs with a folder of the same name.
        if (taken_[candidate] || names[candidate] != name ||
            searched_[candidate]->IsDirectory() != entry.IsDirectory())
          continue;
        Take(i, candidate, true);
        break;
      }
    }
  }

  // The entries left pair with the first one left of the same kind and
  // name without regard to case, in entry order.
  void PairIgnoringCase() {
    std::vector<size_t> left;
    for (size_t i = 0; i < searched_.size(); ++i)
      if (!taken_[i]) left.push_back(i);
    if (left.empty()) return;
    SortByEntryOrder(left);
    for (size_t i = 0; i < walked_.size(); ++i) {
      if (partner_[i] >= 0) continue;
      const TFileInfo& entry = *walked_[i];
      auto it = std::lower_bound(
          left.begin(), left.end(), entry,
          [&](size_t candidate, const TFileInfo& key) { return CompareKey(*searched_[candidate], key) < 0; });
      for (; it != left.end() && CompareKey(*searched_[*it], entry) == 0; ++it) {
        if (taken_[*it]) continue;
        Take(i, *it, searched_[*it]->Name == entry.Name);
        break;
      }
    }
  }

  void SortByEntryOrder(std::vector<size_t>& indexes) const {
    std::sort(indexes.begin(), indexes.end(),
              [&](size_t a, size_t b) { return EntryOrderLess(*searched_[a], *searched_[b]); });
  }

  void Take(size_t walkedIndex, size_t searchedIndex, bool sameCase) {
    taken_[searchedIndex] = true;
    partner_[walkedIndex] = static_cast<int>(searchedIndex);
    MarkPartners(*walked_[walkedIndex], *searched_[searchedIndex], sameCase);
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
  for (size_t i : pairer.Unpaired()) {
    TEntryPair pair;
    (walkSource ? pair.Target : pair.Source) = std::move(searched[i]);
    pairs.push_back(std::move(pair));
  }
  sourceList.Clear();
  targetList.Clear();
  return pairs;
}

}  // namespace palvero

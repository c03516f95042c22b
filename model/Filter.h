// The include and exclude filters of a job: the abstract TFilter, the name
// filters (folder and file names, wildcard masks) and the side filters
// (modification dates, sizes, attributes), and the five filter states that
// every scanned item carries while the filters are evaluated for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "model/Cloneable.h"
#include "model/DateTime.h"

namespace palvero {

class TFileInfo;
class TInfo;
class TLogSink;
class TPathParser;

// Kind of a filter; also the index of its state in TFilterStates.
enum TFilterKind : int { fkFolderName = 0, fkFileName = 1, fkFileDate = 2, fkFileSize = 3, fkFileAttr = 4 };
inline constexpr int kFilterKindCount = 5;

enum TFilterType : int { ftInclude = 0, ftExclude = 1 };
enum TApplySide : int { asBoth = 0, asSource = 1, asTarget = 2 };
enum TDateCondition : int { dcBefore = 0, dcAfter = 1, dcEarlierThan = 2, dcInRecent = 3 };
enum TSizeCondition : int { scMoreThan = 0, scLessThan = 1 };
enum TAttrCondition : int { acReadonly = 0, acHidden = 1, acSystem = 2, acArchive = 3 };

// State of one filter kind for one item.
enum TFilterState : uint8_t {
  fsNotApplicable = 0,  // the kind does not apply to this item
  fsUndecided = 1,      // no filter of the kind has decided yet
  fsNotIncluded = 2,    // an include filter was tried and did not match (yet)
  fsExcluded = 3,       // excluded by an exclude filter (final)
  fsIncluded = 4        // included by an include filter (final)
};
using TFilterStates = std::array<uint8_t, kFilterKindCount>;

// Starting states: folder-name filters apply only to folders, the other
// kinds only to files.
TFilterStates FileFilterStates();
TFilterStates FolderFilterStates();
// An item is left out when any kind was excluded or not included.
bool IsFilteredOut(const TFilterStates& states);
// Why an item was left out, e.g. "-name|date": per kind in kind order,
// "-" and the kind's word when excluded, the word alone when not included.
std::string FilterReasonText(const TFilterStates& states);

// Where an item lies on one side: its folder's full path, the folder's path
// from the pair's folder ("/" for that folder itself) and the item's name
// there. The item's own paths are joined only when a filter asks for them:
// most masks are decided by the name alone, and making two paths for every
// entry of a large tree would cost more than the matching.
class TItemPath {
 public:
  TItemPath(std::string_view folder, std::string_view relativeFolder, std::string_view name)
      : folder_(folder), relativeFolder_(relativeFolder), name_(name) {}
  // "/data/pair/sub/a.txt"
  std::string_view Full() const;
  // "/sub/a.txt"
  std::string_view Relative() const;
  // The last part of both paths.
  std::string_view Name() const { return name_; }

 private:
  std::string_view folder_, relativeFolder_, name_;
  mutable std::optional<std::string> full_, relative_;
};

class TFilter : public TCloneable {
 public:
  bool Enabled = true;
  TFilterType Type = ftExclude;

  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node filters) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Does the item on one side meet the filter's condition? `info` is null
  // when the item does not exist on that side; `path` is where it lies (or
  // would lie) there.
  virtual bool Matches(const TFileInfo* info, const TItemPath& path) const = 0;
  virtual std::string GetTitle() const;
  virtual std::string GetCondition() const = 0;
  virtual bool IsSpecified() const = 0;
  virtual int GetKind() const = 0;
  // Exchanges "source" and "target" when the user reverses a job.
  virtual void SwapSides() {}
  // Replaces `<Variable>` placeholders before a run.
  virtual void ExpandPaths(const TPathParser& parser) {}

  bool IsActive() const { return Enabled && IsSpecified(); }
  // "Title: condition".
  std::string GetText() const;
  // Applies the filter to the item on one side, updating the state of the
  // filter's kind; the first filter that matches decides the kind.
  void Evaluate(const TFileInfo* info, const TItemPath& path, TFilterStates& states) const;
  // Evaluate's update of `state`, the state of the filter's kind, with
  // `matches` telling whether the item meets the condition: asked only while
  // the kind is still open, so a decided item costs no matching.
  template <class TMatches>
  void Decide(uint8_t& state, TMatches matches) const {
    if (state == fsNotApplicable || state == fsExcluded || state == fsIncluded) return;
    if (matches())
      state = Type == ftInclude ? fsIncluded : fsExcluded;
    else if (Type == ftInclude)
      state = fsNotIncluded;
  }
  // An entry "Filter" with GetText under `parent`.
  void Describe(TInfo& parent) const;
  // One Property line with GetText.
  void WriteLogLine(TLogSink& log) const;
  // Appends the filter's element, named by its kind word.
  pugi::xml_node AddOwnElement(pugi::xml_node parent) const;

 protected:
  // Attributes and content of the filter's own element.
  virtual void SaveAttributes(pugi::xml_node element) const;
  virtual void SaveContent(pugi::xml_node element) const {}
  virtual void LoadContent(pugi::xml_node element) {}
};

// A new filter with defaults of the given kind; an unknown kind gives a
// folder-name filter.
std::unique_ptr<TFilter> CreateFilter(int kind);

// Filters on names: an ordered list of wildcard masks.
class TNameFilter : public TFilter {
 public:
  std::vector<std::string> Names;
  // The masks whose placeholders ExpandPaths could not fill in; they stay
  // as written.
  std::vector<std::string> BrokenMasks;

  void Assign(const TCloneable& source) override;
  bool Matches(const TFileInfo* info, const TItemPath& path) const override;
  std::string GetCondition() const override;
  bool IsSpecified() const override { return !Names.empty(); }
  void ExpandPaths(const TPathParser& parser) override;

  // The masks parsed once for the many items of a run; parsed again only
  // when Names changed since (callers edit Names directly). Locked, as a
  // const filter may be evaluated on several threads at once. A run, whose
  // masks do not change, takes them once and matches with MatchesCompiled,
  // without the lock and the comparison of every mask for every item.
  struct TCompiled;
  std::shared_ptr<const TCompiled> Compiled() const;
  static bool MatchesCompiled(const TCompiled& masks, const TFileInfo* info, const TItemPath& path);

 protected:
  void SaveContent(pugi::xml_node element) const override;
  void LoadContent(pugi::xml_node element) override;

 private:
  mutable std::mutex compiledLock_;
  mutable std::shared_ptr<const TCompiled> compiled_;
};

class TFolderFilter : public TNameFilter {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TFolderFilter>(); }
  int GetKind() const override { return fkFolderName; }
};

class TFileFilter : public TNameFilter {
 public:
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TFileFilter>(); }
  int GetKind() const override { return fkFileName; }
};

// Filters on properties of the file on one or both sides.
class TSidesFilter : public TFilter {
 public:
  TApplySide ApplyTo = asBoth;

  void Assign(const TCloneable& source) override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
  std::string GetTitle() const override;
  void SwapSides() override;

  // The side check: does the filter look at this file at all?
  bool AppliesTo(const TFileInfo* info) const;

 protected:
  void SaveAttributes(pugi::xml_node element) const override;
};

// A set of conditions held as bits, bit i standing for ordinal i.
class TConditionSet {
 public:
  uint32_t Bits = 0;
  bool Has(int condition) const { return (Bits >> condition) & 1u; }
  void Set(int condition, bool on) { Bits = on ? (Bits | (1u << condition)) : (Bits & ~(1u << condition)); }
  bool Empty() const { return Bits == 0; }
  void Clear() { Bits = 0; }
};

class TDateFilter : public TSidesFilter {
 public:
  TConditionSet Conditions;
  TDateTime Before = IncDay(Now(), -30);
  TDateTime After = IncDay(Now(), -30);
  int EarlierThan = 30;  // days
  int InRecent = 30;     // days

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TDateFilter>(); }
  void Assign(const TCloneable& source) override;
  bool Matches(const TFileInfo* info, const TItemPath& path) const override;
  std::string GetCondition() const override;
  bool IsSpecified() const override { return !Conditions.Empty(); }
  int GetKind() const override { return fkFileDate; }

  // The conditions for a file modified at the local time `fileTime` when
  // it is `now`; only calendar days count.
  bool MatchesTime(TDateTime fileTime, TDateTime now) const;

 protected:
  void SaveContent(pugi::xml_node element) const override;
  void LoadContent(pugi::xml_node element) override;
};

class TSizeFilter : public TSidesFilter {
 public:
  TConditionSet Conditions;
  int64_t MoreThan = 0;  // bytes
  int64_t LessThan = 0;  // bytes

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TSizeFilter>(); }
  void Assign(const TCloneable& source) override;
  bool Matches(const TFileInfo* info, const TItemPath& path) const override;
  std::string GetCondition() const override;
  bool IsSpecified() const override { return !Conditions.Empty(); }
  int GetKind() const override { return fkFileSize; }

 protected:
  void SaveContent(pugi::xml_node element) const override;
  void LoadContent(pugi::xml_node element) override;
};

class TAttrFilter : public TSidesFilter {
 public:
  TConditionSet Attributes;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TAttrFilter>(); }
  void Assign(const TCloneable& source) override;
  bool Matches(const TFileInfo* info, const TItemPath& path) const override;
  std::string GetCondition() const override;
  bool IsSpecified() const override { return !Attributes.Empty(); }
  int GetKind() const override { return fkFileAttr; }

  // The file-attribute bits (1, 2, 4, 32) of the attributes in the set.
  uint32_t AttributeMask() const;

 protected:
  void SaveContent(pugi::xml_node element) const override;
  void LoadContent(pugi::xml_node element) override;
};

}  // namespace palvero

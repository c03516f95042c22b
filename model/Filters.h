// TFilters: a job's ordered list of include and exclude filters, with its
// XML form, its description and log lines, and the evaluation of all filters
// for one scanned item on both sides of a folder pair.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Cloneable.h"
#include "model/Filter.h"
#include "model/Iterators.h"

namespace palvero {

class TFileInfo;
class TInfo;
class TLogSink;
class TPathParser;

class TFilters : public TCloneable {
 public:
  // Order matters: per kind the first filter that matches decides.
  TEnhObjectList<TFilter> Items;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TFilters>(); }
  void Assign(const TCloneable& source) override;
  // Appends "Filters" with one element per filter, in list order.
  void SaveToXml(pugi::xml_node parent) const override;
  // Reads the "Filters" element: one filter per child element, its kind
  // from the element name (an unknown name gives a folder-name filter).
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  TFilter* Add(std::unique_ptr<TFilter> filter) { return Items.Add(std::move(filter)); }
  void Clear() { Items.Clear(); }
  int ActiveCount() const;

  // An entry "Filters" with one "Filter" entry per active filter.
  void Describe(TInfo& parent) const;
  // The "Filters" heading and one line per active filter; nothing when
  // no filter is active.
  void WriteLogLines(TLogSink& log) const;
  void ExpandPaths(const TPathParser& parser);
  // The name masks ExpandPaths could not expand (a mistyped placeholder).
  std::vector<std::string> BrokenMasks() const;
  // Evaluates every filter in list order, each first on the source side
  // and then on the target side. A null info means the item does not
  // exist on that side; its path there then ends in the other side's
  // name. The root folder of a folder pair is never passed here.
  void EvaluateItem(const TFileInfo* sourceInfo, const TFileInfo* targetInfo, const TItemPath& sourcePath,
                    const TItemPath& targetPath, TFilterStates& states) const;
  // Exchanges the sides of every filter (when a job is reversed).
  void SwapSides();
};

// The active filters of a run, taken once with their masks parsed: the same
// evaluation as TFilters::EvaluateItem, at the cost of the matching alone.
// The filters must outlive it and stay unchanged while it is used.
class TPreparedFilters {
 public:
  explicit TPreparedFilters(const TFilters& filters);
  // No active filter: nothing to evaluate, no paths to build.
  bool Empty() const { return filters_.empty(); }
  void EvaluateItem(const TFileInfo* sourceInfo, const TFileInfo* targetInfo, const TItemPath& sourcePath,
                    const TItemPath& targetPath, TFilterStates& states) const;

 private:
  struct TPrepared {
    const TFilter* Filter;
    size_t Kind;
    std::shared_ptr<const TNameFilter::TCompiled> Masks;  // name filters only
  };
  std::vector<TPrepared> filters_;
};

}  // namespace palvero

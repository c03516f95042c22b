/*
 * Implements a job's ordered filter list and its prepared form for runs. TFilters saves and
 * reloads the filters as child elements of one "Filters" element, and lists only the active ones
 * in descriptions and logs. EvaluateItem runs each filter on the source side and then on the
 * target side before moving to the next filter. TPreparedFilters repeats that walk over the active
 * filters alone, keeping each name filter's compiled masks from construction, so the list must
 * stay unchanged while it is used.
 */
#include "model/Filters.h"

#include "model/Constants.h"
#include "model/Info.h"
#include "model/JobOption.h"
#include "model/LogSink.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {
constexpr int kFiltersImage = 15;
}  // namespace

void TFilters::Assign(const TCloneable& source) {
  CloneList(Items, SameClass<TFilters>(source).Items);
}

void TFilters::SaveToXml(pugi::xml_node parent) const {
  SaveListToXml(TXmlHandler::AddChild(parent, "Filters"), Items);
}

void TFilters::LoadFromXml(pugi::xml_node element, const std::string& version) {
  // Emptied here as well, so that loading twice never duplicates filters.
  Items.Clear();
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    std::unique_ptr<TFilter> filter = CreateFilter(NameToEnum(vtFilterKindXml, child.name()));
    // Each filter reads its own attributes and content; the version is passed on unchanged.
    filter->LoadFromXml(child, version);
    Items.Add(std::move(filter));
  }
}

int TFilters::ActiveCount() const {
  int count = 0;
  for (const auto& filter : Items)
    if (filter->IsActive()) ++count;
  return count;
}

void TFilters::Describe(TInfo& parent) const {
  TInfo* entry = parent.AddEntry("Filters", "", -1, kFiltersImage);
  for (const auto& filter : Items)
    if (filter->IsActive()) filter->Describe(*entry);
  entry->SummarizeChildren();
}

void TFilters::WriteLogLines(TLogSink& log) const {
  // Checked first so that a job without active filters writes no empty banner.
  if (ActiveCount() == 0) return;
  log.WriteCategoryBanner(liProperty, '-', "Filters");
  for (const auto& filter : Items)
    if (filter->IsActive()) filter->WriteLogLine(log);
}

void TFilters::ExpandPaths(const TPathParser& parser) {
  for (const auto& filter : Items) filter->ExpandPaths(parser);
}

std::vector<std::string> TFilters::BrokenMasks() const {
  std::vector<std::string> broken;
  // Only name filters carry broken masks; they are gathered in list order, and duplicates are
  // kept.
  for (const auto& filter : Items)
    if (const auto* names = dynamic_cast<const TNameFilter*>(filter.get()))
      broken.insert(broken.end(), names->BrokenMasks.begin(), names->BrokenMasks.end());
  return broken;
}

void TFilters::EvaluateItem(const TFileInfo* sourceInfo, const TFileInfo* targetInfo,
                            const TItemPath& sourcePath, const TItemPath& targetPath,
                            TFilterStates& states) const {
  for (const auto& filter : Items) {
    filter->Evaluate(sourceInfo, sourcePath, states);
    // An include filter that fails on the source only sets fsNotIncluded, which is not final, so a
    // match on the target can still include the item.
    filter->Evaluate(targetInfo, targetPath, states);
  }
}

void TFilters::SwapSides() {
  for (const auto& filter : Items) filter->SwapSides();
}

TPreparedFilters::TPreparedFilters(const TFilters& filters) {
  for (const auto& filter : filters.Items) {
    // Dropping inactive filters here lets Empty tell a caller to skip building paths.
    if (!filter->IsActive()) continue;
    const auto* names = dynamic_cast<const TNameFilter*>(filter.get());
    // GetKind gives 0 to 4, the index into TFilterStates; the masks are taken once, so later edits
    // to Names are not seen.
    filters_.push_back(
        {filter.get(), static_cast<size_t>(filter->GetKind()), names ? names->Compiled() : nullptr});
  }
}

void TPreparedFilters::EvaluateItem(const TFileInfo* sourceInfo, const TFileInfo* targetInfo,
                                    const TItemPath& sourcePath, const TItemPath& targetPath,
                                    TFilterStates& states) const {
  for (const TPrepared& prepared : filters_) {
    const auto matches = [&prepared](const TFileInfo* info, const TItemPath& path) {
      return prepared.Masks ? TNameFilter::MatchesCompiled(*prepared.Masks, info, path)
                            : prepared.Filter->Matches(info, path);
    };
    uint8_t& state = states[prepared.Kind];
    // Decide calls the lambda only while the state is open, so once the source side decides, no
    // target matching is done.
    prepared.Filter->Decide(state, [&] { return matches(sourceInfo, sourcePath); });
    prepared.Filter->Decide(state, [&] { return matches(targetInfo, targetPath); });
  }
}

}  // namespace palvero

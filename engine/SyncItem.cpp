// TSyncItem: the parts every node of the scan tree shares: names and paths
// on both sides, filters, the action's side and size, messages and the run
// it belongs to.
#include "engine/SyncItem.h"

#include <fmt/printf.h>

#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/Filters.h"

namespace palvero {

const char* SideWord(TSide side) {
  return side == TSide::Source ? "source" : "target";
}

void TSyncItem::Assign(const TCloneable& source) {
  const auto& other = SameClass<TSyncItem>(source);
  Source = Clone(other.Source);
  Target = Clone(other.Target);
  FilterState = other.FilterState;
  Action = other.Action;
}

std::string TSyncItem::GetSourceName() const {
  if (Source) return Source->Name.Str();
  return Target ? Target->Name.Str() : std::string();
}

std::string TSyncItem::GetTargetName() const {
  if (Target) return Target->Name.Str();
  return Source ? Source->Name.Str() : std::string();
}

bool TSyncItem::IsFilteredOut() const {
  return palvero::IsFilteredOut(FilterState);
}

std::string TSyncItem::GetFilterReason() const {
  return FilterReasonText(FilterState);
}

void TSyncItem::ApplyFilters(const TFolderPaths& folder) {
  ResetFilterState();
  // Without filters nothing is evaluated; the four paths are not worth
  // building for every entry of the tree.
  if (Env()->Filters.Empty()) return;
  const std::string_view sourceName = Source ? Source->Name.View() : Target->Name.View();
  const std::string_view targetName = Target ? Target->Name.View() : Source->Name.View();
  Env()->Filters.EvaluateItem(Source.get(), Target.get(),
                              TItemPath(folder.Source, folder.SourceRel, sourceName),
                              TItemPath(folder.Target, folder.TargetRel, targetName), FilterState);
}

bool TSyncItem::TransferSecurity() {
  const TSide destination = DestinationSide();
  return Engine().CopySecurity(GetPath(OtherSide(destination)), GetPath(destination));
}

std::string TSyncItem::FormatMessage(const std::string& format, TSide side, const std::string& path) const {
  return fmt::sprintf(format, SideWord(side), path);
}

namespace {

// The node's name on a side, falling back to the other side's: what
// GetSourceName and GetTargetName give below the root, without a copy.
std::string_view NameView(const TFileInfo* own, const TFileInfo* other) {
  if (own != nullptr) return own->Name.View();
  return other != nullptr ? other->Name.View() : std::string_view();
}

// Paths are asked for several times for every file acted on; they are
// built into one string from the root down, not joined level by level.
void AppendPath(const TSyncItem& item, TSide side, std::string& out) {
  if (item.Parent == nullptr) {
    out.append(item.GetName(side));
    return;
  }
  AppendPath(*item.Parent, side, out);
  const TFileInfo* own = item.Entry(side);
  const TFileInfo* other = item.Entry(OtherSide(side));
  AppendFsPath(out, NameView(own, other));
}

}  // namespace

std::string TSyncItem::GetSourcePath() const {
  std::string path;
  path.reserve(256);
  AppendPath(*this, TSide::Source, path);
  return path;
}

std::string TSyncItem::GetTargetPath() const {
  std::string path;
  path.reserve(256);
  AppendPath(*this, TSide::Target, path);
  return path;
}

std::string TSyncItem::GetSourceRelPath() const {
  return Parent ? JoinFsPath(Parent->GetSourceRelPath(), GetSourceName()) : "/";
}

std::string TSyncItem::GetTargetRelPath() const {
  return Parent ? JoinFsPath(Parent->GetTargetRelPath(), GetTargetName()) : "/";
}

bool TSyncItem::Exists(TSide side) const {
  const TFileInfo* entry = Entry(side);
  return entry != nullptr && entry->HasFlag(fmExists);
}

TSide TSyncItem::DestinationSide() const {
  return ChangesSource(Action) ? TSide::Source : TSide::Target;
}

void TSyncItem::SetAction(const std::string& format, TSide side) const {
  palvero::SetAction(Run(), fmt::sprintf(format, SideWord(side), GetName(side)));
}

void TSyncItem::MarkParentChanged() const {
  if (Parent) Parent->Changed = true;
}

int64_t TSyncItem::GetActionSize() const {
  const TFileInfo* entry = nullptr;
  switch (Action) {
    case SyncAction::AddToSource:
    case SyncAction::UpdateSource:
    case SyncAction::DeleteTarget:
    case SyncAction::TouchSource:
      entry = Target.get();
      break;
    case SyncAction::AddToTarget:
    case SyncAction::UpdateTarget:
    case SyncAction::DeleteSource:
    case SyncAction::TouchTarget:
      entry = Source.get();
      break;
    default:
      entry = SourceExists() ? Source.get() : Target.get();
  }
  return entry ? static_cast<int64_t>(entry->Size) : 0;
}

TRunContext& TSyncItem::Run() const {
  return Env()->Engine.Run();
}

TLogWriter& TSyncItem::Log() const {
  return Run().Log;
}

TExecStat& TSyncItem::Stat() const {
  return Run().Stat;
}

bool TSyncItem::Stopped() const {
  return Env()->Engine.Stopped();
}

// A step that throws has failed like any other; the run goes on with the
// next node, but the failure is written and counted rather than lost.
void TSyncItem::ReportException(const char* what) const {
  const TSide side = DestinationSide();
  Engine().ReportException(what, GetPath(side));
}

void TSyncItem::LogPerSide(std::string_view format, int category) const {
  // Skipped and excluded entries are the bulk of a rerun; their lines are
  // only formatted (and the format made a string) when their category is
  // logged.
  if (!Log().HasCategory(category)) return;
  const std::string text(format);
  if (SourceExists()) Log().Write(category, FormatMessage(text, TSide::Source));
  if (TargetExists()) Log().Write(category, FormatMessage(text, TSide::Target));
}

}  // namespace palvero

/*
 * Reads and writes a job's option groups as XML and expands the placeholders in their paths before
 * use. CreateJobOption builds an empty group for a kind. Each group's SaveToXml appends one
 * element named from its kind's XML vocabulary, and LoadFromXml reads that element back, mostly
 * with the current values as fallback. Several groups write nothing while they hold nothing worth
 * keeping, so loading leaves their values alone. TProcessOption keeps one process per kind in a
 * slot indexed by kind and picks the slot from each element's name. The enabled flags of the log
 * and of each process hold only while a file or command line is set.
 */
#include "model/JobOption.h"

#include <climits>

#include "model/Constants.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"
#include "platform/ProcessStart.h"

namespace palvero {
namespace {

using X = TXmlHandler;

// Blanks and control characters, as users type them around a path.
std::string TrimBlanks(std::string_view text) {
  // Every character at or below the space character counts as a blank, so tabs and line breaks go
  // too: "  log.txt" followed by a tab becomes "log.txt", and a text of blanks only becomes empty.
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

// The expansion of `text`, or the empty text when it fails: a path with an
// unknown placeholder must not be used half-expanded.
std::string ExpandOrEmpty(const TPathParser& parser, const std::string& text) {
  std::string result;
  // Whatever Expand wrote before failing is discarded.
  if (!parser.Expand(text, result)) result.clear();
  return result;
}

// Writes one empty element per flag in the set, in ordinal order.
void AddFlagChildren(pugi::xml_node parent, TFlagSet set, int count, int table) {
  // Bit i of the set stands for entry i of the vocabulary table; only ordinals below count are
  // looked at.
  for (int i = 0; i < count; ++i)
    if (HasFlag(set, i)) X::AddEnumNamedChild(parent, table, i);
}

// The set of flags whose element exists among the children.
TFlagSet ReadFlagChildren(pugi::xml_node parent, int count, int table) {
  // The set starts empty, so a flag whose element is missing ends up cleared rather than keeping
  // its earlier value.
  TFlagSet set = 0;
  for (int i = 0; i < count; ++i)
    if (X::HasEnumChild(parent, table, i)) set |= FlagBit(i);
  return set;
}

}  // namespace

namespace {

// These wrappers turn the int results of TXmlHandler back into the enum type and give all three
// reads the argument order the callers use.
template <class E>
E ReadEnumAttr(pugi::xml_node element, const char* name, E current, int table) {
  return static_cast<E>(X::ReadEnumAttr(element, name, current, table));
}

template <class E>
E ReadEnumText(pugi::xml_node element, E current, int table) {
  return static_cast<E>(X::ReadEnumText(element, table, current));
}

template <class E>
E ReadChildEnum(pugi::xml_node parent, const char* name, E current, int table) {
  return static_cast<E>(X::ReadChildEnum(parent, name, current, table));
}

}  // namespace

// ---- TJobOption -------------------------------------------------------------

const std::string& TJobOption::GetXmlName() const {
  // The element and display names come from vocabularies indexed by the group's kind.
  return EnumToName(vtOptionGroupXml, GetKind());
}

const std::string& TJobOption::GetDisplayName() const {
  return EnumToName(vtOptionGroupDisplay, GetKind());
}

pugi::xml_node TJobOption::AddOwnElement(pugi::xml_node parent) const {
  return X::AddChild(parent, GetXmlName().c_str());
}

std::unique_ptr<TJobOption> CreateJobOption(int kind) {
  // An unknown kind gives null, so callers must check the result before use.
  switch (kind) {
    case okOperation:
      return std::make_unique<TOperationOption>();
    case okLog:
      return std::make_unique<TLogOption>();
    case okComparison:
      return std::make_unique<TComparisonOption>();
    case okTransfer:
      return std::make_unique<TTransferOption>();
    case okPerformance:
      return std::make_unique<TPerformanceOption>();
    case okDeletion:
      return std::make_unique<TDeletionOption>();
    case okProcess:
      return std::make_unique<TProcessOption>();
    case okReporting:
      return std::make_unique<TReportingOption>();
    case okErrorHandling:
      return std::make_unique<TErrorOption>();
    default:
      return nullptr;
  }
}

// ---- TOperationOption ---------------------------------------------------------

std::unique_ptr<TCloneable> TOperationOption::Create() const {
  return std::make_unique<TOperationOption>();
}

// Copies the whole group through the class's assignment operator; the same pattern serves the
// other single-valued groups below.
void TOperationOption::Assign(const TCloneable& source) {
  *this = SameClass<TOperationOption>(source);
}

void TOperationOption::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = AddOwnElement(parent);
  // Mode is stored as element text, and PerformSyncAction as an attribute of that same element.
  pugi::xml_node mode = X::AddEnumChild(element, "Mode", Mode, vtOperationModeXml);
  X::WriteEnumAttr(mode, "PerformSyncAction", PerformSyncAction, vtScanStrategyXml);
}

void TOperationOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  pugi::xml_node mode = X::FindChild(element, "Mode");
  // Without a Mode element both values stay as they were.
  if (!mode) return;
  Mode = ReadEnumText(mode, Mode, vtOperationModeXml);
  PerformSyncAction = ReadEnumAttr(mode, "PerformSyncAction", PerformSyncAction, vtScanStrategyXml);
}

// ---- TLogOption -------------------------------------------------------------------

std::unique_ptr<TCloneable> TLogOption::Create() const {
  return std::make_unique<TLogOption>();
}

void TLogOption::Assign(const TCloneable& source) {
  *this = SameClass<TLogOption>(source);
}

void TLogOption::SetEnabled(bool value) {
  // A log can be enabled only with a file name: SetEnabled(true) on an empty file leaves it
  // disabled.
  enabled_ = value && !file_.empty();
}

void TLogOption::SetFile(std::string_view value) {
  // Clearing the file, or giving only blanks, also turns the log off.
  file_ = TrimBlanks(value);
  if (file_.empty()) enabled_ = false;
}

bool TLogOption::MustRestart(long long currentSizeBytes) const {
  // An overwriting log starts afresh on every run, whatever its size.
  if (Overwrite) return true;
  // The size is compared in units of 1024 bytes against 90 percent of MaxSize: with MaxSize 1000,
  // a restart comes at 921600 bytes or more.
  return IsSizeLimited() && static_cast<double>(currentSizeBytes) / 1024.0 >= 0.9 * MaxSize;
}

void TLogOption::SaveToXml(pugi::xml_node parent) const {
  // Without a file there is no log; the reader then restores the default.
  if (file_.empty()) return;
  pugi::xml_node element = AddOwnElement(parent);
  X::WriteEnabledAttr(element, enabled_);
  X::WriteBoolAttr(element, "Overwrite", Overwrite);
  X::WriteIntAttr(element, "MaxSize", MaxSize);
  X::AddTextChild(element, "File", file_);
  pugi::xml_node types = X::AddChild(element, "InfoType");
  AddFlagChildren(types, InfoType, kLogInfoTypeCount, vtLogLineTypeXml);
}

void TLogOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Overwrite = X::ReadBoolAttr(element, "Overwrite", Overwrite);
  MaxSize = X::ReadIntAttr(element, "MaxSize", MaxSize);
  // The file is read before the enabled flag so that SetEnabled judges against the loaded file.
  // The other order would drop an enabled log whose previous file was empty.
  SetFile(X::ReadChildText(element, "File", file_));
  SetEnabled(X::ReadEnabledAttr(element, enabled_));
  pugi::xml_node types = X::FindChild(element, "InfoType");
  // Without an InfoType element the current set is kept; with one, the read set replaces it
  // entirely.
  if (types) InfoType = ReadFlagChildren(types, kLogInfoTypeCount, vtLogLineTypeXml);
}

void TLogOption::ExpandPaths(const TPathParser& parser) {
  // A failed expansion leaves an empty file, which through SetFile also disables the log.
  SetFile(ExpandOrEmpty(parser, file_));
}

// ---- TComparisonOption ------------------------------------------------------------

std::unique_ptr<TCloneable> TComparisonOption::Create() const {
  return std::make_unique<TComparisonOption>();
}

void TComparisonOption::Assign(const TCloneable& source) {
  *this = SameClass<TComparisonOption>(source);
}

void TComparisonOption::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = AddOwnElement(parent);
  X::AddEnumChild(element, "Method", Method, vtCompareMethodXml);
  X::AddIntChild(element, "IgnoreTimeDiff", IgnoreTimeDiff);
  // The two flags are written as empty elements only when set; the reader treats a missing element
  // as false.
  if (IgnoreOneHourTimeDiffForDST) X::AddChild(element, "IgnoreOneHourTimeDiffForDST");
  if (IgnoreTimeBySameSize) X::AddChild(element, "IgnoreTimeBySameSize");
}

void TComparisonOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Method = ReadChildEnum(element, "Method", Method, vtCompareMethodXml);
  IgnoreTimeDiff = X::ReadChildInt(element, "IgnoreTimeDiff", IgnoreTimeDiff);
  IgnoreOneHourTimeDiffForDST = X::HasChild(element, "IgnoreOneHourTimeDiffForDST");
  IgnoreTimeBySameSize = X::HasChild(element, "IgnoreTimeBySameSize");
}

// ---- TTransferOption ----------------------------------------------------------------

std::unique_ptr<TCloneable> TTransferOption::Create() const {
  return std::make_unique<TTransferOption>();
}

void TTransferOption::Assign(const TCloneable& source) {
  *this = SameClass<TTransferOption>(source);
}

void TTransferOption::SaveToXml(pugi::xml_node parent) const {
  // Each set flag becomes an empty element directly inside the group's element.
  AddFlagChildren(AddOwnElement(parent), Flags, kTransferFlagCount, vtTransferFlagXml);
}

void TTransferOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  // The whole set is replaced, so flags without an element are cleared.
  Flags = ReadFlagChildren(element, kTransferFlagCount, vtTransferFlagXml);
}

// ---- TPerformanceOption -------------------------------------------------------------

std::unique_ptr<TCloneable> TPerformanceOption::Create() const {
  return std::make_unique<TPerformanceOption>();
}

void TPerformanceOption::Assign(const TCloneable& source) {
  *this = SameClass<TPerformanceOption>(source);
}

int TPerformanceOption::EffectiveSimultaneousLimit() const {
  // Without a limit this returns INT_MAX, so any count of simultaneous runs stays below it.
  return HasSimultaneousLimit() ? SimultaneousLimit : INT_MAX;
}

void TPerformanceOption::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = AddOwnElement(parent);
  X::AddEnumChild(element, "Priority", Priority, vtPriorityXml);
  X::AddIntChild(element, "BandwidthThrottling", BandwidthThrottling);
  X::AddIntChild(element, "MaxExecutionTime", MaxExecutionTime);
  X::AddIntChild(element, "SimultaneousLimit", SimultaneousLimit);
}

void TPerformanceOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Priority = ReadChildEnum(element, "Priority", Priority, vtPriorityXml);
  BandwidthThrottling = X::ReadChildInt(element, "BandwidthThrottling", BandwidthThrottling);
  MaxExecutionTime = X::ReadChildInt(element, "MaxExecutionTime", MaxExecutionTime);
  SimultaneousLimit = X::ReadChildInt(element, "SimultaneousLimit", SimultaneousLimit);
}

// ---- TDeletionOption ----------------------------------------------------------------

std::unique_ptr<TCloneable> TDeletionOption::Create() const {
  return std::make_unique<TDeletionOption>();
}

void TDeletionOption::Assign(const TCloneable& source) {
  *this = SameClass<TDeletionOption>(source);
}

bool TDeletionOption::UsesDeletionFolder() const {
  // The deletion folder is needed when moved files or revisions are placed there. Enabling
  // neither, or placing both elsewhere, leaves it unused.
  return (MoveDeletionFiles && MovePlace == mpDeletionFolder) ||
         (Revisioning && RevisionPlace == rpDeletionFolder);
}

void TDeletionOption::SaveToXml(pugi::xml_node parent) const {
  // With no folder, no moving and no revisioning, nothing is written. Structure, DaysBeforePurge,
  // MovePlace, RevisionPlace and MaxNumber are then not saved either.
  if (Folder.empty() && !MoveDeletionFiles && !Revisioning) return;
  pugi::xml_node element = AddOwnElement(parent);
  // Structure and DaysBeforePurge are attributes of the Folder element, so they are saved only
  // with a folder.
  if (!Folder.empty()) {
    pugi::xml_node folder = X::AddTextChild(element, "Folder", Folder);
    X::WriteEnumAttr(folder, "Structure", Structure, vtDeletionStructureXml);
    X::WriteIntAttr(folder, "DaysBeforePurge", DaysBeforePurge);
  }
  if (MoveDeletionFiles) X::AddEnumChild(element, "MoveDeletionFiles", MovePlace, vtDeletionTargetXml);
  if (Revisioning) {
    pugi::xml_node revisioning = X::AddEnumChild(element, "Revisioning", RevisionPlace, vtRevisionPlaceXml);
    X::WriteIntAttr(revisioning, "MaxNumber", MaxNumber);
  }
}

void TDeletionOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  if (pugi::xml_node folder = X::FindChild(element, "Folder")) {
    Folder = X::ReadText(folder, Folder);
    Structure = ReadEnumAttr(folder, "Structure", Structure, vtDeletionStructureXml);
    DaysBeforePurge = X::ReadIntAttr(folder, "DaysBeforePurge", DaysBeforePurge);
  }
  if (pugi::xml_node move = X::FindChild(element, "MoveDeletionFiles")) {
    MovePlace = ReadEnumText(move, MovePlace, vtDeletionTargetXml);
    // The flag is only ever set here: a missing MoveDeletionFiles element leaves MoveDeletionFiles
    // as it was, and the same holds for Revisioning.
    MoveDeletionFiles = true;
  }
  if (pugi::xml_node revisioning = X::FindChild(element, "Revisioning")) {
    RevisionPlace = ReadEnumText(revisioning, RevisionPlace, vtRevisionPlaceXml);
    MaxNumber = X::ReadIntAttr(revisioning, "MaxNumber", MaxNumber);
    Revisioning = true;
  }
}

void TDeletionOption::ExpandPaths(const TPathParser& parser) {
  // A failed expansion leaves the folder empty.
  Folder = ExpandOrEmpty(parser, Folder);
}

// ---- TProcess -------------------------------------------------------------------------

void TProcess::Assign(const TCloneable& source) {
  // Copied field by field, including the arguments and failure text of the last expansion.
  const auto& other = SameClass<TProcess>(source);
  enabled_ = other.enabled_;
  commandLine_ = other.commandLine_;
  WorkingDirectory = other.WorkingDirectory;
  WaitUntilEnd = other.WaitUntilEnd;
  MaxWaitTime = other.MaxWaitTime;
  arguments_ = other.arguments_;
  expansionFailure_ = other.expansionFailure_;
}

const std::string& TProcess::GetXmlName() const {
  return EnumToName(vtProcessKindXml, GetKind());
}

const std::string& TProcess::GetDisplayName() const {
  return EnumToName(vtProcessKindDisplay, GetKind());
}

void TProcess::SetEnabled(bool value) {
  // As with the log file, a process can be enabled only when it has a command line.
  enabled_ = value && !commandLine_.empty();
}

void TProcess::SetCommandLine(std::string_view value) {
  // Unlike the log file, the command line is kept untrimmed.
  commandLine_ = std::string(value);
  if (commandLine_.empty()) enabled_ = false;
}

void TProcess::SaveToXml(pugi::xml_node parent) const {
  // A process without a command line writes no element, and TProcessOption's reader then keeps
  // that slot's current process.
  if (commandLine_.empty()) return;
  pugi::xml_node element = X::AddChild(parent, GetXmlName().c_str());
  X::WriteEnabledAttr(element, enabled_);
  X::WriteBoolAttr(element, "WaitUntilEnd", WaitUntilEnd);
  X::WriteIntAttr(element, "MaxWaitTime", MaxWaitTime);
  X::AddTextChild(element, "CommandLine", commandLine_);
  X::AddTextChild(element, "WorkingDirectory", WorkingDirectory);
}

void TProcess::LoadFromXml(pugi::xml_node element, const std::string& version) {
  WaitUntilEnd = X::ReadBoolAttr(element, "WaitUntilEnd", WaitUntilEnd);
  MaxWaitTime = X::ReadIntAttr(element, "MaxWaitTime", MaxWaitTime);
  SetCommandLine(X::ReadChildText(element, "CommandLine", commandLine_));
  WorkingDirectory = X::ReadChildText(element, "WorkingDirectory", WorkingDirectory);
  // Read last so that SetEnabled sees the command line just loaded.
  SetEnabled(X::ReadEnabledAttr(element, enabled_));
}

void TProcess::ExpandPaths(const TPathParser& parser) {
  // Both results are reset first, so a stale argument list from an earlier expansion never
  // survives.
  arguments_.clear();
  expansionFailure_.clear();
  std::string failed;
  // Arguments are split from the command line before its own expansion below, and each one is
  // expanded separately.
  for (const std::string& argument : SplitCommandLine(commandLine_)) {
    std::string expanded;
    if (!parser.ExpandEmbedded(argument, expanded, failed)) {
      // At the first argument that fails, the list is emptied and the failing text is recorded; no
      // later argument is tried.
      arguments_.clear();
      expansionFailure_ = failed;
      break;
    }
    arguments_.push_back(std::move(expanded));
  }
  std::string text;
  // The command line is replaced only when its expansion succeeds and gives something; otherwise
  // the unexpanded text stays.
  if (parser.ExpandEmbedded(commandLine_, text, failed) && !text.empty()) commandLine_ = std::move(text);
  std::string directory;
  if (parser.ExpandEmbedded(WorkingDirectory, directory, failed)) {
    WorkingDirectory = std::move(directory);
  } else if (expansionFailure_.empty()) {
    arguments_.clear();
    expansionFailure_ = failed;
  }
}

// ---- TProcessOption -------------------------------------------------------------------

TProcessOption::TProcessOption() {
  // Every slot is filled from the start, since SaveToXml and ExpandPaths dereference each one.
  Processes[pkPreProcess] = std::make_unique<TPreProcess>();
  Processes[pkPostProcess] = std::make_unique<TPostProcess>();
}

std::unique_ptr<TCloneable> TProcessOption::Create() const {
  return std::make_unique<TProcessOption>();
}

void TProcessOption::Assign(const TCloneable& source) {
  const auto& other = SameClass<TProcessOption>(source);
  // Each kind is cloned from the source; ReplaceProcess files the clone by its own kind and
  // ignores a null one.
  for (int kind = 0; kind < kProcessKindCount; ++kind) ReplaceProcess(Clone(&other.GetProcess(kind)));
}

void TProcessOption::ReplaceProcess(std::unique_ptr<TProcess> process) {
  if (!process) return;
  const int kind = process->GetKind();
  // The slot is chosen by the process's kind, not by the order the process arrives in.
  Processes[static_cast<size_t>(kind)] = std::move(process);
}

void TProcessOption::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = AddOwnElement(parent);
  for (const auto& process : Processes) process->SaveToXml(element);
}

void TProcessOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // An element this version does not know (a process kind of a newer
    // version, say) is skipped: loading it as the pre process would run a
    // command before the synchronization that was never meant for it.
    int kind = 0;
    if (!FindVocabularyName(vtProcessKindXml, child.name(), kind)) continue;
    std::unique_ptr<TProcess> process;
    // Only the post process kind gets a TPostProcess; every other known kind is loaded as a pre
    // process.
    if (kind == pkPostProcess)
      process = std::make_unique<TPostProcess>();
    else
      process = std::make_unique<TPreProcess>();
    // A fresh process is loaded, so attributes missing from the element take its defaults rather
    // than the old values. When an element name repeats, the last one wins.
    process->LoadFromXml(child, version);
    ReplaceProcess(std::move(process));
  }
}

void TProcessOption::ExpandPaths(const TPathParser& parser) {
  for (auto& process : Processes) process->ExpandPaths(parser);
}

// ---- TReportingOption -------------------------------------------------------------------

std::unique_ptr<TCloneable> TReportingOption::Create() const {
  return std::make_unique<TReportingOption>();
}

void TReportingOption::Assign(const TCloneable& source) {
  *this = SameClass<TReportingOption>(source);
}

void TReportingOption::SaveToXml(pugi::xml_node parent) const {
  // Incomplete settings write nothing.
  if (!IsComplete()) return;
  // The mail settings sit in an EMail element nested in the group's element.
  pugi::xml_node mail = X::AddChild(AddOwnElement(parent), "EMail");
  X::WriteEnabledAttr(mail, Enabled);
  X::WriteAttr(mail, "Recipients", Recipients);
  X::WriteAttr(mail, "Sender", Sender);
  X::WriteEnumAttr(mail, "Occasion", Occasion, vtMailOccasionXml);
  X::WriteBoolAttr(mail, "AttachLog", AttachLog);
}

void TReportingOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  pugi::xml_node mail = X::FindChild(element, "EMail");
  // Without an EMail element every field keeps its current value.
  if (!mail) return;
  Recipients = X::ReadAttr(mail, "Recipients", Recipients);
  Sender = X::ReadAttr(mail, "Sender", Sender);
  Occasion = ReadEnumAttr(mail, "Occasion", Occasion, vtMailOccasionXml);
  AttachLog = X::ReadBoolAttr(mail, "AttachLog", AttachLog);
  Enabled = X::ReadEnabledAttr(mail, Enabled);
}

void TReportingOption::ExpandPaths(const TPathParser& parser) {
  // Addresses are kept as they are when they cannot be expanded: an empty
  // address would only hide the cause from the user.
  std::string result;
  if (parser.Expand(Recipients, result)) Recipients = result;
  if (parser.Expand(Sender, result)) Sender = result;
}

// ---- TErrorOption -------------------------------------------------------------------------

std::unique_ptr<TCloneable> TErrorOption::Create() const {
  return std::make_unique<TErrorOption>();
}

void TErrorOption::Assign(const TCloneable& source) {
  *this = SameClass<TErrorOption>(source);
}

void TErrorOption::SaveToXml(pugi::xml_node parent) const {
  // Nothing is written when there is neither an error limit nor retries.
  if (!HasErrorLimit() && !HasRetries()) return;
  pugi::xml_node element = AddOwnElement(parent);
  if (HasErrorLimit()) X::AddIntChild(element, "MaxErrorCount", MaxErrorCount);
  if (HasRetries()) {
    pugi::xml_node retry = X::AddIntChild(element, "RetryOnErrors", RetryOnErrors);
    // WaitBeforeRetry is an attribute of RetryOnErrors, so it is saved only together with retries.
    X::WriteIntAttr(retry, "WaitBeforeRetry", WaitBeforeRetry);
  }
}

void TErrorOption::LoadFromXml(pugi::xml_node element, const std::string& version) {
  // Each read is given its current value as fallback. WaitBeforeRetry is looked up on the
  // RetryOnErrors element, where SaveToXml puts it.
  MaxErrorCount = X::ReadChildInt(element, "MaxErrorCount", MaxErrorCount);
  RetryOnErrors = X::ReadChildInt(element, "RetryOnErrors", RetryOnErrors);
  WaitBeforeRetry =
      X::ReadIntAttr(X::FindChild(element, "RetryOnErrors"), "WaitBeforeRetry", WaitBeforeRetry);
}

}  // namespace palvero

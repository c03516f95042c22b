/*
 * Implements a job's filter kinds: name masks, file date, size, attributes and folders, each made
 * by CreateFilter from its kind. Evaluate hands each active filter's match to Decide on one slot
 * of a per-item state array, chosen by the filter's kind; IsFilteredOut and FilterReasonText read
 * that array afterwards. The base class writes Enabled and Type, and each kind adds its own
 * content. Side filters also write ApplyTo and only match existing entries of the chosen side.
 * Name filters compile their masks lazily under a lock into a cached snapshot indexed by last
 * character.
 */
#include "model/Filter.h"

#include <fmt/printf.h>

#include <array>
#include <cmath>

#include "model/CommonFunc.h"
#include "model/Constants.h"
#include "model/FileInfo.h"
#include "model/FileMask.h"
#include "model/Info.h"
#include "model/JobOption.h"
#include "model/LogSink.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

constexpr int kFilterImage = 15;
constexpr const char* kNotSpecified = "Not specified";
// Indexed by the date-condition constants when saving and loading, so its order must follow
// dcBefore to dcInRecent; kSizeElements likewise follows scMoreThan and scLessThan.
constexpr const char* kDateElements[] = {"Before", "After", "EarlierThan", "InRecent"};
constexpr const char* kSizeElements[] = {"MoreThan", "LessThan"};
// File-attribute bits of Readonly, Hidden, System and Archive.
constexpr uint32_t kAttributeBits[] = {faReadOnly, faHidden, faSystem, faArchive};

// False for null and for an entry not marked Exists, such as an item listed only on the other
// side.
bool Exists(const TFileInfo* info) {
  return info && info->HasFlag(fmExists);
}

// Dates in descriptions and log lines use the same fixed form as the job
// files (mm/dd/yyyy), so a heading reads the same on every machine.
std::string DayText(TDateTime value) {
  return DateToText(value);
}

}  // namespace

// ---- Filter states -----------------------------------------------------------

TFilterStates FileFilterStates() {
  // A file item gets the first slot not applicable and the others undecided; a folder item, below,
  // gets the reverse.
  return {fsNotApplicable, fsUndecided, fsUndecided, fsUndecided, fsUndecided};
}

TFilterStates FolderFilterStates() {
  return {fsUndecided, fsNotApplicable, fsNotApplicable, fsNotApplicable, fsNotApplicable};
}

// An item is out as soon as any slot says NotIncluded or Excluded; undecided and not-applicable
// slots keep it.
bool IsFilteredOut(const TFilterStates& states) {
  for (uint8_t state : states)
    if (state == fsNotIncluded || state == fsExcluded) return true;
  return false;
}

// Lists the kinds that put the item out, in kind order, joined by "|", with "-" before an excluded
// one. With kind 1 excluded and kind 3 not included, the result is "-", kind 1's word, "|", then
// kind 3's word. An item that is kept gives an empty text.
std::string FilterReasonText(const TFilterStates& states) {
  std::string reason;
  for (int kind = 0; kind < kFilterKindCount; ++kind) {
    const uint8_t state = states[static_cast<size_t>(kind)];
    if (state != fsNotIncluded && state != fsExcluded) continue;
    if (!reason.empty()) reason += '|';
    if (state == fsExcluded) reason += '-';
    reason += EnumToName(vtFilterKindWord, kind);
  }
  return reason;
}

// ---- TFilter -------------------------------------------------------------------

std::unique_ptr<TFilter> CreateFilter(int kind) {
  // Any kind other than the four file kinds, unknown values included, yields a folder filter.
  switch (kind) {
    case fkFileName:
      return std::make_unique<TFileFilter>();
    case fkFileDate:
      return std::make_unique<TDateFilter>();
    case fkFileSize:
      return std::make_unique<TSizeFilter>();
    case fkFileAttr:
      return std::make_unique<TAttrFilter>();
    default:
      return std::make_unique<TFolderFilter>();
  }
}

// Copies only the base fields; each subclass's Assign calls this first and then copies its own.
void TFilter::Assign(const TCloneable& source) {
  const auto& other = SameClass<TFilter>(source);
  Enabled = other.Enabled;
  Type = other.Type;
}

void TFilter::SaveToXml(pugi::xml_node filters) const {
  pugi::xml_node element = AddOwnElement(filters);
  SaveAttributes(element);
  SaveContent(element);
}

void TFilter::SaveAttributes(pugi::xml_node element) const {
  TXmlHandler::WriteEnabledAttr(element, Enabled);
  TXmlHandler::WriteEnumAttr(element, "Type", Type, vtFilterAction);
}

// The attributes are read with the current values as defaults, then the kind's own content is
// loaded.
void TFilter::LoadFromXml(pugi::xml_node element, const std::string& version) {
  Enabled = TXmlHandler::ReadEnabledAttr(element, Enabled);
  Type = static_cast<TFilterType>(TXmlHandler::ReadEnumAttr(element, "Type", Type, vtFilterAction));
  LoadContent(element);
}

pugi::xml_node TFilter::AddOwnElement(pugi::xml_node parent) const {
  return TXmlHandler::AddChild(parent, EnumToName(vtFilterKindXml, GetKind()).c_str());
}

std::string TFilter::GetTitle() const {
  return fmt::sprintf("%s %s", EnumToName(vtFilterAction, Type), EnumToName(vtFilterKindDisplay, GetKind()));
}

std::string TFilter::GetText() const {
  return fmt::sprintf("%s: %s", GetTitle(), GetCondition());
}

void TFilter::Evaluate(const TFileInfo* info, const TItemPath& path, TFilterStates& states) const {
  if (!IsActive()) return;
  // The slot is chosen by the filter's kind, and the match is handed over as a callable, so Decide
  // receives it unevaluated.
  Decide(states[static_cast<size_t>(GetKind())], [&] { return Matches(info, path); });
}

void TFilter::Describe(TInfo& parent) const {
  parent.AddEntry("Filter", GetText(), -1, kFilterImage);
}

void TFilter::WriteLogLine(TLogSink& log) const {
  log.Write(liProperty, GetText());
}

// ---- Name filters ----------------------------------------------------------------

std::string_view TItemPath::Full() const {
  // Joined on first use and kept, so a filter that never asks for the full or relative path never
  // builds it.
  if (!full_) full_ = JoinFsPath(folder_, name_);
  return *full_;
}

std::string_view TItemPath::Relative() const {
  if (!relative_) relative_ = JoinFsPath(relativeFolder_, name_);
  return *relative_;
}

void TNameFilter::Assign(const TCloneable& source) {
  TFilter::Assign(source);
  Names = SameClass<TNameFilter>(source).Names;
}

// Source holds the Names the masks were built from, so a later change to Names is noticed on the
// next call.
struct TNameFilter::TCompiled {
  std::vector<std::string> Source;
  std::vector<TCompiledMask> Masks;
  // The masks in order, and by the last character of a name (ASCII, lower
  // case) those that can match a path ending in it: a mask that ends in a
  // plain character is listed under that character, the others under
  // every one. Most names end in a character few masks end in ("*.bak",
  // "Thumbs.db" and "a.txt"), so most masks are never looked at.
  std::vector<const TCompiledMask*> All;
  // Indexed by an ASCII code from 0 to 127, with letters under their lower-case code.
  std::array<std::vector<const TCompiledMask*>, 128> ByLastChar;

  const std::vector<const TCompiledMask*>& Candidates(std::string_view name) const {
    // An empty name, or one ending in a non-ASCII byte, has no bucket, so every mask is tried.
    if (name.empty() || static_cast<unsigned char>(name.back()) >= 0x80) return All;
    const char c = name.back();
    return ByLastChar[static_cast<size_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)];
  }
};

// Rebuilds when Names differs from the cached copy; the lists are compared by value on every call.
// The lock covers both the check and the swap. The caller gets a shared snapshot that stays usable
// even if a later call replaces compiled_.
std::shared_ptr<const TNameFilter::TCompiled> TNameFilter::Compiled() const {
  std::lock_guard lock(compiledLock_);
  if (!compiled_ || compiled_->Source != Names) {
    auto compiled = std::make_shared<TCompiled>();
    compiled->Source = Names;
    for (const std::string& mask : Names) compiled->Masks.emplace_back(mask);
    // Pointers are taken only after Masks is complete, because a later emplace_back could move the
    // masks and leave them dangling.
    for (const TCompiledMask& mask : compiled->Masks) {
      compiled->All.push_back(&mask);
      const char32_t last = mask.LastLiteral();
      // LastLiteral 0 means the mask ends in a wildcard, a set or ".", so any last character may
      // fit. A mask ending in a non-ASCII character goes into no bucket and is reached only
      // through All.
      if (last == 0)
        for (auto& masks : compiled->ByLastChar) masks.push_back(&mask);
      else if (last < 0x80)
        compiled->ByLastChar[last].push_back(&mask);
      // A mask ending in another character matches no name ending in an
      // ASCII one.
    }
    compiled_ = std::move(compiled);
  }
  return compiled_;
}

bool TNameFilter::Matches(const TFileInfo* info, const TItemPath& path) const {
  return MatchesCompiled(*Compiled(), info, path);
}

bool TNameFilter::MatchesCompiled(const TCompiled& masks, const TFileInfo* info, const TItemPath& path) {
  // Both paths end in the item's name on this side: the entry's own,
  // unless the item exists only on the other side. The scan passes the
  // entry's own name, whose bytes need no comparison then.
  const std::string_view last = path.Name();
  const bool exists = Exists(info);
  const std::string_view own = exists ? info->Name.View() : std::string_view();
  // When both views share their bytes, equal sizes settle equality without comparing characters.
  const bool ownName = exists && (own.data() == last.data() ? own.size() == last.size() : own == last);
  // An entry's name that the paths do not end in is tried on its own.
  if (exists && !ownName) {
    TFoldedPath name(own);
    for (const TCompiledMask& mask : masks.Masks)
      if (mask.Matches(name)) return true;
  }
  // A name like "report.TXT" takes bucket 't', so "*.bak", listed only under 'k', is skipped
  // without any comparison.
  const std::vector<const TCompiledMask*>& candidates = masks.Candidates(last);
  if (candidates.empty()) return false;
  // Each text is folded once for all masks.
  TFoldedPath name(last);
  // Built only once a mask gets past MayMatchPathEndingIn, and then shared by all later masks.
  std::optional<TFoldedPath> full, relative;
  for (const TCompiledMask* mask : candidates) {
    // A mask that turns the name away matches neither path, nor the
    // name itself.
    if (!mask->MayMatchPathEndingIn(name)) continue;
    // The bare name is a match target here only when the paths end in the entry's own name; any
    // other own name was already tried above.
    if (ownName && mask->Matches(name)) return true;
    if (!full) {
      full.emplace(path.Full());
      relative.emplace(path.Relative());
    }
    if (mask->Matches(*full) || mask->Matches(*relative)) return true;
  }
  return false;
}

std::string TNameFilter::GetCondition() const {
  return Names.empty() ? kNotSpecified : QuoteList(Names);
}

// Replaces each mask by its expansion in place. BrokenMasks is rebuilt from scratch, so it lists
// only this call's failures.
void TNameFilter::ExpandPaths(const TPathParser& parser) {
  BrokenMasks.clear();
  for (std::string& mask : Names) {
    std::string expanded;
    // A mask that cannot be expanded is no filter that matches nothing:
    // an exclusion lost that way would let a mirror delete what it was
    // meant to spare. It is kept for the run to refuse.
    if (!parser.Expand(mask, expanded)) {
      BrokenMasks.push_back(mask);
      continue;
    }
    mask = std::move(expanded);
  }
}

void TNameFilter::SaveContent(pugi::xml_node element) const {
  for (const std::string& mask : Names) TXmlHandler::AddTextChild(element, "Name", mask);
}

// Cleared first, so loading into a filter already in use replaces its masks instead of appending
// to them.
void TNameFilter::LoadContent(pugi::xml_node element) {
  Names.clear();
  for (pugi::xml_node child : element.children("Name")) Names.push_back(TXmlHandler::ReadText(child, ""));
}

// ---- Side filters -----------------------------------------------------------------

void TSidesFilter::Assign(const TCloneable& source) {
  TFilter::Assign(source);
  ApplyTo = SameClass<TSidesFilter>(source).ApplyTo;
}

// ApplyTo is written before the base attributes. Loading reads it before the base LoadFromXml,
// which then loads the content.
void TSidesFilter::SaveAttributes(pugi::xml_node element) const {
  TXmlHandler::WriteEnumAttr(element, "ApplyTo", ApplyTo, vtFilterSide);
  TFilter::SaveAttributes(element);
}

void TSidesFilter::LoadFromXml(pugi::xml_node element, const std::string& version) {
  ApplyTo = static_cast<TApplySide>(TXmlHandler::ReadEnumAttr(element, "ApplyTo", ApplyTo, vtFilterSide));
  TFilter::LoadFromXml(element, version);
}

std::string TSidesFilter::GetTitle() const {
  std::string title = TFilter::GetTitle();
  // Applying to both sides is the default and adds nothing to the title.
  if (ApplyTo != asBoth) title += fmt::sprintf(" (Apply to %s side)", EnumToName(vtFilterSide, ApplyTo));
  return title;
}

// asBoth is left as it is.
void TSidesFilter::SwapSides() {
  if (ApplyTo == asSource)
    ApplyTo = asTarget;
  else if (ApplyTo == asTarget)
    ApplyTo = asSource;
}

// An entry that does not exist never matches, whatever ApplyTo is; the fmIsSource mark tells which
// side an existing entry was listed on.
bool TSidesFilter::AppliesTo(const TFileInfo* info) const {
  if (!Exists(info)) return false;
  if (ApplyTo == asSource) return info->HasFlag(fmIsSource);
  if (ApplyTo == asTarget) return !info->HasFlag(fmIsSource);
  return true;
}

// ---- Date filter ---------------------------------------------------------------------

void TDateFilter::Assign(const TCloneable& source) {
  TSidesFilter::Assign(source);
  const auto& other = SameClass<TDateFilter>(source);
  Conditions = other.Conditions;
  Before = other.Before;
  After = other.After;
  EarlierThan = other.EarlierThan;
  InRecent = other.InRecent;
}

bool TDateFilter::Matches(const TFileInfo* info, const TItemPath&) const {
  return AppliesTo(info) && MatchesTime(info->LocalWriteTime(), Now());
}

// Whole days are compared, because both times are floored. A file written at 10.75 with now at
// 15.2 is day 10 with age 5, so it matches "more than 5 days old", "in recent 5 days" and "before"
// day 10. The conditions are alternatives: any one that holds gives a match.
bool TDateFilter::MatchesTime(TDateTime fileTime, TDateTime now) const {
  const double fileDay = std::floor(fileTime);
  const double age = std::floor(now) - fileDay;
  return (Conditions.Has(dcBefore) && fileDay <= std::floor(Before)) ||
         (Conditions.Has(dcAfter) && fileDay >= std::floor(After)) ||
         (Conditions.Has(dcEarlierThan) && age >= EarlierThan) ||
         (Conditions.Has(dcInRecent) && age <= InRecent);
}

std::string TDateFilter::GetCondition() const {
  std::string text;
  if (Conditions.Has(dcBefore)) text = AppendOr(text) + fmt::sprintf("Before date %s", DayText(Before));
  if (Conditions.Has(dcAfter)) text = AppendOr(text) + fmt::sprintf("After date %s", DayText(After));
  if (Conditions.Has(dcEarlierThan))
    text = AppendOr(text) + fmt::sprintf("More than %d days old", EarlierThan);
  if (Conditions.Has(dcInRecent)) text = AppendOr(text) + fmt::sprintf("In recent %d days", InRecent);
  return text.empty() ? kNotSpecified : text;
}

void TDateFilter::SaveContent(pugi::xml_node element) const {
  // The dates keep only their day: the time of day is not written.
  if (Conditions.Has(dcBefore)) TXmlHandler::AddDateChild(element, kDateElements[dcBefore], Before);
  if (Conditions.Has(dcAfter)) TXmlHandler::AddDateChild(element, kDateElements[dcAfter], After);
  if (Conditions.Has(dcEarlierThan))
    TXmlHandler::AddIntChild(element, kDateElements[dcEarlierThan], EarlierThan);
  if (Conditions.Has(dcInRecent)) TXmlHandler::AddIntChild(element, kDateElements[dcInRecent], InRecent);
}

void TDateFilter::LoadContent(pugi::xml_node element) {
  // A condition is on exactly when its element is present. Each value is read with the current one
  // passed as the fallback.
  Conditions.Clear();
  for (int condition = dcBefore; condition <= dcInRecent; ++condition)
    Conditions.Set(condition, TXmlHandler::HasChild(element, kDateElements[condition]));
  Before = TXmlHandler::ReadChildDate(element, kDateElements[dcBefore], Before);
  After = TXmlHandler::ReadChildDate(element, kDateElements[dcAfter], After);
  EarlierThan = TXmlHandler::ReadChildInt(element, kDateElements[dcEarlierThan], EarlierThan);
  InRecent = TXmlHandler::ReadChildInt(element, kDateElements[dcInRecent], InRecent);
}

// ---- Size filter ------------------------------------------------------------------------

void TSizeFilter::Assign(const TCloneable& source) {
  TSidesFilter::Assign(source);
  const auto& other = SameClass<TSizeFilter>(source);
  Conditions = other.Conditions;
  MoreThan = other.MoreThan;
  LessThan = other.LessThan;
}

bool TSizeFilter::Matches(const TFileInfo* info, const TItemPath&) const {
  if (!AppliesTo(info)) return false;
  const auto size = static_cast<int64_t>(info->Size);
  // Both bounds are inclusive, so a file of exactly MoreThan bytes matches. The unsigned size is
  // read as signed for the comparison.
  return (Conditions.Has(scMoreThan) && size >= MoreThan) || (Conditions.Has(scLessThan) && size <= LessThan);
}

std::string TSizeFilter::GetCondition() const {
  std::string text;
  if (Conditions.Has(scMoreThan)) text = AppendOr(text) + fmt::sprintf("More than %d bytes", MoreThan);
  if (Conditions.Has(scLessThan)) text = AppendOr(text) + fmt::sprintf("Less than %d bytes", LessThan);
  return text.empty() ? kNotSpecified : text;
}

void TSizeFilter::SaveContent(pugi::xml_node element) const {
  if (Conditions.Has(scMoreThan)) TXmlHandler::AddInt64Child(element, kSizeElements[scMoreThan], MoreThan);
  if (Conditions.Has(scLessThan)) TXmlHandler::AddInt64Child(element, kSizeElements[scLessThan], LessThan);
}

void TSizeFilter::LoadContent(pugi::xml_node element) {
  Conditions.Clear();
  for (int condition = scMoreThan; condition <= scLessThan; ++condition)
    Conditions.Set(condition, TXmlHandler::HasChild(element, kSizeElements[condition]));
  MoreThan = TXmlHandler::ReadChildInt64(element, kSizeElements[scMoreThan], MoreThan);
  LessThan = TXmlHandler::ReadChildInt64(element, kSizeElements[scLessThan], LessThan);
}

// ---- Attribute filter ------------------------------------------------------------------

void TAttrFilter::Assign(const TCloneable& source) {
  TSidesFilter::Assign(source);
  Attributes = SameClass<TAttrFilter>(source).Attributes;
}

// Any selected attribute is enough. Readonly and Hidden give mask 0x0003, so a file with
// attributes 0x0022 matches and one with only 0x0020 does not. kAttributeBits is indexed by the
// attribute constants.
uint32_t TAttrFilter::AttributeMask() const {
  uint32_t mask = 0;
  for (int attribute = acReadonly; attribute <= acArchive; ++attribute)
    if (Attributes.Has(attribute)) mask |= kAttributeBits[attribute];
  return mask;
}

bool TAttrFilter::Matches(const TFileInfo* info, const TItemPath&) const {
  return AppliesTo(info) && (info->GetAttributes() & AttributeMask()) != 0;
}

std::string TAttrFilter::GetCondition() const {
  std::string text;
  for (int attribute = acReadonly; attribute <= acArchive; ++attribute)
    if (Attributes.Has(attribute)) text = AppendOr(text) + EnumToName(vtFileAttribute, attribute);
  return text.empty() ? kNotSpecified : text;
}

void TAttrFilter::SaveContent(pugi::xml_node element) const {
  for (int attribute = acReadonly; attribute <= acArchive; ++attribute)
    if (Attributes.Has(attribute)) TXmlHandler::AddEnumNamedChild(element, vtFileAttribute, attribute);
}

void TAttrFilter::LoadContent(pugi::xml_node element) {
  Attributes.Clear();
  // Each attribute is on exactly when its named child element is present.
  for (int attribute = acReadonly; attribute <= acArchive; ++attribute)
    Attributes.Set(attribute, TXmlHandler::HasEnumChild(element, vtFileAttribute, attribute));
}

}  // namespace palvero

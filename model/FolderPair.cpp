/*
 * Implements folder pairs and lists of them: copying, the XML round trip, validity, descriptions
 * for the property tree and the run log, path expansion and side swapping. TFolderPairs hands each
 * operation to its pairs in list order. LoadFromXml builds a fresh default pair for every
 * "FolderPair" child, so any value missing from the file takes the constructor defaults. Describe
 * and WriteLogLines both skip pairs that fail IsValid. Because ExpandPaths empties a path it
 * cannot expand, such a pair also drops out of the description and the log once it has been
 * expanded.
 */
#include "model/FolderPair.h"

#include <fmt/printf.h>

#include "model/Info.h"
#include "model/JobOption.h"
#include "model/LogSink.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

// Blanks and control characters (all bytes up to the space); bytes of
// multi-byte UTF-8 characters are above it and stay.
std::string TrimBlanks(std::string_view text) {
  // The cast to unsigned char keeps bytes of 0x80 and above from turning negative and counting as
  // blanks; for example, "\t /data \n" becomes "/data".
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

void SaveSide(pugi::xml_node parent, const char* side, const std::string& path) {
  // Nests the path one level down; for example, side "Source" with path "/a" gives
  // <Source><Folder>/a</Folder></Source>.
  TXmlHandler::AddTextChild(TXmlHandler::AddChild(parent, side), "Folder", path);
}

std::string LoadSide(pugi::xml_node parent, const char* side, const std::string& current) {
  pugi::xml_node element = TXmlHandler::FindChild(parent, side);
  // The current value is also passed to ReadChildText as its default, so a missing side element
  // and a missing Folder child both leave the path as it was.
  return element ? TXmlHandler::ReadChildText(element, "Folder", current) : current;
}

std::string Expanded(const TPathParser& parser, const std::string& path) {
  std::string result;
  // Clearing on a false return turns any failure into an empty path, whatever Expand left in
  // result.
  if (!parser.Expand(path, result)) result.clear();
  return result;
}

}  // namespace

void TFolderPair::Assign(const TCloneable& source) {
  const auto& other = SameClass<TFolderPair>(source);
  Enabled = other.Enabled;
  Source = other.Source;
  Target = other.Target;
  IncludeSubFolders = other.IncludeSubFolders;
}

void TFolderPair::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = TXmlHandler::AddChild(parent, "FolderPair");
  TXmlHandler::WriteEnabledAttr(element, Enabled);
  TXmlHandler::WriteBoolAttr(element, "IncludeSubFolders", IncludeSubFolders);
  SaveSide(element, "Source", Source);
  SaveSide(element, "Target", Target);
}

void TFolderPair::LoadFromXml(pugi::xml_node element, const std::string&) {
  // Each read gets the current field as its default, so loading onto a default pair keeps true,
  // true and empty paths for whatever the element lacks.
  Enabled = TXmlHandler::ReadEnabledAttr(element, Enabled);
  IncludeSubFolders = TXmlHandler::ReadBoolAttr(element, "IncludeSubFolders", IncludeSubFolders);
  Source = LoadSide(element, "Source", Source);
  Target = LoadSide(element, "Target", Target);
}

bool TFolderPair::IsValid() const {
  // Only the setters trim, so a path of blanks read from XML still counts as given here.
  return Enabled && !Source.empty() && !Target.empty();
}

std::string TFolderPair::GetDescription(std::string_view arrow) const {
  // For example, Source "/a", arrow "->", Target "/b" and IncludeSubFolders false give "/a -> /b
  // (No Subfolders)".
  return fmt::sprintf("%s %s %s%s", Source, arrow, Target, IncludeSubFolders ? "" : " (No Subfolders)");
}

void TFolderPair::ExpandPaths(const TPathParser& parser) {
  // The sides are expanded independently: a failure on Source empties only Source, and Target is
  // still expanded.
  Source = Expanded(parser, Source);
  Target = Expanded(parser, Target);
}

void TFolderPair::SetSource(std::string_view text) {
  Source = TrimBlanks(text);
}
void TFolderPair::SetTarget(std::string_view text) {
  Target = TrimBlanks(text);
}
void TFolderPair::SwapSides() {
  // Only the paths change places; Enabled and IncludeSubFolders stay as they are.
  std::swap(Source, Target);
}

void TFolderPairs::Assign(const TCloneable& source) {
  // CloneList empties Pairs first, so the old pairs are freed and the copy is deep.
  CloneList(Pairs, SameClass<TFolderPairs>(source).Pairs);
}

void TFolderPairs::SaveToXml(pugi::xml_node parent) const {
  SaveListToXml(TXmlHandler::AddChild(parent, "FolderPairs"), Pairs);
}

void TFolderPairs::LoadFromXml(pugi::xml_node element, const std::string& version) {
  // Clearing first makes loading a replacement rather than an append; children with any other name
  // are not read.
  Clear();
  for (pugi::xml_node child : element.children("FolderPair")) {
    // A fresh pair starts enabled, with subfolders and with empty paths, so an element without
    // attributes or sides loads as an invalid pair.
    auto pair = std::make_unique<TFolderPair>();
    pair->LoadFromXml(child, version);
    Pairs.Add(std::move(pair));
  }
}

int TFolderPairs::ValidCount() const {
  int count = 0;
  for (const auto& pair : Pairs)
    if (pair->IsValid()) ++count;
  return count;
}

void TFolderPairs::Describe(TInfo& info, std::string_view arrow) const {
  // The arguments are overlay -1 and image kFolderPairImage, in the order AddEntry takes them.
  TInfo* entry = info.AddEntry("Folder Pairs", "", -1, kFolderPairImage);
  for (const auto& pair : Pairs)
    if (pair->IsValid()) entry->AddEntry("Folder Pair", pair->GetDescription(arrow), -1, kFolderPairImage);
  // Only the valid pairs were added, so the summary covers just those; for example, two valid
  // pairs give "(1) /a -> /b    (2) /c -> /d    ".
  entry->SummarizeChildren();
  // This runs after SummarizeChildren, which has already set the value to "Not specified" for an
  // empty entry.
  if (entry->Children.Empty()) entry->OverlayIndex = kWarningOverlay;
}

void TFolderPairs::WriteLogLines(TLogSink& log, std::string_view arrow) const {
  // Counting first lets a list with no valid pair write one warning instead of writing nothing.
  if (ValidCount() == 0) {
    log.WriteWarning("Folder pairs not specified");
    return;
  }
  for (const auto& pair : Pairs)
    if (pair->IsValid()) log.Write(liProperty, fmt::sprintf("Folders  : %s", pair->GetDescription(arrow)));
}

void TFolderPairs::ExpandPaths(const TPathParser& parser) {
  for (const auto& pair : Pairs) pair->ExpandPaths(parser);
}

void TFolderPairs::SwapAll() {
  for (const auto& pair : Pairs) pair->SwapSides();
}

}  // namespace palvero

/*
 * Holds one option group per kind in a fixed array and passes each whole-job operation (copying,
 * XML saving and loading, describing, log writing, placeholder expansion) to every group in array
 * order. The constructor fills every slot, so no slot is null after construction. Loading reads
 * each known child element into a fresh group and stores it through ReplaceGroup, at the index the
 * group's own GetKind reports.
 */
#include "model/JobOptions.h"

#include "model/Constants.h"
#include "model/Info.h"
#include "model/LogSink.h"
#include "model/PathVar.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

constexpr int kOptionsImage = 17;

}  // namespace

TJobOptions::TJobOptions() {
  // Slot k gets CreateJobOption(k), so all kOptionKindCount slots hold a group before any load or
  // assign.
  for (int kind = 0; kind < kOptionKindCount; ++kind)
    Groups[static_cast<size_t>(kind)] = CreateJobOption(kind);
}

std::unique_ptr<TCloneable> TJobOptions::Create() const {
  return std::make_unique<TJobOptions>();
}

void TJobOptions::Assign(const TCloneable& source) {
  const auto& other = SameClass<TJobOptions>(source);
  // Each existing group object is kept and copies the settings of its counterpart through its own
  // Assign.
  for (int kind = 0; kind < kOptionKindCount; ++kind) GetGroup(kind).Assign(other.GetGroup(kind));
}

void TJobOptions::SaveToXml(pugi::xml_node parent) const {
  pugi::xml_node element = TXmlHandler::AddChild(parent, "Options");
  for (const auto& group : Groups) group->SaveToXml(element);
}

void TJobOptions::LoadFromXml(pugi::xml_node element, const std::string& version) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // Unknown elements (a group of a newer version, say) are skipped rather
    // than read as an operation group, which would reset the operation
    // settings read before them to the defaults.
    int kind = 0;
    // The element name is looked up in the vtOptionGroupXml vocabulary to get the kind.
    if (!FindVocabularyName(vtOptionGroupXml, child.name(), kind)) continue;
    // A fresh group is read instead of the held one, so the held group's earlier state plays no
    // part in what is read.
    std::unique_ptr<TJobOption> group = CreateJobOption(kind);
    group->LoadFromXml(child, version);
    // When two elements give the same kind, the later one is the one kept.
    ReplaceGroup(std::move(group));
  }
}

void TJobOptions::ReplaceGroup(std::unique_ptr<TJobOption> group) {
  if (!group) return;
  const int kind = group->GetKind();
  // The slot comes from the group's kind, not from its element's position in the XML.
  Groups[static_cast<size_t>(kind)] = std::move(group);
}

void TJobOptions::Describe(TInfo& parent) const {
  TInfo* entry = parent.AddEntry("Options", "", -1, kOptionsImage);
  for (const auto& group : Groups) group->Describe(*entry);
}

void TJobOptions::WriteLogLines(TLogSink& log) const {
  log.WriteCategoryBanner(liProperty, '-', "Options");
  for (const auto& group : Groups) group->WriteLogLines(log);
}

void TJobOptions::ExpandPaths(const TPathParser& parser) {
  for (auto& group : Groups) group->ExpandPaths(parser);
}

}  // namespace palvero

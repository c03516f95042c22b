// Folder pairs: the source and target folders a job keeps in step, with
// their XML form, their descriptions and the expansion of placeholders in
// their paths before a run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/Cloneable.h"
#include "model/Iterators.h"

namespace palvero {

class TInfo;
class TLogSink;
class TPathParser;

inline constexpr int kFolderPairImage = 13;

class TFolderPair : public TCloneable {
 public:
  bool Enabled = true;
  std::string Source;
  std::string Target;
  bool IncludeSubFolders = true;

  TFolderPair() = default;
  TFolderPair(std::string source, std::string target, bool enabled = true, bool includeSubFolders = true)
      : Enabled(enabled),
        Source(std::move(source)),
        Target(std::move(target)),
        IncludeSubFolders(includeSubFolders) {}

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TFolderPair>(); }
  void Assign(const TCloneable& source) override;
  // Appends "FolderPair" with "Enabled", "IncludeSubFolders" and the paths
  // as "Source"/"Folder" and "Target"/"Folder".
  void SaveToXml(pugi::xml_node parent) const override;
  // Missing attributes and children keep the current values.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Enabled, with both paths given.
  bool IsValid() const;
  // "Source arrow Target", with " (No Subfolders)" when subfolders are left out.
  std::string GetDescription(std::string_view arrow) const;
  // Replaces both paths by their expansions; a failed expansion leaves the
  // path empty, which makes the pair invalid rather than run on a wrong path.
  void ExpandPaths(const TPathParser& parser);

  // Store a path as typed by a user, without surrounding blanks and control
  // characters.
  void SetSource(std::string_view text);
  void SetTarget(std::string_view text);
  void SwapSides();
};

class TFolderPairs : public TCloneable {
 public:
  TEnhObjectList<TFolderPair> Pairs;

  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TFolderPairs>(); }
  void Assign(const TCloneable& source) override;
  // Appends "FolderPairs" with one "FolderPair" per pair, in list order.
  void SaveToXml(pugi::xml_node parent) const override;
  // Replaces the list by the "FolderPair" children of the element.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  void Clear() { Pairs.Clear(); }
  TFolderPair* Add(std::unique_ptr<TFolderPair> pair) { return Pairs.Add(std::move(pair)); }
  int ValidCount() const;
  // Appends "Folder Pairs" with one "Folder Pair" per valid pair; with no
  // valid pair the entry reads "Not specified" and carries the warning icon.
  void Describe(TInfo& info, std::string_view arrow) const;
  // The heading lines of a run log: one "Folders  : " line per valid pair,
  // or the warning "Folder pairs not specified" when there is none.
  void WriteLogLines(TLogSink& log, std::string_view arrow) const;
  // Expands every pair, valid or not.
  void ExpandPaths(const TPathParser& parser);
  void SwapAll();
};

}  // namespace palvero

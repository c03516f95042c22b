// TJobOptions: the nine option groups of one job, each at the position of
// its kind, owned and never shared, so copying a job copies its options.
#pragma once

#include <array>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "model/Cloneable.h"
#include "model/JobOption.h"

namespace palvero {

class TInfo;
class TLogSink;
class TMiscData;
class TPathParser;

class TJobOptions : public TCloneable {
 public:
  // The nine groups with their defaults, in kind order.
  TJobOptions();

  std::unique_ptr<TCloneable> Create() const override;
  void Assign(const TCloneable& source) override;
  // Appends "Options" under the job's element and every group inside it.
  void SaveToXml(pugi::xml_node parent) const override;
  // Reads the "Options" element: each known child replaces the group of its
  // kind with one read from it; groups without an element keep their state.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  TJobOption& GetGroup(int kind) { return *Groups[static_cast<size_t>(kind)]; }
  const TJobOption& GetGroup(int kind) const { return *Groups[static_cast<size_t>(kind)]; }
  // The group of class T, e.g. GetGroup<TLogOption>().
  template <class T>
  T& GetGroup() {
    return static_cast<T&>(GetGroup(T::Kind));
  }
  template <class T>
  const T& GetGroup() const {
    return static_cast<const T&>(GetGroup(T::Kind));
  }

  // Frees the group at the new one's kind and stores the new one; null
  // changes nothing.
  void ReplaceGroup(std::unique_ptr<TJobOption> group);

  // Adds the entry "Options" under `parent` and the entries of every group
  // below it, in kind order.
  void Describe(TInfo& parent) const;
  // The "Options" heading line and the lines of every group, in kind order.
  void WriteLogLines(TLogSink& log) const;

  // Client: one page per group in kind order below `root`, so page k is
  // child k; reading back gives child k to group k.
  void FillProperties(TMiscData& root) const;
  void ReadProperties(const TMiscData& root);

  // Expands the placeholders of every group, in kind order.
  void ExpandPaths(const TPathParser& parser);

  // Groups[k]->GetKind() == k at all times.
  std::array<std::unique_ptr<TJobOption>, kOptionKindCount> Groups;
};

}  // namespace palvero

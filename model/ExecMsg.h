// One timestamped message of a run, kept in the run statistics.
#pragma once

#include <string>

#include "model/Cloneable.h"
#include "model/DateTime.h"

namespace palvero {

enum TExecMsgKind : int { emInfo = 0, emError = 1, emWarning = 2 };

class TExecMsg : public TCloneable {
 public:
  TDateTime Time = Now();
  int Kind = emInfo;  // vocabulary table 49
  std::string Text;

  TExecMsg() = default;
  TExecMsg(int kind, std::string text) : Kind(kind), Text(std::move(text)) {}
  TExecMsg(TDateTime time, int kind) : Time(time), Kind(kind) {}

  // The blank a clone is assigned to. It takes this message's time rather
  // than reading the clock (a local-time conversion): the run's statistics,
  // messages and all, are cloned at every progress report.
  std::unique_ptr<TCloneable> Create() const override { return std::make_unique<TExecMsg>(Time, Kind); }
  void Assign(const TCloneable& source) override;
  void SaveToXml(pugi::xml_node parent) const override;
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;
};

}  // namespace palvero

// The face of the run-log writer that model objects see. Jobs, filters,
// schedules and options describe themselves in the heading of every run log;
// the engine's log writer implements this interface, so the model does not
// depend on the engine.
#pragma once

#include <string_view>

namespace palvero {

class TLogSink {
 public:
  virtual ~TLogSink() = default;

  // One line of the given log category (bit number of the log option's
  // InfoType set, 0 being Property); written only when the category is on.
  virtual void Write(int category, std::string_view text) = 0;
  // A heading line: the title centred in a 76-character line of `ch`,
  // written under the same rule as Write.
  virtual void WriteCategoryBanner(int category, char ch, std::string_view title) = 0;
  // A warning of the run. The run's log writer also records it as a warning
  // message and counts it; this fallback only writes the line in the Warning
  // category (3).
  virtual void WriteWarning(std::string_view text) { Write(3, text); }
  // The statistics lines that close a run log's summary (execution, end,
  // duration, counts). Only the run's log writer holds the statistics, so
  // a sink without them writes nothing here.
  virtual void WriteStatisticsSummary() {}
};

}  // namespace palvero

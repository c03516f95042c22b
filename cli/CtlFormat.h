// Output helpers of palvero-ctl: aligned text tables, times, the progress
// line, and the width of UTF-8 text on a terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/DateTime.h"

namespace palvero {

class TExecStat;

// Columns a UTF-8 text takes (one per code point; good enough for the
// names and texts of the job tree).
std::size_t DisplayWidth(std::string_view text);
// The text cut to at most `width` columns, ending in "..." when cut.
std::string FitToWidth(std::string_view text, std::size_t width);

// A date-time as ISO 8601 local time without an offset
// ("2026-03-01T18:30:00"): the server sends wall-clock times of its own
// zone, which the client cannot know.
std::string IsoDateTimeText(TDateTime value);

// Prints rows under a header, every column as wide as its widest cell and
// two blanks apart; trailing blanks are left out.
void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows);

// One line of a run's progress: a bar, the files and bytes done against
// everything done or still pending, and the current action.
std::string RunProgressText(const TExecStat& statistics);

}  // namespace palvero

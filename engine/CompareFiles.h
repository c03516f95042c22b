// Comparison of the two entries of a file present on both sides: size,
// modification time within the job's tolerance (and the one-hour
// daylight-saving window), optionally the contents by CRC-32. The result is
// left as marks on both entries, which the sync modes then decide on.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "model/FileInfo.h"

namespace palvero {

class TComparisonOption;
class TSyncImpl;

// The time relation of two entries under the tolerance and the DST rule:
// marks SameSize and Newer/Older/SameTime on both.
void CompareTimes(TFileInfo& source, TFileInfo& target, int toleranceSeconds, bool oneHourRule);

// Marks Identical and Compared on both, as the method decides from the
// marks set before.
void SetIdentical(TFileInfo& source, TFileInfo& target, bool methodIsCrc);

// The whole comparison of a file node's entries. Contents are read only for
// the CRC-32 method and equal sizes. A failed read leaves the entries
// without the Compared mark. Symbolic links are compared by their link
// text, and a link never has the same contents as a file that is not one,
// whichever the method.
void CompareFiles(TSyncImpl& engine, const TComparisonOption& options, TFileInfo& source, TFileInfo& target,
                  const std::string& sourcePath, const std::string& targetPath);
// The same with the two full paths built only when the contents are read
// (most comparisons need only the entries).
using TPathPairMaker = std::function<std::pair<std::string, std::string>()>;
void CompareFiles(TSyncImpl& engine, const TComparisonOption& options, TFileInfo& source, TFileInfo& target,
                  const TPathPairMaker& paths);

}  // namespace palvero

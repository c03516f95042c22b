// The two-way decisions as a table: presence on each side, what changed
// since the record, and whether the contents match, against the action.
#include <gtest/gtest.h>

#include <optional>

#include "engine/TwoWay.h"
#include "model/SyncMode.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

using A = SyncAction;
constexpr TFileTime kT0 = 133000000000000000ULL;  // some time in 2022
// kT1 lies 50 seconds after kT0, so an edited entry is newer than the record.
constexpr TFileTime kT1 = kT0 + 50 * kFileTimeUnitsPerSecond;

// What a side holds: nothing, the file as recorded, or an edit.
enum Held { None, AsRecorded, Edited };

// AsRecorded gives size 5 at kT0, which matches Recorded(). Edited gives size 9 at kT1, so it
// differs from the record in both size and time. The source flag marks which side the entry is on.
std::optional<TFileInfo> Entry(Held held, bool source) {
  if (held == None) return std::nullopt;
  TFileInfo entry("a.txt", 0, held == Edited ? 9 : 5, held == Edited ? kT1 : kT0);
  entry.SetFlag(fmIsSource, source);
  return entry;
}

TStateEntry Recorded() {
  return {TStateKind::File, 5, StateTime(kT0), StateTime(kT0), ""};
}

// Each case gives what each side holds, whether a record exists, and what the contents check
// answers. It expects an action, whether the change restores a file, whether the pair is recorded
// as it is, and whether contents were read at all. Contents are read only when both sides are
// present and both are edited, or when there is no record.
TEST(TwoWay, FileDecisionsFromTheRecord) {
  struct Case {
    const char* Name;
    Held Source, Target;
    bool HasRecord;
    // {} and std::nullopt are the same empty value. AsksContents tells "not asked" from "asked and
    // unreadable", and an unreadable answer gives NoAction without RecordAsIs.
    std::optional<bool> SameContents;  // the answer when asked
    A Action;
    bool Restores, RecordAsIs, AsksContents;
  } cases[] = {
      {"unchanged", AsRecorded, AsRecorded, true, {}, A::NoAction, false, false, false},
      {"edited in the source", Edited, AsRecorded, true, {}, A::UpdateTarget, false, false, false},
      {"edited in the target", AsRecorded, Edited, true, {}, A::UpdateSource, false, false, false},
      {"deleted in the target", AsRecorded, None, true, {}, A::DeleteSource, false, false, false},
      {"deleted in the source", None, AsRecorded, true, {}, A::DeleteTarget, false, false, false},
      {"edited here, deleted there", Edited, None, true, {}, A::AddToTarget, true, false, false},
      {"deleted here, edited there", None, Edited, true, {}, A::AddToSource, true, false, false},
      {"edited on both, differently", Edited, Edited, true, false, A::KeepBoth, false, false, true},
      {"edited on both, alike", Edited, Edited, true, true, A::NoAction, false, true, true},
      {"edited on both, unreadable", Edited, Edited, true, std::nullopt, A::NoAction, false, false, true},
      {"first run, new in the source", AsRecorded, None, false, {}, A::AddToTarget, false, false, false},
      {"first run, new in the target", None, AsRecorded, false, {}, A::AddToSource, false, false, false},
      {"first run, differing", AsRecorded, Edited, false, false, A::KeepBoth, false, false, true},
      {"first run, alike", AsRecorded, AsRecorded, false, true, A::NoAction, false, true, true},
  };
  TAdvBidiMode mode;
  const TStateEntry recorded = Recorded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<TFileInfo> source = Entry(c.Source, true), target = Entry(c.Target, false);
    // The callback sets asked, so each case checks whether DecideTwoWayFile read the contents.
    bool asked = false;
    const TTwoWayDecision decision =
        DecideTwoWayFile(mode, source ? &*source : nullptr, target ? &*target : nullptr,
                         c.HasRecord ? &recorded : nullptr, false, [&] {
                           asked = true;
                           return c.SameContents;
                         });
    EXPECT_EQ(decision.Action, c.Action);
    EXPECT_EQ(decision.Restores, c.Restores);
    EXPECT_EQ(decision.RecordAsIs, c.RecordAsIs);
    EXPECT_EQ(asked, c.AsksContents);
  }
}

// An unchanged file whose folder is being created on the other side goes
// along with it instead of being deleted.
TEST(TwoWay, FileInAFolderBeingRestoredIsCopiedNotDeleted) {
  TAdvBidiMode mode;
  const std::optional<TFileInfo> source = Entry(AsRecorded, true);
  const TStateEntry recorded = Recorded();
  const TTwoWayDecision decision =
      DecideTwoWayFile(mode, &*source, nullptr, &recorded, true, [] { return std::optional<bool>(); });
  EXPECT_EQ(decision.Action, A::AddToTarget);
}

TEST(TwoWay, FolderDecisions) {
  // The record and both folder entries carry no size. The callback answers whether anything below
  // the folder changed since the record.
  const TStateEntry folder{TStateKind::Folder, 0, 0, 0, ""};
  TFileInfo source("d", faDirectory, 0, kT0), target("d", faDirectory, 0, kT0);
  TAdvBidiMode mode;
  struct Case {
    const char* Name;
    bool InSource, InTarget, HasRecord, ParentAdded, SubtreeUnchanged;
    A Action;
    bool Restores, RecordAsIs;
  } cases[] = {
      {"on both sides, recorded", true, true, true, false, true, A::None, false, false},
      {"on both sides, new", true, true, false, false, true, A::None, false, true},
      {"new in the source", true, false, false, false, true, A::AddToTarget, false, false},
      {"deleted in the target, nothing changed below", true, false, true, false, true, A::DeleteSource, false,
       false},
      {"deleted in the source, nothing changed below", false, true, true, false, true, A::DeleteTarget, false,
       false},
      {"deleted in the target, changed below", true, false, true, false, false, A::AddToTarget, true, false},
      {"in a folder being restored", true, false, true, true, true, A::AddToTarget, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // With a record, a folder missing on one side is deleted on the other only when nothing below
    // it changed; otherwise it is restored. A new folder present on both sides is recorded as it
    // is.
    const TTwoWayDecision decision = DecideTwoWayFolder(
        mode, c.InSource ? &source : nullptr, c.InTarget ? &target : nullptr, c.HasRecord ? &folder : nullptr,
        c.ParentAdded, [&] { return c.SubtreeUnchanged; });
    EXPECT_EQ(decision.Action, c.Action);
    EXPECT_EQ(decision.Restores, c.Restores);
    EXPECT_EQ(decision.RecordAsIs, c.RecordAsIs);
  }
}

TEST(TwoWay, ConflictCopyNames) {
  // The zone is fixed to UTC so the stamp does not depend on the machine's zone.
  test::ScopedTimeZone utc("UTC");
  // 2024-03-05 14:07:09 UTC
  const TFileTime time = FileTimeFromUnix({1709647629, 0});
  struct Case {
    const char* Name;
    int Attempt;
    const char* Expected;
  } cases[] = {
      {"report.txt", 1, "report.conflict-20240305-140709.txt"},
      {"archive.tar.gz", 1, "archive.tar.conflict-20240305-140709.gz"},
      {"Makefile", 1, "Makefile.conflict-20240305-140709"},
      {".bashrc", 1, ".bashrc.conflict-20240305-140709"},
      {"report.txt", 3, "report.conflict-20240305-140709-3.txt"},
  };
  // The stamp goes before the last extension only, as in "archive.tar.gz". A name with no
  // extension, or only a leading dot, gets it at the end. Attempt 1 adds nothing more, while
  // attempt 3 adds "-3" after the time.
  for (const Case& c : cases) EXPECT_EQ(ConflictCopyName(c.Name, time, c.Attempt), c.Expected);
}

}  // namespace
}  // namespace palvero

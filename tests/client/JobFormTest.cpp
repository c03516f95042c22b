// The job editor with real widgets: its pages load a job and store it back
// unchanged; the policy boxes and the schedule page follow their rules; the
// checks of OK give their messages; the folder list and its two-line mode.
// Locations are folders of a real server's tree, as in the program.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "client/ClientHarness.h"
#include "client/FolderForm.h"
#include "client/JobForm.h"
#include "client/JobFormFilters.h"
#include "client/JobFormFolders.h"
#include "client/JobFormPolicy.h"
#include "client/JobFormSchedule.h"
#include "client/OptionTree.h"
#include "client/OptionTreeModel.h"
#include "client/PropertyEdit.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/Freq.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/MiscData.h"
#include "model/Repetitive.h"
#include "model/Schedule2.h"
#include "model/SyncMode.h"
#include "platform/Settings.h"
#include "support/FullySetOptions.h"

namespace palvero::test {
namespace {

// Serializes the job through pugixml into one string, so comparing two results compares everything
// SaveToXml writes; the round-trip tests rely on this to catch any change the editor makes.
std::string XmlOf(const TJob& job) {
  pugi::xml_document document;
  job.SaveToXml(document);
  std::ostringstream text;
  document.save(text);
  return text.str();
}

// Seconds are fixed at zero; callers add a fraction of a day when they need seconds.
TDateTime At(int year, int month, int day, int hour, int minute) {
  return EncodeDateTime(year, month, day, hour, minute, 0);
}

// A schedule that is on, starting exactly at `start`.
TSchedule2 ScheduleAt(TDateTime start) {
  TSchedule2 schedule(start);
  schedule.SetStartTime(start);
  schedule.Enabled = true;
  return schedule;
}

// ---- Policy page --------------------------------------------------------------------------

using TBox = TJobPolicyPage::TBox;

// Turns the checked boxes into letters by position, box 0 as 'a', box 1 as 'b' and so on, so the
// result reads like the letters in the preset entries, e.g. "abc" beside "Replicate (a, b, c)".
std::string BoxesOf(const TJobPolicyPage& page) {
  std::string boxes;
  for (int box = 0; box < TJobPolicyPage::kBoxCount; ++box)
    if (page.Box(static_cast<TBox>(box))->isChecked()) boxes += static_cast<char>('a' + box);
  return boxes;
}

// One policy-page scenario: a mode loaded from a preset code, a sequence of box clicks, then the
// state the boxes, the preset list, the Complete box and the description must show.
struct PolicyCase {
  const char* Name;
  std::uint8_t LoadCode;
  std::vector<TBox> Clicks;
  const char* Boxes;        // checked boxes after the clicks
  const char* Entry;        // the preset list's selected entry
  bool Complete;            // "Compl&ete"
  const char* Description;  // start of the description
};

TEST(JobPolicyPage, ClicksKeepTheBoxesTheListAndTheDescriptionInStep) {
  using enum TJobPolicyPage::TBox;
  // Code 3 with d clicked gives "abd". Clicking d twice and then c returns to "abc". The "a c"
  // case shows that a set found only in the complete list turns the Complete box on. Code 15 loads
  // as the plain bidirectional entry.
  const PolicyCase cases[] = {
      {"loaded as stored", 7, {}, "abc", "Replicate (a, b, c)", false, "One-Way Sync:"},
      {"d", 3, {bxBidi}, "abd", "Bidirectional Synchronize (a, b, d)", false, "Bidirectional Sync:"},
      {"d then c after d is gone",
       3,
       {bxBidi, bxBidi, bxDelete},
       "abc",
       "Replicate (a, b, c)",
       false,
       "One-Way Sync:"},
      {"e checks b", 1, {bxRestore}, "abe", "Restore (a, b, e)", false, "Restore Mode:"},
      {"none of a b c gives a b", 1, {bxAdd}, "ab", "Synchronize (a, b)", false, "One-Way Sync:"},
      {"a c needs the complete list",
       3,
       {bxUpdate, bxDelete},
       "ac",
       "Augment & Prune (a, c)",
       true,
       "One-Way Sync:"},
      {"advanced bidirectional is not offered",
       15,
       {},
       "abd",
       "Bidirectional Synchronize (a, b, d)",
       false,
       "Bidirectional Sync:"},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh page for each case, so no clicks carry over between cases.
    TJobPolicyPage page;
    page.Load(*CreateModeFromCode(c.LoadCode));
    // click() is used rather than setChecked so the page's click handlers run and update the other
    // boxes, the list and the description.
    for (TBox box : c.Clicks) page.Box(box)->click();
    EXPECT_EQ(BoxesOf(page), c.Boxes);
    EXPECT_EQ(page.PresetList()->currentText().toStdString(), c.Entry);
    EXPECT_EQ(page.CompleteBox()->isChecked(), c.Complete);
    // Only the start of the description is compared; the full text is printed when it fails.
    EXPECT_TRUE(page.Description()->text().startsWith(c.Description))
        << page.Description()->text().toStdString();
  }
}

TEST(JobPolicyPage, BidirectionalDisablesDeleteAndRestoreAndRenamesTheBoxes) {
  TJobPolicyPage page;
  page.Load(*CreateModeFromCode(7));
  EXPECT_FALSE(page.Box(TJobPolicyPage::bxBidi)->isEnabled());  // c is checked
  page.Box(TJobPolicyPage::bxBidi)->setEnabled(true);
  page.Box(TJobPolicyPage::bxDelete)->click();  // c off: d may be chosen
  EXPECT_TRUE(page.Box(TJobPolicyPage::bxBidi)->isEnabled());
  // Checking d disables c and e, and c's caption changes from "from target" to "from other side";
  // unchecking d changes it back.
  page.Box(TJobPolicyPage::bxBidi)->click();
  EXPECT_FALSE(page.Box(TJobPolicyPage::bxDelete)->isEnabled());
  EXPECT_FALSE(page.Box(TJobPolicyPage::bxRestore)->isEnabled());
  EXPECT_EQ(page.Box(TJobPolicyPage::bxDelete)->text(), "(c) &Delete Single Files (from other side)");
  page.Box(TJobPolicyPage::bxBidi)->click();
  EXPECT_EQ(page.Box(TJobPolicyPage::bxDelete)->text(), "(c) &Delete Single Files (from target)");
  // Checking e disables b, and the mode then stored is of kind smRestore.
  page.Box(TJobPolicyPage::bxRestore)->click();
  EXPECT_FALSE(page.Box(TJobPolicyPage::bxUpdate)->isEnabled());
  EXPECT_EQ(page.Store()->GetKind(), smRestore);
}

TEST(JobPolicyPage, ASeparatorChosenTakesTheEntryBelowOrAboveAfterTheUpArrow) {
  TJobPolicyPage page;
  page.Load(*CreateModeFromCode(3));
  QComboBox& list = *page.PresetList();
  // The separator is found by its text, a run of kPresetSeparatorWidth dashes; ASSERT_GT ensures
  // it exists and is not the first entry, so separator - 1 is a real entry.
  const int separator = list.findText(QString(kPresetSeparatorWidth, '-'));
  ASSERT_GT(separator, 0);
  // activated is emitted directly, as if a user picked the separator; the page moves to the entry
  // below, whose code in the short list PresetCodes(false) becomes the page's code.
  emit list.activated(separator);
  EXPECT_EQ(list.currentIndex(), separator + 1);
  EXPECT_EQ(page.Code(), PresetCodes(false)[static_cast<std::size_t>(separator + 1)]);
  // After an Up key press on the list, picking the separator again moves to the entry above
  // instead, so the direction follows the last arrow key.
  PressKey(list, Qt::Key_Up);
  emit list.activated(separator);
  EXPECT_EQ(list.currentIndex(), separator - 1);
  EXPECT_EQ(page.Code(), PresetCodes(false)[static_cast<std::size_t>(separator - 1)]);
}

TEST(JobPolicyPage, LeavingTheCompleteListForAPresetItLacksAppliesTheFirstEntry) {
  TJobPolicyPage page;
  page.Load(*CreateModeFromCode(5));  // Augment & Prune: complete list only
  ASSERT_TRUE(page.CompleteBox()->isChecked());
  // Unchecking Complete switches to the short list, whose count matches PresetCodes(false); the
  // loaded preset is not in it, so entry 0 is applied and the boxes become "ab".
  page.CompleteBox()->click();
  EXPECT_EQ(page.PresetList()->count(), static_cast<int>(PresetCodes(false).size()));
  EXPECT_EQ(page.PresetList()->currentIndex(), 0);
  EXPECT_EQ(BoxesOf(page), "ab");
  page.Box(TJobPolicyPage::bxDelete)->click();  // Replicate is in the short list too
  // Turning Complete on and off again re-applies the list and still ends on Replicate with "abc".
  page.CompleteBox()->click();
  page.CompleteBox()->click();
  EXPECT_EQ(BoxesOf(page), "abc");
  EXPECT_EQ(page.PresetList()->currentText(), "Replicate (a, b, c)");
}

// ---- Schedule page ------------------------------------------------------------------------

struct ScheduleCase {
  const char* Name;
  // Change works the page's widgets after Load; Check inspects the schedule that Store wrote.
  std::function<void(TJobSchedulePage&)> Change;
  std::function<void(const TSchedule2&)> Check;
};

TEST(JobSchedulePage, StoresThePageByItsRules) {
  const ScheduleCase cases[] = {
      {"repeat until a time",
       [](TJobSchedulePage& page) {
         // Start 22:00, until 23:30: Store turns the until time into a duration in minutes, 90.
         page.StartTime()->setTime(QTime(22, 0));
         page.RepeatBox()->setChecked(true);
         page.UntilTime()->setChecked(true);
         page.UntilTimeEdit()->setTime(QTime(23, 30));
       },
       [](const TSchedule2& s) {
         const auto& repeat = dynamic_cast<const TDailyRepetitive&>(s.Repetition());
         EXPECT_EQ(repeat.Until, TDailyRepetitive::ruTime);
         EXPECT_EQ(repeat.Duration, 90);
       }},
      {"duration beyond the day",
       [](TJobSchedulePage& page) {
         page.StartTime()->setTime(QTime(22, 0));
         page.RepeatBox()->setChecked(true);
         page.UntilDuration()->setChecked(true);
         // A duration of 24 in unit 0 from a 22:00 start runs past the day; the expected 120 is
         // the minutes from 22:00 to midnight, so Store stops the repetition at the day's end.
         page.Duration()->setValue(24);
         page.DurationUnit()->setCurrentIndex(0);
       },
       [](const TSchedule2& s) {
         EXPECT_EQ(dynamic_cast<const TDailyRepetitive&>(s.Repetition()).Duration, 120);
       }},
      {"until before the start",
       [](TJobSchedulePage& page) {
         page.StartTime()->setTime(QTime(22, 0));
         page.RepeatBox()->setChecked(true);
         page.UntilTime()->setChecked(true);
         // The until time 08:00 lies before the 22:00 start; Store is expected to write a duration
         // of 1.
         page.UntilTimeEdit()->setTime(QTime(8, 0));
       },
       [](const TSchedule2& s) {
         EXPECT_EQ(dynamic_cast<const TDailyRepetitive&>(s.Repetition()).Duration, 1);
       }},
      {"one day keeps no end date",
       [](TJobSchedulePage& page) {
         page.Frequency()->setCurrentIndex(TFreq::OneDay);
         // Under One Day the end-date box is ignored: Store writes no end date even though the box
         // is checked.
         page.EndDateBox()->setChecked(true);
       },
       [](const TSchedule2& s) { EXPECT_FALSE(s.HasEndDate()); }},
      {"end before start becomes the start day",
       [](TJobSchedulePage& page) {
         page.Frequency()->setCurrentIndex(TFreq::Daily);
         page.EndDateBox()->setChecked(true);
         // An end three days before the start is stored as the start day itself.
         page.EndDate()->setDate(page.StartDate()->date().addDays(-3));
       },
       [](const TSchedule2& s) { EXPECT_EQ(s.EndDate, s.GetStartDay()); }},
      {"no month is every month",
       [](TJobSchedulePage& page) {
         page.Frequency()->setCurrentIndex(TFreq::Monthly);
         // Clearing all twelve month boxes is stored as kAllMonths, so an empty choice means every
         // month.
         for (int month = 0; month < 12; ++month) page.Month(month)->setChecked(false);
       },
       [](const TSchedule2& s) {
         EXPECT_EQ(dynamic_cast<const TMonthlyFreq&>(s.Frequency()).Months, TMonthlyFreq::kAllMonths);
       }},
      {"days before the last day",
       [](TJobSchedulePage& page) {
         page.Frequency()->setCurrentIndex(TFreq::Monthly);
         page.MonthlyKind(1)->setChecked(true);
         // Monthly kind 1 with 2 in DaysBeforeLast is stored as type mtDay with DayNumber -2,
         // counting back from the month's end.
         page.DaysBeforeLast()->setValue(2);
       },
       [](const TSchedule2& s) {
         const auto& monthly = dynamic_cast<const TMonthlyFreq&>(s.Frequency());
         EXPECT_EQ(monthly.Type, TMonthlyFreq::mtDay);
         EXPECT_EQ(monthly.DayNumber, -2);
       }},
      {"unchecked schedule", [](TJobSchedulePage& page) { page.ScheduleBox()->setChecked(false); },
       [](const TSchedule2& s) { EXPECT_FALSE(s.Enabled); }},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the same enabled schedule at 2027-03-10 09:00. The page loads it, is
    // changed, and stores back into that same object, which Check then reads.
    TSchedule2 schedule = ScheduleAt(At(2027, 3, 10, 9, 0));
    TJobSchedulePage page;
    page.Load(schedule);
    c.Change(page);
    page.Store(schedule);
    c.Check(schedule);
  }
}

TEST(JobSchedulePage, MonthlyFieldsFollowTheStartDateNearAMonthsEnd) {
  // January 28 is three days before January 31, so DaysBeforeLast reads 3. It falls in days 22 to
  // 28, the fourth week, which is index 3.
  TSchedule2 schedule = ScheduleAt(At(2027, 1, 28, 9, 0));  // a Thursday, 3 days before the end
  TJobSchedulePage page;
  page.Load(schedule);
  EXPECT_EQ(page.MonthDay()->value(), 1);  // a new monthly frequency's own day
  EXPECT_EQ(page.DaysBeforeLast()->value(), 3);
  EXPECT_EQ(page.WeekNumber()->currentIndex(), 3);
  EXPECT_EQ(page.WeekDayChoice()->currentText(), "Thursday");
  page.WeekNumber()->setCurrentIndex(TMonthlyFreq::wnLast);
  // February 2027 has 28 days, so the 24th is 4 days before the end and within the last seven
  // days. The "Last" choice made above is kept, while MonthDay follows the new date to 24.
  page.StartDate()->setDate(QDate(2027, 2, 24));  // 4 days before the end: "Last" stays
  EXPECT_EQ(page.WeekNumber()->currentIndex(), TMonthlyFreq::wnLast);
  EXPECT_EQ(page.MonthDay()->value(), 24);
  // The 10th falls in days 8 to 14, so the week index follows to 1, and DaysBeforeLast is expected
  // to read 0 for this mid-month date.
  page.StartDate()->setDate(QDate(2027, 2, 10));
  EXPECT_EQ(page.WeekNumber()->currentIndex(), 1);
  EXPECT_EQ(page.DaysBeforeLast()->value(), 0);
}

TEST(JobSchedulePage, AWeekKeepsADay) {
  TSchedule2 schedule = ScheduleAt(At(2027, 3, 10, 9, 0));
  TJobSchedulePage page;
  page.Load(schedule);
  for (int day = 0; day < 5; ++day) page.WeekDay(day)->click();  // Monday to Friday off
  EXPECT_TRUE(page.WeekDay(5)->isChecked());
  EXPECT_TRUE(page.WeekDay(6)->isChecked());
  // Unchecking the last two checked days would leave none; the page checks Monday to Friday again
  // rather than leave the week empty.
  page.WeekDay(5)->click();
  page.WeekDay(6)->click();
  for (int day = 0; day < 5; ++day) EXPECT_TRUE(page.WeekDay(day)->isChecked()) << day;
}

TEST(JobSchedulePage, RepeatValuesShowInHoursWhenWhole) {
  TSchedule2 schedule = ScheduleAt(At(2027, 3, 10, 9, 0));
  // Every 90 is not a whole number of hours, so it shows as 90 minute(s). Duration 120 is exactly
  // 2 hours, so it shows as 2 hour(s).
  auto repeat = std::make_unique<TDailyRepetitive>();
  repeat->Every = 90;
  repeat->Duration = 120;
  schedule.ReplaceRepetition(std::move(repeat));
  TJobSchedulePage page;
  page.Load(schedule);
  EXPECT_EQ(page.RepeatEvery()->value(), 90);
  EXPECT_EQ(page.RepeatUnit()->currentText(), "minute(s)");
  EXPECT_EQ(page.Duration()->value(), 2);
  EXPECT_EQ(page.DurationUnit()->currentText(), "hour(s)");
  // The until time shown is start plus duration, 09:00 + 120 minutes = 11:00. With no end date
  // set, the end-date field shows 365 days after the start.
  EXPECT_EQ(page.UntilTimeEdit()->time(), QTime(11, 0));
  EXPECT_EQ(page.EndDate()->date(), QDate(2027, 3, 10).addDays(365));
}

// ---- The whole editor against a server -----------------------------------------------------

class JobFormTest : public ClientTest {
 protected:
  // Two jobs are written before the server starts: "Existing" in the root and "Inner" in a "Docs"
  // folder. They give the name checks a job and a folder to clash with, and the location list a
  // second folder. The form is built last, once the local connection exists, with the window as
  // its parent.
  void SetUp() override {
    ClientTest::SetUp();
    WriteJobFile("Existing", *MakeJob("Existing", Path("a").string(), Path("b").string()));
    WriteJobFile("Docs/Inner", *MakeJob("Inner", Path("c").string(), Path("d").string()));
    StartProtocolServer();
    OpenWindow();
    local_ = &ConnectLocal();
    form_ = std::make_unique<TFormJob>(Context().Options, Context().Connections, &Window());
  }
  void TearDown() override {
    // The form is dropped before the harness tears down, while its parent window still exists.
    form_.reset();
    ClientTest::TearDown();
  }
  // A job of the root folder, as New Job makes it.
  std::unique_ptr<TJob> NewJob(const std::string& name) {
    auto job = MakeJob(name, Path("src").string(), Path("dst").string());
    // Parent is set to the root folder, where a new job is placed; the round trip checks that it
    // stays there.
    job->Parent = &local_->Root();
    return job;
  }
  // Opens the editor on `job`, presses OK; whether it closed with OK.
  bool PressOk(TJob& job, const TJob* reference = nullptr) {
    // true sets the editor up for a new job, whose location can still be chosen. OK counts as
    // passed only if the dialog was accepted and also hidden.
    form_->SetupEditor(job, reference, true);
    form_->show();
    form_->OkButton()->click();
    return form_->result() == QDialog::Accepted && !form_->isVisible();
  }

  // Set in SetUp from ConnectLocal; its Root() is the folder that new jobs and the location list
  // start from.
  TConnectionEntry* local_ = nullptr;
  std::unique_ptr<TFormJob> form_;
};

// Make puts one kind of setting on a fresh job before the editor loads it and stores it back.
struct RoundTrip {
  const char* Name;
  std::function<void(TJob&)> Make;
};

TEST_F(JobFormTest, OkStoresEveryPolicyAndScheduleKindUnchanged) {
  auto schedule = [](std::unique_ptr<TFreq> frequency, bool repeat) {
    // The frequency is held in a shared_ptr because std::function needs a copyable callable, and a
    // captured unique_ptr would make the lambda move-only. Each call clones it, so every job gets
    // its own frequency.
    return [frequency = std::shared_ptr<TFreq>(std::move(frequency)), repeat](TJob& job) {
      job.Schedule->Enabled = true;
      // TDateTime counts in days, so 17.0 / 86400 adds 17 seconds; the round trip thus also checks
      // that the start's seconds survive the page.
      job.Schedule->SetStartTime(At(2027, 5, 14, 7, 45) + 17.0 / 86400);
      // One Day keeps no end date.
      if (frequency->GetKind() != TFreq::OneDay) job.Schedule->EndDate = DayNumberOf(At(2028, 1, 1, 0, 0));
      job.Schedule->ReplaceFrequency(Clone(frequency.get()));
      // Only the cases built with repeat true get a repetition: every 45, until a time, with a
      // duration of 600.
      if (!repeat) return;
      auto repetition = std::make_unique<TDailyRepetitive>();
      repetition->Every = 45;
      repetition->Until = TDailyRepetitive::ruTime;
      repetition->Duration = 600;
      job.Schedule->ReplaceRepetition(std::move(repetition));
    };
  };
  auto daily = std::make_unique<TDailyFreq>();
  daily->Every = 3;
  auto weekly = std::make_unique<TWeeklyFreq>();
  weekly->Every = 2;
  weekly->Days = 0x41;  // Monday and Sunday
  auto monthlyDay = std::make_unique<TMonthlyFreq>();
  monthlyDay->DayNumber = 31;
  monthlyDay->Months = 0x801;
  auto monthlyLast = std::make_unique<TMonthlyFreq>();
  monthlyLast->DayNumber = 0;
  auto monthlyWeek = std::make_unique<TMonthlyFreq>();
  monthlyWeek->Type = TMonthlyFreq::mtWeek;
  monthlyWeek->WeekNumber = TMonthlyFreq::wnLast;
  monthlyWeek->DayOfWeek = 4;
  std::vector<RoundTrip> cases = {
      {"one day", schedule(std::make_unique<TOneDayFreq>(), false)},
      {"daily with repeat", schedule(std::move(daily), true)},
      {"weekly", schedule(std::move(weekly), false)},
      {"monthly on a day", schedule(std::move(monthlyDay), true)},
      {"monthly on the last day", schedule(std::move(monthlyLast), false)},
      {"monthly on a weekday", schedule(std::move(monthlyWeek), false)},
      {"schedule off", [](TJob& job) { job.Schedule->Enabled = false; }},
      {"pairs",
       [](TJob& job) {
         job.FolderPairs->Add(std::make_unique<TFolderPair>("/data/<JobName>", "/backup/x", false, false));
       }},
      {"options on every page", [](TJob& job) { job.Options->Assign(FullySetOptions()); }}};
  // Each preset code becomes its own "policy" case. Code 15 is not among them; the next test shows
  // that OK changes it.
  for (std::uint8_t code : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 17, 18, 19, 21, 22, 23})
    cases.push_back({"policy", [code](TJob& job) { job.Policy->Mode = CreateModeFromCode(code); }});
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.Name);
    auto job = NewJob("Round Trip");
    c.Make(*job);
    // The XML before and after OK must match exactly, so any field a page loads but stores
    // differently fails the case.
    const std::string before = XmlOf(*job);
    ASSERT_TRUE(PressOk(*job));
    EXPECT_EQ(XmlOf(*job), before);
    EXPECT_EQ(job->Parent, &local_->Root());
  }
}

TEST_F(JobFormTest, AdvancedBidirectionalBecomesBidirectionalOnOk) {
  auto job = NewJob("Both Ways");
  // Code 15 is stored as smBidirectional with preset code 11, matching the policy page, which
  // offers no advanced entry.
  job->Policy->Mode = CreateModeFromCode(15);
  ASSERT_TRUE(PressOk(*job));
  EXPECT_EQ(job->Policy->Mode->GetKind(), smBidirectional);
  EXPECT_EQ(job->Policy->Mode->GetPresetCode(), 11);
}

TEST_F(JobFormTest, NameChecksGiveTheirMessages) {
  const TJob* existing = local_->Root().FindChildJob("Existing");
  ASSERT_NE(existing, nullptr);
  struct Case {
    std::string Typed;
    const TJob* Reference;
    std::string Stored;   // the name kept when accepted
    std::string Message;  // the warning, empty when accepted
  };
  // '/' and ':' become '_'. Whitespace alone counts as empty. The clash with "Existing" ignores
  // case, and a folder name, "Docs", clashes too. The job being edited, given as Reference, may
  // keep its own name. ".", "..", a 252-character name and a control character are refused. The
  // "\" in the messages is the root folder.
  const Case cases[] = {
      {"a/b:c", nullptr, "a_b_c", ""},
      {"  \t ", nullptr, "", "Job name could not be empty"},
      {"EXISTING", nullptr, "", "Job name \"EXISTING\" already exists in folder \"\\\""},
      {"docs", nullptr, "", "Job name \"docs\" already exists in folder \"\\\""},
      {"existing", existing, "existing", ""},
      {".", nullptr, "", "Job name \".\" is not allowed"},
      {"..", nullptr, "", "Job name \"..\" is not allowed"},
      {std::string(252, 'n'), nullptr, "", "Job name \"" + std::string(252, 'n') + "\" is not allowed"},
      {"tab\x01", nullptr, "", "Job name \"tab\x01\" is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ModalAnswerer answerer;
    // A message box is expected only when a warning is; the answerer presses Ok on it and records
    // its text.
    if (!c.Message.empty()) answerer.ExpectBox(QMessageBox::Ok);
    auto job = NewJob("Fresh");
    form_->SetupEditor(*job, c.Reference, true);
    form_->show();
    form_->NameEdit()->setText(QString::fromStdString(c.Typed));
    // Page 2 is shown first, so the test can see a failed check switch back to page 0, where the
    // name field is.
    form_->Pages()->setCurrentIndex(2);
    form_->OkButton()->click();
    if (c.Message.empty()) {
      EXPECT_FALSE(form_->isVisible());
      EXPECT_EQ(job->Name, c.Stored);
    } else {
      ASSERT_EQ(answerer.Texts().size(), 1u);
      EXPECT_EQ(answerer.Texts()[0].toStdString(), c.Message);
      EXPECT_TRUE(form_->isVisible());
      EXPECT_EQ(form_->Pages()->currentIndex(), 0);
      // A refused name leaves the job's name unchanged; reject closes the form before the next
      // case.
      EXPECT_EQ(job->Name, "Fresh");
      form_->reject();
    }
  }
}

TEST_F(JobFormTest, LocationsListEveryFolderOfTheConnectedServersAndKeepTheChosenOne) {
  auto job = NewJob("Placed");
  job->Parent = local_->Root().FindChildLocation("Docs");
  form_->SetupEditor(*job, nullptr, true);
  QComboBox& list = *form_->LocationList();
  // The list holds one entry per folder of the local server: the root, shown with an empty path,
  // and \Docs. The job's parent, Docs, is preselected.
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.itemText(0), "[Local Jobs] ");
  EXPECT_EQ(list.itemText(1), "[Local Jobs] \\Docs");
  EXPECT_EQ(list.currentIndex(), 1);
  EXPECT_TRUE(list.isEnabled());
  list.setCurrentIndex(0);
  // Refilling keeps the entry the user chose rather than reselecting the job's parent.
  form_->FillLocations();
  EXPECT_EQ(list.currentIndex(), 0);
  form_->show();
  form_->OkButton()->click();
  // OK moves the job to the chosen location, the root.
  EXPECT_EQ(job->Parent, &local_->Root());
  // An edited job stays where it is.
  form_->SetupEditor(*job, nullptr, false);
  // For an edited job (false), only its current location is listed and the list is disabled.
  EXPECT_EQ(list.count(), 1);
  EXPECT_FALSE(list.isEnabled());
}

TEST_F(JobFormTest, FolderListEditsItsPairsInPlace) {
  auto job = NewJob("Pairs");
  job->FolderPairs->Clear();
  job->FolderPairs->Add(std::make_unique<TFolderPair>("/s2", "/t2"));
  job->FolderPairs->Add(std::make_unique<TFolderPair>("/s3", "/t3", true, false));
  std::vector<std::string> seen;
  // The pair editor is replaced by a hook that records what it received and appends "x" to the
  // source, so each call shows in the result.
  form_->EditFolderPair = [&](QWidget*, TJob& edited, TFolderPair& pair, bool adding) {
    seen.push_back(edited.Name + (adding ? " add " : " edit ") + pair.Source);
    pair.SetSource(pair.Source + "x");
    return true;
  };
  form_->SetupEditor(*job, nullptr, true);
  form_->show();
  // The name is typed with ':' so the hook's record shows that the job it receives already carries
  // the cleaned name, "My_Pairs".
  form_->NameEdit()->setText("My:Pairs");
  TEntryListBox& box = form_->FolderList();
  QTreeView& list = *box.View();
  // Row 1 is the "/s3" pair, whose IncludeSubFolders is false. Add copies it and the hook turns
  // "/s3" into "/s3x"; Return then opens Edit on the new row, giving "/s3xx".
  box.Select(1);
  box.Button(TEntryListBox::bnAdd)->click();  // a copy of the selected pair, enabled
  PressKey(list, Qt::Key_Return);             // Edit the new, selected one
  ASSERT_EQ(job->FolderPairs->Pairs.Count(), 3);
  EXPECT_EQ(job->FolderPairs->Pairs.At(2)->Source, "/s3xx");
  EXPECT_FALSE(job->FolderPairs->Pairs.At(2)->IncludeSubFolders);
  EXPECT_EQ(seen, (std::vector<std::string>{"My_Pairs add /s3", "My_Pairs edit /s3x"}));
  // Up moves the new pair from index 2 to 1, and the selection follows it.
  box.Button(TEntryListBox::bnUp)->click();
  EXPECT_EQ(job->FolderPairs->Pairs.At(1)->Source, "/s3xx");
  EXPECT_EQ(form_->FolderModel().EntryOf(list.currentIndex()), 1);
  // Delete removes the selected pair. The selection stays at row 1, now "/s3" and the last row, so
  // Down is disabled.
  PressKey(list, Qt::Key_Delete);
  ASSERT_EQ(job->FolderPairs->Pairs.Count(), 2);
  EXPECT_EQ(job->FolderPairs->Pairs.At(1)->Source, "/s3");
  EXPECT_EQ(form_->FolderModel().EntryOf(list.currentIndex()), 1);
  EXPECT_FALSE(box.Button(TEntryListBox::bnDown)->isEnabled());  // on the last
  // The check box is the pair's Enabled.
  form_->FolderModel().setData(form_->FolderModel().index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(job->FolderPairs->Pairs.At(0)->Enabled);
  form_->reject();
  // Without a pair editor there is nothing to add or edit with.
  form_->EditFolderPair = nullptr;
  form_->SetupEditor(*job, nullptr, true);
  EXPECT_FALSE(box.Button(TEntryListBox::bnAdd)->isEnabled());
  EXPECT_FALSE(box.Button(TEntryListBox::bnEdit)->isEnabled());
}

TEST(JobFiltersPage, DefaultFolderIsTheSelectedPairsSourceElseTheFirstEnabledOne) {
  TFolderPairs pairs;
  // No pairs give an empty folder. With only a disabled pair, its source is used; once an enabled
  // pair exists, that one wins. A given index, here 0, picks that pair even when it is disabled.
  EXPECT_EQ(TJobFiltersPage::DefaultFolder(pairs, -1), "");
  pairs.Add(std::make_unique<TFolderPair>("/off", "/t", false));
  EXPECT_EQ(TJobFiltersPage::DefaultFolder(pairs, -1), "/off");
  pairs.Add(std::make_unique<TFolderPair>("/on", "/t"));
  EXPECT_EQ(TJobFiltersPage::DefaultFolder(pairs, -1), "/on");
  EXPECT_EQ(TJobFiltersPage::DefaultFolder(pairs, 0), "/off");
}

TEST_F(JobFormTest, FilterListShowsEditsAndReordersTheFilters) {
  auto job = NewJob("Filtered");
  job->FolderPairs->Add(std::make_unique<TFolderPair>("/second", "/t"));
  auto names = std::make_unique<TFileFilter>();
  names->Names = {"*.tmp", "*.bak"};
  job->Filters->Add(std::move(names));
  job->Filters->Add(CreateFilter(fkFileSize));
  std::vector<std::string> folders;
  // The filter hook records the folder it is offered. It clones the filter being edited, or makes
  // a new folder-name filter on Add, and appends "cache" when the result is a TNameFilter.
  form_->EditFilter = [&](QWidget*, TJob&, const TFilter* filter, const std::string& folder) {
    folders.push_back(folder);
    std::unique_ptr<TFilter> made = filter != nullptr ? Clone(filter) : CreateFilter(fkFolderName);
    if (auto* named = dynamic_cast<TNameFilter*>(made.get())) named->Names.push_back("cache");
    return made;
  };
  form_->SetupEditor(*job, nullptr, true);
  form_->show();
  TFilterListModel& model = form_->FiltersPage().Model();
  // Each filter is a top-level row showing its title, with one child row showing its condition.
  ASSERT_EQ(model.rowCount(), 2);
  const QModelIndex first = model.index(0, 0);
  EXPECT_EQ(model.data(first, Qt::DisplayRole).toString().toStdString(),
            job->Filters->Items.At(0)->GetTitle());
  ASSERT_EQ(model.rowCount(first), 1);
  EXPECT_EQ(model.data(model.index(0, 0, first), Qt::DisplayRole).toString().toStdString(),
            job->Filters->Items.At(0)->GetCondition());
  // Unchecking a filter row disables the filter in the job at once, and its condition row turns
  // gray.
  model.setData(first, Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(job->Filters->Items.At(0)->Enabled);
  EXPECT_EQ(model.data(model.index(0, 0, first), Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
  TEntryListBox& list = form_->FiltersPage().List();
  // Selecting pair 1 makes its source, "/second", the folder handed to the filter editor for both
  // Edit and Add.
  form_->FolderList().Select(1);
  list.Button(TEntryListBox::bnEdit)->click();  // the first filter, edited
  EXPECT_EQ(dynamic_cast<TNameFilter&>(*job->Filters->Items.At(0)).Names,
            (std::vector<std::string>{"*.tmp", "*.bak", "cache"}));
  // Add appends the new filter at the end and selects it, at index 2.
  list.Button(TEntryListBox::bnAdd)->click();
  ASSERT_EQ(job->Filters->Items.Count(), 3);
  EXPECT_EQ(job->Filters->Items.At(2)->GetKind(), fkFolderName);
  EXPECT_EQ(list.Current(), 2);
  EXPECT_EQ(folders, (std::vector<std::string>{"/second", "/second"}));
  // Up moves it to index 1; Delete then removes the selected filter, leaving the file-size filter
  // at index 1.
  list.Button(TEntryListBox::bnUp)->click();
  EXPECT_EQ(job->Filters->Items.At(1)->GetKind(), fkFolderName);
  list.Button(TEntryListBox::bnDelete)->click();
  ASSERT_EQ(job->Filters->Items.Count(), 2);
  EXPECT_EQ(job->Filters->Items.At(1)->GetKind(), fkFileSize);
  form_->reject();
}

TEST_F(JobFormTest, TwoLineModeShowsTargetsBelowAndKeepsTheUsersColumns) {
  // The option tree's column 1 is set to 234 before any job loads; later the test checks this
  // width is saved as MiscColWidth2 and restored.
  form_->OptionTree().header()->resizeSection(1, 234);
  auto job = NewJob("Lines");
  job->FolderPairs->Clear();
  job->FolderPairs->Add(std::make_unique<TFolderPair>("/src", "/dst"));
  form_->SetupEditor(*job, nullptr, true);
  QHeaderView& header = *form_->FolderList().View()->header();
  // The one-line widths 150 and 120 are set before switching. Activating the link with any text
  // toggles two-line mode.
  header.resizeSection(0, 150);
  header.resizeSection(1, 120);
  form_->TwoLineLink()->linkActivated("#");
  TFolderListModel& model = form_->FolderModel();
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), "Source and Target Folder");
  EXPECT_TRUE(header.isSectionHidden(1));
  // In two-line mode column 1 is hidden and column 0 takes both widths, 150 + 120 = 270.
  EXPECT_EQ(header.sectionSize(0), 270);
  const QModelIndex row = model.index(0, 0);
  // Each pair row gets one child row showing the target, and PairOf maps the child back to the
  // same pair.
  ASSERT_EQ(model.rowCount(row), 1);
  EXPECT_EQ(model.data(model.index(0, 0, row), Qt::DisplayRole), "/dst");
  EXPECT_EQ(model.PairOf(model.index(0, 0, row)), job->FolderPairs->Pairs.At(0));
  EXPECT_TRUE(form_->TwoLineLink()->text().contains("Show source/target in one line"));
  // Destroying the form writes its layout to the user settings. These are two-line mode on, the
  // one-line widths 150 and 120 rather than 270, column 2 marked visible, and the option tree
  // width.
  form_.reset();  // kept when the window goes
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "FoldersInTwoLine", 0), 1);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "FolderColWidth1", 0), 150);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "FolderColWidth2", 0), 120);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "FolderColVisible2", 0), 1);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "MiscColWidth2", 0), 234);
  // A new form reads those settings back: it opens in two-line mode with the option column at 234,
  // and switching to one line shows column 1 again at 120.
  form_ = std::make_unique<TFormJob>(Context().Options, Context().Connections, &Window());
  EXPECT_TRUE(form_->TwoLine());
  EXPECT_EQ(form_->OptionTree().header()->sectionSize(1), 234);
  form_->TwoLineLink()->linkActivated("#");
  EXPECT_FALSE(form_->FolderList().View()->header()->isSectionHidden(1));
  EXPECT_EQ(form_->FolderList().View()->header()->sectionSize(1), 120);
}

// The Misc page edits the job's options: a box clicked and a value still in
// its editor when OK is pressed change exactly those options; Escape while
// a value is edited ends the editing only, and nothing of it is kept.
TEST_F(JobFormTest, MiscPageChangesExactlyTheOptionsTouched) {
  // expected carries exactly the two changes the page is driven to make, so the final XML
  // comparison shows nothing else changed.
  auto job = NewJob("Tuned");
  std::unique_ptr<TJob> expected = Clone(job.get());
  expected->Options->GetGroup<TTransferOption>().Flags |= FlagBit(tfValidateFile);
  expected->Options->GetGroup<TComparisonOption>().Method = cmCRC32;
  form_->SetupEditor(*job, nullptr, true);
  form_->show();
  form_->Pages()->setCurrentIndex(4);
  TOptionTree& tree = form_->OptionTree();
  TOptionTreeModel& model = tree.Model();
  TMiscData& root = *model.Root();
  // Setting the check state on the options column of the validate-file entry stands for a click on
  // its box.
  model.setData(
      model.IndexOf(*root.GetChild(okTransfer)->GetChild(tfValidateFile), TOptionTreeModel::ocOptions),
      Qt::Checked, Qt::CheckStateRole);
  const TMiscData& method = *root.GetChild(okComparison)->GetChild(0);
  // Making the comparison method's value cell current, with the tree focused, opens a combo box
  // editor. The helper picks an item there without committing it.
  const auto chooseMethod = [&](int item) {
    tree.setFocus();
    tree.setCurrentIndex(model.IndexOf(method, TOptionTreeModel::ocValues));
    auto* choice = qobject_cast<QComboBox*>(tree.EditLink().Editor());
    ASSERT_NE(choice, nullptr);
    choice->setCurrentIndex(item);
  };
  chooseMethod(cmCRC32);
  // reject while the editor is open only ends the editing: the form stays visible and the method
  // keeps cmTimeSize.
  form_->reject();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(tree.IsEditing());
  EXPECT_EQ(method.IntValue(), cmTimeSize);
  // Clearing the current index lets the next setCurrentIndex open the editor again.
  tree.setCurrentIndex({});
  chooseMethod(cmCRC32);
  // OK takes the value still in the open editor, so cmCRC32 is stored.
  form_->OkButton()->click();
  ASSERT_FALSE(form_->isVisible());
  EXPECT_EQ(XmlOf(*job), XmlOf(*expected));
}

// Add and Edit go through the real pair and filter editors: the pair editor
// previews placeholders with the name typed so far and, the server being on
// this computer, offers to create a missing folder.
TEST_F(JobFormTest, PairsAndFiltersComeFromTheirEditors) {
  auto job = NewJob("Nested");
  auto names = std::make_unique<TFileFilter>();
  names->Names = {"*.tmp"};
  job->Filters->Add(std::move(names));
  // The source folder is created first, so only the target is missing and a single question
  // follows.
  std::filesystem::create_directories(Path("photos"));
  const QString source = QString::fromStdString(Path("photos").string());
  const QString target = QString::fromStdString(Path("backup").string()) + "/<JobName>";
  form_->SetupEditor(*job, nullptr, true);
  form_->show();
  form_->NameEdit()->setText("Nested Copy");
  {
    ModalAnswerer answerer;
    // The pair form is answered from inside its modal run. The fields are filled, and accept is
    // queued so the dialog's own event loop carries it out.
    answerer.Expect([&](QWidget& modal) {
      auto& pair = dynamic_cast<TFormFolder&>(modal);
      EXPECT_EQ(pair.windowTitle(), "Add Folder Pair");
      pair.Field(TFormFolder::sdSource).setCurrentText(source);
      pair.Field(TFormFolder::sdTarget).setCurrentText(target);
      QMetaObject::invokeMethod(&pair, "accept", Qt::QueuedConnection);
    });
    // The second modal is the question about the missing target; Yes has the folder created.
    answerer.ExpectBox(QMessageBox::Yes);
    form_->FolderList().Button(TEntryListBox::bnAdd)->click();
    ASSERT_TRUE(answerer.AllAnswered());
    ASSERT_EQ(answerer.Texts().size(), 1u);
    EXPECT_TRUE(answerer.Texts()[0].startsWith("Target folder does not exist"))
        << answerer.Texts()[0].toStdString();
  }
  ASSERT_EQ(job->FolderPairs->Pairs.Count(), 2);
  EXPECT_EQ(job->FolderPairs->Pairs.At(1)->Source, source.toStdString());
  EXPECT_EQ(job->FolderPairs->Pairs.At(1)->Target, target.toStdString());
  // The folder created is "backup/Nested Copy": <JobName> is expanded with the name typed so far,
  // while the stored target keeps the placeholder.
  EXPECT_TRUE(std::filesystem::is_directory(Path("backup/Nested Copy")));
  // The added pair becomes the selected row.
  EXPECT_EQ(form_->FolderList().Current(), 1);
  {
    ModalAnswerer answerer;
    answerer.Expect([](QWidget& modal) {
      // The filter editor's widgets are found by object name. Adding "*.bak" through its own
      // button appends it after "*.tmp".
      modal.findChild<QLineEdit*>("MaskBox")->setText("*.bak");
      modal.findChild<QPushButton*>("AddMask")->click();
      static_cast<QDialog&>(modal).accept();
    });
    form_->FiltersPage().List().Select(0);
    form_->FiltersPage().List().Button(TEntryListBox::bnEdit)->click();
    ASSERT_TRUE(answerer.AllAnswered());
  }
  ASSERT_EQ(job->Filters->Items.Count(), 1);
  EXPECT_EQ(dynamic_cast<const TNameFilter&>(*job->Filters->Items.At(0)).Names,
            (std::vector<std::string>{"*.tmp", "*.bak"}));
  const TFilterListModel& filters = form_->FiltersPage().Model();
  // The model's condition row shows the edited names without a reload.
  EXPECT_TRUE(
      filters.data(filters.index(0, 0, filters.index(0, 0)), Qt::DisplayRole).toString().contains("*.bak"));
  form_->OkButton()->click();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(job->Name, "Nested Copy");
}

// OptionsProblem returns the first problem it finds as text; a case with no problem expects "".
TEST(JobFormOptions, ChecksTheOptionsARunNeedsInOrder) {
  struct Case {
    const char* Name;
    std::function<void(TJobOptions&)> Set;
    const char* Problem;
  };
  const Case cases[] = {
      {"defaults", [](TJobOptions&) {}, ""},
      {"log file",
       [](TJobOptions& o) {
         // A placeholder the parser does not know makes the log file unparsable.
         o.GetGroup<TLogOption>().SetFile("/logs/<NoSuchThing>.log");
         o.GetGroup<TLogOption>().SetEnabled(true);
       },
       "Could not parse log file: /logs/<NoSuchThing>.log"},
      {"deletion folder empty",
       [](TJobOptions& o) { o.GetGroup<TDeletionOption>().MoveDeletionFiles = true; },
       "Deletion Folder could not be empty"},
      {"deletion folder",
       [](TJobOptions& o) {
         o.GetGroup<TDeletionOption>().Revisioning = true;
         // The deletion folder is parsed when Revisioning is on, and the unclosed '<' is refused.
         o.GetGroup<TDeletionOption>().Folder = "/del/<Nope";
       },
       "Could not parse deletion folder: /del/<Nope"},
      {"shell redirections",
       [](TJobOptions& o) {
         TProcess& pre = o.GetGroup<TProcessOption>().PreProcess();
         // '<' and '>' inside a quoted shell command are redirections, not placeholders, so no
         // problem is reported.
         pre.SetCommandLine("sh -c \"sort < in > out\"");
         pre.SetEnabled(true);
       },
       ""},
      {"pre-sync command",
       [](TJobOptions& o) {
         TProcess& pre = o.GetGroup<TProcessOption>().PreProcess();
         pre.SetCommandLine("run <Unknown>");
         pre.SetEnabled(true);
       },
       "Could not parse pre-sync command: run <Unknown>"},
      {"post-sync directory",
       [](TJobOptions& o) {
         TProcess& post = o.GetGroup<TProcessOption>().PostProcess();
         post.SetCommandLine("true");
         // The working directory is parsed separately from the command line and has its own
         // message.
         post.WorkingDirectory = "<Unknown>/x";
         post.SetEnabled(true);
       },
       "Could not parse post-sync working directory: <Unknown>/x"},
      {"recipients", [](TJobOptions& o) { o.GetGroup<TReportingOption>().Enabled = true; },
       "E-Mail Reporting: Recipients could not be empty"},
      {"sender",
       [](TJobOptions& o) {
         o.GetGroup<TReportingOption>().Enabled = true;
         o.GetGroup<TReportingOption>().Recipients = "a@example.org";
       },
       "E-Mail Reporting: Sender could not be empty"},
      {"log before mail",
       [](TJobOptions& o) {
         // Mail reporting is on with no recipients, yet the log problem is the one reported, so
         // the log is checked before reporting.
         o.GetGroup<TReportingOption>().Enabled = true;
         o.GetGroup<TLogOption>().SetFile("<Bad>");
         o.GetGroup<TLogOption>().SetEnabled(true);
       },
       "Could not parse log file: <Bad>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJob job("Checked");
    c.Set(*job.Options);
    EXPECT_EQ(TFormJob::OptionsProblem(job).toStdString(), c.Problem);
  }
}

TEST_F(JobFormTest, OkWithAnOptionProblemStaysOpen) {
  auto job = NewJob("Mailing");
  // Reporting switched on without recipients makes OK fail with a message box.
  job->Options->GetGroup<TReportingOption>().Enabled = true;
  ModalAnswerer answerer;
  answerer.ExpectBox(QMessageBox::Ok);
  form_->SetupEditor(*job, nullptr, true);
  form_->show();
  form_->OkButton()->click();
  ASSERT_EQ(answerer.Texts().size(), 1u);
  EXPECT_EQ(answerer.Texts()[0], "E-Mail Reporting: Recipients could not be empty");
  EXPECT_TRUE(form_->isVisible());
  // The form switches to page 4, the options page, and puts the focus on the option tree.
  EXPECT_EQ(form_->Pages()->currentIndex(), 4);
  EXPECT_EQ(form_->focusWidget(), &form_->OptionTree());
  form_->reject();
}

TEST_F(JobFormTest, HelpNamesTheActivePagesTopic) {
  std::vector<QString> topics;
  // OnHelp is replaced so the topic is recorded instead of help being opened.
  form_->OnHelp = [&](const QString& topic) { topics.push_back(topic); };
  auto job = NewJob("Helped");
  form_->SetupEditor(*job, nullptr, true);
  form_->show();
  // F1 is a shortcut object named "HelpKey"; activating it on page 0 asks for the general topic.
  auto* f1 = form_->findChild<QShortcut*>("HelpKey");
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->key(), QKeySequence(Qt::Key_F1));
  emit f1->activated();
  // Pages 3 and 4 give the schedule and misc topics through the Help button.
  for (int page : {3, 4}) {
    form_->Pages()->setCurrentIndex(page);
    form_->HelpButton()->click();
  }
  EXPECT_EQ(topics, (std::vector<QString>{"properties_general.htm", "properties_schedule.htm",
                                          "properties_misc.htm"}));
  form_->reject();
}

}  // namespace
}  // namespace palvero::test

// The job editor's flows in the real main window against a real server:
// New Job, Properties of a job and Reverse arrive on the server as entered,
// Cancel gives the job back, and a connection that drops while the editor
// or any dialog opened from it is up closes everything with nothing sent.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>

#include "client/BrowseEdit.h"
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
#include "model/ExecStat.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/FolderPair.h"
#include "model/Freq.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/MiscData.h"
#include "model/Repetitive.h"
#include "model/Schedule2.h"
#include "model/SyncMode.h"
#include "model/XmlHandler.h"
#include "net/ProtocolWords.h"

namespace palvero::test {
namespace {

// Fixture for the job editor: it writes Existing and Docs/Inner as job files, starts the
// in-process server, opens the window, connects to the local server and keeps that connection's
// entry.
class JobFormFlows : public ClientTest {
 public:
  using ClientTest::Window;

 protected:
  void SetUp() override {
    ClientTest::SetUp();
    WriteJobFile("Existing", *MakeJob("Existing", "/data/src", "/backup/dst"));
    WriteJobFile("Docs/Inner", *MakeJob("Inner", "/data/in", "/backup/in"));
    StartProtocolServer();
    OpenWindow();
    local_ = &ConnectLocal();
  }
  // Looks only in the local connection's mirror.
  TJobItem* Find(const std::string& path) const { return local_->Client().Mirror().Find(path); }
  // The job file the server keeps, read back; null when there is none.
  std::unique_ptr<TJob> Stored(const std::string& name) const {
    // Returns null both when the file is missing and when it does not load; the name may carry a
    // subfolder, as in "Papers/New Job".
    auto job = std::make_unique<TJob>();
    const std::string file = JobsFolder() + "/" + name + ".pvj";
    if (!std::filesystem::exists(file) || !TXmlHandler::LoadJobFromFile(*job, file)) return nullptr;
    return job;
  }
  // Presses a button once the current answer has returned, so that the
  // boxes it opens are answered too.
  static void ClickLater(QPushButton* button) {
    // The queued call runs the click only after the current answer has returned to the event loop,
    // so the next expected answer handles any box the click opens.
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
  }

  TConnectionEntry* local_ = nullptr;
};

TEST_F(JobFormFlows, NewJobIsAddedAsEnteredAndSelected) {
  // With the connection root selected, the new job is placed at the top level, as "\\Night Copy".
  Window().SelectOnly(&local_->Root());
  ModalAnswerer answerer;
  answerer.Expect([](QWidget& modal) {
    auto& form = dynamic_cast<TFormJob&>(modal);
    EXPECT_EQ(form.NameEdit()->text(), "New Job");
    form.NameEdit()->setText("Night Copy");
    // The check box clicked here is asserted below, on the stored job, as preset code 7.
    form.PolicyPage().Box(TJobPolicyPage::bxDelete)->click();  // Replicate
    ClickLater(form.OkButton());
  });
  Window().Action("NewJob")->trigger();
  ASSERT_TRUE(answerer.AllAnswered());
  ASSERT_TRUE(WaitGui([&] { return Find("\\Night Copy") != nullptr; }));
  // The window selects the job once the server has added it.
  EXPECT_EQ(Window().SelectedItem(), Find("\\Night Copy"));
  const auto stored = Stored("Night Copy");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->Policy->Mode->GetPresetCode(), 7);
}

// A job entered through the editor's widgets - a pair with placeholders, a
// filter of every kind, a weekly schedule with repeats, an option of the
// tree - is stored by the server as entered and runs as entered.
TEST_F(JobFormFlows, AJobEnteredThroughTheWidgetsRunsAsEntered) {
  // Each file except keep.txt is caught by exactly one of the filters entered below, so keep.txt
  // alone should be copied.
  WriteFile("data/Weekly Docs/keep.txt", "kept");
  WriteFile("data/Weekly Docs/notes.tmp", "a name filter");
  WriteFile("data/Weekly Docs/cache/skip.txt", "a folder filter");
  WriteFile("data/Weekly Docs/big.bin", std::string(20000, 'b'));
  WriteFile("data/Weekly Docs/.secret", "an attribute filter");
  const std::filesystem::path old = WriteFile("data/Weekly Docs/old.txt", "a date filter");
  // About 4000 days back, beyond the 3650-day date filter.
  std::filesystem::last_write_time(
      old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 4000));
  // The <JobName> placeholder is stored exactly as typed; the run below copies into backup/Weekly
  // Docs.
  const std::string source = Path("data").string() + "/<JobName>";
  const std::string target = Path("backup").string() + "/<JobName>";

  TFormJob* form = nullptr;
  // Wraps a step for the editor so that every answer given to the editor also records the form in
  // form.
  const auto onEditor = [&form](std::function<void(TFormJob&)> step) {
    return [&form, step](QWidget& modal) {
      form = &dynamic_cast<TFormJob&>(modal);
      step(*form);
    };
  };
  // Opens the filter editor from the job editor; the click is queued so the filter editor gets its
  // own answer.
  const auto addFilter =
      onEditor([](TFormJob& f) { ClickLater(f.FiltersPage().List().Button(TEntryListBox::bnAdd)); });
  // Builds an answer for the filter editor: choose a kind, fill it in, then accept at once, which
  // returns to the job editor.
  const auto filterOf = [](int kind, std::function<void(QWidget&)> set) {
    return [kind, set](QWidget& modal) {
      modal.findChild<QComboBox*>("KindList")->setCurrentIndex(kind);
      set(modal);
      static_cast<QDialog&>(modal).accept();
    };
  };
  // Types a mask and adds it to the filter's mask list.
  const auto mask = [](const char* text) {
    return [text](QWidget& modal) {
      modal.findChild<QLineEdit*>("MaskBox")->setText(text);
      modal.findChild<QPushButton*>("AddMask")->click();
    };
  };
  const auto check = [](QWidget& modal, const char* box) {
    modal.findChild<QCheckBox*>(box)->setChecked(true);
  };

  // The answers are in the order the modals appear: the editor, the pair editor, the create
  // prompt, then the editor again before each filter editor, and the editor a last time for the
  // schedule and OK.
  ModalAnswerer answerer;
  answerer.Expect(onEditor([](TFormJob& f) {
    f.NameEdit()->setText("Weekly Docs");
    ClickLater(f.FolderList().Button(TEntryListBox::bnAdd));
  }));
  answerer.Expect([&](QWidget& modal) {
    auto& pair = dynamic_cast<TFormFolder&>(modal);
    pair.Field(TFormFolder::sdSource).setCurrentText(QString::fromStdString(source));
    pair.Field(TFormFolder::sdTarget).setCurrentText(QString::fromStdString(target));
    // The accept is queued so that the create prompt for the missing target opens after this
    // answer has returned.
    QMetaObject::invokeMethod(&pair, "accept", Qt::QueuedConnection);
  });
  answerer.ExpectBox(QMessageBox::Yes);  // the target is created
  answerer.Expect(addFilter);
  answerer.Expect(filterOf(fkFolderName, mask("cache")));
  answerer.Expect(addFilter);
  answerer.Expect(filterOf(fkFileName, mask("*.tmp")));
  answerer.Expect(addFilter);
  answerer.Expect(filterOf(fkFileDate, [&](QWidget& modal) {
    check(modal, "Date2");  // more than so many days old
    // 3650 days, which old.txt at about 4000 days exceeds.
    modal.findChild<QSpinBox*>("EarlierDays")->setValue(3650);
  }));
  answerer.Expect(addFilter);
  answerer.Expect(filterOf(fkFileSize, [&](QWidget& modal) {
    check(modal, "Size0");  // more than
    // 10000 bytes, which big.bin at 20000 bytes exceeds.
    modal.findChild<QLineEdit*>("SizeBox0")->setText("10000");
  }));
  answerer.Expect(addFilter);
  answerer.Expect(filterOf(fkFileAttr, [&](QWidget& modal) { check(modal, "Attr1"); }));  // hidden
  answerer.Expect(onEditor([](TFormJob& f) {
    TJobSchedulePage& schedule = f.SchedulePage();
    schedule.ScheduleBox()->setChecked(true);
    schedule.Frequency()->setCurrentIndex(TFreq::Weekly);
    // The start date lies two days ahead.
    schedule.StartDate()->setDate(QDate::currentDate().addDays(2));
    schedule.RepeatBox()->setChecked(true);
    TOptionTreeModel& options = f.OptionTree().Model();
    // The read-only flag is found as a child of the transfer group and checked through the model's
    // options column.
    const TMiscData& readOnly = *options.Root()->GetChild(okTransfer)->GetChild(tfSetFileReadonly);
    options.setData(options.IndexOf(readOnly, TOptionTreeModel::ocOptions), Qt::Checked, Qt::CheckStateRole);
    ClickLater(f.OkButton());
  }));
  Window().SelectOnly(&local_->Root());
  Window().Action("NewJob")->trigger();
  ASSERT_TRUE(answerer.AllAnswered());
  // The create prompt is the only box, so none of the filters or the schedule drew a warning.
  ASSERT_EQ(answerer.Texts().size(), 1u);
  EXPECT_TRUE(answerer.Texts()[0].startsWith("Target folder does not exist"));

  ASSERT_TRUE(WaitGui([&] { return Find("\\Weekly Docs") != nullptr; }));
  const auto stored = Stored("Weekly Docs");
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->FolderPairs->Pairs.Count(), 1);
  EXPECT_EQ(stored->FolderPairs->Pairs.At(0)->Source, source);
  EXPECT_EQ(stored->FolderPairs->Pairs.At(0)->Target, target);
  std::vector<int> kinds;
  for (const auto& filter : stored->Filters->Items) kinds.push_back(filter->GetKind());
  // The filters are stored in the order they were added.
  EXPECT_EQ(kinds, (std::vector<int>{fkFolderName, fkFileName, fkFileDate, fkFileSize, fkFileAttr}));
  EXPECT_TRUE(stored->Schedule->Enabled);
  EXPECT_EQ(stored->Schedule->Frequency().GetKind(), TFreq::Weekly);
  EXPECT_NE(dynamic_cast<const TDailyRepetitive*>(&stored->Schedule->Repetition()), nullptr);
  EXPECT_TRUE(stored->Options->GetGroup<TTransferOption>().HasFlag(tfSetFileReadonly));

  Window().SelectOnly(Find("\\Weekly Docs"));
  Window().Action("Run")->trigger();
  // A run is over when the job is back in jsNormal with a stop time recorded in its statistics.
  ASSERT_TRUE(WaitGui([&] {
    const auto* job = dynamic_cast<const TJob*>(Find("\\Weekly Docs"));
    return job != nullptr && job->Status == jsNormal && job->Statistics->Stop > 0;
  }));
  EXPECT_EQ(dynamic_cast<const TJob*>(Find("\\Weekly Docs"))->Statistics->Errors, 0);
  std::vector<std::string> copied;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Path("backup/Weekly Docs")))
    copied.push_back(std::filesystem::relative(entry.path(), Path("backup/Weekly Docs")).string());
  // The folder, name, date, size and attribute filters removed everything but keep.txt.
  EXPECT_EQ(copied, std::vector<std::string>{"keep.txt"});
  const auto permissions = std::filesystem::status(Path("backup/Weekly Docs/keep.txt")).permissions();
  // The read-only option cleared the owner's write bit on the copy.
  EXPECT_EQ(permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST_F(JobFormFlows, PropertiesCancelGivesTheJobBackAndOkRenamesIt) {
  auto* job = dynamic_cast<TJob*>(Find("\\Existing"));
  ASSERT_NE(job, nullptr);
  struct Case {
    bool Ok;
    std::string Name;  // the job's name on the server afterwards
  };
  // "Renamed" is typed in both rounds, but only the Ok round sends it.
  for (const Case& c : {Case{false, "Existing"}, Case{true, "Renamed"}}) {
    SCOPED_TRACE(c.Name);
    Window().SelectOnly(Find("\\Existing"));
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      auto& form = dynamic_cast<TFormJob&>(modal);
      EXPECT_EQ(form.NameEdit()->text(), "Existing");
      // The location cannot be changed while an existing job is edited.
      EXPECT_FALSE(form.LocationList()->isEnabled());
      form.NameEdit()->setText("Renamed");
      ClickLater(c.Ok ? form.OkButton() : form.CancelButton());
    });
    Window().Action("Properties")->trigger();
    // Besides the answers, the window's request queue must drain before the job's state is
    // checked.
    ASSERT_TRUE(WaitGui([&] { return answerer.AllAnswered() && Window().Requests().Empty(); }));
    // The job must be back in jsNormal under the name the case expects.
    ASSERT_TRUE(WaitGui([&] {
      const auto* now = dynamic_cast<const TJob*>(Find("\\" + c.Name));
      return now != nullptr && now->Status == jsNormal;
    }));
    EXPECT_NE(Stored(c.Name), nullptr);
  }
  // After the rename, the old job file is gone.
  EXPECT_EQ(Stored("Existing"), nullptr);
}

TEST_F(JobFormFlows, PropertiesOfARunningJobSendsNothing) {
  auto* job = dynamic_cast<TJob*>(Find("\\Existing"));
  ASSERT_NE(job, nullptr);
  // Set in the mirror only; the server is not told.
  job->Status = jsRunning;  // as the server would report it
  Window().SelectOnly(job);
  // The action is disabled, so the trigger does nothing: no editor opens, nothing is queued and
  // the status stays as it was.
  EXPECT_FALSE(Window().Action("Properties")->isEnabled());
  Window().Action("Properties")->trigger();
  ASSERT_TRUE(WaitGui([&] { return Window().Requests().Empty(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(job->Status, jsRunning);
}

TEST_F(JobFormFlows, ReverseAddsTheTurnedJobUnderAUniqueName) {
  // The second reverse clashes with the first and gets " (2)".
  for (const char* expected : {"Reverse of Existing", "Reverse of Existing (2)"}) {
    SCOPED_TRACE(expected);
    Window().SelectOnly(Find("\\Existing"));
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      auto& form = dynamic_cast<TFormJob&>(modal);
      EXPECT_EQ(form.NameEdit()->text(), expected);
      ClickLater(form.OkButton());
    });
    Window().Action("Reverse")->trigger();
    ASSERT_TRUE(answerer.AllAnswered());
    ASSERT_TRUE(WaitGui([&] { return Find(std::string("\\") + expected) != nullptr; }));
    const auto stored = Stored(expected);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->FolderPairs->Pairs.Count(), 1);
    // Source and target are swapped from Existing's pair.
    EXPECT_EQ(stored->FolderPairs->Pairs.At(0)->Source, "/backup/dst");
    EXPECT_EQ(stored->FolderPairs->Pairs.At(0)->Target, "/data/src");
    // The turned job uses the restore mode with its schedule off, and the window leaves nothing
    // selected afterwards.
    EXPECT_EQ(stored->Policy->Mode->GetKind(), smRestore);
    EXPECT_FALSE(stored->Schedule->Enabled);
    EXPECT_EQ(Window().SelectedItem(), nullptr);
  }
}

// While the filter editor is open a folder is added and the chosen one is
// renamed on the server: the location list follows the tree, the chosen
// location stays chosen, and OK refuses it as gone, with nothing sent.
TEST_F(JobFormFlows, TheLocationListFollowsTheTreeAndOkRefusesAGoneLocation) {
  // Selecting Docs makes "\\Docs" the editor's starting location.
  Window().SelectOnly(Find("\\Docs"));
  TFormJob* form = nullptr;
  // True when the location list has an entry with exactly that text.
  const auto listed = [&](const char* entry) { return form->LocationList()->findText(entry) >= 0; };
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    form = &dynamic_cast<TFormJob&>(modal);
    EXPECT_EQ(form->LocationList()->currentText(), "[Local Jobs] \\Docs");
    form->Pages()->setCurrentIndex(2);
    ClickLater(form->FiltersPage().List().Button(TEntryListBox::bnAdd));
  });
  answerer.Expect([&](QWidget& filterEditor) {
    // Sent over the window's own connection while the filter editor is modal; the server answers
    // both changes through the tree updates.
    local_->Client().SendCommandObject(words::kAddFolder, "\\Music", TJobLocation("Music"));
    local_->Client().SendCommand(words::kRename, "\\Docs|Papers");
    // The list gains the new and renamed folders, but the chosen entry keeps its old text.
    EXPECT_TRUE(WaitGui([&] { return listed("[Local Jobs] \\Music") && listed("[Local Jobs] \\Papers"); }));
    EXPECT_EQ(form->LocationList()->currentText(), "[Local Jobs] \\Docs");
    QMetaObject::invokeMethod(&filterEditor, "reject", Qt::QueuedConnection);
  });
  // After the filter editor closes, the job editor is the active modal again, and OK is pressed.
  answerer.Expect([&](QWidget&) { ClickLater(form->OkButton()); });  // the editor, active again
  // The box refuses the chosen location as gone; the editor stays open and is then rejected.
  answerer.ExpectBox(QMessageBox::Ok);
  answerer.Expect([&](QWidget&) { QMetaObject::invokeMethod(form, "reject", Qt::QueuedConnection); });
  Window().Action("NewJob")->trigger();
  ASSERT_TRUE(
      WaitGui([&] { return answerer.AllAnswered() && QApplication::activeModalWidget() == nullptr; }));
  ASSERT_EQ(answerer.Texts().size(), 1u);
  EXPECT_EQ(answerer.Texts()[0], "Folder \"\\Docs\" no longer exists");
  ASSERT_TRUE(WaitGui([&] { return Window().Requests().Empty(); }));
  // Nothing was added under the renamed folder, neither in the mirror nor on disk.
  EXPECT_EQ(Find("\\Papers\\New Job"), nullptr);
  EXPECT_EQ(Stored("Papers/New Job"), nullptr);
}

// Where the server goes: while the editor is up, or while a dialog opened
// from it is - the warning of its OK, the pair editor, the pair editor's
// create prompt, the filter editor, the folder dialog of an option value.
enum class LossPoint { Editor, Warning, PairEditor, CreatePrompt, FilterEditor, BrowseDialog };

// Parameterized over the dialog under which the server stops; each case opens the dialogs from New
// Job down to that one.
class JobFormLoss : public JobFormFlows, public ::testing::WithParamInterface<LossPoint> {
 protected:
  // The answers that open the dialogs one inside the other, each from the
  // one the previous answer opened, up to the one the loss comes under.
  std::vector<ModalAnswerer::Answer> Openers(LossPoint point) {
    const auto onEditor = [](std::function<void(TFormJob&)> open) {
      return [open](QWidget& modal) { open(dynamic_cast<TFormJob&>(modal)); };
    };
    const auto addPair =
        onEditor([](TFormJob& form) { ClickLater(form.FolderList().Button(TEntryListBox::bnAdd)); });
    switch (point) {
      case LossPoint::Editor:
        // No openers: the loss comes while the editor itself is the modal.
        return {};
      case LossPoint::Warning:
        return {onEditor([](TFormJob& form) {
          // A blank name makes OK raise a warning instead of sending, and the loss comes under
          // that warning.
          form.NameEdit()->setText(" ");
          ClickLater(form.OkButton());
        })};
      case LossPoint::PairEditor:
        return {addPair};
      case LossPoint::CreatePrompt:
        return {addPair, [this](QWidget& modal) {
                  auto& pair = dynamic_cast<TFormFolder&>(modal);
                  // The source exists but the target does not, so accepting the pair brings up the
                  // create prompt.
                  pair.Field(TFormFolder::sdSource).setCurrentText(QString::fromStdString(JobsFolder()));
                  pair.Field(TFormFolder::sdTarget)
                      .setCurrentText(QString::fromStdString(Path("missing").string()));
                  QMetaObject::invokeMethod(&pair, "accept", Qt::QueuedConnection);
                }};
      case LossPoint::FilterEditor:
        return {onEditor([](TFormJob& form) {
          // The option tree is on page 4; selecting the value column of the deletion group's first
          // entry opens a TBrowseEdit, whose button opens the folder dialog.
          form.Pages()->setCurrentIndex(2);
          ClickLater(form.FiltersPage().List().Button(TEntryListBox::bnAdd));
        })};
      case LossPoint::BrowseDialog:
        return {onEditor([](TFormJob& form) {
          form.Pages()->setCurrentIndex(4);
          TOptionTree& tree = form.OptionTree();
          const TMiscData& folder = *tree.Model().Root()->GetChild(okDeletion)->GetChild(0);
          tree.setFocus();
          tree.setCurrentIndex(tree.Model().IndexOf(folder, TOptionTreeModel::ocValues));
          auto* browse = qobject_cast<TBrowseEdit*>(tree.EditLink().Editor());
          // The editor must be a TBrowseEdit for its button to exist.
          ASSERT_NE(browse, nullptr);
          QMetaObject::invokeMethod(&browse->Button(), "click", Qt::QueuedConnection);
        })};
    }
    // Reached only for a value outside the enum.
    return {};
  }
};

// The message, then every dialog and the editor closed with Cancel: nothing
// sent, no word of unsaved changes, no folder created.
TEST_P(JobFormLoss, ALostConnectionClosesEveryDialogOfTheEditor) {
  Window().SelectOnly(&local_->Root());
  ModalAnswerer answerer;
  // The openers are queued first, in the order their dialogs open.
  for (ModalAnswerer::Answer& open : Openers(GetParam())) answerer.Expect(std::move(open));
  // The innermost dialog is left up while the server stops, so closing it is left to the lost
  // connection.
  answerer.Expect([this](QWidget&) { StopServer(); });  // the innermost dialog stays up
  answerer.ExpectBox(QMessageBox::Ok);
  Window().Action("NewJob")->trigger();
  ASSERT_TRUE(
      WaitGui([&] { return answerer.AllAnswered() && QApplication::activeModalWidget() == nullptr; }));
  ASSERT_EQ(answerer.Texts().size(), 1u);
  EXPECT_EQ(answerer.Texts()[0], "Connection to server \"Local Jobs\" was lost");
  // The create prompt was never answered, so the missing target was not created.
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  EXPECT_EQ(Stored("New Job"), nullptr);
}

std::string LossPointName(const ::testing::TestParamInfo<LossPoint>& info) {
  constexpr const char* kNames[] = {"Editor",       "Warning",      "PairEditor",
                                    "CreatePrompt", "FilterEditor", "BrowseDialog"};
  // Indexes by the enum's value, so the names must stay in the order of the enum's declaration.
  return kNames[static_cast<int>(info.param)];
}

// All six points are instantiated, and each one is named after its point in the test output.
INSTANTIATE_TEST_SUITE_P(Points, JobFormLoss,
                         ::testing::Values(LossPoint::Editor, LossPoint::Warning, LossPoint::PairEditor,
                                           LossPoint::CreatePrompt, LossPoint::FilterEditor,
                                           LossPoint::BrowseDialog),
                         LossPointName);

}  // namespace
}  // namespace palvero::test

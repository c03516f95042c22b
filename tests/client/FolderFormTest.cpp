// The folder pair editor in a temporary directory: filling and reuse, the
// checks of OK with the create prompt and its check box, and the browse
// menus' commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <filesystem>

#include "client/ClientHarness.h"
#include "client/FolderForm.h"
#include "model/FolderPair.h"
#include "model/Job.h"
#include "model/Option.h"
#include "model/PathVar.h"
#include "platform/Settings.h"
#include "support/Sandbox.h"

namespace palvero::test {

// Stands in for the desktop's file manager: records the folders opened.
class FolderOpener : public QObject {
  Q_OBJECT

 public:
  // Each URL that Open received, in the order received; later compared as a whole list, so both
  // the order and the count matter.
  QList<QUrl> Opened;

 public slots:
  // The slot is found by its name "Open" through QDesktopServices::setUrlHandler, so it must stay
  // a slot that takes a const QUrl&.
  void Open(const QUrl& url) { Opened << url; }
};

namespace {

namespace fs = std::filesystem;
using Side = TFormFolder::TSide;
// Short names for the two sides, which index the form's Field and Menu accessors.
constexpr Side kSource = TFormFolder::sdSource;
constexpr Side kTarget = TFormFolder::sdTarget;

// Each test starts with the job "Docs", whose two pairs share the target "dst", and with a new
// form; pair_ and options_ are the objects that the form edits.
class FolderFormTest : public Sandbox {
 protected:
  // The base SetUp must run first: Path, and so P, resolves inside the sandbox it prepares.
  void SetUp() override {
    Sandbox::SetUp();
    job_.Name = "Docs";
    job_.FolderPairs->Pairs.Add(std::make_unique<TFolderPair>(P("src"), P("dst")));
    job_.FolderPairs->Pairs.Add(std::make_unique<TFolderPair>(P("src2"), P("dst")));
    form_ = std::make_unique<TFormFolder>();
  }
  // The form is destroyed before the sandbox is torn down, in the reverse order of SetUp.
  void TearDown() override {
    form_.reset();
    Sandbox::TearDown();
  }

  // Turns a sandbox-relative name into the absolute path string that the form shows; Q gives the
  // same path as a QString for comparing with the widgets.
  std::string P(const std::string& relative) const { return Path(relative).string(); }
  QString Q(const std::string& relative) const { return QString::fromStdString(P(relative)); }
  // Passes the fixture's job_, pair_ and options_ each time, so a test sets pair_ or options_
  // before calling this and reads them back afterwards.
  void Setup(bool isNew = false, bool isLocal = true) {
    form_->SetupFolderEditor(isNew, job_, pair_, options_, isLocal);
  }
  // The combo box items in list order, which is the history that the form filled in.
  QStringList History(Side side) const {
    QStringList items;
    for (int i = 0; i < form_->Field(side).count(); ++i) items << form_->Field(side).itemText(i);
    return items;
  }
  // Changes only the edit text and adds no item to the history list.
  void Set(Side side, const QString& text) { form_->Field(side).setEditText(text); }
  QString Text(Side side) const { return form_->Field(side).currentText(); }
  // Matches the full action text, including the & mnemonic; if nothing matches, it records a
  // non-fatal failure and returns nullptr.
  QAction* Entry(Side side, const QString& text) const {
    for (QAction* action : form_->Menu(side).actions())
      if (action->text() == text) return action;
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
  }
  // Answers a create prompt: records its text, ticks the box as told and
  // presses the button.
  void ExpectPrompt(ModalAnswerer& answerer, int button, bool tick, QString& text) {
    // The prompted text is captured by reference, so the QString must outlive the answerer's run;
    // the int button is cast back to a StandardButton.
    answerer.Expect([button, tick, &text](QWidget& modal) {
      auto& box = static_cast<QMessageBox&>(modal);
      text = box.text();
      // A failed ASSERT here leaves only the lambda, not the test.
      ASSERT_NE(box.checkBox(), nullptr);
      EXPECT_EQ(box.checkBox()->text(), "Don't prompt to create folder");
      // The box must start unticked on each prompt; the tick given by the case is then applied
      // before the button is pressed.
      EXPECT_FALSE(box.checkBox()->isChecked());
      box.checkBox()->setChecked(tick);
      box.button(static_cast<QMessageBox::StandardButton>(button))->click();
    });
  }

  TJob job_;
  TFolderPair pair_;
  TClientOption options_;
  std::unique_ptr<TFormFolder> form_;
};

// Checks the window title, the history, both texts and the subfolder box, for an added pair and
// then for a changed pair.
TEST_F(FolderFormTest, SetupShowsThePairAndTheJobsHistoryEveryTime) {
  pair_ = TFolderPair(P("a"), P("b"), true, false);
  Setup(true);
  EXPECT_EQ(form_->windowTitle(), "Add Folder Pair");
  // The history is the job's folders in order of first appearance: src, dst (only once, although
  // both pairs have it), then src2, and both sides get the same list.
  const QStringList history = {Q("src"), Q("dst"), Q("src2")};
  EXPECT_EQ(History(kSource), history);
  EXPECT_EQ(History(kTarget), history);
  EXPECT_EQ(Text(kSource), Q("a"));
  EXPECT_EQ(Text(kTarget), Q("b"));
  EXPECT_FALSE(form_->findChild<QCheckBox*>("IncludeSubfolders")->isChecked());

  // Reused for another pair: nothing of the first one is left.
  Set(kSource, "typed");
  TFolderPair other(P("c"), "", true, true);
  form_->SetupFolderEditor(false, job_, other, options_, true);
  EXPECT_EQ(form_->windowTitle(), "Change Folder Pair");
  EXPECT_EQ(History(kSource), history);
  EXPECT_EQ(Text(kSource), Q("c"));
  EXPECT_EQ(Text(kTarget), "");
  EXPECT_TRUE(form_->findChild<QCheckBox*>("IncludeSubfolders")->isChecked());
}

// Runs CheckFolder over a table of typed source folders, with the prompt on or off and local or
// remote folders.
TEST_F(FolderFormTest, CheckFolderRefusesAsksAndCreates) {
  WriteFile("plain", "a regular file");
  fs::create_directories(Path("exists"));
  struct Case {
    const char* Label;
    QString Typed;
    bool Prompt, Local;
    // 0 means no box; Ok means a plain error box; Yes, No or Cancel mean the create prompt,
    // answered with that button.
    int Answer;  // 0: no box expected
    bool Tick;
    bool Passes;
    QString Message;   // the box's text
    QString Warning;   // a second box after the prompt
    std::string Made;  // a folder that must exist afterwards, "" for none
  };
  const QString missing = Q("new/deep");
  // %1 is filled with the expanded path, for example jobs/<JobName> gives .../jobs/Docs, because
  // the job is named Docs.
  const QString prompt = QString("Source folder does not exist:\n\"%1\"\nCreate it?");
  const Case cases[] = {
      {"blank", "   ", true, true, QMessageBox::Ok, false, false, "Source folder could not be empty", {}, {}},
      {"unknown placeholder",
       Q("<Nope>"),
       true,
       true,
       QMessageBox::Ok,
       false,
       false,
       "Could not parse folder: " + Q("<Nope>"),
       {},
       {}},
      {"exists", Q("exists") + "/", true, true, 0, false, true, {}, {}, {}},
      {"Yes creates",
       missing,
       true,
       true,
       QMessageBox::Yes,
       false,
       true,
       prompt.arg(missing),
       {},
       "new/deep"},
      {"placeholder expanded",
       Q("jobs/<JobName>"),
       true,
       true,
       QMessageBox::Yes,
       false,
       true,
       prompt.arg(Q("jobs/Docs")),
       {},
       "jobs/Docs"},
      {"No passes", missing, true, true, QMessageBox::No, false, true, prompt.arg(missing), {}, {}},
      {"Cancel fails", missing, true, true, QMessageBox::Cancel, false, false, prompt.arg(missing), {}, {}},
      {"Yes under a file",
       Q("plain/sub"),
       true,
       true,
       QMessageBox::Yes,
       false,
       false,
       prompt.arg(Q("plain/sub")),
       "Could not create folder: " + Q("plain/sub"),
       {}},
      {"prompt off", missing, false, true, 0, false, true, {}, {}, {}},
      {"remote folders", missing, true, false, 0, false, true, {}, {}, {}},
  };
  // Each case removes new and jobs, so a folder made by an earlier Yes cannot make a later missing
  // folder exist; Setup refills the form for each case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(Path("new"));
    fs::remove_all(Path("jobs"));
    options_.PromptToCreateFolder = c.Prompt;
    Setup(false, c.Local);
    Set(kSource, c.Typed);
    ModalAnswerer answerer;
    QString prompted;
    // Ok is used only for plain error boxes, so only the other nonzero answers go through
    // ExpectPrompt.
    const bool isPrompt = c.Answer != 0 && c.Answer != QMessageBox::Ok;
    if (isPrompt)
      ExpectPrompt(answerer, c.Answer, c.Tick, prompted);
    else if (c.Answer != 0)
      answerer.ExpectBox(c.Answer);
    // The warning box comes after the prompt, so its text is the last one recorded.
    if (!c.Warning.isEmpty()) answerer.ExpectBox(QMessageBox::Ok);
    EXPECT_EQ(form_->CheckFolder(kSource), c.Passes);
    // Stops the case if an expected box never appeared; the checks on the texts below rely on it.
    ASSERT_TRUE(answerer.AllAnswered());
    if (isPrompt) {
      EXPECT_EQ(prompted, c.Message);
    }
    if (c.Answer == QMessageBox::Ok) {
      EXPECT_EQ(answerer.Texts().at(0), c.Message);
    }
    if (!c.Warning.isEmpty()) {
      EXPECT_EQ(answerer.Texts().back(), c.Warning);
    }
    if (!c.Made.empty()) {
      EXPECT_TRUE(fs::is_directory(Path(c.Made)));
    }
    // No, Cancel, prompt off and remote all leave the missing folder uncreated, even when the
    // check passes.
    if (c.Made.empty() && c.Typed == missing) {
      EXPECT_FALSE(fs::exists(Path("new")));
    }
  }
  // The shown text is normalized: no trailing slash.
  options_.PromptToCreateFolder = true;
  Setup();
  // exists// is accepted and shown back as exists, with both trailing slashes removed.
  Set(kSource, Q("exists") + "//");
  EXPECT_TRUE(form_->CheckFolder(kSource));
  EXPECT_EQ(Text(kSource), Q("exists"));
}

// The prompt's check box switches the prompt off for good.
TEST_F(FolderFormTest, DontPromptAgainIsSaved) {
  options_.PromptToCreateFolder = true;
  Setup();
  Set(kTarget, Q("made"));
  ModalAnswerer answerer;
  QString prompted;
  ExpectPrompt(answerer, QMessageBox::Yes, true, prompted);
  EXPECT_TRUE(form_->CheckFolder(kTarget));
  ASSERT_TRUE(answerer.AllAnswered());
  EXPECT_EQ(prompted, QString("Target folder does not exist:\n\"%1\"\nCreate it?").arg(Q("made")));
  EXPECT_TRUE(fs::is_directory(Path("made")));
  // options_ is the object that the form edits, so the tick shows here; the settings are read with
  // the default true, so false proves it was written.
  EXPECT_FALSE(options_.PromptToCreateFolder);
  EXPECT_FALSE(RegReadBool(TRegRoot::User, kRegKeyPalvero, "PromptToCreateFolder", true));
  // No box any more.
  Set(kTarget, Q("made too"));
  // With the prompt now off, the check passes without a box and without creating the folder.
  EXPECT_TRUE(form_->CheckFolder(kTarget));
  EXPECT_FALSE(fs::exists(Path("made too")));
}

TEST_F(FolderFormTest, OkRefusesTheSourceAsTargetAndStoresThePair) {
  fs::create_directories(Path("data/sub"));
  fs::create_directories(Path("Data"));
  // The prompt is off and every folder here exists, so the only possible box is the same-folder
  // refusal.
  options_.PromptToCreateFolder = false;
  struct Case {
    QString Source, Target;
    bool Accepted;
  };
  const Case cases[] = {
      {Q("data"), Q("data"), false},
      {Q("data"), Q("data") + "/", false},
      // Linux names are case-sensitive: two different folders.
      {Q("data"), Q("Data"), true},
      {Q("data"), Q("data/sub"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target.toStdString());
    // The pair is reset to empty, so a refused OK can be seen to leave pair_.Source blank.
    pair_ = TFolderPair();
    Setup();
    // The form is shown so that isVisible tells whether accept closed it.
    form_->show();
    // The leading spaces are trimmed: an accepted pair stores c.Source without them.
    Set(kSource, "  " + c.Source);
    Set(kTarget, c.Target);
    form_->findChild<QCheckBox*>("IncludeSubfolders")->setChecked(false);
    ModalAnswerer answerer;
    if (!c.Accepted) answerer.ExpectBox(QMessageBox::Ok);
    form_->accept();
    ASSERT_TRUE(answerer.AllAnswered());
    // The form stays visible only when OK was refused.
    EXPECT_EQ(form_->isVisible(), !c.Accepted);
    if (c.Accepted) {
      EXPECT_EQ(pair_.Source, c.Source.toStdString());
      EXPECT_EQ(pair_.Target, c.Target.toStdString());
      EXPECT_FALSE(pair_.IncludeSubFolders);
    } else {
      EXPECT_EQ(answerer.Texts().at(0), "Target folder could not be the same as the source one");
      EXPECT_EQ(pair_.Source, "");
    }
    // The form is hidden so that the next case starts from the same state.
    form_->hide();
  }
}

TEST_F(FolderFormTest, SameInitialFolderAndInsertVariable) {
  struct Same {
    QString Source, Target, Expected;
  };
  // The last part of the source is added to the target unless the target already ends with it,
  // with case counted, so /backup/Docs gets /docs; a source of / or the relative docs leaves the
  // target unchanged.
  const Same same[] = {
      {"/data/docs", "/backup", "/backup/docs"},
      {"/data/docs", "/", "/docs"},
      {"/data/docs", "/backup/docs", "/backup/docs"},
      {"/data/docs", "/backup/Docs", "/backup/Docs/docs"},
      {"/", "/backup", "/backup"},
      {"docs", "/backup", "/backup"},
  };
  for (const Same& c : same)
    EXPECT_EQ(TFormFolder::SameInitialFolder(c.Source, c.Target), c.Expected) << c.Target.toStdString();

  struct Insert {
    QString Text;
    int Caret, SelectFrom, SelectLength;
    QString Expected;
    int CaretAfter;
  };
  // SelectFrom -1 means no selection; the caret is then placed after the inserted text.
  const Insert inserts[] = {
      {"", 0, -1, 0, "<Date>", 6},
      {"/backup/", 8, -1, 0, "/backup/<Date>", 14},
      {"/backup/x", 8, -1, 0, "/backup/<Date>x", 14},
      // The caret at the start means the end.
      {"/backup", 0, -1, 0, "/backup<Date>", 13},
      // After the selection, which stays in the text.
      {"/a/b/c", 0, 2, 2, "/a/b<Date>/c", 10},
  };
  // For example, /a/b/c with the selection from 2 of length 2 covers /b, which ends at 4: the text
  // becomes /a/b<Date>/c and the caret moves to 4+6=10.
  for (const Insert& c : inserts) {
    QLineEdit field(c.Text);
    field.setCursorPosition(c.Caret);
    if (c.SelectFrom >= 0) field.setSelection(c.SelectFrom, c.SelectLength);
    TFormFolder::InsertVariable(field, "<Date>");
    EXPECT_EQ(field.text(), c.Expected) << c.Text.toStdString();
    EXPECT_EQ(field.cursorPosition(), c.CaretAfter) << c.Text.toStdString();
  }

  // The menus: the same rule on the fields, and every placeholder in order.
  pair_ = TFolderPair("/data/docs//", "/backup", true, true);
  Setup();
  Entry(kTarget, "Same &Initial Folder as Source")->trigger();
  EXPECT_EQ(Text(kSource), "/data/docs");
  EXPECT_EQ(Text(kTarget), "/backup/docs");
  QMenu* variables = Entry(kSource, "&Path Variables")->menu();
  ASSERT_NE(variables, nullptr);
  QStringList names;
  for (QAction* action : variables->actions()) names << action->text();
  // There is one entry for each entry in kPathVariables, in the same order, each wrapped in angle
  // brackets.
  ASSERT_EQ(names.size(), static_cast<qsizetype>(kPathVariables.size()));
  for (std::size_t i = 0; i < kPathVariables.size(); ++i)
    EXPECT_EQ(names[static_cast<qsizetype>(i)], "<" + QString::fromUtf8(kPathVariables[i].data()) + ">");
  // Caret 5 lies right after /data, so the first placeholder, <JobName>, goes there.
  form_->Field(kSource).lineEdit()->setCursorPosition(5);
  variables->actions().at(0)->trigger();
  EXPECT_EQ(Text(kSource), "/data<JobName>/docs");
}

// Runs Swap, Create, Explore, Open and Browse on each side's field, then checks which entries a
// remote job turns off.
TEST_F(FolderFormTest, MenuCommandsWorkOnTheirSide) {
  fs::create_directories(Path("there"));
  Setup();
  Set(kSource, Q("there"));
  Set(kTarget, Q("to be/made") + "/");

  // Swap normalizes both and exchanges them.
  Entry(kSource, "&Swap with Target")->trigger();
  // Swap also removes the target's trailing slash before it exchanges the two texts.
  EXPECT_EQ(Text(kSource), Q("to be/made"));
  EXPECT_EQ(Text(kTarget), Q("there"));

  struct Command {
    Side On;
    QString Entry;
    QString Message;
  };
  // Runs in order: the first Create makes the folder, the second finds it; Explore has no URL
  // handler set yet.
  const Command commands[] = {
      {kSource, "&Create", "Folder created successfully: " + Q("to be/made")},
      {kSource, "&Create", "Folder already exists: " + Q("to be/made")},
      {kTarget, "&Explore", "No program is set up to open the folder: " + Q("there")},
  };
  for (const Command& c : commands) {
    ModalAnswerer answerer;
    answerer.ExpectBox(QMessageBox::Ok);
    Entry(c.On, c.Entry)->trigger();
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(answerer.Texts().at(0), c.Message);
  }
  EXPECT_TRUE(fs::is_directory(Path("to be/made")));

  // With a handler for folders, Explore and Open hand it the folder.
  FolderOpener opener;
  QDesktopServices::setUrlHandler("file", &opener, "Open");
  Entry(kTarget, "&Explore")->trigger();
  Entry(kSource, "&Open")->trigger();
  QDesktopServices::unsetUrlHandler("file");
  // Explore on the target came first, then Open on the source.
  EXPECT_EQ(opener.Opened,
            QList<QUrl>({QUrl::fromLocalFile(Q("there")), QUrl::fromLocalFile(Q("to be/made"))}));
  {
    ModalAnswerer answerer;
    answerer.ExpectBox(QMessageBox::Ok);
    // Open on a folder that does not exist shows a box and reaches no handler.
    Set(kTarget, Q("gone"));
    Entry(kTarget, "&Open")->trigger();
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(answerer.Texts().at(0), "Folder does not exist: " + Q("gone"));
  }

  // Browse starts at the expanded field and adds the choice to both lists.
  Set(kTarget, Q("there"));
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    EXPECT_EQ(dialog.windowTitle(), "Browse for target folder");
    // Typed into the name box: selecting it would not show while the box
    // has the focus.
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText(Q("to be"));
    // Queued, so that accept runs after this callback returns, from the dialog's own event loop.
    QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
  });
  Entry(kTarget, "&Browse for Target Folder...")->trigger();
  ASSERT_TRUE(answerer.AllAnswered());
  EXPECT_EQ(Text(kTarget), Q("to be"));
  EXPECT_TRUE(History(kSource).contains(Q("to be")));
  EXPECT_TRUE(History(kTarget).contains(Q("to be")));

  // Folders of a remote server cannot be shown or made from here.
  Setup(false, false);
  // Remote folders turn off Explore, Open and Create on both sides, while Swap stays on.
  for (const char* entry : {"&Explore", "&Open", "&Create"}) {
    EXPECT_FALSE(Entry(kSource, entry)->isEnabled()) << entry;
    EXPECT_FALSE(Entry(kTarget, entry)->isEnabled()) << entry;
  }
  EXPECT_TRUE(Entry(kSource, "&Swap with Target")->isEnabled());
}

// Cancel leaves the pair unchanged; OK stores the fields, with the target's trailing slash
// removed.
TEST_F(FolderFormTest, EditFolderPairStoresOnOkOnly) {
  fs::create_directories(Path("in"));
  fs::create_directories(Path("out"));
  TFolderPair pair(P("in"), P("out"), true, true);
  options_.PromptToCreateFolder = false;
  {
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      // The target is changed and then the dialog is rejected, so the pair must keep out.
      modal.findChild<QComboBox*>("Target")->setEditText(Q("elsewhere"));
      static_cast<QDialog&>(modal).reject();
    });
    // With a null parent, EditFolderPair returns false when the dialog is rejected.
    EXPECT_FALSE(EditFolderPair(nullptr, job_, pair, false, options_, true));
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(pair.Target, P("out"));
  }
  // The same window again, filled anew.
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    EXPECT_EQ(modal.windowTitle(), "Change Folder Pair");
    // The text elsewhere, typed before the cancel, is gone: the window is filled again from the
    // pair.
    EXPECT_EQ(modal.findChild<QComboBox*>("Target")->currentText(), Q("out"));
    modal.findChild<QComboBox*>("Target")->setEditText(Q("out") + "/");
    modal.findChild<QCheckBox*>("IncludeSubfolders")->setChecked(false);
    static_cast<QDialog&>(modal).accept();
  });
  EXPECT_TRUE(EditFolderPair(nullptr, job_, pair, false, options_, true));
  ASSERT_TRUE(answerer.AllAnswered());
  // out/ is stored as out; the unticked box is stored as IncludeSubFolders false.
  EXPECT_EQ(pair.Target, P("out"));
  EXPECT_FALSE(pair.IncludeSubFolders);
}

}  // namespace
}  // namespace palvero::test

#include "FolderFormTest.moc"

// The filter editor: every kind of filter comes back unchanged through the
// dialog, a new filter starts from fresh defaults, the mask list's
// operations and its placeholder check, browsing for masks, and the size
// boxes' refusals.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "client/ClientHarness.h"
#include "client/FilterForm.h"
#include "client/HelpViewer.h"
#include "model/Filter.h"
#include "model/Filters.h"
#include "model/FolderPair.h"
#include "model/Job.h"
#include "support/Sandbox.h"

namespace palvero::test {
namespace {

// Writes the filter under a new "Filters" node and returns the document as text; two filters with
// equal text are treated as equal in the tests below.
std::string XmlOf(const TFilter& filter) {
  pugi::xml_document document;
  filter.SaveToXml(document.append_child("Filters"));
  std::ostringstream out;
  document.save(out);
  return out.str();
}

// Each test gets a job named "Docs" with one folder pair, src to dst, inside the sandbox, plus a
// new form. Relative browsing resolves paths against that pair.
class FilterFormTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    job_.Name = "Docs";
    job_.FolderPairs->Pairs.Add(std::make_unique<TFolderPair>(Path("src").string(), Path("dst").string()));
    form_ = std::make_unique<TFilterForm>();
  }
  void TearDown() override {
    // The form is destroyed before the sandbox's own teardown, the reverse of SetUp's order.
    form_.reset();
    Sandbox::TearDown();
  }

  // Looks up a child by object name and records a failure naming the widget when none is found.
  template <class T>
  T& Find(const char* name) const {
    T* widget = form_->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  QListWidget& Masks() const { return Find<QListWidget>("Masks"); }
  // Reads the rows top to bottom, so comparisons also check the order.
  QStringList MaskTexts() const {
    QStringList texts;
    for (int row = 0; row < Masks().count(); ++row) texts << Masks().item(row)->text();
    return texts;
  }
  // Clears the selection first, so exactly the given rows end up selected; each row must exist.
  void SelectRows(std::initializer_list<int> rows) {
    Masks().clearSelection();
    for (int row : rows) Masks().item(row)->setSelected(true);
  }
  // Sets the mask box text directly, with no key events.
  void Type(const QString& text) { Find<QLineEdit>("MaskBox").setText(text); }
  void Click(const char* name) { Find<QPushButton>(name).click(); }
  // Hands job_ to the form for every test; the initial folder is empty unless given.
  void Prepare(TFilter* filter, const std::string& initialFolder = {}) {
    form_->Prepare(filter, initialFolder, job_);
  }
  // Picks a menu entry of a browse button, by its text.
  void BrowseMenu(const char* button, const QString& entry) {
    // Matches the action text exactly, including its '&' and "...", and triggers the first match
    // only.
    for (QAction* action : Find<QToolButton>(button).menu()->actions())
      if (action->text() == entry) return action->trigger();
    ADD_FAILURE() << "no menu entry " << entry.toStdString();
  }

  TJob job_;
  std::unique_ptr<TFilterForm> form_;
};

// A filter of each kind, opened and confirmed without changes, is the same
// filter afterwards, and its kind cannot be changed.
TEST_F(FilterFormTest, EveryKindComesBackUnchanged) {
  // Each filter holds non-default values in its fields, so any field the dialog failed to carry
  // back would change the XML.
  std::vector<std::unique_ptr<TFilter>> filters;
  auto folders = std::make_unique<TFolderFilter>();
  folders->Type = ftInclude;
  folders->Names = {"cache", "/build/out", "with blank", "<JobName> old"};
  filters.push_back(std::move(folders));
  auto files = std::make_unique<TFileFilter>();
  files->Names = {"*.tmp", "~*", "*.BAK"};
  filters.push_back(std::move(files));
  auto date = std::make_unique<TDateFilter>();
  date->Conditions.Set(dcBefore, true);
  date->Conditions.Set(dcInRecent, true);
  date->Before = EncodeDateTime(2025, 2, 28, 13, 45, 17);
  date->After = EncodeDateTime(2024, 12, 31, 23, 59, 58);
  date->EarlierThan = 12;
  date->InRecent = 400;
  date->ApplyTo = asSource;
  filters.push_back(std::move(date));
  auto size = std::make_unique<TSizeFilter>();
  size->Conditions.Set(scMoreThan, true);
  size->Conditions.Set(scLessThan, true);
  size->MoreThan = 1024;
  // 5000000000 lies beyond the 32-bit range, so the limit has to pass through the dialog as a
  // 64-bit value.
  size->LessThan = 5000000000LL;
  size->ApplyTo = asTarget;
  filters.push_back(std::move(size));
  auto attr = std::make_unique<TAttrFilter>();
  attr->Type = ftInclude;
  attr->Attributes.Set(acHidden, true);
  attr->Attributes.Set(acArchive, true);
  filters.push_back(std::move(attr));

  for (const auto& filter : filters) {
    // Failures are labelled with the kind number.
    SCOPED_TRACE(filter->GetKind());
    const std::string before = XmlOf(*filter);
    Prepare(filter.get());
    // The combo's index equals the kind value, so the combo rows follow the kind enumeration.
    EXPECT_EQ(Find<QComboBox>("KindList").currentIndex(), filter->GetKind());
    EXPECT_FALSE(Find<QComboBox>("KindList").isEnabled());
    form_->accept();
    EXPECT_EQ(form_->result(), QDialog::Accepted);
    // Editing an existing filter changes it in place, so GetFilter gives back the same pointer and
    // there is no new filter to take.
    EXPECT_EQ(form_->GetFilter(), filter.get());
    EXPECT_EQ(form_->TakeNewFilter(), nullptr);
    EXPECT_EQ(XmlOf(*filter), before);
  }
}

// A new filter starts as File Name, Exclude, Both Sides, with the pages of
// new filters, also after the dialog showed another filter.
TEST_F(FilterFormTest, NewFilterStartsFromFreshDefaults) {
  // Leaves a checked size box behind and rejects, so the following Prepare(nullptr) must clear
  // that state.
  TFileFilter old;
  old.Type = ftInclude;
  old.Names = {"*.log"};
  Prepare(&old);
  Find<QCheckBox>("Size0").setChecked(true);
  form_->reject();

  Prepare(nullptr);
  EXPECT_TRUE(Find<QComboBox>("KindList").isEnabled());
  EXPECT_EQ(Find<QComboBox>("KindList").currentText(), "File Name");
  EXPECT_EQ(Find<QComboBox>("TypeList").currentText(), "Exclude");
  EXPECT_EQ(Find<QComboBox>("ApplyTo").currentText(), "Both Sides");
  EXPECT_EQ(Masks().count(), 0);
  EXPECT_FALSE(Find<QCheckBox>("Size0").isChecked());
  // The earlier-than default is 30 days, and both the date box and the label show today minus 30
  // days in the system's short date format.
  EXPECT_EQ(Find<QSpinBox>("EarlierDays").value(), 30);
  const QDate monthAgo = QDate::currentDate().addDays(-30);
  EXPECT_EQ(form_->findChildren<QDateTimeEdit*>().at(0)->date(), monthAgo);
  EXPECT_EQ(
      Find<QLabel>("EarlierLabel").text(),
      QString("&Days  (Date %1 and Before)").arg(QLocale::system().toString(monthAgo, QLocale::ShortFormat)));
  // Changing the recent days updates the label's date, here to today minus 2 days.
  Find<QSpinBox>("RecentDays").setValue(2);
  EXPECT_EQ(Find<QLabel>("RecentLabel").text(),
            QString("Day&s  (Date %1 and Later)")
                .arg(QLocale::system().toString(QDate::currentDate().addDays(-2), QLocale::ShortFormat)));

  // OK makes a filter of the chosen kind with the page's values.
  Find<QComboBox>("KindList").setCurrentIndex(fkFileAttr);
  Find<QComboBox>("TypeList").setCurrentIndex(ftInclude);
  Find<QComboBox>("ApplyTo").setCurrentIndex(asTarget);
  // Attr1 stands for the hidden attribute, so the stored mask holds only that bit.
  Find<QCheckBox>("Attr1").setChecked(true);
  form_->accept();
  // TakeNewFilter hands over ownership of the filter built on OK.
  std::unique_ptr<TFilter> made = form_->TakeNewFilter();
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->GetKind(), fkFileAttr);
  const auto& attr = static_cast<const TAttrFilter&>(*made);
  EXPECT_EQ(attr.Type, ftInclude);
  EXPECT_EQ(attr.ApplyTo, asTarget);
  EXPECT_EQ(attr.Attributes.Bits, 1u << acHidden);
}

TEST_F(FilterFormTest, PagesCaptionsAndSideFollowKindAndType) {
  Prepare(nullptr);
  // Shown, because isVisible() is false for every child of a hidden window.
  form_->show();
  struct Case {
    int Kind, Type;
    const char* Group;
    QString Title;
    bool Sides;
  };
  const Case cases[] = {
      {fkFolderName, ftInclude, "", "Include &Folders", false},
      {fkFileName, ftExclude, "", "Exclude &Files", false},
      {fkFileDate, ftInclude, "", "Include &Files last Modified", true},
      {fkFileSize, ftExclude, "", "Exclude &Files whose Size is", true},
      {fkFileAttr, ftExclude, "", "Exclude &Files with any of the Attributes", true},
  };
  for (const Case& c : cases) {
    Find<QComboBox>("KindList").setCurrentIndex(c.Kind);
    Find<QComboBox>("TypeList").setCurrentIndex(c.Type);
    QStringList visibleTitles;
    for (QGroupBox* group : form_->findChildren<QGroupBox*>())
      if (group->isVisible()) visibleTitles << group->title();
    // Comparing the whole list proves that exactly one group box is visible for each kind.
    EXPECT_EQ(visibleTitles, QStringList{c.Title});
    EXPECT_EQ(Find<QComboBox>("ApplyTo").isVisible(), c.Sides);
    EXPECT_EQ(Find<QToolButton>("BrowseFolders").isVisible(), c.Kind == fkFolderName);
    EXPECT_EQ(Find<QToolButton>("BrowseFiles").isVisible(), c.Kind == fkFileName);
  }
}

// Unquoted text stays a single mask even if it contains blanks, quoted parts become separate
// masks, and a doubled quote inside quotes stands for one literal quote.
TEST_F(FilterFormTest, MaskTextSplitsAndJoins) {
  struct Case {
    QString Text;
    QStringList Masks;
  };
  const Case cases[] = {
      {"*.tmp *.bak", {"*.tmp *.bak"}},
      {"\"*.tmp\" \"*.bak\"", {"*.tmp", "*.bak"}},
      {"\"my docs\" *.txt", {"my docs", "*.txt"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(TFilterForm::SplitMasks(c.Text), c.Masks) << c.Text.toStdString();
  // Worked: "a b" is quoted, and in say "hi" each inner quote is doubled; splitting that text
  // gives back both masks.
  EXPECT_EQ(TFilterForm::JoinMasks({"a b", "say \"hi\""}), "\"a b\" \"say \"\"hi\"\"\"");
  EXPECT_EQ(TFilterForm::SplitMasks(TFilterForm::JoinMasks({"a b", "say \"hi\""})),
            QStringList({"a b", "say \"hi\""}));
}

// The steps build on each other: every block starts from the list the previous block left.
TEST_F(FilterFormTest, AddChangeDeleteAndMoveMasks) {
  Prepare(nullptr);
  // The three masks are appended in the order typed.
  Type("\"*.tmp\" \"*.bak\" \"<JobName>*.old\"");
  Click("AddMask");
  EXPECT_EQ(MaskTexts(), QStringList({"*.tmp", "*.bak", "<JobName>*.old"}));
  // Added masks are selected, and the selection shows in the box.
  EXPECT_EQ(form_->findChild<QLineEdit*>("MaskBox")->text(), "\"*.tmp\" \"*.bak\" \"<JobName>*.old\"");

  // The same mask in another letter case moves to the end.
  Type("*.TMP");
  Click("AddMask");
  EXPECT_EQ(MaskTexts(), QStringList({"*.bak", "<JobName>*.old", "*.TMP"}));

  // A mask that does not expand adds nothing; Change with one keeps the
  // selected masks.
  SelectRows({0, 1});
  for (const char* button : {"AddMask", "ChangeMask"}) {
    ModalAnswerer answerer;
    answerer.ExpectBox(QMessageBox::Ok);
    Type("\"ok\" \"<NoSuchVariable>x\"");
    Click(button);
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(answerer.Texts().at(0), "Could not parse variable: <NoSuchVariable>x");
    EXPECT_EQ(MaskTexts(), QStringList({"*.bak", "<JobName>*.old", "*.TMP"})) << button;
  }

  // Change replaces the selected masks by the typed ones, at the end.
  SelectRows({0});
  Type("\"a\" \"b\" \"c\"");
  Click("ChangeMask");
  EXPECT_EQ(MaskTexts(), QStringList({"<JobName>*.old", "*.TMP", "a", "b", "c"}));

  // Up and Down: each selected mask passes one unselected neighbour.
  struct Move {
    std::initializer_list<int> Selected;
    const char* Button;
    QStringList Expected;
    std::vector<int> SelectedAfter;
  };
  const Move moves[] = {
      {{1, 3}, "UpMask", {"*.TMP", "<JobName>*.old", "b", "a", "c"}, {0, 2}},
      {{0, 1}, "UpMask", {"*.TMP", "<JobName>*.old", "b", "a", "c"}, {0, 1}},
      {{0, 2}, "DownMask", {"<JobName>*.old", "*.TMP", "a", "b", "c"}, {1, 3}},
      {{3, 4}, "DownMask", {"<JobName>*.old", "*.TMP", "a", "b", "c"}, {3, 4}},
  };
  for (const Move& move : moves) {
    SelectRows(move.Selected);
    Click(move.Button);
    EXPECT_EQ(MaskTexts(), move.Expected) << move.Button;
    std::vector<int> selected;
    for (int row = 0; row < Masks().count(); ++row)
      if (Masks().item(row)->isSelected()) selected.push_back(row);
    EXPECT_EQ(selected, move.SelectedAfter) << move.Button;
  }

  // Delete, by the button and by the key; without a selection the buttons
  // that need one are off.
  SelectRows({0, 4});
  Click("DeleteMask");
  EXPECT_EQ(MaskTexts(), QStringList({"*.TMP", "a", "b"}));
  EXPECT_FALSE(Find<QPushButton>("ChangeMask").isEnabled());
  // Shown so the list can take focus, which the Delete key needs.
  form_->show();
  SelectRows({1});
  Masks().setFocus();
  ASSERT_TRUE(WaitGui([&] { return Masks().hasFocus(); }));
  PressKey(Masks(), Qt::Key_Delete);
  EXPECT_EQ(MaskTexts(), QStringList({"*.TMP", "b"}));

  // OK stores the list in its order, placeholders unexpanded.
  form_->accept();
  const auto made = form_->TakeNewFilter();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<const TNameFilter&>(*made).Names, std::vector<std::string>({"*.TMP", "b"}));
}

// Browsed files and folders become masks: extensions, names, absolute
// paths, and paths relative to the initial folder or a pair's folders.
TEST_F(FilterFormTest, BrowsingMakesMasks) {
  const std::string initial = Path("src").string();
  // README has no extension and gives "*."; a.txt and sub/b.txt both give "*.txt", which is listed
  // once.
  WriteFile("src/README", "x");
  WriteFile("src/a.txt", "x");
  WriteFile("src/sub/b.txt", "x");
  WriteFile("dst/deep/c.txt", "x");
  WriteFile("elsewhere/d.txt", "x");
  std::filesystem::create_directories(Path("src/Photos 2024"));

  struct Case {
    const char* Label;
    int Kind;
    const char* Button;
    QString Entry;
    QString Folder;
    QString Files;  // as typed into the dialog's name box
    QStringList Masks;
  };
  // Absolute expectations are built from the sandbox's src path, and relative ones start with a
  // slash, for example sub/b.txt below src gives "/sub/b.txt".
  const QString src = QString::fromStdString(initial);
  const QString elsewhere = QString::fromStdString(Path("elsewhere").string());
  const Case cases[] = {
      {"extensions",
       fkFileName,
       "BrowseFiles",
       "&Browse for Extension...",
       src,
       "\"README\" \"a.txt\" \"sub/b.txt\"",
       {"*.", "*.txt"}},
      {"file names",
       fkFileName,
       "BrowseFiles",
       "Browse for &Filename...",
       src,
       "\"a.txt\" \"sub/b.txt\"",
       {"a.txt", "b.txt"}},
      {"absolute",
       fkFileName,
       "BrowseFiles",
       "Browse for &Absolute Pathname...",
       src,
       "a.txt",
       {src + "/a.txt"}},
      {"relative to the initial folder",
       fkFileName,
       "BrowseFiles",
       "Browse for &Relative Pathname...",
       src,
       "sub/b.txt",
       {"/sub/b.txt"}},
      {"relative to a pair's target",
       fkFileName,
       "BrowseFiles",
       "Browse for &Relative Pathname...",
       QString::fromStdString(Path("dst/deep").string()),
       "c.txt",
       {"/deep/c.txt"}},
      {"below no folder",
       fkFileName,
       "BrowseFiles",
       "Browse for &Relative Pathname...",
       elsewhere,
       "d.txt",
       {elsewhere + "/d.txt"}},
      {"folder name",
       fkFolderName,
       "BrowseFolders",
       "&Browse for Folder Name...",
       src + "/Photos 2024",
       "",
       {"Photos 2024"}},
      {"folder path",
       fkFolderName,
       "BrowseFolders",
       "Browse for &Absolute Path...",
       src + "/sub",
       "",
       {src + "/sub"}},
      {"relative folder",
       fkFolderName,
       "BrowseFolders",
       "Browse for &Relative Path...",
       src + "/Photos 2024",
       "",
       {"/Photos 2024"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // Every row starts a new filter with src as the initial folder, which is where the dialog must
    // open.
    Prepare(nullptr, initial);
    Find<QComboBox>("KindList").setCurrentIndex(c.Kind);
    ModalAnswerer answerer;
    answerer.Expect([&](QWidget& modal) {
      auto& dialog = static_cast<QFileDialog&>(modal);
      // Compared as QFileInfo rather than as strings, so two spellings of the same directory are
      // equal.
      EXPECT_EQ(QFileInfo(dialog.directory().absolutePath()), QFileInfo(src));
      if (c.Kind == fkFolderName) {
        // The folder dialog's title is the menu text without its '&' and "...".
        EXPECT_EQ(dialog.windowTitle(), QString(c.Entry).remove('&').remove("..."));
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(c.Folder);
      } else {
        EXPECT_EQ(dialog.nameFilters(), QStringList{"All files (*)"});
        // File rows may change directory first: dst/deep/c.txt, below the pair's target, gives
        // "/deep/c.txt", while a file under no known folder stays absolute.
        dialog.setDirectory(c.Folder);
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(c.Files);
      }
      // Queued, so the accept runs after this callback returns, inside the dialog's own event
      // loop.
      QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
    });
    BrowseMenu(c.Button, c.Entry);
    ASSERT_TRUE(answerer.AllAnswered());
    // The dialog gives several files in its own order.
    QStringList masks = MaskTexts(), expected = c.Masks;
    masks.sort();
    expected.sort();
    EXPECT_EQ(masks, expected);
  }
}

// A checked size box must hold a number of bytes; typing accepts digits only.
TEST_F(FilterFormTest, SizeBoxesRefuseWhatIsNoSize) {
  // MoreThan starts at 10 and must still be 10 after each refusal, because nothing is applied
  // before the check passes.
  TSizeFilter size;
  size.Conditions.Set(scMoreThan, true);
  size.MoreThan = 10;
  form_->show();
  struct Case {
    QString More, Less;
    bool LessChecked;
    QString Message;
  };
  // An empty box that is checked is refused. 9223372036854775808 is one more than the largest
  // signed 64-bit value, so it is refused as well.
  const Case cases[] = {
      {"", "0", false, "Could not parse size: More than"},
      {"1", "9223372036854775808", true, "Could not parse size: Less than"},
  };
  for (const Case& c : cases) {
    // Prepare is called again for each row, so the boxes start from the filter's values and not
    // from the last row.
    Prepare(&size);
    Find<QLineEdit>("SizeBox0").setText(c.More);
    Find<QCheckBox>("Size1").setChecked(c.LessChecked);
    Find<QLineEdit>("SizeBox1").setText(c.Less);
    ModalAnswerer answerer;
    answerer.ExpectBox(QMessageBox::Ok);
    form_->accept();
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(answerer.Texts().at(0), c.Message);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(size.MoreThan, 10);
  }
  Prepare(&size);
  Find<QCheckBox>("Size1").setChecked(true);
  QLineEdit& box = Find<QLineEdit>("SizeBox1");
  box.setText("12");
  box.setFocus();
  // end(false) places the cursor after "12" without selecting, so a typed digit is appended.
  box.end(false);
  // The letter is refused and the text stays "12"; the digit then gives "123".
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&box, &letter);
  QKeyEvent digit(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
  QApplication::sendEvent(&box, &digit);
  EXPECT_EQ(box.text(), "123");
  form_->accept();
  // OK stores the typed value and sets the less-than condition because its box is checked.
  EXPECT_EQ(size.LessThan, 123);
  EXPECT_TRUE(size.Conditions.Has(scLessThan));
}

// The entry point: Cancel gives nothing; OK gives the new filter, or an
// edited copy while the caller's filter stays as it was until the caller
// takes the copy.
TEST_F(FilterFormTest, EditFilterGivesTheMadeFilterOnOkOnly) {
  TFileFilter original;
  original.Names = {"*.tmp"};
  const std::string before = XmlOf(original);
  // Builds an answer that types one mask, adds it and accepts the dialog.
  const auto addMask = [](const char* mask) {
    return [mask](QWidget& modal) {
      modal.findChild<QLineEdit*>("MaskBox")->setText(mask);
      modal.findChild<QPushButton*>("AddMask")->click();
      static_cast<QDialog&>(modal).accept();
    };
  };
  {
    ModalAnswerer answerer;
    // The mask is added but the dialog is rejected, so EditFilter returns null.
    answerer.Expect([](QWidget& modal) {
      modal.findChild<QLineEdit*>("MaskBox")->setText("*.bak");
      modal.findChild<QPushButton*>("AddMask")->click();
      static_cast<QDialog&>(modal).reject();
    });
    EXPECT_EQ(EditFilter(nullptr, job_, &original, Path("src").string()), nullptr);
    ASSERT_TRUE(answerer.AllAnswered());
  }
  {
    ModalAnswerer answerer;
    answerer.Expect(addMask("*.bak"));
    const std::unique_ptr<TFilter> edited = EditFilter(nullptr, job_, &original, Path("src").string());
    ASSERT_TRUE(answerer.AllAnswered());
    ASSERT_NE(edited, nullptr);
    // The added mask comes after the existing "*.tmp".
    EXPECT_EQ(static_cast<const TNameFilter&>(*edited).Names, (std::vector<std::string>{"*.tmp", "*.bak"}));
  }
  // Neither the cancelled run nor the accepted one touched the caller's filter.
  EXPECT_EQ(XmlOf(original), before);
  // The same window again, reset for a new filter.
  ModalAnswerer answerer;
  answerer.Expect([&](QWidget& modal) {
    // The dialog must show File Name and an empty list even though it held "*.tmp" and "*.bak"
    // before.
    EXPECT_EQ(modal.findChild<QComboBox*>("KindList")->currentIndex(), fkFileName);
    EXPECT_EQ(modal.findChild<QListWidget*>("Masks")->count(), 0);
    modal.findChild<QComboBox*>("KindList")->setCurrentIndex(fkFolderName);
    addMask("node_modules")(modal);
  });
  const std::unique_ptr<TFilter> made = EditFilter(nullptr, job_, nullptr, Path("src").string());
  ASSERT_TRUE(answerer.AllAnswered());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetKind(), fkFolderName);
  EXPECT_EQ(static_cast<const TNameFilter&>(*made).Names, std::vector<std::string>{"node_modules"});
  // The new filter is only returned; it is not added to the job's filters.
  EXPECT_EQ(job_.Filters->Items.Count(), 0);
}

// Every topic the editors open is shipped, the include/exclude part too.
TEST(EditorHelpTopics, EveryTopicOpens) {
  // Topics may carry an anchor after '#'; each call must succeed or the error text is printed.
  for (const char* topic : {"filter_window_folder.htm", "filter_window_file.htm", "filter_window_date.htm",
                            "filter_window_size.htm", "filter_window_attr.htm", "filter_window.htm#include",
                            "folder_window.htm", "properties_general.htm", "properties_policy.htm",
                            "properties_filters.htm", "properties_schedule.htm", "properties_misc.htm"}) {
    QString error;
    EXPECT_TRUE(ShowHelp(nullptr, topic, &error)) << topic << ": " << error.toStdString();
  }
  QFile page(HelpDirectory() + "/filter_window.htm");
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  // The page itself must contain the id that the "#include" topic points to.
  EXPECT_TRUE(page.readAll().contains("id=\"include\""));
  QString error;
  // An unknown page is refused even when an anchor is given.
  EXPECT_FALSE(ShowHelp(nullptr, "no_such_topic.htm#include", &error));
}

}  // namespace
}  // namespace palvero::test

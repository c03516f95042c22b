// The job editor's option tree: what it shows of the option pages, clicks
// and keys against the nodes' own click rule, each in-place editor storing
// and cancelling, the browse field and its dialogs, and the edited pages
// read back into job options.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "client/BrowseEdit.h"
#include "client/ClientHarness.h"
#include "client/Images.h"
#include "client/OptionTree.h"
#include "client/OptionTreeModel.h"
#include "client/PropertyEdit.h"
#include "model/Constants.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/MiscData.h"
#include "platform/ProcessStart.h"
#include "platform/Settings.h"
#include "support/Sandbox.h"

namespace palvero::test {
namespace {

using NodePath = std::vector<int>;

// The node at a path of child numbers below the root: {1, 0} is "Log File".
TMiscData& At(TMiscData& root, const NodePath& path) {
  // Each number picks a child of the node reached so far, starting at the root; an empty path
  // returns the root itself.
  TMiscData* node = &root;
  for (int child : path) node = node->GetChild(child);
  return *node;
}

// Every node's check flag, depth first: two trees compare by it.
void CheckFlags(const TMiscData& node, std::vector<bool>& flags) {
  // A node's own flag comes before those of its subtree, and the subtree before the next sibling;
  // the root's own flag is not included.
  for (const auto& child : node.Children) {
    flags.push_back(child->Checked);
    CheckFlags(*child, flags);
  }
}

std::vector<bool> CheckFlags(const TMiscData& root) {
  std::vector<bool> flags;
  CheckFlags(root, flags);
  return flags;
}

// Press and release are both sent synchronously; `text` carries the typed character for keys that
// insert text, such as digits into a spin box.
void SendKey(QWidget& widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(&widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(&widget, &release);
}

// The tree inside a plain dialog, beside a field that can take the focus
// away: an Escape that reaches the dialog closes it, as in the job editor.
// Default options with the log switched off, so that its nodes are inactive.
TJobOptions WithoutLog() {
  // An empty file name with logging disabled makes the log page's options inactive: gray and not
  // editable.
  TJobOptions options;
  auto& log = options.GetGroup<TLogOption>();
  log.SetFile("");
  log.SetEnabled(false);
  return options;
}

// Hosts the tree in a dialog that owns it, together with a line edit used to take the focus away
// from an open editor.
class OptionTreeTest : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    dialog_ = std::make_unique<QDialog>();
    // The layout, tree and line edit are children of the dialog, so resetting dialog_ deletes all
    // of them.
    auto* layout = new QVBoxLayout(dialog_.get());
    tree_ = new TOptionTree(dialog_.get());
    elsewhere_ = new QLineEdit(dialog_.get());
    layout->addWidget(tree_);
    layout->addWidget(elsewhere_);
    dialog_->resize(700, 1400);
    dialog_->show();
    dialog_->activateWindow();
    // Key and focus tests need the dialog to be the active window; setup stops here if it never
    // becomes active.
    ASSERT_TRUE(WaitGui([&] { return dialog_->isActiveWindow(); }));
  }
  void TearDown() override {
    // The tree lets go of root_'s nodes before the tree widget itself is deleted with the dialog.
    tree_->Unload();
    dialog_.reset();
    Sandbox::TearDown();
  }

  void Load(const TJobOptions& options) {
    // Unloaded first so the tree holds no nodes while the Clear below deletes them; FillProperties
    // then rebuilds the pages from scratch.
    tree_->Unload();
    root_.Children.Clear();
    options.FillProperties(root_);
    tree_->Load(root_);
  }
  QModelIndex Index(const NodePath& path, int column) const {
    // At takes a non-const node, hence the cast; IndexOf maps a node and a column to the model's
    // index.
    return tree_->Model().IndexOf(At(const_cast<TMiscData&>(root_), path), column);
  }
  // Moves the tree's focus to a cell, as the mouse or the arrows would.
  void Focus(const NodePath& path, int column) {
    // The tree takes the focus first, so keys sent afterwards reach it and setCurrentIndex acts as
    // keyboard navigation.
    tree_->setFocus();
    tree_->setCurrentIndex(Index(path, column));
  }
  // Null while no in-place editor is open.
  QWidget* Editor() const { return tree_->EditLink().Editor(); }
  // Where the editor's keys go: a browse field's text box, else the editor.
  QWidget& KeyTarget() const {
    // A browse editor wraps a text box, and keys meant for editing must go to that text box.
    if (auto* browse = qobject_cast<TBrowseEdit*>(Editor())) return browse->Field();
    return *Editor();
  }
  // Clicks at the centre of the check indicator as the style lays it out within the cell, using
  // the same press and release that the mouse sends.
  void ClickBox(const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.initFrom(tree_->viewport());
    option.rect = tree_->visualRect(index);
    // The style lays out a check indicator only when HasCheckIndicator is among the features;
    // without it there would be no box position to click.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.widget = tree_;
    const QPoint at =
        tree_->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree_).center();
    const QPoint global = tree_->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree_->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree_->viewport(), &release);
  }

  // The nodes the tree shows; the tree refers into them, which is why Unload always comes before
  // Children.Clear().
  TMiscData root_;
  std::unique_ptr<QDialog> dialog_;
  TOptionTree* tree_ = nullptr;
  QLineEdit* elsewhere_ = nullptr;
};

TEST_F(OptionTreeTest, ShowsCaptionsValuesIconsAndInactiveNodesInGray) {
  TJobOptions options = WithoutLog();
  auto& log = options.GetGroup<TLogOption>();
  // Detail types 0 to 5 are set and all others cleared, so the tri-state group below {1, 0, 2}
  // mixes checked and unchecked leaves.
  log.InfoType = 0;
  for (int type = 0; type <= 5; ++type) log.InfoType |= FlagBit(type);
  Load(options);
  const TOptionTreeModel& model = tree_->Model();
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Options");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Values");
  // The model has one top-level row for each option kind.
  ASSERT_EQ(model.rowCount(), kOptionKindCount);

  struct Case {
    NodePath Node;
    QString Caption, Value;
  };
  // Each case is a node path with its caption and its value text; an empty file name shows "(Click
  // Here)".
  const Case cases[] = {
      {{0}, "Operation Options", ""},
      {{0, 0}, "Operation Mode", "Normal"},
      {{1, 0}, "Log File", "(Click Here)"},
      {{1, 0, 0}, "Max Size (KB)", "1000"},
      {{2, 0}, "Comparison Method", "Time & Size"},
      {{5, 0}, "Deletion Folder", "(Click Here)"},
      {{5, 1}, "Move Deletion Files to", "Deletion Folder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Index(c.Node, 0).data().toString(), c.Caption);
    EXPECT_EQ(Index(c.Node, 1).data().toString(), c.Value) << c.Caption.toStdString();
  }

  // Check states: the tri-state boxes computed from the leaves below.
  EXPECT_EQ(Index({1, 0, 2, 0}, 0).data(Qt::CheckStateRole), Qt::Checked);
  EXPECT_EQ(Index({1, 0, 2, 1}, 0).data(Qt::CheckStateRole), Qt::Unchecked);
  EXPECT_EQ(Index({1, 0, 2}, 0).data(Qt::CheckStateRole), Qt::PartiallyChecked);
  // A node without a box has no check state at all, rather than Unchecked.
  EXPECT_FALSE(Index({0, 0}, 0).data(Qt::CheckStateRole).isValid());

  // Icons on the nodes without a check box only: page k has image 18 + k.
  const auto icon = [&](const NodePath& node) {
    return Index(node, 0).data(Qt::DecorationRole).value<QIcon>();
  };
  // Page 0 has image 18 and page 8 has image 26; the option {0, 0} has no box and uses image 30.
  EXPECT_EQ(icon({0}).cacheKey(), ImageIcon(18).cacheKey());
  EXPECT_EQ(icon({8}).cacheKey(), ImageIcon(26).cacheKey());
  EXPECT_EQ(icon({0, 0}).cacheKey(), ImageIcon(30).cacheKey());
  // "Log File" has a check box, so it has no icon.
  EXPECT_TRUE(icon({1, 0}).isNull());

  // The log is off: the nodes below "Log File" are gray, and so is its own
  // value; an option of an active page is not.
  EXPECT_TRUE(Index({1, 0, 0}, 0).data(Qt::ForegroundRole).isValid());
  EXPECT_TRUE(Index({1, 0}, 1).data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(Index({1, 0}, 0).data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(Index({0, 0}, 1).data(Qt::ForegroundRole).isValid());
  // Inactive values cannot be edited, while the value of an option on an active page can.
  EXPECT_FALSE(Index({1, 0}, 1).flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(Index({0, 0}, 1).flags() & Qt::ItemIsEditable);

  // Tri-state nodes start collapsed, every other node expanded.
  EXPECT_TRUE(tree_->isExpanded(Index({1}, 0)));
  EXPECT_TRUE(tree_->isExpanded(Index({1, 0}, 0)));
  EXPECT_FALSE(tree_->isExpanded(Index({1, 0, 2}, 0)));
  tree_->expand(Index({1, 0, 2}, 0));
  // A tri-state node's own children also start collapsed, even once the node itself is expanded.
  EXPECT_FALSE(tree_->isExpanded(Index({1, 0, 2, 0}, 0)));
}

// A click on a node's box, by mouse and by Space, changes the nodes exactly
// as the node's own click does.
TEST_F(OptionTreeTest, ClicksChangeTheNodesAsTheNodeClickRuleDoes) {
  TJobOptions options;
  auto& log = options.GetGroup<TLogOption>();
  // Types 0 and 7 are set, so the log detail group starts out mixed.
  log.InfoType = FlagBit(0) | FlagBit(7);
  struct Case {
    const char* Label;
    NodePath Node;
  };
  const Case cases[] = {
      {"check box on", {1, 0}},
      {"check box off", {2, 1}},
      {"radio button", {2, 1, 1}},
      {"checked radio button stays checked", {2, 1, 0}},
      {"mixed tri-state checks all below", {1, 0, 2}},
      {"mixed group checks its leaves", {1, 0, 2, 1}},
      {"check box below a tri-state", {1, 0, 2, 0, 0}},
  };
  // Each case runs twice, first with the mouse and then with Space.
  for (const bool bySpace : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Label) + (bySpace ? " (Space)" : " (mouse)"));
      // Reloaded for each case, so a previous case's click does not change the next case's
      // starting flags.
      Load(options);
      // Expands the collapsed tri-state nodes so that their children have cells to click or focus.
      tree_->expandAll();
      TMiscData expected;
      // The copy receives the node's own Click(); the tree's result must match it flag for flag.
      expected.Assign(root_);
      At(expected, c.Node).Click();
      if (bySpace) {
        Focus(c.Node, TOptionTreeModel::ocOptions);
        SendKey(*tree_, Qt::Key_Space);
      } else {
        ClickBox(Index(c.Node, TOptionTreeModel::ocOptions));
      }
      EXPECT_EQ(CheckFlags(root_), CheckFlags(expected));
    }
  }
}

TEST_F(OptionTreeTest, KeysMoveBetweenTheColumnsAndStartEditing) {
  const int options = TOptionTreeModel::ocOptions, values = TOptionTreeModel::ocValues;
  struct Case {
    const char* Label;
    NodePath Node;
    int Column;
    bool Collapse;
    int Key;
    int ExpectedColumn;
    bool Edits;
  };
  // Enter in the Options column always moves to the Values column, but an editor opens only on an
  // editable value. Right on a collapsed node expands it and stays in Options; {2, 2} has no
  // editor.
  const Case cases[] = {
      {"Enter in Options moves to an editable value", {0, 0}, options, false, Qt::Key_Return, values, true},
      {"Enter in Options moves to an inactive value",
       {1, 0, 0},
       options,
       false,
       Qt::Key_Enter,
       values,
       false},
      {"Enter on an inactive value", {1, 0, 0}, values, false, Qt::Key_Return, values, false},
      {"Left in Values", {1, 0, 0}, values, false, Qt::Key_Left, options, false},
      {"Right with an editor, children shown", {5, 0}, options, false, Qt::Key_Right, values, true},
      {"Right with an editor, children hidden", {5, 0}, options, true, Qt::Key_Right, options, false},
      {"Right without an editor", {2, 2}, options, false, Qt::Key_Right, options, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    // The log is off, so {1, 0, 0} is an inactive, non-editable value.
    Load(WithoutLog());
    if (c.Collapse) tree_->collapse(Index(c.Node, options));
    Focus(c.Node, c.Column);
    // Focusing a cell alone must not have opened an editor in any of these cases.
    ASSERT_EQ(Editor(), nullptr);
    SendKey(*tree_, c.Key);
    EXPECT_EQ(tree_->currentIndex(), Index(c.Node, c.ExpectedColumn));
    EXPECT_EQ(Editor() != nullptr, c.Edits);
    if (c.Collapse) {
      EXPECT_TRUE(tree_->isExpanded(Index(c.Node, options)));
    }
    // Ends any editor so the next case starts with none.
    tree_->CancelEditing();
  }
  // Enter on an editable value whose editor was cancelled opens it again.
  Load(TJobOptions());
  // Focusing an editable value opens its editor, so the first CancelEditing() returns true and the
  // second finds nothing left to cancel.
  Focus({0, 0}, values);
  ASSERT_TRUE(tree_->CancelEditing());
  EXPECT_FALSE(tree_->CancelEditing());
  SendKey(*tree_, Qt::Key_Return);
  EXPECT_NE(Editor(), nullptr);
}

// One node per editor kind, each edited and ended by Enter, Escape and the
// focus moving elsewhere.
class PropertyEditTest : public OptionTreeTest {
 protected:
  // One page with one node per editor kind: text, log file, folder, list, number, and a program
  // path with an empty value at row 5.
  void BuildPage() {
    tree_->Unload();
    root_.Children.Clear();
    TMiscData* page = root_.AddNode("Page");
    page->AddEditNode("Text", ekText, 0, std::string("old"));
    page->AddEditNode("File", ekFileName, vtLogFileFilter, std::string("old.log"));
    page->AddEditNode("Folder", ekFolder, 0, std::string("/old"));
    page->AddEditNode("Choice", ekList, vtOperationModeDisplay, 0LL);
    page->AddEditNode("Number", ekNumber, 0, 7LL);
    page->AddEditNode("Command", ekFileName, vtProcessFileFilter, std::string());
    tree_->Load(root_);
  }
  TMiscData& Node(int row) { return At(root_, {0, row}); }
  // Focuses the value cell; on these editable nodes that opens the editor.
  void Edit(int row) { Focus({0, row}, TOptionTreeModel::ocValues); }
};

TEST_F(PropertyEditTest, EnterAndFocusLossStoreEscapeCancels) {
  struct Case {
    int Row;
    std::function<void(QWidget&)> Change;
    TMiscValue Old, New;
  };
  // Each case pairs a row with how its editor is changed, the stored value and the value expected
  // after the change.
  const Case cases[] = {
      {0, [](QWidget& e) { static_cast<QLineEdit&>(e).setText("new"); }, std::string("old"),
       std::string("new")},
      {1, [](QWidget& e) { static_cast<TBrowseEdit&>(e).Field().setText("/var/log/run.log"); },
       std::string("old.log"), std::string("/var/log/run.log")},
      {2, [](QWidget& e) { static_cast<TBrowseEdit&>(e).Field().setText("/data"); }, std::string("/old"),
       std::string("/data")},
      {3, [](QWidget& e) { static_cast<QComboBox&>(e).setCurrentIndex(1); }, 0LL, 1LL},
      // Digits typed and not yet taken by the box still count.
      {4,
       [](QWidget& e) {
         // Selecting all makes the typed digits replace 7, giving 42 and not 742.
         static_cast<QSpinBox&>(e).selectAll();
         SendKey(e, Qt::Key_4, "4");
         SendKey(e, Qt::Key_2, "2");
       },
       7LL, 42LL},
  };
  enum class End { Enter, Escape, FocusLoss };
  // Every case is run with every ending: 5 rows by 3 endings gives 15 runs.
  for (const End end : {End::Enter, End::Escape, End::FocusLoss}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("row " + std::to_string(c.Row) + ", end " + std::to_string(static_cast<int>(end)));
      // Rebuilt each run, so every run starts from the old values.
      BuildPage();
      Edit(c.Row);
      ASSERT_NE(Editor(), nullptr);
      c.Change(*Editor());
      if (end == End::Enter) SendKey(KeyTarget(), Qt::Key_Return);
      if (end == End::Escape) SendKey(KeyTarget(), Qt::Key_Escape);
      // The focus moves to the line edit outside the tree, which ends the editor.
      if (end == End::FocusLoss) elsewhere_->setFocus();
      // Waits because the editor may close only after further events are processed.
      ASSERT_TRUE(WaitGui([&] { return Editor() == nullptr; }));
      // Escape keeps the old value; Enter and focus loss both store the new one.
      EXPECT_EQ(Node(c.Row).Value, end == End::Escape ? c.Old : c.New);
      // Escape must end the editor without reaching the dialog, which would otherwise close.
      EXPECT_TRUE(dialog_->isVisible());
    }
  }
}

TEST_F(PropertyEditTest, KeysWithModifiersAndAnOpenChoiceListDoNotEndEditing) {
  BuildPage();
  Edit(0);
  // Only a press with Shift held is sent; the text editor stays open.
  QKeyEvent shiftEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
  QApplication::sendEvent(&KeyTarget(), &shiftEnter);
  EXPECT_NE(Editor(), nullptr);

  // Moving to the choice row leaves the text editor and opens the combo box.
  Edit(3);
  auto* combo = qobject_cast<QComboBox*>(Editor());
  ASSERT_NE(combo, nullptr);
  combo->showPopup();
  ASSERT_TRUE(WaitGui([&] { return combo->view()->isVisible(); }));
  // Escape in the open list closes the list only.
  SendKey(*combo->view(), Qt::Key_Escape);
  ASSERT_TRUE(WaitGui([&] { return !combo->view()->isVisible(); }));
  EXPECT_EQ(Editor(), combo);
  EXPECT_TRUE(dialog_->isVisible());
  // Enter in the open list picks an item and closes the list; the next
  // Enter stores it.
  combo->showPopup();
  ASSERT_TRUE(WaitGui([&] { return combo->view()->isVisible(); }));
  combo->view()->setCurrentIndex(combo->model()->index(1, 0));
  SendKey(*combo->view(), Qt::Key_Return);
  ASSERT_TRUE(WaitGui([&] { return !combo->view()->isVisible(); }));
  EXPECT_EQ(Editor(), combo);
  // Picking from the open list does not store the value yet; only the Enter on the closed combo
  // box does.
  EXPECT_EQ(Node(3).Value, TMiscValue(0LL));
  SendKey(*combo, Qt::Key_Return);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(Node(3).Value, TMiscValue(1LL));
}

TEST_F(PropertyEditTest, EditorsFollowTheirNodes) {
  BuildPage();
  Edit(1);
  auto* file = qobject_cast<TBrowseEdit*>(Editor());
  ASSERT_NE(file, nullptr);
  // The file editor opens with the node's current value as its text.
  EXPECT_EQ(file->Text(), "old.log");
  // A browse field gives the focus to its text box.
  EXPECT_EQ(QApplication::focusWidget(), &file->Field());
  Edit(3);
  auto* combo = qobject_cast<QComboBox*>(Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isEditable());
  // The list offers one entry for each item of the node's vocabulary.
  EXPECT_EQ(combo->count(), VocabularyCount(vtOperationModeDisplay));
  Edit(4);
  auto* spin = qobject_cast<QSpinBox*>(Editor());
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->value(), 7);
  EXPECT_EQ(spin->minimum(), 0);
  // The number editor allows 0 to 99999999.
  EXPECT_EQ(spin->maximum(), 99999999);
}

// The browse dialogs take the focus from the field without ending editing;
// the chosen path is stored when the dialog returns.
TEST_F(PropertyEditTest, BrowseDialogsKeepTheEditorAndStoreTheChoice) {
  // The chosen names contain blanks, so the program path below must be quoted.
  std::filesystem::create_directories(Path("chosen dir"));
  const QString folder = QString::fromStdString(Path("chosen dir").string());
  const QString program = QString::fromStdString(WriteFile("bin/my tool", "#!/bin/sh\n").string());
  const QString log = QString::fromStdString(WriteFile("logs/run.log", "").string());
  struct Case {
    int Row;
    QString Title, Pick, Stored;
    QStringList Filters;
    QString SelectedFilter, Suffix;
  };
  // The folder dialog is checked by its title; the file dialogs by filters, selected filter and
  // default suffix. The program row selects "All Files (*)", has no suffix, and stores the quoted
  // path.
  const Case cases[] = {
      {2, "Browse for Folder", folder, folder, {}, {}, {}},
      {1, {}, log, log, {"Log files (*.log)", "All files (*)"}, "Log files (*.log)", "log"},
      // A program path with a blank stays one argument.
      {5,
       {},
       program,
       QuoteCommandPath(program),
       {"Program Files (*.exe *.com *.bat *.cmd)", "All Files (*)"},
       "All Files (*)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    BuildPage();
    Edit(c.Row);
    auto* browse = qobject_cast<TBrowseEdit*>(Editor());
    ASSERT_NE(browse, nullptr);
    ModalAnswerer answerer;
    bool editorKept = false;
    answerer.Expect([&](QWidget& modal) {
      auto& dialog = static_cast<QFileDialog&>(modal);
      // Checked while the dialog is open: the browse field must still be the editor after losing
      // the focus to the dialog.
      editorKept = Editor() == browse;
      // An empty title or filter list means that check does not apply to the case.
      if (!c.Title.isEmpty()) {
        EXPECT_EQ(dialog.windowTitle(), c.Title);
      }
      if (!c.Filters.isEmpty()) {
        EXPECT_EQ(dialog.nameFilters(), c.Filters);
        EXPECT_EQ(dialog.selectedNameFilter(), c.SelectedFilter);
        EXPECT_EQ(dialog.defaultSuffix(), c.Suffix);
      }
      // Typed into the name box: selecting it would not show while the
      // box has the focus.
      dialog.findChild<QLineEdit*>("fileNameEdit")->setText(c.Pick);
      // Queued, so accept() runs after this callback returns, from the dialog's own event loop.
      QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
    });
    browse->Button().click();
    // Fails if the dialog never opened.
    ASSERT_TRUE(answerer.AllAnswered());
    EXPECT_TRUE(editorKept);
    ASSERT_EQ(Editor(), browse);
    EXPECT_EQ(browse->Text(), c.Stored);
    // The choice reaches the node as soon as the dialog returns, before any Enter.
    EXPECT_EQ(Node(c.Row).Value, TMiscValue(c.Stored.toStdString()));
    // Enter then ends the editor and leaves the same value stored.
    SendKey(KeyTarget(), Qt::Key_Return);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Node(c.Row).Value, TMiscValue(c.Stored.toStdString()));
  }

  // Cancelled: the field and the node keep their text, editing goes on.
  BuildPage();
  Edit(2);
  auto* browse = qobject_cast<TBrowseEdit*>(Editor());
  ASSERT_NE(browse, nullptr);
  ModalAnswerer answerer;
  // Rejected through a queued call, as accept() is above, so the cancel path is taken.
  answerer.Expect([](QWidget& modal) { QMetaObject::invokeMethod(&modal, "reject", Qt::QueuedConnection); });
  browse->Button().click();
  ASSERT_TRUE(answerer.AllAnswered());
  EXPECT_EQ(Editor(), browse);
  EXPECT_EQ(browse->Text(), "/old");
  EXPECT_EQ(Node(2).Value, TMiscValue(std::string("/old")));
}

// Pages edited through the widgets read back into the job's options.
TEST_F(OptionTreeTest, EditedPagesReadBackIntoTheOptions) {
  Load(WithoutLog());
  // Edits one value: focus opens the editor, `change` sets it, and Enter must close it and store
  // the value.
  const auto edit = [&](const NodePath& node, const std::function<void(QWidget&)>& change) {
    Focus(node, TOptionTreeModel::ocValues);
    ASSERT_NE(Editor(), nullptr);
    change(*Editor());
    SendKey(KeyTarget(), Qt::Key_Return);
    ASSERT_EQ(Editor(), nullptr);
  };
  // A browse editor takes the text in its inner field, and a plain editor takes it directly.
  const auto text = [](const char* value) {
    return [value](QWidget& e) {
      if (auto* browse = qobject_cast<TBrowseEdit*>(&e))
        browse->Field().setText(value);
      else
        static_cast<QLineEdit&>(e).setText(value);
    };
  };
  const auto choose = [](int item) {
    return [item](QWidget& e) { static_cast<QComboBox&>(e).setCurrentIndex(item); };
  };
  const auto number = [](int value) {
    return [value](QWidget& e) { static_cast<QSpinBox&>(e).setValue(value); };
  };

  edit({0, 0}, choose(omSimulation));
  // The log box is switched on first, because the log's nodes cannot be edited while it is off.
  ClickBox(Index({1, 0}, 0));
  // The padded text is read back trimmed, as checked below.
  edit({1, 0}, text("  /var/log/palvero/run.log "));
  edit({1, 0, 0}, number(2048));
  // This radio node is selected before its number is edited; the 45 reads back as IgnoreTimeDiff.
  ClickBox(Index({2, 1, 1}, 0));
  edit({2, 1, 1}, number(45));
  // Reporting by mail is switched on before its recipients, sender and occasion are edited.
  ClickBox(Index({7, 0}, 0));
  edit({7, 0, 0}, text("ops@example.org"));
  edit({7, 0, 1}, text("sync@example.org"));
  edit({7, 0, 2}, choose(moEachRun));
  // A value being edited when OK is pressed counts too.
  Focus({5, 0}, TOptionTreeModel::ocValues);
  ASSERT_NE(Editor(), nullptr);
  text("/srv/deleted")(*Editor());
  // FinishEditing() stores the open editor's text without any key being sent.
  tree_->FinishEditing();

  TJobOptions read;
  // Reads the options back from root_'s nodes, which the editors changed, not from the widgets.
  read.ReadProperties(root_);
  EXPECT_EQ(read.GetGroup<TOperationOption>().Mode, omSimulation);
  const auto& log = read.GetGroup<TLogOption>();
  EXPECT_TRUE(log.Enabled());
  EXPECT_EQ(log.File(), "/var/log/palvero/run.log");
  EXPECT_EQ(log.MaxSize, 2048);
  EXPECT_EQ(read.GetGroup<TComparisonOption>().IgnoreTimeDiff, 45);
  EXPECT_EQ(read.GetGroup<TDeletionOption>().Folder, "/srv/deleted");
  const auto& mail = read.GetGroup<TReportingOption>();
  EXPECT_TRUE(mail.Enabled);
  EXPECT_EQ(mail.Recipients, "ops@example.org");
  EXPECT_EQ(mail.Sender, "sync@example.org");
  EXPECT_EQ(mail.Occasion, moEachRun);
}

TEST_F(OptionTreeTest, ColumnWidthsComeFromAndGoToTheUserSettings) {
  // MiscColWidth1 and MiscColWidth2 hold the widths of columns 0 and 1.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyPalvero, "MiscColWidth1", 321));
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyPalvero, "MiscColWidth2", 123));
  tree_->RestoreColumnWidths();
  EXPECT_EQ(tree_->header()->sectionSize(0), 321);
  EXPECT_EQ(tree_->header()->sectionSize(1), 123);
  tree_->header()->resizeSection(0, 250);
  tree_->header()->resizeSection(1, 175);
  // Saving writes the current section sizes back under the same names.
  tree_->SaveColumnWidths();
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "MiscColWidth1", 0), 250);
  EXPECT_EQ(RegReadInt(TRegRoot::User, kRegKeyPalvero, "MiscColWidth2", 0), 175);
}

TEST(BrowseEditText, FilterListsBecomeQtNameFilters) {
  struct Case {
    std::string Filter;
    QStringList Expected;
  };
  // A description and its patterns are separated by "|", and the ";"-separated patterns become one
  // name filter: "Text|*.txt;*.TXT" gives "Text (*.txt *.TXT)". An empty filter gives no name
  // filters.
  const Case cases[] = {
      {VocabularyItems(vtLogFileFilter)[0], {"Log files (*.log)", "All files (*)"}},
      {VocabularyItems(vtProcessFileFilter)[0], {"Program Files (*.exe *.com *.bat *.cmd)", "All Files (*)"}},
      {"Text|*.txt;*.TXT", {"Text (*.txt *.TXT)"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DialogNameFilters(c.Filter), c.Expected) << c.Filter;
}

// A browsed program path splits back into exactly one argument, the path.
TEST(BrowseEditText, QuotedProgramPathsStayOneArgument) {
  struct Case {
    QString Path, Quoted;
  };
  // A path without blanks stays bare. A blank adds quotes. A quote inside is doubled. A trailing
  // backslash is doubled before the closing quote. A backslash before a quote is doubled and the
  // quote doubled too.
  const Case cases[] = {
      {"/usr/bin/sort", "/usr/bin/sort"},
      {"/opt/my tools/run", "\"/opt/my tools/run\""},
      {"/opt/say \"hi\"", "\"/opt/say \"\"hi\"\"\""},
      {"/odd\\ dir\\", "\"/odd\\ dir\\\\\""},
      {"/odd\\\"x", "\"/odd\\\\\"\"x\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteCommandPath(c.Path), c.Quoted) << c.Path.toStdString();
    // Splitting the quoted text must give back the path as the only argument.
    EXPECT_EQ(SplitCommandLine(QuoteCommandPath(c.Path).toStdString()),
              std::vector<std::string>{c.Path.toStdString()})
        << c.Path.toStdString();
  }
}

}  // namespace
}  // namespace palvero::test

// Not a test: `make screenshots` runs this beside the main window's pictures
// (same Xvfb screen, Fusion style and font) to write PNGs of the job
// editor's parts: the option tree, the filter editor and the folder pair
// editor with their menus, and the editor's Misc page. Disabled in the suite; each image must be
// written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "client/BrowseEdit.h"
#include "client/ClientHarness.h"
#include "client/FilterForm.h"
#include "client/FolderForm.h"
#include "client/JobForm.h"
#include "client/OptionTree.h"
#include "client/OptionTreeModel.h"
#include "client/PropertyEdit.h"
#include "client/ScreenshotSupport.h"
#include "clientcore/ConnectionManager.h"
#include "model/Filter.h"
#include "model/FolderPair.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/MiscData.h"
#include "model/Option.h"
#include "support/Sandbox.h"

namespace palvero::test {
namespace {

class EditorScreenshots : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    directory_ = PrepareScreenshots();
    if (directory_.isEmpty()) GTEST_SKIP() << "PALVERO_SCREENSHOT_DIR is not set";
  }
  void Show(QWidget& widget) {
    widget.move(40, 40);
    widget.show();
    WaitGui([&] { return widget.isVisible(); });
  }
  void Save(QWidget& widget, const char* name) {
    EXPECT_TRUE(SaveScreenshot(widget, directory_, name)) << name;
  }
  // The screen around a window and the menus open over it.
  void SaveScreen(const QRect& area, const char* name) {
    QApplication::processEvents();
    const QString path = directory_ + "/" + name + ".png";
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
  }
  void OpenMenu(QMenu& menu, QPoint at) {
    menu.popup(at);
    WaitGui([&] { return menu.isVisible(); });
  }

  QString directory_;
};

TEST_F(EditorScreenshots, DISABLED_Editors) {
  TJob job("Documents");
  job.FolderPairs->Add(
      std::make_unique<TFolderPair>(Path("data/Documents").string(), Path("backup/Documents").string()));
  job.FolderPairs->Add(std::make_unique<TFolderPair>(Path("data/Photos").string(), "/media/usb/Photos"));

  // The option tree: a job that logs and mails, one choice being edited.
  TJobOptions options;
  auto& mail = options.GetGroup<TReportingOption>();
  mail.Enabled = true;
  mail.Recipients = "ops@example.org";
  QDialog misc;
  auto* layout = new QVBoxLayout(&misc);
  auto* tree = new TOptionTree(&misc);
  layout->addWidget(tree);
  misc.resize(560, 620);
  TMiscData root;
  options.FillProperties(root);
  tree->Load(root);
  Show(misc);
  Save(misc, "option-tree");
  tree->setFocus();
  tree->setCurrentIndex(tree->Model().IndexOf(*root.GetChild(2)->GetChild(0), TOptionTreeModel::ocValues));
  if (auto* combo = misc.findChild<QComboBox*>()) {
    combo->showPopup();
    WaitGui([&] { return combo->view()->isVisible(); });
    SaveScreen(misc.frameGeometry().adjusted(0, 0, 0, 60), "option-tree-choice-editor");
    combo->hidePopup();
  }
  tree->CancelEditing();
  tree->Unload();
  misc.hide();

  // The filter editor on file masks, its browse menu, and a date filter.
  TFileFilter files;
  files.Names = {"*.tmp", "~*", "/drafts/*.bak", "<JobName> old copy"};
  TFilterForm filterForm;
  filterForm.Prepare(&files, Path("data/Documents").string(), job);
  Show(filterForm);
  filterForm.findChild<QListWidget*>("Masks")->item(2)->setSelected(true);
  Save(filterForm, "filter-editor-file");
  auto* browse = filterForm.findChild<QToolButton*>("BrowseFiles");
  OpenMenu(*browse->menu(), browse->mapToGlobal(QPoint(0, browse->height())));
  SaveScreen(filterForm.frameGeometry().adjusted(0, 0, 160, 60), "filter-editor-browse-menu");
  browse->menu()->close();
  filterForm.hide();
  TDateFilter date;
  date.Conditions.Set(dcBefore, true);
  date.Conditions.Set(dcInRecent, true);
  date.InRecent = 7;
  date.ApplyTo = asSource;
  filterForm.Prepare(&date, {}, job);
  Show(filterForm);
  Save(filterForm, "filter-editor-date");
  filterForm.hide();
  // The other kinds' pages.
  TFolderFilter folders;
  folders.Type = ftInclude;
  folders.Names = {"Projects", "/Archive/2025"};
  TSizeFilter size;
  size.Conditions.Set(scMoreThan, true);
  size.MoreThan = 500 * 1024 * 1024;
  TAttrFilter attributes;
  attributes.Attributes.Set(acHidden, true);
  const std::pair<TFilter*, const char*> kinds[] = {
      {&folders, "filter-editor-folder"}, {&size, "filter-editor-size"}, {&attributes, "filter-editor-attr"}};
  for (const auto& [filter, name] : kinds) {
    filterForm.Prepare(filter, Path("data/Documents").string(), job);
    Show(filterForm);
    Save(filterForm, name);
    filterForm.hide();
  }

  // The folder pair editor, with the target's placeholders open.
  TFolderPair pair(Path("data/Documents").string(), "/backup/<JobName>/<Year>", true, true);
  TClientOption clientOptions;
  TFormFolder folderForm;
  folderForm.SetupFolderEditor(false, job, pair, clientOptions, true);
  Show(folderForm);
  Save(folderForm, "folder-pair-editor");
  QMenu& menu = folderForm.Menu(TFormFolder::sdTarget);
  auto* target = folderForm.findChild<QToolButton*>("BrowseTarget");
  OpenMenu(menu, target->mapToGlobal(QPoint(0, target->height())));
  for (QAction* action : menu.actions()) {
    if (action->menu() == nullptr) continue;
    menu.setActiveAction(action);
    OpenMenu(*action->menu(), menu.mapToGlobal(menu.actionGeometry(action).topRight()));
  }
  SaveScreen(QRect(folderForm.frameGeometry().topLeft(), QSize(900, 760)), "folder-pair-path-variables");
  menu.close();
  folderForm.hide();

  // OK on a missing folder asks to create it; a target equal to the source
  // is refused. Each box is saved as it shows, then answered.
  const auto saveBox = [&](const char* name, QMessageBox::StandardButton button) {
    return [this, name, button](QWidget& modal) {
      auto& box = static_cast<QMessageBox&>(modal);
      // Laid out once it has its full size.
      WaitGui([&] { return box.isVisible() && box.width() > 200; });
      QApplication::processEvents();
      Save(box, name);
      QMetaObject::invokeMethod(box.button(button), "click", Qt::QueuedConnection);
    };
  };
  TFolderPair missing(Path("data/Documents").string(), Path("backup/Documents 2027").string(), true, true);
  std::filesystem::create_directories(Path("data/Documents"));
  folderForm.SetupFolderEditor(true, job, missing, clientOptions, true);
  Show(folderForm);
  {
    ModalAnswerer answerer;
    answerer.Expect(saveBox("folder-pair-create-prompt", QMessageBox::Cancel));
    folderForm.accept();
    EXPECT_TRUE(answerer.AllAnswered());
  }
  folderForm.Field(TFormFolder::sdTarget)
      .setCurrentText(QString::fromStdString(Path("data/Documents").string()));
  {
    ModalAnswerer answerer;
    answerer.Expect(saveBox("folder-pair-same-folder-warning", QMessageBox::Ok));
    folderForm.accept();
    EXPECT_TRUE(answerer.AllAnswered());
  }
  folderForm.reject();
}

// The job editor's Misc page: as it opens (tri-state nodes collapsed), with
// the log's info types open (mixed states), with a choice's list open and
// with a path field being edited.
TEST_F(EditorScreenshots, DISABLED_MiscPage) {
  TJob job("Documents");
  auto& mail = job.Options->GetGroup<TReportingOption>();
  mail.Enabled = true;
  mail.Recipients = "ops@example.org";
  job.Options->GetGroup<TDeletionOption>().Folder = "/media/backup/.deleted/<JobName>";
  TClientOption clientOptions;
  TConnectionManager connections;
  TFormJob form(clientOptions, connections);
  form.SetupEditor(job, nullptr, false);
  form.resize(640, 560);
  Show(form);
  form.Pages()->setCurrentIndex(4);
  QApplication::processEvents();
  Save(form, "job-misc");

  TOptionTree& tree = form.OptionTree();
  const TMiscData& root = *tree.Model().Root();
  const TMiscData& infoTypes = *root.GetChild(okLog)->GetChild(0)->GetChild(2);
  tree.setExpanded(tree.Model().IndexOf(infoTypes, TOptionTreeModel::ocOptions), true);
  for (const auto& group : infoTypes.Children)
    tree.setExpanded(tree.Model().IndexOf(*group, TOptionTreeModel::ocOptions), true);
  tree.scrollTo(tree.Model().IndexOf(infoTypes, TOptionTreeModel::ocOptions),
                QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  Save(form, "job-misc-mixed");

  const auto edit = [&](const TMiscData& node) {
    tree.setFocus();
    tree.scrollTo(tree.Model().IndexOf(node, TOptionTreeModel::ocOptions),
                  QAbstractItemView::PositionAtCenter);
    tree.setCurrentIndex(tree.Model().IndexOf(node, TOptionTreeModel::ocValues));
    QApplication::processEvents();
    return tree.EditLink().Editor();
  };
  if (auto* combo = qobject_cast<QComboBox*>(edit(*root.GetChild(okComparison)->GetChild(0)))) {
    combo->showPopup();
    WaitGui([&] { return combo->view()->isVisible(); });
    SaveScreen(form.frameGeometry().adjusted(0, 0, 0, 40), "job-misc-choice-editor");
    combo->hidePopup();
  } else {
    ADD_FAILURE() << "no choice editor";
  }
  tree.CancelEditing();
  EXPECT_NE(qobject_cast<TBrowseEdit*>(edit(*root.GetChild(okDeletion)->GetChild(0))), nullptr);
  Save(form, "job-misc-browse-field");
  form.done(QDialog::Rejected);
}

}  // namespace
}  // namespace palvero::test

// The job editor's option tree ("Misc Optio&ns"): the nine option pages of
// a job as a tree with the columns "Options" and "Values", check boxes and
// radio buttons on the options, and in-place editors on the values.
//
// Keys: Enter in "Options" moves to "Values"; Enter in "Values" edits it;
// Left in "Values" moves to "Options"; Right in "Options" moves to
// "Values" when the node has an editor and no hidden children. Moving onto
// an editable value starts editing it.
#pragma once

#include <QTreeView>

namespace palvero {

class TMiscData;
class TOptionTreeModel;
class TPropertyEditLink;

class TOptionTree : public QTreeView {
  Q_OBJECT

 public:
  explicit TOptionTree(QWidget* parent = nullptr);

  // Shows the pages below `root` (filled by TJobOptions::FillProperties):
  // tri-state nodes collapsed, all others expanded. The tree edits the
  // nodes in place and keeps a pointer to them until Unload.
  void Load(TMiscData& root);
  // Ends any editing without storing and forgets the nodes; call it before
  // freeing them.
  void Unload();

  bool IsEditing() const;
  // Ends the open in-place editor without storing its value. A dialog's
  // reject() asks this first, so Escape never closes it while editing.
  // False when nothing was being edited.
  bool CancelEditing();
  // Stores the open editor's value and ends editing (before reading the
  // pages back on OK).
  void FinishEditing();

  // The column widths "MiscColWidth1" and "MiscColWidth2" of the user's
  // settings.
  void RestoreColumnWidths();
  void SaveColumnWidths() const;

  TOptionTreeModel& Model() const { return *model_; }
  TPropertyEditLink& EditLink() const { return *link_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool HandleKey(int key);
  void CollapseTriStates(const QModelIndex& parent);

  TOptionTreeModel* model_;
  TPropertyEditLink* link_;
};

}  // namespace palvero

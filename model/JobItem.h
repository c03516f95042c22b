// TJobItem: a node of the job tree, either a folder of jobs (TJobLocation)
// or a job (TJob). Server and client call the same virtual operations on any
// node: persistence on disk, the property list, the "can" predicates that
// enable commands, the schedule commands, the counts and the texts of the
// client's tree columns. Items are identified between client and server by
// their tree path ("\" for the root, "\Folder\Job" below it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/Cloneable.h"
#include "model/DateTime.h"

namespace palvero {

class TInfo;
class TJob;
class TJobLocation;

// Job status (vocabulary tables 46 and 47).
enum TJobStatus : std::uint8_t {
  jsNormal = 0,  // shown as "Idle"
  jsEditing = 1,
  jsWaiting = 2,
  jsRunning = 3,
  jsPaused = 4
};
inline constexpr int kJobStatusCount = 5;

// Image indexes of the client's image list used by the job tree.
inline constexpr int kLocationImage = 4;
inline constexpr int kJobImage = 6;
inline constexpr int kScheduledJobImage = 7;
inline constexpr int kEditingJobImage = 8;
inline constexpr int kBusyJobImage = 10;
inline constexpr int kPausedJobImage = 11;
inline constexpr int kErrorImage = 26;
inline constexpr int kWarningImage = 27;

// Columns of the client's job tree (vocabulary table 50).
enum TJobTreeColumn : int {
  jcName = 0,
  jcLastRun = 1,
  jcResult = 2,
  jcFrequency = 3,
  jcNextLaunch = 4,
  jcStatus = 5
};

// Longest name in bytes: a job's file name adds ".pvj" and must still fit
// the file system's 255-byte limit for one path component.
inline constexpr size_t kMaxItemNameBytes = 251;

// True for a name that may become a file or directory name inside the jobs
// folder: not empty, not "." or "..", no "/" or "\" (which would leave the
// folder or break tree paths), no control character, well-formed UTF-8
// (the job file's XML could not carry it otherwise), at most
// kMaxItemNameBytes bytes. Every name that reaches the file system passes
// this test first, so no path outside the jobs folder can be built from a
// name that came from a client or a job file.
bool IsValidItemName(std::string_view name);

class TJobItem : public TCloneable {
 public:
  // A job's file name without ".pvj", a location's directory name; for the
  // root location the absolute path of the jobs folder.
  std::string Name;
  // The containing location; null for the root. Not owned.
  TJobLocation* Parent = nullptr;

  // Slot 1: copies Name and Parent.
  void Assign(const TCloneable& source) override;
  // Slot 2: writes the attribute "Name" on the given element (subclasses
  // append their own element and call this on it).
  void SaveToXml(pugi::xml_node element) const override;
  // Slot 3: reads the attribute "Name", keeping the current name when it is
  // missing. An item that already sits in a tree also keeps its name when
  // the new one is not a valid item name, so that a received document can
  // never point it outside the jobs folder.
  void LoadFromXml(pugi::xml_node element, const std::string& version) override;

  // Slots 4 to 7: the item on disk. Failures are not errors for the
  // callers (they see a failed rename by the unchanged name); the results
  // tell whether everything was done.
  virtual bool SaveToDisk() const = 0;
  virtual bool LoadFromDisk() = 0;
  virtual bool DeleteFromDisk() const = 0;
  // Refuses names that fail IsValidItemName; false leaves Name unchanged.
  // Does not check that the name is free among the siblings: callers do.
  virtual bool Rename(const std::string& newName) = 0;
  // Slot 8: the property list shown for the item.
  virtual void Describe(TInfo& info) const = 0;

  // Slots 9 to 24: predicates.
  virtual bool IsJob() const { return false; }
  virtual bool CanEditProperties() const { return false; }
  virtual bool IsEditing() const { return false; }
  virtual bool CanRename() const { return CanDelete(); }
  virtual bool CanDelete() const = 0;
  virtual bool CanCopy() const { return true; }
  virtual bool CanCut() const { return CanDelete(); }
  virtual bool CanEnable() const = 0;
  virtual bool CanDisable() const = 0;
  virtual bool CanBringForward() const = 0;
  virtual bool CanPostpone() const = 0;
  virtual bool CanRun() const { return false; }
  virtual bool CanPause() const = 0;
  virtual bool CanStop() const = 0;
  virtual bool CanSimulate() const { return false; }
  virtual bool CanAutoRun() const { return false; }

  // Slots 25 to 29: schedule commands, at the moment `now`.
  virtual void Enable(TDateTime now = Now()) = 0;
  virtual void Disable() = 0;
  virtual void BringForward(TDateTime now = Now()) = 0;
  virtual void Postpone(TDateTime now = Now()) = 0;
  virtual void Reschedule(TDateTime now = Now()) = 0;

  // Slot 30: the root location of the tree; null for a job without parent.
  virtual TJobLocation* GetRoot() = 0;
  const TJobLocation* GetRoot() const { return const_cast<TJobItem*>(this)->GetRoot(); }
  // Slot 31: replaces `job` by a job of this subtree that launches earlier
  // (or by any scheduled one when `job` is null).
  virtual void FindNextLaunch(TJob*& job) = 0;
  // Slot 32.
  virtual int ChildCount() const { return 0; }
  // Slot 33: icon of one column of the client's tree; -1 for none.
  virtual int GetImageIndex(int column) const = 0;

  // Slots 34 to 39: counts over the subtree.
  virtual int JobCount() const = 0;
  virtual int LocationCount() const = 0;
  virtual int CountByStatus(int status) const = 0;
  virtual int ScheduledCount() const = 0;
  virtual int ErrorCount() const = 0;
  virtual int WarningCount() const = 0;

  // Slots 40 to 46: texts of the client's tree columns.
  virtual std::string GetNameText() const { return Name; }
  virtual std::string GetNameSuffix() const { return {}; }
  virtual std::string GetLastRunText() const { return {}; }
  virtual std::string GetResultText() const = 0;
  virtual std::string GetFrequencyText() const { return {}; }
  virtual std::string GetNextLaunchText() const { return {}; }
  virtual std::string GetStatusText() const = 0;

  // File-system path: the root's Name, then the names below it joined by "/".
  std::string GetPath() const;
  // "\" for the root, "\A", "\A\B" below it.
  std::string GetTreePath() const;
  // The item at a tree path, looked up from the root without regard to
  // letter case; the root for "", "\" and "\\"; null when nothing is there.
  TJobItem* FindItem(std::string_view treePath);
  // As FindItem, but only a location (a job found there gives null).
  TJobLocation* FindLocation(std::string_view treePath);
  // True when `item` is this node or one of its ancestors.
  bool IsWithin(const TJobItem* item) const;

  // Client: whether this item may be dropped into `target` (copied, or
  // moved when `move` is set).
  bool CanDropInto(const TJobItem* target, bool move) const;

 protected:
  // The icon of the result column, shared by jobs and locations.
  int ResultImageIndex() const;
};

}  // namespace palvero

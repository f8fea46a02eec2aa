/*
 * Holds the download state and the share actions of web files in memory and converts both to and
 * from database rows. The downloaded getters combine a stored flag with a look at the disk, while
 * cloning and row writing use the raw flag, so the two can differ for one object. A share info
 * owns the action pointers in its list and deletes them when they are removed, replaced or cleared
 * and when it is destroyed. Changes to that list move a global counter that tells file lists when
 * their order may be out of date.
 */
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "kestrinptappmodule/mmessager/MMFileSize.h"

namespace ns_orva_messager {

namespace {

// A local copy counts only when it is there with some content.
bool InfoFileHasContent(const Jvt::CStringW& path) { return !path.IsEmpty() && GetFileSize64(path.GetString()) > 0; }

}  // namespace

// Passes on the raw flags, not the results of IsDownloaded and IsPreviewDownloaded, so a copy made
// while the file is missing still reports it once the file is back.
IOrvaFileDownloadInfo* COrvaFileDownloadInfo::Clone() const {
  auto* copy = new COrvaFileDownloadInfo;
  copy->SetDownloaded(isDownloaded);
  copy->SetWebFileId(webFileId);
  copy->SetState(state);
  copy->SetLocalPath(localPath);
  copy->SetPreviewDownloaded(isPreviewDownloaded);
  copy->SetPreviewPath(previewPath);
  copy->SetTransferredSize(transferredSize);
  return copy;
}

// The disk is asked on every call, so the answer can change without any setter: a set flag with an
// empty path or a deleted file gives false.
bool COrvaFileDownloadInfo::IsDownloaded() const { return isDownloaded != 0 && InfoFileHasContent(localPath); }

bool COrvaFileDownloadInfo::IsPreviewDownloaded() const {
  return isPreviewDownloaded != 0 && InfoFileHasContent(previewPath);
}

void COrvaFileDownloadInfo::ReadFromRecord(const orva_data::FileDownloadInfoDBRecord_s& row) {
  localPath = row.text1;
  previewPath = row.text2;
  isDownloaded = row.number1;
  isPreviewDownloaded = row.number2;
  state = row.state;
  // The column is signed and the field is not: a stored -5 becomes 0 here, where a plain cast
  // would give a huge size.
  transferredSize = row.number3 > 0 ? static_cast<uint64_t>(row.number3) : 0;
  webFileId = row.webFileId;
}

void COrvaFileDownloadInfo::WriteToRecord(orva_data::FileDownloadInfoDBRecord_s& out) const {
  out.text1 = localPath;
  out.text2 = previewPath;
  out.number1 = isDownloaded;
  out.number2 = isPreviewDownloaded;
  out.state = state;
  // A size above the column's maximum is stored as that maximum; a plain cast could turn it
  // negative, and ReadFromRecord would then give 0.
  out.number3 = static_cast<decltype(out.number3)>(
      std::min<uint64_t>(transferredSize, static_cast<uint64_t>(std::numeric_limits<decltype(out.number3)>::max())));
  out.webFileId = webFileId;
}

namespace {
// Relaxed order is enough for a number that is only compared for change; it does not make the
// share lists themselves usable from several threads.
std::atomic<uint64_t> g_fileListTimeEpoch{0};
}  // namespace

uint64_t FileListTimeEpoch() { return g_fileListTimeEpoch.load(std::memory_order_relaxed); }
void TouchFileListTime() { g_fileListTimeEpoch.fetch_add(1, std::memory_order_relaxed); }

IOrvaShareAction* COrvaFileShareAction::Clone() const {
  auto* copy = new COrvaFileShareAction;
  copy->SetShareRef(shareRef);
  copy->SetSharee(sharee);
  copy->SetShareTime(shareTime);
  copy->SetFileId(fileId);
  return copy;
}

void COrvaFileShareAction::ReadFromRecord(const orva_data::FileShareInfoDBRecord_s& row) {
  fileId = row.webFileId;
  sharee = row.firstText;
  shareTime = row.shareTime;
  shareRef = row.lastText;
}

void COrvaFileShareAction::WriteToRecord(orva_data::FileShareInfoDBRecord_s& out) const {
  out.webFileId = fileId;
  out.firstText = sharee;
  out.shareTime = shareTime;
  out.lastText = shareRef;
}

COrvaFileShareInfo::~COrvaFileShareInfo() {
  for (IOrvaShareAction* action : actions) delete action;
}

// Null entries are left out, so the copy can have fewer actions than the source. The copies go
// straight into the list and not through AddAction, which would move the epoch.
IOrvaFileShareInfo* COrvaFileShareInfo::Clone() const {
  auto* copy = new COrvaFileShareInfo;
  copy->SetWebFileId(webFileId);
  for (IOrvaShareAction* action : actions) {
    if (action == nullptr) continue;
    if (IOrvaShareAction* actionCopy = action->Clone()) copy->actions.push_back(actionCopy);
  }
  return copy;
}

IOrvaShareAction* COrvaFileShareInfo::GetActionAt(uint64_t index) const {
  return index < actions.size() ? actions[index] : nullptr;
}

// Every stored action is deleted, so the given list must not contain any of the stored pointers:
// they would be taken over already freed. The epoch moves even when both lists are empty.
void COrvaFileShareInfo::SetActions(const ShareActionList& given) {
  // A list that is the stored one itself would be freed before it is taken.
  if (&given == &actions) return;
  TouchFileListTime();
  ClearActions();
  actions = given;
}

// The info deletes each entry once, so an action must not be added twice or belong to another info
// as well.
void COrvaFileShareInfo::AddAction(IOrvaShareAction* action) {
  if (action == nullptr) return;
  TouchFileListTime();
  actions.push_back(action);
}

// Looks for the pointer itself, not for equal content. The result is true for any non-null action,
// also one that is not in the list; such an action is not deleted and stays with the caller.
bool COrvaFileShareInfo::RemoveAction(IOrvaShareAction* action) {
  if (action == nullptr) return false;
  auto it = std::find(actions.begin(), actions.end(), action);
  if (it != actions.end()) {
    TouchFileListTime();
    actions.erase(it);
    delete action;
  }
  return true;
}

void COrvaFileShareInfo::ClearActions() {
  if (!actions.empty()) TouchFileListTime();
  for (IOrvaShareAction* action : actions) delete action;
  actions.clear();
}

// Reorders the stored list, so an index used with GetActionAt before the call may give another
// action after it. Share times 30, null, 10 become 10, 30, null and the action with 10 is
// returned; the result is null for an empty list or one with only null entries.
IOrvaShareAction* COrvaFileShareInfo::GetEarliestAction() {
  if (actions.empty()) return nullptr;
  const auto earlier = [](IOrvaShareAction* a, IOrvaShareAction* b) {
    if (a == nullptr) return false;
    if (b == nullptr) return true;
    return a->GetShareTime() < b->GetShareTime();
  };
  // Lists ask for every file's earliest action, and the actions are mostly in order already:
  // a stable sort of sorted actions changes nothing but costs a buffer.
  if (!std::is_sorted(actions.begin(), actions.end(), earlier)) {
    std::stable_sort(actions.begin(), actions.end(), earlier);
  }
  return actions.front();
}

std::vector<COrvaFileShareAction*> COrvaFileShareInfo::GetShareActions() const {
  std::vector<COrvaFileShareAction*> out;
  for (IOrvaShareAction* action : actions) {
    // The cast gives null for a null entry and for another implementation of the interface, so
    // both are dropped. The pointers returned still belong to this info.
    if (auto* own = dynamic_cast<COrvaFileShareAction*>(action)) out.push_back(own);
  }
  return out;
}

bool COrvaFileShareInfo::RemoveShareAction(COrvaFileShareAction* given) {
  if (given == nullptr) return false;
  orva_data::FileShareInfoDBRecord_s wanted;
  // The comparison goes through rows, so the given action may be a separate object built from the
  // same data. The search stops at the first match, so one call removes one entry at most.
  given->WriteToRecord(wanted);
  auto it = std::find_if(actions.begin(), actions.end(), [&](IOrvaShareAction* action) {
    if (action == given) return true;
    auto* own = dynamic_cast<COrvaFileShareAction*>(action);
    if (own == nullptr) return false;
    orva_data::FileShareInfoDBRecord_s row;
    own->WriteToRecord(row);
    return row.webFileId == wanted.webFileId && row.firstText == wanted.firstText &&
           row.shareTime == wanted.shareTime && row.lastText == wanted.lastText;
  });
  if (it == actions.end()) return false;
  TouchFileListTime();
  delete *it;
  actions.erase(it);
  return true;
}

// With the stored flag at 1 on both sides, the result is still false once a's local file is gone,
// because a's computed flag is then false.
bool IsDownloadInfoEqual(const IOrvaFileDownloadInfo& a, const COrvaFileDownloadInfo& b) {
  return a.IsDownloaded() == (b.isDownloaded != 0) && a.IsPreviewDownloaded() == (b.isPreviewDownloaded != 0) &&
         a.GetState() == b.state && a.GetTransferredSize() == b.transferredSize && a.GetWebFileId() == b.webFileId &&
         a.GetLocalPath() == b.localPath && a.GetPreviewPath() == b.previewPath;
}

// Freezes a's disk check into the stored flags: a set flag whose file is missing arrives as 0. The
// web file id is copied too, so a caller that duplicates for another id must set that id
// afterwards.
void CopyDownloadInfo(const IOrvaFileDownloadInfo& from, COrvaFileDownloadInfo& to) {
  to.isDownloaded = from.IsDownloaded() ? 1 : 0;
  to.isPreviewDownloaded = from.IsPreviewDownloaded() ? 1 : 0;
  to.state = from.GetState();
  to.transferredSize = from.GetTransferredSize();
  to.previewPath = from.GetPreviewPath();
  to.localPath = from.GetLocalPath();
  to.webFileId = from.GetWebFileId();
}

bool IsShareInfoEqual(const COrvaFileShareInfo& a, const COrvaFileShareInfo& b) {
  if (a.GetFileID() != b.GetFileID()) return false;
  // Null entries and actions of other classes are dropped before the sizes are compared, so they
  // cannot make two infos differ.
  const std::vector<COrvaFileShareAction*> left = a.GetShareActions();
  const std::vector<COrvaFileShareAction*> right = b.GetShareActions();
  if (left.size() != right.size()) return false;
  auto rowOf = [](const COrvaFileShareAction* action) {
    orva_data::FileShareInfoDBRecord_s row;
    if (action) action->WriteToRecord(row);
    return row;
  };
  for (const COrvaFileShareAction* x : left) {
    const orva_data::FileShareInfoDBRecord_s rx = rowOf(x);
    const bool found = std::any_of(right.begin(), right.end(), [&](const COrvaFileShareAction* y) {
      const orva_data::FileShareInfoDBRecord_s ry = rowOf(y);
      return rx.shareTime == ry.shareTime && rx.webFileId == ry.webFileId && rx.firstText == ry.firstText &&
             rx.lastText == ry.lastText;
    });
    if (!found) return false;
  }
  return true;
}

}  // namespace ns_orva_messager

// The local transfer state of a web file (download info) and the places it was shared to (share
// info with its actions). The data model keeps one of each per web file and binds it to every
// file object that shows that web file, so all of them show one state.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

// Counts the changes of share actions in the share infos (added, removed, replaced), which move
// the files that show them within the file lists; the lists keep their orders while it is
// unchanged. Copies and infos being destroyed do not count.
uint64_t FileListTimeEpoch();
void TouchFileListTime();

class IOrvaFileDownloadInfo {
 public:
  virtual ~IOrvaFileDownloadInfo() = default;
  // The caller owns the copy.
  virtual IOrvaFileDownloadInfo* Clone() const = 0;  // 1
  virtual Jvt::CStringW GetLocalPath() const = 0;  // 2
  virtual void SetLocalPath(const Jvt::CStringW& path) = 0;  // 3
  virtual Jvt::CStringW GetPreviewPath() const = 0;  // 4
  virtual void SetPreviewPath(const Jvt::CStringW& path) = 0;  // 5
  virtual bool IsDownloading() const = 0;  // 6
  // The flag, and the local copy exists with a size above 0.
  virtual bool IsDownloaded() const = 0;  // 7
  virtual void SetDownloaded(int32_t downloaded) = 0;  // 8
  virtual int32_t GetState() const = 0;  // 9
  virtual void SetState(int32_t state) = 0;  // 10
  virtual uint64_t GetTransferredSize() const = 0;  // 11
  virtual void SetTransferredSize(uint64_t size) = 0;  // 12
  virtual Jvt::CStringW GetWebFileId() const = 0;  // 13
  virtual void SetWebFileId(const Jvt::CStringW& id) = 0;  // 14
  virtual bool IsPreviewDownloading() const = 0;  // 15
  virtual bool IsPreviewDownloaded() const = 0;  // 16
  virtual void SetPreviewDownloaded(int32_t downloaded) = 0;  // 17
};

class IOrvaShareAction {
 public:
  virtual ~IOrvaShareAction() = default;
  virtual IOrvaShareAction* Clone() const = 0;  // 1
  virtual void SetShareTime(int64_t time) = 0;  // 2
  virtual int64_t GetShareTime() const = 0;  // 3
  virtual void SetSharee(const Jvt::CStringW& sharee) = 0;  // 4
  virtual Jvt::CStringW GetSharee() const = 0;  // 5
  virtual void SetFileId(const Jvt::CStringW& id) = 0;  // 6
  virtual Jvt::CStringW GetFileId() const = 0;  // 7
  virtual void SetShareRef(const Jvt::CStringW& ref) = 0;  // 8
  virtual Jvt::CStringW GetShareRef() const = 0;  // 9
};

using ShareActionList = std::vector<IOrvaShareAction*>;

class IOrvaFileShareInfo {
 public:
  // Deletes every action.
  virtual ~IOrvaFileShareInfo() = default;
  virtual IOrvaFileShareInfo* Clone() const = 0;  // 1
  virtual void SetWebFileId(const Jvt::CStringW& id) = 0;  // 2
  virtual Jvt::CStringW GetWebFileId() const = 0;  // 3
  virtual uint64_t GetActionCount() const = 0;  // 4
  virtual IOrvaShareAction* GetActionAt(uint64_t index) const = 0;  // 5
  virtual ShareActionList& GetActions() = 0;  // 6
  // Deletes the stored actions and takes the given ones over.
  virtual void SetActions(const ShareActionList& actions) = 0;  // 7
  virtual void AddAction(IOrvaShareAction* action) = 0;  // 8
  virtual bool RemoveAction(IOrvaShareAction* action) = 0;  // 9
  virtual void ClearActions() = 0;  // 10
  // Sorts the stored list by share time, earliest first (stable, null entries last).
  virtual IOrvaShareAction* GetEarliestAction() = 0;  // 11
};

class COrvaFileDownloadInfo : public IOrvaFileDownloadInfo {
 public:
  COrvaFileDownloadInfo() = default;
  ~COrvaFileDownloadInfo() override = default;

  IOrvaFileDownloadInfo* Clone() const override;
  Jvt::CStringW GetLocalPath() const override { return localPath; }
  void SetLocalPath(const Jvt::CStringW& path) override { localPath = path; }
  Jvt::CStringW GetPreviewPath() const override { return previewPath; }
  void SetPreviewPath(const Jvt::CStringW& path) override { previewPath = path; }
  bool IsDownloading() const override { return state == 10; }
  bool IsDownloaded() const override;
  void SetDownloaded(int32_t downloaded) override { isDownloaded = downloaded; }
  int32_t GetState() const override { return state; }
  void SetState(int32_t s) override { state = s; }
  uint64_t GetTransferredSize() const override { return transferredSize; }
  void SetTransferredSize(uint64_t size) override { transferredSize = size; }
  Jvt::CStringW GetWebFileId() const override { return webFileId; }
  void SetWebFileId(const Jvt::CStringW& id) override { webFileId = id; }
  bool IsPreviewDownloading() const override { return state == 14; }
  bool IsPreviewDownloaded() const override;
  void SetPreviewDownloaded(int32_t downloaded) override { isPreviewDownloaded = downloaded; }

  // The data model's row: every column into its field and back, as given (the data model maps
  // stored states).
  virtual Jvt::CStringW GetWebFileID() const { return webFileId; }
  virtual void SetWebFileID(const Jvt::CStringW& id) { webFileId = id; }
  virtual void ReadFromRecord(const orva_data::FileDownloadInfoDBRecord_s& row);
  virtual void WriteToRecord(orva_data::FileDownloadInfoDBRecord_s& out) const;

  Jvt::CStringW localPath;
  Jvt::CStringW previewPath;
  Jvt::CStringW webFileId;
  int32_t isDownloaded = 0;
  int32_t isPreviewDownloaded = 0;
  int32_t state = 0;
  uint64_t transferredSize = 0;
};

class COrvaFileShareAction : public IOrvaShareAction {
 public:
  COrvaFileShareAction() = default;
  ~COrvaFileShareAction() override = default;

  IOrvaShareAction* Clone() const override;
  void SetShareTime(int64_t time) override { shareTime = time; }
  int64_t GetShareTime() const override { return shareTime; }
  void SetSharee(const Jvt::CStringW& s) override { sharee = s; }
  Jvt::CStringW GetSharee() const override { return sharee; }
  void SetFileId(const Jvt::CStringW& id) override { fileId = id; }
  Jvt::CStringW GetFileId() const override { return fileId; }
  void SetShareRef(const Jvt::CStringW& ref) override { shareRef = ref; }
  Jvt::CStringW GetShareRef() const override { return shareRef; }

  // The data model's share row (web file id, sharee, share time, share reference).
  virtual void ReadFromRecord(const orva_data::FileShareInfoDBRecord_s& row);
  virtual void WriteToRecord(orva_data::FileShareInfoDBRecord_s& out) const;

  int64_t shareTime = 0;
  Jvt::CStringW sharee;
  Jvt::CStringW fileId;
  Jvt::CStringW shareRef;
};

class COrvaFileShareInfo : public IOrvaFileShareInfo {
 public:
  COrvaFileShareInfo() = default;
  ~COrvaFileShareInfo() override;
  COrvaFileShareInfo(const COrvaFileShareInfo&) = delete;
  COrvaFileShareInfo& operator=(const COrvaFileShareInfo&) = delete;

  IOrvaFileShareInfo* Clone() const override;
  void SetWebFileId(const Jvt::CStringW& id) override { webFileId = id; }
  Jvt::CStringW GetWebFileId() const override { return webFileId; }
  uint64_t GetActionCount() const override { return actions.size(); }
  IOrvaShareAction* GetActionAt(uint64_t index) const override;
  ShareActionList& GetActions() override {
    TouchFileListTime();  // the caller may change the list
    return actions;
  }
  void SetActions(const ShareActionList& given) override;
  void AddAction(IOrvaShareAction* action) override;
  bool RemoveAction(IOrvaShareAction* action) override;
  void ClearActions() override;
  IOrvaShareAction* GetEarliestAction() override;

  // The data model's operations over its share rows.
  virtual Jvt::CStringW GetFileID() const { return webFileId; }
  virtual void SetFileID(const Jvt::CStringW& id) { webFileId = id; }
  // The actions that are share actions of this class (the rows the data model writes).
  virtual std::vector<COrvaFileShareAction*> GetShareActions() const;
  // Takes the action over.
  virtual void AddShareAction(COrvaFileShareAction* action) { AddAction(action); }
  virtual void ClearShareActions() { ClearActions(); }
  // Frees its action that is the given one or equal to it in every field; true when it held
  // one (the given object is gone when it was its own).
  virtual bool RemoveShareAction(COrvaFileShareAction* action);

  Jvt::CStringW webFileId;
  ShareActionList actions;  // owned
};

// a's downloaded flags are the computed ones (they look at the disk), b's the stored ones.
bool IsDownloadInfoEqual(const IOrvaFileDownloadInfo& a, const COrvaFileDownloadInfo& b);
// Same web file id and, in any order, actions with equal rows.
bool IsShareInfoEqual(const COrvaFileShareInfo& a, const COrvaFileShareInfo& b);
// Used when a download info is duplicated for another web file id.
void CopyDownloadInfo(const IOrvaFileDownloadInfo& from, COrvaFileDownloadInfo& to);

}  // namespace ns_orva_messager

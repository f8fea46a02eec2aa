// A file object as the data model keeps it (origin, ids, rows, infos), and the factory hook
// that makes one from a row.
// Every object counts itself alive so a test sees what the data model freed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>

#include "kestrinptappmodule/mmessager/MMOrvaFileData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"

namespace ns_orva_messager::testing {

// A download info keeping the row as it was given.
class DownloadInfoDouble final : public COrvaFileDownloadInfo {
 public:
  DownloadInfoDouble() {
    ++Alive();
    Live().insert(this);
  }
  ~DownloadInfoDouble() override {
    --Alive();
    Live().erase(this);
  }
  DownloadInfoDouble(const DownloadInfoDouble&) = delete;
  DownloadInfoDouble& operator=(const DownloadInfoDouble&) = delete;
  static COrvaFileDownloadInfo* Make() { return new DownloadInfoDouble; }
  static int& Alive() {
    static int n = 0;
    return n;
  }
  // The objects not yet freed.
  static std::set<const COrvaFileDownloadInfo*>& Live() {
    static std::set<const COrvaFileDownloadInfo*> live;
    return live;
  }
  Jvt::CStringW GetWebFileID() const override { return row.webFileId; }
  void SetWebFileID(const Jvt::CStringW& id) override { row.webFileId = id; }
  void ReadFromRecord(const orva_data::FileDownloadInfoDBRecord_s& r) override { row = r; }
  void WriteToRecord(orva_data::FileDownloadInfoDBRecord_s& out) const override { out = row; }
  orva_data::FileDownloadInfoDBRecord_s row;
};

class ShareActionDouble final : public COrvaFileShareAction {
 public:
  ShareActionDouble() = default;
  explicit ShareActionDouble(const orva_data::FileShareInfoDBRecord_s& r) : row(r) {}
  static COrvaFileShareAction* Make() { return new ShareActionDouble; }
  void ReadFromRecord(const orva_data::FileShareInfoDBRecord_s& r) override { row = r; }
  void WriteToRecord(orva_data::FileShareInfoDBRecord_s& out) const override { out = row; }
  orva_data::FileShareInfoDBRecord_s row;
};

// A share info owning its actions; counts itself alive.
class ShareInfoDouble final : public COrvaFileShareInfo {
 public:
  ShareInfoDouble() {
    ++Alive();
    Live().insert(this);
  }
  ~ShareInfoDouble() override {
    for (COrvaFileShareAction* a : actions) delete a;
    --Alive();
    Live().erase(this);
  }
  ShareInfoDouble(const ShareInfoDouble&) = delete;
  ShareInfoDouble& operator=(const ShareInfoDouble&) = delete;
  static COrvaFileShareInfo* Make() { return new ShareInfoDouble; }
  static int& Alive() {
    static int n = 0;
    return n;
  }
  static std::set<const COrvaFileShareInfo*>& Live() {
    static std::set<const COrvaFileShareInfo*> live;
    return live;
  }
  Jvt::CStringW GetFileID() const override { return fileId; }
  void SetFileID(const Jvt::CStringW& id) override { fileId = id; }
  std::vector<COrvaFileShareAction*> GetShareActions() const override { return actions; }
  void AddShareAction(COrvaFileShareAction* a) override { actions.push_back(a); }
  void ClearShareActions() override {
    for (COrvaFileShareAction* a : actions) delete a;
    actions.clear();
  }
  bool RemoveShareAction(COrvaFileShareAction* given) override {
    orva_data::FileShareInfoDBRecord_s wanted;
    given->WriteToRecord(wanted);
    auto it = std::find_if(actions.begin(), actions.end(), [&](COrvaFileShareAction* a) {
      if (a == given) return true;
      orva_data::FileShareInfoDBRecord_s r;
      a->WriteToRecord(r);
      return r.webFileId == wanted.webFileId && r.firstText == wanted.firstText && r.shareTime == wanted.shareTime &&
             r.lastText == wanted.lastText;
    });
    if (it == actions.end()) return false;
    delete *it;
    actions.erase(it);
    return true;
  }
  Jvt::CStringW fileId;
  std::vector<COrvaFileShareAction*> actions;
};

// A message file or web file keeping its rows as they were given, over the raw-file class; its
// kind picks whether the data model's picture operations apply to it.
class DataFileDouble final : public COrvaRawFile {
 public:
  enum class Kind { Other, Picture };
  explicit DataFileDouble(int32_t origin = 1, Kind kind = Kind::Other) : COrvaRawFile(Jvt::CStringW()), kind(kind) {
    this->origin = origin;
    fileType = 0;
    ++Alive();
    Live().insert(this);
  }
  ~DataFileDouble() override {
    --Alive();
    Live().erase(this);
  }
  DataFileDouble(const DataFileDouble&) = delete;
  DataFileDouble& operator=(const DataFileDouble&) = delete;

  // A message file made from its row, as the file classes' maker would.
  static DataFileDouble* FromRow(const orva_data::FileDBRecord_s& r) {
    auto* f = new DataFileDouble(1);
    f->row = r;
    f->fileName = r.fileName;
    f->fileType = r.type;
    f->localPath = r.localPath;
    f->fileSize = static_cast<uint64_t>(r.fileSize);
    f->loaded = true;
    return f;
  }
  static IOrvaFile* MakeFromFileRow(const orva_data::FileDBRecord_s& r, IOrvaFileInfoContainer*) { return FromRow(r); }
  // A web file made from its row.
  static IOrvaFile* MakeFromWebFileRow(const orva_data::WebFileInfo_s& r, IOrvaFileInfoContainer*) {
    auto* f = new DataFileDouble(2);
    f->webRow = r;
    f->row.webFileId = r.webFileId;
    f->fileName = r.fileName;
    f->fileSize = static_cast<uint64_t>(r.fileSize);
    f->loaded = true;
    return f;
  }
  static IOrvaFile* DuplicatePicture(IOrvaFile* source, const Jvt::CStringW& owner, int64_t timeMs) {
    auto* f = new DataFileDouble(2, Kind::Picture);
    f->fileName = source->GetFileName();
    f->fileType = source->GetFileType();
    f->webRow.fileName = f->fileName;
    f->webRow.owner = owner;
    f->webRow.timestamp = timeMs;
    return f;
  }
  static void Install() {
    SetOrvaFileFactory({&MakeFromFileRow, &MakeFromWebFileRow, &DownloadInfoDouble::Make, &ShareInfoDouble::Make,
                        &ShareActionDouble::Make, &DuplicatePicture});
  }
  static int& Alive() {
    static int n = 0;
    return n;
  }
  // The objects not yet freed, as the data model's maps hold them.
  static std::set<const IOrvaFile*>& Live() {
    static std::set<const IOrvaFile*> live;
    return live;
  }

  Jvt::CStringW GetPreviewPath() const override { return kind == Kind::Picture ? previewPath : Jvt::CStringW(); }
  Jvt::CStringW GetWebFileID() const override { return row.webFileId; }
  void SetWebFileID(const Jvt::CStringW& id) override {
    row.webFileId = id;
    webRow.webFileId = id;
  }
  Jvt::CStringW GetMessageID() const override { return row.messageId; }
  Jvt::CStringW GetSessionID() const override { return row.sessionId; }
  Jvt::CStringW GetOwnerJID() const override { return origin == 2 ? webRow.owner : row.owner; }
  Jvt::CStringW GetLocalPreviewPath() const override { return previewPath; }
  bool ExportToFileRecord(orva_data::FileDBRecord_s& out) const override {
    if (exportFails) return false;
    out = row;
    out.fileName = fileName;
    out.fileSize = static_cast<int64_t>(fileSize);
    out.localPath = localPath;
    return true;
  }
  bool ExportToWebFileRecord(orva_data::WebFileInfo_s& out) const override {
    if (exportFails) return false;
    out = webRow;
    return true;
  }
  // Only its own path: the rows the data model writes come from the double's fields.
  Jvt::CStringW GetLocalPath() const override { return localPath; }
  void SetLocalPath(const Jvt::CStringW& p) override { localPath = p; }
  void SetDownloadState(int32_t s) override { row.state = s; }
  void SetPictureDownloaded(bool d) override {
    if (kind == Kind::Picture) previewDownloaded = d;
  }

  Kind kind;
  orva_data::FileDBRecord_s row;
  orva_data::WebFileInfo_s webRow;
  bool exportFails = false;
  bool loaded = false;
  Jvt::CStringW previewPath;
  bool previewDownloaded = false;
};

}  // namespace ns_orva_messager::testing

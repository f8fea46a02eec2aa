// What the data model needs of a file object beyond what its message reads: where the object
// comes from, its ids, its database rows and its download and share infos, and how it is freed.
// IOrvaFile implements it; the data model reaches it from an IOrvaFile with DataFileOf. The data
// model makes file objects from rows only through the factory hook, which holds the file
// classes' makers unless a test installs its own.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

class IOrvaFileInfoContainer;
class IOrvaFile;

// The key record of a web file: the id it belongs to and the file's key as narrow text.
struct WebFileKey_s {
  Jvt::CStringW webFileId;
  Jvt::CStringA key;
};

class IOrvaDataFile {
 public:
  // 1 for a message's file, 2 for a web file.
  virtual int32_t GetOrigin() const = 0;
  virtual Jvt::CStringW GetWebFileID() const = 0;
  virtual void SetWebFileID(const Jvt::CStringW& webFileId) = 0;
  virtual Jvt::CStringW GetMessageID() const = 0;
  virtual Jvt::CStringW GetSessionID() const = 0;
  // Who shared the file; the local copy of its preview (empty when it has none).
  virtual Jvt::CStringW GetOwnerJID() const = 0;
  virtual Jvt::CStringW GetLocalPreviewPath() const = 0;
  virtual bool ExportToFileRecord(orva_data::FileDBRecord_s& out) const = 0;
  virtual bool ExportToWebFileRecord(orva_data::WebFileInfo_s& out) const = 0;
  virtual COrvaFileDownloadInfo* GetDownloadInfo() const = 0;
  virtual void SetDownloadInfo(IOrvaFileDownloadInfo* info) = 0;
  virtual COrvaFileShareInfo* GetShareInfo() const = 0;
  virtual void SetShareInfo(IOrvaFileShareInfo* info) = 0;
  virtual WebFileKey_s GetKey() const = 0;
  virtual void SetKey(const WebFileKey_s& key) = 0;
  // The local copy: size, text, path, download state (0 none, 13 downloaded) and, for a file
  // with a picture part, that part's downloaded mark (nothing for other files).
  virtual void SetFileSize(uint64_t size) = 0;
  virtual void SetFileText(const Jvt::CStringW& text) = 0;
  virtual void SetLocalPath(const Jvt::CStringW& path) = 0;
  virtual void SetDownloadState(int32_t state) = 0;
  virtual void SetPictureDownloaded(bool downloaded) = 0;
  // Frees the object; the data model calls it for the files its maps own.
  virtual void Destroy() = 0;

 protected:
  ~IOrvaDataFile() = default;
};

// Makes the file object of a message-file row or of a web-file row, and the info objects
// (null when it cannot).
struct OrvaFileFactory_s {
  IOrvaFile* (*fromFileRow)(const orva_data::FileDBRecord_s& row, IOrvaFileInfoContainer* container) = nullptr;
  IOrvaFile* (*fromWebFileRow)(const orva_data::WebFileInfo_s& row, IOrvaFileInfoContainer* container) = nullptr;
  // An empty download info.
  COrvaFileDownloadInfo* (*newDownloadInfo)() = nullptr;
  // An empty share info and an empty share action.
  COrvaFileShareInfo* (*newShareInfo)() = nullptr;
  COrvaFileShareAction* (*newShareAction)() = nullptr;
  // A new picture web file with the source picture's values, the owner and the time (ms).
  IOrvaFile* (*duplicatePicture)(IOrvaFile* source, const Jvt::CStringW& owner, int64_t timeMs) = nullptr;
};

// Installs the hook (an empty one makes nothing) and answers the installed one.
void SetOrvaFileFactory(const OrvaFileFactory_s& factory);
OrvaFileFactory_s GetOrvaFileFactory();

}  // namespace ns_orva_messager

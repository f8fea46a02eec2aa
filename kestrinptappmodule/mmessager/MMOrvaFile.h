// The file of a message as the message record reads it: its type, paths, size, transfer state
// and typed views. The files and encryption subsystem's file objects implement it (and extend
// it with what their own users need); the message only forwards to it.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

struct FileTransferProgressInfo;
class IOrvaMessage;

class IOrvaPictureFile {
 public:
  virtual Jvt::CStringW GetPreviewPath() const = 0;
  virtual bool IsPreviewDownloaded() const = 0;
  // 14 while the preview download runs, 15 when it failed, 16 when it finished.
  virtual int32_t GetPreviewState() const = 0;

 protected:
  ~IOrvaPictureFile() = default;
};

class IOrvaAudioFile {
 public:
  virtual bool IsPlayed() const = 0;
  virtual void SetPlayed(bool played) = 0;
  virtual int32_t GetDuration() const = 0;

 protected:
  ~IOrvaAudioFile() = default;
};

class IOrvaVideoFile {
 public:
  virtual int32_t GetDuration() const = 0;

 protected:
  ~IOrvaVideoFile() = default;
};

class IOrvaFile {
 public:
  // Files are owned through this interface (a transfer parameter's owner is deleted by it).
  virtual ~IOrvaFile() = default;
  virtual int32_t GetFileType() const = 0;
  // The linked web file's local path when the file is linked to one, else its own.
  virtual Jvt::CStringW GetLocalPath() const = 0;
  virtual Jvt::CStringW GetFileName() const = 0;
  // A further descriptive text of the file (shown when it has no name).
  virtual Jvt::CStringW GetFileText() const = 0;
  virtual int64_t GetFileSize() const = 0;
  virtual int32_t GetTransferState() const = 0;
  virtual int64_t GetTransferredBytes() const = 0;
  virtual bool IsAvailableLocally() const = 0;
  // Whether a message has taken the file as its own.
  virtual bool IsBoundToMessage() const = 0;
  virtual void SetBoundToMessage(bool bound) = 0;
  // The typed views: the file itself when it is of that kind, else null.
  virtual IOrvaPictureFile* AsPicture() const = 0;
  virtual IOrvaAudioFile* AsAudio() const = 0;
  virtual IOrvaVideoFile* AsVideo() const = 0;
  virtual IOrvaFile* AsOtherFile() const = 0;
  virtual IOrvaFile* AsCodeSnippet() const = 0;
  virtual IOrvaFile* AsCloudDriveFile() const = 0;
};

// Answers the transfer state of a message's file (the transfer manager implements it).
class IFileTransferInfoDelegate {
 public:
  // True, with the record filled, while the transfer manager knows a transfer of the message's
  // file (running, or ended with an error).
  virtual bool GetTransferInfo(IOrvaMessage* message, FileTransferProgressInfo& out) = 0;

 protected:
  ~IFileTransferInfoDelegate() = default;
};

}  // namespace ns_orva_messager

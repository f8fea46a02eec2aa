// Doubles of a message's file (every typed view, local availability, transfer state) and of
// the transfer sink, recording what the message asks of them.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"

namespace ns_orva_messager::testing {

// Its kind picks the typed views: picture, audio, video, other file, code snippet or cloud
// drive; none answers every view with null.
class FileDouble : public IOrvaFile, public IOrvaPictureFile, public IOrvaAudioFile, public IOrvaVideoFile {
 public:
  enum class Kind { None, Picture, Audio, Video, Other, CodeSnippet, CloudDrive };
  explicit FileDouble(Kind kind = Kind::Other) : kind(kind) {}
  virtual ~FileDouble() = default;

  int32_t GetFileType() const override { return type; }
  Jvt::CStringW GetLocalPath() const override { return localPath; }
  Jvt::CStringW GetFileName() const override { return name; }
  Jvt::CStringW GetFileText() const override { return text; }
  int64_t GetFileSize() const override { return size; }
  int32_t GetTransferState() const override { return transferState; }
  int64_t GetTransferredBytes() const override { return transferred; }
  bool IsAvailableLocally() const override { return availableLocally; }
  bool IsBoundToMessage() const override { return bound; }
  void SetBoundToMessage(bool b) override { bound = b; ++boundSets; }
  IOrvaPictureFile* AsPicture() const override { return View<IOrvaPictureFile>(Kind::Picture); }
  IOrvaAudioFile* AsAudio() const override { return View<IOrvaAudioFile>(Kind::Audio); }
  IOrvaVideoFile* AsVideo() const override { return View<IOrvaVideoFile>(Kind::Video); }
  IOrvaFile* AsOtherFile() const override { return View<IOrvaFile>(Kind::Other); }
  IOrvaFile* AsCodeSnippet() const override { return View<IOrvaFile>(Kind::CodeSnippet); }
  IOrvaFile* AsCloudDriveFile() const override { return View<IOrvaFile>(Kind::CloudDrive); }

  // Picture view.
  Jvt::CStringW GetPreviewPath() const override { return previewPath; }
  bool IsPreviewDownloaded() const override { return previewDownloaded; }
  int32_t GetPreviewState() const override { return previewState; }
  // Audio and video views.
  bool IsPlayed() const override { return played; }
  void SetPlayed(bool p) override { played = p; }
  int32_t GetDuration() const override { return duration; }

  Kind kind;
  int32_t type = 0;
  Jvt::CStringW localPath, name, text, previewPath;
  int64_t size = 0;
  int32_t transferState = 0;
  int64_t transferred = 0;
  bool availableLocally = false;
  bool bound = false;
  int boundSets = 0;
  bool previewDownloaded = false;
  int32_t previewState = 0;
  bool played = false;
  int32_t duration = 0;

 private:
  template <class V>
  V* View(Kind k) const {
    return kind == k ? const_cast<V*>(static_cast<const V*>(this)) : nullptr;
  }
};

// Reports an active transfer when `active` is set, filling the record with `progress`.
class TransferInfoDouble : public IFileTransferInfoDelegate {
 public:
  virtual ~TransferInfoDouble() = default;
  bool GetTransferInfo(IOrvaMessage* message, FileTransferProgressInfo& out) override {
    ++asks;
    lastMessage = message;
    if (!active) return false;
    out = progress;
    return true;
  }

  bool active = false;
  FileTransferProgressInfo progress;
  int asks = 0;
  IOrvaMessage* lastMessage = nullptr;
};

}  // namespace ns_orva_messager::testing

// The six file classes, the makers that build them from the messenger database's message-file
// and web-file rows, the row mappings in both directions and the web-file comparison.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"

namespace ns_orva_messager {

class IOrvaFileInfoContainer;

// Pictures: JPEG (type 1), PNG (4) and GIF (5), with the local copy of their preview.
class COrvaPictureFile : public IOrvaFile {
 public:
  COrvaPictureFile(const Jvt::CStringW& session, int32_t type) : IOrvaFile(session, type) {}
  IOrvaFile* Clone() const override;
  COrvaPictureFile* AsPictureFile() override { return this; }
  COrvaAudioFile* AsAudioFile() override { return nullptr; }
  COrvaVideoFile* AsVideoFile() override { return nullptr; }
  COrvaRawFile* AsRawFile() override { return nullptr; }
  COrvaCodeSnippetFile* AsCodeSnippetFile() override { return nullptr; }
  COrvaIntegrationFile* AsIntegrationFile() override { return nullptr; }
  bool WriteWebRowExtra(orva_data::WebFileInfo_s&) const override { return true; }
  bool WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const override;
  bool ReadWebRowExtra(const orva_data::WebFileInfo_s&) override { return true; }
  bool ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) override;
  void SetPictureDownloaded(bool downloaded) override { SetPicturePreviewDownloaded(downloaded); }

  void SetPicturePreviewPath(const Jvt::CStringW& path);
  Jvt::CStringW GetPicturePreviewPath() const;
  // The result of a preview download: 16 (or 15 with the preview path cleared) in the state.
  void SetPicturePreviewDownloaded(bool ok);
  bool IsPicturePreviewDownloaded() const;
  bool IsPicturePreviewDownloading() const;

  Jvt::CStringW previewPath;
  int32_t isPreviewDownloaded = 0;
};

// Audio (type 2, voice messages) and video (type 3): the length the chat message carries and a
// further value the message-file row keeps.
class COrvaAudioFile : public IOrvaFile {
 public:
  explicit COrvaAudioFile(const Jvt::CStringW& session) : IOrvaFile(session, 2) {}
  IOrvaFile* Clone() const override;
  COrvaPictureFile* AsPictureFile() override { return nullptr; }
  COrvaAudioFile* AsAudioFile() override { return this; }
  COrvaVideoFile* AsVideoFile() override { return nullptr; }
  COrvaRawFile* AsRawFile() override { return nullptr; }
  COrvaCodeSnippetFile* AsCodeSnippetFile() override { return nullptr; }
  COrvaIntegrationFile* AsIntegrationFile() override { return nullptr; }
  bool WriteWebRowExtra(orva_data::WebFileInfo_s&) const override { return true; }
  bool WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const override;
  bool ReadWebRowExtra(const orva_data::WebFileInfo_s&) override { return true; }
  bool ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) override;

  int32_t GetMediaLength() const { return mediaLength; }
  void SetMediaLength(int32_t length) { mediaLength = length; }
  // Whether the user played the voice message (kept in memory only).
  bool IsPlayed() const { return played; }
  void SetPlayed(bool p) { played = p; }

  int32_t mediaLength = 0;
  int32_t mediaAux = 0;
  bool played = false;
};

class COrvaVideoFile : public IOrvaFile {
 public:
  explicit COrvaVideoFile(const Jvt::CStringW& session) : IOrvaFile(session, 3) {}
  IOrvaFile* Clone() const override;
  COrvaPictureFile* AsPictureFile() override { return nullptr; }
  COrvaAudioFile* AsAudioFile() override { return nullptr; }
  COrvaVideoFile* AsVideoFile() override { return this; }
  COrvaRawFile* AsRawFile() override { return nullptr; }
  COrvaCodeSnippetFile* AsCodeSnippetFile() override { return nullptr; }
  COrvaIntegrationFile* AsIntegrationFile() override { return nullptr; }
  bool WriteWebRowExtra(orva_data::WebFileInfo_s&) const override { return true; }
  bool WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const override;
  bool ReadWebRowExtra(const orva_data::WebFileInfo_s&) override { return true; }
  bool ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) override;

  int32_t GetMediaLength() const { return mediaLength; }
  void SetMediaLength(int32_t length) { mediaLength = length; }

  int32_t mediaLength = 0;
  int32_t mediaAux = 0;
};

// Any other file (type 100).
class COrvaRawFile : public IOrvaFile {
 public:
  explicit COrvaRawFile(const Jvt::CStringW& session) : IOrvaFile(session, 100) {}
  IOrvaFile* Clone() const override;
  COrvaPictureFile* AsPictureFile() override { return nullptr; }
  COrvaAudioFile* AsAudioFile() override { return nullptr; }
  COrvaVideoFile* AsVideoFile() override { return nullptr; }
  COrvaRawFile* AsRawFile() override { return this; }
  COrvaCodeSnippetFile* AsCodeSnippetFile() override { return nullptr; }
  COrvaIntegrationFile* AsIntegrationFile() override { return nullptr; }
  bool WriteWebRowExtra(orva_data::WebFileInfo_s&) const override { return true; }
  bool WriteMessageRowExtra(orva_data::FileDBRecord_s&) const override { return true; }
  bool ReadWebRowExtra(const orva_data::WebFileInfo_s&) override { return true; }
  bool ReadMessageRowExtra(const orva_data::FileDBRecord_s&) override { return true; }
};

// A code snippet (type 6).
class COrvaCodeSnippetFile : public IOrvaFile {
 public:
  explicit COrvaCodeSnippetFile(const Jvt::CStringW& session) : IOrvaFile(session, 6) {}
  IOrvaFile* Clone() const override;
  COrvaPictureFile* AsPictureFile() override { return nullptr; }
  COrvaAudioFile* AsAudioFile() override { return nullptr; }
  COrvaVideoFile* AsVideoFile() override { return nullptr; }
  COrvaRawFile* AsRawFile() override { return nullptr; }
  COrvaCodeSnippetFile* AsCodeSnippetFile() override { return this; }
  COrvaIntegrationFile* AsIntegrationFile() override { return nullptr; }
  bool WriteWebRowExtra(orva_data::WebFileInfo_s&) const override { return true; }
  bool WriteMessageRowExtra(orva_data::FileDBRecord_s&) const override { return true; }
  bool ReadWebRowExtra(const orva_data::WebFileInfo_s&) override { return true; }
  bool ReadMessageRowExtra(const orva_data::FileDBRecord_s&) override { return true; }
};

// A file kept on a cloud drive (type 7); its record travels as JSON in both rows.
class COrvaIntegrationFile : public IOrvaFile {
 public:
  explicit COrvaIntegrationFile(const Jvt::CStringW& session) : IOrvaFile(session, 7) {}
  IOrvaFile* Clone() const override;
  COrvaPictureFile* AsPictureFile() override { return nullptr; }
  COrvaAudioFile* AsAudioFile() override { return nullptr; }
  COrvaVideoFile* AsVideoFile() override { return nullptr; }
  COrvaRawFile* AsRawFile() override { return nullptr; }
  COrvaCodeSnippetFile* AsCodeSnippetFile() override { return nullptr; }
  COrvaIntegrationFile* AsIntegrationFile() override { return this; }
  bool WriteWebRowExtra(orva_data::WebFileInfo_s& row) const override;
  bool WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const override;
  bool ReadWebRowExtra(const orva_data::WebFileInfo_s& row) override;
  bool ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) override;

  IntegrationFileInfo info;
};

// The file object of a message-file row (types 1, 2, 3, 4, 5, 6, 7 and 100; null for any other)
// and of a web-file row (type from the extension, kind exactly 64 a code snippet, exactly 128 a
// cloud-drive file). With a container the web file's download and share infos are bound.
IOrvaFile* CreateFileFromMessageRow(const orva_data::FileDBRecord_s& row, IOrvaFileInfoContainer* container);
IOrvaFile* CreateOrvaFileObject(const orva_data::WebFileInfo_s& row, IOrvaFileInfoContainer* container);

// The row mappings; each answers what the class's row-extra step answers.
bool FillFileRecordFromOrvaFile(const IOrvaFile& file, orva_data::FileDBRecord_s& row);
bool ReadMessageFileRow(IOrvaFile& file, const orva_data::FileDBRecord_s& row);
// As ReadMessageFileRow for a row whose transfer was interrupted: uploading (1) reads as
// paused (3), downloading (10) as paused (12).
bool ReadMessageFileRowAfterLoad(IOrvaFile& file, const orva_data::FileDBRecord_s& row);
bool FillWebFileRecordFromOrvaFile(const IOrvaFile& file, orva_data::WebFileInfo_s& row);
bool ReadWebFileRow(IOrvaFile& file, const orva_data::WebFileInfo_s& row);

// True when the web rows agree (the cloud-drive JSON aside) and both objects have equal download
// and share infos bound.
bool IsWebFileEqual(const IOrvaFile& file, const IOrvaFile& other);

// The file classes' makers for the data model's factory hook.
OrvaFileFactory_s OrvaFileMakers();

}  // namespace ns_orva_messager

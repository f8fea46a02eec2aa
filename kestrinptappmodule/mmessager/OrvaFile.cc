/*
 * Builds the messenger's file objects from database rows, copies them and writes them back to
 * rows. A row's type or extension picks the class, the row's columns go in through the setters, a
 * last row-extra step handles the columns of that class, and then the container's download and
 * share infos are bound. While IsDelegatingFile holds, the getters answer from the bound download
 * info and the setters write both the object and that info, so the two stay in step. Clones and
 * row exports read through those getters, apart from the video clone. The setters depend on one
 * another, so their order in the copy and read functions matters.
 */
#include "kestrinptappmodule/mmessager/OrvaFile.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMFileSize.h"

namespace ns_orva_messager {

namespace {

// A local copy counts only when it is there with some content.
bool OrvaFileHasContent(const Jvt::CStringW& path) { return !path.IsEmpty() && GetFileSize64(path.GetString()) > 0; }

// The common part of every Clone, in its order; `own` copies the object's own path, state and
// transferred size instead of what the delegating getters answer. The hooks run right after the
// download info is bound and right after the owner is set.
template <class AfterInfo, class AfterOwner>
void CopyCommonFileFields(const IOrvaFile& from, IOrvaFile& to, bool own, AfterInfo afterInfo, AfterOwner afterOwner) {
  // Origin and download info come first because the later setters ask IsDelegatingFile, and on a
  // delegating copy they also write into the cloned info.
  to.SetOrigin(from.origin);
  // Only bit 0x4 is taken here; bits 0x2 and 0x8 follow below, and the target's other bits stay.
  // With 0x11 in the target and 0xF in the source the result is 0x15 here and 0x1F after the
  // second step, so bit 0x1 is still the target's own.
  to.webFlags = (to.webFlags & ~uint64_t{0x4}) | (from.webFlags & 0x4);
  if (from.downloadInfo) to.SetDownloadInfo(from.downloadInfo->Clone());
  afterInfo();
  to.SetExtension(from.extension);
  to.SetLocalPath(own ? from.localPath : from.GetLocalPath());
  // Has to follow SetExtension: a name that is not empty derives the extension again, so with
  // extension "jpg" and name "a.png" the copy ends with "png". An empty name leaves the copied
  // extension in place.
  to.SetFileName(from.fileName);
  // The size goes in before the transferred size below, which is capped at it; the other way round
  // the progress would be cut to the new object's initial size.
  to.SetFileSize(from.fileSize);
  to.SetState(own ? from.state : from.GetState());
  to.SetMessageFileId(from.messageFileId);
  to.SetMessageId(from.messageId);
  to.SetOwnerJid(from.ownerJid);
  afterOwner();
  to.webFlags = (to.webFlags & ~uint64_t{0xA}) | (from.webFlags & 0xA);
  to.isSentByMe = from.isSentByMe;
  if (from.shareInfo) to.SetShareInfo(from.shareInfo->Clone());
  to.SetTimestamp(from.timestamp);
  to.SetTransferredSize(own ? from.transferredSize : from.GetTransferredSize());
  to.SetWebFileId(from.webFileId);
}

void CopyCommonFileFields(const IOrvaFile& from, IOrvaFile& to) {
  CopyCommonFileFields(from, to, false, [] {}, [] {});
}

// Returns a new object that the caller owns, or null for a type without a class. The three picture
// types share one class, so the type is handed on to keep JPEG, PNG and GIF apart.
IOrvaFile* NewFileOfType(int32_t type, const Jvt::CStringW& session) {
  switch (type) {
    case 1:
    case 4:
    case 5:
      return new COrvaPictureFile(session, type);
    case 2:
      return new COrvaAudioFile(session);
    case 3:
      return new COrvaVideoFile(session);
    case 6:
      return new COrvaCodeSnippetFile(session);
    case 7:
      return new COrvaIntegrationFile(session);
    case 100:
      return new COrvaRawFile(session);
    default:
      return nullptr;
  }
}

// The makers call this once the row has been read, so the row's setters have run before the
// container's infos are attached. Without a container the file keeps its own values only.
void BindInfosOf(IOrvaFile& file, const Jvt::CStringW& webFileId, IOrvaFileInfoContainer* container) {
  if (!container) return;
  file.SetDownloadInfo(container->GetFileDownloadInfo(webFileId));
  file.SetShareInfo(container->GetFileShareInfo(webFileId, 10));
}

bool ReadMessageFileRowWithState(IOrvaFile& file, const orva_data::FileDBRecord_s& row, int32_t state) {
  // Sets the flag and, for the moment, state 13; SetState further down replaces that state with
  // the caller's. A row that is not downloaded leaves the flag as it was instead of clearing it.
  if (row.downloaded) file.SetDownloaded(true);
  // A negative size reads as 0, since a plain cast would turn it into a huge unsigned number. The
  // size must be set before the transferred size: with 100 and 150 in the row, the transferred
  // size becomes 100.
  file.SetFileSize(row.fileSize > 0 ? static_cast<uint64_t>(row.fileSize) : 0);
  file.SetFileName(row.fileName);
  file.SetMessageFileId(row.messageFileId);
  file.SetLocalPath(row.localPath);
  file.SetTimestamp(row.timestamp);
  file.SetMessageId(row.messageId);
  file.SetWebFileId(row.webFileId);
  file.isSentByMe = row.sentByMe;
  file.SetOwnerJid(row.owner);
  file.pictureTag = row.pictureTag;
  file.SetState(state);
  file.SetTransferredSize(row.transferredSize > 0 ? static_cast<uint64_t>(row.transferredSize) : 0);
  return file.ReadMessageRowExtra(row);
}

// Sizes are kept unsigned in memory and signed in the rows; a size beyond the row's range is
// stored as its largest value.
int64_t RowSizeOf(uint64_t size) {
  // The cap comes before the cast: 2^63 cast directly would become negative, and the row readers
  // would then take it for 0.
  return static_cast<int64_t>(std::min<uint64_t>(size, static_cast<uint64_t>(INT64_MAX)));
}

// The picture copy the data model shares on: a web file with the source's picture values.
IOrvaFile* DuplicatePictureFile(IOrvaFile* source, const Jvt::CStringW& owner, int64_t timeMs) {
  // Answers null for no source or for a file that is not a picture; otherwise the caller owns the
  // copy. Session, message ids, web file id and transfer state are not carried over, as the copy
  // stands for a new web file.
  if (!source || !source->AsPictureFile()) return nullptr;
  COrvaPictureFile* from = source->AsPictureFile();
  auto* copy = new COrvaPictureFile(Jvt::CStringW(), from->fileType);
  copy->SetOrigin(2);
  copy->SetFileName(from->fileName);
  // Set after the name, so the source's extension wins over the one derived from the name.
  copy->SetExtension(from->extension);
  copy->SetFileSize(from->fileSize);
  copy->SetLocalPath(from->GetLocalPath());
  copy->SetPicturePreviewPath(from->GetPicturePreviewPath());
  // The flag follows from the path alone; whether the preview is still on disk is tested later, in
  // IsPicturePreviewDownloaded.
  copy->isPreviewDownloaded = !copy->previewPath.IsEmpty();
  copy->pictureTag = from->pictureTag;
  copy->SetOwnerJid(owner);
  copy->SetTimestamp(timeMs);
  return copy;
}

// The two media columns that audio and video files keep in their message-file row.
bool WriteMediaColumns(int32_t length, int32_t aux, orva_data::FileDBRecord_s& row) {
  row.mediaLength = length;
  row.mediaAux = aux;
  return true;
}

bool ReadMediaColumns(const orva_data::FileDBRecord_s& row, int32_t& length, int32_t& aux) {
  length = row.mediaLength;
  aux = row.mediaAux;
  return true;
}

// The factory table holds plain function pointers, and a new expression has no address, hence
// these small wrappers. Whoever calls them receives a fresh object.
COrvaFileDownloadInfo* NewOrvaDownloadInfo() { return new COrvaFileDownloadInfo; }
COrvaFileShareInfo* NewOrvaShareInfo() { return new COrvaFileShareInfo; }
COrvaFileShareAction* NewOrvaShareAction() { return new COrvaFileShareAction; }

}  // namespace

// ---- the common base

bool IOrvaFile::IsPictureOrAudio() const {
  const int32_t type = GetFileType();
  return type == 1 || type == 4 || type == 5 || type == 2;
}

// The info is used without a null test, here and in the other delegating methods, so
// IsDelegatingFile may hold only while a download info is bound.
Jvt::CStringW IOrvaFile::GetLocalPath() const {
  return IsDelegatingFile(*this) ? downloadInfo->GetLocalPath() : localPath;
}

// The object's own field is written even when delegating, so it is still current for code that
// reads it directly, such as the video clone.
void IOrvaFile::SetLocalPath(const Jvt::CStringW& path) {
  localPath = path;
  if (IsDelegatingFile(*this)) downloadInfo->SetLocalPath(path);
}

// A name without a dot, such as "README", passes an empty extension on. Callers with an extension
// of their own to keep must set it after the name.
void IOrvaFile::SetFileName(const Jvt::CStringW& name) {
  fileName = name;
  if (!name.IsEmpty()) SetExtension(ExtensionOf(name));
}

// Moves state and flag together: 13 with 1, or 11 with 0. The local path is neither set nor
// checked here.
void IOrvaFile::SetDownloaded(bool done) {
  state = done ? 13 : 11;
  isDownloaded = done ? 1 : 0;
  if (IsDelegatingFile(*this)) {
    downloadInfo->SetState(state);
    downloadInfo->SetDownloaded(isDownloaded);
  }
}

// For a file that does not delegate, the flag alone is not enough: a copy that was deleted or is
// empty counts as not downloaded although the flag is still 1. The answer can therefore change
// without any setter being called.
bool IOrvaFile::IsDownloaded() const {
  if (IsDelegatingFile(*this)) return downloadInfo->IsDownloaded();
  return isDownloaded != 0 && OrvaFileHasContent(localPath);
}

void IOrvaFile::SetState(int32_t s) {
  state = s;
  if (IsDelegatingFile(*this)) downloadInfo->SetState(s);
}

int32_t IOrvaFile::GetState() const { return IsDelegatingFile(*this) ? downloadInfo->GetState() : state; }

void IOrvaFile::SetTransferredSize(uint64_t size) {
  // Progress never exceeds the file size known at this moment; while fileSize is 0, every value is
  // stored as 0.
  transferredSize = std::min(size, fileSize);
  if (IsDelegatingFile(*this)) downloadInfo->SetTransferredSize(transferredSize);
}

uint64_t IOrvaFile::GetTransferredSize() const {
  return IsDelegatingFile(*this) ? downloadInfo->GetTransferredSize() : transferredSize;
}

// The cast is there because the As accessors are not const; the object is only read. Files other
// than pictures answer an empty path.
Jvt::CStringW IOrvaFile::GetPreviewPath() const {
  const COrvaPictureFile* picture = const_cast<IOrvaFile*>(this)->AsPictureFile();
  return picture ? picture->GetPicturePreviewPath() : Jvt::CStringW();
}

// Null both when nothing is bound and when the bound info is of another class, so callers have to
// test the result.
COrvaFileDownloadInfo* IOrvaFile::GetDownloadInfo() const { return dynamic_cast<COrvaFileDownloadInfo*>(downloadInfo); }

COrvaFileShareInfo* IOrvaFile::GetShareInfo() const { return dynamic_cast<COrvaFileShareInfo*>(shareInfo); }

// A file of another class answers a default record, not an error.
IntegrationFileInfo IOrvaFile::GetIntegrationInfo() const {
  const COrvaIntegrationFile* integration = const_cast<IOrvaFile*>(this)->AsIntegrationFile();
  return integration ? integration->info : IntegrationFileInfo();
}

bool IOrvaFile::ExportToFileRecord(orva_data::FileDBRecord_s& out) const { return FillFileRecordFromOrvaFile(*this, out); }

bool IOrvaFile::ExportToWebFileRecord(orva_data::WebFileInfo_s& out) const {
  return FillWebFileRecordFromOrvaFile(*this, out);
}

// The data model's download state: 13 when a local copy is there, 0 when there is none.
void IOrvaFile::SetDownloadState(int32_t s) {
  // Unlike SetDownloaded, this keeps the given state as it is and derives only the flag: 0 gives
  // state 0 and flag 0, where SetDownloaded(false) would give state 11.
  isDownloaded = s == 13 ? 1 : 0;
  if (IsDelegatingFile(*this)) downloadInfo->SetDownloaded(isDownloaded);
  SetState(s);
}

// ---- pictures

void COrvaPictureFile::SetPicturePreviewPath(const Jvt::CStringW& path) {
  previewPath = path;
  if (IsDelegatingFile(*this)) downloadInfo->SetPreviewPath(path);
}

Jvt::CStringW COrvaPictureFile::GetPicturePreviewPath() const {
  return IsDelegatingFile(*this) ? downloadInfo->GetPreviewPath() : previewPath;
}

// Success leaves the path alone, so the caller has to supply it through SetPicturePreviewPath.
// Failure empties it in the object and in the info, so no path to a missing preview remains.
void COrvaPictureFile::SetPicturePreviewDownloaded(bool ok) {
  state = ok ? 16 : 15;
  isPreviewDownloaded = ok ? 1 : 0;
  if (!ok) previewPath.Empty();
  if (IsDelegatingFile(*this)) {
    downloadInfo->SetPreviewDownloaded(isPreviewDownloaded);
    downloadInfo->SetState(state);
    if (!ok) downloadInfo->SetPreviewPath(Jvt::CStringW());
  }
}

// Follows the same rule as IsDownloaded: without delegation the flag must be set and the preview
// file must have content.
bool COrvaPictureFile::IsPicturePreviewDownloaded() const {
  if (IsDelegatingFile(*this)) return downloadInfo->IsPreviewDownloaded();
  return isPreviewDownloaded != 0 && OrvaFileHasContent(previewPath);
}

bool COrvaPictureFile::IsPicturePreviewDownloading() const {
  return IsDelegatingFile(*this) ? downloadInfo->IsPreviewDownloading() : state == 14;
}

IOrvaFile* COrvaPictureFile::Clone() const {
  auto* copy = new COrvaPictureFile(sessionId, fileType);
  // The preview goes in after the info is bound, so that a delegating copy passes the path on to
  // its own info. The flag is derived from the path, not copied from the source.
  CopyCommonFileFields(*this, *copy, false, [] {}, [&] {
    copy->SetPicturePreviewPath(GetPicturePreviewPath());
    copy->isPreviewDownloaded = copy->GetPicturePreviewPath().IsEmpty() ? 0 : 1;
  });
  copy->pictureTag = pictureTag;
  return copy;
}

bool COrvaPictureFile::WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const {
  row.previewPath = GetPicturePreviewPath();
  // The disk is consulted at the time of writing when the file does not delegate, so a preview
  // that has vanished is stored as not downloaded while its path is still kept.
  row.previewDownloaded = IsPicturePreviewDownloaded() ? 1 : 0;
  return true;
}

bool COrvaPictureFile::ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) {
  // The path goes in before the flag. This step runs after the row's state was set, so a
  // downloaded preview leaves the picture in state 16.
  SetPicturePreviewPath(row.previewPath);
  if (row.previewDownloaded) SetPicturePreviewDownloaded(true);
  return true;
}

// ---- audio and video

IOrvaFile* COrvaAudioFile::Clone() const {
  auto* copy = new COrvaAudioFile(sessionId);
  CopyCommonFileFields(*this, *copy);
  copy->mediaLength = mediaLength;
  copy->mediaAux = mediaAux;
  return copy;
}

bool COrvaAudioFile::WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const {
  return WriteMediaColumns(mediaLength, mediaAux, row);
}

bool COrvaAudioFile::ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) {
  return ReadMediaColumns(row, mediaLength, mediaAux);
}

IOrvaFile* COrvaVideoFile::Clone() const {
  auto* copy = new COrvaVideoFile(sessionId);
  // Passing true copies the video's own path, state and transferred size; on a delegating copy the
  // setters write these into the cloned info as well.
  CopyCommonFileFields(*this, *copy, true, [] {}, [] {});
  copy->mediaLength = mediaLength;
  copy->mediaAux = mediaAux;
  return copy;
}

bool COrvaVideoFile::WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const {
  return WriteMediaColumns(mediaLength, mediaAux, row);
}

bool COrvaVideoFile::ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) {
  return ReadMediaColumns(row, mediaLength, mediaAux);
}

// ---- raw files and code snippets

IOrvaFile* COrvaRawFile::Clone() const {
  auto* copy = new COrvaRawFile(sessionId);
  // The hook carries the downloaded flag, which the common part does not copy. SetDownloaded also
  // sets state 13 or 11, but the common part sets the source's state afterwards, so only the flag
  // lasts.
  CopyCommonFileFields(*this, *copy, false, [&] { copy->SetDownloaded(isDownloaded != 0); }, [] {});
  return copy;
}

IOrvaFile* COrvaCodeSnippetFile::Clone() const {
  auto* copy = new COrvaCodeSnippetFile(sessionId);
  CopyCommonFileFields(*this, *copy);
  return copy;
}

// ---- cloud-drive files

IOrvaFile* COrvaIntegrationFile::Clone() const {
  auto* copy = new COrvaIntegrationFile(sessionId);
  CopyCommonFileFields(*this, *copy);
  copy->info = info;
  return copy;
}

bool COrvaIntegrationFile::WriteWebRowExtra(orva_data::WebFileInfo_s& row) const {
  row.integrationJson = WriteIntegrationJson(info);
  return true;
}

bool COrvaIntegrationFile::WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const {
  row.integrationJson = WriteIntegrationJson(info);
  return true;
}

// Text that cannot be parsed leaves the info as it was, and the answer is still true, so a bad
// JSON column does not make the maker drop the file.
bool COrvaIntegrationFile::ReadWebRowExtra(const orva_data::WebFileInfo_s& row) {
  ReadIntegrationJson(row.integrationJson, info);
  return true;
}

bool COrvaIntegrationFile::ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) {
  ReadIntegrationJson(row.integrationJson, info);
  return true;
}

// ---- makers and row mappings

IOrvaFile* CreateFileFromMessageRow(const orva_data::FileDBRecord_s& row, IOrvaFileInfoContainer* container) {
  IOrvaFile* file = NewFileOfType(row.type, row.sessionId);
  if (!file) return nullptr;
  file->SetOrigin(1);
  // A row marked as interrupted has no transfer running any more, so its running states are read
  // as paused ones.
  const bool read = row.interrupted != 0 ? ReadMessageFileRowAfterLoad(*file, row) : ReadMessageFileRow(*file, row);
  if (!read) {
    // The object has not been handed out yet, so it is freed here; on success it passes to the
    // caller.
    delete file;
    return nullptr;
  }
  BindInfosOf(*file, row.webFileId, container);
  return file;
}

IOrvaFile* CreateOrvaFileObject(const orva_data::WebFileInfo_s& row, IOrvaFileInfoContainer* container) {
  // The extension yields only picture types or 100, so a web row for "clip.mp4" becomes a raw
  // file. The kind then overrides it: "plan.png" with kind 128 becomes a cloud-drive file, not a
  // picture.
  int32_t type = FileTypeFromExtension(row.extension);
  if (row.kind == 64) type = 6;
  if (row.kind == 128) type = 7;
  IOrvaFile* file = NewFileOfType(type, Jvt::CStringW());
  if (!file) return nullptr;
  file->SetOrigin(2);
  if (!ReadWebFileRow(*file, row)) {
    delete file;
    return nullptr;
  }
  BindInfosOf(*file, row.webFileId, container);
  return file;
}

// Path, state and progress come through the getters, so a delegating file stores what its download
// info says. IsDownloaded may look at the disk, so the stored flag can be 0 although the state is
// still 13.
bool FillFileRecordFromOrvaFile(const IOrvaFile& file, orva_data::FileDBRecord_s& row) {
  row.fileName = file.fileName;
  row.type = file.fileType;
  row.messageFileId = file.messageFileId;
  row.localPath = file.GetLocalPath();
  row.sessionId = file.sessionId;
  row.fileSize = RowSizeOf(file.fileSize);
  row.downloaded = file.IsDownloaded() ? 1 : 0;
  row.state = file.GetState();
  row.transferredSize = RowSizeOf(file.GetTransferredSize());
  row.timestamp = file.timestamp;
  row.messageId = file.messageId;
  row.webFileId = file.webFileId;
  row.sentByMe = file.isSentByMe;
  row.owner = file.ownerJid;
  row.pictureTag = file.pictureTag;
  return file.WriteMessageRowExtra(row);
}

bool ReadMessageFileRow(IOrvaFile& file, const orva_data::FileDBRecord_s& row) {
  return ReadMessageFileRowWithState(file, row, row.state);
}

bool ReadMessageFileRowAfterLoad(IOrvaFile& file, const orva_data::FileDBRecord_s& row) {
  // Only 1 and 10 are changed; a row with state 13, for example, keeps it.
  const int32_t state = row.state == 1 ? 3 : row.state == 10 ? 12 : row.state;
  return ReadMessageFileRowWithState(file, row, state);
}

bool FillWebFileRecordFromOrvaFile(const IOrvaFile& file, orva_data::WebFileInfo_s& row) {
  row.fileName = file.fileName;
  row.fileSize = RowSizeOf(file.fileSize);
  row.webFileId = file.webFileId;
  row.timestamp = file.timestamp;
  row.extension = file.extension;
  row.owner = file.ownerJid;
  row.flags = file.webFlags;
  row.kind = file.webFileKind;
  return file.WriteWebRowExtra(row);
}

bool ReadWebFileRow(IOrvaFile& file, const orva_data::WebFileInfo_s& row) {
  file.SetFileSize(row.fileSize > 0 ? static_cast<uint64_t>(row.fileSize) : 0);
  file.SetFileName(row.fileName);
  file.SetWebFileId(row.webFileId);
  file.SetTimestamp(row.timestamp);
  // Follows SetFileName on purpose: the row's extension column replaces the one derived from the
  // name, even when the column is empty.
  file.SetExtension(row.extension);
  file.SetOwnerJid(row.owner);
  file.webFlags = row.flags;
  file.webFileKind = row.kind;
  return file.ReadWebRowExtra(row);
}

// Both files go through the same row mapping, so the comparison covers the values a web row would
// store and ignores session, local path and message ids.
bool IsWebFileEqual(const IOrvaFile& file, const IOrvaFile& other) {
  orva_data::WebFileInfo_s a;
  orva_data::WebFileInfo_s b;
  FillWebFileRecordFromOrvaFile(file, a);
  FillWebFileRecordFromOrvaFile(other, b);
  if (a.fileName != b.fileName || a.extension != b.extension || a.webFileId != b.webFileId ||
      a.fileSize != b.fileSize || a.timestamp != b.timestamp || a.second != b.second || a.owner != b.owner ||
      a.flags != b.flags || a.kind != b.kind) {
    return false;
  }
  const COrvaFileDownloadInfo* otherInfo = other.GetDownloadInfo();
  // A missing info on either side means unequal, so a file with nothing bound is not even equal to
  // itself.
  if (!file.downloadInfo || !otherInfo || !IsDownloadInfoEqual(*file.downloadInfo, *otherInfo)) return false;
  const COrvaFileShareInfo* share = file.GetShareInfo();
  const COrvaFileShareInfo* otherShare = other.GetShareInfo();
  return share && otherShare && IsShareInfoEqual(*share, *otherShare);
}

OrvaFileFactory_s OrvaFileMakers() {
  // The values are matched to the struct's fields by position, so this order has to follow the
  // declaration of OrvaFileFactory_s.
  return {&CreateFileFromMessageRow, &CreateOrvaFileObject, &NewOrvaDownloadInfo,
          &NewOrvaShareInfo,         &NewOrvaShareAction,   &DuplicatePictureFile};
}

}  // namespace ns_orva_messager

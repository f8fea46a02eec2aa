// The stand-in's file-storage interface: scripted requests, real downloads from a source the
// test serves.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "outside/websvc/file_service_sink.h"
#include "outside/websvc/webservice.h"

namespace outside::websvc {

namespace {

// Plays a file-storage service by script: each request is logged, checked against the rule for its
// operation, given an id and answered later through the registered sink. Request does that common
// work, and the public methods supply an argument text and a closure naming the sink method to
// call. Uploads and downloads turn into real transfers when an upload target or a source is set;
// Request then only logs, checks and numbers them, and the transfer's end reports the result. An
// id waits in awaiting_ until its scripted answer runs or CancelFileRequest removes it, so a
// cancelled request is not answered.
std::string Key(const Jvt::CStringA& key) { return Script::Secret(static_cast<size_t>(key.GetLength())); }

// Builds the log text shared by UploadFile and UploadNewVersion. Attachments appear as a count and
// the progress receiver as 1 or 0, while the two keys pass through Key, which hands on nothing but
// their length. The fields for a new version, such as fileId and the version words, are not part
// of the text.
std::string UploadArgs(const KV_webservice::FileUploadRecord& r) {
  return "path=" + Script::Text(r.filePath) + " requester=" + Script::Text(r.requesterJid) + " session=" + Script::Text(r.sessionId) +
         " message=" + Script::Text(r.messageId) + " offset=" + std::to_string(r.resumeOffset) +
         " pictureOrAudio=" + std::to_string(r.pictureOrAudio) + " type=" + std::to_string(r.uploadFileType) +
         " attachments=" + std::to_string(r.attachments.size()) + " encrypted=" + std::to_string(r.isEncrypted) +
         " key=" + Key(r.fileKey) + " keyInfo=" + Key(r.fileKeyInfo) + " progress=" + (r.progress != nullptr ? "1" : "0");
}

}  // namespace

// Returns 0 when the rule refuses, leaving outRequestId untouched, and 1 otherwise. An accepted
// request need not be answered: that takes a non-empty deliver and a rule that completes.
int32_t FileStorage::Request(
    const std::string& op, const std::string& args, Jvt::CStringW& outRequestId,
    const std::function<void(KV_webservice::IOrvaFileServiceSink*, const Jvt::CStringW&, const Script::rule&)>&
        deliver) {
  Script& script = owner_->script();
  // Logging comes before the rule is looked up, so refused requests show up in the log too.
  script.Log("FileStorage." + op, args);
  const Script::rule rule = script.RuleFor("FileStorage." + op);
  if (rule.how == Script::answer::refused) return 0;
  // The counter steps before it is used and refused requests don't consume a number: with next_ at
  // 4, the next accepted request becomes "fs-5".
  outRequestId = Jvt::UTF8ToWide("fs-" + std::to_string(++next_));
  // A failing rule is answered whatever its delivery setting, while any other accepted rule is
  // answered only when its delivery is next_pump. Otherwise the request stays open without a
  // result.
  const bool completes = rule.how == Script::answer::fail || rule.delivery == Script::when::next_pump;
  if (completes && deliver) {
    // The closure holds only a weak reference to the owner's flag, so a queued answer neither
    // keeps the owner's state alive nor touches it once it is gone.
    std::weak_ptr<bool> alive = owner_->alive_;
    const Jvt::CStringW id = outRequestId;
    awaiting_.insert(Script::Text(id));
    // The id, rule and deliver are captured by value because this call's locals and the caller's
    // string may be gone when the closure runs.
    script.Deliver([this, alive, id, rule, deliver] {
      auto a = alive.lock();
      // The order matters: the owner's flag is tested before awaiting_, a member of this object,
      // is touched. Erasing the id both checks and consumes it, so one request gets at most one
      // scripted answer.
      if (!a || !*a || awaiting_.erase(Script::Text(id)) == 0) return;  // cancelled meanwhile
      // The sink is read at delivery, not at request time; with none registered by then, the
      // answer is dropped although its id has been consumed.
      if (sink_ != nullptr) deliver(sink_, id, rule);
    });
  }
  return 1;
}

// Keeps a copy of every record in uploads, including those later refused, then takes the real or
// the scripted path depending on upload_target_.
int32_t FileStorage::UploadFile(const KV_webservice::FileUploadRecord& record, Jvt::CStringW& outRequestId,
                                Jvt::CStringW& outError) {
  (void)outError;
  uploads.push_back(record);
  if (!upload_target_.empty()) {
    // A real transfer: the rule may still refuse it; its result is the POST's.
    if (Request("UploadFile", UploadArgs(record), outRequestId, {}) == 0) return 0;
    // Streamed from the file on a worker, as a download is: the room's loop goes on meanwhile
    // and the file never sits in memory.
    const Jvt::CStringW id = outRequestId;
    std::weak_ptr<bool> alive = owner_->alive_;
    // The transfer is registered under the same id text the caller receives, which is how
    // CancelFileRequest finds it in uploads_.
    owner_->StartUpload(Script::Text(id), upload_target_, Script::Text(record.filePath),
                        [this, alive, id](int result, const std::string& stored, uint64_t sent) {
                          auto a = alive.lock();
                          if (!a || !*a || sink_ == nullptr) return;
                          // Success needs both a zero result and a stored name. A result of 0 with
                          // an empty name is therefore reported as result 1, with empty ids and 0
                          // bytes.
                          const bool ok = result == 0 && !stored.empty();
                          const Jvt::CStringW fileId = Jvt::UTF8ToWide(ok ? stored : std::string());
                          // The sink's byte count is 32-bit: a size beyond it is reported as its largest.
                          const int32_t size = static_cast<int32_t>(std::min<uint64_t>(sent, INT32_MAX));
                          // The stored name serves as both object key and web file id, unlike the
                          // scripted answer, which leaves the object key empty.
                          sink_->MM_OnUploadFile(id, ok ? 0 : 1, fileId, fileId, ok ? size : 0);
                        });
    return 1;
  }
  return Request("UploadFile", UploadArgs(record), outRequestId,
                 [](KV_webservice::IOrvaFileServiceSink* sink, const Jvt::CStringW& id, const Script::rule& r) {
                   // The rule supplies the whole answer: its code is the result, its text the web
                   // file id and its number the uploaded byte count.
                   sink->MM_OnUploadFile(id, r.code, Jvt::CStringW(), Jvt::UTF8ToWide(r.text),
                                         static_cast<int32_t>(r.number));
                 });
}

// Runs by script even when upload_target_ is set, and adds to the same uploads list as UploadFile.
// The answer goes to MM_OnUpdateFile, with the rule's text as the web file id.
int32_t FileStorage::UploadNewVersion(const KV_webservice::FileUploadRecord& record, Jvt::CStringW& outRequestId,
                                      Jvt::CStringW& outError) {
  (void)outError;
  uploads.push_back(record);
  return Request("UploadNewVersion", UploadArgs(record), outRequestId,
                 [](KV_webservice::IOrvaFileServiceSink* sink, const Jvt::CStringW& id, const Script::rule& r) {
                   sink->MM_OnUpdateFile(id, r.code, Jvt::UTF8ToWide(r.text));
                 });
}

// Records the request, then either lets the rule answer it or, with a source set, fetches the
// file. Both ways report the preview flag and the target path back to the sink.
int32_t FileStorage::DownloadFile(const KV_webservice::FileDownloadRecord& record, Jvt::CStringW& outRequestId,
                                  Jvt::CStringW& outError) {
  (void)outError;
  downloads.push_back(record);
  const std::string args = "file=" + Script::Text(record.fileId) + " path=" + Script::Text(record.targetPath) +
                           " requester=" + Script::Text(record.requesterJid) +
                           " progress=" + (record.progress != nullptr ? "1" : "0") +
                           " options=" + std::to_string(record.option1) + "," + std::to_string(record.option2) + "," +
                           std::to_string(record.option3) + "," + std::to_string(record.option4) +
                           " checkPolicy=" + std::to_string(record.checkPolicy) + " key=" + Key(record.fileKey) +
                           " keyInfo=" + Key(record.fileKeyInfo) + " offset=" + std::to_string(record.resumeOffset);
  // Preview and target are copied out of the record because the closures below run after this
  // call, when the caller's record may no longer exist.
  const int32_t preview = record.option2;
  const Jvt::CStringW target = record.targetPath;
  if (source_.empty()) {
    return Request("DownloadFile", args, outRequestId,
                   [preview, target](KV_webservice::IOrvaFileServiceSink* sink, const Jvt::CStringW& id,
                                     const Script::rule& r) { sink->MM_OnDownloadFile(id, r.code, preview, target); });
  }
  // A real transfer: the rule may still refuse it; its own delivery is the download's end.
  if (Request("DownloadFile", args, outRequestId, {}) == 0) return 0;
  const std::string path = Script::Text(target);
  // Only an absolute path starts a transfer; an empty or relative one answers 0.
  if (path.empty() || path[0] != '/') return 0;
  const Jvt::CStringW id = outRequestId;
  // The address is source_ directly followed by the file id with nothing put between them, so
  // source_ has to bring its own trailing separator.
  owner_->StartTransfer(Script::Text(id), source_ + Script::Text(record.fileId), path, record.progress,
                        [this, id, preview, target](int result) {
                          if (sink_ != nullptr) sink_->MM_OnDownloadFile(id, result, preview, target);
                        });
  return 1;
}

// The file id is captured by value for the answer, since the sink must be told which file the
// result is about and the rule doesn't carry it.
int32_t FileStorage::DeleteWebFile(const Jvt::CStringW& ownerJid, const Jvt::CStringW& fileId,
                                   Jvt::CStringW& outRequestId, const Jvt::CStringW& text) {
  (void)text;
  return Request("DeleteWebFile", "owner=" + Script::Text(ownerJid) + " file=" + Script::Text(fileId), outRequestId,
                 [fileId](KV_webservice::IOrvaFileServiceSink* sink, const Jvt::CStringW& id, const Script::rule& r) {
                   sink->MM_OnDeleteFile(id, r.code, fileId);
                 });
}

// Drops a request wherever it may be: a scripted answer still waiting, a running download or a
// running upload. The reason is only logged. An unknown or already finished id still returns 1,
// and a refusing rule returns 0 before anything is stopped.
int32_t FileStorage::CancelFileRequest(const Jvt::CStringW& requestId, int32_t reason) {
  Script& script = owner_->script();
  script.Log("FileStorage.CancelFileRequest", Script::Text(requestId) + " reason=" + std::to_string(reason));
  if (script.RuleFor("FileStorage.CancelFileRequest").how == Script::answer::refused) return 0;
  const std::string id = Script::Text(requestId);
  awaiting_.erase(id);
  if (auto it = owner_->downloads_.find(id); it != owner_->downloads_.end()) {
    // Ownership moves out of the map and the entry is erased before Stop runs, so the map no
    // longer lists the transfer while it is being stopped; the object is freed at the end of this
    // block. Uploads below follow the same order.
    std::unique_ptr<Download> d = std::move(it->second);
    owner_->downloads_.erase(it);
    d->Stop();
  }
  if (auto it = owner_->uploads_.find(id); it != owner_->uploads_.end()) {
    std::unique_ptr<Upload> u = std::move(it->second);
    owner_->uploads_.erase(it);
    u->Stop();
  }
  return 1;
}

// Scripted in every case, without regard to source_. The target path reported to the sink is the
// one requested, even when the rule's code says the download failed.
int32_t FileStorage::DownloadAttachment(const KV_webservice::AttachmentDownloadRecord& record,
                                        Jvt::CStringW& outRequestId, Jvt::CStringW& outError) {
  (void)outError;
  attachments.push_back(record);
  const Jvt::CStringW target = record.targetPath;
  return Request("DownloadAttachment",
                 "requester=" + Script::Text(record.requesterJid) + " reserved=" + Script::Text(record.reserved) +
                     " path=" + Script::Text(record.targetPath) + " file=" + Script::Text(record.fileId) +
                     " values=" + std::to_string(record.value1) + "," + std::to_string(record.value2) +
                     " extension=" + Script::Text(record.extension),
                 outRequestId,
                 [target](KV_webservice::IOrvaFileServiceSink* sink, const Jvt::CStringW& id, const Script::rule& r) {
                   sink->MM_OnDownloadAttachment(id, r.code, target);
                 });
}

// The rule's text becomes the link handed to the sink; the expiry time is logged and kept in links
// but has no influence on the answer.
int32_t FileStorage::GetPublicDownloadLink(const KV_webservice::PublicLinkRecord& record, Jvt::CStringW& outRequestId,
                                           Jvt::CStringW& outError) {
  (void)outError;
  links.push_back(record);
  return Request("GetPublicDownloadLink",
                 "requester=" + Script::Text(record.requesterJid) + " session=" + Script::Text(record.sessionId) +
                     " file=" + Script::Text(record.fileId) + " expiry=" + std::to_string(record.expiryTime),
                 outRequestId,
                 [](KV_webservice::IOrvaFileServiceSink* sink, const Jvt::CStringW& id, const Script::rule& r) {
                   sink->MM_OnGetPublicDownloadLink(id, r.code, Jvt::UTF8ToWide(r.text));
                 });
}

// Leaves a log entry and nothing else: no rule is consulted and the file itself is not touched.
void FileStorage::HandOverLocalFile(const Jvt::CStringW& localPath) {
  owner_->script().Log("FileStorage.HandOverLocalFile", Script::Text(localPath));
}

}  // namespace outside::websvc

// The messenger as the auto-request helper sees it: every call recorded as "Name(arg|arg)" with
// the fields of its record, each answer taken from the test's script for that operation (in
// order; the operation's default once the script is used up). Started transfers get the ids
// "<prefix>-<n>" (the prefix is the operation's short name: "up", "dl", "pv", "pid"); target
// paths name files "p<n>" in `folder`. A test may start a preview download itself
// (`startPicPreview`), as the messenger would through the web-service module.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

// Operations that can fail take their result from Answer(), directly or through Start(); the path,
// report and JID operations succeed unconditionally and ignore the script. Parameters are stored
// and the call recorded before the answer is chosen, so an `onCall` hook sees the current call and
// can still script its result.
class AutoRequestSinkDouble : public IMMAutoRequestSink {
 public:
  static std::string U(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

  bool SendMessageForAutoRequest(IOrvaMessage* message) override {
    // A null message is logged as "null" and still gets a scripted answer.
    Record("SendMessageForAutoRequest", {message != nullptr ? U(message->GetMessageID()) : "null"});
    return Answer("SendMessageForAutoRequest", 1) != 0;
  }
  int32_t GenLocalFilePathForAutoRequest(Jvt::CStringW& outPath, const Jvt::CStringW& id, int32_t fileType) override {
    // The path is set before the call is recorded, so it is already in place when `onCall` runs.
    // Both path operations draw on the same counter.
    outPath = NextPath();
    Record("GenLocalFilePathForAutoRequest", {U(id), std::to_string(fileType)});
    return 1;
  }
  int32_t GenLocalPathForWebFileForAutoRequest(Jvt::CStringW& outPath, int32_t fileType) override {
    outPath = NextPath();
    Record("GenLocalPathForWebFileForAutoRequest", {std::to_string(fileType)});
    return 1;
  }
  int32_t NotifyAutoRequestUI69(const Jvt::CStringW& s, const Jvt::CStringW& m, int32_t code) override {
    // The four report operations share Report(), so their records have the same shape: two ids,
    // then the code.
    return Report("NotifyAutoRequestUI69", s, m, code);
  }
  int32_t NotifyAutoRequestUI70(const Jvt::CStringW& s, const Jvt::CStringW& m, int32_t code) override {
    return Report("NotifyAutoRequestUI70", s, m, code);
  }
  int32_t Confirm_PreviewPicFileDownloaded(const Jvt::CStringW& s, const Jvt::CStringW& m, int32_t code) override {
    return Report("Confirm_PreviewPicFileDownloaded", s, m, code);
  }
  int32_t Confirm_PreviewPicDownloadedByWebFileID(const Jvt::CStringW& r, const Jvt::CStringW& w,
                                                  int32_t code) override {
    return Report("Confirm_PreviewPicDownloadedByWebFileID", r, w, code);
  }
  int32_t GetMyJid(Jvt::CStringW& outJid) override {
    outJid = myJid;
    Record("GetMyJid", {});
    return 1;
  }
  int32_t FS_UploadFile(const SendMessageParam_s& p, Jvt::CStringW& outRequestId) override {
    uploads.push_back(p);
    // Attachments are logged as a count only; a test that needs their contents reads `uploads`.
    Record("FS_UploadFile", {U(p.filePath), U(p.sessionId), U(p.messageId), std::to_string(p.pictureOrAudio),
                             std::to_string(p.uploadFileType), std::to_string(p.attachments.size()),
                             std::string(p.fileKey.view()), std::string(p.fileKeyInfo.view())});
    return Start("FS_UploadFile", "up", outRequestId);
  }
  int32_t FS_DownloadFile(const DownloadFileParam_s& p, Jvt::CStringW& outRequestId) override {
    // Shared with FS_DownloadPicPreview, so `downloads` holds the requests of both operations in
    // call order.
    downloads.push_back(p);
    Record("FS_DownloadFile", DownloadArgs(p));
    return Start("FS_DownloadFile", "dl", outRequestId);
  }
  int32_t FS_DownloadPicPreview(const DownloadFileParam_s& p, Jvt::CStringW& outRequestId) override {
    downloads.push_back(p);
    Record("FS_DownloadPicPreview", DownloadArgs(p));
    // The hook replaces Start() completely: no scripted answer is used up, `started` doesn't move,
    // and the hook itself must fill in the request id.
    if (startPicPreview) return startPicPreview(p, outRequestId);
    return Start("FS_DownloadPicPreview", "pv", outRequestId);
  }
  int32_t FS_DownloadPreviewByID(const Jvt::CStringW& fileId, const Jvt::CStringW& path,
                                 Jvt::CStringW& outRequestId) override {
    // Takes plain ids instead of a parameter record, so nothing is added to `downloads`.
    Record("FS_DownloadPreviewByID", {U(fileId), U(path)});
    return Start("FS_DownloadPreviewByID", "pid", outRequestId);
  }
  int32_t FS_UploadNewVersion(const SendMessageParam_s& p, Jvt::CStringW& outRequestId) override {
    // Logs the file path alone and leaves `uploads` unchanged. Its request ids begin with "nv".
    Record("FS_UploadNewVersion", {U(p.filePath)});
    return Start("FS_UploadNewVersion", "nv", outRequestId);
  }
  int32_t FS_DownloadAttachment(const Jvt::CStringW& fileId, const Jvt::CStringW& path,
                                Jvt::CStringW& outRequestId) override {
    Record("FS_DownloadAttachment", {U(fileId), U(path)});
    return Start("FS_DownloadAttachment", "att", outRequestId);
  }
  int32_t FS_GetPublicDownloadLink(const Jvt::CStringW& s, const Jvt::CStringW& f, int64_t expiry,
                                   Jvt::CStringW& outRequestId) override {
    Record("FS_GetPublicDownloadLink", {U(s), U(f), std::to_string(expiry)});
    return Start("FS_GetPublicDownloadLink", "link", outRequestId);
  }
  void FS_StoreDecodedPreview(const std::vector<uint8_t>& bytes, IOrvaMessage* message,
                              const Jvt::CStringW& text) override {
    // Bytes are kept as a string so that a test can compare them with a literal; the log line
    // carries only their number.
    storedPreviews.emplace_back(bytes.begin(), bytes.end());
    Record("FS_StoreDecodedPreview",
           {std::to_string(bytes.size()), message != nullptr ? U(message->GetMessageID()) : "null", U(text)});
  }
  int32_t MakeExtFileAttachments(const IntegrationFileInfo& info, std::vector<StringTriple_s>& out) override {
    Record("MakeExtFileAttachments", {std::to_string(info.type), U(info.fileId)});
    StringTriple_s entry;
    entry.s[0] = Jvt::CStringW(std::to_wstring(info.type).c_str());
    entry.s[1] = info.fileId;
    entry.s[2] = info.fileName;
    // Appends one entry and keeps what `out` already held. An info of type 3 with id "f" and name
    // "n" gives the triple "3", "f", "n".
    out.push_back(entry);
    return 1;
  }

  // The script: answers of an operation in order, then `defaults` (1 for every operation).
  void Script(const std::string& op, std::initializer_list<int32_t> values) {
    // Values are added behind those still waiting. After Script("FS_UploadFile", {0, 1}) the first
    // upload fails, the second succeeds, and later ones fall back to `defaults`.
    for (int32_t v : values) script[op].push_back(v);
  }
  // The calls of one operation, as recorded.
  std::vector<std::string> CallsOf(const std::string& op) const {
    std::vector<std::string> out;
    // The match is on the start of the line with the "(" included, so an operation is found by its
    // whole name.
    for (const std::string& c : calls)
      if (c.rfind(op + "(", 0) == 0) out.push_back(c);
    return out;
  }
  // The reports (the four report operations) in order.
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    // The two prefixes cover the two Notify and the two Confirm operations; no other operation
    // recorded here starts with either.
    for (const std::string& c : calls)
      if (c.rfind("Notify", 0) == 0 || c.rfind("Confirm_", 0) == 0) out.push_back(c);
    return out;
  }

  std::vector<std::string> calls;
  std::map<std::string, std::deque<int32_t>> script;
  // Consulted once an operation's script is empty; an operation missing here too gets the caller's
  // fallback, which is 1 throughout this class.
  std::map<std::string, int32_t> defaults;
  std::vector<SendMessageParam_s> uploads;
  std::vector<DownloadFileParam_s> downloads;
  std::vector<std::string> storedPreviews;
  // Only used to build path strings; nothing here creates the folder or a file in it.
  std::string folder = "/nonexistent";
  Jvt::CStringW myJid = L"me@test.invalid";
  std::function<int32_t(const DownloadFileParam_s&, Jvt::CStringW&)> startPicPreview;
  // Called after every record (a test may call the helper back from here).
  std::function<void(const std::string&)> onCall;
  // One counter for all prefixes, moved by successful starts only: an upload, a failed download
  // and a second download give "up-1", no id and "dl-2".
  int started = 0;
  int paths = 0;

 private:
  static std::vector<std::string> DownloadArgs(const DownloadFileParam_s& p) {
    // Seven arguments, the fifth packing five numbers with commas. Offset 0, raw file 1 and zeros
    // for the rest read "0,1,0,0,0" between two bars.
    return {U(p.messageFileId),
            U(p.webFileId),
            U(p.targetPath),
            U(p.sessionId),
            std::to_string(p.resumeOffset) + "," + std::to_string(p.rawFile) + "," + std::to_string(p.pictureOrAudio) +
                "," + std::to_string(p.flag5) + "," + std::to_string(p.checkTransferPolicy),
            std::string(p.fileKey.view()),
            std::string(p.fileKeyInfo.view())};
  }
  int32_t Answer(const std::string& op, int32_t fallback) {
    auto it = script.find(op);
    // A used-up script stays in the map as an empty queue, hence the second test before front().
    if (it != script.end() && !it->second.empty()) {
      const int32_t v = it->second.front();
      it->second.pop_front();
      return v;
    }
    auto d = defaults.find(op);
    return d != defaults.end() ? d->second : fallback;
  }
  int32_t Start(const std::string& op, const std::string& prefix, Jvt::CStringW& outRequestId) {
    const int32_t ok = Answer(op, 1);
    // The id is written only on success; after a 0 the caller's string keeps its earlier value.
    if (ok != 0) outRequestId = Jvt::CStringW(plat::text::utf8_to_wide(prefix + "-" + std::to_string(++started)));
    return ok;
  }
  Jvt::CStringW NextPath() { return Jvt::CStringW(plat::text::utf8_to_wide(folder + "/p" + std::to_string(++paths))); }
  int32_t Report(const std::string& op, const Jvt::CStringW& a, const Jvt::CStringW& b, int32_t code) {
    Record(op, {U(a), U(b), std::to_string(code)});
    return 1;
  }
  void Record(const std::string& op, const std::vector<std::string>& args) {
    std::string line = op + "(";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? "|" : "") + args[i];
    line += ")";
    // The line is stored before the hook runs, so calls made from within the hook appear after the
    // one that caused them. The hook gets the local string, not the element in `calls`, which such
    // nested calls could move.
    calls.push_back(line);
    if (onCall) onCall(line);
  }
};

}  // namespace ns_orva_messager::testing

// The messenger's file operations and content searches as the file content manager sees them:
// every call recorded as "Name(arg,arg)" with its arguments, answering `result` and filling
// each out value with "out".
#pragma once

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

// Stands in for the file operator and the content searcher in one object, so operations and
// searches share one ordered log. Each override turns its arguments into a list and hands it to
// Call, which writes the log line, fills the text out value if there is one and returns the chosen
// answer. A test sets `result` or `option` before acting, then reads `calls` and `searches`.
class FileOperatorDouble : public FileContentOperator, public FileContentWebSearcher {
 public:
  int32_t GetAccountOption0200() override { return Call("GetAccountOption0200", {}, option); }
  bool FileOP_UploadFile(const Jvt::CStringW& path, Jvt::CStringW& out) override {
    // In the bool methods any non-zero `result` counts as success: the default 5 gives true, 0
    // gives false, and the out text is filled in either case.
    return Call("FileOP_UploadFile", {path}, result, &out) != 0;
  }
  int32_t FileOP_CancelUploadFile(const Jvt::CStringW& req, const Jvt::CStringW& id) override {
    return Call("FileOP_CancelUploadFile", {req, id}, result);
  }
  int32_t FT_DownloadByWebFileID(const Jvt::CStringW& id, const Jvt::CStringW& path, Jvt::CStringW& out) override {
    return Call("FT_DownloadByWebFileID", {id, path}, result, &out);
  }
  int32_t FileContentOperator_Slot05(const Jvt::CStringW& id, Jvt::CStringW& out) override {
    // Logged as PreviewDownload rather than under the method's name, so expectations must look for
    // that text.
    return Call("PreviewDownload", {id}, result, &out);
  }
  int32_t FileOP_DeleteFile(const Jvt::CStringW& id, Jvt::CStringW& out) override {
    return Call("FileOP_DeleteFile", {id}, result, &out);
  }
  bool FileOP_ForwardFileMsg(const Jvt::CStringW& s, const Jvt::CStringW& m, const Jvt::CStringW& t,
                             Jvt::CStringW& out) override {
    return Call("FileOP_ForwardFileMsg", {s, m, t}, result, &out) != 0;
  }
  bool FileOP_ForwardFileMsg(const Jvt::CStringW& id, const Jvt::CStringW& t, Jvt::CStringW& out) override {
    return Call("FileOP_ForwardFileMsg", {id, t}, result, &out) != 0;
  }
  bool FileOP_UnshareFile(const Jvt::CStringW& id, const std::vector<Jvt::CStringW>& sessions,
                          Jvt::CStringW& out) override {
    // The file id comes first and the sessions follow in their order: id w1 with s1 and s2 logs
    // "FileOP_UnshareFile(w1,s1,s2)".
    std::vector<Jvt::CStringW> args{id};
    args.insert(args.end(), sessions.begin(), sessions.end());
    return Call("FileOP_UnshareFile", args, result, &out) != 0;
  }
  bool FileOP_RenameFileByWebFileID(const Jvt::CStringW& id, const Jvt::CStringW& name, int32_t& out) override {
    // This out value is a number, which Call cannot fill, so a fixed 77 is set here, even when the
    // answer is false.
    out = 77;
    return Call("FileOP_RenameFileByWebFileID", {id, name}, result) != 0;
  }
  int32_t FileSearch_DoRequestSearchPersonal(const FileSearchInput_s& in, Jvt::CStringW& out) override {
    // The whole input is kept because the log line carries only the session, the extra text and
    // the keyword.
    searches.push_back(in);
    return Call("FileSearch_DoRequestSearchPersonal", {in.sessionId, in.extraText, in.keyword}, result, &out);
  }
  int32_t FileSearch_DoRequesetSearchAll(const FileSearchInput_s& in, Jvt::CStringW& out) override {
    searches.push_back(in);
    return Call("FileSearch_DoRequesetSearchAll", {in.sessionId, in.extraText, in.keyword}, result, &out);
  }

  int32_t result = 5;
  int32_t option = 2;
  std::vector<std::string> calls;
  std::vector<FileSearchInput_s> searches;

 private:
  int32_t Call(const char* name, const std::vector<Jvt::CStringW>& args, int32_t answer, Jvt::CStringW* out = nullptr) {
    std::string line = std::string(name) + "(";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + plat::text::wide_to_utf8(args[i].view());
    calls.push_back(line + ")");
    if (out != nullptr) *out = L"out";
    return answer;
  }
};

}  // namespace ns_orva_messager::testing

// A file-service sink of the web-service module that records every result it is told of as one
// line ("download fs-1 0 preview=1 /path"), for tests of the file storage's deliveries.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "outside/websvc/file_service_sink.h"

namespace websvc_test {

class file_service_recorder : public KV_webservice::IOrvaFileServiceSink {
 public:
  int32_t MM_OnUploadFile(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW&, const Jvt::CStringW& webFileId,
                          int32_t) override {
    return Add("upload " + T(id) + " " + std::to_string(result) + " " + T(webFileId));
  }
  int32_t MM_OnDownloadFile(const Jvt::CStringW& id, int32_t result, int32_t previewFlag,
                            const Jvt::CStringW& savedPath) override {
    return Add("download " + T(id) + " " + std::to_string(result) + " preview=" + std::to_string(previewFlag) + " " +
               T(savedPath));
  }
  int32_t MM_OnDeleteFile(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& fileId) override {
    return Add("delete " + T(id) + " " + std::to_string(result) + " " + T(fileId));
  }
  int32_t MM_OnDownloadAttachment(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& savedPath) override {
    return Add("attachment " + T(id) + " " + std::to_string(result) + " " + T(savedPath));
  }
  int32_t MM_OnUpdateFile(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& webFileId) override {
    return Add("update " + T(id) + " " + std::to_string(result) + " " + T(webFileId));
  }
  int32_t MM_OnGetPublicDownloadLink(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& link) override {
    return Add("link " + T(id) + " " + std::to_string(result) + " " + T(link));
  }

  std::vector<std::string> lines;
  std::thread::id ui = std::this_thread::get_id();
  int off_ui = 0;

 private:
  int32_t Add(std::string line) {
    if (std::this_thread::get_id() != ui) ++off_ui;
    lines.push_back(std::move(line));
    return 1;
  }
  static std::string T(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.GetString()).GetString(); }
};

}  // namespace websvc_test

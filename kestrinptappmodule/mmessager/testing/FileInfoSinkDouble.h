// The messenger's file-info sink as the file-list tests see it: every request sent, every error
// and every answer handed on, with their fields; sending answers request ids "req-1", "req-2"...
// unless refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"

namespace ns_orva_messager::testing {

class FileInfoSinkDouble : public FileInfoSyncDataSink {
 public:
  struct Answer {
    FileInfoRequest_s request;
    std::vector<FileInfo> files;
    int64_t nextTime = 0;
  };

  int32_t FileInfo_DoRequest(const FileInfoRequest_s& request, Jvt::CStringW& outRequestId) override {
    sent.push_back(request);
    if (refuse) return 0;
    outRequestId = Jvt::CStringW(L"req-") + Jvt::CStringW(std::to_wstring(sent.size()).c_str());
    return 1;
  }
  void FileInfo_ResponseError(const FileInfoRequest_s& request, int32_t error) override {
    errors.emplace_back(request, error);
  }
  int32_t FileInfo_ProcessResponse(const FileInfoRequest_s& request, const std::vector<FileInfo>& files,
                                   int64_t nextTime) override {
    answers.push_back(Answer{request, files, nextTime});
    return processResult;
  }
  int32_t FileInfoSyncSink_Slot04(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  int32_t FileInfoSyncSink_Slot05(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  int32_t FileInfoSyncSink_Slot06(const Jvt::CStringW&, std::vector<Jvt::CStringW>*) override { return 0; }
  int32_t FileInfoSyncSink_Slot07(const Jvt::CStringW&, int32_t) override { return 0; }

  bool refuse = false;
  int32_t processResult = 7;
  std::vector<FileInfoRequest_s> sent;
  std::vector<std::pair<FileInfoRequest_s, int32_t>> errors;
  std::vector<Answer> answers;
};

}  // namespace ns_orva_messager::testing

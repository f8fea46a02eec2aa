// The application object's side of downloads by URL, for tests that run them through the
// web-service module: every finished download goes to the messenger's completion, counted.
#pragma once

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager::testing {

struct UrlDownloadSink final : KV_webservice::IKVDownloadResultSink {
  explicit UrlDownloadSink(COrvaMessenger* m) : messenger(m) {}
  void OnDownloadResult(const Jvt::CStringW& id, int result, const Jvt::CStringW& path) override {
    messenger->OnDownloadFileByUrl(id, path, result);
    ++finished;
  }
  COrvaMessenger* messenger;
  int finished = 0;
};

}  // namespace ns_orva_messager::testing

// Random text as a push channel message: the reader, then the connection's dispatch into the
// manager and a callback under every category.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrinptappmodule/qpns/QpnsFrames.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"

namespace {

class Sink final : public ns_qpns::QpnsCallBack {
 public:
  void OnStatus(int32_t, int32_t) override {}
  void OnPushData(uint64_t, const Jvt::CStringW& text) override { bytes += text.GetLength(); }
  void OnSubResult(const Jvt::CStringW&, int32_t) override {}
  size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A manager of its own per input: the connection's state (signed on or not, subscriptions)
  // never carries one input's effect into the next, so a finding replays from its input alone.
  Sink sink;
  ns_qpns::QpnsMgrImpl mgr;
  mgr.Attach(nullptr);
  mgr.RegisterCallBack(~0ull, &sink);
  mgr.GetConnection()->SetChannelForTesting(1);
  const std::string text(reinterpret_cast<const char*>(data), size);
  ns_qpns::QpnsFrame frame;
  ns_qpns::QpnsWrapper::ParseData(text, &frame);
  mgr.GetConnection()->OnDataIndication(1, data, size);
  return 0;
}

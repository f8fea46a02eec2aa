// The message-service history adaptor over arbitrary stanzas: the first byte picks the request
// type (1-7) and whether the message is the last of its session, the rest is the stanza. Each
// input is converted and tracked on its own, then reported ready at the time it was tracked
// under, so the whole road from reading to the request's end runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"

namespace {

struct Sink : ns_orva_messager::EventListener {
  void OnEvent(const ns_orva_messager::XMSAdaptorEvent_s& e) override { events += 1 + e.returnedIds.size(); }
  size_t events = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ns_orva_messager;
  if (size == 0) return 0;
  const int32_t type = 1 + data[0] % 7;
  const int32_t isLast = (data[0] >> 3) & 1;
  XMSMessageParam_s p;
  p.key.kind = type;
  p.key.requestId = "1";
  p.key.value = (data[0] >> 4) & 0x7;  // the history-page flags
  p.sessionId = L"s@h";
  p.isLast = isLast;
  p.stanza = Jvt::CStringA(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  XMSHistoryMessageAdaptor adaptor;
  Sink sink;
  adaptor.GetListenerMgr()->AddListener(type, &sink);
  const Jvt::CStringA converted = adaptor.ConvertMessage(p);
  (void)converted;
  adaptor.TrackMessage(p);

  std::vector<XMSTrackRecord_s> records;
  if (type != XMSRequest_MarkMessage && adaptor.CollectMessages(p.key.requestId, p.sessionId, records)) {
    for (const XMSTrackRecord_s& r : records) adaptor.MessageReady(r.serverTime, p.key);
  }
  adaptor.ReportEmptyResult(p.key, {}, 1);
  return 0;
}

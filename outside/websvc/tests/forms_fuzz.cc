// The module's byte forms and the action-URL parser on arbitrary input: no crash, and a failed
// load leaves the object as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "outside/websvc/url_action.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  outside::websvc::LaunchConfParam p;
  p.SetRecordItem(L"k", L"v", L"s");
  if (!p.Load(data, size)) {
    Jvt::CStringW v;
    if (p.GetRecordItem(L"k", &v, L"s") != 1) __builtin_trap();
  } else {
    // What loaded saves and loads again to the same bytes.
    const auto bytes = p.Save();
    outside::websvc::LaunchConfParam q;
    if (!q.Load(bytes.data(), bytes.size()) || q.Save() != bytes) __builtin_trap();
  }
  if (outside::websvc::MeetingItem* item = outside::websvc::MeetingItem::Decode(data, size)) {
    // An item of the current version saves back to the same bytes; an older one saves in
    // the current version, which reads back to the same item.
    std::string again;
    item->SaveToBytes(&again);
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (size >= 6 && data[4] == outside::websvc::MeetingItem::kVersion && data[5] == 0 &&
        again != input) {
      __builtin_trap();
    }
    outside::websvc::MeetingItem* back = outside::websvc::MeetingItem::Decode(
        reinterpret_cast<const uint8_t*>(again.data()), again.size());
    if (back == nullptr) __builtin_trap();
    std::string third;
    back->SaveToBytes(&third);
    if (third != again) __builtin_trap();
    item->GetExtendedInfo();
    back->Release();
    item->Release();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  p.LoadFromBase64(Jvt::CStringA(text));
  KV_webservice::PTJoinParam join;
  outside::websvc::parse_url_action(text, &join);
  return 0;
}

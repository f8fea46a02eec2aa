// The meeting process's messages as the module receives them: random (type, payload) pairs go
// through the listener's queue and dispatch into a meeting instance with a recording sink, and
// random texts through the record-item parser into launch parameters.
//
// Input: a first byte 0 makes the rest one record-item text (UTF-8). Otherwise the rest is a
// series of messages: type (1 byte: an index into the received ids, or 0xff followed by a 32-bit
// little-endian raw type), length (2 bytes little endian), then that many payload bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/ConfAppRecordItem.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "outside/jvt/message_queue.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"

namespace {

const uint32_t kIds[] = {10007, 10008, 10009, 10010, 10011, 10014, 10016, 10017, 10018, 10023,
                         10024, 10026, 10027, 10030, 10031, 10033, 10034, 10035, 10036, 10037,
                         10038, 10042, 10043, 10050, 10051, 10054, 10055, 10058, 10066, 10081,
                         30001, 30010, 30011, 40031};

CTQNPTIPCListener* Listener() {
  // One listener for the whole run: its channel is made once.
  static CTQNPTIPCListener* listener = CTQNPTIPCListener::Create(0x7ffffe00u).release();
  return listener;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] == 0) {
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    outside::websvc::LaunchConfParam param;
    ConfAppRecordItem item;
    ParseAppRecordItem(Jvt::UTF8ToWide(text), &item);
    StoreAppRecordItem(&param, Jvt::UTF8ToWide(text), &item);
    return 0;
  }
  std::vector<std::string> log;
  conf_test::RecordingSink sink(&log);
  auto* param = new outside::websvc::LaunchConfParam();
  param->SetLaunchType(data[0] % 13);
  auto* item = new outside::websvc::MeetingItem();
  item->SetMeetingID(L"fuzz");
  item->SetMeetingNumber(1);
  param->SetMeetingItem(item);
  CTQNConfInstance inst(data[0] & 0x80 ? nullptr : param, &sink);
  if (data[0] & 0x80) param->Release();
  CTQNPTIPCListener* listener = Listener();
  listener->SetMessageHandler(&inst);
  size_t at = 1;
  while (at < size) {
    uint32_t type = 0;
    if (data[at] == 0xff) {
      if (size - at < 5) break;
      type = static_cast<uint32_t>(data[at + 1]) | static_cast<uint32_t>(data[at + 2]) << 8 |
             static_cast<uint32_t>(data[at + 3]) << 16 | static_cast<uint32_t>(data[at + 4]) << 24;
      at += 5;
    } else {
      type = kIds[data[at] % (sizeof kIds / sizeof kIds[0])];
      at += 1;
    }
    if (size - at < 2) break;
    size_t length = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
    at += 2;
    if (length > size - at) length = size - at;
    listener->OnMessageReceived(Jvt::JvtMQ_Msg::Create(type, data + at, length), type);
    at += length;
  }
  listener->PumpMessage();
  listener->SetMessageHandler(nullptr);
  return 0;
}

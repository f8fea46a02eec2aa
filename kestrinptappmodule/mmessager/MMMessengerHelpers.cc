// The messenger's small shared helpers.
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {

// A failed conversion discards whatever was left in `v`. Callers cannot tell a stored "0" from
// unreadable text.
int64_t DecimalOr0(const Jvt::CStringW& text) {
  int64_t v = 0;
  return Jvt::StringToInt64(text.view(), &v) ? v : 0;
}

// Anything below a millisecond is cut off: an internal value of 1500999 is written as "1500" and
// parses back as 1500000.
Jvt::CStringW AlertTimeText(Jvt::Time t) { return Jvt::UTF8ToWide(std::to_string(AlertTimeInMs(t))); }

bool ParseAlertTimeText(const Jvt::CStringW& text, Jvt::Time& out) {
  if (text.IsEmpty()) return false;
  // wcstoll sets errno on overflow but never clears it, so an older error would otherwise reject a
  // good number.
  errno = 0;
  wchar_t* end = nullptr;
  const long long ms = std::wcstoll(text.GetString(), &end, 10);
  // Rejects out-of-range values, text without digits, and trailing characters such as "12a". `out`
  // is written only after these tests pass.
  if (errno != 0 || end == text.GetString() || *end != L'\0') return false;
  out = Jvt::Time::FromInternalValue(Jvt::SaturatingScale(static_cast<int64_t>(ms), 1000));
  return true;
}

namespace {

std::atomic<SystemIdleMsHook> g_systemIdleMsHook{nullptr};
std::atomic<WebRoomSystemNamesHook> g_webRoomSystemNamesHook{nullptr};

constexpr int64_t kBackFromIdleMs = 200;

}  // namespace

void SetSystemIdleMsHook(SystemIdleMsHook hook) { g_systemIdleMsHook.store(hook); }

int64_t GetSystemIdleMs() {
  // Loading the hook once makes the null test and the call use the same pointer, even if another
  // thread replaces it in between.
  SystemIdleMsHook hook = g_systemIdleMsHook.load();
  return hook ? hook() : 0;
}

void SetWebRoomSystemNamesHook(WebRoomSystemNamesHook hook) { g_webRoomSystemNamesHook.store(hook); }

bool GetWebRoomSystemNames(std::vector<Jvt::CStringW>* out) {
  WebRoomSystemNamesHook hook = g_webRoomSystemNamesHook.load();
  return out != nullptr && hook != nullptr && hook(out);
}

// Entering and leaving idle use different limits: with a threshold of 5 the state turns idle at
// 300000 ms and stays so until a check sees 200 ms or less. The return value reports only going
// idle; coming back is reported through outBecameActive.
bool CheckIdleState(int32_t thresholdInMinutes, IdleState_s& state, int32_t& outBecameActive,
                    int32_t mayGoIdle) {
  outBecameActive = 0;
  state.lastCheck = Jvt::Time::Now();
  const int64_t idleMs = GetSystemIdleMs();
  // A negative idle time leaves the idle state as it was, though lastCheck has already been
  // updated.
  if (idleMs < 0) return false;
  if (!state.idle) {
    // Widening before the multiplication matters: 40000 minutes is 2400000000 ms, more than an
    // int32_t holds.
    if (mayGoIdle && idleMs >= static_cast<int64_t>(thresholdInMinutes) * 60000) {
      state.idle = 1;
      return true;
    }
    return false;
  }
  if (idleMs <= kBackFromIdleMs) {
    state.idle = 0;
    outBecameActive = 1;
  }
  return false;
}

Jvt::CStringA StringMap_GetValue(const std::map<Jvt::CStringA, Jvt::CStringA>& map, const Jvt::CStringA& key) {
  auto it = map.find(key);
  return it == map.end() ? Jvt::CStringA() : it->second;
}

bool EditHasFileTexts(const tqn_xmpp::EditMessageInfo& edit) {
  return !edit.fileId.IsEmpty() && !edit.fileSize.IsEmpty();
}

void SetMessageSNSInfo(IOrvaMessage* message, const Jvt::CStringW& text, const std::vector<Jvt::CStringW>& values,
                       int32_t count) {
  auto* m = dynamic_cast<COrvaMessage*>(message);
  // The cast gives null for a null message as well as for one of another class, so both end here.
  if (m == nullptr) return;
  m->m_snsText = text;
  m->m_snsValues = values;
  m->m_snsCount = count;
}

void PreparedSendMessage_s::Release() {
  if (message != nullptr) {
    // The file is detached before the attachment is deleted, so the message is destroyed without a
    // file set.
    message->SetFile(nullptr);
    // The extension the message took from the request stays the caller's.
    (void)message->m_extension.release();
  }
  delete attachment;
  // Clearing both pointers makes a second Release() do nothing.
  attachment = nullptr;
  delete message;
  message = nullptr;
}

int RelayValuesToUtilPlace19(IOrvaMessagerUtil* util, int32_t a, int32_t b) {
  if (util == nullptr) return 0;
  std::vector<KV_webservice::NetworkEntry> list;
  // The two numbers travel as one text: 3 and 7 become "3,7".
  const std::string kind = std::to_string(a) + "," + std::to_string(b);
  return util->MM_ForwardToNetworkPlace2(Jvt::CStringA(kind.c_str()), &list);
}

int RelayValuesToUtilPlace20(IOrvaMessagerUtil* util, int32_t value1, int32_t value2, int32_t value3,
                             int32_t value4, int32_t value5) {
  if (util == nullptr) return 0;
  // The first value goes by address, and that address is of this function's own parameter: it is
  // valid only during the call, and a change made through it does not reach the caller.
  return util->MM_ForwardToNetworkPlace4(&value1, value2, value3, value4, value5);
}

}  // namespace ns_orva_messager

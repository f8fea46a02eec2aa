// Key/value updates from the meeting process: the eleven handler classes, the keys handled
// inline, and the hand-over of every other key to the manager.
#include <memory>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/calendar/KVPTMeetingHelper.h"
#include "kestrinptappmodule/confinstance/ConfAppRecordItem.h"
#include "kestrinptappmodule/confinstance/ConfKVUpdateHandler.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceSink.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"

namespace {

// UI events the updates raise.
constexpr int kEventShareStatus = 19;
// Raised with the value 0; the event itself is the whole message.
constexpr int kEventAudioReady = 20;
// Shared by two keys: the in-progress key raises it with 0, the status key with the status number
// as received.
constexpr int kEventCallOut = 22;
// Carries the instance's current computer-audio state, not the text of the record item that
// triggered it.
constexpr int kEventComputerAudio = 23;
// Carries 1 when the value is "originalhost" and 0 for any other non-empty text.
constexpr int kEventCloudRecordingEnd = 26;

// Without a UI sink the event is dropped silently, so a caller that must report this has to test
// for the sink itself, as the CMREnd handler does.
void RaiseUIEvent(int event, int value) {
  if (IKVPTAppSink* ui = PTApp_GetUISink()) ui->OnAppEventData(event, value, nullptr);
}

// Numbers as the host reads them: malformed text leaves 0.
int64_t ReadInt64(const Jvt::CStringW& value, bool* ok = nullptr) {
  int64_t n = 0;
  const std::string narrow = plat::text::wide_to_utf8(value.view());
  const bool good = Jvt::StringToInt64(std::string_view(narrow), &n);
  // Discards whatever a failed parse left in n. Callers that pass no `ok` cannot tell malformed
  // text from a real "0".
  if (!good) n = 0;
  if (ok != nullptr) *ok = good;
  return n;
}

int32_t ReadInt(const Jvt::CStringW& value) {
  int n = 0;
  if (!Jvt::StringToInt(value.view(), &n)) n = 0;
  return n;
}

// The meeting item's 64-bit setter a number handler feeds.
using ItemSetter = void (KV_webservice::IMeetingItem::*)(int64_t);

// The back pointer is not owned. The instance owns its handlers through kvHandlers_, so it
// outlives them as long as nothing else takes a handler over.
class HandlerBase : public IConfKVUpdateHandler {
 public:
  explicit HandlerBase(CTQNConfInstance* instance) : instance_(instance) {}

 protected:
  // A number for the running meeting's item: refused without an instance or item (and for an
  // empty value when `emptyRefused`), logged as a failure when the text is not a number, else
  // set and logged.
  int32_t ParseAndSet(const Jvt::CStringW& value, bool emptyRefused, ItemSetter set,
                      const char* failureText, const char* updatedText) {
    // These refusals are silent. The number is parsed only after the item is known to exist, so a
    // bad number without an item is not logged either.
    if (instance_ == nullptr || (emptyRefused && value.IsEmpty())) return 0;
    KV_webservice::IMeetingItem* item = instance_->GetMeetingItem();
    if (item == nullptr) return 0;
    bool ok = false;
    const int64_t n = ReadInt64(value, &ok);
    if (!ok) {
      // The item keeps its earlier value. For conf.option, "8" calls SetMeetingOption(8) and
      // returns 1, while "abc" is logged and returns 0 without touching the option.
      JVT_LOG(3) << failureText << value;
      return 0;
    }
    (item->*set)(n);
    JVT_LOG(1) << updatedText << n;
    return 1;
  }

  CTQNConfInstance* instance_;
};

class ConfKVUpdateHandler_ConfOption : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    return ParseAndSet(value, true, &KV_webservice::IMeetingItem::SetMeetingOption,
                       "[ConfKVUpdateHandler_ConfOption] meet option cannot be pared:",
                       "[ConfKVUpdateHandler_ConfOption] meet option updated to:");
  }
};

class ConfKVUpdateHandler_ConfIDOption : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    return ParseAndSet(value, true, &KV_webservice::IMeetingItem::SetMeetingIdentityOption,
                       "[ConfKVUpdateHandler_ConfIDOption] meet id option cannot be pared:",
                       "[ConfKVUpdateHandler_ConfIDOption] meet id option updated to:");
  }
};

// An empty value is not refused up front: it fails as a number and is logged.
class ConfKVUpdateHandler_Option2 : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    return ParseAndSet(value, false, &KV_webservice::IMeetingItem::SetMeetingOption2,
                       "[ConfKVUpdateHandler_Option2::HandleValue] value is not valid:",
                       "[ConfKVUpdateHandler_Option2::HandleValue] Option2 updated to:");
  }
};

class ConfKVUpdateHandler_CallinNumber : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  // An empty value is not refused: it is passed on and replaces the number like any other text.
  // The toll-free handler below does the same.
  int32_t HandleValue(const Jvt::CStringW& value) override {
    if (instance_ == nullptr) return 0;
    instance_->SetCallinNumber(value);
    return 1;
  }
};

class ConfKVUpdateHandler_TollfreeCallinNumber : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    if (instance_ == nullptr) return 0;
    instance_->SetTollfreeCallinNumber(value);
    return 1;
  }
};

// Consumed so that the key does not reach the manager.
class ConfKVUpdateHandler_UserPaid : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW&) override { return 1; }
};

class ConfKVUpdateHandler_SyncOutlookFreeBusy : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    IKVPTMeetingHelper* helper = PTApp_GetMeetingHelper();
    if (helper == nullptr) return 0;
    // The comparison is exact, so "True" or "1" switches the status off just as "false" does.
    helper->ChangeSyncOutLookFreeBusyStatus(value == L"true" ? 1 : 0);
    return 1;
  }
};

class ConfKVUpdateHandler_ShareStatus : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    if (instance_ == nullptr) return 0;
    // The state is stored before the event goes out, so a listener that asks the instance sees the
    // new value. Two "start" updates in a row raise two UI events but only one sink notification,
    // because SetShareStatus ignores a repeat.
    instance_->SetShareStatus(value == L"start" ? 1 : 0);
    RaiseUIEvent(kEventShareStatus, 0);
    return 1;
  }
};

class ConfKVUpdateHandler_AudioReady : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  // Ignores the value and returns 1 even when there is no UI sink to receive the event.
  int32_t HandleValue(const Jvt::CStringW&) override {
    RaiseUIEvent(kEventAudioReady, 0);
    return 1;
  }
};

class ConfKVUpdateHandler_CMREnd : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    // The sink is tested here because RaiseUIEvent would drop the event without a sign and the
    // handler would wrongly return 1.
    if (PTApp_GetUISink() == nullptr || value.IsEmpty()) return 0;
    RaiseUIEvent(kEventCloudRecordingEnd, value == L"originalhost" ? 1 : 0);
    return 1;
  }
};

class ConfKVUpdateHandler_AppRecordItem : public HandlerBase {
 public:
  using HandlerBase::HandlerBase;
  int32_t HandleValue(const Jvt::CStringW& value) override {
    // The launch parameters are the store the item goes into, so without them there is nothing to
    // update.
    if (instance_ == nullptr || instance_->GetLaunchConfParam() == nullptr) return 0;
    ConfAppRecordItem item;
    // An item that was not stored still counts as taken; only the follow-up notifications are
    // skipped.
    if (!StoreAppRecordItem(instance_->GetLaunchConfParam(), value, &item)) return 1;
    if (item.key == conf_record::kInComputerAudio) {
      // Runs after the item is stored and asks the instance for the state instead of reading
      // item.value.
      RaiseUIEvent(kEventComputerAudio, instance_->IsInComputerAudio());
    } else if (item.key == conf_record::kRemindedRecordingConfUuids) {
      if (ITQNConfInstanceSink* sink = instance_->GetSink()) {
        sink->OnRemindedRecordingConfUuids(item.value);
      }
    }
    return 1;
  }
};

}  // namespace

// Keys are matched exactly, and a key registered here reaches neither the inline branches nor the
// sink, whatever its handler returns. Running this again replaces each handler and deletes the
// previous one.
void CTQNConfInstance::InitKVUpdateHandlers() {
  kvHandlers_[L"conf.option"] = std::make_unique<ConfKVUpdateHandler_ConfOption>(this);
  kvHandlers_[L"conf.optionEx"] = std::make_unique<ConfKVUpdateHandler_Option2>(this);
  kvHandlers_[L"conf.callinnumber"] = std::make_unique<ConfKVUpdateHandler_CallinNumber>(this);
  kvHandlers_[L"conf.tollfreecallinnumber"] =
      std::make_unique<ConfKVUpdateHandler_TollfreeCallinNumber>(this);
  kvHandlers_[L"conf.userpaid"] = std::make_unique<ConfKVUpdateHandler_UserPaid>(this);
  kvHandlers_[L"com.orva.conf.general.settingex.freebusystatus"] =
      std::make_unique<ConfKVUpdateHandler_SyncOutlookFreeBusy>(this);
  kvHandlers_[L"conf.share.status"] = std::make_unique<ConfKVUpdateHandler_ShareStatus>(this);
  kvHandlers_[L"conf.audio.ready"] = std::make_unique<ConfKVUpdateHandler_AudioReady>(this);
  kvHandlers_[L"com.orva.conf.cmrend"] = std::make_unique<ConfKVUpdateHandler_CMREnd>(this);
  kvHandlers_[L"conf.identity.option"] = std::make_unique<ConfKVUpdateHandler_ConfIDOption>(this);
  kvHandlers_[conf_record::kAppRecordUpdateKey] =
      std::make_unique<ConfKVUpdateHandler_AppRecordItem>(this);
}

// Tells the sink only about a change. The new state is stored first, so the sink can read it from
// the instance it is given.
void CTQNConfInstance::SetShareStatus(int32_t sharing) {
  if (sharing == sharing_) return;
  sharing_ = sharing;
  if (sink_ != nullptr) sink_->OnShareStatusChanged(this);
}

// An update goes first to a registered handler, then to the inline branches, and last to the sink.
// The first match ends the search.
void CTQNConfInstance::HandleIPCMessage_UpdateKeyValueInfo(const Jvt::CStringW& key,
                                                           const Jvt::CStringW& value) {
  // Decided before anything is logged, and on the value as well as the key, because a record item
  // can hold a token under an otherwise harmless key.
  if (IsSecretKeyValue(key, value)) {
    JVT_LOG(1) << "[CTQNConfInstance::HandleIPCMessage_UpdateKeyValueInfo] Key: " << key
               << " Value: <" << static_cast<int>(value.GetLength()) << " chars>";
  } else {
    JVT_LOG(1) << "[CTQNConfInstance::HandleIPCMessage_UpdateKeyValueInfo] Key: " << key
               << " Value: " << value;
  }
  if (auto it = kvHandlers_.find(key); it != kvHandlers_.end()) {
    // The result is only logged; a refusal (0) does not send the key on to the branches below.
    const int32_t taken = it->second->HandleValue(value);
    JVT_LOG(1) << "[CTQNConfInstance::HandleIPCMessage_UpdateKeyValueInfo] handler return:"
               << taken;
    return;
  }
  // Part of most conditions below, so a known key with an empty value matches no branch and ends
  // at the sink like an unknown one: an empty "uname" leaves the stored name alone and is passed
  // on.
  const bool hasValue = !value.IsEmpty();
  KV_webservice::ILaunchConfParam* param = launchParam_;
  KV_webservice::IMeetingItem* item = GetMeetingItem();
  if (key == L"conf.callout.inprogress" && hasValue) {
    callOutInProgress_ = value == L"'start" ? 1 : 0;
    RaiseUIEvent(kEventCallOut, 0);
  } else if (key == L"conf.callout.staus" && hasValue) {
    const int32_t status = ReadInt(value);
    // 1, 2, 3 and 10 are kept, 4 to 9 and 11 to 16 reset the state to 0, and anything else, such
    // as 0, 17 or malformed text, leaves it unchanged. The event carries the raw number in each
    // case: 5 stores 0 but raises 5.
    if (status == 1 || status == 2 || status == 3 || status == 10) {
      callOutStatus_ = status;
    } else if ((status >= 4 && status <= 9) || (status >= 11 && status <= 16)) {
      callOutStatus_ = 0;
    }
    RaiseUIEvent(kEventCallOut, status);
  } else if (key == L"com.orva.conf.reconnectReason" && hasValue) {
    const int64_t n = ReadInt64(value);
    // Narrowed to 32 bits, as is the error code below, while cmr_index keeps all 64. Malformed
    // text stores 0.
    if (param != nullptr) param->SetInt("reconnect_reason", static_cast<int32_t>(n));
  } else if (key == L"com.orva.conf.reconnect.cmrIndex" && hasValue) {
    const int64_t n = ReadInt64(value);
    if (param != nullptr) param->SetInt("cmr_index", n);
  } else if (key == L"com.orva.conf.reconnectErrorCode" && hasValue) {
    const int64_t n = ReadInt64(value);
    if (param != nullptr) param->SetInt("reconnect_error_code", static_cast<int32_t>(n));
  } else if (key == L"conf.qcaddress") {
    // Not the module's concern; never passed on.
  } else if (key == L"com.orva.conf.initVideoDeviceState") {
    // Taken even when empty, which clears the remembered state.
    initVideoDeviceState_ = value;
  } else if (key == L"pwd" && hasValue) {
    if (item != nullptr) item->SetPassword(value);
  } else if (key == L"uname" && hasValue) {
    if (param != nullptr) param->SetText("user_name", value);
  } else if (key == L"confno" && hasValue) {
    // Without an item the text is kept unparsed in confNumberText_. With one, only a positive
    // number is set, so "0" or malformed text leaves the item's number as it was.
    if (item == nullptr) {
      confNumberText_ = value;
    } else {
      const int64_t n = ReadInt64(value);
      if (n > 0) item->SetMeetingNumber(n);
    }
    // Gets the text as received, even when the item did not accept it as a number. This happens
    // only for launch type 4, and after the instance's own data is updated.
    if (sink_ != nullptr && GetLaunchType() == 4) sink_->OnJoinByNumberTarget(value);
  } else if (key == L"confid" && hasValue) {
    // Follows the same pattern as confno, but depends on the launch parameters and not on the
    // meeting item: the text waits in confIdText_ when there are none.
    if (param == nullptr) {
      confIdText_ = value;
    } else {
      param->SetText("conf_id_text", value);
    }
    if (sink_ != nullptr && GetLaunchType() == 4) sink_->OnJoinByNumberTarget(value);
  } else if (key == L"com.orva.client.conf.uuuid" && hasValue) {
    if (param != nullptr) param->SetText("conf_uuid", value);
  } else if (key == L"com.orva.client.meet.appContext") {
    // No value is required here, so an empty one overwrites the stored context instead of going to
    // the sink.
    if (param != nullptr) param->SetText("app_context", value);
  } else if (sink_ != nullptr) {
    // Reached by unknown keys and by known ones that need a value but came empty, so the receiver
    // must be ready for both. Without a sink the update is dropped after logging.
    sink_->OnUpdateKeyValue(key, value);
  }
}

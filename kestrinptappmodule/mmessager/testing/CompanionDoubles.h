// The messaging extras as the application object's suites see them: the real notification
// settings, link crawler and message templates whose application-facing operations only record
// their names (the classes themselves have suites of their own). Header only, so every program
// of the application object's suites can make them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"

namespace ns_orva_messager::testing {

class LinkCrawlerDouble final : public LinkCrawlerImpl, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(LinkCrawlerDouble, "LinkCrawlerImpl")
  KV_DOUBLE_OP(void, Setup, (void*, void*, void*, void*, const wchar_t*))
  KV_DOUBLE_OP(void, Start, ())
  KV_DOUBLE_OP(void, Stop, ())
};

class MessageTemplateDouble final : public COrvaMessageTemplate, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(MessageTemplateDouble, "COrvaMessageTemplate")
  KV_DOUBLE_OP(void, Reset, ())
  KV_DOUBLE_OP(void, Prepare, (IKVPTAppAPI*, COrvaMessenger*))
  KV_DOUBLE_OP(void, RegisterResultSink, (KV_webservice::IKVWebServiceAPI*))
  KV_DOUBLE_OP(void, Init, (void*, void*))
};

class NotificationSettingDouble final : public ns_im_notification::NotificationSettingMgrImpl,
                                        kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(NotificationSettingDouble, "NotificationSettingMgrImpl")
  KV_DOUBLE_OP(void, Setup, (void*))
  KV_DOUBLE_OP(void, RegisterWithMessenger, (COrvaMessenger*))
  KV_DOUBLE_QUERY(void*, GetMessageFilter, ())
  KV_DOUBLE_OP(void, AddListener, (SettingEventListener*))
  KV_DOUBLE_OP(void, RemoveListener, (SettingEventListener*))
  KV_DOUBLE_OP(void, NotifyAppInActive, ())
  KV_DOUBLE_QUERY(int32_t, IsInDNDWindow, ())
  KV_DOUBLE_QUERY(int32_t, IsSnoozed, ())
  KV_DOUBLE_QUERY(int32_t, IsDNDTurnedOffNow, ())
  KV_DOUBLE_QUERY(int32_t, Operation18, ())
  void GetKind3GroupSessions(std::vector<Jvt::CStringW>&) override {}
  void GetKind2GroupSessions(std::vector<Jvt::CStringW>&) override {}
  // Every session counts, as without settings of its own.
  int32_t TestSessionSetting(const Jvt::CStringW&) override { return 1; }
};

}  // namespace ns_orva_messager::testing

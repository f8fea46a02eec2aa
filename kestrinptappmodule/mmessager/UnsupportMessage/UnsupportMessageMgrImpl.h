// Re-query of messages this client could not show: the user interface asks for a message again
// by its session and server time; the query goes to the XMS history service once per sign-in,
// the returned messages go to the XMPP client through the history adaptor, and the user
// interface hears the outcome of every query.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/xms_requests.h"

namespace KV_webservice {
class IKVWebServiceRequestRunner;
}  // namespace KV_webservice
namespace ns_orva_messager {
class IOrvaMMXmppWrapper;
class XMSHistoryMessageAdaptor;
}  // namespace ns_orva_messager

namespace ns_unsupport_message {

inline constexpr int32_t kXMSQueryKindUnsupported = 2;
inline constexpr int32_t kXMSEventUnsupported = 4;

// The user interface's callback.
class IUnsupportMessageUICallback {
 public:
  virtual void OnUnsupportMessageSearched(int32_t result, const Jvt::CStringW& requestId,
                                          const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;

 protected:
  ~IUnsupportMessageUICallback() = default;
};

class UnsupportMessageMgr {
 public:
  virtual ~UnsupportMessageMgr() = default;  // 0
  virtual bool SearchUnSupportMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& serverTime,
                                      Jvt::CStringW& outRequestId) = 0;  // 1
  virtual void SetUICallback(IUnsupportMessageUICallback* callback) = 0;  // 2
};

// Hears the history adaptor's events of type 4 and tells the user interface.
class UnsupportMessageEventListener : public ns_orva_messager::EventListener {
 public:
  void OnEvent(const ns_orva_messager::XMSAdaptorEvent_s& event) override;
  IUnsupportMessageUICallback* callback = nullptr;  // not owned
};

class UnsupportMessageMgrImpl;

class XMS_QueryUnSupportMessage : public KV_webservice::XMS_QueryMessages {
 public:
  using Completion = void (UnsupportMessageMgrImpl::*)(XMS_QueryUnSupportMessage*);
  XMS_QueryUnSupportMessage(UnsupportMessageMgrImpl* owner, Completion fn) : m_owner(owner), m_fn(fn) {}
  void Complete() override;

 private:
  UnsupportMessageMgrImpl* m_owner;
  Completion m_fn;
};

class UnsupportMessageMgrImpl : public UnsupportMessageMgr {
 public:
  UnsupportMessageMgrImpl() = default;
  ~UnsupportMessageMgrImpl() override;
  UnsupportMessageMgrImpl(const UnsupportMessageMgrImpl&) = delete;
  UnsupportMessageMgrImpl& operator=(const UnsupportMessageMgrImpl&) = delete;

  bool SearchUnSupportMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& serverTime,
                              Jvt::CStringW& outRequestId) override;
  void SetUICallback(IUnsupportMessageUICallback* callback) override;

  // Answers whether the listener was registered on the adaptor's hub.
  bool Init(KV_webservice::IKVWebServiceRequestRunner* channel, ns_orva_messager::IOrvaMMXmppWrapper* wrapper,
            ns_orva_messager::XMSHistoryMessageAdaptor* historyAdaptor);
  void Uninit();
  void OnSearchUnSupportMessage(XMS_QueryUnSupportMessage* response);

  const std::vector<Jvt::CStringW>& PendingRequests() const { return m_pending; }

 private:
  ns_orva_messager::XMSHistoryMessageAdaptor* m_historyAdaptor = nullptr;  // not owned
  ns_orva_messager::IOrvaMMXmppWrapper* m_wrapper = nullptr;               // not owned
  KV_webservice::IKVWebServiceRequestRunner* m_channel = nullptr;          // not owned
  UnsupportMessageEventListener* m_listener = nullptr;
  std::vector<Jvt::CStringW> m_pending;
  std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> m_searched;
};

}  // namespace ns_unsupport_message

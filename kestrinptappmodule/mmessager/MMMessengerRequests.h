// The messenger's own web-service requests: the module's request records with the messenger's
// completion and the context the answer needs. A completion runs on the module's loop unless
// the request was cancelled; the messenger's handler then owns (and deletes) the request.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/messenger_requests.h"
#include "outside/websvc/requests.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {

class COrvaMessenger;

// One query of the history and search requests: kind, session id, server time and flag words.
using XMSSearchParam_s = KV_webservice::XMSQueryParam_s;

// The completion: a messenger operation taking the request (null: nothing runs).
template <typename Base, typename Self>
class MessengerRequest : public Base {
 public:
  using Completion = void (COrvaMessenger::*)(Self*);
  MessengerRequest(COrvaMessenger* owner, Completion fn) : m_owner(owner), m_fn(fn) {}
  void Complete() override;

  // What the caller wants back with the answer.
  Jvt::CStringW contextText;
  int32_t contextValue = 0;

 private:
  COrvaMessenger* m_owner;
  Completion m_fn;
};

#define MM_MESSENGER_REQUEST(Name, Base)                                  \
  class Name final : public MessengerRequest<Base, Name> {                \
   public:                                                                \
    using MessengerRequest<Base, Name>::MessengerRequest;                 \
  };

// The micro-service queries: each is its module request type and the binding of one messenger
// handler to it. The completion runs the handler unless the request was cancelled; the handler
// always deletes the request. Construction and destruction are logged with the address.
template <typename Base>
class XMSMessengerRequest : public Base, public KV_webservice::HandleCallback<COrvaMessenger, Base> {
 public:
  using Callback = KV_webservice::HandleCallback<COrvaMessenger, Base>;
  using Completion = typename Callback::member_fn;
  XMSMessengerRequest(COrvaMessenger* owner, Completion fn) : Callback(owner, fn) {}
  void Complete() override { this->Call(this); }

  // What the caller wants back with the answer.
  Jvt::CStringW contextText;
  int32_t contextValue = 0;
};

#define MM_XMS_REQUEST(Name, Base)                                                 \
  class Name final : public XMSMessengerRequest<Base> {                           \
   public:                                                                         \
    explicit Name(COrvaMessenger* owner);                                          \
    Name(COrvaMessenger* owner, Completion fn);                                    \
    ~Name() override;                                                              \
  };

// Message queries (type 1003): the last message of sessions, sessions with unread messages, a
// session's history, the messages marked unread.
MM_XMS_REQUEST(XMS_SearchSessionLastMessageCtx, KV_webservice::XMS_QueryMessages)
MM_XMS_REQUEST(XMS_SearchUnreadSessions, KV_webservice::XMS_QueryMessages)
MM_XMS_REQUEST(XMS_QueryHistoryMessages, KV_webservice::XMS_QueryMessages)
MM_XMS_REQUEST(XMS_QueryMarkUnreadMessages, KV_webservice::XMS_QueryMessages)
// vCards (1100) and the availability-alert list (1101).
MM_XMS_REQUEST(XMS_QueryFetchVCards, KV_webservice::XMS_FetchVCards)
MM_XMS_REQUEST(XMS_QueryAvailableAlertRequest, KV_webservice::XMS_FetchAvailableAlert)
#undef MM_XMS_REQUEST

// The GIF service: a search by keyword (2000) and the hot GIFs by their ids (2002).
MM_MESSENGER_REQUEST(MyGetGiphyRequest, KV_webservice::GetGIFFromGiphyByStrRequest)
MM_MESSENGER_REQUEST(MyGetGiphyInfoByGiphyIDRequest, KV_webservice::GetGiphyInfoByGiphyIDRequest)

#undef MM_MESSENGER_REQUEST

}  // namespace ns_orva_messager

// The messenger's web-service requests: their completions.
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

// Calls the handler on the messenger, both as given to the constructor. The cast down to Self
// holds only because each class passes its own name as Self.
template <typename Base, typename Self>
void MessengerRequest<Base, Self>::Complete() {
  // A cancelled request, or one built without an owner or a handler, ends here and no handler sees
  // it.
  if (this->IsCanceled() || m_owner == nullptr || m_fn == nullptr) return;
  (m_owner->*m_fn)(static_cast<Self*>(this));
}

// Each class binds its messenger handler; the log lines name the class in full.
#define MM_XMS_REQUEST_BODY(Name, Handler)                                                            \
  Name::Name(COrvaMessenger* owner) : Name(owner, &COrvaMessenger::Handler) {}                       \
  Name::Name(COrvaMessenger* owner, Completion fn) : XMSMessengerRequest(owner, fn) {                \
    JVT_LOG(1) << "ns_orva_messager::" #Name "::" #Name " -this-:" << static_cast<const void*>(this); \
  }                                                                                                  \
  Name::~Name() {                                                                                    \
    JVT_LOG(1) << "ns_orva_messager::" #Name "::~" #Name " -this-:" << static_cast<const void*>(this); \
  }

// The one-argument constructor delegates to the two-argument one, so construction is logged once
// whichever is used; the second form lets a caller bind another handler of the same signature.
MM_XMS_REQUEST_BODY(XMS_SearchSessionLastMessageCtx, OnSearchSessionLastMessageCtx)
MM_XMS_REQUEST_BODY(XMS_SearchUnreadSessions, OnSearchUnreadSessions)
MM_XMS_REQUEST_BODY(XMS_QueryHistoryMessages, OnSearchHistoryMessages)
MM_XMS_REQUEST_BODY(XMS_QueryMarkUnreadMessages, OnSearchMarkUnreadMessagesCtx)
MM_XMS_REQUEST_BODY(XMS_QueryFetchVCards, MicroService_OnRetrieveVcardInfo)
MM_XMS_REQUEST_BODY(XMS_QueryAvailableAlertRequest, MicroService_OnFetchAvailableAlert)
#undef MM_XMS_REQUEST_BODY

template class MessengerRequest<KV_webservice::GetGIFFromGiphyByStrRequest, MyGetGiphyRequest>;
// Complete has its body in this file only, so each Base and Self pair is instantiated here; a
// further MM_MESSENGER_REQUEST class needs its own line.
template class MessengerRequest<KV_webservice::GetGiphyInfoByGiphyIDRequest, MyGetGiphyInfoByGiphyIDRequest>;

}  // namespace ns_orva_messager

// The messenger's web-service requests: their completions.
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"

namespace ns_orva_messager {

template <typename Base, typename Self>
void MessengerRequest<Base, Self>::Complete() {
  if (this->IsCanceled() || m_owner == nullptr || m_fn == nullptr) return;
  (m_owner->*m_fn)(static_cast<Self*>(this));
}

template class MessengerRequest<KV_webservice::XMS_QueryMessages, XMS_SearchSessionLastMessageCtx>;
template class MessengerRequest<KV_webservice::XMS_QueryMessages, XMS_SearchUnreadSessions>;
template class MessengerRequest<KV_webservice::XMS_QueryMessages, XMS_QueryHistoryMessages>;
template class MessengerRequest<KV_webservice::XMS_QueryMessages, XMS_QueryMarkUnreadMessages>;
template class MessengerRequest<KV_webservice::XMS_FetchVCards, XMS_QueryFetchVCards>;
template class MessengerRequest<KV_webservice::XMS_FetchAvailableAlert, XMS_QueryAvailableAlertRequest>;
template class MessengerRequest<KV_webservice::GetGIFFromGiphyByStrRequest, MyGetGiphyRequest>;
template class MessengerRequest<KV_webservice::GetGiphyInfoByGiphyIDRequest, MyGetGiphyInfoByGiphyIDRequest>;

}  // namespace ns_orva_messager

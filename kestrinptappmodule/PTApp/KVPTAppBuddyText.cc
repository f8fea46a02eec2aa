// What the notification manager's channel asks of the application object to reach a person:
// an instant message, the sender identity the messenger gives for a known JID, and a call
// action through the messenger.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/xenlink/xmpp_records.h"

int CKVPTApp::SendTextToBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& text) {
  if (jid.IsEmpty() || text.IsEmpty()) return 0;
  // The messenger's own buddies get the text through the messenger; anyone else over the
  // social connection.
  if (ns_orva_messager::IOrvaBuddy* buddy = FindMessengerBuddy(jid)) {
    return m_messenger->SendTextToBuddy(buddy, text);
  }
  if (m_xmppMgr != nullptr) return m_xmppMgr->SendTextMessage(jid, text);
  JVT_LOG(2) << "[CKVPTApp::SendTextToBuddy] no way to reach JID:" << jid;
  return 0;
}

Jvt::CStringW CKVPTApp::GetBuddyMessengerText(const Jvt::CStringW& jid) {
  Jvt::CStringW out;
  if (m_messenger == nullptr) return out;
  if (FindMessengerBuddy(jid) == nullptr && FindMessengerContact(jid) == 0) return out;
  // The messenger's request-sink side answers the identity it sends under.
  static_cast<ns_orva_messager::IMMAutoRequestSink*>(m_messenger)->GetMyJid(out);
  return out;
}

int CKVPTApp::SendCallAction(const tqn_xmpp::CallInviteInfo& action,
                             const Jvt::CStringW& sessionId, Jvt::CStringW* messageId) {
  if (m_messenger == nullptr) return 0;
  Jvt::CStringW id;
  const int32_t result = m_messenger->SendCallAction(action, sessionId, id);
  if (messageId != nullptr) *messageId = id;
  return result;
}

// What the messenger's end-to-end context reaches through the messenger: the messenger data,
// the web-service module, the XMPP link and the user interface (the context holds none of them
// itself), the signing of my device certificate and its answer, and the three E2E queries of
// the user interface. UI thread only.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2ESession.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// My certificate lasts at least this long (30 days), whatever the account asks.
constexpr int32_t kMinCertLifetimeMinutes = 43200;
// A session key lasts a day unless the account asks for more than an hour; the listed accounts'
// keys last half an hour.
constexpr int32_t kDefaultSessionKeyLifetimeMinutes = 1440;
constexpr int32_t kMinSettableSessionKeyLifetimeMinutes = 60;
constexpr int32_t kShortSessionKeyLifetimeMinutes = 30;

constexpr int32_t kMessageTypeE2EInvitation = 71;
// E2E_InvitationAccepted gives this state to the invitation notice it creates.
constexpr int32_t kStateDecryptionUnderWay = 3;

// The ';'-separated list's parts, trimmed, without the empty ones.
std::set<Jvt::CStringW> TrimmedListParts(const Jvt::CStringW& list) {
  // A set drops duplicates and the list's own order, so the result serves to test for membership
  // or emptiness, not to rebuild the list: "b; a;;b" gives {a, b}.
  std::set<Jvt::CStringW> parts;
  const std::wstring_view text = list.view();
  size_t start = 0;
  // The bound is inclusive so that a text ending in ';' still gets its last, empty part, which is
  // then dropped. An empty text makes one pass and yields nothing.
  while (start <= text.size()) {
    // Without a further ';' find returns npos, which min cuts to the text's length. The last part
    // then ends there, and start moves to length + 1, which ends the loop.
    const size_t end = std::min(text.find(L';', start), text.size());
    Jvt::CStringW part(std::wstring(text.substr(start, end - start)).c_str());
    part.Trim();
    if (!part.IsEmpty()) parts.insert(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

IOrvaBuddyContainer* COrvaMessenger::E2E_GetBuddyContainer() {
  return member_as<COrvaMessengerData>(M::MessengerData);
}

// The same messenger data object as E2E_GetBuddyContainer returns, seen through its database
// interface.
IMessengerE2EDBAPI* COrvaMessenger::E2E_GetDBAPI() {
  return member_as<COrvaMessengerData>(M::MessengerData);
}

KV_webservice::IKVWebServiceRequestRunner* COrvaMessenger::E2E_GetWebService() {
  return m_pUtil != nullptr ? m_pUtil->MM_GetRequestEmitter() : nullptr;
}

// Returns 0 with outStanzaId untouched when there is no XMPP wrapper; otherwise the wrapper's own
// result is passed through.
int32_t COrvaMessenger::E2E_SendAction(const Jvt::CStringW& receiverJid, const tqn_xmpp::MessageBodyData& action,
                                       Jvt::CStringW& outStanzaId) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr) return 0;
  return wrapper->E2E_Action(receiverJid, action, member_as<COrvaMessengerData>(M::MessengerData), outStanzaId);
}

void COrvaMessenger::E2E_SessionStateUpdated(const Jvt::CStringW& sessionId, const Jvt::CStringW& threadId,
                                             int32_t state, int32_t error) {
  JVT_LOG(1) << "[COrvaMessenger::E2E_SessionStateUpdated] Session:" << sessionId << " Thread:" << threadId
             << " state:" << state << " Error:" << error;
  if (m_pUI != nullptr) m_pUI->Indicate_E2ESessionStateUpdated(sessionId, threadId, state, error);
}

// A return of 1 means that the session was found, not that a message changed; 0 means no messenger
// data or no such session.
int32_t COrvaMessenger::E2E_AckMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                       const Jvt::CStringW& peerJid, int32_t result) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) return 0;
  // The chat session's acknowledgement step answers the message it updated, nothing when the
  // message's state stays; the acknowledgement is handled either way.
  IOrvaMessage* updated = nullptr;
  session->UpdateE2EStateByXMPPGuid(result, peerJid, messageId, updated);
  if (updated != nullptr && m_pUI != nullptr) {
    // The user interface gets the state read back from the message, because result is only the
    // input of the update and need not equal the new state.
    const int32_t state = updated->GetMessageState();
    JVT_LOG(1) << "[COrvaMessenger::E2E_AckMessage] Notified UI that one message state updated, session:" << sessionId
               << " MsgIdx:" << messageId << " NewState:" << state;
    m_pUI->Indicate_E2EMessageStateChanged(sessionId, messageId, state);
  }
  return 1;
}

// Puts a local notice into the session, built here rather than taken from a received message.
// Returns 1 only once it has been inserted.
int32_t COrvaMessenger::E2E_InvitationAccepted(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::E2E_InvitationAccepted] sessionid: " << sessionId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  int32_t created = 0;
  int32_t isGroup = 0;
  COrvaMessage* message = data != nullptr ? data->MakeMessage(created, sessionId, isGroup) : nullptr;
  if (message == nullptr) return 0;
  // The session id doubles as the sender's JID, the same reading that E2E_GetSessionMembers uses
  // for a session that is not a group.
  message->m_senderJid = sessionId;
  message->m_type = kMessageTypeE2EInvitation;
  message->SetMessageState(kStateDecryptionUnderWay);
  message->SetBody(Jvt::CStringW(L"End2End Invitation Received"));
  message->m_messageTime = Jvt::Time::Now();
  int32_t sessionListChanged = 0;
  // The sender, type, state, body and time are all set before this call, since it stores and
  // announces the message as it stands.
  if (!InsertMessageAndNotify(message, sessionListChanged, 1)) {
    // Until the insertion succeeds the message belongs to this function, so a refused one is freed
    // here. After a success it must not be deleted.
    delete message;
    return 0;
  }
  if (m_pUI != nullptr) {
    if (sessionListChanged != 0) GetLoginTime();
    m_pUI->Indicate_NewMessageReceived(sessionId, message->GetSenderJID(), message->GetMessageID());
  }
  return 1;
}

// A return of 1 says only that the request was issued. The outcome comes later, through
// WSResponse_MSG_OnCertSigned.
int32_t COrvaMessenger::E2E_DoSignCert(const Jvt::CStringW& arg1, const Jvt::CStringW& arg2) {
  if (m_pUtil == nullptr) return 0;
  if (m_pUtil->MSG_RequestToSignCert(arg1, arg2) != 0) return 1;
  JVT_LOG(3) << "[COrvaMessenger::E2E_DoSignCert] call MSG_RequestToSignCert failed.";
  return 0;
}

void COrvaMessenger::E2E_GetSessionMembers(const Jvt::CStringW& sessionId, std::set<Jvt::CStringW>& outJids) {
  if (sessionId.IsEmpty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (IOrvaGroup* group = data != nullptr ? data->GetGroupByID(sessionId) : nullptr) {
    const std::vector<Jvt::CStringW>& members = group->GetMemberJIDs();
    // A group's members replace whatever outJids held, while the branch below adds to it. An id
    // that matches no group is taken as the other party's JID.
    outJids = std::set<Jvt::CStringW>(members.begin(), members.end());
    return;
  }
  if (data != nullptr) outJids.insert(data->GetMyJID());
  outJids.insert(sessionId);
}

// Adds entry to a ';'-separated list unless it is already there. With entry "c", "a;b" becomes
// "a;b;c"; with entry "b" it stays "a;b". A list of only blanks and separators counts as empty, so
// the result is entry alone. If both are empty, it returns 0 and leaves outList untouched.
int32_t COrvaMessenger::E2E_MergeListEntry(Jvt::CStringW& outList, const Jvt::CStringW& entry,
                                           const Jvt::CStringW& list) {
  const std::set<Jvt::CStringW> parts = TrimmedListParts(list);
  if (!parts.empty()) {
    // The list's original text is copied, not the parsed parts, which keeps its order and spacing.
    // A list "a;" with entry "c" becomes "a;;c", whose empty part TrimmedListParts skips.
    outList = list;
    if (!entry.IsEmpty() && parts.count(entry) == 0) {
      outList += L";";
      outList += entry;
    }
    return 1;
  }
  if (entry.IsEmpty()) return 0;
  outList = entry;
  return 1;
}

int32_t COrvaMessenger::E2E_GetCertLifetime() {
  if (!m_e2eSettings.present) return kMinCertLifetimeMinutes;
  // The account can only lengthen the lifetime: 10080 minutes gives 43200, while 86400 stays
  // 86400.
  return std::max(m_e2eSettings.certLifetime, kMinCertLifetimeMinutes);
}

// The listed accounts are checked first, so a listed account gets 30 minutes even when the
// settings ask for 600.
int32_t COrvaMessenger::E2E_GetSessionKeyLifetime() {
  if (m_pUtil != nullptr && !m_e2eSettings.shortKeyLifetimeAccounts.empty()) {
    Jvt::CStringW account;
    m_pUtil->MM_GetAccountId(&account);
    for (const Jvt::CStringW& listed : m_e2eSettings.shortKeyLifetimeAccounts) {
      // An empty account id matches nothing, not even an empty entry in the list.
      if (!account.IsEmpty() && account == listed) return kShortSessionKeyLifetimeMinutes;
    }
  }
  // The comparison is strict: a setting of 61 is used as it is, but 60 or less falls back to the
  // full day, not to 60.
  if (m_e2eSettings.present && m_e2eSettings.sessionKeyLifetime > kMinSettableSessionKeyLifetimeMinutes) {
    return m_e2eSettings.sessionKeyLifetime;
  }
  return kDefaultSessionKeyLifetimeMinutes;
}

int32_t COrvaMessenger::E2E_HasXMSSecret() { return m_xmsSecret.IsEmpty() ? 0 : 1; }

void COrvaMessenger::WSResponse_MSG_OnCertSigned(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  // The answer arrives untyped and the cast is unchecked, so the caller must pass a Jvt::CStringA
  // or null.
  const auto* cert = static_cast<const Jvt::CStringA*>(answer);
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_MSG_OnCertSigned] ReqID:" << requestId << " Result:" << result
             << " Len:" << (cert != nullptr ? cert->GetLength() : 0);
  IMessengerE2EContextOps* e2e = E2EContextOps();
  // An answer whose request id the certificate store does not recognise is dropped before it can
  // alter the store.
  if (e2e == nullptr || e2e->E2ECertStore().IsMyRequest(requestId, 0) == 0) return;
  // The store dates the failure or the signing itself and keeps the failure counter.
  if (result != 0 || cert == nullptr) {
    // A null answer counts as a failure even when result is 0. The store then gets an empty
    // certificate with flag 0, and RegCert is not reached.
    e2e->E2ECertStore().OnSignResult(Jvt::CStringA(), 0);
    return;
  }
  // The store receives the new certificate before RegCert runs; keep this order.
  e2e->E2ECertStore().OnSignResult(*cert, 1);
  e2e->RegCert();
}

// Returns 0 both when there is no context and when the context itself reports 0; CheckE2EReady
// treats the two alike.
int32_t COrvaMessenger::GetE2EState() {
  IMessengerE2EContextOps* e2e = E2EContextOps();
  return e2e != nullptr ? e2e->GetMyState() : 0;
}

CMSGDeviceListMgr* COrvaMessenger::GetE2EDeviceListMgr() {
  IMessengerE2EContextOps* e2e = E2EContextOps();
  return e2e != nullptr ? e2e->E2EDeviceListMgr() : nullptr;
}

// Here 0 means ready, unlike the methods above that return 1 for success. An empty session id
// gives 5, and an E2E state of 0 gives 30. The id is tested only for being empty, so the answer
// does not otherwise depend on the session.
int32_t COrvaMessenger::CheckE2EReady(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return 5;
  return GetE2EState() != 0 ? 0 : 30;
}

}  // namespace ns_orva_messager

// The messenger's E2E sink for the encryption suites: every call is recorded in order (one
// line: the operation and its arguments; key bytes never appear), and what the context asks
// is scripted: the session members, the certificate and share-key lifetimes, whether the XMS
// secret is ready, the answers of the actions and key notifications. The buddy container and
// the E2E database are the test's (the data model over real database files); the request
// runner is the web-service stand-in's, whose script logs each request with its fields.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager::testing {

class ScriptedE2ESink final : public IMessengerE2ESink {
 public:
  IOrvaBuddyContainer* E2E_GetBuddyContainer() override {
    Log("E2E_GetBuddyContainer");
    return buddies;
  }
  IMessengerE2EDBAPI* E2E_GetDBAPI() override {
    Log("E2E_GetDBAPI");
    return db;
  }
  KV_webservice::IKVWebServiceRequestRunner* E2E_GetWebService() override {
    Log("E2E_GetWebService");
    return runner;
  }
  int32_t E2E_SendAction(const Jvt::CStringW& receiverJid, const tqn_xmpp::MessageBodyData& action,
                         Jvt::CStringW& outStanzaId) override {
    Log("E2E_SendAction", U(receiverJid) + " kind=" + std::to_string(action.bodyKind) +
                              " type=" + std::to_string(action.bodyKind == 1 ? action.partB.kind : action.partA.kind));
    sentActions.push_back(action);
    if (sendForward) return sendForward(receiverJid, action, outStanzaId);
    if (sendResult != 0) outStanzaId = Jvt::CStringW(L"msg-") + Jvt::IntToStringW(static_cast<int>(sentActions.size()));
    return sendResult;
  }
  void E2E_SessionStateUpdated(const Jvt::CStringW& sessionId, const Jvt::CStringW& threadId, int32_t state,
                               int32_t error) override {
    Log("E2E_SessionStateUpdated", U(sessionId) + " " + U(threadId) + " state=" + std::to_string(state) +
                                       " error=" + std::to_string(error));
  }
  void E2E_OnKeyArrived(const Jvt::CStringW& threadId, const Jvt::CStringW& owner, int32_t error) override {
    Log("E2E_OnKeyArrived", U(threadId) + " " + U(owner) + " error=" + std::to_string(error));
  }
  int32_t E2E_AckMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& peerJid,
                         int32_t result) override {
    Log("E2E_AckMessage", U(sessionId) + " " + U(messageId) + " " + U(peerJid) + " " + std::to_string(result));
    return 1;
  }
  int32_t E2E_InvitationAccepted(const Jvt::CStringW& sessionId) override {
    Log("E2E_InvitationAccepted", U(sessionId));
    return 1;
  }
  int32_t E2E_DoSignCert(const Jvt::CStringW& arg1, const Jvt::CStringW& arg2) override {
    Log("E2E_DoSignCert", "<" + std::to_string(arg1.GetLength()) + " chars> " + U(arg2));
    return signForward ? signForward(arg1, arg2) : signCertResult;
  }
  void E2E_RequestKeysForPendingMessages() override { Log("E2E_RequestKeysForPendingMessages"); }
  void E2Ev2_KeyBindingReturn(int32_t success, const Jvt::CStringW& sessionId, const Jvt::CStringW& keyId) override {
    Log("E2Ev2_KeyBindingReturn", std::to_string(success) + " " + U(sessionId) + " " + U(keyId));
  }
  int32_t E2Ev2_KeyResponsed(const Jvt::CStringW& keyId, int32_t success, const Jvt::CStringW& sessionId,
                             int32_t noReceiver) override {
    Log("E2Ev2_KeyResponsed",
        U(keyId) + " " + std::to_string(success) + " " + U(sessionId) + " " + std::to_string(noReceiver));
    if (onKeyResponsed) onKeyResponsed(keyId);
    return keyResponsedResult;
  }
  void E2E_GetSessionMembers(const Jvt::CStringW& sessionId, std::set<Jvt::CStringW>& outJids) override {
    Log("E2E_GetSessionMembers", U(sessionId));
    auto it = members.find(sessionId);
    if (it != members.end()) outJids = it->second;
  }
  int32_t E2Ev2_FindMessageSenderForPendingKey(const Jvt::CStringW& keyId, Jvt::CStringW& outSenders) override {
    Log("E2Ev2_FindMessageSenderForPendingKey", U(keyId));
    auto it = pendingKeySenders.find(keyId);
    if (it == pendingKeySenders.end()) return 0;
    outSenders = it->second;
    return 1;
  }
  int32_t E2E_MergeListEntry(Jvt::CStringW& outList, const Jvt::CStringW& entry, const Jvt::CStringW& list) override {
    Log("E2E_MergeListEntry", U(entry) + " " + U(list));
    // The messenger's rule: the list, with ";" and the entry appended when it is not one of the
    // list's entries; the entry alone for an empty list.
    outList = list;
    if (list.IsEmpty()) {
      outList = entry;
    } else if (!entry.IsEmpty()) {
      const std::wstring all = std::wstring(L";") + std::wstring(list.view()) + L";";
      if (all.find(std::wstring(L";") + std::wstring(entry.view()) + L";") == std::wstring::npos)
        outList = list + L";" + entry;
    }
    return outList.IsEmpty() ? 0 : 1;
  }
  int32_t E2E_GetCertLifetime() override {
    Log("E2E_GetCertLifetime");
    return certLifetimeMinutes;
  }
  int32_t E2E_GetSessionKeyLifetime() override {
    Log("E2E_GetSessionKeyLifetime");
    return sessionKeyLifetimeMinutes;
  }
  int32_t E2E_HasXMSSecret() override {
    Log("E2E_HasXMSSecret");
    return xmsSecretReady;
  }

  // The recorded calls: "operation" or "operation arguments".
  std::vector<std::string> calls;
  std::vector<std::string> CallsOf(const std::string& op) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c == op || c.rfind(op + " ", 0) == 0) out.push_back(c);
    return out;
  }

  // The script.
  IOrvaBuddyContainer* buddies = nullptr;
  IMessengerE2EDBAPI* db = nullptr;
  KV_webservice::IKVWebServiceRequestRunner* runner = nullptr;
  std::map<Jvt::CStringW, std::set<Jvt::CStringW>> members;
  std::map<Jvt::CStringW, Jvt::CStringW> pendingKeySenders;
  int32_t certLifetimeMinutes = 43200;
  int32_t sessionKeyLifetimeMinutes = 1440;
  int32_t xmsSecretReady = 1;
  int32_t sendResult = 1;
  int32_t signCertResult = 1;
  // The messenger's forward of a signing request (request PEM, request id), when set.
  std::function<int32_t(const Jvt::CStringW&, const Jvt::CStringW&)> signForward;
  // Takes every action over after it was recorded (the chat transport of a harness), when set:
  // its answer and message id are the send's.
  std::function<int32_t(const Jvt::CStringW&, const tqn_xmpp::MessageBodyData&, Jvt::CStringW&)> sendForward;
  // Runs inside E2Ev2_KeyResponsed (key id), when set: the messenger's reaction.
  std::function<void(const Jvt::CStringW&)> onKeyResponsed;
  int32_t keyResponsedResult = 1;
  std::vector<tqn_xmpp::MessageBodyData> sentActions;

 private:
  static std::string U(const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }
  void Log(const std::string& op, const std::string& args = std::string()) {
    calls.push_back(args.empty() ? op : op + " " + args);
  }
};

}  // namespace ns_orva_messager::testing

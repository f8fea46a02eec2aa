// A scripted E2E context for the messenger's suites (`COrvaMessenger::SetE2EContextOps`): every
// call is recorded in order as its name and its ids ("DecodeMessage m1 s1"; texts and key
// material only by length), and each operation answers what the test scripted: a default
// answer, an answer per message id where the call names a message, or a function of the test.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerE2EContextOps.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MSGDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MSGE2ESession.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedArgs.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager::testing {

class ScriptedE2EContext final : public IMessengerE2EContextOps {
 public:
  // One decode's answer: its code and the plain text it yields.
  struct Decode {
    int result = 37;
    Jvt::CStringW text;
  };
  // One version-2 file decode's answer: the code, the file key and the plain file part.
  struct FileDecode {
    int result = 1;
    Jvt::CStringA fileKey;
    Jvt::CStringW fileIntegration;
  };

  // --- the script ---
  int myState = 1;
  Decode decodeDefault;                          // DecodeMessage
  std::map<Jvt::CStringW, Decode> decodeByMessage;  // by message id
  // Version-2 decodes: a function of the test when set, else the default.
  Decode v2DecodeDefault{1, {}};
  std::function<Decode(const tqn_xmpp::MessageBodyData&, const Jvt::CStringW& sessionId, int localOnly)> v2Decode;
  FileDecode v2FileDecodeDefault;
  std::function<FileDecode(const tqn_xmpp::MessageBodyData&, const Jvt::CStringW& sessionId, int localOnly)>
      v2FileDecode;
  int previewResult = 0;
  Jvt::CStringA previewBytes;
  int keyRequestSent = 1;  // RequestKeyForMessage
  std::map<Jvt::CStringW, int> keyRequestByMessage;
  int ackSent = 1;
  int checkReceiversResult = 0;
  int checkBindingResult = 0;
  int checkKeyResult = 0;
  int regCertResult = 1;
  CMSGE2ECertStore certStore;  // its signRequestID is the pending signing request
  CMSGDeviceListMgr deviceListMgr;

  // --- the record ---
  std::vector<std::string> calls;
  // How many calls of the operation were made.
  int Count(const std::string& op) const {
    int n = 0;
    for (const std::string& c : calls)
      if (c == op || c.rfind(op + " ", 0) == 0) ++n;
    return n;
  }

  int GetMyState() override {
    Log("GetMyState");
    return myState;
  }
  void UpdateLastActivityTime(Jvt::Time time) override {
    (void)time;
    Log("UpdateLastActivityTime");
  }
  int DecodeMessage(Jvt::CStringW& outText, COrvaMessage* message, const Jvt::CStringW& sessionId,
                    const tqn_xmpp::MessageBodyData& body) override {
    (void)body;
    const Jvt::CStringW id = message != nullptr ? message->GetMessageID() : Jvt::CStringW();
    Log("DecodeMessage", ScriptedArg(id) + " " + ScriptedArg(sessionId));
    auto it = decodeByMessage.find(id);
    const Decode& d = it != decodeByMessage.end() ? it->second : decodeDefault;
    if (d.result == 0) outText = d.text;
    return d.result;
  }
  int E2Ev2_DecodeMessage(const tqn_xmpp::MessageBodyData& body, const Jvt::CStringW& senderJid,
                          const Jvt::CStringW& sessionId, Jvt::CStringW& outText, int localOnly) override {
    Log("E2Ev2_DecodeMessage", ScriptedArg(senderJid) + " " + ScriptedArg(sessionId) + " " + std::to_string(localOnly));
    const Decode d = v2Decode ? v2Decode(body, sessionId, localOnly) : v2DecodeDefault;
    if (d.result == 0) outText = d.text;
    return d.result;
  }
  int E2Ev2_DecodeFileMessage(const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId,
                              const tqn_xmpp::MessageBodyData& body, Jvt::CStringA& outFileKey,
                              Jvt::CStringW& outFileIntegration, int localOnly) override {
    Log("E2Ev2_DecodeFileMessage",
        ScriptedArg(senderJid) + " " + ScriptedArg(sessionId) + " " + std::to_string(localOnly));
    const FileDecode d = v2FileDecode ? v2FileDecode(body, sessionId, localOnly) : v2FileDecodeDefault;
    if (d.result == 0) {
      outFileKey = d.fileKey;
      outFileIntegration = d.fileIntegration;
    }
    return d.result;
  }
  int E2Ev2_DecodeImagePreview(const Jvt::CStringA& hexText, const Jvt::CStringA& fileKey, const Jvt::CStringA& ivText,
                               Jvt::CStringA& outPreview) override {
    Log("E2Ev2_DecodeImagePreview", "<" + std::to_string(hexText.GetLength()) + "> <" +
                                        std::to_string(fileKey.GetLength()) + "> <" +
                                        std::to_string(ivText.GetLength()) + ">");
    if (previewResult == 0) outPreview = previewBytes;
    return previewResult;
  }
  int RequestKeyForMessage(COrvaMessage* message) override {
    const Jvt::CStringW id = message != nullptr ? message->GetMessageID() : Jvt::CStringW();
    Log("RequestKeyForMessage", ScriptedArg(id));
    auto it = keyRequestByMessage.find(id);
    return it != keyRequestByMessage.end() ? it->second : keyRequestSent;
  }
  int AckMessage(COrvaMessage* message) override {
    Log("AckMessage", ScriptedArg(message != nullptr ? message->GetMessageID() : Jvt::CStringW()));
    return ackSent;
  }
  int E2Ev2_CheckReceiverList(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies,
                              int force) override {
    Log("E2Ev2_CheckReceiverList", ScriptedArg(sessionId) + " " + ScriptedArg(buddies) + " " + std::to_string(force));
    return checkReceiversResult;
  }
  int E2Ev2_CheckKeyBindingForBuddies(const std::set<Jvt::CStringW>& buddies, const Jvt::CStringW& sessionId) override {
    Log("E2Ev2_CheckKeyBindingForBuddies", ScriptedArg(buddies) + " " + ScriptedArg(sessionId));
    return checkBindingResult;
  }
  int E2Ev2_CheckKeyForSession(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies) override {
    Log("E2Ev2_CheckKeyForSession", ScriptedArg(sessionId) + " " + ScriptedArg(buddies));
    return checkKeyResult;
  }
  CMSGE2ECertStore& E2ECertStore() override {
    Log("E2ECertStore");
    return certStore;
  }
  int RegCert() override {
    Log("RegCert");
    return regCertResult;
  }
  CMSGDeviceListMgr* E2EDeviceListMgr() override {
    Log("E2EDeviceListMgr");
    return &deviceListMgr;
  }
  // A received action: recorded as "E2E_ActionHandler <session> <from another device>".
  int actionResult = 1;
  int E2E_ActionHandler(const tqn_xmpp::XmppMessageData* message, const Jvt::CStringW& v2Arg,
                        int fromMyOtherDevice) override {
    (void)message;
    Log("E2E_ActionHandler", ScriptedArg(v2Arg) + " " + std::to_string(fromMyOtherDevice));
    return actionResult;
  }

 private:
  void Log(const std::string& op, const std::string& args = {}) { calls.push_back(args.empty() ? op : op + " " + args); }
};

}  // namespace ns_orva_messager::testing

// What the messenger asks of its end-to-end context when it decrypts received messages, answers
// key and binding results and completes the signing of my certificate: one narrow interface
// that `CMSGE2EContext` implements with its own operations, so that the messenger's suites can
// put a scripted context in its place (`COrvaMessenger::SetE2EContextOps`).
#pragma once

#include <set>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace tqn_xmpp {
struct MessageBodyData;
struct XmppMessageData;
}

namespace ns_orva_messager {

class COrvaMessage;
class CMSGDeviceListMgr;
class CMSGE2ECertStore;

class IMessengerE2EContextOps {
 public:
  // My device's E2E state: 0 while the XMS secret is missing, else the certificate store's (1
  // usable).
  virtual int GetMyState() = 0;
  // The user did something (sent a message): the automatic sign-off counts from this time.
  virtual void UpdateLastActivityTime(Jvt::Time time) = 0;
  // A received message's encrypted part: 0 decrypted (the text is the plain body, or the plain
  // file part of a file message), 37 no key yet, any other code failed.
  virtual int DecodeMessage(Jvt::CStringW& outText, COrvaMessage* message, const Jvt::CStringW& sessionId,
                            const tqn_xmpp::MessageBodyData& body) = 0;
  // The version-2 decodes; `localOnly` 1 uses only the keys already on this device. 0 decrypted,
  // 33 final failure, other codes temporary.
  virtual int E2Ev2_DecodeMessage(const tqn_xmpp::MessageBodyData& body, const Jvt::CStringW& senderJid,
                                  const Jvt::CStringW& sessionId, Jvt::CStringW& outText, int localOnly) = 0;
  virtual int E2Ev2_DecodeFileMessage(const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId,
                                      const tqn_xmpp::MessageBodyData& body, Jvt::CStringA& outFileKey,
                                      Jvt::CStringW& outFileIntegration, int localOnly) = 0;
  // The plain preview bytes of an encrypted preview (hex text) under a file key; 0 on success.
  virtual int E2Ev2_DecodeImagePreview(const Jvt::CStringA& hexText, const Jvt::CStringA& fileKey,
                                       const Jvt::CStringA& ivText, Jvt::CStringA& outPreview) = 0;
  // The version-1 key request to the message's sender; non-zero when it was sent.
  virtual int RequestKeyForMessage(COrvaMessage* message) = 0;
  // The version-1 acknowledgement action of a message to its sender; non-zero when sent.
  virtual int AckMessage(COrvaMessage* message) = 0;
  // Checks (and fetches where needed) the receivers' device lists and certificates.
  virtual int E2Ev2_CheckReceiverList(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies,
                                      int force) = 0;
  virtual int E2Ev2_CheckKeyBindingForBuddies(const std::set<Jvt::CStringW>& buddies,
                                              const Jvt::CStringW& sessionId) = 0;
  virtual int E2Ev2_CheckKeyForSession(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies) = 0;
  // My certificate's store: the pending signing request's id, its failure time and counter, the
  // signed certificate.
  virtual CMSGE2ECertStore& E2ECertStore() = 0;
  // Registers my signed certificate with the service; 1 when the request was emitted.
  virtual int RegCert() = 0;
  // The peer device list manager.
  virtual CMSGDeviceListMgr* E2EDeviceListMgr() = 0;
  // A received end-to-end action (the wrapper's record, the session id, 1 when it came from
  // another device of mine): the context's own answer.
  virtual int E2E_ActionHandler(const tqn_xmpp::XmppMessageData* message, const Jvt::CStringW& v2Arg,
                                int fromMyOtherDevice) = 0;

 protected:
  ~IMessengerE2EContextOps() = default;
};

}  // namespace ns_orva_messager

// The operations of the certificate protocol (V2) that later work fills in: each answers its
// failure value with one "not built" line until then.
#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"

namespace ns_orva_messager {

void CMSGE2EContext::DL_OnQueryResponse(ICertQueryRequest* query) {
  (void)query;
  NotBuilt("CMSGE2EContext::DL_OnQueryResponse");
}

int CMSGE2EContext::E2Ev2_CheckIfPeerHasActiveDevice(const Jvt::CStringW& jid) {
  (void)jid;
  NotBuilt("CMSGE2EContext::E2Ev2_CheckIfPeerHasActiveDevice");
  return 1;
}

int CMSGE2EContext::QueryCert(const Jvt::CStringW& jid, const Jvt::CStringW& csn, const CertQueryMemo& memo, Jvt::CStringA& cert, int& pending) {
  (void)jid;
  (void)csn;
  (void)memo;
  (void)cert;
  (void)pending;
  NotBuilt("CMSGE2EContext::QueryCert");
  return 0;
}

int CMSGE2EContext::RegCert() {
  NotBuilt("CMSGE2EContext::RegCert");
  return 0;
}

int CMSGE2EContext::E2Ev2_XMSSecretReady() {
  NotBuilt("CMSGE2EContext::E2Ev2_XMSSecretReady");
  return 0;
}

int CMSGE2EContext::E2Ev2_CheckReceiverList(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies, int force) {
  (void)sessionId;
  (void)buddies;
  (void)force;
  NotBuilt("CMSGE2EContext::E2Ev2_CheckReceiverList");
  return 1;
}

int CMSGE2EContext::E2Ev2_QueryCipheredKey(const Jvt::CStringW& sessionId, const Jvt::CStringA& keyId) {
  (void)sessionId;
  (void)keyId;
  NotBuilt("CMSGE2EContext::E2Ev2_QueryCipheredKey");
  return 1;
}

int CMSGE2EContext::Imp_ReadCipheredKey(const Jvt::CStringA& text, Jvt::IOrvaCryptoUtil* cryptoUtil, Jvt::CStringA& part3, Jvt::CStringA& part2) {
  (void)text;
  (void)cryptoUtil;
  (void)part3;
  (void)part2;
  NotBuilt("CMSGE2EContext::Imp_ReadCipheredKey");
  return 0;
}

int CMSGE2EContext::E2Ev2_DoBindCipheredKey(const E2ESessionKey& key, const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies) {
  (void)key;
  (void)sessionId;
  (void)buddies;
  NotBuilt("CMSGE2EContext::E2Ev2_DoBindCipheredKey");
  return 1;
}

int CMSGE2EContext::E2Ev2_RetryBindKey(const Jvt::CStringW& sessionId, const Jvt::CStringW& keyId) {
  (void)sessionId;
  (void)keyId;
  NotBuilt("CMSGE2EContext::E2Ev2_RetryBindKey");
  return 5;
}

int CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies(const std::set<Jvt::CStringW>& buddies, const Jvt::CStringW& sessionId) {
  (void)buddies;
  (void)sessionId;
  NotBuilt("CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies");
  return 1;
}

int CMSGE2EContext::E2Ev2_CheckKeyForSession(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies) {
  (void)sessionId;
  (void)buddies;
  NotBuilt("CMSGE2EContext::E2Ev2_CheckKeyForSession");
  return 1;
}

int CMSGE2EContext::E2Ev2_PrepareCMContextForSession(const Jvt::CStringW& sessionId, Jvt::CipheredMessageContext& context) {
  (void)sessionId;
  (void)context;
  NotBuilt("CMSGE2EContext::E2Ev2_PrepareCMContextForSession");
  return 31;
}

int CMSGE2EContext::E2Ev2_EncodeMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& text, tqn_xmpp::MessageBodyData& body) {
  (void)sessionId;
  (void)text;
  (void)body;
  NotBuilt("CMSGE2EContext::E2Ev2_EncodeMessage");
  return 31;
}

int CMSGE2EContext::E2Ev2_EncodeFileMessage(const Jvt::CStringW& sessionId, Jvt::CStringA& fileKey, const Jvt::CStringA& integration, tqn_xmpp::MessageBodyData& body) {
  (void)sessionId;
  (void)fileKey;
  (void)integration;
  (void)body;
  NotBuilt("CMSGE2EContext::E2Ev2_EncodeFileMessage");
  return 31;
}

int CMSGE2EContext::E2Ev2_EncodeImagePreview(const Jvt::CStringA& ivText, Jvt::CStringA& hexPreview, const Jvt::CStringA& preview, const Jvt::CStringA& fileKey) {
  (void)ivText;
  (void)hexPreview;
  (void)preview;
  (void)fileKey;
  NotBuilt("CMSGE2EContext::E2Ev2_EncodeImagePreview");
  return 33;
}

int CMSGE2EContext::E2Ev2_PrepareCMContextDuringDecode(const tqn_xmpp::MessageBodyData& body, const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId, int localOnly, Jvt::CipheredMessageContext& context) {
  (void)body;
  (void)senderJid;
  (void)sessionId;
  (void)localOnly;
  (void)context;
  NotBuilt("CMSGE2EContext::E2Ev2_PrepareCMContextDuringDecode");
  return 31;
}

int CMSGE2EContext::E2Ev2_DecodeMessage(const tqn_xmpp::MessageBodyData& body, const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId, Jvt::CStringW& text, int localOnly) {
  (void)body;
  (void)senderJid;
  (void)sessionId;
  (void)text;
  (void)localOnly;
  NotBuilt("CMSGE2EContext::E2Ev2_DecodeMessage");
  return 31;
}

int CMSGE2EContext::E2Ev2_DecodeFileMessage(const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId, const tqn_xmpp::MessageBodyData& body, Jvt::CStringA& fileKey, Jvt::CStringA& integrationText, int localOnly) {
  (void)senderJid;
  (void)sessionId;
  (void)body;
  (void)fileKey;
  (void)integrationText;
  (void)localOnly;
  NotBuilt("CMSGE2EContext::E2Ev2_DecodeFileMessage");
  return 31;
}

int CMSGE2EContext::E2Ev2_DecodeImagePreview(const Jvt::CStringA& hexPreview, const Jvt::CStringA& fileKey, const Jvt::CStringA& ivText, Jvt::CStringA& preview) {
  (void)hexPreview;
  (void)fileKey;
  (void)ivText;
  (void)preview;
  NotBuilt("CMSGE2EContext::E2Ev2_DecodeImagePreview");
  return 33;
}

int CMSGE2EContext::E2Ev2_FindKeyOf(const Jvt::CStringW& sessionId, const Jvt::CStringW& keyId, E2ESessionKey& key) {
  (void)sessionId;
  (void)keyId;
  (void)key;
  NotBuilt("CMSGE2EContext::E2Ev2_FindKeyOf");
  return 0;
}

int CMSGE2EContext::E2Ev2_DoAction(const Jvt::CStringW& sessionId, const tqn_xmpp::MessageBodyData& body) {
  (void)sessionId;
  (void)body;
  NotBuilt("CMSGE2EContext::E2Ev2_DoAction");
  return 0;
}

int CMSGE2EContext::E2Ev2_ActionHandler(const E2Ev2Action& action, const Jvt::CStringW& sessionId) {
  (void)action;
  (void)sessionId;
  NotBuilt("CMSGE2EContext::E2Ev2_ActionHandler");
  return 0;
}

int CMSGE2EContext::E2Ev2_ActionHandler_KeyRequest(const E2Ev2Action& action, const Jvt::CStringW& sessionId) {
  (void)action;
  (void)sessionId;
  NotBuilt("CMSGE2EContext::E2Ev2_ActionHandler_KeyRequest");
  return 0;
}

int CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse(const E2Ev2Action& action, const Jvt::CStringW& sessionId) {
  (void)action;
  (void)sessionId;
  NotBuilt("CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse");
  return 0;
}

}  // namespace ns_orva_messager

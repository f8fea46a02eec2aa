/*
 * Turns message text into an outgoing body and back, in a V1 form under the session's own key and
 * a V2 form. EncodeMessage writes both into one body, V2 first; DecodeMessage picks one form from
 * the body's kind and action type. The V1 stanza carries hex cipher text, hex IV, the key's thread
 * and its owner, and the receiver looks the key up by those last two.
 */
#include "kestrinptappmodule/mmessager/MSGE2ECoding.h"

#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

int CMSGE2EContext::EncodeMessage(tqn_xmpp::MessageBodyData& outBody, const Jvt::CStringW& sessionId,
                                  const Jvt::CStringW& text) {
  // The V2 result is only logged; the code returned to the caller is that of the V1 steps below.
  const int v2 = E2Ev2_EncodeMessage(outBody, sessionId, text);
  // The length only: the text is the user's message.
  JVT_LOG(1) << "[CMSGE2EContext::EncodeMessage] session_id:" << sessionId << " Txt length:" << text.GetLength()
             << " V2 result:" << v2;
  if (sessionId.IsEmpty() || crypto == nullptr) return E2ECode_BadArgument;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
  if (session == nullptr || !session->currentKey.IsValid()) return E2ECode_NoValidKey;
  // A reference into the session, not a copy, so there is no second key to wipe; currentKey must
  // not be replaced before its last use below.
  const E2ESessionKey& key = session->currentKey;
  Jvt::CStringA plain = Jvt::WideToUTF8(text.view());
  Jvt::CStringA cipherBytes, ivBytes, cipherHex, ivHex;
  const int encoded = crypto->AES256_Encode(plain, key.key, kE2EMessageCipherMode, &cipherBytes, &ivBytes);
  // Wiped before the result is tested, so the failure return leaves no plain text behind either.
  WipeSecret(plain);
  if (encoded == 0 || crypto->DoHex(cipherBytes, &cipherHex) == 0 || crypto->DoHex(ivBytes, &ivHex) == 0)
    return E2ECode_CryptoFailed;
  E2EActionStanza s =
      ComposeStanza(MyTriple(), {}, session->isGroup != 0 ? sessionId : myJID, key.threadID);
  action(s.info) = E2EAction_EncryptedMessage;
  cipher(s.info) = cipherHex;
  iv(s.info) = ivHex;
  // DecodeMessage passes this owner, with the thread, to FindKey.
  owner(keyInfo(s.info)) = Jvt::WideToUTF8(key.owner.view());
  if (IsValid(s) == 0) return E2ECode_Failed;
  // The address and part A only: the V2 part the V2 encoder wrote travels beside them, and a
  // receiver decodes with the V2 decoder (body kind 1).
  s.ToBody(outBody);
  outBody.bodyKind = 1;
  return E2ECode_Done;
}

int CMSGE2EContext::DecodeMessage(Jvt::CStringW& outText, COrvaMessage* message, const Jvt::CStringW& sessionId,
                                  const tqn_xmpp::MessageBodyData& body) {
  if (sessionId.IsEmpty() || crypto == nullptr) return E2ECode_BadArgument;
  const E2EActionStanza s = E2EActionStanza::FromBody(body);
  // A body from EncodeMessage has kind 1 and goes to V2, where the stanza serves only the log
  // line; kind 0 with action type 0 goes on to V1.
  if (body.bodyKind == 1 || actionType(body) != 0) {
    const int result = actionType(body) == kE2Ev2CipheredFile
                           ? E2Ev2_DecodeFileMessage(outText, message, sessionId, body)
                           : E2Ev2_DecodeMessage(outText, message, sessionId, body);
    JVT_LOG(1) << "[CMSGE2EContext::DecodeMessage] E2Ev2_DecodeMessage return:" << result
               << " for message in thread:" << s.conversation;
    return result;
  }
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::DecodeMessage] Cannot find session_id: " << sessionId;
    return E2ECode_KeyBeingFetched;
  }
  const Jvt::CStringW keyOwner = Jvt::UTF8ToWide(owner(keyInfo(s.info)).view());
  E2ESessionKey key;
  if (session->FindKey(s.conversation, keyOwner, key) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::DecodeMessage] Cannot find key for " << keyOwner << " in thread:"
               << s.conversation;
    return E2ECode_KeyBeingFetched;
  }
  Jvt::CStringA cipherBytes, ivBytes, plain;
  int result = E2ECode_Done;
  // Failures set the result instead of returning, so the wipes at the end run for them too;
  // outText is written only on success.
  if (crypto->HexToBin(cipher(s.info), &cipherBytes) == 0 || crypto->HexToBin(iv(s.info), &ivBytes) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::DecodeMessage] HexToBin failed for thread:" << s.conversation;
    result = E2ECode_CryptoFailed;
  } else if (crypto->AES256_Decode(cipherBytes, key.key, ivBytes, &plain, kE2EMessageCipherMode) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::DecodeMessage] AES256_Decode failed for thread:" << s.conversation;
    result = E2ECode_CryptoFailed;
  } else {
    outText = Jvt::UTF8ToWide(plain.view());
    JVT_LOG(1) << "[CMSGE2EContext::DecodeMessage] AES256_Decode Success for session:" << sessionId;
  }
  WipeSecret(plain);
  // FindKey filled a local copy of the key, which is wiped here.
  WipeSecret(key.key);
  return result;
}

}  // namespace ns_orva_messager

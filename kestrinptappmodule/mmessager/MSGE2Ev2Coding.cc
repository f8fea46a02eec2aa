// The V2 coding of what the messenger sends and receives: a text message gets one CM item under
// the session's sending key; a file message gets a file key, its key information and optionally
// ciphered file-integration data; an image preview is ciphered under the file key with the key
// information text as IV. The receiving side finds the key the message names and the sender's
// certificate, and answers 37 while either is being fetched. No plain text reaches a log line:
// lines carry lengths and key ids.
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MSGE2ECoding.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

// Ciphers outgoing content and opens incoming content, always with a Jvt::CipheredMessageContext
// that holds the session key and the sender's identity. E2Ev2_PrepareCMContextForSession fills it
// for sending and E2Ev2_PrepareCMContextDuringDecode for receiving; the message and file methods
// call one of them first and stop with its code if it is not zero. Ciphered parts travel as hex
// strings through a CipherBlock, and both directions must agree on their order. The image preview
// methods stand apart and work only on the file key and IV text passed to them. Whoever gets a
// filled context has to wipe its key on every way out.
Jvt::CStringA CDNarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW CDWiden(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

// Clears only the key. The key id stays readable, and the callers use it afterwards for log lines
// and for the outgoing body.
void WipeContext(Jvt::CipheredMessageContext& cm) { WipeSecret(cm.key); }

// Meant for the end of decoding, once the plain text has been copied out or opening has failed;
// out2 and out3 are left as they are.
void WipeBlock(Jvt::CipherBlock& block) {
  WipeSecret(block.text);
  WipeSecret(block.out1);
}

// The three strings of a CM item back into out2, out1, out3.
bool ItemToBlock(const Jvt::CStringW& a, const Jvt::CStringW& b, const Jvt::CStringW& c, Jvt::CipherBlock& block) {
  return WideHexToBytes(a, block.out2) && WideHexToBytes(b, block.out1) && WideHexToBytes(c, block.out3);
}
// The same for narrow strings, the form in which a body holds file-integration data. The order has
// to match BlockToStrings: out2 and out1 come swapped, and reading them in numeric order would
// hand the cipher the wrong parts. Stops at the first string that is not hex.
bool ItemToBlock(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& a, const Jvt::CStringA& b, const Jvt::CStringA& c,
                 Jvt::CipherBlock& block) {
  return crypto->HexToBin(a, &block.out2) != 0 && crypto->HexToBin(b, &block.out1) != 0 &&
         crypto->HexToBin(c, &block.out3) != 0;
}

// hex(out2), hex(out1), hex(out3).
bool BlockToStrings(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CipherBlock& block, Jvt::CStringW out[3]) {
  // Converted into locals first, so `out` is untouched unless all three succeed.
  Jvt::CStringA hex[3];
  if (crypto->DoHex(block.out2, &hex[0]) == 0 || crypto->DoHex(block.out1, &hex[1]) == 0 ||
      crypto->DoHex(block.out3, &hex[2]) == 0) {
    return false;
  }
  for (int i = 0; i < 3; ++i) out[i] = CDWiden(hex[i]);
  return true;
}

}  // namespace

// Returns 0 when an id is empty or the key is not found. On success `out` is a copy of the key,
// which the caller must wipe.
int CMSGE2EContext::E2Ev2_FindKeyOf(const Jvt::CStringW& sessionId, const Jvt::CStringA& keyIdText,
                                    E2ESessionKey& out) {
  if (sessionId.IsEmpty() || keyIdText.IsEmpty()) return 0;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 1);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_FindKeyOf] Cannot find/create session_id: " << sessionId;
    return 0;
  }
  return session->FindKey(CDWiden(keyIdText), Jvt::CStringW(), out);
}

// Fills cm with the key this session sends under, this device's certificate and the ids the
// receiver needs. On failure cm stays untouched; on success it holds the key, and the caller must
// call WipeContext.
int CMSGE2EContext::E2Ev2_PrepareCMContextForSession(const Jvt::CStringW& sessionId, Jvt::CipheredMessageContext& cm) {
  JVT_LOG(0) << "[CMSGE2EContext::E2Ev2_PrepareCMContextForSession] session_id:" << sessionId;
  if (sessionId.IsEmpty() || crypto == nullptr) return E2ECode_BadArgument;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
  if (session == nullptr) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_PrepareCMContextForSession] session not found, id:" << sessionId;
    return E2ECode_NoValidKey;
  }
  // A copy: binding may change the session's keys.
  E2ESessionKey key = session->GetKeyForV2Encode(shareKeyEnabled);
  if (!key.IsValid()) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_PrepareCMContextForSession] cannot get V2 session key for session:"
               << sessionId;
    return E2ECode_NoValidKey;
  }
  // The result is ignored on purpose of sending: a message is ciphered even if its key could not
  // be bound right now. As this runs for each message, an unbound key without a tracker gets
  // another attempt with the next one.
  E2Ev2_BindKeyIfNeeded(key, sessionId);
  cm.senderJid = CDNarrow(myJID);
  cm.senderCert = CDNarrow(certStore.current.publicCert);
  cm.key = key.key;
  cm.keyId = CDNarrow(key.threadID);
  cm.threadId = CDNarrow(sessionId);
  cm.flag = 0;
  // cm has its own copy by now, so the local one is cleared.
  WipeSecret(key.key);
  return E2ECode_Done;
}

// A zero return from the preparation also proves that crypto is set, which is why it is used below
// without a test. The plain text and key are wiped before the result is examined, so the failure
// path needs no wipe of its own.
int CMSGE2EContext::E2Ev2_EncodeMessage(tqn_xmpp::MessageBodyData& outBody, const Jvt::CStringW& sessionId,
                                        const Jvt::CStringW& text) {
  Jvt::CipheredMessageContext cm;
  const int prepared = E2Ev2_PrepareCMContextForSession(sessionId, cm);
  if (prepared != 0) {
    JVT_LOG(2) << "[CMSGE2EContext::E2Ev2_EncodeMessage] call E2Ev2_PrepareCMContextForSession failed, return:"
               << prepared;
    return prepared;
  }
  Jvt::CipherBlock block;
  block.text = CDNarrow(text);
  const int sealed = crypto->E2Ev2_EncCipheredMessage(cm, &block);
  WipeContext(cm);
  WipeSecret(block.text);
  if (sealed == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeMessage] E2Ev2_EncCipheredMessage failed for session_id:" << sessionId
               << " Txt length:" << text.GetLength() << " kid:" << cm.keyId;
    return E2ECode_CryptoFailed;
  }
  outBody.bodyKind = 1;
  Jvt::CStringW strings[3];
  if (!BlockToStrings(crypto, block, strings)) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeMessage] failed for DoHex, session_id:" << sessionId
               << " Txt length:" << text.GetLength() << " kid:" << cm.keyId;
    return E2ECode_CryptoFailed;
  }
  tqn_xmpp::MessageBodyExtItem item;
  item.text1 = strings[0];
  item.text2 = strings[1];
  item.text3 = strings[2];
  // E2Ev2_DecodeMessage reads the first item only, so outBody must come in without CM items;
  // otherwise the receiver would open an older one.
  cmItems(outBody).push_back(item);
  actionType(outBody) = kE2Ev2CipheredText;
  keyId(outBody) = cm.keyId;
  senderCsn(outBody) = CDNarrow(certStore.current.csn);
  return E2ECode_Done;
}

// Hands the new file key back to the caller, which needs it for the file itself, and puts the key
// information into the body as hex. The key and the body are filled step by step, so after a
// nonzero return neither may be used.
int CMSGE2EContext::E2Ev2_EncodeFileMessage(const Jvt::CStringW& sessionId, Jvt::CStringA& outFileKey,
                                            const Jvt::CStringW& fileIntegrationData,
                                            tqn_xmpp::MessageBodyData& outBody) {
  Jvt::CipheredMessageContext cm;
  const int prepared = E2Ev2_PrepareCMContextForSession(sessionId, cm);
  if (prepared != 0) {
    JVT_LOG(2) << "[CMSGE2EContext::E2Ev2_EncodeFileMessage] call E2Ev2_PrepareCMContextForSession failed, return:"
               << prepared;
    return prepared;
  }
  Jvt::CStringA keyInfo;
  // The last argument is 1 on this sending side and 0 in E2Ev2_DecodeFileMessage.
  if (crypto->E2Ev2_GenKeyForFileTransfer(cm, &outFileKey, &keyInfo, 1) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeFileMessage] E2Ev2_GenKeyForFileTransfer failed for session_id:"
               << sessionId;
    WipeContext(cm);
    return E2ECode_CryptoFailed;
  }
  outBody.bodyKind = 1;
  actionType(outBody) = kE2Ev2CipheredFile;
  keyId(outBody) = cm.keyId;
  senderCsn(outBody) = CDNarrow(certStore.current.csn);
  if (crypto->DoHex(keyInfo, &fileKeyInfo(outBody)) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeFileMessage] failed for DoHex, session_id:" << sessionId;
    WipeContext(cm);
    return E2ECode_CryptoFailed;
  }
  // Without integration data the three strings of the body are not written, and the receiver reads
  // empty strings as "none". The context is needed again only for this optional part, so it is
  // wiped here or right after the second ciphering.
  if (fileIntegrationData.IsEmpty()) {
    WipeContext(cm);
    return E2ECode_Done;
  }
  Jvt::CipherBlock block;
  block.text = CDNarrow(fileIntegrationData);
  const int sealed = crypto->E2Ev2_EncCipheredMessage(cm, &block);
  WipeContext(cm);
  WipeSecret(block.text);
  if (sealed == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeFileMessage] file integratrion E2Ev2_EncCipheredMessage failed for "
                  "session_id:"
               << sessionId << " Txt length:" << fileIntegrationData.GetLength() << " kid:" << cm.keyId;
    return E2ECode_CryptoFailed;
  }
  Jvt::CStringW strings[3];
  if (!BlockToStrings(crypto, block, strings)) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeFileMessage] failed for file integration DoHex, session_id:"
               << sessionId << " fileIntegrationData length:" << fileIntegrationData.GetLength()
               << " kid:" << cm.keyId;
    return E2ECode_CryptoFailed;
  }
  // The strings are hex and thus pure ASCII, so going through the wide form and back loses
  // nothing.
  for (int i = 0; i < 3; ++i) fileIntegrationItem(outBody, i) = CDNarrow(strings[i]);
  return E2ECode_Done;
}

// Uses the crypto object passed in and no session state. Any empty input is refused before
// ciphering. The receiver has to pass exactly the same IV text to E2Ev2_DecodeImagePreview, or the
// preview does not come back.
int CMSGE2EContext::E2Ev2_EncodeImagePreview(Jvt::IOrvaCryptoUtil* cryptoUtil, const Jvt::CStringA& ivText,
                                             Jvt::CStringA& outHex, const Jvt::CStringA& preview,
                                             const Jvt::CStringA& fileKey) {
  if (cryptoUtil == nullptr || preview.IsEmpty() || fileKey.IsEmpty() || ivText.IsEmpty()) {
    JVT_LOG(2) << "[CMSGE2EContext::E2Ev2_EncodeImagePreview] wrong param.";
    return E2ECode_BadArgument;
  }
  Jvt::CStringA sealed;
  if (cryptoUtil->AES256_Encode_1(preview, fileKey, ivText, &sealed, 0) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeImagePreview] AES256_Encode_1 failed, input size:"
               << preview.GetLength();
    return E2ECode_CryptoFailed;
  }
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_EncodeImagePreview] AES256_Encode_1 success, input size:"
             << preview.GetLength() << " output size:" << sealed.GetLength();
  if (cryptoUtil->DoHex(sealed, &outHex) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_EncodeImagePreview] failed for DoHex";
    return E2ECode_CryptoFailed;
  }
  return E2ECode_Done;
}

// Looks for the session key first and for the sender's certificate second; cm gets its key only
// when both are at hand. Any nonzero code means the context is not usable, and the session key
// copied on the way has been wiped.
int CMSGE2EContext::E2Ev2_PrepareCMContextDuringDecode(const tqn_xmpp::MessageBodyData& body,
                                                       const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId,
                                                       int localOnly, Jvt::CipheredMessageContext& cm) {
  if (sink == nullptr || sink->E2E_GetWebService() == nullptr) return E2ECode_NotInitialised;
  if (localOnly != 0 && GetMyState() == MyE2EState_NotReady) return E2ECode_MyStateNotReady;
  const Jvt::CStringA& kid = keyId(body);
  E2ESessionKey key;
  if (E2Ev2_FindKeyOf(sessionId, kid, key) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_PrepareCMContextDuringDecode] Cannot find key for session " << sessionId
               << " in thread:" << kid;
    if (localOnly != 0) return E2ECode_NoValidKey;
    // The code of the key query is passed on unchanged, so the caller can tell a key on its way
    // from a failure.
    return E2Ev2_QueryCipheredKey(sessionId, kid);
  }
  CertQueryMemo memo;
  memo.key_id_ = kid;
  memo.session_id_ = sessionId;
  int pending = 0;
  const Jvt::CStringW csn = CDWiden(senderCsn(body));
  // Two separate outcomes: a return of 0 is a failure, while success with `pending` set means the
  // certificate is not here yet and cm.senderCert cannot be used.
  if (QueryCert(senderJid, csn, memo, cm.senderCert, pending) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_PrepareCMContextDuringDecode] Query cert with CSN: " << csn
               << " for buddy:" << senderJid << " failed";
    WipeSecret(key.key);
    return E2ECode_Failed;
  }
  if (pending != 0) {
    WipeSecret(key.key);
    return E2ECode_KeyBeingFetched;
  }
  cm.senderJid = CDNarrow(senderJid);
  cm.key = key.key;
  cm.keyId = kid;
  // Both ends must name the thread alike. In a one-to-one chat each side calls the session by the
  // other's JID: when A writes to B, A ciphers with thread id B, while B files the message under
  // session A. Session and sender are then equal, and B puts its own JID in to arrive at B again.
  // For a group, or a message from one's own other device, the session id already matches.
  cm.threadId = CDNarrow(sessionId == senderJid ? myJID : sessionId);
  cm.flag = 0;
  WipeSecret(key.key);
  return E2ECode_Done;
}

// Opens the first CM item and sets outText only on success. An empty item list is refused before
// any key or certificate is looked up, so such a body never starts a fetch.
int CMSGE2EContext::E2Ev2_DecodeMessage(const tqn_xmpp::MessageBodyData& body, const Jvt::CStringW& senderJid,
                                        const Jvt::CStringW& sessionId, Jvt::CStringW& outText, int localOnly) {
  if (cmItems(body).empty()) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DecodeMessage] No CM items: " << sessionId;
    return E2ECode_BadArgument;
  }
  Jvt::CipheredMessageContext cm;
  const int prepared = E2Ev2_PrepareCMContextDuringDecode(body, senderJid, sessionId, localOnly, cm);
  if (prepared != 0) return prepared;
  const tqn_xmpp::MessageBodyExtItem& item = cmItems(body).front();
  Jvt::CipherBlock block;
  if (!ItemToBlock(item.text1, item.text2, item.text3, block)) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DecodeMessage] HexToBin failed for thread:" << cm.keyId;
    WipeContext(cm);
    return E2ECode_CryptoFailed;
  }
  const int opened = crypto->E2Ev2_DecCipheredMessage(cm, &block);
  // Wiped before the result is tested; the key id used in the log lines below survives this.
  WipeContext(cm);
  if (opened == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DecodeMessage] E2Ev2_DecCipheredMessage failed for session:" << sessionId
               << " KID:" << cm.keyId;
    WipeBlock(block);
    return E2ECode_CryptoFailed;
  }
  JVT_LOG(0) << "[CMSGE2EContext::E2Ev2_DecodeMessage] Decode Success for session:" << sessionId
             << " Body length:" << block.text.GetLength() << " kid:" << cm.keyId;
  outText = CDWiden(block.text);
  WipeBlock(block);
  return E2ECode_Done;
}

// Delivers the file key first and the optional integration text second. A failure in the second
// part still returns an error although outFileKey has been set, so callers have to go by the
// return code.
int CMSGE2EContext::E2Ev2_DecodeFileMessage(const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId,
                                            const tqn_xmpp::MessageBodyData& body, Jvt::CStringA& outFileKey,
                                            Jvt::CStringW& outFileIntegration, int localOnly) {
  Jvt::CipheredMessageContext cm;
  const int prepared = E2Ev2_PrepareCMContextDuringDecode(body, senderJid, sessionId, localOnly, cm);
  if (prepared != 0) return prepared;
  Jvt::CStringA emptyInfo;
  if (crypto->E2Ev2_GenKeyForFileTransfer(cm, &outFileKey, &emptyInfo, 0) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_DecodeFileMessage] failed for E2Ev2_GenKeyForFileTransfer, session_id:"
               << sessionId;
    WipeContext(cm);
    return E2ECode_CryptoFailed;
  }
  const tqn_xmpp::MessageBodyData& b = body;
  // Emptied before the check, so an old text of the caller cannot pass for data of this message.
  outFileIntegration.Empty();
  // One empty string out of three is enough to count the data as absent. That is a success with an
  // empty text, since the file key alone is sufficient for a file message.
  if (fileIntegrationItem(b, 0).IsEmpty() || fileIntegrationItem(b, 1).IsEmpty() ||
      fileIntegrationItem(b, 2).IsEmpty()) {
    WipeContext(cm);
    return E2ECode_Done;
  }
  Jvt::CipherBlock block;
  if (!ItemToBlock(crypto, fileIntegrationItem(b, 0), fileIntegrationItem(b, 1), fileIntegrationItem(b, 2), block)) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DecodeFileMessage] HexToBin failed for thread:" << cm.keyId;
    WipeContext(cm);
    return E2ECode_CryptoFailed;
  }
  const int opened = crypto->E2Ev2_DecCipheredMessage(cm, &block);
  WipeContext(cm);
  if (opened == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DecodeFileMessage] E2Ev2_DecCipheredMessage failed for session:"
               << sessionId << " KID:" << cm.keyId;
    WipeBlock(block);
    return E2ECode_CryptoFailed;
  }
  JVT_LOG(0) << "[CMSGE2EContext::E2Ev2_DecodeFileMessage] Decode Success for session:" << sessionId
             << " File integration length:" << block.text.GetLength() << " kid:" << cm.keyId;
  outFileIntegration = CDWiden(block.text);
  WipeBlock(block);
  return E2ECode_Done;
}

// Reverses E2Ev2_EncodeImagePreview: hex to bytes, then AES under the file key with the same IV
// text. A null crypto object and text that is not hex both give E2ECode_CryptoFailed.
int CMSGE2EContext::E2Ev2_DecodeImagePreview(Jvt::IOrvaCryptoUtil* cryptoUtil, const Jvt::CStringA& hexText,
                                             const Jvt::CStringA& fileKey, const Jvt::CStringA& ivText,
                                             Jvt::CStringA& outPreview) {
  Jvt::CStringA sealed;
  if (cryptoUtil == nullptr || cryptoUtil->HexToBin(hexText, &sealed) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DecodeImagePreview] HexToBin failed.";
    return E2ECode_CryptoFailed;
  }
  if (cryptoUtil->AES256_Decode(sealed, fileKey, ivText, &outPreview, 0) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_DecodeImagePreview] Decode failed";
    return E2ECode_CryptoFailed;
  }
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DecodeImagePreview] AES256_Decode success, to_dec_size:"
             << sealed.GetLength() << " out size:" << outPreview.GetLength();
  return E2ECode_Done;
}

// --- the forms the version-1 coder calls: the sender comes from the message, else the body ---

namespace {

Jvt::CStringW SenderOf(COrvaMessage* message, const tqn_xmpp::MessageBodyData& body) {
  // The body is parsed for a sender only when there is no message or its JID is empty.
  if (message != nullptr && !message->GetSenderJID().IsEmpty()) return message->GetSenderJID();
  return E2EActionStanza::FromBody(body).fromJID;
}

}  // namespace

// Passes 0 for localOnly, so a missing key is requested from the service instead of ending in
// E2ECode_NoValidKey.
int CMSGE2EContext::E2Ev2_DecodeMessage(Jvt::CStringW& outText, COrvaMessage* message, const Jvt::CStringW& sessionId,
                                        const tqn_xmpp::MessageBodyData& body) {
  return E2Ev2_DecodeMessage(body, SenderOf(message, body), sessionId, outText, 0);
}

// Returns the integration text alone. The file key that comes out along the way is not given to
// the caller and is wiped whatever the result; an empty outText with a zero return means the
// message had no such data.
int CMSGE2EContext::E2Ev2_DecodeFileMessage(Jvt::CStringW& outText, COrvaMessage* message,
                                            const Jvt::CStringW& sessionId, const tqn_xmpp::MessageBodyData& body) {
  Jvt::CStringA fileKey;
  const int result = E2Ev2_DecodeFileMessage(SenderOf(message, body), sessionId, body, fileKey, outText, 0);
  WipeSecret(fileKey);
  return result;
}

}  // namespace ns_orva_messager

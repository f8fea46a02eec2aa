// The host crypto utility: every cipher, digest and certificate step of the messenger and the
// web-service stand-in. One object per process (GetOrvaCryptoUtil). Each operation answers
// non-zero on success; binary values are narrow strings of bytes. Keys, pass phrases and clear
// texts are wiped after use and on UserCertStore_Reset, and never logged. The formats are in
// docs/host-crypto.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
struct ProfileAmendment;
struct RemoteControlRequest;
}  // namespace KV_webservice

namespace Jvt {

// Four byte strings exchanged with the V2 operations.
struct CipherBlock {
  CStringA text;
  CStringA out1;
  CStringA out2;
  CStringA out3;
};

struct CipheredMessageContext {
  int32_t recordVersion = 256;
  CStringA senderJid;
  CStringA senderCert;
  CStringA key;  // the 32 session-key bytes
  CStringA keyId;
  CStringA threadId;
  int32_t flag = 0;
  CStringA reserved1;
  CStringA reserved2;
};

struct KeyCipherRequest {
  int32_t recordVersion = 256;
  CStringA senderCsn;
  CStringA senderJid;
  CStringA senderCert;
  CStringA receiverCsn;
  CStringA receiverCert;
  CStringA receiverJid;
  CStringA keyId;
  CStringA threadId;
  CStringA receiverPrivateKey;   // only for an older certificate of mine
  CStringA receiverKeyPassword;
};

class IOrvaCryptoUtil {
 public:
  // SHA-256 of the text, lower-case hex (64 characters).
  virtual int DigestText(const CStringA& text, CStringA* out) = 0;
  // Lower-case hex of the bytes.
  virtual int DoHex(const CStringA& bytes, CStringA* out) = 0;
  // Fails on odd length or a non-hex character (out left empty).
  virtual int HexToBin(const CStringA& text, CStringA* out) = 0;
  virtual int GenerateAES256Key(CStringA* key) = 0;  // 32 random bytes
  // AES-256-GCM under a fresh 12-byte IV, returned in `iv`.
  virtual int AES256_Encode(const CStringA& plain, const CStringA& key, int mode, CStringA* cipher,
                            CStringA* iv) = 0;
  // AES-256-SIV under a key derived from `key`, the IV as associated data: deterministic.
  virtual int AES256_Encode_1(const CStringA& plain, const CStringA& key, const CStringA& iv,
                              CStringA* cipher, int mode) = 0;
  // Reverses either form (its first byte names it); fails on a wrong key, IV or cipher.
  virtual int AES256_Decode(const CStringA& cipher, const CStringA& key, const CStringA& iv,
                            CStringA* plain, int mode) = 0;

  virtual int UserCertStore_Init(int mode, const CStringA& rootPems) = 0;
  // A fresh key pair of this device and its certificate request: the P-256 private key as
  // PKCS#8 PEM encrypted with AES-256-CBC under a fresh pass phrase (32 random bytes in hex),
  // that pass phrase, and a PKCS#10 request (PEM) signed with the key whose subject has CN the
  // bare JID and OU the device id. Fails on an empty JID or device id.
  virtual int UserCertStore_MakeKeyAndCSR(const CStringA& jid, const CStringA& deviceId, CStringA* privatePem,
                                          CStringA* password, CStringA* requestPem) {
    (void)jid, (void)deviceId, (void)privatePem, (void)password, (void)requestPem;
    return 0;
  }
  virtual int UserCertStore_Reset() = 0;
  // My certificate (PEM) and its PKCS#8 key under `password`; isExpired at plat::clock's time.
  virtual int UserCertStore_InitCerts(const CStringA& publicCert, const CStringA& privateKey,
                                      const CStringA& password, int* isExpired) = 0;
  virtual int UserCertStore_ExchangeKey_HandleRequest(const CStringA& peerCert,
                                                      const CStringA& peerJid, const CStringA& key,
                                                      CStringA* wrappedKey, CStringA* exchangeData,
                                                      CStringA* dhValue) = 0;
  virtual int UserCertStore_ExchangeKey_HandleResponse(const CStringA& peerCert,
                                                       const CStringA& peerJid,
                                                       const CStringA& wrappedKey,
                                                       const CStringA& exchangeData, CStringA* key,
                                                       CStringA* dhValue) = 0;
  virtual int UserCertStore_ExchangeKey_OpenIntroducedKey(const CStringA& wrappedKey,
                                                          const CStringA& dhValue,
                                                          CStringA* key) = 0;
  virtual int E2Ev2_EncCipheredKey(const KeyCipherRequest& request, CipherBlock* block) = 0;
  virtual int E2Ev2_DecCipheredKey(const KeyCipherRequest& request, CipherBlock* block) = 0;
  virtual int E2Ev2_EncCipheredMessage(const CipheredMessageContext& ctx, CipherBlock* block) = 0;
  virtual int E2Ev2_DecCipheredMessage(const CipheredMessageContext& ctx, CipherBlock* block) = 0;
  // Mode 1: a fresh key information and the key; mode 0: the key from the given information.
  virtual int E2Ev2_GenKeyForFileTransfer(const CipheredMessageContext& ctx, CStringA* fileKey,
                                          CStringA* keyInfo, int mode) = 0;

  // Percent-encoding of everything but unreserved characters (as jvt_urlenc).
  virtual int UrlEncode(const CStringA& text, CStringA* out) = 0;
  // Its reverse: every "%XX" becomes its byte, anything else stays; fails (out emptied) on a
  // "%" not followed by two hex digits.
  virtual int UrlDecode(const CStringA& text, CStringA* out) = 0;
  // The web-service module's four.
  virtual int TextToBytes(const CStringA& text, CStringA* out) = 0;  // SHA-256, 32 bytes
  virtual int Base64Encode(const CStringA& bytes, CStringA* out) = 0;
  virtual int HexDecode(const CStringA& text, CStringA* out) = 0;  // as HexToBin
  // AES-256-CBC with PKCS#7 padding: a 32-byte key and the vector's first 16 bytes; fails on a
  // bad length or padding.
  virtual int DecryptWithKeyAndVector(const CStringA& cipher, const CStringA& key,
                                      const CStringA& vector, CStringA* plain) = 0;
  // The extension pairs a web action carries in one text: base64url (padding optional) of
  // "key=value&key=value", keys and values percent-encoded. Decode fails (out emptied) on bad
  // base64, a part without "=", an empty or repeated key, a bad escape or a text over 64 KiB.
  virtual int DecodeExtKeyValuePairs(const CStringA& text,
                                     std::map<std::string, std::string>* out) = 0;
  virtual int EncodeExtKeyValuePairs(const std::map<std::string, std::string>& pairs,
                                     CStringA* out) = 0;

  // A short secret the service sends encrypted with a seed both sides know (the automatic
  // sign-in password): base64 text of AES-256-GCM under a key derived from the seed. Decrypt
  // fails (out emptied) on an empty seed, bad base64, a wrong seed or a changed byte.
  virtual int DecryptWithSeed(const CStringA& seed, const CStringA& cipher, CStringA* plain) = 0;
  virtual int EncryptWithSeed(const CStringA& seed, const CStringA& plain, CStringA* cipher) = 0;

  // The web-service module's text forms of pushed records (its text-coding component; the host
  // utility itself answers 0). Parse fails (the record left as it was) on text that is not the
  // form.
  virtual int ParseProfileAmendment(const CStringA& text, KV_webservice::ProfileAmendment* out) {
    (void)text, (void)out;
    return 0;
  }
  virtual int SerializeProfileAmendment(const KV_webservice::ProfileAmendment& amendment,
                                        CStringA* out) {
    (void)amendment, (void)out;
    return 0;
  }
  virtual int ParseRemoteControlRequest(const CStringA& text,
                                        KV_webservice::RemoteControlRequest* out) {
    (void)text, (void)out;
    return 0;
  }
  virtual int SerializeRemoteControlRequest(const KV_webservice::RemoteControlRequest& request,
                                            CStringA* out) {
    (void)request, (void)out;
    return 0;
  }

 protected:
  ~IOrvaCryptoUtil() = default;
};

// The process's crypto utility (never null).
IOrvaCryptoUtil* GetOrvaCryptoUtil();

}  // namespace Jvt

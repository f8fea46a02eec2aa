// The web-service module's text-coding component (main place 47): the host crypto utility with
// the module's text forms of pushed records (docs/websvc.md) and the PBX payload reader.
#pragma once

#include <map>
#include <string>

#include "outside/jvt/crypto_util.h"
#include "outside/websvc/push_records.h"

namespace outside::websvc {

class TextCoding final : public Jvt::IOrvaCryptoUtil {
 public:
  TextCoding() = default;
  ~TextCoding() = default;

  // The module's own forms.
  int ParseProfileAmendment(const Jvt::CStringA& text,
                            KV_webservice::ProfileAmendment* out) override;
  int SerializeProfileAmendment(const KV_webservice::ProfileAmendment& amendment,
                                Jvt::CStringA* out) override;
  int ParseRemoteControlRequest(const Jvt::CStringA& text,
                                KV_webservice::RemoteControlRequest* out) override;
  int SerializeRemoteControlRequest(const KV_webservice::RemoteControlRequest& request,
                                    Jvt::CStringA* out) override;

  // The host utility's operations, unchanged.
  int DigestText(const Jvt::CStringA& t, Jvt::CStringA* o) override { return H()->DigestText(t, o); }
  int DoHex(const Jvt::CStringA& b, Jvt::CStringA* o) override { return H()->DoHex(b, o); }
  int HexToBin(const Jvt::CStringA& t, Jvt::CStringA* o) override { return H()->HexToBin(t, o); }
  int GenerateAES256Key(Jvt::CStringA* k) override { return H()->GenerateAES256Key(k); }
  int AES256_Encode(const Jvt::CStringA& p, const Jvt::CStringA& k, int m, Jvt::CStringA* c,
                    Jvt::CStringA* iv) override {
    return H()->AES256_Encode(p, k, m, c, iv);
  }
  int AES256_Encode_1(const Jvt::CStringA& p, const Jvt::CStringA& k, const Jvt::CStringA& iv,
                      Jvt::CStringA* c, int m) override {
    return H()->AES256_Encode_1(p, k, iv, c, m);
  }
  int AES256_Decode(const Jvt::CStringA& c, const Jvt::CStringA& k, const Jvt::CStringA& iv,
                    Jvt::CStringA* p, int m) override {
    return H()->AES256_Decode(c, k, iv, p, m);
  }
  int UserCertStore_Init(int m, const Jvt::CStringA& r) override { return H()->UserCertStore_Init(m, r); }
  int UserCertStore_Reset() override { return H()->UserCertStore_Reset(); }
  int UserCertStore_InitCerts(const Jvt::CStringA& c, const Jvt::CStringA& k,
                              const Jvt::CStringA& pw, int* e) override {
    return H()->UserCertStore_InitCerts(c, k, pw, e);
  }
  int UserCertStore_MakeKeyAndCSR(const Jvt::CStringA& j, const Jvt::CStringA& d, Jvt::CStringA* k,
                                  Jvt::CStringA* pw, Jvt::CStringA* r) override {
    return H()->UserCertStore_MakeKeyAndCSR(j, d, k, pw, r);
  }
  int UserCertStore_ExchangeKey_HandleRequest(const Jvt::CStringA& pc, const Jvt::CStringA& pj,
                                              const Jvt::CStringA& k, Jvt::CStringA* w,
                                              Jvt::CStringA* x, Jvt::CStringA* d) override {
    return H()->UserCertStore_ExchangeKey_HandleRequest(pc, pj, k, w, x, d);
  }
  int UserCertStore_ExchangeKey_HandleResponse(const Jvt::CStringA& pc, const Jvt::CStringA& pj,
                                               const Jvt::CStringA& w, const Jvt::CStringA& x,
                                               Jvt::CStringA* k, Jvt::CStringA* d) override {
    return H()->UserCertStore_ExchangeKey_HandleResponse(pc, pj, w, x, k, d);
  }
  int UserCertStore_ExchangeKey_OpenIntroducedKey(const Jvt::CStringA& w, const Jvt::CStringA& d,
                                                  Jvt::CStringA* k) override {
    return H()->UserCertStore_ExchangeKey_OpenIntroducedKey(w, d, k);
  }
  int E2Ev2_EncCipheredKey(const Jvt::KeyCipherRequest& r, Jvt::CipherBlock* b) override {
    return H()->E2Ev2_EncCipheredKey(r, b);
  }
  int E2Ev2_DecCipheredKey(const Jvt::KeyCipherRequest& r, Jvt::CipherBlock* b) override {
    return H()->E2Ev2_DecCipheredKey(r, b);
  }
  int E2Ev2_EncCipheredMessage(const Jvt::CipheredMessageContext& c, Jvt::CipherBlock* b) override {
    return H()->E2Ev2_EncCipheredMessage(c, b);
  }
  int E2Ev2_DecCipheredMessage(const Jvt::CipheredMessageContext& c, Jvt::CipherBlock* b) override {
    return H()->E2Ev2_DecCipheredMessage(c, b);
  }
  int E2Ev2_GenKeyForFileTransfer(const Jvt::CipheredMessageContext& c, Jvt::CStringA* f,
                                  Jvt::CStringA* i, int m) override {
    return H()->E2Ev2_GenKeyForFileTransfer(c, f, i, m);
  }
  int UrlEncode(const Jvt::CStringA& t, Jvt::CStringA* o) override { return H()->UrlEncode(t, o); }
  int UrlDecode(const Jvt::CStringA& t, Jvt::CStringA* o) override { return H()->UrlDecode(t, o); }
  int TextToBytes(const Jvt::CStringA& t, Jvt::CStringA* o) override { return H()->TextToBytes(t, o); }
  int Base64Encode(const Jvt::CStringA& b, Jvt::CStringA* o) override { return H()->Base64Encode(b, o); }
  int HexDecode(const Jvt::CStringA& t, Jvt::CStringA* o) override { return H()->HexDecode(t, o); }
  int DecryptWithKeyAndVector(const Jvt::CStringA& c, const Jvt::CStringA& k,
                              const Jvt::CStringA& v, Jvt::CStringA* p) override {
    return H()->DecryptWithKeyAndVector(c, k, v, p);
  }
  int DecodeExtKeyValuePairs(const Jvt::CStringA& t,
                             std::map<std::string, std::string>* o) override {
    return H()->DecodeExtKeyValuePairs(t, o);
  }
  int EncodeExtKeyValuePairs(const std::map<std::string, std::string>& p,
                             Jvt::CStringA* o) override {
    return H()->EncodeExtKeyValuePairs(p, o);
  }
  int DecryptWithSeed(const Jvt::CStringA& s, const Jvt::CStringA& c, Jvt::CStringA* p) override {
    return H()->DecryptWithSeed(s, c, p);
  }
  int EncryptWithSeed(const Jvt::CStringA& s, const Jvt::CStringA& p, Jvt::CStringA* c) override {
    return H()->EncryptWithSeed(s, p, c);
  }

 private:
  static Jvt::IOrvaCryptoUtil* H() { return Jvt::GetOrvaCryptoUtil(); }
};

// The "CloudPbxConfig" payload (docs/websvc.md): 1 when it parsed; the records are written only
// then.
int ParseCloudPbxPayload(const Jvt::CStringA& payload, KV_webservice::SipPhoneStatus* status,
                         KV_webservice::CloudPbxInfo* info);

}  // namespace outside::websvc

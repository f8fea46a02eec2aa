// The data model's store of end-to-end state for the encryption code: my certificate with its
// private key and pass phrase, session keys, DH configurations, peer devices and device-list
// versions, my certificate's serial number. Every secret passes the encryption context's data
// protector before it reaches the database and after it is read back; a value that cannot be
// protected is not written at all.
#include <vector>

#include "kestrinptappmodule/mmessager/MME2EDataProtector.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

// Sits between callers holding plain text and a database holding only protected text for
// certificates, keys, pass phrases, session keys and DH values. Methods that handle these secrets
// follow one path: fetch protector and store, give up if either is missing, convert a copy, then
// call the store. Reading runs the other way, and a value that does not open generally comes back
// empty. The mode given to the protector must be the same for writing and reading a value. My own
// certificate data goes through the key/value calls of m_pMsgData, while devices, DH
// configurations and session keys go through its E2E store.
constexpr wchar_t kMyCertKey[] = L"e2e_my_pub_cert_v1";
constexpr wchar_t kMyPrivatePemKey[] = L"e2e_my_private_pem";
constexpr wchar_t kMyPemPasswordKey[] = L"e2e_my_pem_psw";
constexpr wchar_t kMyCsnKey[] = L"e2ev2_my_csn";
constexpr wchar_t kPrevCertTimeKey[] = L"e2ev2_prev_cert_time";

// Random per call: certificates, keys, pass phrases, session keys, device certificate fields.
constexpr int kRandomMode = 1;
// Deterministic: the DH configuration's cid (the look-up key) and its value.
constexpr int kDeterministicMode = 0;

// Session keys are read only after the store dropped unbound keys older than three days (in
// minutes) and any key older than a year.
constexpr int64_t kUnboundSessionKeyMaxAgeMinutes = 259200;
constexpr int64_t kSessionKeyMaxAgeMinutes = 525600;

// The protected text of a non-empty plain text; false (out empty) when protection fails or
// gives nothing.
bool ProtectText(IE2EDataProtector* protector, const Jvt::CStringA& plain, Jvt::CStringW& out, int mode) {
  // Cleared first, and again on failure, so a caller never finds an old or half-made text in out
  // after false.
  out.Empty();
  if (!protector->Protect(plain, out, mode) || out.IsEmpty()) {
    out.Empty();
    return false;
  }
  return true;
}

// The plain text of a stored value; empty when the value is empty or does not open.
Jvt::CStringA UnprotectText(IE2EDataProtector* protector, const Jvt::CStringW& text, int mode) {
  Jvt::CStringA plain;
  // An empty result covers both "nothing stored" and "does not open"; callers cannot tell the two
  // apart and must treat empty as no value.
  if (text.IsEmpty() || !protector->Unprotect(text, plain, mode)) return Jvt::CStringA();
  return plain;
}

// Protected plain text is UTF-8, so fields kept as wide strings are converted here after opening
// and by WideToUTF8 before protecting.
Jvt::CStringW UnprotectWide(IE2EDataProtector* protector, const Jvt::CStringW& text, int mode) {
  return Jvt::UTF8ToWide(UnprotectText(protector, text, mode).view());
}

// A device's certificate fields ([3] certificate, [4] private key, [5] pass phrase) protected;
// an empty field stays empty. False when a non-empty field cannot be protected.
bool ProtectDeviceFields(IE2EDataProtector* protector, orva_data::PeerDeviceInfo_s& device) {
  // The loop works through pointers and changes the fields in place. If the second field fails,
  // the first is already protected, so callers pass a copy and drop it on false.
  for (Jvt::CStringW* field : {&device.cert_, &device.private_pem_, &device.pem_password_}) {
    // Without this skip a device that lacks, say, a private key could be refused, because
    // ProtectText counts an empty result as failure.
    if (field->IsEmpty()) continue;
    Jvt::CStringW protectedText;
    if (!ProtectText(protector, Jvt::WideToUTF8(field->view()), protectedText, kRandomMode)) return false;
    *field = protectedText;
  }
  return true;
}

// The counterpart of ProtectDeviceFields, with no result to check: a field that does not open
// becomes empty, and the others are still opened.
void UnprotectDeviceFields(IE2EDataProtector* protector, orva_data::PeerDeviceInfo_s& device) {
  for (Jvt::CStringW* field : {&device.cert_, &device.private_pem_, &device.pem_password_}) {
    *field = UnprotectWide(protector, *field, kRandomMode);
  }
}

// Copies the whole map and protects the copy, so the caller's devices stay in plain text. After
// false, out holds a mix of protected and plain entries and must not be stored.
bool ProtectDeviceMap(IE2EDataProtector* protector, const orva_data::PeerDeviceMap& in,
                      orva_data::PeerDeviceMap& out) {
  out = in;
  for (auto& [key, device] : out) {
    if (!ProtectDeviceFields(protector, device)) return false;
  }
  return true;
}

}  // namespace

// Asked from the sink on each call and not cached here; null without a sink, which is why callers
// test the result before use.
IE2EDataProtector* COrvaMessengerData::E2EProtector() const {
  return m_pSink ? m_pSink->ChatSessionSink_Slot22() : nullptr;
}

orva_data::IOrvaE2EStore* COrvaMessengerData::E2EStore() const {
  return m_pMsgData ? m_pMsgData->GetE2EStore() : nullptr;
}

// --- peer devices ---

int COrvaMessengerData::DL_QueryUserLivingDevices(const Jvt::CStringW& jid, orva_data::PeerDeviceMap& out) {
  // Three results: -1 when the sink, database, store or protector is missing, 0 when the store
  // finds no living device, 1 when out has been filled and opened.
  if (!m_pMsgData || !m_pSink) return -1;
  orva_data::IOrvaE2EStore* store = E2EStore();
  IE2EDataProtector* protector = E2EProtector();
  if (!store || !protector) return -1;
  if (!store->QueryLivingDevices(jid, &out)) {
    JVT_LOG(1) << "[COrvaMessengerData::DL_QueryUserLivingDevices] doesn't find living device for jid:" << jid;
    return 0;
  }
  for (auto& [key, device] : out) UnprotectDeviceFields(protector, device);
  return 1;
}

// The device is both question and answer: the store gets it with what the caller filled in and
// writes the row into the same object, whose secret fields are then opened in place.
int COrvaMessengerData::DL_QueryDevice(orva_data::PeerDeviceInfo_s& device) {
  if (!m_pMsgData || !m_pSink) return 0;
  orva_data::IOrvaE2EStore* store = E2EStore();
  IE2EDataProtector* protector = E2EProtector();
  if (!store || !protector) return 0;
  if (!store->QueryDevice(&device)) return 0;
  const Jvt::CStringW cert = UnprotectWide(protector, device.cert_, kRandomMode);
  // A certificate that does not open keeps its stored text, unlike the private key and pass phrase
  // below, which become empty in that case.
  if (!cert.IsEmpty()) device.cert_ = cert;
  device.private_pem_ = UnprotectWide(protector, device.private_pem_, kRandomMode);
  device.pem_password_ = UnprotectWide(protector, device.pem_password_, kRandomMode);
  return 1;
}

int COrvaMessengerData::DL_AddDevice(const orva_data::PeerDeviceInfo_s& device, int32_t replace) {
  if (!m_pMsgData || !m_pSink) return 0;
  orva_data::IOrvaE2EStore* store = E2EStore();
  IE2EDataProtector* protector = E2EProtector();
  if (!store || !protector) return 0;
  orva_data::PeerDeviceInfo_s copy = device;
  // Protection runs on the copy before either branch, so neither an update nor an insert can reach
  // the store with plain fields.
  if (!ProtectDeviceFields(protector, copy)) return 0;
  if (replace) {
    store->UpdateDevice(copy, 0);
    return 0;
  }
  // Historic certificates carry the time they were added; living ones none.
  return copy.add_time_ == 0 ? store->AddLivingDevice(copy) : store->AddHistoricDevice(copy);
}

int COrvaMessengerData::DL_UpdateDevice(const orva_data::PeerDeviceInfo_s& device, int32_t kind) {
  if (!m_pMsgData || !m_pSink) return -1;
  orva_data::IOrvaE2EStore* store = E2EStore();
  IE2EDataProtector* protector = E2EProtector();
  if (!store || !protector) return -1;
  // Every kind: the certificate fields are secrets whatever the update changes.
  orva_data::PeerDeviceInfo_s copy = device;
  // A failed protection gives 0, while a missing store or protector gives -1; otherwise the
  // store's own result is passed on.
  if (!ProtectDeviceFields(protector, copy)) return 0;
  return store->UpdateDevice(copy, kind);
}

int COrvaMessengerData::DL_DeviceStoreCallA(int32_t days, int32_t reserved) {
  orva_data::IOrvaE2EStore* store = m_pSink ? E2EStore() : nullptr;
  return store ? store->PruneHistoricDevices(days, reserved) : 0;
}

int COrvaMessengerData::DL_ClearDevices() {
  orva_data::IOrvaE2EStore* store = E2EStore();
  return store ? store->ClearDevices() : 0;
}

int COrvaMessengerData::DL_QueryDeviceListVersion(const Jvt::CStringW& jid, orva_data::DeviceListVersion_s& out) {
  orva_data::IOrvaE2EStore* store = m_pSink ? E2EStore() : nullptr;
  return store ? store->QueryDeviceListVersion(jid, &out) : 0;
}

// The version record goes to the store as given, so no protector is needed here.
int COrvaMessengerData::DL_StoreDeviceListVersion(const orva_data::DeviceListVersion_s& record) {
  orva_data::IOrvaE2EStore* store = m_pSink ? E2EStore() : nullptr;
  return store ? store->StoreDeviceListVersion(record) : 0;
}

int COrvaMessengerData::DL_StoreDevices(const orva_data::PeerDeviceMap& added,
                                        const orva_data::PeerDeviceMap& removed,
                                        const orva_data::DeviceListVersion_s& version) {
  if (!m_pMsgData || !m_pSink) return 0;
  orva_data::IOrvaE2EStore* store = E2EStore();
  IE2EDataProtector* protector = E2EProtector();
  if (!store || !protector) return 0;
  orva_data::PeerDeviceMap addedCopy;
  orva_data::PeerDeviceMap removedCopy;
  // Both maps are protected before the single store call. If one device in removed fails, the
  // added ones are not written either, and the stored list keeps its state together with its
  // version.
  if (!ProtectDeviceMap(protector, added, addedCopy) || !ProtectDeviceMap(protector, removed, removedCopy)) {
    return 0;
  }
  return store->StoreDevices(addedCopy, removedCopy, version);
}

// --- DH configurations ---

int COrvaMessengerData::E2E_DHConfig_Store(const orva_data::StringQuad_s& config) {
  if (!m_pMsgData || !m_pSink) return 0;
  // Slot 0 is the cid and slot 2 the value; slots 0, 1 and 2 must be filled, while slot 3 may be
  // empty and is stored as it is.
  if (config.s[0].IsEmpty() || config.s[1].IsEmpty() || config.s[2].IsEmpty()) return 0;
  IE2EDataProtector* protector = E2EProtector();
  orva_data::IOrvaE2EStore* store = E2EStore();
  if (!protector || !store) return 0;
  Jvt::CStringW value;
  Jvt::CStringW cid;
  // The cid must be protected in deterministic mode: the query protects its cid again and looks
  // for the same text, which random mode would not reproduce.
  if (!ProtectText(protector, Jvt::WideToUTF8(config.s[2].view()), value, kDeterministicMode) ||
      !ProtectText(protector, Jvt::WideToUTF8(config.s[0].view()), cid, kDeterministicMode)) {
    JVT_LOG(1) << "[COrvaMessengerData::E2E_DHConfig_Store] Failed to encrypt cid and DH.";
    return 0;
  }
  orva_data::StringQuad_s copy = config;
  copy.s[0] = cid;
  copy.s[2] = value;
  return store->StoreDHConfig(copy);
}

// Slots 1 and 3 of config are read as part of the query, so the caller must set them beforehand.
// On success slots 0, 1 and 2 are written; on failure config is left unchanged.
int COrvaMessengerData::E2E_DHConfig_Query(const Jvt::CStringW& cid, orva_data::StringQuad_s& config) {
  if (!m_pMsgData || !m_pSink || cid.IsEmpty()) return 0;
  IE2EDataProtector* protector = E2EProtector();
  orva_data::IOrvaE2EStore* store = E2EStore();
  if (!protector || !store) return 0;
  Jvt::CStringW protectedCid;
  if (!ProtectText(protector, Jvt::WideToUTF8(cid.view()), protectedCid, kDeterministicMode)) {
    JVT_LOG(1) << "[COrvaMessengerData::E2E_DHConfig_Query] Failed to encrypt cid.";
    return 0;
  }
  orva_data::StringQuad_s query;
  query.s[0] = protectedCid;
  query.s[1] = config.s[1];
  query.s[3] = config.s[3];
  Jvt::CStringW value;
  // A row that is not found and a value that does not open both leave value empty, so the one
  // check below handles both.
  if (store->QueryDHConfig(&query)) value = UnprotectWide(protector, query.s[2], kDeterministicMode);
  if (value.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessengerData::E2E_DHConfig_Query] Failed due to QueryDHConfig or decode DH.";
    return 0;
  }
  // The caller's plain cid is returned, since query.s[0] holds the protected one.
  config.s[0] = cid;
  config.s[1] = query.s[1];
  config.s[2] = value;
  return 1;
}

int COrvaMessengerData::E2E_DHConfig_ClearAll() {
  orva_data::IOrvaE2EStore* store = E2EStore();
  return store ? store->ClearDHConfigs(0, 0) : 0;
}

// --- session keys ---

int COrvaMessengerData::E2ESessionKey_AddKey(const orva_data::E2ESessionKey_s& key) {
  if (!m_pMsgData || !m_pSink) return 0;
  IE2EDataProtector* protector = E2EProtector();
  orva_data::IOrvaE2EStore* store = E2EStore();
  if (!protector || !store) return 0;
  Jvt::CStringW protectedKey;
  if (!ProtectText(protector, key.key, protectedKey, kRandomMode)) {
    JVT_LOG(1) << "[COrvaMessengerData::E2ESessionKey_AddKey] Failed to encrypt key.";
    return 0;
  }
  orva_data::E2ESessionKey_s copy = key;
  // The key field is a narrow string but protected text is wide, so it is stored as UTF-8.
  // E2ESessionKey_LoadAll reverses the steps: widen first, then unprotect.
  copy.key = Jvt::WideToUTF8(protectedKey.view());
  return store->AddSessionKey(copy);
}

int COrvaMessengerData::E2ESessionKey_LoadAll(std::vector<orva_data::E2ESessionKey_s>& out) {
  if (!m_pMsgData || !m_pSink) return 0;
  IE2EDataProtector* protector = E2EProtector();
  orva_data::IOrvaE2EStore* store = E2EStore();
  if (!protector || !store) return 0;
  // Must come before LoadSessionKeys, so that the limits are in force when the rows are read.
  store->SetSessionKeyLimits(kUnboundSessionKeyMaxAgeMinutes, kSessionKeyMaxAgeMinutes);
  std::vector<orva_data::E2ESessionKey_s> rows;
  if (!store->LoadSessionKeys(&rows)) return 0;
  for (const orva_data::E2ESessionKey_s& row : rows) {
    const Jvt::CStringA plain = UnprotectText(protector, Jvt::UTF8ToWide(row.key.view()), kRandomMode);
    // One unreadable key does not stop the load. With three rows of which the second does not
    // open, out gains two keys and the result is still 1.
    if (plain.IsEmpty()) {
      JVT_LOG(1) << "[COrvaMessengerData::E2ESessionKey_LoadAll] Failed to decrypt key.";
      continue;
    }
    orva_data::E2ESessionKey_s copy = row;
    copy.key = plain;
    // Keys are appended; whatever out held before the call stays in it.
    out.push_back(copy);
  }
  return 1;
}

int COrvaMessengerData::E2ESessionKey_ClearAll() {
  orva_data::IOrvaE2EStore* store = E2EStore();
  return store ? store->ClearSessionKeys() : 0;
}

int COrvaMessengerData::E2ESessionKey_MarkBound(const Jvt::CStringW& keyId) {
  orva_data::IOrvaE2EStore* store = E2EStore();
  return store ? store->MarkSessionKeyBound(keyId) : 0;
}

int COrvaMessengerData::E2ESessionKey_StoreCallC(const Jvt::CStringW& keyId) {
  orva_data::IOrvaE2EStore* store = E2EStore();
  return store ? store->MarkCipheredCopyDecoded(keyId) : 0;
}

// --- my certificate and keys ---

int COrvaMessengerData::StoreMyCertAndKeys(const Jvt::CStringA& cert, const Jvt::CStringA& privatePem,
                                           const Jvt::CStringA& pemPassword) {
  IE2EDataProtector* protector = E2EProtector();
  if (!protector || !m_pMsgData) return 0;
  // An empty argument is allowed and leaves its text empty, so storing it clears the saved value.
  const Jvt::CStringA* plains[] = {&cert, &privatePem, &pemPassword};
  Jvt::CStringW texts[3];
  for (int i = 0; i < 3; ++i) {
    // A secret that cannot be protected (the storage key not ready) must not replace the stored
    // one with nothing: the stored values stay as they are.
    if (!plains[i]->IsEmpty() && !ProtectText(protector, *plains[i], texts[i], kRandomMode)) {
      JVT_LOG(1) << "[COrvaMessengerData::StoreMyCertAndKeys] Failed to encrypt, nothing stored.";
      return 0;
    }
  }
  // Writing starts only once all three texts are ready. If the pass phrase fails to protect, the
  // certificate and private key are not written either, so the saved three still belong together.
  m_pMsgData->SetStringByKey(kMyCertKey, texts[0]);
  m_pMsgData->SetStringByKey(kMyPrivatePemKey, texts[1]);
  m_pMsgData->SetStringByKey(kMyPemPasswordKey, texts[2]);
  return 1;
}

int COrvaMessengerData::LoadMyCertAndKeys(Jvt::CStringA& cert, Jvt::CStringA& privatePem, Jvt::CStringA& pemPassword) {
  IE2EDataProtector* protector = E2EProtector();
  if (!protector || !m_pMsgData) return 0;
  // The two arrays run in parallel: keys[i] is loaded into outs[i], so their order must match.
  const wchar_t* keys[] = {kMyCertKey, kMyPrivatePemKey, kMyPemPasswordKey};
  Jvt::CStringA* outs[] = {&cert, &privatePem, &pemPassword};
  for (int i = 0; i < 3; ++i) {
    Jvt::CStringW stored;
    // The result is not needed: a missing entry leaves stored empty and so gives an empty output.
    // The return value 1 therefore does not promise that any string is filled.
    m_pMsgData->GetStringByKey(keys[i], &stored);
    *outs[i] = UnprotectText(protector, stored, kRandomMode);
  }
  return 1;
}

// --- my certificate's serial number ---

bool COrvaMessengerData::GetE2Ev2MyCSN(Jvt::CStringW& csn, int64_t& prevCertTime) {
  if (!m_pMsgData) return false;
  Jvt::CStringW timeText;
  // Both entries must be readable. When only the time is missing, csn may already have been
  // overwritten although the result is false.
  if (!m_pMsgData->GetStringByKey(kMyCsnKey, &csn) || !m_pMsgData->GetStringByKey(kPrevCertTimeKey, &timeText)) {
    return false;
  }
  Jvt::StringToInt64(timeText.view(), &prevCertTime);
  return true;
}

bool COrvaMessengerData::SetE2Ev2MyCSN(const Jvt::CStringW& csn, int64_t prevCertTime) {
  if (!m_pMsgData) return false;
  // Each write has its own variable so that the second is tried even when the first fails; joined
  // directly by &&, a failed first write would skip it.
  const bool csnWritten = m_pMsgData->SetStringByKey(kMyCsnKey, csn) != 0;
  // The time is kept as decimal text, 1500 as "1500", which GetE2Ev2MyCSN parses back into a
  // number.
  const bool timeWritten = m_pMsgData->SetStringByKey(kPrevCertTimeKey, Jvt::Int64ToStringW(prevCertTime)) != 0;
  return csnWritten && timeWritten;
}

}  // namespace ns_orva_messager

// The data model's end-to-end store on real messenger database files with a protector over the
// host library's crypto utility: what the encryption code stores comes back in the clear, and
// the file (sqlite3 .dump) holds none of the secrets in any form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/E2EProtectorDouble.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using orva_data::PeerDeviceInfo_s;

const char kPem[] = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUMyCert\n-----END CERTIFICATE-----\n";
const char kKeyPem[] = "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIFHzBJBgkqMyKey\n-----END ENCRYPTED PRIVATE KEY-----\n";
const char kPass[] = "correct horse battery";

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

class E2EStoreTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    sink_.protector = &protector_;
    Start();
  }

  std::string Dump() { return Upper(tqn::test::sh_out("sqlite3 '" + path_ + "' .dump")); }
  // The clear text in the dump as text, or inside a blob as UTF-8 or UTF-16 bytes.
  static bool Holds(const std::string& dump, const std::string& clear) {
    std::string utf16;
    for (char c : clear) {
      utf16.push_back(c);
      utf16.push_back('\0');
    }
    return dump.find(Upper(clear)) != std::string::npos || dump.find(Hex(clear)) != std::string::npos ||
           dump.find(Hex(utf16)) != std::string::npos;
  }

  static PeerDeviceInfo_s Device(const wchar_t* jid, const wchar_t* csn, const wchar_t* cert) {
    PeerDeviceInfo_s d;
    d.jid_ = jid;
    d.device_id_ = L"dev-1";
    d.csn_ = csn;
    d.cert_ = cert;
    d.private_pem_ = L"devicePrivateSecret";
    d.pem_password_ = L"devicePassSecret";
    return d;
  }
  static orva_data::E2ESessionKey_s Key(const wchar_t* session, const char* key) {
    orva_data::E2ESessionKey_s k;
    k.sessionId = session;
    k.threadId = L"thread-1";
    k.ownerJid = L"ann@h";
    k.key = key;
    k.createTime = Jvt::Time::Now().ToTimeT();
    return k;
  }

  testing::E2EProtectorDouble protector_;
};

TEST_F(E2EStoreTest, EverySecretRoundTripsAndTheFileHoldsNoneInTheClear) {
  ASSERT_EQ(model_->StoreMyCertAndKeys(kPem, kKeyPem, kPass), 1);
  CStringA cert, key, pass;
  ASSERT_EQ(model_->LoadMyCertAndKeys(cert, key, pass), 1);
  EXPECT_EQ(cert, CStringA(kPem));
  EXPECT_EQ(key, CStringA(kKeyPem));
  EXPECT_EQ(pass, CStringA(kPass));

  ASSERT_EQ(model_->E2ESessionKey_AddKey(Key(L"ann@h", "sessionKeyOneSecret")), 1);
  ASSERT_EQ(model_->E2ESessionKey_AddKey(Key(L"bob@h", "sessionKeyTwoSecret")), 1);

  orva_data::StringQuad_s dh{{L"cidSecretValue", L"q1", L"dhValueSecret", L"q3"}};
  ASSERT_EQ(model_->E2E_DHConfig_Store(dh), 1);

  ASSERT_EQ(model_->DL_AddDevice(Device(L"ann@h", L"csn-1", L"deviceCertSecret"), 0), 1);
  orva_data::PeerDeviceMap living{{L"csn-2", Device(L"bob@h", L"csn-2", L"livingCertSecret")}};
  PeerDeviceInfo_s old = Device(L"bob@h", L"csn-0", L"historicCertSecret");
  old.add_time_ = 1600000000;
  orva_data::PeerDeviceMap historic{{L"csn-0", old}};
  orva_data::DeviceListVersion_s version;
  version.jid_ = L"bob@h";
  version.sync_time_ = 1700000000;
  version.version_ = L"3";
  ASSERT_EQ(model_->DL_StoreDevices(living, historic, version), 1);

  const std::string dump = Dump();
  ASSERT_NE(dump.find("CREATE TABLE"), std::string::npos);
  for (const std::string& clear : {std::string("MIIBszCCAVmgAwIBAgIUMyCert"), std::string("MIIFHzBJBgkqMyKey"),
                                  std::string(kPass), std::string("sessionKeyOneSecret"),
                                  std::string("sessionKeyTwoSecret"), std::string("cidSecretValue"),
                                  std::string("dhValueSecret"), std::string("deviceCertSecret"),
                                  std::string("livingCertSecret"), std::string("historicCertSecret"),
                                  std::string("devicePrivateSecret"), std::string("devicePassSecret")}) {
    EXPECT_FALSE(Holds(dump, clear)) << clear;
  }
  // What is not secret is stored as given (the check above would have seen a clear text).
  EXPECT_TRUE(Holds(dump, "csn-1"));
  EXPECT_TRUE(Holds(dump, "dev-1"));  // inside the device row's blob
}

TEST_F(E2EStoreTest, AnEmptyPassPhraseIsStoredEmptyAndAFailingProtectorKeepsTheStoredValues) {
  ASSERT_EQ(model_->StoreMyCertAndKeys(kPem, kKeyPem, kPass), 1);
  ASSERT_EQ(model_->StoreMyCertAndKeys(kPem, kKeyPem, ""), 1);
  CStringW stored = L"x";
  EXPECT_TRUE(Db()->GetStringByKey(L"e2e_my_pem_psw", &stored));
  EXPECT_TRUE(stored.IsEmpty());
  CStringA cert, key, pass = "x";
  ASSERT_EQ(model_->LoadMyCertAndKeys(cert, key, pass), 1);
  EXPECT_EQ(key, CStringA(kKeyPem));
  EXPECT_TRUE(pass.IsEmpty());

  protector_.failing = true;
  EXPECT_EQ(model_->StoreMyCertAndKeys("other cert", "other key", "other pass"), 0);
  protector_.failing = false;
  ASSERT_EQ(model_->LoadMyCertAndKeys(cert, key, pass), 1);
  EXPECT_EQ(cert, CStringA(kPem));
  EXPECT_EQ(key, CStringA(kKeyPem));

  // A stored value that does not open reads as empty; the others still load.
  ASSERT_TRUE(Db()->SetStringByKey(L"e2e_my_private_pem", L"bm90IGEgY2lwaGVy"));
  ASSERT_EQ(model_->LoadMyCertAndKeys(cert, key, pass), 1);
  EXPECT_EQ(cert, CStringA(kPem));
  EXPECT_TRUE(key.IsEmpty());
}

TEST_F(E2EStoreTest, SessionKeysThatDoNotOpenAreSkippedWithTheirLine) {
  ASSERT_EQ(model_->E2ESessionKey_AddKey(Key(L"ann@h", "k-one")), 1);
  orva_data::E2ESessionKey_s broken = Key(L"cat@h", "");
  broken.key = "bm90IGEgY2lwaGVy";
  ASSERT_TRUE(Db()->GetE2EStore()->AddSessionKey(broken));
  ASSERT_EQ(model_->E2ESessionKey_AddKey(Key(L"bob@h", "k-two")), 1);
  tqn::test::log_capture log;
  std::vector<orva_data::E2ESessionKey_s> keys;
  ASSERT_EQ(model_->E2ESessionKey_LoadAll(keys), 1);
  std::vector<std::string> got;
  for (const auto& k : keys) got.push_back(std::string(k.key.view()));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"k-one", "k-two"}));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::E2ESessionKey_LoadAll] Failed to decrypt key."), 1u);

  protector_.failing = true;
  EXPECT_EQ(model_->E2ESessionKey_AddKey(Key(L"dan@h", "k-three")), 0);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::E2ESessionKey_AddKey] Failed to encrypt key."), 1u);
}

TEST_F(E2EStoreTest, ADHConfigurationIsFoundByItsCidWithTheSameQualifiersOnly) {
  ASSERT_EQ(model_->E2E_DHConfig_Store({{L"cid-7", L"q1", L"dh-seven", L"q3"}}), 1);
  orva_data::StringQuad_s config{{L"", L"q1", L"", L"q3"}};
  ASSERT_EQ(model_->E2E_DHConfig_Query(L"cid-7", config), 1);
  EXPECT_EQ(config.s[0], CStringW(L"cid-7"));
  EXPECT_EQ(config.s[1], CStringW(L"q1"));
  EXPECT_EQ(config.s[2], CStringW(L"dh-seven"));
  EXPECT_EQ(config.s[3], CStringW(L"q3"));

  tqn::test::log_capture log;
  for (const auto& [q1, q3] : std::vector<std::pair<const wchar_t*, const wchar_t*>>{{L"qX", L"q3"}, {L"q1", L"qX"}}) {
    orva_data::StringQuad_s other{{L"", q1, L"", q3}};
    EXPECT_EQ(model_->E2E_DHConfig_Query(L"cid-7", other), 0);
    EXPECT_TRUE(other.s[2].IsEmpty());
  }
  orva_data::StringQuad_s unknown{{L"", L"q1", L"", L"q3"}};
  EXPECT_EQ(model_->E2E_DHConfig_Query(L"cid-8", unknown), 0);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::E2E_DHConfig_Query] Failed due to QueryDHConfig or decode DH."), 3u);
  // Incomplete configurations are refused.
  EXPECT_EQ(model_->E2E_DHConfig_Store({{L"cid-9", L"", L"dh", L"q3"}}), 0);
  protector_.failing = true;
  EXPECT_EQ(model_->E2E_DHConfig_Store({{L"cid-9", L"q1", L"dh", L"q3"}}), 0);
  EXPECT_EQ(model_->E2E_DHConfig_Query(L"cid-7", config), 0);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::E2E_DHConfig_Store] Failed to encrypt cid and DH."), 1u);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::E2E_DHConfig_Query] Failed to encrypt cid."), 1u);
}

TEST_F(E2EStoreTest, DevicesAndDeviceListVersions) {
  ASSERT_EQ(model_->DL_AddDevice(Device(L"ann@h", L"csn-1", L"cert-one"), 0), 1);
  ASSERT_EQ(model_->DL_AddDevice(Device(L"ann@h", L"csn-2", L"cert-two"), 0), 1);
  orva_data::PeerDeviceMap devices;
  ASSERT_EQ(model_->DL_QueryUserLivingDevices(L"ann@h", devices), 1);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[L"csn-1"].cert_, CStringW(L"cert-one"));
  EXPECT_EQ(devices[L"csn-2"].private_pem_, CStringW(L"devicePrivateSecret"));
  EXPECT_EQ(devices[L"csn-2"].pem_password_, CStringW(L"devicePassSecret"));

  // Kind 0 rewrites the device; the replace flag updates and answers 0.
  ASSERT_EQ(model_->DL_UpdateDevice(Device(L"ann@h", L"csn-1", L"cert-one-b"), 0), 1);
  EXPECT_EQ(model_->DL_AddDevice(Device(L"ann@h", L"csn-2", L"cert-two-b"), 1), 0);
  PeerDeviceInfo_s one;
  one.jid_ = L"ann@h";
  one.csn_ = L"csn-1";
  ASSERT_EQ(model_->DL_QueryDevice(one), 1);
  EXPECT_EQ(one.cert_, CStringW(L"cert-one-b"));
  EXPECT_EQ(one.pem_password_, CStringW(L"devicePassSecret"));
  PeerDeviceInfo_s two;
  two.jid_ = L"ann@h";
  two.csn_ = L"csn-2";
  ASSERT_EQ(model_->DL_QueryDevice(two), 1);
  EXPECT_EQ(two.cert_, CStringW(L"cert-two-b"));

  // Another kind: the device still reads back its certificate fields.
  EXPECT_EQ(model_->DL_UpdateDevice(Device(L"ann@h", L"csn-1", L"cert-one-b"), 1), 1);
  PeerDeviceInfo_s again;
  again.jid_ = L"ann@h";
  again.csn_ = L"csn-1";
  ASSERT_EQ(model_->DL_QueryDevice(again), 1);
  EXPECT_EQ(again.cert_, CStringW(L"cert-one-b"));
  EXPECT_EQ(again.private_pem_, CStringW(L"devicePrivateSecret"));
  PeerDeviceInfo_s missing;
  missing.jid_ = L"ann@h";
  missing.csn_ = L"csn-9";
  EXPECT_EQ(model_->DL_QueryDevice(missing), 0);

  orva_data::DeviceListVersion_s version;
  version.jid_ = L"ann@h";
  version.sync_time_ = 1700000000;
  version.version_ = L"v42";
  ASSERT_EQ(model_->DL_StoreDeviceListVersion(version), 1);
  orva_data::DeviceListVersion_s read;
  ASSERT_NE(model_->DL_QueryDeviceListVersion(L"ann@h", read), 0);
  EXPECT_EQ(read.version_, CStringW(L"v42"));
  EXPECT_EQ(read.sync_time_, 1700000000);
  EXPECT_EQ(model_->DL_QueryDeviceListVersion(L"bob@h", read), 0);
}

TEST_F(E2EStoreTest, MySerialNumberAndPreviousCertificateTimeAtTheLimits) {
  CStringW csn;
  int64_t time = 5;
  EXPECT_FALSE(model_->GetE2Ev2MyCSN(csn, time));
  for (int64_t value : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), int64_t{0}}) {
    ASSERT_TRUE(model_->SetE2Ev2MyCSN(L"0A1B2C", value));
    ASSERT_TRUE(model_->GetE2Ev2MyCSN(csn, time));
    EXPECT_EQ(csn, CStringW(L"0A1B2C"));
    EXPECT_EQ(time, value);
  }
}

TEST_F(E2EStoreTest, ClearingKeysDHConfigurationsAndDevicesLeavesNone) {
  ASSERT_EQ(model_->E2ESessionKey_AddKey(Key(L"ann@h", "k-one")), 1);
  ASSERT_EQ(model_->E2E_DHConfig_Store({{L"cid-1", L"q1", L"dh", L"q3"}}), 1);
  ASSERT_EQ(model_->DL_AddDevice(Device(L"ann@h", L"csn-1", L"cert"), 0), 1);
  model_->E2ESessionKey_ClearAll();
  model_->E2E_DHConfig_ClearAll();
  model_->DL_ClearDevices();
  std::vector<orva_data::E2ESessionKey_s> keys;
  ASSERT_EQ(model_->E2ESessionKey_LoadAll(keys), 1);
  EXPECT_TRUE(keys.empty());
  orva_data::StringQuad_s config{{L"", L"q1", L"", L"q3"}};
  EXPECT_EQ(model_->E2E_DHConfig_Query(L"cid-1", config), 0);
  orva_data::PeerDeviceMap devices;
  model_->DL_QueryUserLivingDevices(L"ann@h", devices);
  EXPECT_TRUE(devices.empty());
}

TEST_F(E2EStoreTest, AMissingPartGivesZeroOrMinusOneAndWritesNothing) {
  sink_.protector = nullptr;
  const std::string before = Dump();
  orva_data::PeerDeviceMap devices;
  PeerDeviceInfo_s device = Device(L"ann@h", L"csn-1", L"cert");
  std::vector<orva_data::E2ESessionKey_s> keys;
  orva_data::StringQuad_s config{{L"cid", L"q1", L"dh", L"q3"}};
  CStringA cert, key, pass;
  EXPECT_EQ(model_->DL_QueryUserLivingDevices(L"ann@h", devices), -1);
  EXPECT_EQ(model_->DL_UpdateDevice(device, 0), -1);
  EXPECT_EQ(model_->DL_UpdateDevice(device, 1), -1);
  EXPECT_EQ(model_->DL_AddDevice(device, 0), 0);
  EXPECT_EQ(model_->DL_StoreDevices({{L"csn-1", device}}, {}, orva_data::DeviceListVersion_s()), 0);
  EXPECT_EQ(model_->DL_QueryDevice(device), 0);
  EXPECT_EQ(model_->E2E_DHConfig_Store(config), 0);
  EXPECT_EQ(model_->E2E_DHConfig_Query(L"cid", config), 0);
  EXPECT_EQ(model_->E2ESessionKey_AddKey(Key(L"ann@h", "k")), 0);
  EXPECT_EQ(model_->E2ESessionKey_LoadAll(keys), 0);
  EXPECT_EQ(model_->StoreMyCertAndKeys(kPem, kKeyPem, kPass), 0);
  EXPECT_EQ(model_->LoadMyCertAndKeys(cert, key, pass), 0);
  EXPECT_EQ(Dump(), before);

  // A data model without its database (never initialised): every operation answers its
  // missing value.
  COrvaMessengerData bare;
  EXPECT_EQ(bare.DL_QueryUserLivingDevices(L"ann@h", devices), -1);
  EXPECT_EQ(bare.DL_UpdateDevice(device, 0), -1);
  EXPECT_EQ(bare.DL_DeviceStoreCallA(30, 0), 0);
  EXPECT_EQ(bare.DL_ClearDevices(), 0);
  orva_data::DeviceListVersion_s version;
  EXPECT_EQ(bare.DL_QueryDeviceListVersion(L"ann@h", version), 0);
  EXPECT_EQ(bare.DL_StoreDeviceListVersion(version), 0);
  EXPECT_EQ(bare.E2E_DHConfig_ClearAll(), 0);
  EXPECT_EQ(bare.E2ESessionKey_ClearAll(), 0);
  EXPECT_EQ(bare.E2ESessionKey_MarkBound(L"thread-1"), 0);
  EXPECT_EQ(bare.E2ESessionKey_StoreCallC(L"thread-1"), 0);
  CStringW csn;
  int64_t time = 0;
  EXPECT_FALSE(bare.SetE2Ev2MyCSN(L"1", 1));
  EXPECT_FALSE(bare.GetE2Ev2MyCSN(csn, time));
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace ns_orva_messager

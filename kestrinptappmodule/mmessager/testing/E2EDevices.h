// Devices of the E2E suites: each a context on a crypto utility of its own, with its scripted
// sink, a data model on a database file of its own (the process has one messenger database
// object, so every E2E database call first opens the device's file) and a certificate of the
// test CA that names its user. Header only: it leans on gtest.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/DataModelDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2ESink.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager::testing {

inline constexpr char kE2EDevicePass[] = "device pass phrase 7";

struct E2ETestCA {
  tqn::test::issued_cert ca, other;
  std::string pem;
};
inline const E2ETestCA& E2ECA() {
  static const E2ETestCA made = [] {
    tqn::test::cert_spec spec;
    spec.cn = "E2E Actions Root";
    spec.ca = true;
    E2ETestCA t;
    t.ca = tqn::test::make_cert(spec, nullptr, "e2e_actions_ca");
    spec.cn = "Another Root";
    t.other = tqn::test::make_cert(spec, nullptr, "e2e_actions_other_ca");
    t.pem = tqn::test::read_file(t.ca.cert_file);
    return t;
  }();
  return made;
}

// A certificate naming `cn`, issued by the test CA (or another), its key under kE2EDevicePass.
inline tqn::test::issued_cert E2EDeviceCert(const std::string& cn, const std::string& stem, bool otherCa = false) {
  static long serial = 100;
  tqn::test::cert_spec spec;
  spec.cn = cn;
  spec.serial = ++serial;
  return tqn::test::make_cert(spec, otherCa ? &E2ECA().other : &E2ECA().ca, stem, kE2EDevicePass);
}

// The E2E part of a device's data model, on the device's own database file: the process has one
// messenger database object, so every call first opens the device's file.
class DeviceE2EDB final : public IMessengerE2EDBAPI {
 public:
  DeviceE2EDB(Jvt::CStringW fileJid, COrvaMessengerData* model) : fileJid_(std::move(fileJid)), m_(model) {}
  void Open() {
    orva_data::MsgDBOpenInfo_s info;
    info.myJid = fileJid_;
    info.mode = 1;
    ASSERT_EQ(Jvt::msgdb::instance()->InitDBFile(info), 1);
  }
  int DL_QueryUserLivingDevices(const Jvt::CStringW& jid, orva_data::PeerDeviceMap& out) override {
    Open();
    return m_->DL_QueryUserLivingDevices(jid, out);
  }
  int DL_QueryDevice(orva_data::PeerDeviceInfo_s& d) override {
    Open();
    return m_->DL_QueryDevice(d);
  }
  int DL_AddDevice(const orva_data::PeerDeviceInfo_s& d, int32_t r) override {
    Open();
    return m_->DL_AddDevice(d, r);
  }
  int DL_UpdateDevice(const orva_data::PeerDeviceInfo_s& d, int32_t k) override {
    Open();
    return m_->DL_UpdateDevice(d, k);
  }
  int DL_DeviceStoreCallA(int32_t a, int32_t b) override {
    Open();
    return m_->DL_DeviceStoreCallA(a, b);
  }
  int DL_ClearDevices() override {
    Open();
    return m_->DL_ClearDevices();
  }
  int DL_QueryDeviceListVersion(const Jvt::CStringW& jid, orva_data::DeviceListVersion_s& out) override {
    Open();
    return m_->DL_QueryDeviceListVersion(jid, out);
  }
  int DL_StoreDeviceListVersion(const orva_data::DeviceListVersion_s& r) override {
    Open();
    return m_->DL_StoreDeviceListVersion(r);
  }
  int DL_StoreDevices(const orva_data::PeerDeviceMap& a, const orva_data::PeerDeviceMap& r,
                      const orva_data::DeviceListVersion_s& v) override {
    Open();
    return m_->DL_StoreDevices(a, r, v);
  }
  int E2E_DHConfig_Store(const orva_data::StringQuad_s& c) override {
    Open();
    return m_->E2E_DHConfig_Store(c);
  }
  int E2E_DHConfig_Query(const Jvt::CStringW& cid, orva_data::StringQuad_s& c) override {
    Open();
    return m_->E2E_DHConfig_Query(cid, c);
  }
  int E2E_DHConfig_ClearAll() override {
    Open();
    return m_->E2E_DHConfig_ClearAll();
  }
  int E2ESessionKey_AddKey(const orva_data::E2ESessionKey_s& k) override {
    Open();
    return m_->E2ESessionKey_AddKey(k);
  }
  int StoreMyCertAndKeys(const Jvt::CStringA& c, const Jvt::CStringA& p, const Jvt::CStringA& w) override {
    Open();
    return m_->StoreMyCertAndKeys(c, p, w);
  }
  int LoadMyCertAndKeys(Jvt::CStringA& c, Jvt::CStringA& p, Jvt::CStringA& w) override {
    Open();
    return m_->LoadMyCertAndKeys(c, p, w);
  }
  int E2ESessionKey_LoadAll(std::vector<orva_data::E2ESessionKey_s>& out) override {
    Open();
    return m_->E2ESessionKey_LoadAll(out);
  }
  int E2ESessionKey_ClearAll() override {
    Open();
    return m_->E2ESessionKey_ClearAll();
  }
  bool GetE2Ev2MyCSN(Jvt::CStringW& csn, int64_t& t) override {
    Open();
    return m_->GetE2Ev2MyCSN(csn, t);
  }
  bool SetE2Ev2MyCSN(const Jvt::CStringW& csn, int64_t t) override {
    Open();
    return m_->SetE2Ev2MyCSN(csn, t);
  }
  int E2ESessionKey_MarkBound(const Jvt::CStringW& id) override {
    Open();
    return m_->E2ESessionKey_MarkBound(id);
  }
  int E2ESessionKey_StoreCallC(const Jvt::CStringW& id) override {
    Open();
    return m_->E2ESessionKey_StoreCallC(id);
  }

 private:
  Jvt::CStringW fileJid_;
  COrvaMessengerData* m_;
};

// One device: a user's JID, resource and client id, its context and all it stands on.
struct E2EDevice {
  Jvt::CStringW jid, resource, clientId, fileJid;
  tqn::test::issued_cert cert;
  std::shared_ptr<Jvt::IOrvaCryptoUtil> crypto;
  ScriptedE2ESink sink;
  MsgContextDouble msgContext;
  ChatSessionSinkDouble chatSink;
  MsgEventDistributorDouble msgEvents;
  FileEventDistributorDouble fileEvents;
  std::unique_ptr<COrvaMessengerData> model;
  std::unique_ptr<DeviceE2EDB> db;
  std::unique_ptr<CMSGE2EContext> ctx;
  std::string dbPath;

  std::string CertPem() const { return tqn::test::read_file(cert.cert_file); }
  // The database rows of a family of the record table, every column.
  std::vector<std::string> Rows(int family) {
    db->Open();
    return tqn::test::log_lines(
        tqn::test::sh_out("sqlite3 '" + dbPath + "' \"SELECT * FROM rec WHERE fam=" + std::to_string(family) + "\""));
  }
};

// A device of `user` signed in but without a certificate in use: its certificate (CN `certCn`,
// the JID by default) is issued, not stored. `fileJid` names its database file.
inline std::unique_ptr<E2EDevice> NewE2EDevice(const Jvt::CStringW& user, const Jvt::CStringW& resource,
                                               const Jvt::CStringW& clientId, const Jvt::CStringW& fileJid,
                                               const std::string& certCn = {}) {
  auto d = std::make_unique<E2EDevice>();
  d->jid = user;
  d->resource = resource;
  d->clientId = clientId;
  d->fileJid = fileJid;
  const std::string fileName(Jvt::WideToUTF8(fileJid.view()).view());
  d->cert = E2EDeviceCert(certCn.empty() ? std::string(Jvt::WideToUTF8(user.view()).view()) : certCn, fileName);
  d->crypto = outside::jvt::testing::new_crypto_util();
  d->ctx = std::make_unique<CMSGE2EContext>();
  d->chatSink.context = &d->msgContext;
  d->chatSink.protector = d->ctx.get();
  d->model = std::make_unique<COrvaMessengerData>();
  d->model->InitDesktopIMData(d->fileJid, &d->chatSink, {}, {}, &d->msgEvents, &d->fileEvents);
  d->dbPath = Jvt::msgdb::path_for_tests();
  d->db = std::make_unique<DeviceE2EDB>(d->fileJid, d->model.get());
  d->sink.db = d->db.get();
  d->sink.members[d->jid] = {d->jid};
  d->ctx->InitWith(d->crypto.get(), &d->sink);
  d->ctx->InitRootCerts({Jvt::CStringA(E2ECA().pem.c_str())});
  EXPECT_EQ(d->ctx->ResetFor(d->jid, d->resource, L"random-1", d->clientId, d->clientId, 0), 1);
  return d;
}

// A device of `user`, ready: its certificate stored with a CSN and loaded, the XMS secret there.
inline std::unique_ptr<E2EDevice> MakeE2EDevice(const Jvt::CStringW& user, const Jvt::CStringW& resource,
                                                const Jvt::CStringW& clientId, const Jvt::CStringW& fileJid,
                                                const std::string& certCn = {}) {
  auto d = NewE2EDevice(user, resource, clientId, fileJid, certCn);
  EXPECT_EQ(d->db->StoreMyCertAndKeys(d->CertPem().c_str(), tqn::test::read_file(d->cert.key_file).c_str(),
                                      kE2EDevicePass),
            1);
  EXPECT_TRUE(d->db->SetE2Ev2MyCSN(Jvt::CStringW(L"csn-") + d->clientId, Jvt::Time::MM_Now().ToTimeT()));
  EXPECT_EQ(d->ctx->InitUserCertStore(), 1);
  EXPECT_EQ(d->ctx->GetMyState(), MyE2EState_Ready);
  return d;
}

// Frees a device: its context first (it is its model's data protector).
inline void DropE2EDevice(std::unique_ptr<E2EDevice>& d) {
  if (d == nullptr) return;
  d->ctx.reset();
  d->model.reset();
  d.reset();
}

}  // namespace ns_orva_messager::testing

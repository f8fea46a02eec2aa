// The peer device list manager over the data model on real messenger database files, the
// web-service stand-in's request runner (requests accepted and left pending; its script logs
// each with its fields) and the fake clock: what is answered from memory or the database and
// what is asked of the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MSGDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MSGE2ESession.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/E2EProtectorDouble.h"
#include "outside/jvt/msgdb_rows.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "tools/testing/hex.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using orva_data::PeerDeviceInfo_s;

class RecordingObserver : public IMSGDeviceListObserver {
 public:
  void DL_OnQueryResponse(ICertQueryRequest* query) override {
    answered.push_back(query->request_id_);
    results.push_back(query->result_);
    certs.push_back(query->AsOneCertQuery() != nullptr ? query->AsOneCertQuery()->cert_ : CStringA("-"));
  }
  std::vector<CStringW> answered;
  std::vector<int> results;
  std::vector<CStringA> certs;
};

PeerDeviceInfo_s Device(const wchar_t* jid, const wchar_t* csn, const wchar_t* cert) {
  PeerDeviceInfo_s d;
  d.jid_ = jid;
  d.device_id_ = L"dev";
  d.csn_ = csn;
  d.cert_ = cert;
  return d;
}

class DeviceListMgrTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    sink_.protector = &protector_;
    Start();
    mgr_ = std::make_unique<CMSGDeviceListMgr>();
    mgr_->Bind(&observer_, model_.get(), model_.get(), &ws_);
    mgr_->Reset(myJid_);
  }
  void TearDown() override {
    mgr_.reset();
    DataModelFixture::TearDown();
  }

  // A version record synced `hoursAgo` hours before now.
  void Synced(const wchar_t* jid, int64_t hoursAgo, const wchar_t* version = L"3") {
    orva_data::DeviceListVersion_s v;
    v.jid_ = jid;
    v.sync_time_ = (Jvt::Time::Now() - Jvt::TimeDelta::FromHours(hoursAgo)).ToTimeT();
    v.version_ = version;
    ASSERT_EQ(model_->DL_StoreDeviceListVersion(v), 1);
  }
  void Living(const PeerDeviceInfo_s& d) { ASSERT_EQ(model_->DL_AddDevice(d, 0), 1); }

  // The 1002 requests the runner was handed, with their fields.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const auto& c : ws_.script().Calls())
      if (c.op == "RunRequest" && c.args.rfind("type=1002", 0) == 0) out.push_back(c.args);
    return out;
  }
  std::vector<std::string> Takes() {
    std::vector<std::string> out;
    for (const auto& c : ws_.script().Calls())
      if (c.op == "TakeRequest") out.push_back(c.args);
    return out;
  }
  static std::string Item(const char* jid, const char* version, const char* csns = "") {
    return std::string(" item={jid=") + jid + " version=" + version + " csns=" + csns + " same_org=0}";
  }

  // Takes the emitted request back from the runner, as the service answers it: the result code
  // and the answer elements, then its completion.
  void Answer(const CStringW& id, int code, std::vector<KV_webservice::PeerDevicesResult_s> results) {
    auto* request = dynamic_cast<KV_webservice::XMS_QueryPeerDevices*>(ws_.TakeRequest(id, 0));
    ASSERT_NE(request, nullptr);
    request->resultCode = code;
    request->xmsError = code != 0 ? 77 : 0;
    request->_results = std::move(results);
    request->Complete();
  }
  static KV_webservice::PeerDevicesResult_s Element(const char* jid, const char* version,
                                                    std::vector<const wchar_t*> csns) {
    KV_webservice::PeerDevicesResult_s e;
    e._jid = jid;
    e._version = version;
    for (const wchar_t* csn : csns)
      e._devices.push_back({L"dev-" + CStringW(csn), csn, CStringW(L"cert-") + CStringW(csn)});
    return e;
  }
  // The device rows of a user as the sqlite3 program reads them from the file (CSN, record).
  std::vector<std::pair<std::string, PeerDeviceInfo_s>> FileDevices(const std::string& jid) {
    std::vector<std::pair<std::string, PeerDeviceInfo_s>> out;
    for (const std::string& line :
         Sql("SELECT k2 || ' ' || hex(data) FROM rec WHERE fam=" + std::to_string(kDeviceFamily) + " AND k1='" +
             jid + "' ORDER BY k2")) {
      const size_t space = line.find(' ');
      PeerDeviceInfo_s d;
      EXPECT_TRUE(space != std::string::npos &&
                  jvt_msgdb::unpack(tqn::test::from_hex(line.substr(space + 1)), &d)) << line;
      out.emplace_back(line.substr(0, space), d);
    }
    return out;
  }
  // A certificate as the file holds it, protected (random mode), opened with the storage key.
  std::string Opened(const CStringW& stored) {
    CStringA plain;
    EXPECT_EQ(protector_.Unprotect(stored, plain, 1), 1);
    return std::string(plain.view());
  }
  // The user's device-list version record as the file holds it.
  orva_data::DeviceListVersion_s FileVersion(const std::string& jid) {
    orva_data::DeviceListVersion_s v;
    const std::vector<std::string> rows =
        Sql("SELECT hex(data) FROM rec WHERE fam=" + std::to_string(kVersionFamily) + " AND k1='" + jid + "'");
    EXPECT_EQ(rows.size(), 1u);
    if (rows.size() == 1) {
      EXPECT_TRUE(jvt_msgdb::unpack(tqn::test::from_hex(rows[0]), &v)) << rows[0];
    }
    return v;
  }
  // Families of the messenger database's record table: devices (by JID and CSN), list versions.
  static constexpr int kDeviceFamily = 30, kVersionFamily = 32;

  // The active query for one user, emitted.
  CActiveCertQueryRequest* AskActive(const wchar_t* jid) {
    auto* q = new CActiveCertQueryRequest(Jvt::WideToUTF8(std::wstring_view(jid)), 1, 0, 10);
    q->AddBuddy(jid);
    EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(q)), 1);
    return q;
  }

  plat::clock::fake_clock clock_;
  testing::E2EProtectorDouble protector_;
  outside::websvc::WebService ws_;
  RecordingObserver observer_;
  std::unique_ptr<CMSGDeviceListMgr> mgr_;
};

TEST_F(DeviceListMgrTest, AsksOnlyForUsersNotSyncedWithinADay) {
  Synced(L"fresh@x.test", 23, L"7");
  Living(Device(L"fresh@x.test", L"csn-f", L"cert-f"));
  Synced(L"old@x.test", 24, L"4");
  Living(Device(L"old@x.test", L"csn-o", L"cert-o"));
  Living(Device(L"never@x.test", L"csn-n", L"cert-n"));

  auto* q = new CActiveCertQueryRequest("session-1", 0, 0, 5000);
  for (const wchar_t* jid : {L"fresh@x.test", L"old@x.test", L"never@x.test"}) q->AddBuddy(jid);
  ASSERT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(q)), 1);
  EXPECT_FALSE(q->request_id_.IsEmpty());
  EXPECT_EQ(mgr_->pending_queries_.at(q->request_id_), q);
  EXPECT_EQ(Requests(), std::vector<std::string>{"type=1002 flag=1 window=5000" + Item("never@x.test", "") +
                                                 Item("old@x.test", "4")});
  EXPECT_EQ(q->buddies_[L"fresh@x.test"].devices_.at(L"csn-f").cert_, CStringW(L"cert-f"));
  EXPECT_EQ(q->buddies_[L"fresh@x.test"].version_, CStringW(L"7"));
  EXPECT_EQ(mgr_->living_devices_.size(), 3u);

  // Answered from memory: a fresh user only, nothing emitted.
  CActiveCertQueryRequest local("session-2", 0, 0, 5000);
  local.AddBuddy(L"fresh@x.test");
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&local)), 0);
  EXPECT_EQ(local.buddies_[L"fresh@x.test"].devices_.size(), 1u);
  EXPECT_EQ(Requests().size(), 1u);

  // Forced: every user is asked.
  auto* forced = new CActiveCertQueryRequest("session-3", 1, 0, 5000);
  forced->AddBuddy(L"fresh@x.test");
  ASSERT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(forced)), 1);
  EXPECT_EQ(Requests().back(), "type=1002 flag=1 window=5000" + Item("fresh@x.test", "7"));
}

TEST_F(DeviceListMgrTest, DatabaseAnswersDecideWhetherTheServiceIsAsked) {
  // No living devices stored (answer 0) forces a request although the user synced an hour ago.
  Synced(L"empty@x.test", 1);
  CActiveCertQueryRequest localOnly("s", 0, 1, 10);
  localOnly.AddBuddy(L"empty@x.test");
  {
    tqn::test::log_capture log;
    EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&localOnly)), 0);
    EXPECT_EQ(log.count("INFO", "[CMSGDeviceListMgr::QueryDevices] DB query failed!, OS erro:"), 1u);
  }
  EXPECT_EQ(mgr_->living_devices_.count(L"empty@x.test"), 0u);
  auto* q = new CActiveCertQueryRequest("s", 0, 0, 10);
  q->AddBuddy(L"empty@x.test");
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(q)), 1);
  EXPECT_EQ(Requests().size(), 1u);

  // A database that cannot answer (-1: no protector) counts as an empty list, which is cached.
  sink_.protector = nullptr;
  Synced(L"gone@x.test", 1);
  CActiveCertQueryRequest cached("t", 0, 0, 10);
  cached.AddBuddy(L"gone@x.test");
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&cached)), 0);
  ASSERT_EQ(mgr_->living_devices_.count(L"gone@x.test"), 1u);
  EXPECT_TRUE(mgr_->living_devices_[L"gone@x.test"].empty());
}

TEST_F(DeviceListMgrTest, MyDevicesWithAPrivateKeyAreKeptApart) {
  PeerDeviceInfo_s mine = Device(myJid_.GetString(), L"csn-k", L"cert-k");
  mine.private_pem_ = L"key-pem";
  mine.pem_password_ = L"pass";
  Living(mine);
  Living(Device(myJid_.GetString(), L"csn-p", L"cert-p"));
  Synced(myJid_.GetString(), 1);
  CActiveCertQueryRequest q("me", 0, 0, 10);
  q.AddBuddy(myJid_);
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&q)), 0);
  ASSERT_EQ(mgr_->my_key_devices_.size(), 1u);
  EXPECT_EQ(mgr_->my_key_devices_.at(L"csn-k").private_pem_, CStringW(L"key-pem"));
  ASSERT_EQ(mgr_->living_devices_[myJid_].size(), 1u);
  EXPECT_EQ(mgr_->living_devices_[myJid_].count(L"csn-p"), 1u);
  EXPECT_EQ(q.buddies_[myJid_].devices_.size(), 2u);  // the entry keeps what the database gave
  EXPECT_TRUE(mgr_->IsSameOrg(myJid_));
  EXPECT_FALSE(mgr_->IsSameOrg(L""));
}

TEST_F(DeviceListMgrTest, OneCertificateQueriesFromLivingHistoricAndTheService) {
  Synced(L"ann@x.test", 1);
  Living(Device(L"ann@x.test", L"csn-live", L"cert-live"));
  PeerDeviceInfo_s old = Device(L"ann@x.test", L"csn-old", L"cert-old");
  old.add_time_ = 1600000000;
  ASSERT_EQ(model_->DL_AddDevice(old, 0), 1);

  COneCertQueryRequest living("ann@x.test", "csn-live", 10);
  EXPECT_EQ(mgr_->QueryDevices(&living), 0);
  EXPECT_EQ(living.cert_, CStringA("cert-live"));
  COneCertQueryRequest historic("ann@x.test", "csn-old", 10);
  EXPECT_EQ(mgr_->QueryDevices(&historic), 0);
  EXPECT_EQ(historic.cert_, CStringA("cert-old"));
  EXPECT_EQ(mgr_->historic_devices_[L"ann@x.test"].at(L"csn-old").add_time_, 1600000000);
  EXPECT_TRUE(Requests().empty());

  auto* unknown = new COneCertQueryRequest("ann@x.test", "csn-x", 77);
  ASSERT_EQ(mgr_->QueryDevices(unknown), 1);
  EXPECT_EQ(Requests(), std::vector<std::string>{"type=1002 flag=1 window=77" + Item("ann@x.test", "3") +
                                                 Item("ann@x.test", "", "csn-x")});
  // A second query for the user joins the running one, also for another CSN.
  for (const char* csn : {"csn-x", "csn-y"}) {
    COneCertQueryRequest second("ann@x.test", csn, 77);
    EXPECT_EQ(mgr_->QueryDevices(&second), 5) << csn;
    EXPECT_EQ(second.request_id_, unknown->request_id_);
  }
  EXPECT_EQ(Requests().size(), 1u);

  // While an active query for the user waits, the certificate request leaves out the living item.
  auto* active = new CActiveCertQueryRequest("bob@x.test", 1, 0, 10);
  active->AddBuddy(L"bob@x.test");
  ASSERT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(active)), 1);
  auto* bobs = new COneCertQueryRequest("bob@x.test", "csn-b", 10);
  ASSERT_EQ(mgr_->QueryDevices(bobs), 1);
  EXPECT_EQ(Requests().back(), "type=1002 flag=1 window=10" + Item("bob@x.test", "", "csn-b"));
}

TEST_F(DeviceListMgrTest, OneCertificateOfAHeldListIsReadFromTheHeldList) {
  // The held list answers, not the database: a certificate changed in memory is the one given.
  Synced(L"ann@x.test", 1, L"7");
  Living(Device(L"ann@x.test", L"csn-live", L"cert-in-db"));
  mgr_->living_devices_[L"ann@x.test"][L"csn-live"] = Device(L"ann@x.test", L"csn-live", L"cert-held");
  mgr_->living_devices_[L"ann@x.test"][L"csn-two"] = Device(L"ann@x.test", L"csn-two", L"cert-two");
  ASSERT_EQ(mgr_->versions_.count(L"ann@x.test"), 0u);
  for (int round = 0; round < 2; ++round) {
    COneCertQueryRequest one("ann@x.test", "csn-live", 10);
    EXPECT_EQ(mgr_->QueryDevices(&one), 0);
    EXPECT_EQ(one.cert_, CStringA("cert-held"));
    EXPECT_TRUE(one.request_id_.IsEmpty());
  }
  COneCertQueryRequest two("ann@x.test", "csn-two", 10);
  EXPECT_EQ(mgr_->QueryDevices(&two), 0);
  EXPECT_EQ(two.cert_, CStringA("cert-two"));
  // The user's version record is read as the local query reads it; the held list is untouched.
  ASSERT_EQ(mgr_->versions_.count(L"ann@x.test"), 1u);
  EXPECT_EQ(mgr_->versions_.at(L"ann@x.test").version_, CStringW(L"7"));
  EXPECT_EQ(mgr_->living_devices_.at(L"ann@x.test").size(), 2u);
  EXPECT_TRUE(mgr_->historic_devices_.empty());
  EXPECT_TRUE(Requests().empty());

  // A CSN the held list lacks still goes on to the stored history and then the service.
  auto* missing = new COneCertQueryRequest("ann@x.test", "csn-gone", 10);
  ASSERT_EQ(mgr_->QueryDevices(missing), 1);
  EXPECT_EQ(Requests(), std::vector<std::string>{"type=1002 flag=1 window=10" + Item("ann@x.test", "7") +
                                                 Item("ann@x.test", "", "csn-gone")});
}

// The look-up without a query gives what the one-certificate query gives from a held list (the
// held certificate itself, the version record read), and nothing wherever the query would go on
// to the stored history or the service.
TEST_F(DeviceListMgrTest, HeldCertificatesAreFoundInPlaceOrNotAtAll) {
  Synced(L"ann@x.test", 1, L"7");
  mgr_->living_devices_[L"ann@x.test"][L"csn-live"] = Device(L"ann@x.test", L"csn-live", L"cert-held");
  mgr_->historic_devices_[L"bob@x.test"][L"csn-old"] = Device(L"bob@x.test", L"csn-old", L"cert-old");
  struct Case {
    const wchar_t* jid;
    const wchar_t* csn;
    const wchar_t* cert;  // null: not found in place
  };
  const Case cases[] = {
      {L"ann@x.test", L"csn-live", L"cert-held"},
      {L"ann@x.test", L"csn-gone", nullptr},  // held list without that device
      {L"bob@x.test", L"csn-old", nullptr},   // historic only: the query reads it
      {L"cat@x.test", L"csn-live", nullptr},  // no list held
      {L"", L"csn-live", nullptr},
      {L"ann@x.test", L"", nullptr},
  };
  for (const Case& c : cases) {
    const CStringW* found = mgr_->FindHeldCert(c.jid, c.csn);
    if (c.cert == nullptr) {
      EXPECT_EQ(found, nullptr) << Jvt::WideToUTF8(std::wstring_view(c.jid)) << " "
                                << Jvt::WideToUTF8(std::wstring_view(c.csn));
      continue;
    }
    ASSERT_NE(found, nullptr) << Jvt::WideToUTF8(std::wstring_view(c.csn));
    EXPECT_EQ(*found, CStringW(c.cert));
    EXPECT_EQ(found, &mgr_->living_devices_.at(c.jid).at(c.csn).cert_) << "read in place";
  }
  // The version record is read as the query reads it; nothing was asked of the service.
  ASSERT_EQ(mgr_->versions_.count(L"ann@x.test"), 1u);
  EXPECT_EQ(mgr_->versions_.at(L"ann@x.test").version_, CStringW(L"7"));
  EXPECT_TRUE(Requests().empty());
  // An unbound manager finds nothing.
  CMSGDeviceListMgr unbound;
  unbound.living_devices_ = mgr_->living_devices_;
  EXPECT_EQ(unbound.FindHeldCert(L"ann@x.test", L"csn-live"), nullptr);
}

TEST_F(DeviceListMgrTest, ALocalQueryThatBorrowsReadsHeldListsInPlace) {
  Synced(L"ann@x.test", 1);
  Synced(L"bob@x.test", 1);
  Living(Device(L"bob@x.test", L"csn-b", L"cert-b"));
  mgr_->living_devices_[L"ann@x.test"][L"csn-a"] = Device(L"ann@x.test", L"csn-a", L"cert-a");
  CActiveCertQueryRequest q("session-1", 0, 1, 10);
  q.AddBuddies({L"ann@x.test", L"bob@x.test"});
  q.borrow_held_ = 1;
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&q)), 0);
  // Ann's held list is the entry's own list; Bob's came from the database and is copied (and
  // now held), as for any query.
  const BuddyDeviceList_s& ann = q.buddies_.at(L"ann@x.test");
  EXPECT_EQ(ann.held_, &mgr_->living_devices_.at(L"ann@x.test"));
  EXPECT_TRUE(ann.devices_.empty());
  ASSERT_EQ(ann.Devices().size(), 1u);
  EXPECT_EQ(ann.Devices().at(L"csn-a").cert_, CStringW(L"cert-a"));
  EXPECT_EQ(ann.version_, CStringW(L"3"));
  const BuddyDeviceList_s& bob = q.buddies_.at(L"bob@x.test");
  EXPECT_EQ(bob.held_, nullptr);
  ASSERT_EQ(bob.Devices().size(), 1u);
  EXPECT_EQ(bob.Devices().at(L"csn-b").cert_, CStringW(L"cert-b"));
  EXPECT_EQ(mgr_->living_devices_.count(L"bob@x.test"), 1u);

  // Without the switch, or for a query that may go to the service, every entry is a copy.
  for (int localOnly : {1, 0}) {
    CActiveCertQueryRequest copy("session-2", 0, localOnly, 10);
    copy.AddBuddy(L"ann@x.test");
    copy.borrow_held_ = localOnly == 1 ? 0 : 1;
    EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&copy)), 0) << localOnly;
    EXPECT_EQ(copy.buddies_.at(L"ann@x.test").held_, nullptr) << localOnly;
    EXPECT_EQ(copy.buddies_.at(L"ann@x.test").devices_.size(), 1u) << localOnly;
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DeviceListMgrTest, WaitingActiveQueriesAndInvalidOnes) {
  auto* first = new CActiveCertQueryRequest("session-1", 1, 0, 10);
  first->AddBuddy(L"ann@x.test");
  ASSERT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(first)), 1);
  CActiveCertQueryRequest same("session-1", 1, 0, 10);
  same.AddBuddy(L"ann@x.test");
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&same)), 5);
  EXPECT_EQ(same.request_id_, first->request_id_);
  auto* unchecked = new CActiveCertQueryRequest("session-1", 1, 0, 10);
  unchecked->AddBuddy(L"ann@x.test");
  unchecked->check_pending_ = 0;
  ASSERT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(unchecked)), 1);
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_EQ(mgr_->pending_queries_.size(), 2u);

  CActiveCertQueryRequest empty("session-2", 0, 0, 10);
  COneCertQueryRequest noCsn("ann@x.test", "", 10);
  tqn::test::log_capture log;
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&empty)), 2);
  EXPECT_EQ(mgr_->QueryDevices(&noCsn), 2);
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(nullptr)), 2);
  EXPECT_EQ(log.count("ERROR", "[CMSGDeviceListMgr::QueryDevices] Request is not valid."), 2u);
  CMSGDeviceListMgr unbound;
  EXPECT_FALSE(unbound.IsContextValid());
  CActiveCertQueryRequest any("s", 0, 0, 10);
  any.AddBuddy(L"ann@x.test");
  EXPECT_EQ(unbound.QueryDevices(static_cast<ICertQueryRequest*>(&any)), 2);
  EXPECT_EQ(log.count("ERROR", "Failed because context is incorrect or request is invalid."), 2u);
}

TEST_F(DeviceListMgrTest, ResetTakesWaitingRequestsBackAndKeepsTheVersions) {
  Synced(L"ann@x.test", 30, L"9");
  auto* a = new CActiveCertQueryRequest("s1", 0, 0, 10);
  a->AddBuddy(L"ann@x.test");
  ASSERT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(a)), 1);
  auto* b = new COneCertQueryRequest("bob@x.test", "csn-b", 10);
  ASSERT_EQ(mgr_->QueryDevices(b), 1);
  std::vector<std::string> expected = {std::string(Jvt::WideToUTF8(a->request_id_.view()).view()) + " flag=0",
                                       std::string(Jvt::WideToUTF8(b->request_id_.view()).view()) + " flag=0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ws_.PendingCount(), 2u);

  mgr_->Reset(myJid_);
  std::vector<std::string> takes = Takes();
  std::sort(takes.begin(), takes.end());
  EXPECT_EQ(takes, expected);
  EXPECT_EQ(ws_.PendingCount(), 0u);
  EXPECT_TRUE(mgr_->pending_queries_.empty());
  EXPECT_TRUE(mgr_->living_devices_.empty());
  EXPECT_EQ(mgr_->versions_.count(L"ann@x.test"), 1u);
  EXPECT_EQ(mgr_->GetLivingVersion(L"ann@x.test"), CStringW(L"9"));
  EXPECT_EQ(mgr_->GetLastSyncTime(L"nobody@x.test"), 0);
}

TEST_F(DeviceListMgrTest, AnUpdateWithAddedAndRemovedDevicesReadsBackAsHeldInMemory) {
  Living(Device(L"ann@x.test", L"csn-1", L"cert-1"));
  Living(Device(L"ann@x.test", L"csn-2", L"cert-2"));
  // The service's answer: csn-3 added, csn-1 removed (kept as a historic certificate).
  const orva_data::PeerDeviceMap added{{L"csn-3", Device(L"ann@x.test", L"csn-3", L"cert-3")}};
  const orva_data::PeerDeviceMap removed{{L"csn-1", Device(L"ann@x.test", L"csn-1", L"cert-1")}};
  orva_data::DeviceListVersion_s version;
  version.jid_ = L"ann@x.test";
  version.sync_time_ = Jvt::Time::Now().ToTimeT();
  version.version_ = L"12";
  ASSERT_EQ(model_->DL_StoreDevices(added, removed, version), 1);

  CActiveCertQueryRequest q("ann@x.test", 0, 0, 10);
  q.AddBuddy(L"ann@x.test");
  EXPECT_EQ(mgr_->QueryDevices(static_cast<ICertQueryRequest*>(&q)), 0);  // synced just now
  const orva_data::PeerDeviceMap& living = q.buddies_[L"ann@x.test"].devices_;
  ASSERT_EQ(living.size(), 2u);
  EXPECT_EQ(living.at(L"csn-2").cert_, CStringW(L"cert-2"));
  EXPECT_EQ(living.at(L"csn-3").cert_, CStringW(L"cert-3"));
  EXPECT_EQ(q.buddies_[L"ann@x.test"].version_, CStringW(L"12"));
  COneCertQueryRequest old("ann@x.test", "csn-1", 10);
  EXPECT_EQ(mgr_->QueryDevices(&old), 0);
  EXPECT_EQ(old.cert_, CStringA("cert-1"));
  EXPECT_EQ(mgr_->historic_devices_[L"ann@x.test"].at(L"csn-1").add_time_, version.sync_time_);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DeviceListMgrTest, ALivingListThatDropsADeviceMovesItToHistoricInOneUpdate) {
  Synced(L"ann@x.test", 30, L"4");
  Living(Device(L"ann@x.test", L"csn-1", L"cert-1"));
  Living(Device(L"ann@x.test", L"csn-2", L"cert-2"));
  CActiveCertQueryRequest* q = AskActive(L"ann@x.test");
  const CStringW id = q->request_id_;
  tqn::test::log_capture log;
  Answer(id, 0, {Element("ann@x.test", "5", {L"csn-2", L"csn-3"})});
  EXPECT_EQ(observer_.answered, std::vector<CStringW>{id});
  EXPECT_EQ(observer_.results, std::vector<int>{0});
  EXPECT_TRUE(mgr_->pending_queries_.empty());
  EXPECT_EQ(log.count("INFO", "[MergeLivingVersions] Local Version:4 Remote version:5 For user:ann@x.test Local size:2"), 1u);
  EXPECT_EQ(log.count("INFO", "[MergeLivingDevices] After merged, added size:1 removed size:1"), 1u);

  const orva_data::PeerDeviceMap& living = mgr_->living_devices_[L"ann@x.test"];
  ASSERT_EQ(living.size(), 2u);
  EXPECT_EQ(living.at(L"csn-3").cert_, CStringW(L"cert-csn-3"));
  EXPECT_EQ(living.at(L"csn-2").cert_, CStringW(L"cert-2"));  // a cached CSN keeps its record
  EXPECT_EQ(mgr_->historic_devices_[L"ann@x.test"].at(L"csn-1").cert_, CStringW(L"cert-1"));
  EXPECT_EQ(mgr_->GetLivingVersion(L"ann@x.test"), CStringW(L"5"));
  EXPECT_EQ(mgr_->GetLastSyncTime(L"ann@x.test"), Jvt::Time::MM_Now().ToTimeT());

  // The file itself, read by sqlite3: the dropped device is historic (added now), the listed
  // ones living (add time 0), each certificate protected, and the new version sits beside them.
  const auto rows = FileDevices("ann@x.test");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, "csn-1");
  EXPECT_EQ(Opened(rows[0].second.cert_), "cert-1");
  EXPECT_EQ(rows[0].second.add_time_, Jvt::Time::Now().ToTimeT());
  EXPECT_EQ(rows[1].first, "csn-2");
  EXPECT_EQ(Opened(rows[1].second.cert_), "cert-2");
  EXPECT_EQ(rows[1].second.add_time_, 0);
  EXPECT_EQ(rows[2].first, "csn-3");
  EXPECT_EQ(Opened(rows[2].second.cert_), "cert-csn-3");
  EXPECT_EQ(rows[2].second.device_id_, CStringW(L"dev-csn-3"));
  EXPECT_EQ(rows[2].second.add_time_, 0);
  const orva_data::DeviceListVersion_s version = FileVersion("ann@x.test");
  EXPECT_EQ(version.jid_, CStringW(L"ann@x.test"));
  EXPECT_EQ(version.version_, CStringW(L"5"));
  EXPECT_EQ(version.sync_time_, Jvt::Time::MM_Now().ToTimeT());

  // What the file holds: a fresh manager reads the same split.
  CMSGDeviceListMgr fresh;
  fresh.Bind(&observer_, model_.get(), model_.get(), &ws_);
  fresh.Reset(myJid_);
  CActiveCertQueryRequest again("x", 0, 1, 10);
  again.AddBuddy(L"ann@x.test");
  EXPECT_EQ(fresh.QueryDevices(static_cast<ICertQueryRequest*>(&again)), 0);
  EXPECT_EQ(again.buddies_[L"ann@x.test"].devices_.size(), 2u);
  EXPECT_EQ(again.buddies_[L"ann@x.test"].version_, CStringW(L"5"));
  COneCertQueryRequest old("ann@x.test", "csn-1", 10);
  EXPECT_EQ(fresh.QueryDevices(&old), 0);
  EXPECT_EQ(old.cert_, CStringA("cert-1"));
}

TEST_F(DeviceListMgrTest, VersionsThatCannotBeParsedOrDidNotChange) {
  Living(Device(L"ann@x.test", L"csn-1", L"cert-1"));
  Synced(L"ann@x.test", 30, L"6");
  CActiveCertQueryRequest* q = AskActive(L"ann@x.test");
  const CStringW id = q->request_id_;
  tqn::test::log_capture log;
  // The unparsable element is skipped; the same version without devices persists the version now.
  Answer(id, 0, {Element("ann@x.test", "v7", {}), Element("ann@x.test", "6", {})});
  EXPECT_EQ(log.count("INFO", "[MergeLivingVersions] Error, cannot merge because of versions cannot be parsed."), 1u);
  EXPECT_EQ(log.count("ERROR", "Failed to merge certs for buddy:ann@x.test"), 1u);
  EXPECT_EQ(log.count("INFO", "[MergeLivingVersions] No data change (6) == (6)"), 1u);
  EXPECT_EQ(log.count("INFO", "[CMSGDeviceListMgr::HandlePeerActiveDeviceList] No changes for buddy:ann@x.test"), 1u);
  EXPECT_EQ(observer_.results, std::vector<int>{0});
  EXPECT_EQ(mgr_->living_devices_[L"ann@x.test"].size(), 1u);
  orva_data::DeviceListVersion_s stored;
  ASSERT_EQ(model_->DL_QueryDeviceListVersion(L"ann@x.test", stored), 1);
  EXPECT_EQ(stored.version_, CStringW(L"6"));
  EXPECT_EQ(stored.sync_time_, Jvt::Time::MM_Now().ToTimeT());

  // An empty local version is "0"; a new user's list is filed whole.
  CActiveCertQueryRequest* n = AskActive(L"new@x.test");
  Answer(n->request_id_, 0, {Element("new@x.test", "0", {L"csn-n"})});
  EXPECT_EQ(mgr_->living_devices_[L"new@x.test"].count(L"csn-n"), 1u);
  // A user whose version changed and who lists no device loses every living device.
  CActiveCertQueryRequest* gone = AskActive(L"ann@x.test");
  Answer(gone->request_id_, 0, {Element("ann@x.test", "8", {})});
  EXPECT_TRUE(mgr_->living_devices_[L"ann@x.test"].empty());
  EXPECT_EQ(mgr_->historic_devices_[L"ann@x.test"].count(L"csn-1"), 1u);
}

TEST_F(DeviceListMgrTest, CertificateAnswersFillTheQueryOfTheirOwnerOnly) {
  Synced(L"ann@x.test", 1);
  Living(Device(L"ann@x.test", L"csn-live", L"cert-live"));
  // The living record is known, so only a certificate the service names for another CSN is new.
  auto* q = new COneCertQueryRequest("ann@x.test", "csn-x", 10);
  ASSERT_EQ(mgr_->QueryDevices(q), 1);
  KV_webservice::PeerDevicesResult_s living = Element("ann@x.test", "", {L"csn-live", L"csn-ignored"});
  living._devices[0]._cert = L"cert-as-served";
  Answer(q->request_id_, 0, {living});
  EXPECT_EQ(observer_.certs, std::vector<CStringA>{CStringA("cert-as-served")});
  EXPECT_EQ(observer_.results, std::vector<int>{0});
  EXPECT_TRUE(mgr_->historic_devices_[L"ann@x.test"].empty());

  auto* other = new COneCertQueryRequest("ann@x.test", "csn-b", 10);
  ASSERT_EQ(mgr_->QueryDevices(other), 1);
  Answer(other->request_id_, 0, {Element("bob@x.test", "", {L"csn-b"})});
  EXPECT_EQ(observer_.certs.back(), CStringA(""));
  ASSERT_EQ(mgr_->historic_devices_[L"bob@x.test"].count(L"csn-b"), 1u);
  EXPECT_EQ(mgr_->historic_devices_[L"bob@x.test"].at(L"csn-b").add_time_, Jvt::Time::Now().ToTimeT());
  PeerDeviceInfo_s stored;
  stored.jid_ = L"bob@x.test";
  stored.csn_ = L"csn-b";
  EXPECT_EQ(model_->DL_QueryDevice(stored), 1);
  EXPECT_EQ(stored.cert_, CStringW(L"cert-csn-b"));
}

TEST_F(DeviceListMgrTest, AFailedRequestChangesNoCacheAndStrayCompletionsAreFreed) {
  Living(Device(L"ann@x.test", L"csn-1", L"cert-1"));
  Synced(L"ann@x.test", 30, L"3");
  CActiveCertQueryRequest* q = AskActive(L"ann@x.test");
  tqn::test::log_capture log;
  Answer(q->request_id_, 5003, {Element("ann@x.test", "9", {})});
  EXPECT_EQ(observer_.results, std::vector<int>{5003});
  EXPECT_EQ(log.count("WARNING", "[CMSGDeviceListMgr::OnQueryDevicesRequestDone] Request failed, return:5003 XMS error:77"), 1u);
  EXPECT_EQ(mgr_->living_devices_[L"ann@x.test"].size(), 1u);
  EXPECT_EQ(mgr_->GetLivingVersion(L"ann@x.test"), CStringW(L"3"));

  // A completion no query waits for (taken back by a reset meanwhile) is freed by the handler.
  auto* stray = new XMS_MyQueryPeerDevicesRequest(mgr_.get());
  stray->requestId = L"nobody-waits";
  stray->Complete();
  EXPECT_EQ(log.count("WARNING", "[CMSGDeviceListMgr::OnQueryDevicesRequestDone] Not my request, id:nobody-waits"), 1u);
  EXPECT_EQ(observer_.answered.size(), 1u);
}

TEST_F(DeviceListMgrTest, MyCertificatesAndTheirOptionalCsns) {
  E2ECertInfo mine;
  mine.publicCert = L"cert-mine";
  mine.privatePem = "key-mine";
  mine.pemPassword = "pass-mine";
  mine.csn = L"csn-m";
  E2ECertInfo noKey = mine;
  noKey.privatePem.Empty();
  noKey.csn = L"csn-nokey";
  mgr_->AddMyCert(noKey, myJid_, L"device-1");
  EXPECT_EQ(mgr_->living_devices_.count(myJid_), 0u);
  mgr_->AddMyCert(mine, myJid_, L"device-1");
  PeerDeviceInfo_s found;
  EXPECT_TRUE(mgr_->QueryMyOptCert(myJid_, L"csn-m", found));
  EXPECT_EQ(found.private_pem_, CStringW(L"key-mine"));
  EXPECT_EQ(found.device_id_, CStringW(L"device-1"));
  EXPECT_FALSE(mgr_->QueryMyOptCert(myJid_, L"csn-other", found));
  EXPECT_FALSE(mgr_->QueryMyOptCert(L"", L"csn-m", found));
  EXPECT_FALSE(mgr_->QueryMyOptCert(myJid_, L"", found));
  EXPECT_FALSE(mgr_->QueryMyOptCert(L"bob@x.test", L"csn-m", found));

  {
    tqn::test::log_capture log;
    mgr_->CalculateOptCSNs();  // nothing key-holding loaded yet
    EXPECT_TRUE(mgr_->opt_csns_.empty());
    EXPECT_EQ(log.count("INFO", "CalculateOptCSNs"), 0u);
  }
  for (const wchar_t* csn : {L"5", L"1", L"4", L"2", L"3"}) {
    PeerDeviceInfo_s d = Device(myJid_.GetString(), csn, L"c");
    d.private_pem_ = L"k";
    d.pem_password_ = L"p";
    Living(d);
  }
  // The next run loads them as my key-holding devices.
  CMSGDeviceListMgr next;
  next.Bind(&observer_, model_.get(), model_.get(), &ws_);
  next.Reset(myJid_);
  Synced(myJid_.GetString(), 1);
  CActiveCertQueryRequest q("me", 0, 1, 10);
  q.AddBuddy(myJid_);
  EXPECT_EQ(next.QueryDevices(static_cast<ICertQueryRequest*>(&q)), 0);
  EXPECT_EQ(next.my_key_devices_.size(), 6u);  // csn-m too
  next.my_key_devices_.erase(L"csn-m");
  next.CalculateOptCSNs();
  EXPECT_EQ(next.opt_csns_, (std::list<CStringA>{"1", "2", "3"}));
  EXPECT_TRUE(next.QueryMyOptCert(L"", L"4", found));
}

TEST(DeviceListRecordsTest, BuddyEntriesAndTheCancelledRequest) {
  CActiveCertQueryRequest q("owner", 0, 0, 10);
  EXPECT_FALSE(q.IsValid());
  EXPECT_EQ(q.check_pending_, 1);
  q.AddBuddy(L"ann@x.test");
  q.buddies_[L"ann@x.test"].version_ = L"1";
  q.AddBuddy(L"ann@x.test");
  ASSERT_EQ(q.buddies_.size(), 1u);
  EXPECT_EQ(q.buddies_[L"ann@x.test"].version_, CStringW(L"1"));
  orva_data::PeerDeviceMap devices{{L"csn-1", Device(L"ann@x.test", L"csn-1", L"c")}};
  q.UpdateBuddyEntry("5", "zed@x.test", devices);
  EXPECT_EQ(q.buddies_.size(), 1u);
  EXPECT_TRUE(q.buddies_[L"ann@x.test"].devices_.empty());
  q.UpdateBuddyEntry("5", "ann@x.test", devices);
  EXPECT_EQ(q.buddies_[L"ann@x.test"].version_, CStringW(L"5"));
  EXPECT_EQ(q.buddies_[L"ann@x.test"].devices_.size(), 1u);
  EXPECT_TRUE(q.IsValid());
  EXPECT_EQ(q.AsOneCertQuery(), nullptr);

  CMSGDeviceListMgr mgr;
  auto* request = new XMS_MyQueryPeerDevicesRequest(&mgr);
  EXPECT_EQ(request->requestType, 1002);
  EXPECT_EQ(request->_window, 146880);
  tqn::test::log_capture log;
  request->SetCanceled();
  request->Complete();
  EXPECT_EQ(log.count("INFO", "[CMSGDeviceListMgr::OnQueryDevicesRequestDone]"), 0u);
  delete request;
  request = new XMS_MyQueryPeerDevicesRequest(&mgr);
  request->Complete();  // the unbound manager's handler frees it
  EXPECT_EQ(log.count("INFO", "[CMSGDeviceListMgr::OnQueryDevicesRequestDone]"), 0u);
}

}  // namespace
}  // namespace ns_orva_messager

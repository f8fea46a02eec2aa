// Personal groups and my devices against the test server: two sessions of one account, each
// with its own data model, managers and a wrapper over a real client; a slixmpp session of the
// same account registers a device and is signed out from the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/testing/DataModelDoubles.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppWrapper.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/tests/client_driver.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::Narrow;
using namespace tqn_xmpp;

// The service numbers delete 2 and rename 3; the manager the other way round.
int32_t ToManagerAction(int32_t serviceAction) {
  if (serviceAction == 2) return kPersonalGroupDelete;
  if (serviceAction == 3) return kPersonalGroupRename;
  return serviceAction;
}

// The messenger's wrapper over one real client: the personal-group forwards, the device
// requests (the answer carries the caller's number, so the request id is made of it) and the
// client's answers handed to the managers; presence of my own resources goes to my own record.
class XenlinkTestWrapper final : private testing::WrapperWithoutClient, public COrvaMMXmppWrapper {
 public:
  XenlinkTestWrapper(CPersonalGroupMgr* groups, CMyDeviceListMgr* devices, COrvaVCardMgrMyself* myself)
      : groupSink_(groups), buddySink_(this, devices), presenceSink_(myself) {
    RestoreClientFactory();
    d.client->SetPersonalGroupMgrSink(&groupSink_);
    d.client->SetBuddyListMgrSink(&buddySink_);
    d.client->SetPresenceMgrSink(&presenceSink_);
  }

  void NotifyAppActive(int32_t) override {}
  void NotifyNetworkDown(bool) override {}
  void StartReloginHelper() override {}
  void RefreshPushRegistration() override {}
  void ReceivedMessageNotification() override {}
  int32_t IsXmppConnected() override { return d.sink.signedOn && d.sink.disconnects.empty() ? 1 : 0; }
  void RenewXmsSecret() override {}

  int32_t CreatePersonalGroup(const CStringW& owner, PersonalGroupInfo_s& info, CStringW& out) override {
    return Ok(Mgr()->Create(owner, info, &out));
  }
  int32_t DeletePersonalGroup(const CStringW& id, CStringW& out) override {
    return !id.IsEmpty() && Ok(Mgr()->Delete(id, &out));
  }
  int32_t RenamePersonalGroup(const PersonalGroupInfo_s& info, CStringW& out) override {
    return Ok(Mgr()->Rename(info, &out));
  }
  int32_t AddBuddiesToPersonalGroup(const PersonalGroupInfo_s& info, CStringW& out) override {
    return !info.buddies.empty() && Ok(Mgr()->AddBuddies(info, &out));
  }
  int32_t RemoveBuddiesFromPersonalGroup(const PersonalGroupInfo_s& info, CStringW& out) override {
    return !info.buddies.empty() && Ok(Mgr()->RemoveBuddies(info, &out));
  }
  int32_t MoveBuddiesOfPersonalGroup(const PersonalGroupInfo_s& info, CStringW& out) override {
    return !info.buddies.empty() && Ok(Mgr()->MoveBuddies(info, &out));
  }
  CStringW GetXmppDomain() override { return Jvt::UTF8ToWide(xenlink_test::kDomain); }
  int32_t SyncBuddyGroupInfo(const BuddyGroupInfo_s& info) override {
    syncs.push_back(Narrow(info.serverGroupId));
    return 1;
  }
  int32_t GetDevices(CStringW& out) override {
    const int32_t n = ++deviceRequests_;
    if (!Ok(d.client->GetMyDevices(n))) return 0;
    out = Jvt::UTF8ToWide("devices-" + std::to_string(n));
    return 1;
  }
  int32_t KickoffDevice(const CStringW& resource, const CStringW& deviceId, CStringW& out) override {
    return Ok(d.client->SignDeviceOut(&out, deviceId, resource));
  }

  xenlink_test::client_driver d;
  std::vector<std::string> syncs;
  int deviceAnswers = 0, kickoffAnswers = 0;
  std::vector<std::string> kickoffResults;  // "<result> known=<0|1>"
  int DeviceRequests() const { return deviceRequests_; }

 private:
  static int32_t Ok(int32_t rc) { return rc == kXmppOk ? 1 : 0; }
  std::unique_ptr<IXmppPersonalGroupMgr> Mgr() { return std::unique_ptr<IXmppPersonalGroupMgr>(d.client->GetPersonalGroupMgr()); }

  struct GroupSink : xenlink_test::recording_personal_group_sink {
    explicit GroupSink(CPersonalGroupMgr* m) : mgr(m) {}
    int32_t OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s& r) override {
      recording_personal_group_sink::OnPersonalGroupResponse(r);
      return mgr->OnPersonalGroupResponse(r);
    }
    int32_t NotifyPersonalGroupInfo(int32_t action, const PersonalGroupInfo_s& info) override {
      recording_personal_group_sink::NotifyPersonalGroupInfo(action, info);
      return mgr->NotifyPersonalGroupInfo(ToManagerAction(action), info);
    }
    CPersonalGroupMgr* mgr;
  } groupSink_;

  struct BuddySink : xenlink_test::recording_buddy_sink {
    BuddySink(XenlinkTestWrapper* w, CMyDeviceListMgr* m) : owner(w), mgr(m) {}
    int32_t OnGetDevicesDone(int32_t value, int32_t result, const std::vector<XmppDevice>& list) override {
      std::vector<StringTriple_s> triples;
      for (const XmppDevice& x : list) {
        StringTriple_s t;
        t.s[0] = x.deviceName;
        t.s[1] = x.deviceId;
        t.s[2] = x.resource;
        triples.push_back(t);
      }
      mgr->OnGetDevicesDone(Jvt::UTF8ToWide("devices-" + std::to_string(value)), result, triples);
      ++owner->deviceAnswers;
      return 0;
    }
    int32_t OnKickoffDeviceDone(const WText& reqId, int32_t result) override {
      MyDeviceInfo_s info;
      owner->kickoffResults.push_back(std::to_string(result) + " known=" +
                                      std::to_string(mgr->OnKickoffDeviceDone(reqId, result, info)));
      ++owner->kickoffAnswers;
      return 0;
    }
    XenlinkTestWrapper* owner;
    CMyDeviceListMgr* mgr;
  } buddySink_;

  struct PresenceSink : xenlink_test::recording_presence_sink {
    explicit PresenceSink(COrvaVCardMgrMyself* m) : myself(m) {}
    int32_t OnPresenceChange(const WText& jid, const WText& resource, int32_t p, const XmppPresenceItem& item) override {
      recording_presence_sink::OnPresenceChange(jid, resource, p, item);
      PresenceInput_s in;
      in.presence = p == 0 ? 5 : p;  // unavailable is the messenger's offline
      in.status = 1;
      myself->UpdateOrvaResource(resource, in, L"");
      return 0;
    }
    COrvaVCardMgrMyself* myself;
  } presenceSink_;

  int deviceRequests_ = 0;
};

// One session of the account: its data model, managers, own record and wrapper.
struct Session {
  Session() : wrapper(&groups, &devices, &myself) {
    sink.context = &context;
    sink.settings = &settings;
    groups.SetSink(&groupSink);
    groups.SetXmppWrapper(&wrapper);
    groups.SetMessengerData(&data);
    devices.SetXmppWrapper(&wrapper);
    devices.SetMyself(&myself);
  }
  testing::MsgContextDouble context;
  testing::ChatSessionSinkDouble sink;
  testing::NotificationSettingsDouble settings;
  testing::MsgEventDistributorDouble msgEvents;
  testing::FileEventDistributorDouble fileEvents;
  testing::PersonalGroupSinkDouble groupSink;
  COrvaMessengerData data;
  COrvaVCardMgrMyself myself;
  CPersonalGroupMgr groups;
  CMyDeviceListMgr devices;
  XenlinkTestWrapper wrapper;
};

class PersonalGroupPeerTest : public xenlink_test::server_suite {
 protected:
  static std::string Jid(const std::string& user) { return user + "@" + xenlink_test::kDomain; }
  void SignOn(Session& s, const std::string& user, const std::string& resource) {
    server_->set_token(user, "t-" + user);
    XmppLoginInfo l = xenlink_test::login_for(*server_, user, "t-" + user, resource);
    l.deviceId = Jvt::UTF8ToWide("dev-" + resource);
    l.deviceName = Jvt::UTF8ToWide("Device " + resource);
    ASSERT_EQ(s.wrapper.d.client->Connect(l, nullptr), kXmppOk);
    ASSERT_TRUE(s.wrapper.d.wait_signed_on()) << s.wrapper.d.describe() << server_->log_tail();
  }
  // Ticks both sessions until cond holds (bounded).
  bool TickBoth(Session& a, Session& b, const std::function<bool()>& cond) {
    return a.wrapper.d.tick_until([&] {
      b.wrapper.d.client->Tick();
      return cond();
    });
  }
  static std::string Describe(Session& s) {
    std::string out = "devices:";
    std::vector<MyDeviceInfo_s> list;
    s.devices.GetDeviceList(list);
    for (const auto& d : list)
      out += " " + Narrow(d.resource) + "=" + std::to_string(d.presence) + "/" + std::to_string(d.canSignOut);
    out += "\npresence:";
    for (const auto& c : s.wrapper.d.presence.changes) out += " " + c;
    return out + "\n";
  }
  // The personal groups of a data model: "name|id|version|jid,jid" in name order.
  static std::vector<std::string> Groups(COrvaMessengerData& data) {
    std::vector<std::string> out;
    for (CMessengerBuddyGroup* g : data.GetBuddyGroups()) {
      if (!g || g->GetType() != 500) continue;
      std::vector<CStringW> jids = g->GetBuddyJids();
      std::sort(jids.begin(), jids.end());
      out.push_back(Narrow(g->GetName()) + "|" + Narrow(g->GetGroupId()) + "|" + Narrow(g->GetVersion()) + "|" +
                    testing::JoinJids(jids));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PersonalGroupPeerTest, GroupChangesReachMyOtherSessionAndADeviceIsSignedOut) {
  const std::string me = "pia";
  // The first session keeps its groups in a database file, the second in memory only: the
  // database is one per process.
  Session first, second;
  {
    orva_data::MsgDBOpenInfo_s open;
    open.myJid = Jvt::UTF8ToWide(Jid(me));
    open.mode = 1;
    ASSERT_NE(0, Jvt::msgdb::instance()->InitDBFile(open));
    Jvt::msgdb::instance()->SignOff();
    first.data.InitDesktopIMData(open.myJid, &first.sink, {}, {}, &first.msgEvents, &first.fileEvents);
  }
  const std::string dbPath = Jvt::msgdb::path_for_tests();
  SignOn(first, me, "OrvaChat_pc");
  SignOn(second, me, "OrvaChat_pc_second_session");

  const CStringW ann = Jvt::UTF8ToWide(Jid("ann")), bob = Jvt::UTF8ToWide(Jid("bob")),
                 cid = Jvt::UTF8ToWide(Jid("cid"));
  auto answered = [&](size_t n) { return first.groupSink.results.size() >= n; };
  auto pushed = [&](size_t n) { return second.groupSink.notifies.size() >= n; };
  size_t step = 0;
  auto same = [&](const char* what) {
    ++step;
    ASSERT_TRUE(TickBoth(first, second, [&] { return answered(step) && pushed(step); }))
        << what << first.wrapper.d.describe() << second.wrapper.d.describe();
    EXPECT_EQ(0, first.groupSink.results.back().result) << what;
    EXPECT_EQ(Groups(first.data), Groups(second.data)) << what;
  };

  CStringW gid, req;
  ASSERT_EQ(1, first.groups.CreatePersonalBuddyGroup(L"Team", {ann, bob}, gid, req));
  same("create");
  const std::vector<std::string> made = Groups(first.data);
  ASSERT_EQ(1u, made.size());
  gid = first.groupSink.results.back().groupId;
  EXPECT_EQ("Team|" + Narrow(gid) + "|1|" + Jid("ann") + "," + Jid("bob"), made[0]);

  ASSERT_EQ(1, first.groups.ModifyPersonalBuddyGroupName(gid, L"Crew", req));
  same("rename");
  ASSERT_EQ(1, first.groups.AddBuddyToPersonalBuddyGroup({cid}, gid, req));
  same("add");
  CStringW other;
  ASSERT_EQ(1, first.groups.CreatePersonalBuddyGroup(L"Other", {}, other, req));
  same("second create");
  other = first.groupSink.results.back().groupId;
  ASSERT_EQ(1, first.groups.MoveBuddyFromPersonalBuddyGroup({ann}, gid, other, req));
  same("move");
  ASSERT_EQ(1, first.groups.RemoveBuddyToPersonalBuddyGroup({bob}, gid, req));
  same("remove");
  EXPECT_EQ((std::vector<std::string>{"Crew|" + Narrow(gid) + "|5|" + Jid("cid"),
                                      "Other|" + Narrow(other) + "|2|" + Jid("ann")}),
            Groups(first.data));
  // The first session's rows: the members of each group.
  const CMessengerBuddyGroup* crew = first.data.FindBuddyGroupByGroupID(gid);
  ASSERT_NE(nullptr, crew);
  EXPECT_EQ(tqn::test::log_lines(Jid("cid") + "\n"),
            tqn::test::log_lines(tqn::test::sh_out("sqlite3 '" + dbPath + "' \"SELECT k2 FROM rec WHERE fam=5 AND k1='" +
                                                   std::to_string(crew->GetLocalId()) + "'\"")));
  ASSERT_EQ(1, first.groups.DeletePersonalBuddyGroup(gid, req));
  same("delete");
  EXPECT_EQ(1u, Groups(second.data).size());
  EXPECT_TRUE(first.wrapper.syncs.empty());
  EXPECT_TRUE(second.wrapper.syncs.empty());

  // A third session of the account, a desktop, registers its device.
  server_->set_token(me, "t-" + me);
  const std::string slixOut = tqn::test::tmp_path("pg-slix.txt"), slixErr = tqn::test::tmp_path("pg-slix.err");
  const std::string slixResource = "slix_pc_3";
  tqn::test::peer_t slix(XENLINK_PYTHON,
                         {XENLINK_SLIX_PEER, "device", Jid(me) + "/" + slixResource, "t-" + me, "127.0.0.1",
                          std::to_string(xenlink_test::kTlsPort), server_->ca_file, "dev-slix", "Slix desk"},
                         slixOut, slixErr);
  auto listed = [&](Session& s) {
    std::vector<MyDeviceInfo_s> list;
    s.devices.GetDeviceList(list);
    for (const auto& d : list)
      if (Narrow(d.resource) == slixResource && d.canSignOut) return true;
    return false;
  };
  for (Session* s : {&first, &second}) {
    ASSERT_TRUE(TickBoth(first, second, [&] {
      if (s->devices.GetDevicesRequestId().IsEmpty()) s->devices.GetDevices();
      return listed(*s);
    })) << tqn::test::read_file(slixErr) << Describe(*s);
  }
  // Every device request answered: a late list would rebuild the slots under the kick-off.
  ASSERT_TRUE(TickBoth(first, second, [&] {
    return first.wrapper.deviceAnswers == first.wrapper.DeviceRequests() &&
           second.wrapper.deviceAnswers == second.wrapper.DeviceRequests();
  }));
  std::vector<MyDeviceInfo_s> list;
  first.devices.GetDeviceList(list);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ("OrvaChat_pc", Narrow(list[0].resource));  // this session first

  ASSERT_EQ(1, first.devices.KickOffDevice(L"dev-slix", Jvt::UTF8ToWide(slixResource)));
  ASSERT_TRUE(TickBoth(first, second, [&] { return first.wrapper.kickoffAnswers > 0; })) << first.wrapper.d.describe();
  EXPECT_EQ((std::vector<std::string>{"0 known=1"}), first.wrapper.kickoffResults);
  EXPECT_EQ(0u, first.devices.Slots().count(Jvt::UTF8ToWide(slixResource)));
  ASSERT_TRUE(slix.wait_exit(60));
  EXPECT_NE(std::string::npos, tqn::test::read_file(slixOut).find("STREAM_ERROR policy-violation orva:forced-signout forced"))
      << tqn::test::read_file(slixOut) << tqn::test::read_file(slixErr);
  const int answersBefore = first.wrapper.deviceAnswers;
  first.devices.ResetGetDevicesRequest();
  ASSERT_EQ(1, first.devices.GetDevices());
  ASSERT_TRUE(TickBoth(first, second, [&] { return first.wrapper.deviceAnswers > answersBefore; }));
  for (const auto& t : first.devices.Devices()) EXPECT_NE(slixResource, Narrow(t.s[2]));
  Jvt::msgdb::instance()->SignOff();
}

}  // namespace
}  // namespace ns_orva_messager

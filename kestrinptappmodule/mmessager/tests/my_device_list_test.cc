// My device list against a scripted XMPP wrapper (one ordered list of calls), with my own record's
// resource presence set as the messenger sets it, on the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppWrapper.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::Narrow;

const wchar_t kCurrent[] = L"OrvaChat_pc";                // 11 characters: this session
const wchar_t kDesk24[] = L"OrvaChat_pc_abcdefghijkl";    // 24
const wchar_t kDesk25[] = L"OrvaChat_pc_abcdefghijklm";   // 25
const wchar_t kPhone[] = L"OrvaChat_mobile_1";
const wchar_t kPad[] = L"OrvaChat_pad_1";

constexpr int32_t kWireOnline = 0;
constexpr int32_t kWireOffline = 5;

StringTriple_s Dev(const wchar_t* name, const wchar_t* id, const wchar_t* resource) {
  StringTriple_s t;
  t.s[0] = name;
  t.s[1] = id;
  t.s[2] = resource;
  return t;
}

class MyDeviceListTest : public ::testing::Test {
 protected:
  MyDeviceListTest() {
    outside::jvt::testing::reset_server_time();
    xmpp.calls = &calls;
    mgr.SetXmppWrapper(&xmpp);
    mgr.SetMyself(&myself);
  }
  void Presence(const wchar_t* resource, int32_t wire, int32_t status = 1) {
    PresenceInput_s in;
    in.presence = wire;
    in.status = status;
    myself.UpdateOrvaResource(resource, in, L"");
  }
  // A list answered for a fresh request.
  std::vector<MyDeviceInfo_s> Answer(const std::vector<StringTriple_s>& devices) {
    mgr.ResetGetDevicesRequest();
    EXPECT_EQ(1, mgr.GetDevices());
    mgr.OnGetDevicesDone(mgr.GetDevicesRequestId(), 0, devices);
    std::vector<MyDeviceInfo_s> list;
    mgr.GetDeviceList(list);
    calls.clear();
    return list;
  }
  static std::vector<std::string> Resources(const std::vector<MyDeviceInfo_s>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(Narrow(d.resource));
    return out;
  }
  static std::vector<std::string> Resources(const std::vector<StringTriple_s>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(Narrow(d.s[2]));
    return out;
  }

  plat::clock::fake_clock clock;
  std::vector<std::string> calls;
  testing::ScriptedXmppWrapper xmpp;
  COrvaVCardMgrMyself myself;
  CMyDeviceListMgr mgr;
};

TEST_F(MyDeviceListTest, SecondRequestWaitsSixtySecondsForAnAnswer) {
  EXPECT_EQ(1, mgr.GetDevices());
  clock.advance_ms(60000);
  EXPECT_EQ(0, mgr.GetDevices());
  clock.advance_ms(1);
  EXPECT_EQ(1, mgr.GetDevices());
  EXPECT_EQ((std::vector<std::string>{"devices", "devices"}), calls);
  // The answer frees the way at once; a reconnect forgets the request too.
  mgr.OnGetDevicesDone(L"r2", 0, {});
  EXPECT_EQ(1, mgr.GetDevices());
  mgr.ResetGetDevicesRequest();
  EXPECT_EQ(1, mgr.GetDevices());
  // An answer to another request keeps the list but not the way clear.
  mgr.OnGetDevicesDone(L"r1", 0, {Dev(L"A", L"d1", kDesk24)});
  EXPECT_EQ(1u, mgr.Devices().size());
  EXPECT_EQ(0, mgr.GetDevices());
  xmpp.connected = 0;
  mgr.ClearDeviceList();
  EXPECT_EQ(0, mgr.GetDevices());
  EXPECT_TRUE(mgr.GetDevicesRequestId().IsEmpty());
}

TEST_F(MyDeviceListTest, WithoutWrapperNothingIsAsked) {
  CMyDeviceListMgr bare;
  EXPECT_EQ(0, bare.GetDevices());
  EXPECT_EQ(0, bare.KickOffDevice(L"d1", kDesk24));
  std::vector<MyDeviceInfo_s> list;
  EXPECT_EQ(0, bare.GetDeviceList(list));
}

// Stale desktop entries of one device id go when offline, by the lengths present.
TEST_F(MyDeviceListTest, DesktopDuplicatesByResourceLength) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> online;
    std::vector<StringTriple_s> listed;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"25 online, 24 and 11 offline", {kDesk25},
       {Dev(L"D", L"d1", kDesk25), Dev(L"D", L"d1", kDesk24), Dev(L"D", L"d1", kCurrent)},
       {Narrow(kDesk25)}},
      {"24 and 11 both online", {kDesk24, kCurrent},
       {Dev(L"D", L"d1", kDesk24), Dev(L"D", L"d1", kCurrent)}, {Narrow(kDesk24), Narrow(kCurrent)}},
      {"24 online, 11 offline", {kDesk24}, {Dev(L"D", L"d1", kDesk24), Dev(L"D", L"d1", kCurrent)},
       {Narrow(kDesk24)}},
      {"one entry alone stays offline", {}, {Dev(L"D", L"d1", kDesk24)}, {Narrow(kDesk24)}},
      {"other device ids are their own groups", {kDesk25},
       {Dev(L"D", L"d1", kDesk25), Dev(L"E", L"d2", kDesk24)}, {Narrow(kDesk25), Narrow(kDesk24)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    myself.ClearAllResource(0);
    for (const wchar_t* r : c.online) Presence(r, kWireOnline);
    Answer(c.listed);
    EXPECT_EQ(c.kept, Resources(mgr.Devices()));
  }
}

TEST_F(MyDeviceListTest, OrderAndWhatCanBeSignedOut) {
  Presence(kCurrent, kWireOnline);
  Presence(kDesk24, kWireOnline);
  Presence(kPad, kWireOnline);
  Presence(kPhone, kWireOnline);
  Presence(kPhone, kWireOffline);  // offline, still push-registered
  const auto list = Answer({Dev(L"phone", L"p1", kPhone), Dev(L"pad", L"t1", kPad), Dev(L"desk", L"d2", kDesk24),
                            Dev(L"other", L"o1", L"web_1"), Dev(L"me", L"d1", kCurrent)});
  EXPECT_EQ((std::vector<std::string>{Narrow(kCurrent), Narrow(kDesk24), Narrow(kPad), Narrow(kPhone), "web_1"}),
            Resources(list));
  ASSERT_EQ(5u, list.size());
  EXPECT_EQ(1, list[0].isCurrentSession);
  EXPECT_EQ(3, list[3].presence);  // the phone
  EXPECT_EQ(1, list[3].canSignOut);
  EXPECT_EQ(0, list[4].canSignOut);  // offline, not a phone
  EXPECT_EQ(0, mgr.CanDeviceBeKickedOff(L"d1", kCurrent));
  EXPECT_EQ(0, mgr.KickOffDevice(L"d1", kCurrent));
  EXPECT_EQ(0, mgr.CanDeviceBeKickedOff(L"o1", L"web_1"));
  EXPECT_EQ(0, mgr.CanDeviceBeKickedOff(L"zz", kPhone));   // another device id
  EXPECT_EQ(0, mgr.CanDeviceBeKickedOff(L"p1", L"none"));  // unknown resource
  EXPECT_EQ(1, mgr.KickOffDevice(L"p1", kPhone));
  EXPECT_EQ((std::vector<std::string>{"kickoff res=" + Narrow(kPhone) + " id=p1"}), calls);
}

TEST_F(MyDeviceListTest, PresenceRankThenNameWithoutCase) {
  Presence(L"b_pc", kWireOnline, 1);       // presence 3
  Presence(L"a_pc", 4, 1);                 // presence 4 first
  Presence(L"c_pc", 3, 3);                 // presence 2, status 3
  Presence(L"d_pc", 3, 1);                 // presence 2, status 1
  Presence(L"E_pc", kWireOnline, 1);
  const auto list = Answer({Dev(L"zeta", L"1", L"b_pc"), Dev(L"x", L"2", L"a_pc"), Dev(L"x", L"3", L"c_pc"),
                            Dev(L"x", L"4", L"d_pc"), Dev(L"Alpha", L"5", L"E_pc")});
  EXPECT_EQ((std::vector<std::string>{"a_pc", "d_pc", "c_pc", "E_pc", "b_pc"}), Resources(list));
}

TEST_F(MyDeviceListTest, KickOffAnswers) {
  Presence(kDesk24, kWireOnline);
  Presence(kDesk25, kWireOnline);
  Answer({Dev(L"A", L"d1", kDesk24), Dev(L"B", L"d2", kDesk25)});
  ASSERT_EQ(1, mgr.KickOffDevice(L"d1", kDesk24));
  EXPECT_EQ(0, mgr.KickOffDevice(L"d1", kDesk24));  // one at a time
  MyDeviceInfo_s info;
  EXPECT_EQ(0, mgr.OnKickoffDeviceDone(L"r99", 0, info));  // unknown: ignored
  EXPECT_EQ(0, mgr.OnKickoffDeviceDone(L"", 0, info));     // an empty id matches no idle slot
  EXPECT_EQ(2u, mgr.Devices().size());
  EXPECT_EQ(1, mgr.OnKickoffDeviceDone(L"r2", 7, info));   // failed: may try again at once
  EXPECT_EQ("d1", Narrow(info.deviceId));
  EXPECT_EQ(1, mgr.KickOffDevice(L"d1", kDesk24));
  EXPECT_EQ(1, mgr.OnKickoffDeviceDone(L"r3", 0, info));
  EXPECT_EQ((std::vector<std::string>{Narrow(kDesk25)}), Resources(mgr.Devices()));
  EXPECT_EQ(0u, mgr.Slots().count(kDesk24));
  // A pending kick-off older than a minute no longer blocks a new one.
  ASSERT_EQ(1, mgr.KickOffDevice(L"d2", kDesk25));
  clock.advance_ms(60000);
  EXPECT_EQ(0, mgr.CanDeviceBeKickedOff(L"d2", kDesk25));
  clock.advance_ms(1);
  EXPECT_EQ(1, mgr.CanDeviceBeKickedOff(L"d2", kDesk25));
  // A pending id survives a rebuild of the same list, not a new server list.
  std::vector<MyDeviceInfo_s> list;
  mgr.GetDeviceList(list);
  EXPECT_FALSE(mgr.Slots().at(kDesk25).kickoffReqId.IsEmpty());
  mgr.OnGetDevicesDone(L"", 0, {Dev(L"B", L"d2", kDesk25)});
  EXPECT_TRUE(mgr.Slots().at(kDesk25).kickoffReqId.IsEmpty());
  xmpp.refusals = {1};
  EXPECT_EQ(0, mgr.KickOffDevice(L"d2", kDesk25));
  EXPECT_TRUE(mgr.Slots().at(kDesk25).kickoffReqId.IsEmpty());
}

TEST_F(MyDeviceListTest, PresenceChangesOfMyResources) {
  Presence(kDesk24, kWireOnline);
  Presence(kPhone, kWireOnline);
  Answer({Dev(L"A", L"d1", kDesk24), Dev(L"P", L"p1", kPhone)});
  MyDeviceInfo_s info;
  PresenceInput_s offline{kWireOffline, 0, 0};
  PresenceInput_s online{kWireOnline, 1, 0};
  EXPECT_EQ(0, mgr.OnMyDeviceListPresenceChange(kPhone, offline, info));  // phone stays listed
  EXPECT_EQ(0, mgr.OnMyDeviceListPresenceChange(L"x_pc", offline, info));  // not mine
  EXPECT_EQ(0, mgr.OnMyDeviceListPresenceChange(kDesk24, online, info));  // no change
  EXPECT_EQ(1, mgr.OnMyDeviceListPresenceChange(kDesk24, offline, info));
  EXPECT_EQ(0, info.presence);
  EXPECT_EQ(0, info.canSignOut);
  EXPECT_EQ(0, mgr.Slots().at(kDesk24).info.canSignOut);
  EXPECT_EQ(0, mgr.KickOffDevice(L"d1", kDesk24));

  std::vector<MyDeviceInfo_s> list;
  EXPECT_EQ(1, mgr.OnMyDeviceListPresenceReady(list));
  EXPECT_EQ(2u, list.size());
  EXPECT_EQ(1, mgr.OnMyDeviceListMobileUnregister(kPhone, list));
  EXPECT_EQ((std::vector<std::string>{Narrow(kPhone)}), Resources(list));
  EXPECT_EQ(0, mgr.OnMyDeviceListMobileUnregister(kPad, list));
  EXPECT_TRUE(list.empty());
  mgr.ClearDeviceList();
  EXPECT_EQ(0, mgr.OnMyDeviceListPresenceReady(list));
}

}  // namespace
}  // namespace ns_orva_messager

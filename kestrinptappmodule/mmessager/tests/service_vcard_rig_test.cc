// A vCard made by a real server: a slixmpp client stores its vcard-temp with a name outside
// ASCII on the test server and reads the stored element back; that element is the "vcard" text
// of the micro-service's answer (written by Python's json module) to a messenger signed in on
// the same server, which parses it with the XMPP client's parser and stores the buddy's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace vcard_rig {

class VCardRigTest : public testing::MessengerRigFixture {
 protected:
  void SetUp() override {
    MessengerRigFixture::SetUp();
    UseFakeClock();
  }
  void TearDown() override {
    PTApp_SetServicesTestOverride(false, nullptr, nullptr);
    MessengerRigFixture::TearDown();
  }

  Jvt::MessageLoop& loop_ = *Jvt::MessageLoop::current();
  outside::websvc::WebService web_;
};

TEST_F(VCardRigTest, ACardTheServerStoredReachesTheBuddyByName) {
  const std::string given = "Zoë";
  const std::string family = "Ærøskøbing-Łódź";
  tqn::test::peer_t& peer = SlixPeer("vcard", "p", {tqn::test::to_hex(given), tqn::test::to_hex(family)});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(peer.wait_output("DONE")) << Describe();
  const std::string out = peer.output();
  const size_t at = out.find("VCARD ");
  ASSERT_NE(std::string::npos, at) << Describe();
  const std::vector<uint8_t> bytes = tqn::test::from_hex(out.substr(at + 6, out.find('\n', at) - at - 6));
  const std::string stored(bytes.begin(), bytes.end());
  ASSERT_NE(std::string::npos, stored.find("vcard-temp")) << stored;

  // The service's answer for the peer's user part, holding the stored element as its card.
  const std::string card = tqn::test::tmp_path("stored-vcard.xml");
  const std::string script = tqn::test::tmp_path("vcard-answer.py");
  ASSERT_TRUE(tqn::test::write_file(card, stored));
  ASSERT_TRUE(tqn::test::write_file(
      script, "import json, sys\n"
              "card = open(sys.argv[1], encoding='utf-8').read()\n"
              "sys.stdout.write(json.dumps({'result': 0, 'data': [{'jid': sys.argv[2], 'vcard': card,"
              " 'lastModified': '1700000000000'}]}))\n"));
  const std::string answer = tqn::test::sh_out("/usr/bin/python3 " + script + " " + card + " " + Account("p"));
  ASSERT_FALSE(answer.empty());

  testing::MessengerRigUser& u = AddRigUser("u");
  ASSERT_TRUE(SignIn(u)) << Describe();
  PTApp_SetServicesTestOverride(true, &web_, nullptr);
  outside::websvc::Script::rule rule;
  rule.delivery = outside::websvc::Script::when::next_pump;
  rule.fill = [answer](KV_webservice::BaseRequest& r) {
    dynamic_cast<KV_webservice::XMS_FetchVCards&>(r).responseText = Jvt::CStringA(answer.c_str());
  };
  web_.script().OnRequestType(KV_webservice::XMS_FetchVCards::kType, rule);
  const Jvt::CStringW peerJid = Jvt::UTF8ToWide(Jid("p"));
  ASSERT_NE(nullptr, testing::AddKnownBuddy(u, peerJid));
  u.messenger->realVCardRequests = true;
  VCardFetchItem_s item;
  item.jid = peerJid;
  ASSERT_TRUE(u.messenger->MicroService_RetrieveVcardInfo({item}));
  ASSERT_TRUE(TickUntil([&] {
    testing::PumpIdle(loop_, 1);
    return !u.messenger->vcardEvents.empty() && u.messenger->vcardEvents.back().rfind("result ", 0) == 0;
  })) << Describe();
  EXPECT_EQ(u.messenger->vcardEvents, (std::vector<std::string>{"account " + Jid("p") + " 0",
                                                                "result " + Jid("p") + " 0/1700000000000"}));

  u.Use();
  std::vector<orva_data::BuddyDBRecord_s> rows;
  ASSERT_TRUE(Jvt::msgdb::instance()->QueryAllBuddies(&rows));
  bool found = false;
  for (const orva_data::BuddyDBRecord_s& row : rows) {
    if (row.jid != peerJid) continue;
    found = true;
    EXPECT_EQ(given, std::string(Jvt::WideToUTF8(row.firstName.view()).GetString()));
    EXPECT_EQ(family, std::string(Jvt::WideToUTF8(row.lastName.view()).GetString()));
    EXPECT_EQ(L"1700000000000", row.vcardVersion);
  }
  EXPECT_TRUE(found);
}

}  // namespace vcard_rig
}  // namespace ns_orva_messager

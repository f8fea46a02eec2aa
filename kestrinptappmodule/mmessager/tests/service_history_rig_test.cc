// A history page end to end on real components: a slixmpp client of user A sends three messages
// to user B, a slixmpp client signed in as B hands the test the stanzas as the server delivered
// them, and they are the micro-service's answer for session A of a messenger signed in as B on
// another resource (the product's wrapper over the XMPP client stand-in, the web-service
// stand-in answering the history query). The messages are stored with their bodies and the
// session's page completes once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {
namespace history_rig {

Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The value of the record field `name` in a stanza's orva:msg element, empty without one.
std::string Field(const std::string& xml, const std::string& name) {
  for (const char* quote : {"\"", "'"}) {
    const std::string open = std::string("n=") + quote + name + quote + ">";
    const size_t at = xml.find(open);
    if (at != std::string::npos) {
      const size_t from = at + open.size();
      return xml.substr(from, xml.find('<', from) - from);
    }
  }
  return {};
}

class HistoryRigTest : public testing::MessengerRigFixture {
 protected:
  void SetUp() override {
    MessengerRigFixture::SetUp();
    UseFakeClock();
  }
  void TearDown() override {
    PTApp_SetMessengerTestOverride(false, nullptr, nullptr);
    PTApp_SetServicesTestOverride(false, nullptr, nullptr);
    MessengerRigFixture::TearDown();
  }
  // The stanzas the collector printed so far.
  static std::vector<std::string> Stanzas(const tqn::test::peer_t& peer) {
    std::vector<std::string> out;
    const std::string text = peer.output();
    for (size_t at = 0; (at = text.find("STANZA ", at)) != std::string::npos;) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;
      out.push_back(FromHex(text.substr(at + 7, end - at - 7)));
      at = end;
    }
    return out;
  }

  // The peer's messages in B's database, each with its body.
  static void ExpectStored(MessengerRigUser& b, const std::vector<std::string>& ids) {
    b.Use();
    for (const std::string& id : ids) {
      orva_data::MessageDBRecordEx_s row;
      ASSERT_NE(0, Jvt::msgdb::instance()->QueryMessageByGuid(W(id), &row)) << id;
      EXPECT_EQ(W("hello " + id), row.body);
    }
  }
  // Turns of everyone's upkeep after the answer, in which nothing further may be reported.
  void IdleTurns() {
    for (int i = 0; i < 50; ++i) {
      clock_->advance_ms(10);
      TickAll();
      testing::PumpIdle(loop_, 1);
    }
  }

  // Three messages of A to B on the chat server, delivered (and so archived) before a page
  // asks, as B's own slixmpp client (the collector, handed back) got them; their ids, of this
  // run's own (`tag` tells the tests apart; a repeated run keeps the files of the one before).
  std::vector<std::string> ArchiveThreeMessages(const std::string& tag, tqn::test::peer_t** collected = nullptr) {
    static int run = 0;
    const std::string prefix = tag + "-" + std::to_string(1000 + ++run) + "-4000-8000-00000000000";
    const std::vector<std::string> ids = {prefix + "1", prefix + "2", prefix + "3"};
    tqn::test::peer_t& collector = SlixPeer("stanzas", "b", {Jid("a")});
    EXPECT_TRUE(collector.started());
    EXPECT_TRUE(collector.wait_output("READY")) << Describe();
    tqn::test::peer_t& sender = SlixPeer("chat", "a", {Jid("b"), ids[0] + "," + ids[1] + "," + ids[2]});
    EXPECT_TRUE(sender.started());
    EXPECT_TRUE(tqn::test::wait_until([&] { return Stanzas(collector).size() == 3; }, 30)) << Describe();
    if (collected != nullptr) *collected = &collector;
    return ids;
  }
  // B's messenger on another resource, signed in, with A known and A's session made; its
  // history requests go to the chat server. Null when that failed.
  MessengerRigUser* SignedInWithSessionOfA() {
    MessengerRigUser& b = AddRigResource("b", "desk", "bdb");
    if (!SignIn(b)) {
      ADD_FAILURE() << Describe();
      return nullptr;
    }
    if (testing::AddKnownBuddy(b, W(Jid("a"))) == nullptr) return nullptr;
    auto* data = b.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData);
    int32_t created = 0;
    if (data->GetOrCreateSession(created, W(Jid("a"))) == nullptr) return nullptr;
    b.messenger->realHistoryRequests = true;
    return &b;
  }
  static size_t Confirms(const MessengerRigUser& b, const Jvt::CStringW& request) {
    size_t n = 0;
    for (const auto& c : b.ui.historyConfirms) n += c.requestId == request ? 1 : 0;
    return n;
  }
  static bool AllStored(MessengerRigUser& b, const std::vector<std::string>& ids) {
    b.Use();
    for (const std::string& id : ids) {
      orva_data::MessageDBRecordEx_s row;
      if (Jvt::msgdb::instance()->QueryMessageByGuid(W(id), &row) == 0) return false;
    }
    return true;
  }
  // The request was confirmed once, without error, with the three messages.
  static void ExpectConfirmedOnceWithThree(const MessengerRigUser& b, const Jvt::CStringW& request) {
    ASSERT_EQ(1u, Confirms(b, request));
    for (const auto& c : b.ui.historyConfirms) {
      if (c.requestId != request) continue;
      EXPECT_EQ(0, c.xmppError);
      EXPECT_EQ(3, c.count);
    }
  }

  Jvt::MessageLoop& loop_ = *Jvt::MessageLoop::current();
  outside::websvc::WebService web_;
};

TEST_F(HistoryRigTest, ThreeMessagesOfAPeerArriveAsAHistoryPageAndAreStored) {
  const std::string a = Jid("a");
  tqn::test::peer_t* collector = nullptr;
  const std::vector<std::string> ids = ArchiveThreeMessages("6f1c9a2e", &collector);
  ASSERT_FALSE(HasFailure());

  // The service keeps each message with its server time (the extension the history adaptor
  // reads), as the server stamped it.
  std::vector<Jvt::CStringA> answer;
  for (std::string xml : Stanzas(*collector)) {
    const std::string time = Field(xml, "serverTime");
    ASSERT_FALSE(time.empty()) << xml;
    const size_t close = xml.rfind("</message>");
    ASSERT_NE(std::string::npos, close) << xml;
    xml.insert(close, "<qmext xmlns='orva:ext' t='" + time + "'/>");
    answer.push_back(Jvt::CStringA(xml.c_str()));
  }

  MessengerRigUser& b = AddRigResource("b", "desk", "bdb");
  ASSERT_TRUE(SignIn(b)) << Describe();
  PTApp_SetServicesTestOverride(true, &web_, nullptr);
  PTApp_SetMessengerTestOverride(true, b.messenger.get(), &b.util);
  b.messenger->connectionGood = true;
  web_.script().OnRequestType(KV_webservice::XMS_QueryMessages::kType,
                              outside::websvc::AnswerQueryMessages({{W(a), answer}}));
  ASSERT_NE(nullptr, testing::AddKnownBuddy(b, W(a)));
  auto* data = b.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  int32_t created = 0;
  COrvaChatSession* session = data->GetOrCreateSession(created, W(a));
  ASSERT_NE(nullptr, session);

  // Nothing of them reached this device before the page asked.
  b.Use();
  for (const std::string& id : ids) {
    orva_data::MessageDBRecordEx_s row;
    ASSERT_EQ(0, Jvt::msgdb::instance()->QueryMessageByGuid(W(id), &row)) << id;
  }
  Jvt::CStringW page;
  ASSERT_TRUE(session->startSyncRequest(Jvt::CStringW(), page, 1, 20));
  const Jvt::CStringA pageId = Jvt::WideToUTF8(page.view());
  const auto pages = [&] {
    size_t n = 0;
    for (const HistoryMessagesResult_s& r : b.ui.history) n += r.requestId == pageId ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(TickUntil([&] {
    testing::PumpIdle(loop_, 1);
    return pages() != 0;
  })) << Describe();
  // Stored with their bodies, read back from the database of B's messenger.
  ExpectStored(b, ids);
  // Once: more turns report nothing further, and the session may ask again.
  IdleTurns();
  EXPECT_EQ(1u, pages());
  Jvt::CStringW again;
  EXPECT_TRUE(session->startSyncRequest(Jvt::CStringW(), again, 1, 20));
  session->CancelSyncRequest(again);
}

// The same three messages asked of the chat server's own history by the history-sync helper:
// the stand-in's query, the server's answer, its messages replayed and stored, and the
// request confirmed once with their count.
TEST_F(HistoryRigTest, ThreeMessagesComeBackFromTheChatServersHistory) {
  const std::vector<std::string> ids = ArchiveThreeMessages("7a2d0b3f");
  ASSERT_FALSE(HasFailure());
  MessengerRigUser* b = SignedInWithSessionOfA();
  ASSERT_NE(nullptr, b);
  Jvt::CStringW request;
  ASSERT_EQ(1, b->messenger->SyncSessionHistory(W(Jid("a")), request, 0, 50)) << Describe();
  ASSERT_TRUE(TickUntil([&] {
    testing::PumpIdle(loop_, 1);
    return Confirms(*b, request) != 0 && AllStored(*b, ids);
  })) << Describe();
  ExpectStored(*b, ids);
  IdleTurns();
  ExpectConfirmedOnceWithThree(*b, request);
}

// Two pages of one session up to now in flight at once (as the catch-up after a sign-on asks
// while the user scrolls the session): each is confirmed once with the server's three
// messages, and each message is stored once.
TEST_F(HistoryRigTest, TwoPagesOfOneSessionThatCrossStoreEachMessageOnce) {
  const std::vector<std::string> ids = ArchiveThreeMessages("3c9e41d7");
  ASSERT_FALSE(HasFailure());
  MessengerRigUser* b = SignedInWithSessionOfA();
  ASSERT_NE(nullptr, b);
  Jvt::CStringW first, second;
  ASSERT_EQ(1, b->messenger->SyncSessionHistory(W(Jid("a")), first, 0, 50)) << Describe();
  ASSERT_EQ(1, b->messenger->SyncSessionHistory(W(Jid("a")), second, 0, 50)) << Describe();
  ASSERT_NE(first, second);
  ASSERT_TRUE(TickUntil([&] {
    testing::PumpIdle(loop_, 1);
    return Confirms(*b, first) != 0 && Confirms(*b, second) != 0 && AllStored(*b, ids);
  })) << Describe();
  IdleTurns();
  ExpectConfirmedOnceWithThree(*b, first);
  ExpectConfirmedOnceWithThree(*b, second);
  b->Use();
  std::vector<orva_data::MessageDBRecordEx_s> rows;
  Jvt::msgdb::instance()->QueryMessages(W(Jid("a")), &rows, 0, 100);
  std::vector<std::string> stored;
  for (const auto& row : rows) stored.push_back(Jvt::WideToUTF8(row.messageId.view()).GetString());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(ids, stored);
}

}  // namespace history_rig
}  // namespace ns_orva_messager

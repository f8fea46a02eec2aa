// Buddies' vCards over the messaging micro-service: the batch request (what the module is posted,
// its refusal) and one table of answers, each completion handing every user at most one result
// (the account state before it) over the real data model and database, inside one transaction
// block. Answers are written by Python's json module; the web-service stand-in completes the
// requests on the UI loop; the vCards go through the XMPP client's own parser.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/xms_requests.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace service_vcard {

using outside::websvc::Script;

std::string VText(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(std::wstring(w.view())); }
Jvt::CStringW VWide(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// One line per Python expression: its json.dumps.
std::vector<std::string> PythonJsonLines(const std::vector<std::string>& expressions) {
  std::string program = "import json, sys\n";
  for (const std::string& e : expressions)
    program += "sys.stdout.write(json.dumps(" + e + ", separators=(',', ':')) + '\\n')\n";
  const std::string script = tqn::test::tmp_path("vcards.py");
  EXPECT_TRUE(tqn::test::write_file(script, program));
  std::istringstream out(tqn::test::sh_out("/usr/bin/python3 " + script));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  EXPECT_EQ(expressions.size(), lines.size()) << program;
  return lines;
}

// A vCard element with the JID, the given name and the account state text (the card's
// nickname).
std::string Card(const std::string& jid, const std::string& name, const std::string& state = "") {
  std::string card = "<vCard xmlns='vcard-temp'>";
  if (!jid.empty()) card += "<JABBERID>" + jid + "</JABBERID>";
  card += "<N><GIVEN>" + name + "</GIVEN></N>";
  if (!state.empty()) card += "<NICKNAME>" + state + "</NICKNAME>";
  return card + "</vCard>";
}

class ServiceVCardTest : public testing::XMSQueryFixture {
 protected:
  void SetUp() override {
    XMSQueryFixture::SetUp();
    messenger().realVCardRequests = true;
    // The sign-on gives the wrapper my JID, whose domain completes the answers' user parts.
    messenger().xmppLogin = tqn_xmpp::XmppLoginInfo(L"chat.core.invalid", 5222, me().jid, L"token", 0);
    ASSERT_EQ(0, me().wrapper()->DoSignOn());
    ASSERT_EQ(L"core.invalid", me().wrapper()->GetXmppDomain());
    me().client->calls.clear();
    for (const char* user : {"ann", "bob", "cy"}) ASSERT_NE(nullptr, testing::AddKnownBuddy(me(), Full(user)));
  }
  static Jvt::CStringW Full(const std::string& user) { return VWide(user + "@core.invalid"); }
  static std::vector<VCardFetchItem_s> Items(const std::vector<std::string>& users) {
    std::vector<VCardFetchItem_s> items;
    for (const std::string& u : users) {
      VCardFetchItem_s item;
      item.jid = Full(u);
      items.push_back(item);
    }
    return items;
  }
  // The requests complete at the next pump with the code and the response text.
  void Answer(int code, const std::string& response) {
    Script::rule rule;
    rule.delivery = Script::when::next_pump;
    rule.code = code;
    rule.fill = [this, response](KV_webservice::BaseRequest& r) {
      auto& q = dynamic_cast<KV_webservice::XMS_FetchVCards&>(r);
      posted.push_back(q.postedBody.str());
      ids.push_back(VText(q.requestId));
      q.responseText = Jvt::CStringA(response.c_str());
    };
    web->script().OnRequestType(KV_webservice::XMS_FetchVCards::kType, rule);
  }
  // One request for the users, answered as scripted; the events it caused.
  std::vector<std::string> Run(const std::vector<std::string>& users) {
    messenger().vcardEvents.clear();
    const size_t done = log_.count("INFO", "~XMS_QueryFetchVCards -this-:");
    EXPECT_TRUE(messenger().MicroService_RetrieveVcardInfo(Items(users)));
    EXPECT_TRUE(Pump([&] { return log_.count("INFO", "~XMS_QueryFetchVCards -this-:") > done; }));
    return messenger().vcardEvents;
  }
  COrvaBuddy* Buddy(const std::string& user) { return dynamic_cast<COrvaBuddy*>(data()->GetBuddyByJID(Full(user), 0)); }

  std::vector<std::string> posted, ids;
};

// The module is posted the users' user parts (and the stamps held); the emission is logged with
// the request id and the batch size. Without a module, or refused by it, nothing goes out and the
// refused request is freed.
TEST_F(ServiceVCardTest, RequestPostsTheUsersAndARefusalFreesIt) {
  Answer(5003, "");
  std::vector<VCardFetchItem_s> items = Items({"ann", "bob"});
  items[1].version = L"1700000000000";
  ASSERT_TRUE(messenger().MicroService_RetrieveVcardInfo(items));
  ASSERT_TRUE(Pump([&] { return posted.size() == 1; }));
  EXPECT_EQ(posted[0], PythonJsonLines({"{'jids': [{'jid': 'ann'}, {'jid': 'bob', 'lastModified': '1700000000000'}]}"})[0]);
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::MicroService_RetrieveVcardInfo] Emit request:" + ids[0] +
                                       " req_VCards size:2"));

  Script::rule refused;
  refused.how = Script::answer::refused;
  web->script().OnRequestType(KV_webservice::XMS_FetchVCards::kType, refused);
  EXPECT_FALSE(messenger().MicroService_RetrieveVcardInfo(Items({"cy"})));
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::MicroService_RetrieveVcardInfo] Failed to emit request: req_VCards size:1"));
  EXPECT_EQ(2u, log_.count("INFO", "~XMS_QueryFetchVCards -this-:"));

  PTApp_SetServicesTestOverride(true, nullptr, nullptr);
  EXPECT_FALSE(messenger().MicroService_RetrieveVcardInfo(Items({"cy"})));
}

// Every answer that cannot be used gives each posted user one result with the reason: 4 for a
// time-out, 2 for another failure code, 1 for an answer that is no usable JSON; nothing else
// happens to the buddies.
TEST_F(ServiceVCardTest, AFailedAnswerGivesEachPostedUserTheReason) {
  struct Row {
    int code;
    std::string response;  // a Python expression, or the text itself when it starts with "="
    int status;
    std::string logged;
  };
  const std::vector<Row> rows = {
      {5003, "=", 4, "]xms_vcard---, time out, result:5003"},
      {17, "=", 2, "]xms_vcard---, failed, result:17"},
      {0, "=not json", 1, "]xms_vcard----, parse json failed:not a JSON text"},
      {0, "[{'result': 0, 'data': []}]", 1, "]xms_vcard--, response is not an object, reqID:"},
      {0, "{'data': []}", 1, "]xms_vcard--, fail, json result:-1"},
      {0, "{'result': '0', 'data': []}", 1, "]xms_vcard--, fail, json result:-1"},
      {0, "{'result': 7, 'data': []}", 1, "]xms_vcard--, fail, json result:7"},
      {0, "{'result': 0}", 1, "]xms_vcard--, json has no data, reqID:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.code) + " " + row.response);
    const std::string text = row.response[0] == '=' ? row.response.substr(1) : PythonJsonLines({row.response})[0];
    Answer(row.code, text);
    const tqn::test::log_capture log;
    const std::string s = std::to_string(row.status);
    EXPECT_EQ(Run({"ann", "bob", "cy"}), (std::vector<std::string>{"result ann@core.invalid " + s,
                                                                   "result bob@core.invalid " + s,
                                                                   "result cy@core.invalid " + s}));
    EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::MicroService_OnRetrieveVcardInfo" + row.logged));
  }
  EXPECT_EQ(0, me().ui.count("UI_Slot127"));
  EXPECT_EQ(L"", Buddy("ann")->GetVCardVersion());
}

// The answer's elements, one table: each row is the "data" array of one answer and the account
// states and results it hands on, in order.
TEST_F(ServiceVCardTest, EachElementOfAnAnswerGivesItsUserOneResult) {
  struct Row {
    std::string name, data;
    std::vector<std::string> events;
  };
  const std::string ann = Card("ann@core.invalid", "Ann A");
  const std::vector<Row> rows = {
      {"parsed, active", "[{'jid': 'ann', 'vcard': \"" + ann + "\", 'lastModified': '11', 'result': 3}]",
       {"account ann@core.invalid 0", "result ann@core.invalid 0/11"}},
      {"parsed without its own JID, inactive",
       "[{'jid': 'bob', 'vcard': \"" + Card("", "Bob", "inactive") + "\", 'lastModified': '12'}]",
       {"account bob@core.invalid 1", "result bob@core.invalid 0/12"}},
      {"parsed, hidden", "[{'jid': 'cy', 'vcard': \"" + Card("cy@core.invalid", "Cy", "hidden") + "\", 'lastModified': '13'}]",
       {"account cy@core.invalid 2", "result cy@core.invalid 0/13"}},
      {"another state text", "[{'jid': 'ann', 'vcard': \"" + Card("", "Ann", "away") + "\", 'lastModified': '14'}]",
       {"result ann@core.invalid 0/14"}},
      {"not modified", "[{'jid': 'ann', 'lastModified': '15'}]", {"result ann@core.invalid 3/15"}},
      {"removed, whatever else it holds",
       "[{'jid': 'bob', 'userRemoved': True, 'vcard': \"" + ann + "\", 'lastModified': '16'}]",
       {"account bob@core.invalid 2", "result bob@core.invalid 5"}},
      {"removed false is not removed", "[{'jid': 'ann', 'userRemoved': False, 'lastModified': '17'}]",
       {"result ann@core.invalid 3/17"}},
      {"another user's card", "[{'jid': 'cy', 'vcard': \"" + Card("bob@core.invalid", "Bob", "hidden") + "\", 'lastModified': '18'}]",
       {"result cy@core.invalid 1/18"}},
      {"not a vCard", "[{'jid': 'ann', 'vcard': '<x/>', 'lastModified': '19'}]", {"result ann@core.invalid 1"}},
      {"a vCard that is no text", "[{'jid': 'ann', 'vcard': 5, 'lastModified': '20'}]", {"result ann@core.invalid 1"}},
      {"only a JID", "[{'jid': 'ann'}]", {"result ann@core.invalid 1"}},
      {"no JID", "[{'vcard': \"" + ann + "\", 'lastModified': '21'}]", {}},
      {"a JID that is no text", "[{'jid': 7, 'vcard': \"" + ann + "\", 'lastModified': '22'}]", {}},
      {"a string element, then a user", "['ann', {'jid': 'bob', 'lastModified': '23'}]", {"result bob@core.invalid 3/23"}},
      {"one user twice: the first answer", "[{'jid': 'ann', 'lastModified': '24'}, {'jid': 'ann', 'vcard': \"" + ann + "\", 'lastModified': '25'}]",
       {"result ann@core.invalid 3/24"}},
      {"data that is no array", "{'jid': 'ann'}", {}},
  };
  std::vector<std::string> answers;
  for (const Row& row : rows) answers.push_back("{'result': 0, 'data': " + row.data + "}");
  const std::vector<std::string> texts = PythonJsonLines(answers);
  ASSERT_EQ(rows.size(), texts.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    Answer(0, texts[i]);
    EXPECT_EQ(Run({"ann", "bob", "cy"}), rows[i].events);
  }
}

// What the results do to the buddies: the card's name and stamp are the buddy's (and in its
// database row), a not-modified answer with the same stamp keeps the card, the account state reaches the
// buddy before the result, and the user interface hears of each accepted card. The whole
// completion is one transaction block.
TEST_F(ServiceVCardTest, ResultsReachTheBuddiesInOneTransaction) {
  const std::vector<std::string> texts = PythonJsonLines(
      {"{'result': 0, 'data': [{'jid': 'ann', 'vcard': \"" + Card("ann@core.invalid", "Ann Ähnlich") +
           "\", 'lastModified': '31'}, {'jid': 'bob', 'vcard': \"" + Card("", "Bob", "inactive") +
           "\", 'lastModified': '32'}, {'jid': 'cy', 'userRemoved': True}]}",
       "{'result': 0, 'data': [{'jid': 'ann', 'lastModified': '31'}]}"});
  Answer(0, texts[0]);
  const uint64_t blocks = Jvt::msgdb::outer_blocks_for_tests();
  EXPECT_EQ(Run({"ann", "bob", "cy"}),
            (std::vector<std::string>{"account ann@core.invalid 0", "result ann@core.invalid 0/31",
                                      "account bob@core.invalid 1", "result bob@core.invalid 0/32",
                                      "account cy@core.invalid 2", "result cy@core.invalid 5"}));
  EXPECT_EQ(blocks + 1, Jvt::msgdb::outer_blocks_for_tests());
  EXPECT_EQ(2, me().ui.count("UI_Slot127"));
  EXPECT_EQ("Ann Ähnlich", VText(Buddy("ann")->GetFirstName()));
  EXPECT_EQ(L"31", Buddy("ann")->GetVCardVersion());
  EXPECT_EQ(1, Buddy("bob")->GetAccountStatus());
  EXPECT_EQ(2, Buddy("cy")->GetAccountStatus());
  std::vector<orva_data::BuddyDBRecord_s> rows;
  ASSERT_TRUE(Db()->QueryAllBuddies(&rows));
  bool found = false;
  for (const orva_data::BuddyDBRecord_s& row : rows) {
    if (row.jid != Full("ann")) continue;
    found = true;
    EXPECT_EQ(L"31", row.vcardVersion);
    EXPECT_EQ("Ann Ähnlich", VText(row.firstName));
  }
  EXPECT_TRUE(found);

  Answer(0, texts[1]);
  EXPECT_EQ(Run({"ann"}), (std::vector<std::string>{"result ann@core.invalid 3/31"}));
  EXPECT_EQ(1, Buddy("ann")->GetVCardFetchState());
  EXPECT_EQ("Ann Ähnlich", VText(Buddy("ann")->GetFirstName()));
}

// The cards and answers are personal data: the log names the request and the user and gives
// the element's length, never its text.
TEST_F(ServiceVCardTest, TheLogCarriesLengthsNotCards) {
  const std::vector<std::string> texts = PythonJsonLines(
      {"{'result': 0, 'data': ['Secret Name', {'jid': 'ann', 'vcard': '<x>Secret Name</x>', 'lastModified': '1'}, "
       "{'jid': 'bob', 'note': 'Secret Name'}]}"});
  Answer(0, texts[0]);
  const tqn::test::log_capture log;
  EXPECT_EQ(Run({"ann", "bob"}), (std::vector<std::string>{"result ann@core.invalid 1", "result bob@core.invalid 1"}));
  const std::string prefix = "[COrvaMessenger::MicroService_OnRetrieveVcardInfo]xms_vcard--, ";
  const std::string id = ids.at(0);
  EXPECT_EQ(1u, log.count("INFO", prefix + "vcard item is not an object, reqID:" + id + ", json length:13"));
  EXPECT_EQ(1u, log.count("INFO", prefix + "ParseVCardData failed, reqID:" + id + ", json length:61, jid:ann@core.invalid"));
  EXPECT_EQ(1u, log.count("INFO", prefix + "response json is invalid, reqID:" + id + ", json length:34, jid:bob@core.invalid"));
  EXPECT_EQ(0u, log.count("INFO", "Secret Name"));
}

// Without an XMPP client no card is parsed and nothing reaches a buddy.
TEST_F(ServiceVCardTest, WithoutAnXmppClientNothingIsApplied) {
  const testing::XmppClientFactory before = testing::SetXmppClientFactory([]() -> tqn_xmpp::ITQNXmppClient* { return nullptr; });
  testing::TestMessenger bare;
  testing::SetXmppClientFactory(before);
  auto* request = new XMS_QueryFetchVCards(&bare);
  request->resultCode = 0;
  request->responseText = Jvt::CStringA(
      PythonJsonLines({"{'result': 0, 'data': [{'jid': 'ann', 'vcard': \"" + Card("", "Ann") + "\", 'lastModified': '1'}]}"})[0].c_str());
  request->Complete();  // the handler frees it
  EXPECT_TRUE(bare.vcardEvents.empty());
}

}  // namespace service_vcard
}  // namespace ns_orva_messager

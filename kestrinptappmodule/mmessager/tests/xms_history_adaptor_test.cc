// The message-service history adaptor: what it reads from a stanza (beside Python's reader), the
// stanzas it refuses, the decoration by the XMPP client stand-in, the tracking of requests and
// sessions, the events per request type and their listeners, and the single-session fetch over
// real database files.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

std::string U(const CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

std::vector<std::string> Us(const std::vector<CStringW>& v) {
  std::vector<std::string> out;
  for (const CStringW& s : v) out.push_back(U(s));
  return out;
}

// Runs the Python script on the input and parses what it prints as JSON. The input goes through a
// temporary file, whose name is the same for each call, so calls must not overlap. A failure is
// recorded but the function still returns, which is why the caller checks the size of the answer.
Json::Value Peer(const std::string& mode, const std::string& input) {
  const std::string path = tqn::test::tmp_path("xms_peer_input");
  EXPECT_TRUE(tqn::test::write_file(path, input));
  const std::string out = tqn::test::sh_out(std::string(MM_PYTHON) + " " + MM_XMS_PEER + " " + mode + " " + path);
  Json::Value v;
  std::string errors;
  EXPECT_TRUE(tqn::json::parse(out, &v, &errors)) << out << ": " << errors;
  return v;
}

// Builds the smallest useful chat stanza: the adaptor takes the message id from the root and the
// server time from t. The id is inserted without escaping, so it must not contain markup
// characters.
std::string Stanza(const std::string& id, int64_t t) {
  return "<message id=\"" + id + "\" type=\"chat\"><body>hi</body><qmext t=\"" + std::to_string(t) + "\"/></message>";
}

// Leaves the client unset, so a test that wants a decorated stanza back must assign one. The value
// is part of the key, and for type 2 it carries the page flags.
XMSMessageParam_s Param(int32_t type, const char* requestId, const wchar_t* session, const std::string& stanza,
                        int32_t isLast = 0, int64_t value = 0) {
  XMSMessageParam_s p;
  p.key.kind = type;
  p.key.requestId = requestId;
  p.key.value = value;
  p.sessionId = session;
  p.stanza = CStringA(stanza);
  p.isLast = isLast;
  return p;
}

// Gives the same key that Param puts into a tracked message, so that MessageReady can find its
// request.
XMSMessageID_s Key(int32_t type, const char* requestId, int64_t value = 0) {
  XMSMessageID_s k;
  k.kind = type;
  k.requestId = requestId;
  k.value = value;
  return k;
}

// Keeps a copy of each event. If a log is given, it also appends its name there, so several
// listeners sharing one log reveal the order of their calls. The log is not owned and must outlive
// the listener.
struct RecordingListener : EventListener {
  explicit RecordingListener(std::string n, std::vector<std::string>* log = nullptr) : name(std::move(n)), order(log) {}
  void OnEvent(const XMSAdaptorEvent_s& e) override {
    events.push_back(e);
    if (order != nullptr) order->push_back(name);
  }
  std::string name;
  std::vector<std::string>* order;
  std::vector<XMSAdaptorEvent_s> events;
};

// --- What the adaptor reads -----------------------------------------------------------------

TEST(XMSHistoryAdaptorReadTest, TrackingReadsWhatPythonsReaderReads) {
  // Covers namespaces, prefixes, escapes, CDATA, nested and repeated qmext elements, missing
  // values and broken markup. No expected results are written here, because the Python reader
  // supplies them.
  const std::vector<std::string> corpus = {
      R"(<message id="a1" to="x@h"><qmext t="1700000000001"/></message>)",
      R"(<message to="x@h" type="chat" id="a2"><body>b</body><qmext t="1700000000002" s="1"/></message>)",
      R"(<message xmlns="jabber:client" id="a3"><qmext xmlns="orva:ext" t="3"/></message>)",
      R"(<message id="a4"><x:qmext xmlns:x="orva:ext" t="4"/></message>)",
      R"(<message id="a&amp;5&#x41;"><qmext t="5"/></message>)",
      R"(<message id="a6"><body/></message>)",
      R"(<message id="a7"><qmext t=""/></message>)",
      R"(<message id="a8"><body>x</body><other t="1"/><qmext t="8"/><qmext t="9"/></message>)",
      R"(<message id="a9"><body><![CDATA[<qmext t="1"/>]]></body></message>)",
      R"(<message id="a10"><body><qmext t="1"/></body></message>)",
      R"(<message><qmext t="11"/></message>)",
      R"(<message id='a12'><qmext t='12'></qmext></message>)",
      "<?xml version=\"1.0\"?><message id=\"a13\"><!-- c --><qmext t=\"13\"/></message>",
      R"(<message id="a14"><qmext t="14"></message>)",
      R"(<message id="a15"><qmext t="15"/>)",
      "<message id=\"\xC3\xA9t\xC3\xA9\"><qmext t=\"16\"/></message>",
      R"(<message id="a17"><qmext t="notanumber"/></message>)",
  };
  Json::Value array(Json::arrayValue);
  for (const std::string& s : corpus) array.append(s);
  // The whole corpus goes to Python in one run as a JSON array. Answer i belongs to stanza i, so
  // the sizes must agree before the loop indexes into it.
  const Json::Value expected = Peer("track", Json::FastWriter().write(array));
  ASSERT_EQ(expected.size(), corpus.size());

  XMSHistoryMessageAdaptor adaptor;
  for (size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE(corpus[i]);
    // Each stanza gets its own request number, such as 102 for the third, so that records from an
    // earlier one cannot satisfy a later check.
    const std::string req = std::to_string(100 + i);
    adaptor.TrackMessage(Param(1, req.c_str(), L"s@h", corpus[i], 1));
    std::vector<XMSTrackRecord_s> records;
    const bool tracked = adaptor.CollectMessages(CStringA(req), L"s@h", records);
    const Json::Value& e = expected[static_cast<Json::ArrayIndex>(i)];
    int64_t t = 0;
    // Tracking needs a non-empty id and a time that converts to something other than zero. The
    // null test comes first because a null answer has no elements to read.
    const bool pythonTracks = !e.isNull() && !e[0].asString().empty() &&
                              Jvt::StringToInt64(e[1].asString(), &t) && t != 0;
    ASSERT_EQ(tracked, pythonTracks);
    if (!tracked) continue;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(U(records[0].messageId), e[0].asString());
    EXPECT_EQ(records[0].serverTime, t);
    EXPECT_EQ(records[0].isLast, 1);
  }
}

TEST(XMSHistoryAdaptorReadTest, RefusedStanzasGiveNothingAndTrackNothing) {
  // The client comes from a factory and must go back through its matching destroy function, so the
  // pointer carries that as its deleter.
  std::unique_ptr<tqn_xmpp::ITQNXmppClient, void (*)(tqn_xmpp::ITQNXmppClient*)> client(
      tqn_xmpp::CreateXmppClient(), tqn_xmpp::DestroyXmppClient);
  ASSERT_NE(client, nullptr);
  std::string deep;
  // The nested elements sit inside the message element, which makes 65 levels in all.
  for (int i = 0; i < 64; ++i) deep += "<x>";
  for (int i = 0; i < 64; ++i) deep += "</x>";
  // The body alone is 1,048,576 characters, so the stanza as a whole is larger than that.
  std::string large = R"(<message id="big"><qmext t="7"/><body>)" + std::string((1 << 20), 'a') + "</body></message>";
  struct Case {
    const char* name;
    std::string stanza;
  };
  const Case cases[] = {
      {"presence", R"(<presence id="p1"><qmext t="1"/></presence>)"},
      {"iq", R"(<iq id="i1" type="set"><qmext t="1"/></iq>)"},
      {"too deep", R"(<message id="d1"><qmext t="1"/>)" + deep + "</message>"},
      {"too large", large},
      {"malformed", R"(<message id="m1"><qmext t="1"/>)"},
      {"two elements", R"(<message id="m2"><qmext t="1"/></message><message id="m3"/>)"},
      {"empty", ""},
      {"not UTF-8", "<message id=\"a\xE0\"><qmext t=\"1\"/></message>"},
      {"truncated character at the end", "<message id=\"a\"><qmext t=\"1\"/></message><b c=\"\xE0"},
  };
  XMSHistoryMessageAdaptor adaptor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMSMessageParam_s p = Param(1, "500", L"s@h", c.stanza, 1);
    // A client is set so that an empty answer can only mean a refused stanza; without one the
    // answer would be empty for valid input too.
    p.client = client.get();
    EXPECT_TRUE(adaptor.ConvertMessage(p).IsEmpty());
    EXPECT_FALSE(adaptor.IsTracking(CStringA("500")));
    // A refused stanza must leave neither tracking nor a request entry, which also lets all the
    // cases share request 500.
    EXPECT_FALSE(adaptor.HasRequestParam(CStringA("500")));
  }
  // One level less than the bound is a stanza like any other.
  std::string fits;
  // Together with the message element, 62 nested elements make 63 levels.
  for (int i = 0; i < 62; ++i) fits += "<x>";
  for (int i = 0; i < 62; ++i) fits += "</x>";
  XMSMessageParam_s p = Param(1, "501", L"s@h", R"(<message id="ok"><qmext t="1"/>)" + fits + "</message>", 1);
  p.client = client.get();
  EXPECT_FALSE(adaptor.ConvertMessage(p).IsEmpty());
  EXPECT_TRUE(adaptor.IsTracking(CStringA("501")));
}

TEST(XMSHistoryAdaptorReadTest, TheDecoratedStanzaCarriesTheFourTextsInOrder) {
  std::unique_ptr<tqn_xmpp::ITQNXmppClient, void (*)(tqn_xmpp::ITQNXmppClient*)> client(
      tqn_xmpp::CreateXmppClient(), tqn_xmpp::DestroyXmppClient);
  ASSERT_NE(client, nullptr);
  XMSHistoryMessageAdaptor adaptor;
  // Type 2, request 4711, last 1 and value 3 are the inputs that must reappear as the four texts;
  // the last flag is written as the word true.
  XMSMessageParam_s p = Param(2, "4711", L"s@h", Stanza("m1", 1700000000123), 1, 3);
  p.client = client.get();
  const CStringA out = adaptor.ConvertMessage(p);
  ASSERT_FALSE(out.IsEmpty());
  const Json::Value v = Peer("decorated", std::string(out.GetString()));
  EXPECT_EQ(v["tag"].asString(), "{orva:history}history");
  EXPECT_EQ(v["last"].asString(), "true");
  EXPECT_EQ(v["value"].asString(), "3");
  EXPECT_EQ(v["type"].asString(), "2");
  EXPECT_EQ(v["id"].asString(), "4711");
  // The original message is wrapped as the single child and keeps its own id.
  ASSERT_EQ(v["inner"].size(), 1u);
  EXPECT_EQ(v["inner_id"].asString(), "m1");
  EXPECT_TRUE(adaptor.IsTracking(CStringA("4711")));

  // Without a client the answer is empty but the message is tracked.
  XMSMessageParam_s bare = Param(1, "4712", L"s@h", Stanza("m2", 5), 0);
  // Tracking does not depend on the client, so the later MessageReady still works for a message
  // that could not be decorated.
  EXPECT_TRUE(adaptor.ConvertMessage(bare).IsEmpty());
  EXPECT_TRUE(adaptor.IsTracking(CStringA("4712")));
}

// --- Listeners -------------------------------------------------------------------------------

TEST(XMSHistoryAdaptorListenersTest, EventsReachTheListenersOfTheirTypeInListOrder) {
  EventListenerMgrImp mgr;
  std::vector<std::string> order;
  RecordingListener a("a", &order), b("b", &order), other("other", &order);
  mgr.AddListener(1, &a);
  mgr.AddListener(1, &b);
  // Registering a second time adds a second entry, so a is called twice, once before and once
  // after b.
  mgr.AddListener(1, &a);
  mgr.AddListener(3, &other);
  XMSAdaptorEvent_s e;
  e.key.kind = 1;
  mgr.NotifyEvent(e);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a"}));

  order.clear();
  // One removal takes out both entries of a, which leaves only b.
  mgr.RemoveListener(1, &a);
  mgr.NotifyEvent(e);
  EXPECT_EQ(order, std::vector<std::string>{"b"});
  e.key.kind = 5;  // nobody listens
  mgr.NotifyEvent(e);
  EXPECT_EQ(order, std::vector<std::string>{"b"});
}

// --- Tracking and events -----------------------------------------------------------------------

class XMSHistoryAdaptorEventsTest : public ::testing::Test {
 protected:
  // The listener is registered for types 1 to 7, so an event sent under a wrong type would be
  // recorded as well and fail the checks.
  void SetUp() override {
    for (int type = 1; type <= 7; ++type) adaptor_.GetListenerMgr()->AddListener(type, &listener_);
  }
  // Only tracks the message through TrackMessage. No stanza is decorated, so these tests need no
  // client.
  void Convert(int32_t type, const char* req, const wchar_t* session, const std::string& id, int64_t t,
               int32_t isLast, int64_t value = 0) {
    adaptor_.TrackMessage(Param(type, req, session, Stanza(id, t), isLast, value));
  }
  XMSHistoryMessageAdaptor adaptor_;
  RecordingListener listener_{"l"};
};

TEST_F(XMSHistoryAdaptorEventsTest, ASearchLikeRequestReportsItsSessionWhenTheLastMessageIsReady) {
  struct Case {
    int32_t type;
    int32_t code;
    int64_t time;
  };
  // Type 1 reports its own code while the others report 0. Only type 6 fills in the time, which is
  // 30, the server time of its last message.
  for (const Case& c : {Case{1, 100000200, 0}, Case{3, 0, 0}, Case{4, 0, 0}, Case{5, 0, 0}, Case{6, 0, 30}}) {
    SCOPED_TRACE(c.type);
    listener_.events.clear();
    const std::string req = "7" + std::to_string(c.type);
    // The message marked last arrives first, and the other two are not in time order either. The
    // ids expected below are therefore sorted by server time and do not follow arrival.
    Convert(c.type, req.c_str(), L"s@h", "m30", 30, 1);
    Convert(c.type, req.c_str(), L"s@h", "m10", 10, 0);
    Convert(c.type, req.c_str(), L"s@h", "m20", 20, 0);
    adaptor_.MessageReady(20, Key(c.type, req.c_str()));  // not the last one
    EXPECT_TRUE(listener_.events.empty());
    adaptor_.MessageReady(30, Key(c.type, req.c_str()));
    ASSERT_EQ(listener_.events.size(), 1u);
    const XMSAdaptorEvent_s& e = listener_.events[0];
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.key.kind, c.type);
    EXPECT_EQ(U(e.sessionId), "s@h");
    EXPECT_EQ(Us(e.returnedIds), (std::vector<std::string>{"m10", "m20", "m30"})) << "server-time order";
    EXPECT_EQ(e.time, c.time);
    // Reporting the only session ends the tracking, but the request's parameters stay available.
    EXPECT_FALSE(adaptor_.IsTracking(CStringA(req)));
    EXPECT_TRUE(adaptor_.HasRequestParam(CStringA(req))) << "the request map keeps its entry";
  }
}

TEST_F(XMSHistoryAdaptorEventsTest, ARequestOverSeveralSessionsEndsWhenEachHasReported) {
  // Each session has its own last message, so each reports separately. Time 10 completes a@h and
  // leaves the request tracked for b@h; time 20 completes that one and ends the request.
  Convert(1, "9", L"a@h", "a1", 10, 1);
  Convert(1, "9", L"b@h", "b1", 20, 1);
  adaptor_.MessageReady(10, Key(1, "9"));
  EXPECT_EQ(listener_.events.size(), 1u);
  EXPECT_TRUE(adaptor_.IsTracking(CStringA("9")));
  adaptor_.MessageReady(20, Key(1, "9"));
  ASSERT_EQ(listener_.events.size(), 2u);
  EXPECT_EQ(U(listener_.events[1].sessionId), "b@h");
  EXPECT_FALSE(adaptor_.IsTracking(CStringA("9")));
}

TEST_F(XMSHistoryAdaptorEventsTest, OneTimeTwiceInASessionKeepsTheSecondMessage) {
  Convert(1, "11", L"s@h", "first", 10, 0);
  // Messages of a session are keyed by server time, so a second one at time 10 replaces the first.
  Convert(1, "11", L"s@h", "second", 10, 1);
  std::vector<CStringW> ids;
  ASSERT_TRUE(adaptor_.CollectMessages(CStringA("11"), L"s@h", ids));
  EXPECT_EQ(Us(ids), std::vector<std::string>{"second"});
}

TEST_F(XMSHistoryAdaptorEventsTest, UntrackedMessagesAndEmptyKeysDoNothing) {
  // One stanza has no qmext element and the other has an empty time. Both are dropped before a
  // request entry is tracked, so MessageReady for request 12 finds nothing.
  adaptor_.TrackMessage(Param(1, "12", L"s@h", R"(<message id="x"><body/></message>)", 1));
  adaptor_.TrackMessage(Param(1, "12", L"s@h", R"(<message id="y"><qmext t=""/></message>)", 1));
  EXPECT_FALSE(adaptor_.IsTracking(CStringA("12")));
  adaptor_.MessageReady(5, Key(1, "12"));
  Convert(1, "13", L"s@h", "z", 5, 1);
  // A zero time or an empty request id is ignored, so the valid message in request 13 stays
  // tracked and unreported.
  adaptor_.MessageReady(0, Key(1, "13"));
  adaptor_.MessageReady(5, Key(1, ""));
  EXPECT_TRUE(listener_.events.empty());
  EXPECT_TRUE(adaptor_.IsTracking(CStringA("13")));
}

TEST_F(XMSHistoryAdaptorEventsTest, AMarkMessageRequestReportsItsSessionsAtItsLastMessage) {
  // For type 7 the last flag closes the whole request, not one session. b@h never gets such a
  // message, yet it is reported together with a@h in a single event once time 30 is ready.
  Convert(7, "20", L"a@h", "a1", 10, 0);
  Convert(7, "20", L"b@h", "b1", 20, 0);
  Convert(7, "20", L"a@h", "a2", 30, 1);
  adaptor_.MessageReady(20, Key(7, "20"));
  EXPECT_TRUE(listener_.events.empty());
  adaptor_.MessageReady(30, Key(7, "20"));
  ASSERT_EQ(listener_.events.size(), 1u);
  const XMSAdaptorEvent_s& e = listener_.events[0];
  EXPECT_EQ(e.code, 0);
  ASSERT_EQ(e.sessionMessages.size(), 2u);
  EXPECT_EQ(Us(e.sessionMessages.at(L"a@h")), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(Us(e.sessionMessages.at(L"b@h")), std::vector<std::string>{"b1"});
  EXPECT_FALSE(adaptor_.IsTracking(CStringA("20")));

  // An empty result reaches the listeners with its code; other types are not reported so.
  listener_.events.clear();
  // Of these three calls only the first gets through: the second has another type and the third
  // has no request id. The code 5 is passed on unchanged.
  adaptor_.ReportEmptyResult(Key(7, "21"), {}, 5);
  adaptor_.ReportEmptyResult(Key(1, "22"), {}, 5);
  adaptor_.ReportEmptyResult(Key(7, ""), {}, 5);
  ASSERT_EQ(listener_.events.size(), 1u);
  EXPECT_EQ(listener_.events[0].code, 5);
}

// --- History pages over the data model ----------------------------------------------------------

class CountingSessions : public IOrvaChatSessionContainer {
 public:
  // Wraps the model without owning it, so the model must outlive this object.
  explicit CountingSessions(COrvaMessengerData* model) : model_(model) {}
  // Hides one chosen session from lookups only. GetOrCreateSession still reaches the model for
  // that same id.
  IOrvaChatSession* FindChatSessionByID(const CStringW& id) override {
    return id == hidden ? nullptr : model_->FindChatSessionByID(id);
  }
  IOrvaChatSession* GetOrCreateSession(int32_t& created, const CStringW& id) override {
    return model_->GetOrCreateSession(created, id);
  }
  // Records the call and then forwards it, so the model's real sorting still takes place.
  void SortSessions(int32_t* changed, ns_im_notification::NotificationSettingMgrImpl* source) override {
    ++sorts;
    lastSource = source;
    model_->SortSessions(changed, source);
  }
  COrvaMessengerData* model_;
  CStringW hidden;  // a session this container does not know
  int sorts = 0;
  ns_im_notification::NotificationSettingMgrImpl* lastSource = nullptr;
};

class XMSHistoryAdaptorPagesTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    // Stores m1 and m3 for ann@h and leaves out m2, which Page nevertheless returns. The message
    // time is a thousand times the server time, so 1000 becomes 1000000.
    Start([](DB* db) {
      SaveBuddies(db, {L"ann@h"});
      for (const auto& [id, t] : std::vector<std::pair<const wchar_t*, int64_t>>{{L"m1", 1000}, {L"m3", 3000}}) {
        orva_data::MessageDBRecordEx_s row;
        row.messageId = id;
        row.peerJid = L"ann@h";
        row.isMine = 0;
        row.serverTime = CStringW(std::to_wstring(t));
        row.messageTime = t * 1000;
        ASSERT_TRUE(db->AddMessage(row));
      }
    });
    // The container wraps model_, so it is created after Start has filled the database, and the
    // adaptor is then given the wrapper for sessions but the model itself for messages.
    sessions_ = std::make_unique<CountingSessions>(model_.get());
    adaptor_ = std::make_unique<XMSHistoryMessageAdaptor>(&sink_);
    adaptor_->SetSessionContainer(sessions_.get());
    adaptor_->SetMessageContainer(model_.get());
    // Only type 2 is listened to, since all the requests in these tests are of that type.
    adaptor_->GetListenerMgr()->AddListener(2, &listener_);
  }
  // Three returned messages of which the second is not stored.
  void Page(const char* req, const wchar_t* session, int64_t flags) {
    // The messages come newest first and the oldest, m1, is marked last. MessageReady with time
    // 1000 is therefore what completes the page.
    adaptor_->TrackMessage(Param(2, req, session, Stanza("m3", 3000), 0, flags));
    adaptor_->TrackMessage(Param(2, req, session, Stanza("m2", 2000), 0, flags));
    adaptor_->TrackMessage(Param(2, req, session, Stanza("m1", 1000), 1, flags));
  }
  // Declared before the adaptor, which holds a pointer to it, so that the adaptor is destroyed
  // first.
  std::unique_ptr<CountingSessions> sessions_;
  std::unique_ptr<XMSHistoryMessageAdaptor> adaptor_;
  RecordingListener listener_{"pages"};
};

TEST_F(XMSHistoryAdaptorPagesTest, ASingleSessionFetchLooksUpTheStoredMessagesAndReports) {
  int32_t created = 0;
  // The session is created beforehand so that the lookup succeeds and the fetch takes the path for
  // a known session.
  ASSERT_NE(model_->GetOrCreateSession(created, L"ann@h"), nullptr);
  // The log may already hold this line, so the test compares the count before and after instead of
  // expecting exactly one.
  const int missingBefore = tqn::test::count_in_log("cannot find msg for session:ann@h, guid:m2");
  Page("30", L"ann@h", kXMSPageSingleSession);
  adaptor_->MessageReady(1000, Key(2, "30", kXMSPageSingleSession));

  EXPECT_EQ(tqn::test::count_in_log("cannot find msg for session:ann@h, guid:m2"), missingBefore + 1);
  ASSERT_EQ(listener_.events.size(), 1u);
  EXPECT_EQ(listener_.events[0].code, 0);
  // The returned ids list m2 even though it is not stored; its absence shows only in the log line.
  EXPECT_EQ(Us(listener_.events[0].returnedIds), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_NE(model_->FindMessage(L"ann@h", L"m3"), nullptr) << "the stored messages were loaded";
  EXPECT_EQ(sessions_->sorts, 0);
  EXPECT_FALSE(adaptor_->IsTracking(CStringA("30")));
}

TEST_F(XMSHistoryAdaptorPagesTest, AFetchForAnUnknownSessionRefreshesTheListAndReportsTheStoredIds) {
  // With the session hidden, the fetch cannot find it and sorts the session list instead. The
  // event then lists all three returned ids and, separately, the two that are stored.
  sessions_->hidden = L"ann@h";
  Page("31", L"ann@h", kXMSPageSingleSession | kXMSPageNewest);
  adaptor_->MessageReady(1000, Key(2, "31", kXMSPageSingleSession | kXMSPageNewest));
  ASSERT_EQ(listener_.events.size(), 1u);
  EXPECT_EQ(Us(listener_.events[0].returnedIds), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(Us(listener_.events[0].storedIds), (std::vector<std::string>{"m1", "m3"}));
  EXPECT_EQ(sessions_->sorts, 1);
  EXPECT_EQ(sessions_->lastSource, &settings_) << "ordered by the messenger's notification settings";
}

TEST_F(XMSHistoryAdaptorPagesTest, ARefreshOfTheSessionListSortsOnceAndDropsTheTracking) {
  // Both flags are set to show which one wins: the refresh sorts the list, and no event is sent
  // for the single session.
  Page("32", L"ann@h", kXMSPageRefreshSessions | kXMSPageSingleSession);
  adaptor_->MessageReady(1000, Key(2, "32", kXMSPageRefreshSessions | kXMSPageSingleSession));
  EXPECT_EQ(sessions_->sorts, 1);
  EXPECT_TRUE(listener_.events.empty()) << "a refresh is not a single fetch";
  EXPECT_FALSE(adaptor_->IsTracking(CStringA("32")));
}

TEST_F(XMSHistoryAdaptorPagesTest, PageSessionsAreDroppedOneByOne) {
  // No page flags are set and each session has its own last message. Time 4000 belongs to bob@h
  // and drops only that session; time 1000 then drops ann@h and with it the tracking, while the
  // request's parameters remain.
  adaptor_->TrackMessage(Param(2, "33", L"ann@h", Stanza("m1", 1000), 1, 0));
  adaptor_->TrackMessage(Param(2, "33", L"bob@h", Stanza("b1", 4000), 1, 0));
  adaptor_->MessageReady(4000, Key(2, "33"));
  std::vector<CStringW> sessions;
  ASSERT_TRUE(adaptor_->CollectSessions(CStringA("33"), sessions));
  EXPECT_EQ(Us(sessions), std::vector<std::string>{"ann@h"});
  adaptor_->MessageReady(1000, Key(2, "33"));
  EXPECT_FALSE(adaptor_->IsTracking(CStringA("33")));
  EXPECT_TRUE(adaptor_->HasRequestParam(CStringA("33")));
}

TEST_F(XMSHistoryAdaptorPagesTest, StoredCounterpartsSkipMissingMessages) {
  std::vector<XMSTrackRecord_s> records(3);
  records[0].messageId = L"m1";
  records[1].messageId = L"nope";
  records[2].messageId = L"m3";
  std::vector<IOrvaMessage*> out;
  // One missing id makes the result false, but the messages that were found are still delivered,
  // in the order of the records. Callers must not take false to mean an empty output.
  EXPECT_FALSE(MessageIDConvertor::SearchedMessagesToStoredMessages(records, L"ann@h", out, model_.get()));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(U(out[0]->GetMessageID()), "m1");
  EXPECT_EQ(U(out[1]->GetMessageID()), "m3");
  // Cleared so that the next check sees only what the lookup for bob@h adds, which is nothing,
  // since m1 and m3 belong to ann@h.
  out.clear();
  EXPECT_FALSE(MessageIDConvertor::SearchedMessagesToStoredMessages(records, L"bob@h", out, model_.get()))
      << "another session's message is not this session's";
  EXPECT_TRUE(out.empty());
  // Without a message container the lookup returns false and does not dereference the null
  // pointer.
  EXPECT_FALSE(MessageIDConvertor::SearchedMessagesToStoredMessages(records, L"ann@h", out, nullptr));
}

}  // namespace
}  // namespace ns_orva_messager

// The read state of sessions with a recording sink that resolves keys as the messenger does
// (group session first, then the one-to-one session, in the domain "host").
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

// Checks how a CReadStateMgr matches listed read states to sessions, judges messages read or
// unread and moves read times forward. The fixture hands the manager a sink whose session set
// decides which keys resolve and which writes down every report as a line of text. A listed entry
// whose key resolves is reported at once, while one that does not resolve waits in Pending() until
// its own session takes it. The sink looks keys up in the set as it stands at the call, so each
// test must fill sessions before the step that depends on them.
std::string ReadStateU(const CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

class Sink : public IReadStateSink {
 public:
  // Logs the call whether or not the session exists, so an update for a session missing from the
  // set still shows up in calls.
  void OnSessionReadedTimeUpdated(int32_t& found, const CStringW& id, int64_t t, int32_t initial) override {
    found = sessions.count(id) != 0 ? 1 : 0;
    calls.push_back("read " + ReadStateU(id) + " " + std::to_string(t) + " " + std::to_string(initial));
  }
  bool FindRealSessionID(const CStringW& key, CStringW& out) override {
    for (const wchar_t* suffix : {L"@conference.host", L"@host"}) {
      CStringW id = key;
      id += suffix;
      if (sessions.count(id) != 0) {
        out = id;
        return true;
      }
    }
    // On a miss, out keeps what the caller passed in.
    return false;
  }
  void SessionsHaveUnreadMessages(const std::vector<SessionReadTime_s>& list, int32_t initial) override {
    // Builds one line per call, such as "unread1: alice@host=500/2": the initial flag, then
    // id=read time/unread count for each session in list order.
    std::string c = "unread" + std::to_string(initial) + ":";
    for (const auto& s : list) c += " " + ReadStateU(s.sessionId) + "=" + std::to_string(s.readTime) + "/" + std::to_string(s.value);
    calls.push_back(c);
  }
  std::set<CStringW> sessions;
  std::vector<std::string> calls;
};

SessionReadState_s Entry(const wchar_t* key, int64_t t, int32_t unread = 0) {
  SessionReadState_s e;
  e.key = key;
  e.readTime = t;
  e.unreadCount = unread;
  return e;
}

class ReadStateTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr_.SetSink(&sink_); }
  // Declared before mgr_ and so destroyed after it, which keeps the manager's sink pointer valid
  // for the manager's whole life.
  Sink sink_;
  CReadStateMgr mgr_;
};

TEST_F(ReadStateTest, TheListResolvesKeysAndReportsTheResolvedOnes) {
  sink_.sessions = {L"alice@host", L"team@conference.host"};
  int32_t refresh = 0;
  std::set<CStringW> ids;
  // bob has no session in the sink, so that entry appears in neither ids nor the reports and is
  // kept as pending.
  mgr_.InitReadStates({Entry(L"alice", 500, 2), Entry(L"bob", 600, 3), Entry(L"team", 700, 1)}, 1000, refresh, ids);
  EXPECT_EQ(refresh, 1);
  EXPECT_EQ(ids, (std::set<CStringW>{L"alice@host", L"team@conference.host"}));
  // The resolved entries are first reported one by one as read, then together in a single unread
  // report. The initial flag is 1 because they come from the list.
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"read alice@host 500 1", "read team@conference.host 700 1",
                                                   "unread1: alice@host=500/2 team@conference.host=700/1"}));
  ASSERT_EQ(mgr_.Pending().size(), 1u);
  EXPECT_EQ(ReadStateU(mgr_.Pending()[0].key), "bob");
  ASSERT_NE(mgr_.FindReadState(L"alice@host"), nullptr);
  EXPECT_EQ(mgr_.FindReadState(L"alice@host")->unreadCount, 2);
  // States are stored under the resolved id, so the bare key finds nothing.
  EXPECT_EQ(mgr_.FindReadState(L"alice"), nullptr);
}

TEST(ReadStateNoSink, TheListNeedsASink) {
  CReadStateMgr mgr;
  int32_t refresh = 0;
  std::set<CStringW> ids;
  // With nobody to resolve keys the whole list is dropped: 1000 does not become the default time
  // and the entry does not wait as pending.
  mgr.InitReadStates({Entry(L"a", 5)}, 1000, refresh, ids);
  EXPECT_EQ(mgr.DefaultReadTime(), 0);
  EXPECT_TRUE(mgr.Pending().empty());
}

TEST_F(ReadStateTest, MessagesOfUnlistedSessionsAreReadUpToTheListsTime) {
  sink_.sessions = {L"alice@host", L"zero@host"};
  int32_t refresh = 0;
  std::set<CStringW> ids;
  mgr_.InitReadStates({Entry(L"alice", 500), Entry(L"zero", 0)}, 1000, refresh, ids);
  struct Case {
    const wchar_t* session;
    const wchar_t* time;
    bool read;
  };
  // The limit is inclusive: with read time 500, a message at 500 is read and one at 501 is not. A
  // time that is no number, an empty time and an empty session all count as unread.
  const Case cases[] = {
      {L"other@host", L"1000", true},  {L"other@host", L"1001", false},  // unlisted: the list's time
      {L"zero@host", L"1000", true},   {L"zero@host", L"1001", false},   // read time 0 is missing
      {L"alice@host", L"500", true},   {L"alice@host", L"501", false},
      {L"alice@host", L"abc", false},  {L"alice@host", L"", false},      {L"", L"1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mgr_.IsMessageRead(c.session, c.time), c.read) << ReadStateU(c.session) << " " << ReadStateU(c.time);
  }
}

TEST_F(ReadStateTest, ReadTimesNeverMoveBack) {
  mgr_.UpdateReadTime(L"a@host", 100);
  // Drops the reports of the first update, so the emptiness check below covers just the four calls
  // that follow.
  sink_.calls.clear();
  mgr_.UpdateReadTime(L"a@host", 50);
  mgr_.UpdateReadTime(L"a@host", 100);
  mgr_.UpdateReadTime(L"a@host", 0);
  mgr_.UpdateReadTime(L"", 500);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(mgr_.FindReadState(L"a@host")->readTime, 100);

  // The highest time that parses is used: x is skipped and 9 beats the later 7. Below the stored
  // 100 it changes nothing.
  mgr_.UpdateReadTimeFromMessages(L"a@host", {L"5", L"9", L"x", L"7"});
  EXPECT_EQ(mgr_.FindReadState(L"a@host")->readTime, 100);
  mgr_.UpdateReadTimeFromMessages(L"b@host", {L"5", L"9", L"x", L"7"});
  EXPECT_EQ(mgr_.FindReadState(L"b@host")->readTime, 9);
  // Outside the list the unread report comes before the read one, and both carry initial 0.
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"unread0: b@host=9/0", "read b@host 9 0"}));
}

TEST_F(ReadStateTest, APendingKeyBelongsOnlyToItsOwnSession) {
  int32_t refresh = 0;
  std::set<CStringW> ids;
  mgr_.InitReadStates({Entry(L"bob", 700, 4), Entry(L"team", 800, 5)}, 1000, refresh, ids);
  ASSERT_EQ(mgr_.Pending().size(), 2u);

  // Sessions made after the list arrived.
  sink_.sessions = {L"bobby@host", L"team-bob@conference.host", L"bob@host", L"team@host",
                    L"team@conference.host"};
  int32_t unread = 0;
  int64_t time = 0;
  // bob is the start of bobby and the end of team-bob, so matching on part of the id would hand
  // the entry to the wrong session.
  EXPECT_FALSE(mgr_.TakePendingReadState(L"bobby@host", unread, time));
  EXPECT_FALSE(mgr_.TakePendingReadState(L"team-bob@conference.host", unread, time));
  // The one-to-one "team@host" shares the part with the group the key resolves to.
  EXPECT_FALSE(mgr_.TakePendingReadState(L"team@host", unread, time));
  EXPECT_TRUE(mgr_.IsMessageRead(L"bobby@host", L"1000"));  // default time, not bob's 700
  // 701 lies below the default 1000 but above bob's 700, so the answer comes from the pending
  // entry. Asking does not use the entry up, since it can still be taken next.
  EXPECT_FALSE(mgr_.IsMessageRead(L"bob@host", L"701"));     // bob's own read time
  EXPECT_TRUE(mgr_.TakePendingReadState(L"bob@host", unread, time));
  EXPECT_EQ(unread, 4);
  EXPECT_EQ(time, 700);
  EXPECT_FALSE(mgr_.TakePendingReadState(L"bob@host", unread, time));  // taken once
  EXPECT_TRUE(mgr_.TakePendingReadState(L"team@conference.host", unread, time));
  EXPECT_EQ(time, 800);
  EXPECT_TRUE(mgr_.Pending().empty());

  mgr_.ClearReadStates();
  EXPECT_TRUE(mgr_.Resolved().empty());
}

}  // namespace
}  // namespace ns_orva_messager

// The messenger's request trackers: the keyed shapes, call actions, GIF downloads that join a
// running one, file shares and the availability-alert queue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "outside/jvt/testing.h"

namespace ns_orva_messager {
namespace {

// Holds the request trackers to what they store, hand out and log between a request's start and
// its end. The tests put records in under a key or a meeting number, then take, look up or remove
// them and check what is left. Where log text matters, a TrackerLog is created before the tracker
// and collects lines for as long as it lives, so lines from destructors are caught too. The
// capture hook is shared: the constructor sets it and the destructor clears it, so two logs alive
// at once would disturb each other.
class TrackerLog {
 public:
  TrackerLog() {
    outside::jvt::testing::set_log_capture([this](int, const char* line) { lines_.push_back(line); });
  }
  // The hook holds this, so it must be cleared before lines_ is destroyed. That order holds
  // because a destructor's body runs before the members go.
  ~TrackerLog() { outside::jvt::testing::set_log_capture(nullptr); }
  // Counts matching lines, not matches: a line that contains part twice adds one.
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }

 private:
  std::vector<std::string> lines_;
};

TEST(RequestTrackers, EachLogsItsMakingAndEndWithItsAddress) {
  TrackerLog log;
  {
    // The trackers live in an inner block so that their destructors have logged before the
    // counting starts.
    RevokeMsgReqTracker a;
    CallActionTracker b;
    AvailableAlertNotifier c;
  }
  for (const char* name : {"RevokeMsgReqTracker", "CallActionTracker", "AvailableAlertNotifier"}) {
    const std::string cls = std::string("ns_orva_messager::") + name + "::";
    // The constructor text is not contained in the destructor text, where a ~ stands before the
    // second name, so each check counts its own line only.
    EXPECT_EQ(1, log.count(cls + name + " -this-:0x")) << name;
    EXPECT_EQ(1, log.count(cls + "~" + name + " -this-:0x")) << name;
  }
}

// One table over the keyed shapes: which calls succeed and what stays stored.
TEST(RequestTrackers, TrackAndTakeShapes) {
  // One row makes the same call on three trackers, which must agree at each step. A null taken
  // means that the record handed in has to stay empty.
  struct Step {
    const wchar_t* key;
    const wchar_t* value;
    bool track;  // else take
    bool result;
    const wchar_t* taken;  // the value a take hands out
  };
  const std::vector<Step> steps = {
      {L"", L"x", true, false, nullptr},     // an empty key is refused
      {L"r1", L"first", true, true, nullptr},
      {L"r1", L"second", true, false, nullptr},  // a known key keeps the first record
      {L"r2", L"other", true, true, nullptr},
      {L"r1", nullptr, false, true, L"first"},
      {L"r1", nullptr, false, false, nullptr},  // handed out once
      {L"zz", nullptr, false, false, nullptr},
      {L"r2", nullptr, false, true, L"other"},
  };
  RevokeMsgReqTracker revoke;
  EditMsgReqTracker edit;
  GiphyDownloadReqTracker giphy;
  // The rows share the trackers and depend on their order: "second" is refused because "first" is
  // still stored under r1, and the later take of r1 returns "first".
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(i);
    if (s.track) {
      MessageRef_s ref;
      ref.messageId = s.value;
      EditRequestRecord er;
      er.newText = s.value;
      GiphyDownloadRecord gr;
      gr.url = s.value;
      EXPECT_EQ(s.result, revoke.Track(s.key, ref));
      EXPECT_EQ(s.result, edit.Track(s.key, er));
      EXPECT_EQ(s.result, giphy.Track(s.key, gr));
    } else {
      // New records for each take, so one that fails has to leave them empty to match the L"" that
      // a null taken becomes.
      MessageRef_s ref;
      EditRequestRecord er;
      GiphyDownloadRecord gr;
      EXPECT_EQ(s.result, revoke.Take(s.key, ref));
      EXPECT_EQ(s.result, edit.Take(s.key, er));
      EXPECT_EQ(s.result, giphy.Take(s.key, gr));
      const CStringW want = s.taken ? s.taken : L"";
      EXPECT_EQ(want, ref.messageId);
      EXPECT_EQ(want, er.newText);
      EXPECT_EQ(want, gr.url);
    }
  }
  // Both accepted keys, r1 and r2, have been taken by now.
  EXPECT_EQ(0u, revoke.size());

  // Sticker ids: a set; an empty id is not kept.
  StickerReqTracker stickers;
  stickers.Track(L"");
  stickers.Track(L"s");
  // Tracking the same id again adds nothing, so a single take uses it up.
  stickers.Track(L"s");
  EXPECT_EQ(1u, stickers.size());
  EXPECT_TRUE(stickers.Take(L"s"));
  EXPECT_FALSE(stickers.Take(L"s"));
  EXPECT_FALSE(stickers.Take(L""));

  // Add-on commands: the sender's plain assignment replaces an entry.
  AddonCommandMsgTracker addon;
  // Entries() gives access to the stored map itself, so the refusal of known keys seen in the
  // table above does not apply here.
  addon.Entries()[L"a"] = StringTriple_s{{L"cmd1", L"session", L"robot"}};
  addon.Entries()[L"a"] = StringTriple_s{{L"cmd2", L"session", L"robot"}};
  StringTriple_s t;
  EXPECT_FALSE(addon.Take(L"", t));
  EXPECT_TRUE(addon.Take(L"a", t));
  EXPECT_EQ(CStringW(L"cmd2"), t.s[0]);
  EXPECT_FALSE(addon.Take(L"a", t));

  // File-attach listings: keyed by file id, the first request kept, empty parts ignored.
  SyncFileAttachRequestTracker attach;
  attach.Track(L"", L"f");
  attach.Track(L"q", L"");
  // The request id comes first and the file id second. Both calls name file f, so q1 stays and q2
  // is ignored.
  attach.Track(L"q1", L"f");
  attach.Track(L"q2", L"f");
  EXPECT_EQ(1u, attach.size());
  CStringW req;
  EXPECT_FALSE(attach.GetRequestId(L"", req));
  // A lookup leaves the entry in place; Remove is what ends it, as the next two checks show.
  EXPECT_TRUE(attach.GetRequestId(L"f", req));
  EXPECT_EQ(CStringW(L"q1"), req);
  EXPECT_TRUE(attach.Remove(L"f"));
  EXPECT_FALSE(attach.Remove(L"f"));
}

// Fills in each field that Track insists on, so a test can empty one of them at a time.
// sharedFileId is not among them and stays unset.
FileShareRequestInfo_s Share(const wchar_t* req, const wchar_t* session, const wchar_t* msg) {
  FileShareRequestInfo_s s;
  s.requestId = req;
  s.webFileId = L"web";
  s.targetSessionId = L"target";
  s.message.sessionId = session;
  s.message.messageId = msg;
  s.kind = 1;
  return s;
}

TEST(RequestTrackers, FileSharesAreValidatedAndOverwritten) {
  TrackerLog log;
  FileShareMessageTracker t;
  // spoil empties one field of a valid record. The first row leaves the record whole and passes an
  // empty key instead.
  struct Bad {
    const char* what;
    std::function<void(FileShareRequestInfo_s&)> spoil;
    const wchar_t* key;
  };
  const std::vector<Bad> bad = {
      {"key", [](FileShareRequestInfo_s&) {}, L""},
      {"record id", [](FileShareRequestInfo_s& s) { s.requestId = L""; }, L"r"},
      {"web file", [](FileShareRequestInfo_s& s) { s.webFileId = L""; }, L"r"},
      {"target", [](FileShareRequestInfo_s& s) { s.targetSessionId = L""; }, L"r"},
      {"message session", [](FileShareRequestInfo_s& s) { s.message.sessionId = L""; }, L"r"},
      {"message id", [](FileShareRequestInfo_s& s) { s.message.messageId = L""; }, L"r"},
  };
  for (const Bad& b : bad) {
    // Each row starts from a new valid record, so a refusal has exactly one cause.
    FileShareRequestInfo_s s = Share(L"r", L"s", L"m");
    b.spoil(s);
    EXPECT_FALSE(t.Track(b.key, s)) << b.what;
  }
  // Each of the six refusals logs one line, and none of them stores anything.
  EXPECT_EQ(static_cast<int>(bad.size()), log.count("[FileShareMessageTracker::Track] invalid input."));
  EXPECT_EQ(0u, t.size());

  EXPECT_TRUE(t.Track(L"r2", Share(L"r2", L"s", L"m")));
  EXPECT_TRUE(t.Track(L"r1", Share(L"r1", L"s", L"m")));
  // From here on r1 belongs to message m and r2 to m2. Until this replacement both named m, and a
  // search by message could not have told them apart.
  FileShareRequestInfo_s second = Share(L"r2", L"s", L"m2");
  second.sharedFileId = L"produced";
  EXPECT_TRUE(t.Track(L"r2", second));  // replaces
  // r1 was tracked once, so its line appears once, whatever was logged for r2.
  EXPECT_EQ(1, log.count("[FileShareMessageTracker::Track] reqID: r1"));

  FileShareRequestInfo_s out;
  EXPECT_FALSE(t.Get(L"", out));
  EXPECT_FALSE(t.Get(L"none", out));
  ASSERT_TRUE(t.Get(L"r2", out));
  EXPECT_EQ(CStringW(L"produced"), out.sharedFileId);
  EXPECT_EQ(2u, t.size());  // Get keeps the entry

  SessionMessageKey_s key;
  key.sessionId = L"s";
  key.messageId = L"m";
  // Searches the stored records by session and message instead of by request id; the requestId in
  // out shows which entry matched.
  ASSERT_TRUE(t.FindByMessage(key, out));
  EXPECT_EQ(CStringW(L"r1"), out.requestId);
  key.messageId = L"m2";
  ASSERT_TRUE(t.FindByMessage(key, out));
  EXPECT_EQ(CStringW(L"r2"), out.requestId);
  key.messageId = L"";
  // out still holds r2 from the lookup before. Emptying it first lets the next checks show that a
  // failed search writes nothing.
  out = FileShareRequestInfo_s();
  EXPECT_FALSE(t.FindByMessage(key, out));
  EXPECT_TRUE(out.requestId.IsEmpty());
  key.messageId = L"unknown";
  EXPECT_FALSE(t.FindByMessage(key, out));

  EXPECT_FALSE(t.Remove(L""));
  EXPECT_TRUE(t.Remove(L"r1"));
  EXPECT_FALSE(t.Remove(L"r1"));
}

// xmppId and serverTime are the same for all records; the tests tell records apart by session and
// action.
CallActionRecord Call(const wchar_t* session, int32_t action) {
  CallActionRecord r;
  r.sessionId = session;
  r.xmppId = L"x";
  r.action = action;
  r.serverTime = 1700000000000;
  return r;
}

TEST(RequestTrackers, CallActionDoneByActionAndState) {
  // responded is the value that CallActionDone hands back and logs as msgType; kept says whether
  // the meeting is still tracked afterwards.
  struct Case {
    const char* what;
    bool missed;
    int32_t action;
    int32_t responded;
    bool kept;
  };
  // A decline gives 50 after a missed call and 52 otherwise. Actions 3 and 4 end the tracking,
  // action 2 keeps it, and actions 5 and 1 both give 53 and keep it.
  const std::vector<Case> cases = {
      {"decline after a missed call", true, 3, 50, false},
      {"decline", false, 3, 52, false},
      {"accept", false, 2, 51, true},
      {"cancel", false, 4, 54, false},
      {"other", false, 5, 53, true},
      {"invitation again", false, 1, 53, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackerLog log;
    CallActionTracker t;
    // Negative and too large for 32 bits, so narrowing it or treating it as unsigned would change
    // the number in the log check below.
    const int64_t meeting = -9000000000LL;  // signed numbers
    ASSERT_TRUE(t.TrackCallAction(meeting, Call(L"s1", 1)));
    ASSERT_TRUE(t.TrackCallAction(meeting, Call(L"s2", 1)));
    // Has to follow the tracking, because a missed call on an untracked meeting leaves no mark.
    if (c.missed) t.NotifyMissedCall(meeting);
    std::list<CallActionRecord> out;
    int32_t responded = 0;
    ASSERT_TRUE(t.CallActionDone(meeting, c.action, out, responded));
    EXPECT_EQ(c.responded, responded);
    // Both records are handed out in the order they were tracked, even in the cases where the
    // meeting stays stored.
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(CStringW(L"s1"), out.front().sessionId);
    EXPECT_EQ(c.kept, t.Find(meeting) != nullptr);
    EXPECT_EQ(1, log.count("[CallActionTracker::CallActionDone] sessionID:s1"));
    // Two records come out, but the outcome is logged in one line for the call, not in one per
    // record.
    EXPECT_EQ(1, log.count(", meetingNumber:-9000000000, msgType:" + std::to_string(c.responded)));
  }
}

TEST(RequestTrackers, AcceptedMeetingsRefuseActionsUntilDeleted) {
  CallActionTracker t;
  ASSERT_TRUE(t.TrackCallAction(7, Call(L"s", 1)));
  std::list<CallActionRecord> out;
  int32_t responded = 0;
  ASSERT_TRUE(t.CallActionDone(7, 2, out, responded));
  EXPECT_TRUE(t.IsAccepted(7));
  // Action 2 keeps the meeting stored as accepted, and that mark blocks new actions until
  // DelMeetingNumber removes the entry.
  EXPECT_FALSE(t.TrackCallAction(7, Call(L"s", 1)));
  t.DelMeetingNumber(7);
  EXPECT_FALSE(t.IsAccepted(7));
  EXPECT_TRUE(t.TrackCallAction(7, Call(L"s", 1)));
  // The new entry starts at state 0; nothing of the earlier acceptance carries over.
  EXPECT_EQ(0, t.Find(7)->state);
}

TEST(RequestTrackers, CallActionDoneOnEmptyOrUntrackedMeetings) {
  CallActionTracker t;
  // Both outputs are filled beforehand, so the checks show that a failed call leaves the 77 and
  // the "keep" record as they were.
  std::list<CallActionRecord> out = {Call(L"keep", 9)};
  int32_t responded = 77;
  EXPECT_FALSE(t.CallActionDone(1, 3, out, responded));
  EXPECT_EQ(77, responded);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(CStringW(L"keep"), out.front().sessionId);

  // A missed call on an untracked meeting creates nothing; one tracked then emptied is removed.
  t.NotifyMissedCall(1);
  EXPECT_EQ(nullptr, t.Find(1));
  ASSERT_TRUE(t.TrackCallAction(2, Call(L"s", 1)));
  ASSERT_TRUE(t.CallActionDone(2, 4, out, responded));  // removed by the cancel
  EXPECT_EQ(nullptr, t.Find(2));
}

TEST(RequestTrackers, LeavingAMeetingDropsItsInvitations) {
  TrackerLog log;
  CallActionTracker t;
  tqn_xmpp::CallInviteInfo invite;
  invite.action = 1;
  invite.rawText = "raw";
  // Read before the tracking, as a lower bound for trackedAt.
  const Jvt::Time before = Jvt::Time::Now();
  // An invitation needs no tracked call. Meeting 5 is never passed to TrackCallAction, and its
  // invitations still pile up in order.
  EXPECT_TRUE(t.TrackInviteInfo(5, L"session", invite));
  EXPECT_TRUE(t.TrackInviteInfo(5, L"session2", invite));
  std::list<InviteInfoEntry> list;
  ASSERT_TRUE(t.GetInviteInfoList(5, list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(CStringW(L"session2"), list.back().sessionId);
  EXPECT_EQ(Jvt::CStringA("raw"), list.front().invite.rawText);
  EXPECT_GE(list.front().trackedAt, before);
  // The comma after "session" keeps the line of session2 out of the count.
  EXPECT_EQ(1, log.count("[CallActionTracker::TrackInviteInfo] sessionID:session, call action:1, raw:raw"));

  // Untracked as a call: the "no meetingNumber" line, and the invitations go all the same.
  t.OnLeaveMeeting(5);
  EXPECT_EQ(1, log.count("[CallActionTracker::OnLeaveMeeting] no meetingNumber in CallActionTracker, meetingNumber:5"));
  EXPECT_FALSE(t.GetInviteInfoList(5, list));
  EXPECT_EQ(1, log.count("[CallActionTracker::GetInviteInfoList] no meetingNumber in CallActionTracker, meetingNumber:5"));

  ASSERT_TRUE(t.TrackCallAction(6, Call(L"s", 1)));
  t.TrackInviteInfo(6, L"s", invite);
  t.DelMeetingNumber(6);  // invitations stay
  EXPECT_TRUE(t.GetInviteInfoList(6, list));
  // The first deletion removed the call entry, so this one finds none and logs the other message.
  t.DelMeetingNumber(6);
  EXPECT_EQ(1, log.count("[CallActionTracker::DelMeetingNumber] delete meetingNumber in CallActionTracker, meetingNumber:6"));
  EXPECT_EQ(1, log.count("[CallActionTracker::DelMeetingNumber] no meetingNumber in CallActionTracker, meetingNumber:6"));
  // Tracked again so that leaving finds a call entry and logs the deletion. The invitation added
  // before the two deletions is still stored and goes with it.
  ASSERT_TRUE(t.TrackCallAction(6, Call(L"s", 1)));
  t.OnLeaveMeeting(6);
  EXPECT_EQ(1, log.count("[CallActionTracker::OnLeaveMeeting] delete meetingNumber in CallActionTracker, meetingNumber:6"));
  EXPECT_FALSE(t.GetInviteInfoList(6, list));
}

TEST(RequestTrackers, GifDownloadsJoinARunningOneAndCancelApart) {
  GiphyDownloadReqTracker t;
  GiphyDownloadRecord running;
  running.requestId = L"dl";
  running.giphyId = L"gif";
  running.kind = 1;
  // Stored under its own request id, while a join looks for it by giphyId and kind together.
  ASSERT_TRUE(t.Track(L"dl", running));

  CStringW joined;
  EXPECT_FALSE(t.JoinRunningDownload(L"gif", 0, L"ctx", joined));  // other kind
  EXPECT_FALSE(t.JoinRunningDownload(L"other", 1, L"ctx", joined));
  EXPECT_TRUE(joined.IsEmpty());
  // A join adds no entry of its own. It is appended to the running record's piggyBacked list under
  // a newly made id, which comes back through joined.
  ASSERT_TRUE(t.JoinRunningDownload(L"gif", 1, L"ctx2", joined));
  EXPECT_EQ(1u, t.size());
  const GiphyDownloadRecord* r = t.Find(L"dl");
  ASSERT_NE(nullptr, r);
  ASSERT_EQ(1u, r->piggyBacked.size());
  EXPECT_EQ(joined, r->piggyBacked.front().requestId);
  EXPECT_EQ(CStringW(L"ctx2"), r->piggyBacked.front().contextText);
  // 32 hex digits, 4 hyphens and 2 braces make 38.
  EXPECT_EQ(38, joined.GetLength());  // a braced GUID

  CStringW second;
  ASSERT_TRUE(t.JoinRunningDownload(L"gif", 1, L"ctx3", second));
  EXPECT_NE(joined, second);

  EXPECT_FALSE(t.Cancel(L""));
  // True means that the running download itself was dropped, not that the id was found. With two
  // joined requests waiting, dl stays.
  EXPECT_FALSE(t.Cancel(L"dl"));  // others still wait for it
  ASSERT_NE(nullptr, t.Find(L"dl"));
  EXPECT_FALSE(t.Cancel(joined));  // only that request goes
  ASSERT_EQ(1u, t.Find(L"dl")->piggyBacked.size());
  EXPECT_EQ(second, t.Find(L"dl")->piggyBacked.front().requestId);
  EXPECT_FALSE(t.Cancel(second));
  // Both joined requests have been cancelled, so nobody waits for dl any more and its entry can
  // go.
  EXPECT_TRUE(t.Cancel(L"dl"));
  EXPECT_EQ(0u, t.size());
}

// Records the slot number with each jid in one list, so the order across both slots can be
// checked. The value passed on is 1 in either slot, even for b, which was queued with 2.
struct AlertSink : IOrvaMessengerUI {
  std::vector<std::pair<int, std::wstring>> calls;
  void UI_Slot153(const Jvt::CStringW& jid, int32_t value) override {
    EXPECT_EQ(1, value);
    calls.push_back({153, std::wstring(jid.view())});
  }
  void UI_Slot154(const Jvt::CStringW& jid, int32_t value) override {
    EXPECT_EQ(1, value);
    calls.push_back({154, std::wstring(jid.view())});
  }
};

TEST(RequestTrackers, AvailabilityAlertsFlushInOrderOrVanishWithoutASink) {
  AvailableAlertNotifier n;
  n.SetFetchReqId(L"fetch");
  EXPECT_EQ(CStringW(L"fetch"), n.GetFetchReqId());
  // The second argument selects the slot: 1 leads to UI_Slot153, 2 to UI_Slot154, and 3 to
  // neither.
  n.Queue(L"a", 1);
  n.Queue(L"b", 2);
  n.Queue(L"c", 3);  // skipped
  n.Queue(L"d", 1);
  AlertSink sink;
  n.Flush(&sink);
  const std::vector<std::pair<int, std::wstring>> want = {{153, L"a"}, {154, L"b"}, {153, L"d"}};
  EXPECT_EQ(want, sink.calls);
  EXPECT_EQ(0u, n.size());

  // Flushing without a sink discards the queue instead of saving it, so e does not reach the sink
  // at the next flush.
  n.Queue(L"e", 1);
  n.Flush(nullptr);
  EXPECT_EQ(0u, n.size());
  n.Flush(&sink);
  EXPECT_EQ(want, sink.calls);
}

}  // namespace
}  // namespace ns_orva_messager

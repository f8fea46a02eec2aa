// Chat groups, chat sessions and the message cache of the data model, on real messenger
// database files checked with sqlite3.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

// Starts the model over a database holding three buddies. ann@h and bob@h have account status 0,
// while gone@h has status 2 and serves as the buddy for whom no session is made. Tests that need
// another one-to-one peer must add a row here, because an unknown JID gets no session either.
class DataModelSessionsTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start([](DB* db) {
      for (const auto& [jid, status] : std::vector<std::pair<const wchar_t*, int>>{
               {L"ann@h", 0}, {L"bob@h", 0}, {L"gone@h", 2}}) {
        orva_data::BuddyDBRecord_s b;
        b.jid = jid;
        b.accountStatus = status;
        // ASSERT_TRUE inside a lambda returns from the lambda alone. A failed save therefore marks
        // the test as failed and skips the remaining buddies, but SetUp itself still runs on.
        ASSERT_TRUE(db->SaveBuddy(b));
      }
    });
  }

  // Drops the created flag, so a caller cannot tell a new session from an existing one. The result
  // is null for ids the model refuses, which is why callers check it before use.
  COrvaChatSession* Session(const wchar_t* id) {
    int32_t created = 0;
    return model_->GetOrCreateSession(created, id);
  }

  // Builds a one-to-one message from the peer to me without storing it: the sender is the session
  // id itself. The model takes the object over once AddMessage accepts it; a caller that never
  // adds it, or whose add is refused, has to free it with DeleteObject.
  COrvaMessage* Incoming(const wchar_t* session, int64_t seconds, int64_t serverTime, int32_t type = 0) {
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, session, isGroup);
    if (!m) return nullptr;
    m->m_senderJid = session;
    m->m_receiverJid = myJid_;
    m->m_type = type;
    m->m_state = 3;
    m->m_body = L"hi";
    // The two times are independent values. Callers pass the message time in seconds and the
    // server time as a plain number, for example 500 and 500000, so a test can vary one without
    // the other.
    m->m_messageTime = Jvt::Time::FromTimeT(seconds);
    m->SetServerTime(serverTime);
    return m;
  }
};

// Runs one call for each sort of id and checks three results together: whether a session comes
// back, whether it was newly made, and whether the sink was asked to initialise its read time and
// unread count.
TEST_F(DataModelSessionsTest, GetOrCreateSessionTable) {
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g@conference.h", L"G", L"1", 0, 0), nullptr);
  sink_.calls.clear();
  struct Case {
    const wchar_t* id;
    bool made;
    bool group;
    bool toldSink;
  };
  // My own JID gets a session although it is not among the saved buddies, and that session is made
  // without telling the sink. gone@h is a saved buddy and is still refused, so a buddy row alone
  // is not enough.
  const Case cases[] = {
      {myJid_.GetString(), true, false, false},
      {L"g@conference.h", false, true, false},  // the group made its session already
      {L"ann@h", true, false, true},
      {L"gone@h", false, false, false},
      {L"unknown@h", false, false, false},
      {L"ContactRequestSessionID", false, false, false},
      {L"room1@roomsystem.h", false, false, false},
      {L"", false, false, false},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since the toldSink check looks at the whole recorded list and would
    // otherwise see the call that ann@h caused.
    sink_.calls.clear();
    int32_t created = 0;
    COrvaChatSession* s = model_->GetOrCreateSession(created, c.id);
    // The group's session is returned but not made by this call, so its created flag stays 0
    // although the pointer is set. The other ids have a session exactly when this call made one.
    const bool exists = std::wstring(c.id) == L"g@conference.h";
    EXPECT_EQ(s != nullptr, c.made || exists) << U(c.id);
    EXPECT_EQ(created, c.made ? 1 : 0) << U(c.id);
    if (s) {
      EXPECT_EQ(s->IsGroup(), c.group) << U(c.id);
    }
    EXPECT_EQ(!sink_.Calls("InitReadedTimeAndUnreadCount").empty(), c.toldSink) << U(c.id);
  }
  // Keys in byte order: my JID begins with a capital.
  EXPECT_EQ(Keys(7), (std::vector<std::string>{U(myJid_), "ann@h", "g@conference.h"}));
}

// Follows one deletion through memory and database. The rows are read by family number: 7 lists
// sessions, 2 groups, 16 mentions, and 8 the marks of deleted sessions.
TEST_F(DataModelSessionsTest, DeletingAGroupSessionRemovesSessionGroupRowsAndMentions) {
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g@conference.h", L"G", L"1", 0, 0), nullptr);
  // The raw pointer is taken before the deletion, so that the end of the test can check that the
  // object outlives its removal from the lookups.
  COrvaChatSession* held = model_->FindChatSessionByID(L"g@conference.h");
  ASSERT_NE(held, nullptr);
  orva_data::AtEventDBRecord_s at;
  at.sessionId = L"g@conference.h";
  at.atMsgId = L"a1";
  ASSERT_TRUE(Db()->AddAtEventRow(at));
  ASSERT_EQ(Keys(16), (std::vector<std::string>{"g@conference.h"}));
  // The count is taken before the deletion and not again, so the later GetSessionAt(0) reads the
  // visible list as the deletion itself left it.
  ASSERT_EQ(model_->GetChatSessionCount(), 1);

  EXPECT_TRUE(model_->DeleteSession(L"g@conference.h"));
  EXPECT_EQ(model_->FindChatSessionByID(L"g@conference.h"), nullptr);
  EXPECT_EQ(model_->GetGroupByID(L"g@conference.h"), nullptr);
  EXPECT_TRUE(Keys(7).empty());
  EXPECT_TRUE(Keys(2).empty());
  EXPECT_TRUE(Keys(16).empty());
  // Family 8 is the one that gains a row: the session, group and mention rows are gone, and the
  // mark that the session was deleted remains under the same id.
  EXPECT_EQ(Keys(8), (std::vector<std::string>{"g@conference.h"}));
  EXPECT_EQ(model_->GetSessionAt(0), nullptr) << "the visible list no longer hands it out";
  // Still a live object for whoever holds it (freed at sign-off).
  EXPECT_EQ(held->GetSessionID(), CStringW(L"g@conference.h"));
  EXPECT_FALSE(model_->DeleteSession(L""));
}

// RemoveSession and DeleteSession both have to take their session out of the list behind
// GetSessionAt at once. The test drops one by each call and then reads by index without asking for
// a new count.
TEST_F(DataModelSessionsTest, RemovedSessionsNeverComeBackFromTheVisibleList) {
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g1@conference.h", L"G1", L"1", 0, 0), nullptr);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g2@conference.h", L"G2", L"1", 0, 0), nullptr);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g3@conference.h", L"G3", L"1", 0, 0), nullptr);
  ASSERT_EQ(model_->GetChatSessionCount(), 3);
  IOrvaChatSession* removed = model_->GetSessionAt(0);
  IOrvaChatSession* deleted = model_->GetSessionAt(1);
  // A copy of the id, because it is used again after the session has been removed, for the second
  // RemoveSession that must fail.
  const CStringW removedId = removed->GetSessionID();
  EXPECT_TRUE(model_->RemoveSession(removedId));
  EXPECT_TRUE(model_->DeleteSession(deleted->GetSessionID()));
  // Without a new count the list holds only the one left.
  for (int i = 0; i < 3; ++i) {
    // Indexes 1 and 2 were valid while the count was 3. They may now give null or the survivor,
    // but not one of the two dropped sessions.
    IOrvaChatSession* s = model_->GetSessionAt(i);
    EXPECT_TRUE(s == nullptr || s->GetSessionID() == CStringW(L"g3@conference.h")) << i;
  }
  // The survivor moves up to index 0, so the list closes its gaps instead of leaving null entries
  // at the front.
  EXPECT_EQ(model_->GetSessionAt(0)->GetSessionID(), CStringW(L"g3@conference.h"));
  EXPECT_FALSE(model_->RemoveSession(removedId));
  // One release call comes from the removal and one from the deletion. The repeated RemoveSession
  // found nothing and adds no third.
  EXPECT_EQ(sink_.Calls("OnSessionMessagesReleased").size(), 2u);
}

// Each bit leaves sessions out and 0 leaves out none. Four sessions with different traits show
// which ones a bit drops, and the combined cases show that the bits add up.
TEST_F(DataModelSessionsTest, CollectSessionsBits) {
  // a: one-to-one with a last message; b: one-to-one without; g: group without; u: one-to-one
  // without a last message but unread.
  COrvaChatSession* a = Session(L"ann@h");
  ASSERT_NE(a, nullptr);
  int32_t changed = 0;
  ASSERT_TRUE(model_->AddMessage(Incoming(L"ann@h", 100, 100000), changed, 1));
  ASSERT_NE(Session(L"bob@h"), nullptr);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g@conference.h", L"G", L"1", 0, 0), nullptr);
  // The changed variable merely receives the created flag here; its value is not read afterwards.
  ASSERT_NE(model_->GetOrCreateSession(changed, myJid_), nullptr);
  model_->FindChatSessionByID(myJid_)->InitUnreadCount(2);
  // Hiding marks bob@h as deleted but keeps its session object, which is why bits 0 still lists it
  // and bit 1 does not.
  ASSERT_TRUE(model_->HideSession(L"bob@h"));
  const std::wstring me = myJid_.str();
  struct Case {
    int32_t bits;
    std::vector<std::wstring> ids;
  };
  // Bit 2 drops the group. Bits 4 and 8 drop bob and me, who have no last message, but keep the
  // group without one. Bit 16 keeps me because of the two unread messages. With 2 | 4 the group
  // goes by bit 2, bob and me by bit 4, and ann alone is left. The order matters too: my JID comes
  // last here, although the database keys list it first.
  const Case cases[] = {
      {0, {L"ann@h", L"bob@h", L"g@conference.h", me}},
      {1, {L"ann@h", L"g@conference.h", me}},
      {4, {L"ann@h", L"g@conference.h"}},
      {8, {L"ann@h", L"g@conference.h"}},
      {16, {L"ann@h", L"g@conference.h", me}},
      {2, {L"ann@h", L"bob@h", me}},
      {1 | 16, {L"ann@h", L"g@conference.h", me}},
      {2 | 4, {L"ann@h"}},
  };
  for (const Case& c : cases) {
    // The vector starts with a null entry to show that CollectSessions replaces the contents. If
    // it appended instead, the loop below would dereference that null pointer.
    std::vector<COrvaChatSession*> out{nullptr};
    model_->CollectSessions(c.bits, out);
    std::vector<std::wstring> ids;
    for (COrvaChatSession* s : out) ids.push_back(s->GetSessionID().str());
    EXPECT_EQ(ids, c.ids) << c.bits;
  }
}

// Pins the session order: unread sessions come before read ones, then the newest last message
// first, with sessions that have no time at the end of their part. A priority source moves unread
// sessions on its lists behind the other unread ones.
TEST_F(DataModelSessionsTest, SessionOrderUnreadThenPriorityListsThenTime) {
  // Times: a newest, then b, c; d and e have none; c and e are unread; f (unread, on a list).
  for (const wchar_t* id : {L"a@conference.h", L"b@conference.h", L"c@conference.h", L"d@conference.h",
                            L"e@conference.h", L"f@conference.h"}) {
    ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", id, L"G", L"1", 0, 0), nullptr);
  }
  auto s = [&](const wchar_t* id) { return model_->FindChatSessionByID(id); };
  s(L"a@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(300));
  s(L"b@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(200));
  s(L"c@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(100));
  s(L"f@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(400));
  s(L"c@conference.h")->InitUnreadCount(1);
  s(L"e@conference.h")->InitUnreadCount(1);
  s(L"f@conference.h")->InitUnreadCount(3);
  settings_.kind2 = {L"f@conference.h"};

  // SortSessions reorders the model's own list and returns nothing through its arguments except
  // the changed flag, so the result is read back from GetSessions.
  auto order = [&](ns_im_notification::NotificationSettingMgrImpl* source) {
    int32_t changed = 0;
    model_->SortSessions(&changed, source);
    std::vector<std::wstring> ids;
    for (COrvaChatSession* x : model_->GetSessions()) ids.push_back(x->GetSessionID().str());
    return ids;
  };
  // Without a source the unread part is f (400), c (100), e (no time), and the read part is a
  // (300), b (200), d (no time).
  EXPECT_EQ(order(nullptr), (std::vector<std::wstring>{L"f@conference.h", L"c@conference.h", L"e@conference.h",
                                                       L"a@conference.h", L"b@conference.h", L"d@conference.h"}));
  // f is on the kind2 list, so it falls from first to last of the unread although it has the
  // newest time. It still stays ahead of a, which is read.
  EXPECT_EQ(order(&settings_), (std::vector<std::wstring>{L"c@conference.h", L"e@conference.h", L"f@conference.h",
                                                          L"a@conference.h", L"b@conference.h", L"d@conference.h"}));

  std::vector<CStringW> ids{L"d@conference.h", L"nobody", L"a@conference.h", L"c@conference.h"};
  int32_t changed = 0;
  model_->SortSessionIDsByTime(ids, changed);
  // The order by time ignores unread counts: a (300) precedes c (100) although c is unread. d has
  // a session without a time and goes after them, and the id without any session goes last.
  EXPECT_EQ(ids, (std::vector<CStringW>{L"a@conference.h", L"c@conference.h", L"d@conference.h", L"nobody"}));
  EXPECT_EQ(changed, 1);
  ids = {L"nobody", L"a@conference.h", L"c@conference.h", L"x"};
  model_->SortSessionIDsReversed(ids, nullptr, changed);
  // The reversed order puts the read a before the unread c. Ids without a session are not reversed
  // to the front: nobody and x stay at the end.
  EXPECT_EQ(ids, (std::vector<CStringW>{L"a@conference.h", L"c@conference.h", L"nobody", L"x"}));
}

// The unread adaptor as the marks subsystem will give it: only the marked-unread counts per
// session, which the session order reads.
class MarkedUnreadAdaptorDouble : public UnreadDataAdaptorImpl {
 public:
  // Looks the id up with find, so that asking about an unmarked session gives 0 without adding an
  // entry to the map the test edits.
  int64_t GetSessionMarkedUnreadCount(const CStringW& sessionId) override {
    auto it = marked.find(sessionId);
    return it == marked.end() ? 0 : it->second;
  }
  // clang-format off
  MarkMessageMgrCell* GetMarkMessageMgr() override { return nullptr; }
  // Stays 0 so that a change in the order can be traced to the marked counts or to
  // InitUnreadCount, and not to a second unread figure from the adaptor.
  int64_t GetSessionUnreadCount(const CStringW&) override { return 0; }
  int64_t GetMarkedUnreadCount() override { return 0; }
  int32_t GetSessionMarkedAsUnreaded(const CStringW&, std::vector<orva_data::MessageSendInfo_s>&) override { return 0; }
  int32_t GetXMSDataState(const CStringW&) override { return 0; }
  bool IsMessageMarkedUnread(const CStringW&, const CStringW&) override { return false; }
  void MarkAsUnread(const orva_data::MessageSendInfo_s&) override {}
  void MarkAsReaded(const orva_data::MessageSendInfo_s&) override {}
  void UnMarkAllUnread(const CStringW&) override {}
  void ResetMarks() override {}
  void Uninit() override {}
  int32_t IsXMSDataReady(const CStringW&) override { return 0; }
  void SetXMSDataReady(const CStringW&) override {}
  void OnMarkUnreadDataReady() override {}
  // clang-format on
  std::map<CStringW, int64_t> marked;
};

// Shows that a session marked unread sorts like one with unread messages, both in the forward and
// in the reversed order, and falls back once the mark is gone.
TEST_F(DataModelSessionsTest, MarkedUnreadSessionsSortWithTheUnread) {
  // Times: f newest, then a, b, c; d and e have none. b has an unread message; c, e and f are
  // only marked unread (e without a last message); f is on a priority list.
  for (const wchar_t* id : {L"a@conference.h", L"b@conference.h", L"c@conference.h", L"d@conference.h",
                            L"e@conference.h", L"f@conference.h"}) {
    ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", id, L"G", L"1", 0, 0), nullptr);
  }
  auto s = [&](const wchar_t* id) { return model_->FindChatSessionByID(id); };
  s(L"a@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(300));
  s(L"b@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(200));
  s(L"c@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(100));
  s(L"f@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(400));
  s(L"b@conference.h")->InitUnreadCount(1);
  MarkedUnreadAdaptorDouble adaptor;
  adaptor.marked = {{L"c@conference.h", 1}, {L"e@conference.h", 2}, {L"f@conference.h", 1}};
  // The sink keeps a plain pointer to an object on this test's stack. It is set back to null in
  // the last line, so nothing between here and there should return early; the checks in between
  // are EXPECTs for that reason to hold.
  sink_.adaptor = &adaptor;
  settings_.kind2 = {L"f@conference.h"};

  auto order = [&](ns_im_notification::NotificationSettingMgrImpl* source) {
    int32_t changed = 0;
    model_->SortSessions(&changed, source);
    std::vector<std::wstring> ids;
    for (COrvaChatSession* x : model_->GetSessions()) ids.push_back(x->GetSessionID().str());
    return ids;
  };
  using Ids = std::vector<std::wstring>;
  // The unread part is f (400), b (200), c (100), e (no time). Only b has a real unread count; c,
  // e and f get there by their marks. The read part is a (300), then d.
  EXPECT_EQ(order(nullptr), (Ids{L"f@conference.h", L"b@conference.h", L"c@conference.h", L"e@conference.h",
                                 L"a@conference.h", L"d@conference.h"}));
  // With a priority source the marked-unread session on a list goes after the other unread ones.
  EXPECT_EQ(order(&settings_), (Ids{L"b@conference.h", L"c@conference.h", L"e@conference.h", L"f@conference.h",
                                    L"a@conference.h", L"d@conference.h"}));
  // The ids in reverse order weigh the marks the same way.
  std::vector<CStringW> ids{L"a@conference.h", L"nobody", L"e@conference.h", L"d@conference.h"};
  int32_t changed = 0;
  model_->SortSessionIDsReversed(ids, nullptr, changed);
  // Reversed, the read sessions come first with the timeless d ahead of a, then e, which is unread
  // by its mark alone. The unknown id is last again.
  EXPECT_EQ(ids, (std::vector<CStringW>{L"d@conference.h", L"a@conference.h", L"e@conference.h", L"nobody"}));

  // Unmarking takes a session back to its place by time at the next sort; a session both unread
  // and marked counts once among the unread.
  adaptor.marked.erase(L"c@conference.h");
  adaptor.marked[L"b@conference.h"] = 1;
  // c has lost its mark and now stands among the read by its time of 100, after a (300) and before
  // d, which has none. b is unread twice over and keeps its place.
  EXPECT_EQ(order(nullptr), (Ids{L"f@conference.h", L"b@conference.h", L"e@conference.h", L"a@conference.h",
                                 L"c@conference.h", L"d@conference.h"}));
  sink_.adaptor = nullptr;
}

// Every pair and triple of the items: irreflexive, asymmetric, transitive, and equivalence
// transitive.
template <class T, class Less>
void ExpectStrictWeak(const std::vector<T>& items, Less less, const char* what) {
  // Two items are equivalent when neither is less than the other, which is how the standard sort
  // algorithms read a comparator.
  auto equiv = [&](const T& x, const T& y) { return !less(x, y) && !less(y, x); };
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    ASSERT_FALSE(less(items[i], items[i])) << what << " " << i;
    for (size_t j = 0; j < n; ++j) {
      // The ASSERTs return from this helper at the first broken pair or triple, so one bad
      // comparator gives one message with its indexes. The calling test goes on.
      ASSERT_FALSE(less(items[i], items[j]) && less(items[j], items[i])) << what << " " << i << "," << j;
      for (size_t k = 0; k < n; ++k) {
        if (less(items[i], items[j]) && less(items[j], items[k])) {
          ASSERT_TRUE(less(items[i], items[k])) << what << " " << i << "," << j << "," << k;
        }
        // This catches a comparator that calls a missing time equal to everything. With times 300,
        // none and 100, the first two and the last two would be equivalent while 300 still sorts
        // before 100; sorting with such a comparator is undefined behaviour.
        if (equiv(items[i], items[j]) && equiv(items[j], items[k])) {
          ASSERT_TRUE(equiv(items[i], items[k])) << what << " " << i << "," << j << "," << k;
        }
      }
    }
  }
}

// Checks the comparators directly over every pair and triple, because a sort that happens to give
// the right result on one input does not prove them consistent. The items mix ties, missing times,
// unread counts and ids without a session.
TEST_F(DataModelSessionsTest, TheFourSortsAreStrictWeakOrderings) {
  // Groups (one a channel), sessions with and without times and unread counts, and ids that
  // name nothing.
  const std::vector<std::pair<const wchar_t*, uint32_t>> groups = {
      {L"a@conference.h", 0x10}, {L"b@conference.h", 0x10}, {L"c@conference.h", 0x08}, {L"d@conference.h", 0x10}};
  // The number goes in as the low word of the group option. c alone has 0x08 and is the channel
  // that the group order puts first.
  for (const auto& [id, low] : groups) ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", id, L"G", L"1", low, 0), nullptr);
  auto s = [&](const wchar_t* id) { return model_->FindChatSessionByID(id); };
  s(L"a@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(300));
  // The same time as a, so the two tie on time and differ in the unread count, which makes the
  // comparators reach their later criteria.
  s(L"b@conference.h")->SetLastMessageTime(Jvt::Time::FromTimeT(300));
  s(L"b@conference.h")->InitUnreadCount(1);
  s(L"d@conference.h")->InitUnreadCount(2);
  ASSERT_NE(Session(L"ann@h"), nullptr);
  s(L"ann@h")->SetLastMessageTime(Jvt::Time::FromTimeT(100));
  // A group without a session.
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"lone@conference.h", L"L", L"1", 0, 0), nullptr);
  // Adding a group also makes its session. Removing the session leaves an id that names a group
  // but has no session, a case the id comparators must still place consistently.
  ASSERT_TRUE(model_->RemoveSession(L"lone@conference.h"));
  settings_.kind3 = {L"d@conference.h"};

  std::vector<CStringW> ids{L"a@conference.h", L"b@conference.h", L"c@conference.h", L"d@conference.h",
                            L"ann@h", L"lone@conference.h", L"nobody", L"other"};
  std::vector<COrvaChatSession*> sessions(model_->GetSessions());
  // Both entries are cast to the same pointer type, since the braced list cannot be deduced from
  // nullptr and a pointer to the settings object.
  for (auto* source : {static_cast<ns_im_notification::NotificationSettingMgrImpl*>(nullptr),
                       static_cast<ns_im_notification::NotificationSettingMgrImpl*>(&settings_)}) {
    ExpectStrictWeak(sessions, [&](COrvaChatSession* x, COrvaChatSession* y) {
      return model_->SessionOrderLessFor(x, y, source);
    }, "sessions");
    ExpectStrictWeak(ids, [&](const CStringW& x, const CStringW& y) {
      return model_->SessionIDReversedLess(x, y, source);
    }, "reversed");
  }
  ExpectStrictWeak(ids, [&](const CStringW& x, const CStringW& y) { return model_->SessionIDTimeLess(x, y); },
                   "by time");
  ExpectStrictWeak(ids, [&](const CStringW& x, const CStringW& y) { return model_->GroupIDLess(x, y); }, "groups");

  int32_t changed = 0;
  model_->SortGroupIDs(ids, changed);
  EXPECT_EQ(ids[0], CStringW(L"c@conference.h")) << "the channel first";
  // The last four are the ids that name no group or a group without a session, in alphabetical
  // order. The order of a, b and d between them and the channel is not pinned here.
  EXPECT_EQ(std::vector<CStringW>(ids.end() - 4, ids.end()),
            (std::vector<CStringW>{L"ann@h", L"lone@conference.h", L"nobody", L"other"}));
}

// Takes one group through its option, name and member changes, compares the rows and events after
// each step, and then reads it back with a new model.
TEST_F(DataModelSessionsTest, GroupsRowsNamesAndMembers) {
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g@conference.h", L"  Project X ", L"7", 0x11, 0x5), nullptr);
  // The option is built from two 32-bit halves: low 0x11 and high 0x5 give 5 * 4294967296 + 17 =
  // 21474836497.
  EXPECT_EQ(model_->GetGroupByID(L"g@conference.h")->GetGroupOption(), (uint64_t{5} << 32) | 0x11);
  // The name was stored with blanks around it and in mixed case. The match ignores both on either
  // side, but it compares whole names, so "project" does not find "Project X".
  EXPECT_EQ(model_->IsGroupNameUsed(L"project x"), model_->GetGroupByID(L"g@conference.h"));
  EXPECT_EQ(model_->IsGroupNameUsed(L" PROJECT X"), model_->GetGroupByID(L"g@conference.h"));
  EXPECT_EQ(model_->IsGroupNameUsed(L"project"), nullptr);
  EXPECT_EQ(model_->IsGroupNameUsed(L""), nullptr);
  EXPECT_EQ(model_->GetGroupAt(0), model_->GetGroupByID(L"g@conference.h"));
  EXPECT_EQ(model_->GetGroupAt(1), nullptr);

  EXPECT_TRUE(model_->SetGroupMembers(L"g@conference.h", {L"ann@h", L"bob@h"}));
  EXPECT_EQ(Sql("SELECT k2 FROM rec WHERE fam=3 ORDER BY k2"), (std::vector<std::string>{"ann@h", "bob@h"}));
  EXPECT_EQ(msgEvents_.events, (std::vector<std::string>{"member:ann@h:1", "member:bob@h:1"}));
  msgEvents_.events.clear();
  // The new list is applied as a difference. ann is missing from it and gets event 2, carol is new
  // and gets event 1, and bob is in both lists and gets no event. The removal is reported before
  // the addition.
  EXPECT_TRUE(model_->SetGroupMembers(L"g@conference.h", {L"bob@h", L"carol@h"}));
  EXPECT_EQ(Sql("SELECT k2 FROM rec WHERE fam=3 ORDER BY k2"), (std::vector<std::string>{"bob@h", "carol@h"}));
  EXPECT_EQ(msgEvents_.events, (std::vector<std::string>{"member:ann@h:2", "member:carol@h:1"}));
  EXPECT_FALSE(model_->SetGroupMembers(L"nope@conference.h", {L"ann@h"}));
  // bob is a member already, so the addition is refused; the return value means a change was made.
  // SetGroupName follows the same rule when the name is the current one.
  EXPECT_FALSE(model_->AddGroupMember(L"g@conference.h", L"bob@h"));
  EXPECT_TRUE(model_->RemoveGroupMember(L"g@conference.h", L"bob@h"));
  EXPECT_EQ(Sql("SELECT k2 FROM rec WHERE fam=3 ORDER BY k2"), (std::vector<std::string>{"carol@h"}));
  EXPECT_TRUE(model_->ClearGroupMembers(L"g@conference.h"));
  EXPECT_TRUE(Sql("SELECT k2 FROM rec WHERE fam=3").empty());
  EXPECT_TRUE(model_->SetGroupName(L"Y", L"g@conference.h"));
  EXPECT_FALSE(model_->SetGroupName(L"Y", L"g@conference.h"));

  // Read back by a new sign-in: the option's high word is 0.
  model_.reset();
  // The first model is destroyed before the sign-off, so the second one can take the group only
  // from what was written to the database.
  Db()->SignOff();
  model_ = std::make_unique<COrvaMessengerData>();
  model_->InitDesktopIMData(myJid_, &sink_, {}, {}, &msgEvents_, &fileEvents_);
  IOrvaGroup* read = model_->GetGroupByID(L"g@conference.h");
  ASSERT_NE(read, nullptr);
  // The row keeps the low word alone: 0x11 comes back and the 5 of the high word is lost. Code
  // that needs the high word after a sign-in has to get it from elsewhere.
  EXPECT_EQ(read->GetGroupOption(), uint64_t{0x11});
  EXPECT_EQ(read->GetGroupName(), CStringW(L"Y"));
  ASSERT_NE(model_->FindChatSessionByID(L"g@conference.h"), nullptr);
  EXPECT_TRUE(model_->FindChatSessionByID(L"g@conference.h")->IsGroup());
}

// Follows an accepted message into the row, the cache, the unread count and the session's last
// message, then repeats it and adds an older one to show which of these change.
TEST_F(DataModelSessionsTest, AnIncomingMessageIsARowAndTheSessionsLastMessage) {
  int32_t created = 0;
  int32_t isGroup = 1;
  COrvaMessage* m = Incoming(L"ann@h", 500, 500000);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->GetMessageID().IsEmpty());
  const CStringW id = m->GetMessageID();
  int32_t changed = 0;
  ASSERT_TRUE(model_->AddMessage(m, changed, 1));
  // The changed flag reports that the session's last message changed, not merely that something
  // was stored: the older message below is stored and leaves it 0.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Sql("SELECT mid || '|' || session || '|' || stime FROM msg"),
            (std::vector<std::string>{U(id) + "|ann@h|500000"}));
  COrvaChatSession* s = model_->FindChatSessionByID(L"ann@h");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetLastMessage(), m);
  EXPECT_EQ(model_->FindMessage(L"ann@h", id), m);
  EXPECT_EQ(s->GetCachedMessageIds(), std::vector<CStringW>{id});
  EXPECT_EQ(s->GetUnreadMessageCount(), 1);
  EXPECT_EQ(sink_.Calls("SyncSessionToDB"), (std::vector<std::string>{"SyncSessionToDB:ann@h:0:0"}));
  // The same message again is refused and counts nothing.
  changed = 0;
  // The id is known already, so AddMessage returns false. m still belongs to the model from the
  // first call and must not be freed here as other refused messages are.
  EXPECT_FALSE(model_->AddMessage(m, changed, 1));
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(s->GetUnreadMessageCount(), 1);

  // An older one goes before it and does not become the last message.
  COrvaMessage* older = Incoming(L"ann@h", 400, 400000);
  ASSERT_TRUE(model_->AddMessage(older, changed, 1));
  EXPECT_EQ(changed, 0);
  // The cache is kept in time order and not in order of arrival: the message from second 400
  // arrived last and stands before the one from second 500.
  EXPECT_EQ(s->GetCachedMessageIds(), (std::vector<CStringW>{older->GetMessageID(), id}));
  EXPECT_EQ(s->GetLastMessage(), m);
  EXPECT_EQ(s->GetUnreadMessageCount(), 2);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM msg WHERE session='ann@h'"), std::vector<std::string>{"2"});
  (void)created;
  (void)isGroup;
}

// With a boundary of 1000, server time 999 is refused and 1000 is accepted, so the boundary itself
// is still valid. A note passes with 999, and server time 0 counts as having none and passes too.
TEST_F(DataModelSessionsTest, OutdatedMessagesAreRefusedUnlessNotesOrWithoutServerTime) {
  model_->SetOutdatedMessageBoundary(1000);
  struct Case {
    int64_t serverTime;
    bool note;
    bool accepted;
  };
  for (const Case& c : {Case{999, false, false}, Case{1000, false, true}, Case{999, true, true},
                        Case{0, false, true}, Case{5000, false, true}}) {
    COrvaMessage* m = Incoming(L"ann@h", 10, c.serverTime);
    ASSERT_NE(m, nullptr);
    m->SetIsMyNote(c.note);
    int32_t changed = 0;
    const bool added = model_->AddMessage(m, changed, 1);
    EXPECT_EQ(added, c.accepted) << c.serverTime << " " << c.note;
    // A refused message stays with the caller and would leak without this; an accepted one belongs
    // to the model and must not be deleted here.
    if (!added) COrvaMessage::DeleteObject(m);
  }
}

// A hidden session has to return to the lists when something new arrives. The mark is checked as a
// row first, and then through CollectSessions.
TEST_F(DataModelSessionsTest, AMessageToASessionMarkedDeletedDropsTheMark) {
  ASSERT_NE(Session(L"ann@h"), nullptr);
  ASSERT_TRUE(model_->HideSession(L"ann@h"));
  ASSERT_EQ(Keys(8), (std::vector<std::string>{"ann@h"}));
  int32_t changed = 0;
  ASSERT_TRUE(model_->AddMessage(Incoming(L"ann@h", 10, 10000), changed, 1));
  EXPECT_TRUE(Keys(8).empty());
  std::vector<COrvaChatSession*> visible;
  // Bit 1 leaves out sessions marked as deleted, so one result shows that the mark is gone from
  // memory as well as from the database.
  model_->CollectSessions(1, visible);
  EXPECT_EQ(visible.size(), 1u);
}

// Converts rows to messages and back, and checks the values that do not pass through unchanged:
// the state, the list of mentions, and the peer column, whose meaning depends on who sent the
// message.
TEST_F(DataModelSessionsTest, MessageRowsBothWays) {
  orva_data::MessageDBRecordEx_s row;
  row.messageId = L"r1";
  row.peerJid = L"ann@h";
  row.isMine = 0;
  row.type = 0;
  row.serverTime = L"1234";
  row.atList = L"a@h;;b@h;";
  row.stanza = L"<x/>";
  struct Case {
    int32_t stored;
    int32_t loaded;
  };
  // Some stored states are replaced on loading: 1 becomes 4, and 11 and 13 both become 3. States 3
  // and 7 come back as they were.
  for (const Case& c : {Case{1, 4}, Case{11, 3}, Case{13, 3}, Case{3, 3}, Case{7, 7}}) {
    row.state = c.stored;
    // The converted message is handed to the caller and is not put into the cache, so the test
    // owns it through the unique_ptr.
    std::unique_ptr<COrvaMessage> m(model_->ImpDataToMessage(row, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMessageState(), c.loaded) << c.stored;
  }
  std::unique_ptr<COrvaMessage> m(model_->ImpDataToMessage(row, 1));
  // The stored text "a@h;;b@h;" has an empty entry between the two semicolons. It is skipped on
  // loading, so the export below writes "a@h;b@h;" and not the original text.
  EXPECT_EQ(m->GetAtList(), (std::vector<CStringW>{L"a@h", L"b@h"}));
  EXPECT_EQ(m->GetSenderJID(), CStringW(L"ann@h"));
  EXPECT_EQ(m->GetReceiverJID(), myJid_);
  EXPECT_EQ(m->m_fromDatabase, 1);
  orva_data::MessageDBRecordEx_s back;
  ASSERT_TRUE(model_->ExportMessageToRow(m.get(), back));
  EXPECT_EQ(back.atList, CStringW(L"a@h;b@h;"));
  EXPECT_EQ(back.isMine, 0);
  EXPECT_EQ(back.peerJid, CStringW(L"ann@h"));
  // Without a group JID the session of an exported message is its peer.
  EXPECT_EQ(back.sessionId, CStringW(L"ann@h"));

  // Group rows go to the group's session; an empty id makes nothing.
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"g@conference.h", L"G", L"1", 0, 0), nullptr);
  // The peer column still holds ann@h. The group JID takes precedence in choosing the session, and
  // ann remains the sender within the group.
  row.groupJid = L"g@conference.h";
  std::unique_ptr<COrvaMessage> g(model_->ImpDataToMessage(row, 1));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetSessionID(), CStringW(L"g@conference.h"));
  row.messageId.Empty();
  EXPECT_EQ(model_->ImpDataToMessage(row, 1), nullptr);

  // Mine: the peer column takes the receiver.
  COrvaMessage* mine = Incoming(L"bob@h", 1, 1);
  // Incoming fills in the peer as the sender, so both JIDs are turned round to make it a message
  // of mine.
  mine->m_senderJid = myJid_;
  mine->m_receiverJid = L"bob@h";
  ASSERT_TRUE(model_->ExportMessageToRow(mine, back));
  EXPECT_EQ(back.isMine, 1);
  EXPECT_EQ(back.peerJid, CStringW(L"bob@h"));
  // The message was exported but never added to the model, so nobody else frees it.
  COrvaMessage::DeleteObject(mine);
}

// Covers three ways in which a cached message goes: replaced by a new object, released with its
// hidden session, and cleared together with everything else.
TEST_F(DataModelSessionsTest, ReleasingReplacingAndClearingMessages) {
  int32_t changed = 0;
  COrvaMessage* a1 = Incoming(L"ann@h", 10, 10000);
  ASSERT_TRUE(model_->AddMessage(a1, changed, 1));
  // The id is copied because a1 gives up its place to another object below and must not be used
  // after that.
  const CStringW a1Id = a1->GetMessageID();
  a1->SetPrevMessageTime(9000);
  ASSERT_TRUE(model_->AddMessage(Incoming(L"bob@h", 11, 11000), changed, 1));

  // A new object under the same id takes the old one's place and its previous server time.
  int32_t created = 0;
  int32_t isGroup = 0;
  COrvaMessage* edited = model_->MakeMessage(created, L"ann@h", isGroup);
  // MakeMessage supplies an id of its own. Overwriting it with the old one is what makes
  // ReplaceMessage find the message to replace.
  edited->m_messageId = a1Id;
  edited->m_senderJid = L"ann@h";
  edited->m_body = L"edited";
  EXPECT_TRUE(model_->ReplaceMessage(edited));
  EXPECT_EQ(model_->FindMessage(L"ann@h", a1Id), edited);
  // The new object never had a previous server time set. The 9000 is carried over from the object
  // it replaced.
  EXPECT_EQ(edited->GetPrevMessageServerTime(), 9000);
  orva_data::MessageDBRecordEx_s row;
  ASSERT_TRUE(Db()->QueryMessageByGuid(a1Id, &row));
  EXPECT_EQ(row.body, CStringW(L"edited"));

  // Hiding a session releases its messages: memory and rows.
  EXPECT_TRUE(model_->HideSession(L"ann@h"));
  EXPECT_EQ(model_->FindMessage(L"ann@h", a1Id), nullptr);
  // bob's row is still there, so hiding a session releases the messages of that session alone.
  EXPECT_EQ(Sql("SELECT session FROM msg"), std::vector<std::string>{"bob@h"});
  EXPECT_EQ(sink_.Calls("OnSessionMessagesReleased"), std::vector<std::string>{"OnSessionMessagesReleased:ann@h"});

  model_->ClearAllMessages();
  EXPECT_TRUE(Sql("SELECT session FROM msg").empty());
  // Clearing removes the messages but not the sessions: bob@h is still found, with a count of 0
  // and no last message.
  EXPECT_EQ(model_->FindChatSessionByID(L"bob@h")->GetMessageCount(), 0);
  EXPECT_EQ(model_->FindChatSessionByID(L"bob@h")->GetLastMessage(), nullptr);
}

TEST_F(DataModelSessionsTest, CacheLookUpsLoadsAndDeletes) {
  orva_data::MessageDBRecordEx_s row;
  row.messageId = L"stored";
  row.peerJid = L"ann@h";
  row.isMine = 0;
  row.type = 0;
  row.serverTime = L"777";
  row.messageTime = 777000;
  // The row is written straight to the database, so the cache knows nothing of it and the look-ups
  // below can be told apart by where they search.
  ASSERT_TRUE(Db()->AddMessage(row));
  // FindMessage looks in memory only and gives null, while IsMessageExists also counts the stored
  // row.
  EXPECT_EQ(model_->FindMessage(L"ann@h", L"stored"), nullptr);
  EXPECT_TRUE(model_->IsMessageExists(L"ann@h", L"stored"));
  // The last argument decides whether a cache miss may load from the database: with 0 the answer
  // is null, with 1 the row becomes a cached message, and later look-ups return that same object.
  EXPECT_EQ(model_->QueryMessageByServerTime(L"ann@h", 777, 0), nullptr);
  IOrvaMessage* loaded = model_->QueryMessageByServerTime(L"ann@h", 777, 1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(model_->FindMessage(L"ann@h", L"stored"), loaded);
  EXPECT_EQ(model_->QueryMessageByXMPPGuid(L"ann@h", L"stored"), loaded);
  EXPECT_EQ(model_->QueryMessageByXMPPGuid(L"bob@h", L"stored"), nullptr) << "another session's message";
  EXPECT_EQ(model_->FindSessionMessage(L"ann@h", L"stored"), loaded);

  std::vector<CStringW> ids;
  EXPECT_TRUE(model_->QueryMessages(L"ann@h", ids, 0, 10));
  EXPECT_EQ(ids, (std::vector<CStringW>{L"stored"}));

  EXPECT_EQ(model_->GetMessage(L"new@h", L"x"), nullptr);
  // A message map is handed out even for a session nobody has made, whereas GetMessage for the
  // same id gives null.
  EXPECT_NE(model_->GetSessionMessageMap(L"new@h"), nullptr);
  EXPECT_EQ(model_->GetSessionMessageMap(L""), nullptr);

  EXPECT_NE(model_->DeleteMessage(L"ann@h", L"stored"), 0);
  EXPECT_EQ(model_->FindMessage(L"ann@h", L"stored"), nullptr);
  EXPECT_TRUE(Sql("SELECT mid FROM msg").empty());

  // An empty answer of the loader still tells the sink.
  model_->OnAsynQueryMessage({});
  EXPECT_EQ(sink_.messagesLoaded, 1);
}

// Callers pass the message's own id; the deletion frees it before the send info and the row go.
TEST_F(DataModelSessionsTest, DeletingByTheMessagesOwnIdDeletesEverything) {
  // The flag chooses the call: true runs DeleteMessage, which takes the row too, and false runs
  // RemoveMessageFromCache, which leaves it in the database.
  for (bool keepRow : {true, false}) {
    SCOPED_TRACE(keepRow ? "DeleteMessage" : "RemoveMessageFromCache");
    orva_data::MessageDBRecordEx_s row;
    row.messageId = L"own";
    row.peerJid = L"ann@h";
    row.serverTime = L"778";
    row.messageTime = 778000;
    ASSERT_TRUE(Db()->AddMessage(row));
    IOrvaMessage* loaded = model_->QueryMessageByServerTime(L"ann@h", 778, 1);
    ASSERT_NE(loaded, nullptr);
    if (keepRow) {
      // The argument comes from the very object being deleted. The deletion must not read it after
      // the object is freed, or the row would not be found by its id.
      EXPECT_NE(model_->DeleteMessage(L"ann@h", loaded->GetMessageID()), 0);
      EXPECT_TRUE(Sql("SELECT mid FROM msg WHERE mid = 'own'").empty());
    } else {
      model_->RemoveMessageFromCache(L"ann@h", loaded->GetMessageID());
      EXPECT_FALSE(Sql("SELECT mid FROM msg WHERE mid = 'own'").empty());
      // Clears the row that the cache removal left. The message is no longer in memory at this
      // point, so this also shows that DeleteMessage works on a row alone.
      ASSERT_NE(model_->DeleteMessage(L"ann@h", L"own"), 0);
    }
    EXPECT_EQ(model_->FindMessage(L"ann@h", L"own"), nullptr);
  }
}

}  // namespace
}  // namespace ns_orva_messager

// The chat session: the ordering of its cached ids, the unread count and the read time, its
// mentions, the marks and stars it forwards and its keyword match, against recording doubles of
// the data model's containers, the messenger (sink) and the marks machinery, on the fake clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "kestrinptappmodule/mmessager/testing/MessageContainerStub.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "outside/jvt/messenger_db.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

// kPeer is also the sender Make gives to every message, so a message counts as someone else's
// until m_senderJid is changed to kSessionMe. Only kSessionGroup answers to the settable group
// notification setting.
const wchar_t kSessionMe[] = L"me@orva.test";
const wchar_t kPeer[] = L"peer@orva.test";
const wchar_t kSessionGroup[] = L"team@conference.orva.test";

// Turns the session's wide text into UTF-8, so that recorded calls can be joined with numbers and
// compared with plain literals.
std::string ChatSessionN(const CStringW& s) { return Jvt::WideToUTF8(s.view()).str(); }

// Keeps the order and any duplicates, so comparing the result checks the sequence as well as the
// contents.
std::vector<std::string> SessionIds(const std::vector<CStringW>& ids) {
  std::vector<std::string> out;
  for (const CStringW& id : ids) out.push_back(ChatSessionN(id));
  return out;
}

// The messages of one session, owned, found by id and by server time; stores recorded.
class MessageContainerDouble : public testing::MessageContainerStub {
 public:
  // localSeconds is in seconds and serverMs in milliseconds, the two units the session orders by.
  // The returned pointer is borrowed: the container owns the message, and making another message
  // with the same id destroys the first one. The message is stored here only; the session learns
  // of it through AddMessage.
  COrvaMessage* Make(const CStringW& session, const CStringW& id, int64_t localSeconds, int64_t serverMs,
                     int32_t type = 0) {
    auto m = std::make_unique<COrvaMessage>(session, nullptr, nullptr);
    m->m_messageId = id;
    m->m_type = type;
    m->m_messageTime = Jvt::Time::FromTimeT(static_cast<time_t>(localSeconds));
    m->SetServerTime(serverMs);
    m->m_senderJid = kPeer;
    // Taken before the move, because the unique_ptr is empty afterwards.
    COrvaMessage* raw = m.get();
    messages[id] = std::move(m);
    return raw;
  }

  // The session argument is ignored and the lookup goes by id alone, so ids must differ even
  // between sessions that share the container within one test.
  IOrvaMessage* GetMessage(const CStringW&, const CStringW& id) override { return Find(id); }
  IOrvaMessage* FindMessage(const CStringW&, const CStringW& id) override { return Find(id); }
  IOrvaMessage* QueryMessageByServerTime(const CStringW& s, int64_t t, int32_t) override {
    return FindMessageByServerTime(s, t);
  }
  IOrvaMessage* FindMessageByServerTime(const CStringW&, int64_t t) override {
    // Walks the map in key order, so of several messages with an equal server time the one with
    // the smallest id is returned, not the one added first. Lookups by time should therefore use
    // distinct times.
    for (auto& [id, m] : messages)
      if (m->GetServerTime() == t) return m.get();
    return nullptr;
  }
  IOrvaMessage* QueryMessageByXMPPGuid(const CStringW&, const CStringW& id) override { return Find(id); }
  // Only the id is kept, once for each call, so storing the same message twice gives two entries.
  void SaveMessage(IOrvaMessage* m) override { saved.push_back(ChatSessionN(m->GetMessageID())); }
  void UpdateFileOfMessage(IOrvaFile*) override { ++fileUpdates; }
  // An empty text removes the entry instead of storing an empty one. That is why GetSessionText
  // fails after a draft has been cleared.
  bool SetSessionText(const CStringW& s, const CStringW& text) override {
    if (text.IsEmpty()) texts.erase(s); else texts[s] = text;
    return true;
  }
  // Leaves the output untouched when the session has no text.
  bool GetSessionText(const CStringW& s, CStringW& out) override {
    auto it = texts.find(s);
    if (it == texts.end()) return false;
    out = it->second;
    return true;
  }
  COrvaMessage* Find(const CStringW& id) {
    auto it = messages.find(id);
    return it == messages.end() ? nullptr : it->second.get();
  }
  std::map<CStringW, std::unique_ptr<COrvaMessage>> messages;
  std::map<CStringW, CStringW> texts;
  std::vector<std::string> saved;
  int fileUpdates = 0;
};

// The marks manager: stars recorded, the answer settable.
class MarksManagerDouble : public MarkMessageMgr::Delegate {
 public:
  // The item is recorded before the answer is given, so a refused star also appears in the list.
  bool MarkAsStared(const orva_data::MessageSendInfo_s& item) override {
    stars.push_back(item);
    return starAnswer;
  }
  bool DiscardMarkAsStared(const orva_data::MessageSendInfo_s& item) override {
    discarded.push_back(item);
    return true;
  }
  // clang-format off
  bool MarkAsUnread(const orva_data::MessageSendInfo_s&) override { return false; }
  bool MarkAsReaded(const orva_data::MessageSendInfo_s&) override { return false; }
  int32_t OnMarkReqReturn(const Jvt::CStringW&, int32_t) override { return 0; }
  bool OnMarkDataPush(const MarkPushRecord_s&) override { return false; }
  bool UnMarkAllUnread(const Jvt::CStringW&) override { return false; }
  bool GetSessionMarkedAsUnreaded(const Jvt::CStringW&, std::vector<orva_data::MessageSendInfo_s>&) override { return false; }
  int64_t GetSessionMarkedUnreadCount(const Jvt::CStringW&) override { return 0; }
  bool GetAllMarkedAsUnreaded(std::vector<orva_data::MessageSendInfo_s>&) override { return false; }
  bool GetAllStaredMessages(std::vector<orva_data::MessageSendInfo_s>&) override { return false; }
  bool DiscardAllStaredMessages() override { return false; }
  bool DiscardSessionStaredMessages(const Jvt::CStringW&) override { return false; }
  bool CollectUnsyncedMarks(const std::vector<orva_data::MessageSendInfo_s>&, std::vector<orva_data::MessageSendInfo_s>&) override { return false; }
  bool SyncMessages(const std::vector<orva_data::MessageSendInfo_s>&, Jvt::CStringW&) override { return false; }
  bool IsReady() override { return false; }
  void AddEventListener(MarkMessageMgr::EventListener*) override {}
  ns_orva_syncer::MarkUnreadSyncService* GetSyncService() override { return nullptr; }
  void Init(KV_webservice::IKVWebServiceRequestRunner*, KV_webservice::IOrvaMarkMessageAPI*, tqn_xmpp::ITQNXmppClient*,
            XMSHistoryMessageAdaptor*) override {}
  bool RefreshMarks() override { return false; }
  void Reset() override {}
  // clang-format on
  std::vector<orva_data::MessageSendInfo_s> stars;
  std::vector<orva_data::MessageSendInfo_s> discarded;
  bool starAnswer = true;
};

// The unread adaptor: every mark recorded.
class UnreadAdaptorDouble : public UnreadDataAdaptorImpl {
 public:
  // Never null, so a test expresses the absence of a marks manager by setting cell.mgr to null.
  // The absence of the whole adaptor is expressed through the sink's pointer instead.
  MarkMessageMgrCell* GetMarkMessageMgr() override { return &cell; }
  // Derived from the same vector the list call hands out, so the count and the list agree.
  int64_t GetSessionMarkedUnreadCount(const CStringW& s) override {
    asked.push_back(ChatSessionN(s));
    return static_cast<int64_t>(marked.size());
  }
  // Replaces the caller's vector, and does so even when the answer is 0. A caller has to go by the
  // return value, not by whether items arrived.
  int32_t GetSessionMarkedAsUnreaded(const CStringW& s, std::vector<orva_data::MessageSendInfo_s>& out) override {
    asked.push_back(ChatSessionN(s));
    out = marked;
    return answer;
  }
  // A fixed answer that does not depend on the marked list: m1 is marked in every session and
  // nothing else is.
  bool IsMessageMarkedUnread(const CStringW& s, const CStringW& id) override {
    asked.push_back(ChatSessionN(s) + "/" + ChatSessionN(id));
    return id == L"m1";
  }
  void MarkAsUnread(const orva_data::MessageSendInfo_s& item) override { unread.push_back(item); }
  void MarkAsReaded(const orva_data::MessageSendInfo_s& item) override { read.push_back(item); }
  void UnMarkAllUnread(const CStringW& s) override { unmarkedAll.push_back(ChatSessionN(s)); }
  // clang-format off
  int64_t GetSessionUnreadCount(const Jvt::CStringW&) override { return 0; }
  int64_t GetMarkedUnreadCount() override { return 0; }
  int32_t GetXMSDataState(const Jvt::CStringW&) override { return 0; }
  void ResetMarks() override {}
  void Uninit() override {}
  int32_t IsXMSDataReady(const Jvt::CStringW&) override { return 0; }
  void SetXMSDataReady(const Jvt::CStringW&) override {}
  void OnMarkUnreadDataReady() override {}
  // clang-format on
  MarkMessageMgrCell cell;
  std::vector<orva_data::MessageSendInfo_s> unread, read, marked;
  std::vector<std::string> asked, unmarkedAll;
  int32_t answer = 1;
};

class NotificationSettingsDouble : public ns_im_notification::NotificationSettingMgrImpl {
 public:
  // Only kSessionGroup follows groupSetting and every other session gets 1, so turning the group
  // off must leave the one-to-one count alone.
  int32_t TestSessionSetting(const CStringW& s) override { return s == kSessionGroup ? groupSetting : 1; }
  // clang-format off
  void Setup(void*) override {}
  void RegisterWithMessenger(ns_orva_messager::COrvaMessenger*) override {}
  void* GetMessageFilter() override { return nullptr; }
  void AddListener(SettingEventListener*) override {}
  void RemoveListener(SettingEventListener*) override {}
  void NotifyAppInActive() override {}
  int32_t IsInDNDWindow() override { return 0; }
  int32_t IsSnoozed() override { return 0; }
  int32_t IsDNDTurnedOffNow() override { return 0; }
  int32_t Operation18() override { return 0; }
  void GetKind3GroupSessions(std::vector<Jvt::CStringW>&) override {}
  void GetKind2GroupSessions(std::vector<Jvt::CStringW>&) override {}
  // clang-format on
  int32_t groupSetting = 1;
};

// The messenger as the session's sink: every call recorded.
class SinkDouble : public IOrvaChatSessionSink, public IOrvaMessengerDataEvents {
 public:
  // Keeps the session and both flags in argument order. Tests compare the whole tuple, or read the
  // last flag with std::get<2>.
  int32_t SyncSessionToDB(IOrvaChatSession* s, int32_t a, int32_t b) override {
    syncs.emplace_back(s, a, b);
    return 1;
  }
  int32_t NotifyMessageSetAsReaded(const CStringW& s, const CStringW& text) override {
    setAsReaded.push_back(ChatSessionN(s) + " " + ChatSessionN(text));
    return 1;
  }
  // Joins the session, the first text, the count and the number of texts with spaces. Only the
  // first text is written out, so the trailing size is what would reveal an additional one.
  int32_t NotifyResetUnreadCount(const CStringW& s, const std::vector<CStringW>& texts, int32_t count) override {
    resets.push_back(ChatSessionN(s) + " " + (texts.empty() ? std::string() : ChatSessionN(texts[0])) + " " + std::to_string(count) +
                     " " + std::to_string(texts.size()));
    return 1;
  }
  // Recorded before answering, so a refused notification still adds to the list, which lets the
  // retry be counted.
  int32_t NotifySessionAsActive(const CStringW& s) override {
    active.push_back(ChatSessionN(s));
    return activeAnswer;
  }
  // Writes a fixed request id, so a caller that gets it back shows that the session passed the
  // output through.
  bool SearchMarkUnreadMessageCtx(const CStringW& s, int64_t t, int32_t k, int32_t n, CStringW& out) override {
    searches.push_back(ChatSessionN(s) + " " + std::to_string(t) + " " + std::to_string(k) + " " + std::to_string(n));
    out = L"req-1";
    return true;
  }
  // Null until a test sets it, which is the case of a messenger without an adaptor.
  UnreadDataAdaptorImpl* GetUnreadDataAdaptor() override { return adaptor; }
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() override { return settings; }
  void OnSessionReadedTimeNotify(IOrvaChatSession*, int64_t t) override { readTimes.push_back(t); }
  void NotifyStarMessagesChanged() override { ++starChanged; }
  // The same time for every session. It differs from the zero the caller starts with, so its
  // arrival shows that the value came from here.
  int32_t GetHistorySyncTime(const CStringW&, int64_t* out) override {
    *out = 777;
    return 1;
  }
  void GetJIDDomain(CStringW& out) override { out.Empty(); }
  void NotifyBuddyJIDUpgraded(const CStringW&, const CStringW&, const CStringW&) override {}
  // clang-format off
  void SetCanUnstarChannel(int32_t) override {}
  bool ResendPendingMessageForSession(IOrvaChatSession*, const Jvt::CStringW&, const Jvt::CStringW&) override { return false; }
  bool ResendGiphyMessageForSession(IOrvaChatSession*, const Jvt::CStringW&) override { return false; }
  bool ResendPendingE2EImageMessage(IOrvaChatSession*, const Jvt::CStringW&, const Jvt::CStringW&, const ImagePreview_s&) override { return false; }
  int32_t DownloadFileForMessageForSession(IOrvaChatSession*, const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  int32_t ClearAllMessagesOfSession(IOrvaChatSession*) override { return 0; }
  int32_t DeleteOneMessageOfSession(IOrvaChatSession*, IOrvaMessage*, int32_t) override { return 0; }
  void StoreSessionReadedTime(IOrvaChatSession*, int32_t, int32_t) override {}
  int32_t MessagesNeedCheckAutoDownload(const std::vector<IOrvaMessage*>&) override { return 0; }
  int32_t MessagesNeedCheckAutoDownload(IOrvaMessage*) override { return 0; }
  int32_t NotifySessionActivity(IOrvaChatSession*, int32_t) override { return 0; }
  void RelaySessionEvent(int32_t, int32_t, int32_t) override {}
  int32_t GetXmppBoundText(Jvt::CStringW&) override { return 0; }
  COrvaFileTransferManager* GetFileTransferManager() override { return nullptr; }
  IOrvaMsgContext* GetMsgContext() override { return nullptr; }
  int32_t ChatSessionSink_Slot18() override { return 0; }
  int32_t ChatSessionSink_Slot19() override { return 0; }
  int32_t DoRevokeMessage(const Jvt::CStringW&, const Jvt::CStringW&, int32_t) override { return 0; }
  int32_t DoSendAddonCommand(const Jvt::CStringW&, const Jvt::CStringW&, int32_t, int32_t, int32_t) override { return 0; }
  IE2EDataProtector* ChatSessionSink_Slot22() override { return nullptr; }
  int32_t E2Ev2_TryDecodeMessageLocalOnly(const std::vector<IOrvaMessage*>&, int32_t) override { return 0; }
  int32_t OnHistorySyncRequestFinished(HistorySyncParam_s*) override { return 0; }
  int32_t DoEditMessage(const Jvt::CStringW&, const EditMessageRequest_s&) override { return 0; }
  int32_t SearchHistoryMessage(Jvt::CStringW&, const XMSFetchParam_s&) override { return 0; }
  void* ChatSessionSink_Slot30() override { return nullptr; }
  void* ChatSessionSink_Slot31() override { return nullptr; }
  void ChatSessionSink_Slot32() override {}
  int32_t OnHistorySyncRequestCanceled(const Jvt::CStringW&) override { return 0; }
  void ForwardToOptionalMember(int32_t) override {}
  int32_t ChatSessionSink_Slot35() override { return 0; }
  int32_t InitReadedTimeAndUnreadCount(IOrvaChatSession*) override { return 0; }
  void ChatSessionSink_Slot37(Jvt::CStringW&, const Jvt::CStringA&) override {}
  void NotifyMessagesLoaded() override {}
  void OnSessionMessagesReleased(const Jvt::CStringW&) override {}
  int32_t SendValueToPeer(IOrvaChatSession*, int32_t) override { return 0; }
  int32_t CheckHistorySyncTime(const Jvt::CStringW&, int64_t*) override { return 0; }
  // clang-format on

  std::vector<std::tuple<IOrvaChatSession*, int32_t, int32_t>> syncs;
  std::vector<std::string> setAsReaded, resets, active, searches;
  std::vector<int64_t> readTimes;
  int starChanged = 0;
  // Set to 0 to make the messenger refuse the notification.
  int32_t activeAnswer = 1;
  // Neither pointer is owned. Tests point them at locals declared before the session that uses
  // them, so those locals outlive the session.
  UnreadDataAdaptorImpl* adaptor = nullptr;
  ns_im_notification::NotificationSettingMgrImpl* settings = nullptr;
};

class GroupContainerDouble : public IOrvaGroupContainer {
 public:
  // Returns null for an unknown id, which the keyword tests use for a session whose group does not
  // exist.
  IOrvaGroup* GetGroupByID(const CStringW& id) override {
    auto it = groups.find(id);
    return it == groups.end() ? nullptr : it->second.get();
  }
  bool CheckGroupTimeStamp(const CStringW&, int64_t) override { return false; }
  bool SetGroupTimeStamp(const CStringW&, int64_t) override { return false; }
  std::map<CStringW, std::unique_ptr<COrvaGroup>> groups;
};

// The data model's buddy side with my own record.
class DataDouble : public testing::BuddyContainerDouble {
 public:
  // My own id is set both in the profile and in myJid, so a caller gets the same id whichever of
  // the two it reads.
  DataDouble() {
    profile.jid = kSessionMe;
    me.SetProfileSource(&profile);
    myJid = kSessionMe;
  }
  COrvaVCardMgr* GetVCardMgr() override { return &me; }
  // Declared before the record that holds a pointer to it, so it is constructed first and
  // destroyed last.
  testing::MyProfileSourceDouble profile;
  COrvaVCardMgr me;
};

// The sessions hold raw pointers to these members. They are locals of the test bodies and so are
// gone before the members are destroyed. Each test gets a fresh fixture, so recorded calls do not
// carry over from one test to the next.
class ChatSessionTest : public ::testing::Test {
 protected:
  // Which setter is called decides the kind of session, not the form of the id, so the flag must
  // agree with how the test uses it.
  std::unique_ptr<COrvaChatSession> Session(const CStringW& id, bool group) {
    auto s = std::make_unique<COrvaChatSession>(&data_, &groups_, &messages_, &sink_);
    if (group) s->SetGroupSessionID(id); else s->SetOneToOneSessionID(id);
    return s;
  }
  std::vector<std::string> Cached(const COrvaChatSession& s) { return SessionIds(s.GetCachedMessageIds()); }

  // The first member, so the fake clock is in place before the other members are built and stays
  // until they are gone.
  plat::clock::fake_clock clock_;
  DataDouble data_;
  GroupContainerDouble groups_;
  MessageContainerDouble messages_;
  SinkDouble sink_;
};

// Builds the session directly, because the Session helper would already have given it an id. The
// keyword position starts at 2048, the value that also stands for no match.
TEST_F(ChatSessionTest, NewSessionStartsFromItsInitialValues) {
  COrvaChatSession s(&data_, &groups_, &messages_, &sink_);
  EXPECT_TRUE(s.GetSessionID().IsEmpty());
  EXPECT_FALSE(s.IsGroup());
  EXPECT_EQ(s.GetKeywordMatchPosition(), 2048);
  EXPECT_TRUE(s.HasMoreMessagesInDB());
  EXPECT_EQ(s.GetUnreadMessageCount(), 0);
  EXPECT_EQ(s.GetReadedTime(), 0);
  EXPECT_EQ(s.GetLastMessage(), nullptr);
  s.SetGroupSessionID(kSessionGroup);
  EXPECT_TRUE(s.IsGroup());
  EXPECT_EQ(s.GetListenerSessionID(), kSessionGroup);
  // Switching back to one-to-one must clear the group flag the earlier call set.
  s.SetOneToOneSessionID(kPeer);
  EXPECT_FALSE(s.IsGroup());
}

// One session runs through all the steps, so each expected order builds on the one before. A step
// cannot be moved or removed without recalculating those that follow.
TEST_F(ChatSessionTest, AddMessageOrdersByLocalThenServerTime) {
  auto s = Session(kSessionGroup, true);
  struct Step {
    const char* id;
    int64_t local;   // seconds
    int64_t server;  // ms
    int32_t type;
    std::vector<std::string> order;
    const char* last;
  };
  const std::vector<Step> steps = {
      {"m1", 100, 100000, 0, {"m1"}, "m1"},
      {"m2", 200, 200000, 0, {"m1", "m2"}, "m2"},
      // Older than the last message: placed by time, the last message stays.
      {"m3", 150, 150500, 0, {"m1", "m3", "m2"}, "m2"},
      // The same local time: the smaller server time first.
      {"m4", 150, 150100, 0, {"m1", "m4", "m3", "m2"}, "m2"},
      // The same local and server time: the one added first stays first.
      {"m5", 150, 150100, 0, {"m1", "m4", "m5", "m3", "m2"}, "m2"},
      // Equal local time to the last message is not later: placed, not last.
      {"m6", 200, 199000, 0, {"m1", "m4", "m5", "m3", "m6", "m2"}, "m2"},
      // A type outside the visible set is cached at the end but never becomes the last message.
      {"m7", 300, 300000, 100, {"m1", "m4", "m5", "m3", "m6", "m2", "m7"}, "m2"},
      // Later than the last message (m7 did not move its time): appended, and last.
      {"m8", 250, 250000, 0, {"m1", "m4", "m5", "m3", "m6", "m2", "m7", "m8"}, "m8"},
  };
  for (const Step& st : steps) {
    COrvaMessage* m = messages_.Make(kSessionGroup, Jvt::UTF8ToWide(st.id), st.local, st.server, st.type);
    // Marked read in advance, so that unread counting plays no part in the ordering checks.
    m->m_isReaded = 1;
    s->AddMessage(m, 1);
    EXPECT_EQ(Cached(*s), st.order) << st.id;
    EXPECT_EQ(ChatSessionN(s->GetLastMessageId()), st.last) << st.id;
  }
  // The count includes m7, although its type keeps it from becoming the last message.
  EXPECT_EQ(s->GetMessageCount(), 8);
  EXPECT_EQ(s->GetLastMessage(), messages_.Find(L"m8"));
  EXPECT_EQ(s->GetMessageAt(0), messages_.Find(L"m1"));
  // An index one past the end gives null instead of failing.
  EXPECT_EQ(s->GetMessageAt(8), nullptr);

  // A duplicate id changes nothing.
  const size_t syncs = sink_.syncs.size();
  // m3 is already cached, so neither the count nor the number of stores may move, even with the
  // sync flag set.
  s->AddMessage(messages_.Find(L"m3"), 1);
  EXPECT_EQ(s->GetMessageCount(), 8);
  EXPECT_EQ(sink_.syncs.size(), syncs);
  s->AddMessage(nullptr, 1);
  EXPECT_EQ(s->GetMessageCount(), 8);
}

// The later messages are placed around b at 200 s. Those with a greater local time may become the
// last message, and those with a smaller one may not. This separates a store caused by a new last
// message from one caused by a new count.
TEST_F(ChatSessionTest, UnreadCountAndSessionStore) {
  auto s = Session(kPeer, false);
  // An unread visible message counts once and, as the new last message, is stored with the
  // sync flag passed on.
  COrvaMessage* a = messages_.Make(kPeer, L"a", 100, 100000);
  s->AddMessage(a, 1);
  EXPECT_EQ(s->GetUnreadMessageCount(), 1);
  ASSERT_EQ(sink_.syncs.size(), 1u);
  // The cast gives the tuple the same pointer type the sink recorded.
  EXPECT_EQ(sink_.syncs[0], std::make_tuple(static_cast<IOrvaChatSession*>(s.get()), 1, 0));
  // Adding the same message again is ignored, so a repeated delivery cannot count twice.
  s->AddMessage(a, 1);
  EXPECT_EQ(s->GetUnreadMessageCount(), 1);

  // Without the sync flag the store says the last message did not change for the list.
  s->AddMessage(messages_.Make(kPeer, L"b", 200, 200000), 0);
  EXPECT_EQ(s->GetUnreadMessageCount(), 2);
  EXPECT_EQ(sink_.syncs.back(), std::make_tuple(static_cast<IOrvaChatSession*>(s.get()), 0, 0));

  // Not counted: type 100, offline, context, already read; an older unread one counts but does
  // not become last.
  COrvaMessage* hidden = messages_.Make(kPeer, L"c", 300, 300000, 100);
  COrvaMessage* offline = messages_.Make(kPeer, L"d", 301, 301000);
  offline->m_offline = 1;
  COrvaMessage* context = messages_.Make(kPeer, L"e", 302, 302000);
  context->m_context = 1;
  COrvaMessage* read = messages_.Make(kPeer, L"f", 50, 50000);
  read->m_isReaded = 1;
  const size_t before = sink_.syncs.size();
  // Neither of these may store: c has a hidden type, and f is both read and older than b. They go
  // first because the number of stores is checked straight after them.
  for (COrvaMessage* m : {hidden, read}) s->AddMessage(m, 1);
  EXPECT_EQ(sink_.syncs.size(), before);
  // Both are later than b, at 301 s and 302 s, and visible, so they can become the last message.
  // Only the count is checked here, and it has to stay at 2.
  s->AddMessage(offline, 1);
  s->AddMessage(context, 1);
  EXPECT_EQ(s->GetUnreadMessageCount(), 2);
  // At 60 s this is older than e at 302 s. It raises the count from 2 to 3, but the store carries
  // 0 as its first flag even though 1 was passed in, because the last message stays the same.
  s->AddMessage(messages_.Make(kPeer, L"g", 60, 60000), 1);
  EXPECT_EQ(s->GetUnreadMessageCount(), 3);
  EXPECT_EQ(sink_.syncs.back(), std::make_tuple(static_cast<IOrvaChatSession*>(s.get()), 0, 0));
  EXPECT_EQ(ChatSessionN(s->GetLastMessageId()), "e");
}

// The comparison uses the server time and includes the boundary. With a read time of 5000, the
// message at 5000 becomes read and is stored, while the one at 6000 stays unread and is not
// stored.
TEST_F(ChatSessionTest, DatabaseLoadedMessagesAtOrBeforeTheReadTimeAreMarkedRead) {
  auto s = Session(kPeer, false);
  s->InitReadedTime(5000);
  COrvaMessage* old = messages_.Make(kPeer, L"old", 4, 5000);
  // The flag is what sets this path apart: an unread message without it raises the unread count
  // when it is added.
  old->m_fromDatabase = 1;
  COrvaMessage* newer = messages_.Make(kPeer, L"new", 6, 6000);
  newer->m_fromDatabase = 1;
  s->AddMessage(old, 0);
  s->AddMessage(newer, 0);
  EXPECT_FALSE(old->IsUnread());
  EXPECT_TRUE(newer->IsUnread());
  EXPECT_EQ(messages_.saved, std::vector<std::string>{"old"});
  // Neither raises the unread count.
  EXPECT_EQ(s->GetUnreadMessageCount(), 0);
}

TEST_F(ChatSessionTest, LastTextMessageSkipsOtherTypesAndFailedSends) {
  auto s = Session(kPeer, false);
  COrvaMessage* text = messages_.Make(kPeer, L"t1", 1, 1000);
  COrvaMessage* failed = messages_.Make(kPeer, L"t2", 2, 2000);
  // State 4 excludes t2 although its type is text and it is newer than t1. The picture is newer
  // still but has type 1, so the answer falls back to t1.
  failed->m_state = 4;
  COrvaMessage* picture = messages_.Make(kPeer, L"p", 3, 3000, 1);
  for (COrvaMessage* m : {text, failed, picture}) s->AddMessage(m, 0);
  EXPECT_EQ(s->GetLastTextMessage(), text);
  // A session without any messages gives null.
  EXPECT_EQ(Session(kSessionMe, false)->GetLastTextMessage(), nullptr);
}

// Of the four updates only 0 to 3 and 3 to 0 are changes, so exactly two stores are made. The last
// flag is 0 for the rise and 1 for the fall to zero.
TEST_F(ChatSessionTest, UpdateUnreadCountStoresOnlyAChange) {
  auto s = Session(kPeer, false);
  s->UpdateUnreadCount(0);
  EXPECT_TRUE(sink_.syncs.empty());
  s->UpdateUnreadCount(3);
  s->UpdateUnreadCount(3);
  s->UpdateUnreadCount(0);
  ASSERT_EQ(sink_.syncs.size(), 2u);
  EXPECT_EQ(std::get<2>(sink_.syncs[0]), 0);
  EXPECT_EQ(std::get<2>(sink_.syncs[1]), 1);
  // Init sets the count without a store, which is the difference from UpdateUnreadCount.
  s->InitUnreadCount(9);
  EXPECT_EQ(s->GetUnreadMessageCount(), 9);
  EXPECT_EQ(sink_.syncs.size(), 2u);
}

// With the newest server time 60 s behind, the read time becomes 1615107907000. With it 5 s ahead,
// it becomes 1615107912000. Taking the greater value means that a message stamped ahead of the
// local clock is still covered by the read time.
TEST_F(ChatSessionTest, CleanUnreadHandsTheGreaterOfNowAndTheNewestServerTime) {
  // Now is 1615107907.042 s on the fake clock: whole seconds x 1000.
  const int64_t nowMs = 1615107907000LL;
  struct Case {
    const char* name;
    int64_t newestServer;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {"server behind now", nowMs - 60000, nowMs},
      {"server ahead of now", nowMs + 5000, nowMs + 5000},
  };
  for (const Case& k : cases) {
    sink_.resets.clear();
    sink_.syncs.clear();
    auto s = Session(kPeer, false);
    // The case name is part of the id, so the second case adds new entries instead of replacing
    // those of the first.
    COrvaMessage* a = messages_.Make(kPeer, Jvt::UTF8ToWide(std::string(k.name) + "a"), 10, k.newestServer - 1000);
    COrvaMessage* b = messages_.Make(kPeer, Jvt::UTF8ToWide(std::string(k.name) + "b"), 11, k.newestServer);
    s->AddMessage(a, 0);
    s->AddMessage(b, 0);
    ASSERT_EQ(s->GetUnreadMessageCount(), 2) << k.name;
    // Adding the messages has already stored the session, so the list is cleared to leave only the
    // store made by the clean-up.
    sink_.syncs.clear();
    s->CleanUnreadMessageCount();
    ASSERT_EQ(sink_.resets.size(), 1u) << k.name;
    // The text is the new read time, 2 is the unread count as it was before being cleared, and 1
    // is the number of texts. The count therefore has to be taken before it is reset.
    EXPECT_EQ(sink_.resets[0], "peer@orva.test " + std::to_string(k.expected) + " 2 1") << k.name;
    EXPECT_EQ(s->GetReadedTime(), k.expected) << k.name;
    EXPECT_EQ(s->GetUnreadMessageCount(), 0) << k.name;
    EXPECT_FALSE(a->IsUnread()) << k.name;
    EXPECT_FALSE(b->IsUnread()) << k.name;
    ASSERT_EQ(sink_.syncs.size(), 1u) << k.name;
    // One store covers the whole clean-up, with both flags set.
    EXPECT_EQ(sink_.syncs[0], std::make_tuple(static_cast<IOrvaChatSession*>(s.get()), 1, 1)) << k.name;
  }
  // With nothing unread only the mentions go.
  sink_.resets.clear();
  auto s = Session(kSessionGroup, true);
  // The fields are the session, the message id, the event id, the mentioned ids and the time. The
  // cache is filled directly while the unread count is still 0.
  ASSERT_TRUE(s->GetAtEventContainer()->AddAtEventForDBToCache({kSessionGroup, L"x", L"y", kSessionMe, 5}));
  s->CleanUnreadMessageCount();
  EXPECT_TRUE(s->GetAtEventContainer()->GetCache().empty());
  // A count of 0 skips the messenger call and leaves the read time at 0, yet the mentions are
  // still cleared.
  EXPECT_TRUE(sink_.resets.empty());
  EXPECT_EQ(s->GetReadedTime(), 0);
}

// The messages lie at 1000, 2000 and 3000 ms, with mentions on the first and the last, so a read
// time of 2000 falls exactly on b and splits both sets.
TEST_F(ChatSessionTest, SetReadedTimeMovesOnlyForward) {
  auto s = Session(kSessionGroup, true);
  COrvaMessage* a = messages_.Make(kSessionGroup, L"a", 1, 1000);
  COrvaMessage* b = messages_.Make(kSessionGroup, L"b", 2, 2000);
  COrvaMessage* c = messages_.Make(kSessionGroup, L"c", 3, 3000);
  for (COrvaMessage* m : {a, b, c}) s->AddMessage(m, 0);
  ASSERT_EQ(s->GetUnreadMessageCount(), 3);
  COrvaAtEventContainer* at = s->GetAtEventContainer();
  ASSERT_TRUE(at->AddAtEventForDBToCache({kSessionGroup, L"a", L"e1", kSessionMe, 1000}));
  ASSERT_TRUE(at->AddAtEventForDBToCache({kSessionGroup, L"c", L"e3", kSessionMe, 3000}));

  // Init only sets the value: all three messages stay unread and the count stays 3.
  s->InitReadedTime(2500);
  sink_.syncs.clear();
  // An equal time is not a step forward, and neither is the earlier one that follows. Neither call
  // may store, notify or change the count.
  s->SetReadedTime(2500);
  s->SetReadedTime(1000);
  EXPECT_EQ(s->GetReadedTime(), 2500);
  EXPECT_TRUE(sink_.syncs.empty());
  EXPECT_TRUE(sink_.readTimes.empty());
  EXPECT_EQ(s->GetUnreadMessageCount(), 3);

  // Later: the older messages are read, the count goes to 0 though c stays unread, and the
  // mentions the read time passed are gone.
  s->SetReadedTime(2000);
  EXPECT_EQ(s->GetReadedTime(), 2500);
  // Init may move the time backwards, which SetReadedTime does not do. Without this the next call
  // with 2000 would be ignored, as it was against 2500.
  s->InitReadedTime(0);
  s->SetReadedTime(2000);
  EXPECT_EQ(s->GetReadedTime(), 2000);
  EXPECT_FALSE(a->IsUnread());
  // b has exactly the new read time, so the boundary counts as read.
  EXPECT_FALSE(b->IsUnread());
  EXPECT_TRUE(c->IsUnread());
  EXPECT_EQ(s->GetUnreadMessageCount(), 0);
  EXPECT_EQ(sink_.readTimes, std::vector<int64_t>{2000});
  ASSERT_EQ(sink_.syncs.size(), 1u);
  // Both flags are 0 here although the count has dropped to 0, unlike the store made by
  // UpdateUnreadCount for the same drop.
  EXPECT_EQ(sink_.syncs[0], std::make_tuple(static_cast<IOrvaChatSession*>(s.get()), 0, 0));
  // The mention at 1000 is behind the read time and is dropped; the one at 3000 is ahead of it and
  // stays.
  EXPECT_FALSE(at->HasAtEvent(L"a"));
  EXPECT_TRUE(at->HasAtEvent(L"c"));
  // Marking in memory only: nothing stored.
  EXPECT_TRUE(messages_.saved.empty());
}

// Unlike SetReadedTime, this marks messages read but leaves the session's unread count at 1, so a
// caller that wants the count to follow has to update it separately.
TEST_F(ChatSessionTest, UpdateReadedTimeByMessageLeavesTheCount) {
  auto s = Session(kPeer, false);
  COrvaMessage* a = messages_.Make(kPeer, L"a", 1, 1000);
  s->AddMessage(a, 0);
  // Both outputs start at -1, a value the call is not expected to give, so the checks fail if
  // either is left unwritten.
  int32_t changed = -1;
  int64_t previous = -1;
  s->UpdateReadedTimeByMsg(1000, changed, previous, 0, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(a->IsUnread());
  EXPECT_EQ(s->GetUnreadMessageCount(), 1);
  EXPECT_EQ(sink_.readTimes, std::vector<int64_t>{1000});
  // 900 is before 1000, so nothing moves. The previous time is still reported, so an output of
  // 1000 by itself does not mean that a change was made.
  s->UpdateReadedTimeByMsg(900, changed, previous, 1, 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(previous, 1000);
  EXPECT_EQ(s->GetReadedTime(), 1000);
  // With the last argument 0 the read time still moves to 1500, but the sink is not told, so its
  // list keeps the single earlier entry.
  s->UpdateReadedTimeByMsg(1500, changed, previous, 0, 0);
  EXPECT_EQ(s->GetReadedTime(), 1500);
  EXPECT_EQ(sink_.readTimes.size(), 1u);
}

TEST_F(ChatSessionTest, MessageSetAsReadedLowersTheCountAndStores) {
  auto s = Session(kPeer, false);
  COrvaMessage* a = messages_.Make(kPeer, L"a", 1, 1000);
  // The listener is how the message reaches the session when it is marked read through its own
  // method. Without it the second half of this test would not touch the session.
  a->m_listener = s.get();
  s->AddMessage(a, 0);
  // A zero count still stores the message, and tells nobody.
  s->InitUnreadCount(0);
  sink_.syncs.clear();
  // Called directly with a count of 0: the message is saved, but there is nothing to lower, so
  // neither the session store nor the messenger call follows.
  s->OnMessageSetAsReaded(a);
  EXPECT_EQ(messages_.saved, std::vector<std::string>{"a"});
  EXPECT_TRUE(sink_.syncs.empty());
  EXPECT_TRUE(sink_.setAsReaded.empty());

  // Through the message itself: the read time becomes its server time, even when earlier.
  s->InitUnreadCount(2);
  s->InitReadedTime(5000);
  // Made unread again, so that SetAsReaded has a change to make and returns true.
  a->m_isReaded = 0;
  EXPECT_TRUE(a->SetAsReaded(true));
  EXPECT_EQ(s->GetUnreadMessageCount(), 1);
  // The time goes back from 5000 to 1000. This path assigns the message's server time outright and
  // does not keep the later value as SetReadedTime does.
  EXPECT_EQ(s->GetReadedTime(), 1000);
  EXPECT_EQ(sink_.setAsReaded, std::vector<std::string>{"peer@orva.test 1000"});
  EXPECT_EQ(sink_.syncs.size(), 1u);
  // The second save of the same message, after the one from the direct call.
  EXPECT_EQ(messages_.saved.size(), 2u);
  s->OnMessageSetAsReaded(nullptr);
  EXPECT_EQ(messages_.saved.size(), 2u);
}

// The setting only hides the count: the group still has 4 unread messages when 0 is returned, and
// they show again once the setting no longer applies.
TEST_F(ChatSessionTest, UnreadCountBySettingForGroups) {
  NotificationSettingsDouble settings;
  sink_.settings = &settings;
  auto group = Session(kSessionGroup, true);
  auto peer = Session(kPeer, false);
  group->InitUnreadCount(4);
  peer->InitUnreadCount(2);
  EXPECT_EQ(group->GetUnreadMessageCountBySetting(), 4);
  settings.groupSetting = 0;
  EXPECT_EQ(group->GetUnreadMessageCountBySetting(), 0);
  EXPECT_EQ(peer->GetUnreadMessageCountBySetting(), 2);
  sink_.settings = nullptr;
  // Without a settings manager the group falls back to its plain count.
  EXPECT_EQ(group->GetUnreadMessageCountBySetting(), 4);
}

TEST_F(ChatSessionTest, SmallOperations) {
  auto s = Session(kPeer, false);
  // Active once, and only after the messenger took it.
  sink_.activeAnswer = 0;
  // The first call is refused, so the second tries again and is accepted, and the third sends
  // nothing. That makes two recorded calls for three attempts.
  s->NotifySessionActiveOnce();
  sink_.activeAnswer = 1;
  s->NotifySessionActiveOnce();
  s->NotifySessionActiveOnce();
  EXPECT_EQ(sink_.active.size(), 2u);

  const Jvt::Time t = Jvt::Time::FromTimeT(12345);
  EXPECT_EQ(s->SetSessionTime(t), 1);
  Jvt::Time out;
  EXPECT_EQ(s->GetSessionTime(out), 1);
  EXPECT_EQ(out, t);
  // A session without a sink reports failure from the calls that depend on the messenger, here the
  // session time and the history sync time, instead of dereferencing null.
  COrvaChatSession lone(&data_, &groups_, &messages_, nullptr);
  EXPECT_EQ(lone.SetSessionTime(t), 0);

  EXPECT_TRUE(s->SetSessionText(L"draft"));
  CStringW text;
  EXPECT_TRUE(s->GetSessionText(text));
  EXPECT_EQ(text, L"draft");
  // An empty text clears the draft, so the following read fails and does not return an empty
  // string.
  EXPECT_TRUE(s->SetSessionText(L""));
  EXPECT_FALSE(s->GetSessionText(text));

  int64_t syncTime = 0;
  EXPECT_TRUE(s->QueryHistorySyncTime(syncTime));
  EXPECT_EQ(syncTime, 777);
  EXPECT_FALSE(lone.QueryHistorySyncTime(syncTime));

  // Placed in the container but not added to the session, so the lookups below show that the
  // session asks the container and not its own cached ids.
  messages_.Make(kPeer, L"g1", 1, 4242);
  EXPECT_EQ(s->LoadMessageByXMPPGuid(L"g1"), messages_.Find(L"g1"));
  // An empty id gives null.
  EXPECT_EQ(s->LoadMessageByXMPPGuid(L""), nullptr);
  EXPECT_EQ(s->GetMessageByServerTime(4242), messages_.Find(L"g1"));
  EXPECT_EQ(s->FindMessageByServerTime(4242), messages_.Find(L"g1"));
  EXPECT_EQ(s->GetMessageByXMPPGuid(L"g1"), messages_.Find(L"g1"));
  s->OnMessageFileUpdated(nullptr);
  EXPECT_EQ(messages_.fileUpdates, 1);

  // Added now so that the clearing below has a cached id, an unread count and a last message to
  // reset.
  s->AddMessage(messages_.Find(L"g1"), 0);
  s->ClearAllMessage();
  EXPECT_EQ(s->GetMessageCount(), 0);
  EXPECT_EQ(s->GetUnreadMessageCount(), 0);
  EXPECT_TRUE(s->GetLastMessageId().IsEmpty());
  EXPECT_EQ(s->GetLastMessageTime(), Jvt::Time());
  s->ResetSessionSyncState();
  EXPECT_FALSE(s->IsNewestPageRequested());
}

// --- Mentions -------------------------------------------------------------------------------

TEST_F(ChatSessionTest, MentionsOfTheLastMessage) {
  auto g = Session(kSessionGroup, true);
  // The at-all id is the group id followed by a fixed suffix, so it differs from group to group.
  EXPECT_EQ(g->GetAtAllJID(), L"team@conference.orva.test.atall");
  EXPECT_EQ(g->GetMyJIDForSession(), kSessionMe);
  // A one-to-one session has an empty at-all id, which must not be taken as matching anything.
  EXPECT_TRUE(Session(kPeer, false)->GetAtAllJID().IsEmpty());

  COrvaMessage* m = messages_.Make(kSessionGroup, L"m", 1, 1000);
  m->m_atList = {kSessionMe, g->GetAtAllJID()};
  g->AddMessage(m, 0);
  EXPECT_TRUE(g->IsLastMessageAtMe());
  EXPECT_TRUE(g->IsLastMessageAtAll());
  EXPECT_TRUE(g->IsLastMessageUnreadAtMe());
  // The unread variants depend on the session's count as well as on the message. With the count at
  // 0 they turn false, while the plain checks on the same message stay true.
  g->InitUnreadCount(0);
  EXPECT_FALSE(g->IsLastMessageUnreadAtMe());
  EXPECT_FALSE(g->IsLastMessageUnreadAtAll());
  EXPECT_TRUE(g->IsLastMessageAtMe());
  // My own message never mentions me.
  m->m_senderJid = kSessionMe;
  EXPECT_FALSE(g->IsLastMessageAtMe());
  EXPECT_FALSE(g->IsLastMessageAtAll());

  // A one-to-one session has no at-all.
  auto p = Session(kPeer, false);
  COrvaMessage* pm = messages_.Make(kPeer, L"pm", 1, 1000);
  // The bare suffix is what joining it to an empty group id would give, so this checks that a
  // one-to-one session does not match at-all by accident.
  pm->m_atList = {kSessionMe, L".atall"};
  p->AddMessage(pm, 0);
  EXPECT_TRUE(p->IsLastMessageAtMe());
  EXPECT_FALSE(p->IsLastMessageAtAll());
}

TEST_F(ChatSessionTest, UnreadMentionListsNeedAnUnreadCount) {
  auto g = Session(kSessionGroup, true);
  // The marker entry shows whether a call left the list alone or replaced it.
  std::vector<CStringW> out{L"kept"};
  // No container yet, then a container with a zero count: the list stays.
  EXPECT_TRUE(g->GetUnreadAtMeMessages(out));
  EXPECT_FALSE(g->HasUnreadMessageAtMe());
  COrvaAtEventContainer* at = g->GetAtEventContainer();
  // The container is created on demand and then kept, so a second request returns the same object
  // with its events.
  EXPECT_EQ(at, g->GetAtEventContainer());
  // One event mentions both me and everybody, with the ids separated by a semicolon, so it has to
  // satisfy both kinds of query.
  ASSERT_TRUE(at->AddAtEventForDBToCache({kSessionGroup, L"x", L"e", CStringW(kSessionMe) + L";" + g->GetAtAllJID(), 5}));
  EXPECT_TRUE(g->GetUnreadAtMeMessages(out));
  EXPECT_TRUE(g->GetUnreadAtAllMessages(out));
  EXPECT_TRUE(g->GetUnreadAllMentionedMessages(out));
  EXPECT_EQ(SessionIds(out), std::vector<std::string>{"kept"});
  EXPECT_FALSE(g->HasUnreadMessageAtMe());
  EXPECT_FALSE(g->HasUnreadedMessageAtAllMembers());
  // Nothing but the count changes here, and the same cached event now becomes visible to every
  // query.
  g->InitUnreadCount(1);
  EXPECT_TRUE(g->HasUnreadMessageAtMe());
  EXPECT_TRUE(g->HasUnreadedMessageAtAllMembers());
  // Once there is something to report the list is replaced, so the marker entry is gone. Callers
  // cannot gather several results in one vector.
  EXPECT_TRUE(g->GetUnreadAtAllMessages(out));
  EXPECT_EQ(SessionIds(out), std::vector<std::string>{"x"});
}

// The range starts at the given message, includes it and runs to the newest one. From b, the two
// mentions of me in b give b twice, and at-all is found in b and d. Message a comes before the
// range and is left out.
TEST_F(ChatSessionTest, MessageAtTillNowCountsEachMatchingEntry) {
  auto g = Session(kSessionGroup, true);
  const CStringW all = g->GetAtAllJID();
  struct Src {
    const char* id;
    std::vector<CStringW> at;
  };
  const std::vector<Src> src = {
      {"a", {kSessionMe}}, {"b", {kSessionMe, kSessionMe, all}}, {"c", {L"bob@orva.test"}}, {"d", {all}},
  };
  int64_t t = 1;
  for (const Src& x : src) {
    // The time grows by one second for each message, so the session keeps them in table order.
    COrvaMessage* m = messages_.Make(kSessionGroup, Jvt::UTF8ToWide(x.id), t, t * 1000);
    ++t;
    m->m_atList = x.at;
    g->AddMessage(m, 0);
  }
  std::vector<CStringW> atMe{L"stale"}, atAll{L"stale"};
  EXPECT_TRUE(g->GetMessageAtTillNow(L"b", atMe, atAll));
  EXPECT_EQ(SessionIds(atMe), (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(SessionIds(atAll), (std::vector<std::string>{"b", "d"}));
  // Starting at c leaves only d with an at-all entry. The earlier contents of both lists are
  // cleared, so results do not pile up across calls.
  EXPECT_TRUE(g->GetMessageAtTillNow(L"c", atMe, atAll));
  EXPECT_TRUE(atMe.empty());
  EXPECT_EQ(SessionIds(atAll), std::vector<std::string>{"d"});
  // An unknown or empty id fails and empties the lists as well, so the d from the call before does
  // not survive.
  EXPECT_FALSE(g->GetMessageAtTillNow(L"zz", atMe, atAll));
  EXPECT_FALSE(g->GetMessageAtTillNow(L"", atMe, atAll));
  EXPECT_TRUE(atMe.empty() && atAll.empty());
}

// --- Marks and stars --------------------------------------------------------------------------

TEST_F(ChatSessionTest, MarksSendOneItemWithTheServerTime) {
  UnreadAdaptorDouble adaptor;
  MarksManagerDouble marks;
  adaptor.cell.mgr = &marks;
  sink_.adaptor = &adaptor;
  auto s = Session(kSessionGroup, true);
  messages_.Make(kSessionGroup, L"m1", 1, 1111);
  messages_.Make(kSessionGroup, L"m2", 2, 2222);

  EXPECT_TRUE(s->MarkMessageAsUnread(L"m1"));
  EXPECT_TRUE(s->MarkMessageAsReaded(L"m2"));
  // Marking by time first looks up the message with that server time, so the item sent also
  // carries its id, m2.
  EXPECT_TRUE(s->MarkMessageAsUnreadByTime(2222));
  EXPECT_TRUE(s->MarkMessageAsReadedByTime(1111));
  // No message means no item: the call returns false, and the sizes checked below stay at two
  // each.
  EXPECT_FALSE(s->MarkMessageAsUnread(L"none"));
  EXPECT_FALSE(s->MarkMessageAsReadedByTime(9999));
  // Writes the session before the message id, the reverse of their order in the item's own
  // initializer further down.
  auto key = [](const orva_data::MessageSendInfo_s& i) {
    return ChatSessionN(i.sessionId) + " " + ChatSessionN(i.messageId) + " " + std::to_string(i.sendTime);
  };
  ASSERT_EQ(adaptor.unread.size(), 2u);
  ASSERT_EQ(adaptor.read.size(), 2u);
  EXPECT_EQ(key(adaptor.unread[0]), "team@conference.orva.test m1 1111");
  EXPECT_EQ(key(adaptor.unread[1]), "team@conference.orva.test m2 2222");
  EXPECT_EQ(key(adaptor.read[0]), "team@conference.orva.test m2 2222");
  EXPECT_EQ(key(adaptor.read[1]), "team@conference.orva.test m1 1111");

  EXPECT_TRUE(s->UnMarkAllUnread());
  EXPECT_EQ(adaptor.unmarkedAll, std::vector<std::string>{"team@conference.orva.test"});
  adaptor.marked = {{L"m1", kSessionGroup, 1111}, {L"m2", kSessionGroup, 2222}};
  EXPECT_EQ(s->GetSessionMarkedUnreadCount(), 2);
  // The existing 7 stays in front, so the times are appended and a caller that wants a fresh list
  // has to clear it first.
  std::vector<int64_t> times{7};
  EXPECT_TRUE(s->GetMarkedUnreadTimes(times));
  EXPECT_EQ(times, (std::vector<int64_t>{7, 1111, 2222}));
  // The adaptor still hands out its items with this answer, yet the session reports failure: the
  // return value decides.
  adaptor.answer = 0;
  EXPECT_FALSE(s->GetMarkedUnreadTimes(times));
  EXPECT_TRUE(s->IsMessageMarkedUnread(L"m1"));
  EXPECT_FALSE(s->IsMessageMarkedUnread(L"m2"));
  CStringW request;
  EXPECT_TRUE(s->SearchMarkUnreadMessageCtx(5, 1, 20, request));
  EXPECT_EQ(request, L"req-1");
  EXPECT_EQ(sink_.searches, std::vector<std::string>{"team@conference.orva.test 5 1 20"});

  // Stars through the marks manager; only a new star tells the user interface.
  EXPECT_TRUE(s->StarMessage(2222));
  EXPECT_EQ(sink_.starChanged, 1);
  ASSERT_EQ(marks.stars.size(), 1u);
  EXPECT_EQ(key(marks.stars[0]), "team@conference.orva.test m2 2222");
  // No message has this server time, so there is nothing to star.
  EXPECT_FALSE(s->StarMessage(3333));
  // When the manager refuses, the session returns false and the change notice is withheld, so the
  // counter stays at 1.
  marks.starAnswer = false;
  EXPECT_FALSE(s->StarMessage(1111));
  EXPECT_EQ(sink_.starChanged, 1);
  EXPECT_TRUE(s->DiscardStarMessage(1111));
  EXPECT_EQ(key(marks.discarded.at(0)), "team@conference.orva.test m1 1111");
  EXPECT_EQ(sink_.starChanged, 1);

  // Without a marks manager or adaptor: false, nothing sent.
  adaptor.cell.mgr = nullptr;
  // The adaptor is still there but its cell holds no manager, and that alone is enough to make
  // starring fail.
  EXPECT_FALSE(s->StarMessage(2222));
  sink_.adaptor = nullptr;
  EXPECT_FALSE(s->MarkMessageAsUnread(L"m1"));
  EXPECT_FALSE(s->UnMarkAllUnread());
  EXPECT_EQ(s->GetSessionMarkedUnreadCount(), 0);
  EXPECT_FALSE(s->IsMessageMarkedUnread(L"m1"));
  // Still the two items from the start, so the calls made after the adaptor was removed did not
  // reach it.
  EXPECT_EQ(adaptor.unread.size(), 2u);
}

// --- Keyword search ---------------------------------------------------------------------------

COrvaGroup* AddGroup(GroupContainerDouble& groups, IOrvaBuddyContainer* data, const CStringW& id,
                     const CStringW& name, bool channel) {
  auto g = std::make_unique<COrvaGroup>(id, data);
  g->SetGroupName(name);
  // The option decides how the name is searched: a group chat's name is split into parts, while a
  // channel's name is searched as a whole.
  g->SetGroupOption(channel ? GroupOption_Channel : GroupOption_GroupChat);
  COrvaGroup* raw = g.get();
  groups.groups[id] = std::move(g);
  return raw;
}

// A match at the start of the searched text gives 0, and a later one gives its zero-based index
// plus one. So eta in Beta, at index 1, gives 2, and the piece with the comma matches at index 3
// and gives 4. Lower-case keywords find capitalised names, and no match gives 2048.
TEST_F(ChatSessionTest, MatchKeywordsGivesThePartsPositions) {
  AddGroup(groups_, &data_, kSessionGroup, L"Alpha, Beta & Gamma", false);
  AddGroup(groups_, &data_, L"chan@conference.orva.test", L"The Channel", true);
  AddGroup(groups_, &data_, L"empty@conference.orva.test", L"", false);
  auto g = Session(kSessionGroup, true);
  auto c = Session(L"chan@conference.orva.test", true);
  auto e = Session(L"empty@conference.orva.test", true);
  struct Case {
    COrvaChatSession* s;
    const wchar_t* text;
    bool match;
    int32_t pos;
  };
  const std::vector<Case> cases = {
      {g.get(), L"beta", true, 0},     // the second part, trimmed
      {g.get(), L"eta", true, 2},      // at its second character
      {g.get(), L"gamma", true, 0},
      {g.get(), L"alpha", true, 0},
      {g.get(), L"ha, b", true, 4},    // the whole name is never searched, but the pieces
                                       // split at "&" keep the comma
      {g.get(), L"delta", false, 2048},
      {c.get(), L"he", true, 2},
      {c.get(), L"the", true, 0},
      {c.get(), L"beta", false, 2048},
      {e.get(), L"a", false, 2048},
  };
  // The cases share sessions, so each search has to overwrite the position left by the one before,
  // including with 2048 when a match is followed by a miss.
  for (const Case& k : cases) {
    EXPECT_EQ(k.s->MatchKeywords(k.text), k.match) << ChatSessionN(k.text);
    EXPECT_EQ(k.s->GetKeywordMatchPosition(), k.pos) << ChatSessionN(k.text);
  }
  // An empty text, and a one-to-one session, keep the previous position.
  ASSERT_TRUE(g->MatchKeywords(L"eta"));
  EXPECT_FALSE(g->MatchKeywords(L""));
  // Still 2 from the search for eta: an empty keyword returns before the position is touched, so
  // the position is only meaningful after a search that really ran.
  EXPECT_EQ(g->GetKeywordMatchPosition(), 2);
  auto p = Session(kPeer, false);
  ASSERT_FALSE(p->MatchKeywords(L"peer"));
  EXPECT_EQ(p->GetKeywordMatchPosition(), 2048);
  // The id has no group in the container, so there is no name to search.
  EXPECT_FALSE(Session(L"gone@conference.orva.test", true)->MatchKeywords(L"a"));
}

TEST_F(ChatSessionTest, MatchSessionKeywordThroughNameOrMember) {
  COrvaGroup* group = AddGroup(groups_, &data_, kSessionGroup, L"Project X", false);
  // The searched word occurs only in this member's e-mail address, not in the group name, so a hit
  // on it has to come through the member list.
  data_.Add(L"zoe@orva.test")->SetEmail(L"zoe.quartz@mail.test");
  data_.Add(kPeer)->SetEmail(L"pat@mail.test");
  // The peer is a known buddy but is left out on purpose, so a word from the peer's address must
  // not match the group.
  group->SetMembers({L"zoe@orva.test"});
  auto g = Session(kSessionGroup, true);
  EXPECT_TRUE(g->MatchSessionKeyword(L"project"));
  EXPECT_TRUE(g->MatchSessionKeyword(L"quartz"));
  EXPECT_FALSE(g->MatchSessionKeyword(L"pat"));
  EXPECT_FALSE(g->MatchSessionKeyword(L""));
  auto p = Session(kPeer, false);
  // A one-to-one session matches through its own buddy's record, and the next check shows that it
  // does not look at other buddies.
  EXPECT_TRUE(p->MatchSessionKeyword(L"pat"));
  EXPECT_FALSE(p->MatchSessionKeyword(L"quartz"));
  // An unknown buddy here, and an unknown group on the next line, give no match instead of failing
  // on a null record.
  EXPECT_FALSE(Session(L"nobody@orva.test", false)->MatchSessionKeyword(L"a"));
  EXPECT_FALSE(Session(L"gone@conference.orva.test", true)->MatchSessionKeyword(L"a"));
}

}  // namespace
}  // namespace ns_orva_messager

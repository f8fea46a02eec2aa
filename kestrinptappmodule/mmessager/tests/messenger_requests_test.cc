// The messenger's web-service request records and their completions, the two event
// distributors, the idle detector and the small record tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/websvc/messenger_requests.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace {

using KV_webservice::BaseRequest;

std::string AsciiOf(const Jvt::CStringW& w) { return std::string(w.str().begin(), w.str().end()); }

// The base's fields after construction: request id empty, result pending (-1), the type code,
// state 0, the second value, flags and the reserved value 0, an empty body.
void ExpectBase(const BaseRequest& r, int type, int second) {
  EXPECT_TRUE(r.requestId.IsEmpty());
  EXPECT_EQ(-1, r.resultCode);
  EXPECT_EQ(type, r.requestType);
  EXPECT_EQ(0, r.state);
  EXPECT_EQ(second, r.option);
  EXPECT_EQ(0u, r.flags);
  EXPECT_EQ(0, r.reserved);
  EXPECT_TRUE(r.body.IsEmpty());
}

struct CompletionOwner : COrvaMessenger {
  CompletionOwner() : COrvaMessenger(nullptr) {}
  std::vector<std::wstring> seen;
  template <typename R>
  void Done(R* r) {
    seen.push_back(std::wstring(r->contextText.view()));
  }
  // The micro-service queries' handlers take the module's request type.
  void DoneHistory(KV_webservice::XMS_QueryMessages* r) { Done(static_cast<XMS_QueryHistoryMessages*>(r)); }
  void DoneVCards(KV_webservice::XMS_FetchVCards* r) { Done(static_cast<XMS_QueryFetchVCards*>(r)); }
};

TEST(MessengerRequests, TypeCodesSecondValuesAndInitialFields) {
  CompletionOwner owner;
  struct Row {
    const char* name;
    std::unique_ptr<BaseRequest> request;
    int type;
    int second;
  };
  std::vector<Row> rows;
  rows.push_back({"XMS_SearchSessionLastMessageCtx", std::make_unique<XMS_SearchSessionLastMessageCtx>(&owner, nullptr), 1003, 0});
  rows.push_back({"XMS_SearchUnreadSessions", std::make_unique<XMS_SearchUnreadSessions>(&owner, nullptr), 1003, 0});
  rows.push_back({"XMS_QueryHistoryMessages", std::make_unique<XMS_QueryHistoryMessages>(&owner, nullptr), 1003, 0});
  rows.push_back({"XMS_QueryMarkUnreadMessages", std::make_unique<XMS_QueryMarkUnreadMessages>(&owner, nullptr), 1003, 0});
  rows.push_back({"XMS_QueryFetchVCards", std::make_unique<XMS_QueryFetchVCards>(&owner, nullptr), 1100, 0});
  rows.push_back({"XMS_QueryAvailableAlertRequest", std::make_unique<XMS_QueryAvailableAlertRequest>(&owner, nullptr), 1101, 0});
  rows.push_back({"FetchUserProfileRequest", std::make_unique<KV_webservice::FetchUserProfileRequest>(), 2, 1});
  rows.push_back({"GetGIFFromGiphyByStrRequest", std::make_unique<KV_webservice::GetGIFFromGiphyByStrRequest>(), 2000, 0});
  rows.push_back({"GetGiphyInfoByGiphyIDRequest", std::make_unique<KV_webservice::GetGiphyInfoByGiphyIDRequest>(), 2002, 0});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ExpectBase(*r.request, r.type, r.second);
    if (auto* x = dynamic_cast<KV_webservice::XMSBaseRequest*>(r.request.get())) {
      EXPECT_EQ(0, x->xmsError);
      EXPECT_EQ(1, x->retry);
    }
    if (auto* g = dynamic_cast<KV_webservice::GiphyBaseRequest*>(r.request.get())) {
      EXPECT_EQ(1, g->giphyValue);
      EXPECT_TRUE(g->giphyText.IsEmpty());
    }
    // Without a completion nothing runs.
    r.request->Complete();
  }
  EXPECT_TRUE(owner.seen.empty());

  KV_webservice::XMS_FetchAvailableAlert alerts;
  EXPECT_EQ(-1, alerts.value);
  EXPECT_TRUE(alerts.jid.IsEmpty() && alerts.alerts.empty());
  KV_webservice::FetchUserProfileRequest profile;
  EXPECT_EQ(0, profile.value1 + profile.value2 + profile.value3);
}

TEST(MessengerRequests, CompletionReachesTheMessengerUnlessCancelled) {
  CompletionOwner owner;
  using H = XMS_QueryHistoryMessages;
  using V = XMS_QueryFetchVCards;
  H history(&owner, static_cast<H::Completion>(&CompletionOwner::DoneHistory));
  history.contextText = L"history";
  V vcards(&owner, static_cast<V::Completion>(&CompletionOwner::DoneVCards));
  vcards.contextText = L"vcards";
  history.Complete();
  vcards.SetCanceled();
  vcards.Complete();
  EXPECT_EQ(std::vector<std::wstring>{L"history"}, owner.seen);
}

// Records every event with its arguments into one shared journal.
struct FileJournalListener : IFileEventListener {
  FileJournalListener(std::vector<std::string>* j, std::string n) : journal(j), name(std::move(n)) {}
  std::vector<std::string>* journal;
  std::string name;
  void Note(const std::string& e) { journal->push_back(name + ":" + e); }
  void OnFileAdded(const orva_data::FileDBRecord_s&) override { Note("added"); }
  void OnFileUpdated(const orva_data::FileDBRecord_s&) override { Note("updated"); }
  void OnFileDeleted(const orva_data::FileDBRecord_s&) override { Note("deleted"); }
  void OnWebFilesDeleted(const Jvt::CStringW& id) override { Note("webdel " + AsciiOf(id)); }
  void OnWebFileAdded(const orva_data::WebFileInfo_s&) override { Note("webadd"); }
  void OnWebFileUpdated(const orva_data::WebFileInfo_s&) override { Note("webupd"); }
  void OnFileWiped(const Jvt::CStringW& id) override { Note("wiped " + AsciiOf(id)); }
  void OnDownloadInfoChanged(const Jvt::CStringW& id) override { Note("dl " + AsciiOf(id)); }
  void OnShareInfoChanged(const Jvt::CStringW& id) override { Note("share " + AsciiOf(id)); }
  void OnShareInfoDetached(COrvaFileShareInfo* p) override { Note(p ? "sharedet" : "sharedet null"); }
  void OnDownloadInfoDetached(COrvaFileDownloadInfo* p) override { Note(p ? "dldet" : "dldet null"); }
};

TEST(MessengerEventDistributors, FileEventsReachEachListenerOnceInSetOrder) {
  std::vector<std::string> journal;
  FileJournalListener a(&journal, "a"), b(&journal, "b");
  CFileEventDistributor d;
  d.OnFileWiped(L"nobody");  // no listeners: dropped
  d.AddListener(&a);
  d.AddListener(&b);
  d.AddListener(&a);
  d.AddListener(nullptr);
  EXPECT_EQ(3u, d.size());
  d.OnFileAdded(orva_data::FileDBRecord_s());
  d.OnWebFilesDeleted(L"w1");
  d.OnDownloadInfoDetached(nullptr);
  const bool aFirst = std::less<IFileEventListener*>()(&a, &b);
  const std::string first = aFirst ? "a" : "b", second = aFirst ? "b" : "a";
  const std::vector<std::string> want = {first + ":added", second + ":added", first + ":webdel w1",
                                         second + ":webdel w1", first + ":dldet null", second + ":dldet null"};
  EXPECT_EQ(want, journal);
  d.RemoveListener(&a);
  journal.clear();
  d.OnShareInfoChanged(L"f");
  EXPECT_EQ(std::vector<std::string>{"b:share f"}, journal);
}

struct ContactJournalListener : IMSGEventListener {
  std::vector<std::string> events;
  IMSGEventListener* removeOnEvent = nullptr;
  CMSGEventDistributor* owner = nullptr;
  void Note(const char* e, const Jvt::CStringW& jid, int a, int b = -9) {
    events.push_back(std::string(e) + " " + AsciiOf(jid) + " " + std::to_string(a) + " " + std::to_string(b));
    if (removeOnEvent && owner) owner->RemoveListener(removeOnEvent);
  }
  void OnUserBeFriends(const Jvt::CStringW& jid, int32_t op) override { Note("friends", jid, op); }
  void OnUserBeSharedGroupContact(const Jvt::CStringW& jid, int32_t op) override { Note("shared", jid, op); }
  void OnUserSharedMUCChanged(const Jvt::CStringW& jid, int32_t op) override { Note("muc", jid, op); }
  void IncUserMessageCount(const Jvt::CStringW& jid, int32_t r, int32_t m) override { Note("msg", jid, r, m); }
  void IncUserRequestCount(const Jvt::CStringW& jid, int32_t t) override { Note("req", jid, t); }
};

TEST(MessengerEventDistributors, ContactEventsPassTheirArgumentsUnchanged) {
  ContactJournalListener l;
  CMSGEventDistributor d;
  d.AddListener(&l);
  d.AddListener(&l);
  d.OnUserBeFriends(L"a@x", 1);
  d.OnUserBeSharedGroupContact(L"b@x", 2);
  d.OnUserSharedMUCChanged(L"c@x", 3);
  d.IncUserMessageCount(L"d@x", 1, 0);
  d.IncUserRequestCount(L"e@x", 2);
  const std::vector<std::string> want = {"friends a@x 1 -9", "shared b@x 2 -9", "muc c@x 3 -9",
                                         "msg d@x 1 0", "req e@x 2 -9"};
  EXPECT_EQ(want, l.events);
}

TEST(MessengerEventDistributors, AListenerRemovedDuringAnEventIsNotCalledAfterwards) {
  ContactJournalListener a, b;
  CMSGEventDistributor d;
  d.AddListener(&a);
  d.AddListener(&b);
  // Whichever comes first removes the other.
  a.owner = b.owner = &d;
  a.removeOnEvent = &b;
  b.removeOnEvent = &a;
  d.OnUserBeFriends(L"j", 1);
  EXPECT_EQ(1u, a.events.size() + b.events.size());
}

int64_t g_idleMs = 0;
int64_t IdleForTest() { return g_idleMs; }

TEST(MessengerIdleState, IdleOnceAtTheThresholdActiveOnceWhenInputResumes) {
  struct Step {
    int64_t idleMs;
    int32_t mayGoIdle;
    bool result;
    int32_t becameActive;
    int32_t idleAfter;
  };
  const std::vector<Step> steps = {
      {299999, 1, false, 0, 0},
      {300000, 0, false, 0, 0},  // may not go idle
      {300000, 1, true, 0, 1},
      {400000, 1, false, 0, 1},  // reported once
      {201, 1, false, 0, 1},
      {-5, 1, false, 0, 1},      // a negative idle time changes nothing
      {200, 1, false, 1, 0},
      {100, 1, false, 0, 0},     // active reported once
      {300000, 1, true, 0, 1},
      {0, 1, false, 1, 0},
  };
  SetSystemIdleMsHook(&IdleForTest);
  IdleState_s state;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    g_idleMs = steps[i].idleMs;
    int32_t became = 7;
    EXPECT_EQ(steps[i].result, CheckIdleState(5, state, became, steps[i].mayGoIdle));
    EXPECT_EQ(steps[i].becameActive, became);
    EXPECT_EQ(steps[i].idleAfter, state.idle);
  }
  SetSystemIdleMsHook(nullptr);
  EXPECT_EQ(0, GetSystemIdleMs());
}

TEST(MessengerHelpers, RecordTests) {
  std::map<Jvt::CStringA, Jvt::CStringA> m = {{"k", "v"}};
  EXPECT_EQ(Jvt::CStringA("v"), StringMap_GetValue(m, "k"));
  EXPECT_TRUE(StringMap_GetValue(m, "x").IsEmpty());

  for (int kind : {-1, 0, 1, 2, 3, 4}) EXPECT_EQ(kind >= 1 && kind <= 3, IsSendingFileKind(kind)) << kind;

  struct Option {
    uint32_t word;
    bool set;
  };
  for (const Option& o : std::vector<Option>{{0, false}, {16, true}, {24, false}, {8, false}, {0xfffffff7u, true}, {0xffffffe7u, false}})
    EXPECT_EQ(o.set, IsGroupOptionSet(o.word)) << o.word;

  tqn_xmpp::EditMessageInfo edit;
  EXPECT_FALSE(EditHasFileTexts(edit));
  edit.fileId = L"f";
  EXPECT_FALSE(EditHasFileTexts(edit));
  edit.fileSize = L"12";
  EXPECT_TRUE(EditHasFileTexts(edit));
  edit.fileId = L"";
  EXPECT_FALSE(EditHasFileTexts(edit));

  SessionMessageKey_s key;
  key.sessionId = L"s";
  EXPECT_TRUE(key.IsEmpty());
}

}  // namespace
}  // namespace ns_orva_messager

// The IM metrics broker on the fake clock: message and call counts, the live cache's saves at
// most every 300 s, the merges at sign-out and midnight (UTC), the send cycle through the
// web-service stand-in's data objects, the answer to the request (only the entries it carried
// leave the stored list), the wait after a failure, and Python's reading of the stored texts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/update/MetricsCache.h"
#include "kestrinptappmodule/update/MetricsDataState.h"
#include "kestrinptappmodule/update/WebServiceMetricsSender.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace {

using ns_orva_messager::MetricsCacheBroker;
using ns_orva_messager::MetricsMessage;

std::string N(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

// 2027-01-15 08:00:00 UTC; the next midnight.
constexpr int64_t kMorning = 1'800'000'000;
constexpr int64_t kMidnight = 1'800'057'600;
constexpr int64_t kMinute = 60;

// The messenger's data object: the user and the two stored texts, counting the writes.
class MemoryStore final : public ns_orva_messager::IMetricsCacheStore {
 public:
  Jvt::CStringW GetMyJID() override { return jid; }
  int32_t LoadMetricsCacheList(Jvt::CStringW& out) override {
    out = list;
    return 1;
  }
  int32_t SaveMetricsCacheList(const Jvt::CStringW& text) override {
    ++listWrites;
    list = text;
    return 1;
  }
  int32_t LoadLiveMetricsCache(Jvt::CStringW& out) override {
    out = live;
    return 1;
  }
  int32_t SaveLiveMetricsCache(const Jvt::CStringW& text) override {
    ++liveWrites;
    live = text;
    return 1;
  }
  Jvt::CStringW jid = L"room@chat.example";
  Jvt::CStringW list, live;
  int listWrites = 0, liveWrites = 0;
};

// The messenger's web-service interface: records every item of each data object it is asked
// to send as "jid|start|end|os|c1,...,c20".
class RecordingSender final : public ns_orva_messager::IMetricsSender {
 public:
  bool SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* id) override {
    std::vector<std::string> items;
    for (int64_t i = 0; i < data->GetItemCount(); ++i) {
      KV_webservice::IMetricsItem* item = data->GetItemAt(i);
      std::string s = N(item->GetJid()) + "|" + std::to_string(item->GetStartTime()) + "|" +
                      std::to_string(item->GetEndTime()) + "|" + N(item->GetOsName()) + "|";
      for (int n = 1; n <= 20; ++n) s += (n > 1 ? "," : "") + std::to_string(item->GetCounter(n));
      items.push_back(s);
    }
    sent.push_back(items);
    if (!create) return false;
    *id = Jvt::CStringW(plat::text::utf8_to_wide("metrics-" + std::to_string(sent.size())).c_str());
    return true;
  }
  bool create = true;
  std::vector<std::vector<std::string>> sent;
};

// The day entries of a stored list text.
std::vector<MetricsCache*> Entries(const Jvt::CStringW& text, MetricsCacheList* list) {
  EXPECT_TRUE(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(text, list));
  return list->members;
}

class MetricsBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.set_real_time_us(kMorning * 1'000'000);
    broker_ = std::make_unique<MetricsCacheBroker>();
    broker_->SetMessengerData(&store_);
    broker_->SetMessengerWebService(&sender_);
    broker_->state()->webService = ws_.get();
  }
  void At(int64_t seconds) { clock_.set_real_time_us(seconds * 1'000'000); }
  void Message(int direction, int kind, bool e2e = false, const wchar_t* group = L"",
               size_t emoji = 0) {
    MetricsMessage m;
    m.direction = direction;
    m.kind = kind;
    m.e2e = e2e;
    m.groupId = group;
    m.hasEmojiList = emoji > 0;
    m.emojiCount = emoji;
    broker_->CountMessage(&m);
  }

  plat::clock::fake_clock clock_;
  std::unique_ptr<outside::websvc::WebService> ws_ = std::make_unique<outside::websvc::WebService>();
  MemoryStore store_;
  RecordingSender sender_;
  std::unique_ptr<MetricsCacheBroker> broker_;
};

TEST_F(MetricsBroker, MessagesCountByDirectionKindGroupAndEncryption) {
  struct Row {
    int direction, kind;
    bool e2e;
    const wchar_t* group;
    size_t emoji;
    std::map<int, uint64_t> counts;  // counter number -> value; every other counter stays 0
  };
  const std::vector<Row> rows = {
      // A sent group text with three emoji under end-to-end encryption.
      {2, 0, true, L"g@muc", 3, {{1, 1}, {15, 1}, {13, 1}, {3, 3}}},
      {1, 0, false, L"", 2, {{2, 1}, {4, 2}}},
      {2, 1, false, L"", 0, {{1, 1}, {7, 1}}},
      {0, 1, false, L"", 0, {{2, 1}, {8, 1}}},
      {2, 2, false, L"", 0, {{1, 1}, {9, 1}}},
      {3, 3, false, L"", 0, {{2, 1}, {12, 1}}},
      {2, 10, false, L"", 0, {{1, 1}, {5, 1}}},
      {1, 10, true, L"g", 0, {{2, 1}, {6, 1}, {16, 1}, {14, 1}}},
      // Another kind changes only the encryption and group counters.
      {2, 7, true, L"g", 0, {{15, 1}, {13, 1}}},
      {1, 7, false, L"", 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("direction " + std::to_string(r.direction) + " kind " + std::to_string(r.kind));
    broker_->liveCache()->Reset();
    Message(r.direction, r.kind, r.e2e, r.group, r.emoji);
    for (int n = 1; n <= 20; ++n) {
      const auto it = r.counts.find(n);
      EXPECT_EQ(broker_->liveCache()->Get(n), it != r.counts.end() ? it->second : 0u)
          << kMetricsCounterKeys[n];
    }
  }
  broker_->liveCache()->Reset();
  broker_->CountMessage(nullptr);
  broker_->CountCalls({4, 5});
  ns_orva_messager::AddCountPairs(broker_.get(), 1, 1, 0, 0);  // (1 << 32) + 1 calls made
  EXPECT_EQ(broker_->liveCache()->GetCallSent(), 4u + (1ull << 32) + 1);
  EXPECT_EQ(broker_->liveCache()->GetCallRcvd(), 5u);
  EXPECT_EQ(broker_->liveCache()->GetImSent() + broker_->liveCache()->GetImRcvd(), 0u);
}

TEST_F(MetricsBroker, TheLiveCacheIsWrittenAtMostEvery300Seconds) {
  broker_->CountCalls({1, 0});
  EXPECT_EQ(store_.liveWrites, 1);
  At(kMorning + 299);
  broker_->CountCalls({1, 0});
  Message(2, 0);
  EXPECT_EQ(store_.liveWrites, 1);  // twice within 299 s: written once
  At(kMorning + 300);
  broker_->CountCalls({1, 0});
  EXPECT_EQ(store_.liveWrites, 2);
  MetricsCache saved;
  saved.Reset();
  ASSERT_TRUE(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(store_.live, &saved));
  EXPECT_EQ(saved.GetCallSent(), 3u);
  EXPECT_EQ(saved.GetImSent(), 1u);
  // A clock that went back only restarts the wait.
  At(kMorning + 100);
  broker_->CountCalls({1, 0});
  EXPECT_EQ(store_.liveWrites, 2);
  At(kMorning + 399);
  broker_->CountCalls({1, 0});
  EXPECT_EQ(store_.liveWrites, 2);
  At(kMorning + 400);
  broker_->CountCalls({1, 0});
  EXPECT_EQ(store_.liveWrites, 3);
  // Without a signed-in user nothing is written.
  store_.jid = L"";
  At(kMorning + 800);
  broker_->CountCalls({1, 0});
  EXPECT_EQ(store_.liveWrites, 3);
}

TEST_F(MetricsBroker, SignInAndOutCyclesStoreOneEntryEachThatPythonReads) {
  // A live text kept from before the restart is read back at sign-in.
  MetricsCache before;
  before.AddImSent(4);
  ASSERT_TRUE(MetricsCacheFormatter::MergeCache2Json(before, &store_.live, store_.jid, L"win"));
  broker_->OnUserSignIn();
  EXPECT_EQ(broker_->liveCache()->GetImSent(), 4u);
  EXPECT_EQ(broker_->liveCache()->GetLogin(), 1u);
  EXPECT_EQ(N(broker_->liveCache()->jid), "room@chat.example");
  At(kMorning + 600);
  broker_->OnUserSignOut();
  EXPECT_TRUE(store_.live.IsEmpty());
  EXPECT_TRUE(broker_->listText().IsEmpty());
  EXPECT_EQ(broker_->liveCache()->GetLogin(), 0u);
  EXPECT_EQ(broker_->liveCache()->timeStart.ToTimeT(), kMorning + 600);

  At(kMorning + 3600);
  broker_->OnUserSignIn();
  At(kMorning + 4000);
  broker_->OnUserSignOut();
  {
    MetricsCacheList list;
    const auto entries = Entries(store_.list, &list);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->GetImSent(), 4u);
    EXPECT_EQ(entries[0]->GetLogout(), 1u);
    EXPECT_EQ(entries[1]->timeEnd.ToTimeT(), kMorning + 4000);
    // The two cycles of one day become one entry.
    ASSERT_TRUE(list.Compress());
    ASSERT_EQ(list.members.size(), 1u);
    EXPECT_EQ(list.members[0]->GetLogin(), 2u);
    EXPECT_EQ(list.members[0]->GetLogout(), 2u);
  }

  // Python's json reads both stored texts with the members and their types.
  broker_->OnUserSignIn();
  const std::string listFile = tqn::test::tmp_path("metrics_list.json");
  const std::string liveFile = tqn::test::tmp_path("metrics_live.json");
  ASSERT_TRUE(tqn::test::write_file(listFile, N(store_.list)));
  ASSERT_TRUE(tqn::test::write_file(liveFile, N(store_.live)));
  const std::string keys =
      "jid time_start time_end os_info im_sent im_rcvd emoji_sent emoji_rcvd file_sent file_rcvd "
      "img_sent img_rcvd voice_sent voice_rcvd video_sent video_rcvd group_im_sent group_im_rcvd "
      "e2e_im_sent e2e_im_rcvd login logout call_sent call_rcvd";
  const std::string py = tqn::test::sh_out(
      "/usr/bin/python3 -c \"import json,sys\n"
      "for f in sys.argv[1:]:\n"
      "  d=json.load(open(f))['datas']\n"
      "  ok=all(sorted(e)==sorted('" + keys + "'.split()) and type(e['jid']) is str and "
      "e['os_info']=='win' and all(type(e[k]) is int and e[k]>=0 for k in e if k not in "
      "('jid','os_info')) for e in d)\n"
      "  print(len(d), ok, d[-1]['login'])\" " + listFile + " " + liveFile);
  EXPECT_EQ(py, "2 True 1\n1 True 1\n");
}

TEST_F(MetricsBroker, MidnightMovesTheLiveCacheIntoTheListOnce) {
  At(kMidnight - 60);
  broker_->OnUserSignIn();
  Message(2, 0);
  broker_->CacheMsgMetrics();
  EXPECT_TRUE(store_.list.IsEmpty());
  tqn::test::log_capture cap;
  At(kMidnight + 5);
  broker_->CacheMsgMetrics();
  EXPECT_EQ(cap.count("INFO", "[MetricsCacheBroker::CacheMsgMetrics] cache exceeds mid night."), 1u);
  EXPECT_TRUE(store_.live.IsEmpty());
  EXPECT_EQ(broker_->liveCache()->GetImSent(), 0u);
  EXPECT_EQ(broker_->liveCache()->timeStart.ToTimeT(), kMidnight + 5);
  broker_->CacheMsgMetrics();
  MetricsCacheList list;
  const auto entries = Entries(store_.list, &list);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->GetImSent(), 1u);
  EXPECT_EQ(entries[0]->timeStart.ToTimeT(), kMorning);
}

TEST_F(MetricsBroker, AStoredListOfAnotherUserIsReplacedAtTheNextMerge) {
  MetricsCache entry;
  entry.AddLogin(7);
  struct Row {
    const wchar_t* storedJid;
    size_t entries;
  };
  for (const Row& r : {Row{L"ROOM@Chat.Example", 2}, Row{L"someone@else.example", 1}}) {
    store_.list = Jvt::CStringW();
    ASSERT_TRUE(MetricsCacheFormatter::MergeCache2Json(entry, &store_.list, r.storedJid, L"win"));
    broker_->OnUserSignIn();
    broker_->OnUserSignOut();
    MetricsCacheList list;
    EXPECT_EQ(Entries(store_.list, &list).size(), r.entries) << N(r.storedJid);
  }
  // A stored text that does not parse starts a new list too.
  store_.list = L"{\"datas\":[{\"jid\":5}]}";
  broker_->OnUserSignIn();
  broker_->OnUserSignOut();
  MetricsCacheList list;
  EXPECT_EQ(Entries(store_.list, &list).size(), 1u);
}

// Yesterday's session and today's: together more than a day, so the list is sent.
class MetricsSending : public MetricsBroker {
 protected:
  void TwoDays() {
    At(kMorning - 86400);
    broker_ = std::make_unique<MetricsCacheBroker>();
    broker_->SetMessengerData(&store_);
    broker_->SetMessengerWebService(&sender_);
    broker_->state()->webService = ws_.get();
    broker_->OnUserSignIn();
    Message(2, 1);
    At(kMorning - 86400 + 600);
    broker_->OnUserSignOut();
    At(kMorning);
    broker_->OnUserSignIn();
    Message(1, 0, false, L"", 2);
    At(kMorning + 60);
  }
};

TEST_F(MetricsSending, TheListGoesOutOnceItSpansMoreThanADay) {
  broker_->OnUserSignIn();
  Message(2, 0);
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 1);  // a day or less: nothing to send
  EXPECT_TRUE(sender_.sent.empty());
  broker_->OnUserSignOut();

  store_.list = Jvt::CStringW();
  TwoDays();
  tqn::test::log_capture cap;
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 1);
  ASSERT_EQ(sender_.sent.size(), 1u);
  // Items in the item's setter order: sent and received, group, e2e, file, image, emoji,
  // video, voice, login, logout, calls.
  EXPECT_EQ(sender_.sent[0],
            (std::vector<std::string>{
                "room@chat.example|" + std::to_string(kMorning - 86400) + "|" +
                    std::to_string(kMorning - 86400 + 600) +
                    "|win|1,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,1,1,0,0",
                // Today's live cache runs from yesterday's sign-out.
                "room@chat.example|" + std::to_string(kMorning - 86400 + 600) + "|" +
                    std::to_string(kMorning + 60) + "|win|0,1,0,0,0,0,0,0,0,0,0,2,0,0,0,0,1,0,0,0"}));
  EXPECT_EQ(cap.count("INFO", "send IM metrics data web request created with request ID: metrics-1"),
            1u);
  EXPECT_EQ(cap.count("INFO", "[MetricsCacheBroker::PrintLogForIMMetricsList] metrics data index: 1 "
                              "im_sent: 0 im_rcvd: 1 group_im_sent: 0"),
            1u);
  EXPECT_EQ(N(broker_->lastRequestId()), "metrics-1");
  EXPECT_TRUE(broker_->state()->inFlight);
  // The live cache went into the stored list with the request.
  EXPECT_TRUE(store_.live.IsEmpty());
  EXPECT_EQ(broker_->liveCache()->GetImRcvd(), 0u);
  MetricsCacheList list;
  EXPECT_EQ(Entries(store_.list, &list).size(), 2u);
  // One request at a time.
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 1);
  EXPECT_EQ(sender_.sent.size(), 1u);
}

TEST_F(MetricsSending, ASuccessRemovesOnlyWhatTheRequestCarried) {
  TwoDays();
  ASSERT_EQ(broker_->SubmitMetricsDataIfNeeded(), 1);
  // Midnight passes while the request is out: its entry joins the stored list.
  At(kMidnight + 5);
  Message(2, 3);
  broker_->CacheMsgMetrics();
  {
    MetricsCacheList list;
    ASSERT_EQ(Entries(store_.list, &list).size(), 3u);
  }
  // An answer to another request changes nothing.
  const Jvt::CStringW storedBefore = store_.list;
  broker_->WSResponse_SendIMMetrics(L"metrics-9", 0);
  EXPECT_EQ(store_.list, storedBefore);
  EXPECT_TRUE(broker_->state()->inFlight);

  broker_->WSResponse_SendIMMetrics(L"metrics-1", 0);
  MetricsCacheList list;
  const auto entries = Entries(store_.list, &list);
  ASSERT_EQ(entries.size(), 1u);  // the midnight entry stays
  EXPECT_EQ(entries[0]->GetVideoSent(), 1u);
  EXPECT_EQ(broker_->listText(), store_.list);
  EXPECT_FALSE(broker_->state()->inFlight);
  EXPECT_EQ(broker_->state()->failureCount, 0);
  // The same answer again removes nothing more.
  broker_->WSResponse_SendIMMetrics(L"metrics-1", 0);
  MetricsCacheList again;
  EXPECT_EQ(Entries(store_.list, &again).size(), 1u);
}

TEST_F(MetricsSending, AfterAFailureTheNextAttemptWaits1440Minutes) {
  TwoDays();
  sender_.create = false;
  tqn::test::log_capture cap;
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 0);
  EXPECT_EQ(cap.count("INFO", "send IM metrics data web request create failed"), 1u);
  EXPECT_EQ(broker_->state()->failureCount, 1);
  EXPECT_TRUE(broker_->lastRequestId().IsEmpty());
  EXPECT_FALSE(broker_->state()->inFlight);
  // Nothing was lost: the live cache still holds today's counts.
  EXPECT_EQ(broker_->liveCache()->GetEmojiRcvd(), 2u);

  sender_.create = true;
  At(kMorning + 60 + 1439 * kMinute);
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 1);
  EXPECT_EQ(sender_.sent.size(), 1u);
  At(kMorning + 60 + 1440 * kMinute);
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 1);
  ASSERT_EQ(sender_.sent.size(), 2u);
  EXPECT_EQ(N(broker_->lastRequestId()), "metrics-2");

  // A rejected request keeps the list and waits again.
  const Jvt::CStringW carried = broker_->listText();
  broker_->WSResponse_SendIMMetrics(L"metrics-2", 500);
  EXPECT_EQ(cap.count("INFO", "send im metrics data failed.  error code: 500 request ID: metrics-2"),
            1u);
  EXPECT_EQ(store_.list, carried);
  EXPECT_TRUE(broker_->listText().IsEmpty());
  EXPECT_EQ(broker_->state()->failureCount, 2);
  broker_->OnUserSignIn();  // a sign-in clears the failures
  EXPECT_EQ(broker_->state()->failureCount, 0);
}

// The request of the web-service module: the broker's list goes out through it with the
// module's request id; a refused request is the broker's failed creation.
TEST_F(MetricsSending, TheRequestGoesOutThroughTheWebServiceModule) {
  CWebServiceMetricsSender viaModule(ws_.get());
  TwoDays();
  broker_->SetMessengerWebService(&viaModule);
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().On("SendIMMetrics", refused);
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 0);
  EXPECT_EQ(broker_->state()->failureCount, 1);
  EXPECT_TRUE(broker_->lastRequestId().IsEmpty());

  ws_->script().On("SendIMMetrics", {});
  At(kMorning + 60 + 1440 * kMinute);
  ws_->script().ClearCalls();
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 1);
  std::vector<std::string> sent;
  for (const auto& c : ws_->script().Calls()) {
    if (c.op == "SendIMMetrics") sent.push_back(c.args);
  }
  const std::string today = std::to_string(kMorning - 86400 + 600);
  EXPECT_EQ(sent, std::vector<std::string>{
                      "2|room@chat.example:" + std::to_string(kMorning - 86400) + "-" + today +
                      "|room@chat.example:" + today + "-" +
                      std::to_string(kMorning + 60 + 1440 * kMinute)});
  EXPECT_FALSE(broker_->lastRequestId().IsEmpty());
  EXPECT_TRUE(broker_->state()->inFlight);
  // Without a module nothing goes out.
  CWebServiceMetricsSender none(nullptr);
  KV_webservice::IMetricsData* data = ws_->CreateMetricsData();
  Jvt::CStringW id;
  EXPECT_FALSE(none.SendIMMetrics(data, &id));
  ws_->ReleaseMetricsData(data);
}

TEST_F(MetricsBroker, WithoutItsPartsTheBrokerSendsNothing) {
  broker_->SetMessengerWebService(nullptr);
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 0);
  broker_->SetMessengerWebService(&sender_);
  broker_->SetMessengerData(nullptr);
  EXPECT_EQ(broker_->SubmitMetricsDataIfNeeded(), 0);
  broker_->OnUserSignOut();  // no data object: the live cache stays
  EXPECT_EQ(broker_->liveCache()->GetLogout(), 1u);
  EXPECT_TRUE(sender_.sent.empty());
}

}  // namespace

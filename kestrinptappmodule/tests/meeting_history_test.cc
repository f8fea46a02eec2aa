// The meeting manager's local history on the real history store and the running meeting's data
// (fed through the host library's hook): recording updates, the end of a meeting with its
// duration, its chat and caption files and what the user interface hears; the image download
// records; the file-name helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/FileNameHelpers.h"
#include "kestrinptappmodule/calendar/ImageDownloadList.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/meeting_store.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ptapp_test {
namespace {

namespace fs = std::filesystem;
using Chat = Jvt::MeetingChatEntry;
using Caption = Jvt::MeetingCaptionEntry;

// Seconds of a local time of 2019-05-01 (the files print local times).
int64_t At(int hour, int minute, int second) {
  return Jvt::CTime(2019, 5, 1, hour, minute, second).GetTime();
}

Chat Control(int32_t value) {
  Chat c;
  c.control = value;
  return c;
}
Chat Message(const wchar_t* from, const wchar_t* to, int32_t receiverId, int32_t kind,
             const wchar_t* content, int64_t time = At(9, 5, 7)) {
  Chat c;
  c.sender_id = 1;
  c.sender_name = from;
  c.receiver_name = to;
  c.receiver_id = receiverId;
  c.receiver_kind = kind;
  c.content = content;
  c.time = time;
  return c;
}
Caption Line(const wchar_t* content, int64_t time = At(9, 5, 7), int32_t control = 0) {
  Caption c;
  c.content = content;
  c.time = time;
  c.control = control;
  return c;
}

// The user interface: event 5, the recordings and the saved-chat notices, in order.
class HistorySink final : public RecordingSink {
 public:
  void OnAppEventRecord(int code, int value, const void*) override {
    events.push_back("event " + std::to_string(code) + ":" + std::to_string(value));
  }
  void OnMeetingRecordingsSaved(const Jvt::CStringW& paths, int64_t number) override {
    events.push_back("recordings " + W(paths) + " " + std::to_string(number));
  }
  void OnMeetingChatSaved(const Jvt::CStringW& path) override {
    events.push_back("chat " + W(path));
  }
  std::vector<std::string> events;
};

class MeetingHistoryTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    clock_ = std::make_unique<plat::clock::fake_clock>(1000, At(10, 0, 0) * 1000000LL);
    app_ = std::make_unique<TestApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->m_pKVPTAppSink = &sink_;
    mgr_ = app_->m_meetingMgr;
    ASSERT_NE(mgr_, nullptr);
    store_ = Jvt::GetMeetingHistoryData();
    ASSERT_NE(store_, nullptr);
    ASSERT_TRUE(store_->ReloadForUser(L"history.room"));
    store_->ClearHistory();
    store_->LoadHistory();
    outside::jvt::testing::feed_meeting_data({}, {});
    root_ = tqn::test::tmp_path("history");
    fs::remove_all(root_);
    ws_->script().ClearCalls();
  }
  void TearDown() override {
    store_->ClearHistory();
    outside::jvt::testing::feed_meeting_data({}, {});
    app_->m_pKVPTAppSink = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    clock_.reset();
    PTAppTest::TearDown();
  }
  // A recording folder below the test's folder (made).
  std::string Folder(const std::string& name) {
    const std::string path = root_ + "/" + name;
    fs::create_directories(path);
    return path;
  }
  void Record(const std::string& folder, const wchar_t* topic = L"Weekly", int64_t number = 42) {
    mgr_->History_HandleMeetingRecordingUpdate(topic, Jvt::UTF8ToWide(folder), number);
  }
  // The stored entry of the current meeting (by the record id the manager keeps).
  Jvt::MeetingHistoryItem* Stored() {
    store_->LoadHistory();
    for (int i = 0; i < store_->GetCount(); ++i) {
      Jvt::MeetingHistoryItem* item = store_->GetItemAt(i);
      if (item->GetRecordId() == mgr_->historyRecordId()) return item;
    }
    return nullptr;
  }
  std::string Unquote(const std::string& text) {
    return tqn::test::sh_out(std::string(PARLANE_PYTHON) +
                             " -c 'import sys, urllib.parse; "
                             "sys.stdout.write(urllib.parse.unquote(sys.argv[1]))' '" +
                             text + "'");
  }
  std::vector<std::string> SyncCalls() const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls())
      if (c.op == "SyncLocalRec2Web") out.push_back(c.op);
    return out;
  }

  std::unique_ptr<plat::clock::fake_clock> clock_;
  std::unique_ptr<TestApp> app_;
  HistorySink sink_;
  CQMPTMeetingMgr* mgr_ = nullptr;
  Jvt::IQMMeetingHistoryData* store_ = nullptr;
  std::string root_;
};

// One entry per meeting: made on the first recording with the kind, topic ("My Meeting" for an
// empty one), number and start; further paths are appended once each, URL-encoded; the entry
// keeps the id of its first save.
TEST_F(MeetingHistoryTest, RecordingUpdatesFillOneEntry) {
  const std::string first = Folder("rec one"), second = Folder("réc;two");
  tqn::test::log_capture cap;
  Record(first, L"");
  const int64_t id = mgr_->historyRecordId();
  ASSERT_NE(id, 0);
  EXPECT_EQ(cap.count("INFO", "[CQMPTMeetingMgr::History_HandleMeetingRecordingUpdate, Topic is:"),
            1u);
  Jvt::MeetingHistoryItem* item = Stored();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetKind(), 3);
  EXPECT_EQ(W(item->GetTopic()), "My Meeting");
  EXPECT_EQ(item->GetMeetingNumber(), 42);
  EXPECT_EQ(item->GetStartTime(), At(10, 0, 0));

  clock_->advance_ms(5000);
  Record(first, L"Later topic", 43);
  Record(second, L"Later topic", 43);
  EXPECT_EQ(mgr_->historyRecordId(), id);
  item = Stored();
  ASSERT_NE(item, nullptr);
  const std::string paths = W(item->GetRecordingPaths());
  const size_t cut = paths.find(';');
  ASSERT_NE(cut, std::string::npos) << paths;
  EXPECT_EQ(paths.find(';', cut + 1), std::string::npos) << paths;
  EXPECT_EQ(Unquote(paths.substr(0, cut)), first);
  EXPECT_EQ(Unquote(paths.substr(cut + 1)), second);
  // What the first save set stays.
  EXPECT_EQ(W(item->GetTopic()), "My Meeting");
  EXPECT_EQ(item->GetStartTime(), At(10, 0, 0));
  EXPECT_EQ(store_->GetCount(), 1);

  // An empty path, or no store: nothing.
  mgr_->History_HandleMeetingRecordingUpdate(L"x", L"", 1);
  outside::jvt::testing::set_null_getters(true);
  Record(Folder("third"));
  outside::jvt::testing::set_null_getters(false);
  EXPECT_EQ(W(Stored()->GetRecordingPaths()), paths);
}

// The end of a meeting with two recordings: the duration, event 5 once the store confirms the
// record, the chat and caption files in the first folder only, the recordings notice, then the
// upload.
TEST_F(MeetingHistoryTest, MeetingEndWritesChatAndCaptionsBesideTheFirstRecording) {
  const std::string first = Folder("rec1"), second = Folder("rec2");
  Record(first);
  Record(second);
  const Jvt::CStringW stored = Stored()->GetRecordingPaths();
  outside::jvt::testing::feed_meeting_data(
      {Message(L"Ann", L"Bo", 0, 0, L"before any control"),
       Control(1),
       Message(L"Ann", L"Bo", 7, 3, L"hi"),
       Message(L"Bo", L"", 9, 1, L"ok"),
       Message(L"Zoë", L"Ann, Bo", 9, 2, L"grüße"),
       Message(L"Bo", L"", 0, 0, L"ok"),
       Control(0),
       Message(L"Ann", L"", 0, 0, L"after the control ended"),
       Control(2),
       Message(L"李", L"", 0, 0, L"好", At(9, 6, 0))},
      {Line(L"", 0, 1), Line(L"Welcome"), Line(L"", 0, 0), Line(L"unsaid"), Line(L"", 0, 5),
       Line(L"Bye", At(9, 30, 1))});
  clock_->advance_ms(30 * 60000);
  mgr_->History_HandleMeetingEnded();

  const std::string chat = tqn::test::read_file(first + "/chat.txt");
  EXPECT_EQ(chat,
            "09:05:07\t From Ann  To  Bo(privately) : hi\r\n"
            "09:05:07\t From Bo  To  All Panelists : ok\r\n"
            "09:05:07\t From Zoë  To  Ann, Bo and  All Panelists : grüße\r\n"
            "09:05:07\t From Bo : ok\r\n"
            "09:06:00\t From 李 : 好\r\n");
  EXPECT_EQ(tqn::test::read_file(first + "/closed_caption.txt"),
            "09:05:07 Welcome\r\n09:30:01 Bye\r\n");
  EXPECT_FALSE(fs::exists(second + "/chat.txt"));
  EXPECT_FALSE(fs::exists(second + "/closed_caption.txt"));
  EXPECT_EQ(outside::jvt::testing::meeting_data_closes(), 2);
  EXPECT_EQ(sink_.events,
            (std::vector<std::string>{"event 5:0", "recordings " + W(stored) + " 42"}));
  EXPECT_EQ(SyncCalls(), std::vector<std::string>{"SyncLocalRec2Web"});
  EXPECT_EQ(mgr_->historyRecordId(), 0);
  store_->LoadHistory();
  ASSERT_EQ(store_->GetCount(), 1);
  EXPECT_EQ(store_->GetItemAt(0)->GetDuration(), 30);

  // The next meeting starts a new entry.
  Record(first);
  EXPECT_NE(mgr_->historyRecordId(), 0);
  store_->LoadHistory();
  EXPECT_EQ(store_->GetCount(), 2);
}

// Durations count whole minutes of the two times.
TEST_F(MeetingHistoryTest, DurationIsTheDifferenceOfWholeMinutes) {
  struct Row {
    int64_t start, end;
    int32_t minutes;
  };
  for (const Row& r : {Row{At(10, 0, 59), At(10, 1, 0), 1}, Row{At(10, 0, 0), At(10, 0, 59), 0},
                       Row{At(10, 0, 30), At(11, 0, 29), 60}}) {
    store_->ClearHistory();
    clock_.reset();
    clock_ = std::make_unique<plat::clock::fake_clock>(1000, r.start * 1000000LL);
    Record(Folder("d"));
    const int64_t id = mgr_->historyRecordId();
    clock_->advance_ms(static_cast<uint64_t>(r.end - r.start) * 1000);
    mgr_->History_HandleMeetingEnded();
    store_->LoadHistory();
    ASSERT_EQ(store_->GetCount(), 1);
    EXPECT_EQ(store_->GetItemAt(0)->GetRecordId(), id);
    EXPECT_EQ(store_->GetItemAt(0)->GetDuration(), r.minutes) << r.start << " " << r.end;
  }
}

// Which lines a chat yields and when no file is written.
TEST_F(MeetingHistoryTest, ChatLinesFollowTheControlValue) {
  const std::string folder = Folder("chat");
  const Jvt::CStringA paths = Jvt::A2URL(folder);
  tqn::test::log_capture cap;
  // Only messages, no control: no file, the log line, the data closed.
  outside::jvt::testing::feed_meeting_data({Message(L"Bo", L"", 0, 0, L"ok")}, {});
  CQMPTMeetingMgr::SaveChat(paths, mgr_);
  EXPECT_FALSE(fs::exists(folder + "/chat.txt"));
  EXPECT_EQ(cap.count("INFO", "[CQMPTMeetingMgr::SaveChat],No valid Chat"), 1u);
  EXPECT_EQ(outside::jvt::testing::meeting_data_closes(), 1);
  // No message at all: closed without the line.
  outside::jvt::testing::feed_meeting_data({Control(1)}, {});
  CQMPTMeetingMgr::SaveChat(paths, mgr_);
  EXPECT_EQ(outside::jvt::testing::meeting_data_closes(), 1);
  EXPECT_EQ(cap.count("INFO", "[CQMPTMeetingMgr::SaveChat],No valid Chat"), 1u);
  // Captions: an empty list and a list without a non-zero control write nothing.
  outside::jvt::testing::feed_meeting_data({}, {Line(L"said")});
  CQMPTMeetingMgr::SaveCC(paths);
  CQMPTMeetingMgr::SaveCC(paths);
  EXPECT_FALSE(fs::exists(folder + "/closed_caption.txt"));
  EXPECT_EQ(outside::jvt::testing::meeting_data_closes(), 2);
  // The labels the room application set are the ones written.
  const Jvt::CStringW labels[7] = {L"(privé)", L"", L"", L"De", L"Tous les panélistes",
                                   L" et tous", L"À"};
  mgr_->SetChatLabelTexts(labels);
  outside::jvt::testing::feed_meeting_data(
      {Control(1), Message(L"Ann", L"Bo", 7, 3, L"hi"), Message(L"Bo", L"", 9, 1, L"ok"),
       Message(L"Bo", L"Ann", 9, 2, L"tous")},
      {});
  CQMPTMeetingMgr::SaveChat(paths, mgr_);
  EXPECT_EQ(tqn::test::read_file(folder + "/chat.txt"),
            "09:05:07\t De Ann  À  Bo(privé) : hi\r\n"
            "09:05:07\t De Bo  À  Tous les panélistes : ok\r\n"
            "09:05:07\t De Bo  À  Ann et tous : tous\r\n");
  // Without the meeting data: the error lines, nothing written.
  outside::jvt::testing::set_null_getters(true);
  CQMPTMeetingMgr::SaveChat(paths, mgr_);
  CQMPTMeetingMgr::SaveCC(paths);
  outside::jvt::testing::set_null_getters(false);
  EXPECT_EQ(cap.count("ERROR", "[CQMPTMeetingMgr::SaveChat] Failed to get meeting data object."),
            1u);
  EXPECT_EQ(cap.count("ERROR", "[CQMPTMeetingMgr::SaveCC] Failed to get meeting data object."),
            1u);
  // Empty paths: the start line only.
  CQMPTMeetingMgr::SaveChat(Jvt::CStringA(), mgr_);
  EXPECT_EQ(cap.count("INFO", "[CQMPTMeetingMgr::SaveChat],started at : "), 5u);
}

// The folder is the first entry of the list, decoded on its own; files are made anew; a folder
// the file seam refuses gets nothing and the failure is logged.
TEST_F(MeetingHistoryTest, TextFilesLandInTheFirstFolderAndOnlyThere) {
  // A first folder whose name holds ";".
  const std::string semi = Folder("a;b"), other = Folder("other");
  outside::jvt::testing::feed_meeting_data({Control(1), Message(L"Ann", L"", 0, 0, L"long line")},
                                           {Line(L"", 0, 1), Line(L"caption")});
  const Jvt::CStringA list =
      Jvt::CStringA((Jvt::A2URL(semi).str() + ";" + Jvt::A2URL(other).str()).c_str());
  CQMPTMeetingMgr::SaveChat(list, mgr_);
  CQMPTMeetingMgr::SaveCC(list);
  EXPECT_EQ(tqn::test::read_file(semi + "/chat.txt"), "09:05:07\t From Ann : long line\r\n");
  EXPECT_EQ(tqn::test::read_file(semi + "/closed_caption.txt"), "09:05:07 caption\r\n");
  EXPECT_FALSE(fs::exists(root_ + "/a"));
  EXPECT_FALSE(fs::exists(other + "/chat.txt"));

  // A second, shorter save leaves none of the old bytes.
  outside::jvt::testing::feed_meeting_data({Control(1), Message(L"Bo", L"", 0, 0, L"x")},
                                           {Line(L"", 0, 1), Line(L"c")});
  CQMPTMeetingMgr::SaveChat(list, mgr_);
  CQMPTMeetingMgr::SaveCC(list);
  EXPECT_EQ(tqn::test::read_file(semi + "/chat.txt"), "09:05:07\t From Bo : x\r\n");
  EXPECT_EQ(tqn::test::read_file(semi + "/closed_caption.txt"), "09:05:07 c\r\n");

  // A folder with "..": nothing written beside it, the failure logged.
  tqn::test::log_capture cap;
  const std::string escape = Folder("inner") + "/../escaped";
  CQMPTMeetingMgr::SaveChat(Jvt::A2URL(escape), mgr_);
  CQMPTMeetingMgr::SaveCC(Jvt::A2URL(escape));
  EXPECT_FALSE(fs::exists(root_ + "/chat.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/escaped"));
  EXPECT_EQ(cap.count("INFO", "[CQMPTMeetingMgr::SaveChat],fail to creat file"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CQMPTMeetingMgr::SaveCC],fail to creat file"), 1u);
  // A Windows form of the folder ("\" separators, as the conference reports them): the file is
  // the folder's "\chat.txt", split at the seam.
  const std::string winFolder = Folder("win/rec1");
  const std::string winForm = root_ + "\\win\\rec1";
  CQMPTMeetingMgr::SaveChat(Jvt::A2URL(winForm), mgr_);
  EXPECT_EQ(tqn::test::read_file(winFolder + "/chat.txt"), "09:05:07\t From Bo : x\r\n");
}

// A meeting without recordings: no entry, only the saved-chat path reaches the user
// interface; a meeting with one hands over the recordings instead.
TEST_F(MeetingHistoryTest, WithoutRecordingsOnlyTheSavedChatPathIsHandedOn) {
  mgr_->History_HandleSaveChatPathUpdate(L"/chats/meeting.txt", 42);
  mgr_->History_HandleMeetingEnded();
  EXPECT_EQ(sink_.events, std::vector<std::string>{"chat /chats/meeting.txt"});
  EXPECT_EQ(store_->GetCount(), 0);
  EXPECT_TRUE(SyncCalls().empty());
  // The path is handed on once.
  sink_.events.clear();
  mgr_->History_HandleMeetingEnded();
  EXPECT_TRUE(sink_.events.empty());

  // With a recording the saved chat is not passed on, and is forgotten.
  mgr_->History_HandleSaveChatPathUpdate(L"/chats/second.txt", 43);
  Record(Folder("r"));
  mgr_->History_HandleMeetingEnded();
  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events[1].rfind("recordings ", 0), 0u);
  sink_.events.clear();
  mgr_->History_HandleMeetingEnded();
  EXPECT_TRUE(sink_.events.empty());

  // No user interface: nothing happens and the path is kept for later.
  mgr_->History_HandleSaveChatPathUpdate(L"/chats/third.txt", 44);
  app_->m_pKVPTAppSink = nullptr;
  mgr_->History_HandleMeetingEnded();
  app_->m_pKVPTAppSink = &sink_;
  mgr_->History_HandleMeetingEnded();
  EXPECT_EQ(sink_.events, std::vector<std::string>{"chat /chats/third.txt"});
}

// Event 5 only when the store still holds the record.
TEST_F(MeetingHistoryTest, EventFiveNeedsTheStoresRecord) {
  Record(Folder("gone"));
  ASSERT_EQ(store_->DeleteHistoryItem(mgr_->historyRecordId()), 1);
  mgr_->History_HandleMeetingEnded();
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].rfind("recordings ", 0), 0u);
  EXPECT_EQ(mgr_->historyRecordId(), 0);
}

// The combined list: local entries and cloud recordings with interleaved starts, newest first,
// equal starts in their original order; without cloud recordings slot 50 reads the store.
TEST_F(MeetingHistoryTest, HistoryListIsNewestFirstAndStable) {
  auto local = [this](const wchar_t* topic, int64_t start) {
    Jvt::MeetingHistoryItem* item = store_->CreateItem();
    item->SetTopic(topic);
    item->SetStartTime(start);
    store_->SaveItem(item);
    store_->ReleaseItem(item);
  };
  local(L"l1", 100);
  local(L"l2", 300);
  local(L"l3", 200);
  auto topics = [this] {
    std::vector<std::string> out;
    for (int32_t i = 0;; ++i) {
      auto* item = static_cast<Jvt::MeetingHistoryItem*>(mgr_->GetHistoryAt(i));
      if (item == nullptr) return out;
      out.push_back(W(item->GetTopic()));
    }
  };
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 3);
  EXPECT_EQ(topics(), (std::vector<std::string>{"l2", "l3", "l1"}));
  Jvt::MeetingHistoryItem* c1 = store_->CreateItem();
  c1->SetTopic(L"c1");
  c1->SetStartTime(250);
  Jvt::MeetingHistoryItem* c2 = store_->CreateItem();
  c2->SetTopic(L"c2");
  c2->SetStartTime(100);
  SetCloudRecordingsForTesting(mgr_, {c1, c2});
  EXPECT_EQ(mgr_->LoadMeetingHistory(), 5);
  EXPECT_EQ(topics(), (std::vector<std::string>{"l2", "c1", "l3", "l1", "c2"}));
  mgr_->ClearRecordings();
}

// ---- image download records ----

ImageDownloadRecord Download(const wchar_t* url, const wchar_t* request) {
  ImageDownloadRecord r;
  r.kind = 1;
  r.url = url;
  r.name = L"Beach";
  r.downloadRequestId = request;
  r.localPath = L"/bg/{GUID}";
  r.extra = L"https://img.example.test/thumb";
  r.index = 2;
  r.flag = 1;
  return r;
}

TEST(ImageDownloadListTest, RecordsStartEmpty) {
  const ImageDownloadRecord r;
  EXPECT_EQ(r.kind, 0);
  EXPECT_TRUE(r.url.IsEmpty() && r.name.IsEmpty() && r.downloadRequestId.IsEmpty() &&
              r.localPath.IsEmpty() && r.extra.IsEmpty() && r.note.IsEmpty());
  EXPECT_EQ(r.state, 0);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.flag, 0);
  EXPECT_TRUE(r.secondUrl.IsEmpty());
  EXPECT_EQ(r.retry, 0);
}

TEST(ImageDownloadListTest, FindAddAndTake) {
  ImageDownloadList list;
  const ImageDownloadRecord a = Download(L"https://img.example.test/a", L"req-a");
  list.AddCopy(a);
  list.AddCopy(a);  // FindByUrl is the caller's guard: two records
  list.AddCopy(Download(L"https://img.example.test/b", L"req-b"));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(list.FindByUrl(L"https://img.example.test/a"));
  EXPECT_FALSE(list.FindByUrl(L"https://IMG.example.test/a"));  // exact
  ASSERT_NE(list.FindByRequest(L"req-b"), nullptr);
  EXPECT_EQ(W(list.FindByRequest(L"req-b")->url), "https://img.example.test/b");
  EXPECT_EQ(list.FindByRequest(L"REQ-B"), nullptr);
  // The copies are the list's own.
  EXPECT_NE(list.FindByRequest(L"req-a"), &a);

  ImageDownloadRecord out;
  out.note = L"untouched";
  // Unknown id: 0, nothing removed.
  EXPECT_EQ(list.TakeByRequest(L"req-x", L"done", 0, &out), 0);
  EXPECT_EQ(list.size(), 3u);
  // Flag 1: removed, nothing copied.
  EXPECT_EQ(list.TakeByRequest(L"req-a", L"done", 1, &out), 0);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(W(out.note), "untouched");
  // An empty text: removed, nothing copied.
  EXPECT_EQ(list.TakeByRequest(L"req-a", L"", 0, &out), 0);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(W(out.note), "untouched");
  // Flag 0 and a text: copied out, 1.
  EXPECT_EQ(list.TakeByRequest(L"req-b", L"done", 0, &out), 1);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(W(out.url), "https://img.example.test/b");
  EXPECT_EQ(W(out.name), "Beach");
  EXPECT_EQ(W(out.localPath), "/bg/{GUID}");
  EXPECT_EQ(W(out.extra), "https://img.example.test/thumb");
  EXPECT_EQ(out.index, 2);
  EXPECT_EQ(out.flag, 1);
  EXPECT_TRUE(out.note.IsEmpty());

  // Clear and Destroy free everything (the sanitizer checks the leaks); the list stays usable.
  list.AddCopy(a);
  list.Clear();
  EXPECT_EQ(list.size(), 0u);
  list.AddCopy(a);
  list.Destroy();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.records().capacity(), 0u);
  list.AddCopy(a);
}

// ---- file-name helpers ----

TEST(FileNameHelpersTest, DeleteFileByName) {
  EXPECT_EQ(DeleteFileByName(nullptr), 0);
  const std::string path = tqn::test::tmp_path("delete-me.txt");
  fs::remove(path);
  EXPECT_EQ(DeleteFileByName(Jvt::UTF8ToWide(path).GetString()), 0);
  ASSERT_TRUE(tqn::test::write_file(path, "x"));
  EXPECT_NE(DeleteFileByName(Jvt::UTF8ToWide(path).GetString()), 0);
  EXPECT_FALSE(fs::exists(path));
  // A folder is no file.
  const std::string folder = tqn::test::tmp_path("keep-folder");
  fs::create_directories(folder);
  EXPECT_EQ(DeleteFileByName(Jvt::UTF8ToWide(folder).GetString()), 0);
  EXPECT_TRUE(fs::exists(folder));
}

TEST(FileNameHelpersTest, LogHomePathEndsInTheLogsFolder) {
  Jvt::CStringW home;
  GetLogHomePath(&home);
  ASSERT_FALSE(home.IsEmpty());
  EXPECT_EQ(home.str().back(), L'\\');
  const std::string base = W(Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kLogHome));
  EXPECT_EQ(W(home), base + "\\logs\\");
  fs::create_directories(base + "/logs");
  fs::remove(base + "/logs/a.log");
  {
    Jvt::CFile f;
    Jvt::CStringW file = home;
    file += L"a.log";
    ASSERT_TRUE(f.Open(file.GetString(), Jvt::CFile::kWrite | Jvt::CFile::kCreate));
  }
  EXPECT_TRUE(fs::exists(base + "/logs/a.log"));
  fs::remove(base + "/logs/a.log");
}

TEST(FileNameHelpersTest, MakeFileNameCopiesTheText) {
  Jvt::CFileName name;
  std::wstring text = L"C:\\rec\\chat.txt";
  MakeFileName(&name, text.c_str());
  text[0] = L'D';
  EXPECT_EQ(W(name.GetName()), "C:\\rec\\chat.txt");
  MakeFileName(&name, nullptr);
  EXPECT_TRUE(name.GetName().IsEmpty());
}

}  // namespace
}  // namespace ptapp_test

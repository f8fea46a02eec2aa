/*
 * Checks the meeting history store and the feed of chat and caption data. The history tests switch
 * to the in-memory store before fetching the history object and switch back at the end. One
 * compares a long random run with a simple model, the other walks through ordering, deletion,
 * reloading and clearing step by step. ReloadForUser chooses whose records the following calls
 * work on, so each expectation depends on the last user loaded.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "outside/jvt/main_db.h"
#include "outside/jvt/meeting_store.h"
#include "outside/jvt/testing.h"

namespace {

// Saves, merges and reloads in a seeded random order; count and entries agree with a model.
TEST(JvtHistory, MergeReloadAndCountAgreeWithAModel) {
  outside::jvt::testing::set_in_memory_store(true);
  Jvt::IQMMeetingHistoryData* h = Jvt::GetMeetingHistoryData();
  ASSERT_NE(h, nullptr);
  std::map<std::wstring, std::vector<std::wstring>> model;  // user -> topics in save order
  const std::wstring users[] = {L"", L"u1", L"u2"};
  std::wstring current;
  ASSERT_TRUE(h->ReloadForUser(L""));
  // The fixed seed repeats the same sequence on every run, so a failure can be replayed up to the
  // step it prints.
  std::mt19937 rng(20261214);
  for (int step = 0; step < 300; ++step) {
    const int op = static_cast<int>(rng() % 4);
    if (op == 0) {
      Jvt::MeetingHistoryItem* item = h->CreateItem();
      ASSERT_NE(item, nullptr);
      const std::wstring topic = L"meeting " + std::to_wstring(step);
      item->SetKind(3);
      item->SetTopic(topic.c_str());
      item->SetStartTime(step);
      const int64_t id = h->SaveItem(item);
      ASSERT_GT(id, 0);
      EXPECT_TRUE(h->QueryItem(id));
      // A second save updates, never adds.
      item->SetDuration(5);
      EXPECT_EQ(h->SaveItem(item), id);
      // Only the caller's item is released; the record must still turn up in the later count and
      // order checks.
      h->ReleaseItem(item);
      model[current].push_back(topic);
    } else if (op == 1) {
      const std::wstring& user = users[rng() % 3];
      std::vector<Jvt::CStringW> texts;
      // Only eight texts are possible, so repeats are frequent, both within one batch and against
      // earlier merges.
      for (int k = 0; k < 3; ++k) texts.emplace_back(L"old " + std::to_wstring(rng() % 8));
      const int r = h->MergeHistory(user.c_str(), texts);
      if (user.empty()) {
        // Merging needs a named user: with the empty name it returns 0 and the model is left as it
        // was.
        EXPECT_EQ(r, 0);
        continue;
      }
      ASSERT_EQ(r, 1);
      auto& list = model[user];
      // Texts the user already has are skipped, as are repeats in the batch. With "old 2" stored,
      // merging "old 2", "old 5", "old 5" appends a single "old 5".
      std::set<std::wstring> seen(list.begin(), list.end());
      for (const auto& t : texts)
        if (seen.insert(t.str()).second) list.push_back(t.str());
    } else if (op == 2) {
      // The target of a merge may also be the loaded user; then its new entries must show without
      // a reload.
      current = users[rng() % 3];
      ASSERT_TRUE(h->ReloadForUser(current.c_str()));
    } else {
      // A user with nothing saved yet gets an empty list here, which expects a count of 0.
      const auto& want = model[current];
      ASSERT_EQ(h->GetCount(), static_cast<int>(want.size())) << step;
      for (size_t i = 0; i < want.size(); ++i) {
        Jvt::MeetingHistoryItem* item = h->GetItemAt(static_cast<int>(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetTopic().str(), want[i]) << step;
      }
      // One past the last index gives null.
      EXPECT_EQ(h->GetItemAt(static_cast<int>(want.size())), nullptr);
    }
  }
  EXPECT_FALSE(h->QueryItem(987654321));
  outside::jvt::testing::set_in_memory_store(false);
}

// Collects topics until the store returns null, so it relies on GetHistoryItemAt ending the list
// that way.
std::vector<std::wstring> ScreenTopics(Jvt::IQMMeetingHistoryData* h) {
  std::vector<std::wstring> out;
  for (int i = 0;; ++i) {
    Jvt::MeetingHistoryItem* item = h->GetHistoryItemAt(i);
    if (item == nullptr) break;
    out.push_back(item->GetTopic().str());
  }
  return out;
}

// Releases the item once saved and hands back only the id, which stays valid for QueryItem and
// DeleteHistoryItem.
int64_t Save(Jvt::IQMMeetingHistoryData* h, const wchar_t* topic, int64_t start) {
  Jvt::MeetingHistoryItem* item = h->CreateItem();
  item->SetTopic(topic);
  item->SetStartTime(start);
  const int64_t id = h->SaveItem(item);
  h->ReleaseItem(item);
  return id;
}

// The history screen's order, deleting one entry, clearing a user's history: each only ever
// touches the current user's records, and items handed out before stay usable.
TEST(JvtHistory, ScreenOrderDeleteAndClear) {
  outside::jvt::testing::set_in_memory_store(true);
  Jvt::IQMMeetingHistoryData* h = Jvt::GetMeetingHistoryData();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->ReloadForUser(L"other"));
  // Start 500 is later than anything saved for "me", so this record would head that user's screen
  // if users were mixed.
  const int64_t othersId = Save(h, L"theirs", 500);
  ASSERT_GT(othersId, 0);
  ASSERT_TRUE(h->ReloadForUser(L"me"));
  EXPECT_EQ(h->GetHistoryItemAt(0), nullptr);
  const int64_t a = Save(h, L"a", 100);
  const int64_t b = Save(h, L"b", 300);
  const int64_t c = Save(h, L"c", 100);
  Save(h, L"d", 200);
  ASSERT_TRUE(a > 0 && b > 0 && c > 0);
  // Newest first, equal starts in saving order; the saving order stays GetItemAt's.
  EXPECT_EQ(ScreenTopics(h), (std::vector<std::wstring>{L"b", L"d", L"a", L"c"}));
  EXPECT_EQ(h->GetItemAt(0)->GetTopic().str(), L"a");
  EXPECT_EQ(h->GetHistoryItemAt(-1), nullptr);

  // Another user's record and an unknown one are not deleted.
  EXPECT_EQ(h->DeleteHistoryItem(othersId), 0);
  EXPECT_EQ(h->DeleteHistoryItem(987654321), 0);
  // Taken while b heads the list, and read again after its record is deleted and after the whole
  // history is cleared.
  Jvt::MeetingHistoryItem* held = h->GetHistoryItemAt(0);
  EXPECT_EQ(h->DeleteHistoryItem(b), 1);
  EXPECT_EQ(h->DeleteHistoryItem(b), 0);
  EXPECT_FALSE(h->QueryItem(b));
  EXPECT_EQ(held->GetTopic().str(), L"b");
  EXPECT_EQ(ScreenTopics(h), (std::vector<std::wstring>{L"d", L"a", L"c"}));
  EXPECT_EQ(h->GetCount(), 3);

  // A running entry whose record was deleted: saving it stores nothing.
  Jvt::MeetingHistoryItem* running = h->CreateItem();
  running->SetTopic(L"running");
  const int64_t r = h->SaveItem(running);
  ASSERT_GT(r, 0);
  ASSERT_EQ(h->DeleteHistoryItem(r), 1);
  running->SetDuration(3);
  // The item was saved before, so this save is an update; with its record gone it returns 0
  // instead of inserting a new one.
  EXPECT_EQ(h->SaveItem(running), 0);
  EXPECT_FALSE(h->QueryItem(r));
  h->ReleaseItem(running);

  // A row written behind the store's back (another process) shows after a load.
  ASSERT_EQ(h->GetCount(), 3);
  ASSERT_TRUE(Jvt::db::exec("INSERT INTO history(user, kind, number, topic, start, duration, paths) "
                            "VALUES('me', 3, 0, 'e', 400, 0, '')"));
  // The count comes from what was already loaded, so the new row is not seen until LoadHistory.
  EXPECT_EQ(h->GetCount(), 3);
  ASSERT_TRUE(h->LoadHistory());
  // Start 400 puts e ahead of d at 200.
  EXPECT_EQ(ScreenTopics(h), (std::vector<std::wstring>{L"e", L"d", L"a", L"c"}));

  // Loading again keeps the objects of the records that stay.
  Jvt::MeetingHistoryItem* kept = h->GetHistoryItemAt(0);
  ASSERT_TRUE(h->LoadHistory());
  // Compares pointers, not contents: a load that rebuilt its items would break callers still
  // holding one.
  EXPECT_EQ(h->GetHistoryItemAt(0), kept);

  EXPECT_EQ(h->ClearHistory(), 1);
  EXPECT_EQ(h->GetCount(), 0);
  EXPECT_EQ(h->GetHistoryItemAt(0), nullptr);
  EXPECT_EQ(held->GetTopic().str(), L"b");
  // QueryItem finds the other user's record although "me" is loaded, unlike DeleteHistoryItem,
  // which refused the same id.
  EXPECT_TRUE(h->QueryItem(othersId));
  ASSERT_TRUE(h->ReloadForUser(L"other"));
  EXPECT_EQ(ScreenTopics(h), (std::vector<std::wstring>{L"theirs"}));
  outside::jvt::testing::set_in_memory_store(false);
}

TEST(JvtHistory, MeetingDataFeedsAndCloses) {
  Jvt::MeetingChatEntry c;
  c.content = L"hi";
  c.sender_id = 3;
  Jvt::MeetingCaptionEntry cc;
  cc.content = L"caption";
  // The same caption is fed twice on purpose; both copies must arrive, so captions are not merged
  // by content.
  outside::jvt::testing::feed_meeting_data({c}, {cc, cc});
  Jvt::IOrvaMeetingData* d = Jvt::GetOrvaMeetingData();
  ASSERT_NE(d, nullptr);
  std::vector<Jvt::MeetingChatEntry> chat;
  ASSERT_TRUE(d->GetChatData()->GetEntries(&chat));
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0].content.str(), L"hi");
  std::vector<Jvt::MeetingCaptionEntry> caps;
  ASSERT_TRUE(d->GetCaptionData()->GetEntries(&caps));
  EXPECT_EQ(caps.size(), 2u);
  d->Close();
  // The single Close above must be counted exactly once.
  EXPECT_EQ(outside::jvt::testing::meeting_data_closes(), 1);
}

}  // namespace

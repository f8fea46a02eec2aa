#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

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
      h->ReleaseItem(item);
      model[current].push_back(topic);
    } else if (op == 1) {
      const std::wstring& user = users[rng() % 3];
      std::vector<Jvt::CStringW> texts;
      for (int k = 0; k < 3; ++k) texts.emplace_back(L"old " + std::to_wstring(rng() % 8));
      const int r = h->MergeHistory(user.c_str(), texts);
      if (user.empty()) {
        EXPECT_EQ(r, 0);
        continue;
      }
      ASSERT_EQ(r, 1);
      auto& list = model[user];
      std::set<std::wstring> seen(list.begin(), list.end());
      for (const auto& t : texts)
        if (seen.insert(t.str()).second) list.push_back(t.str());
    } else if (op == 2) {
      current = users[rng() % 3];
      ASSERT_TRUE(h->ReloadForUser(current.c_str()));
    } else {
      const auto& want = model[current];
      ASSERT_EQ(h->GetCount(), static_cast<int>(want.size())) << step;
      for (size_t i = 0; i < want.size(); ++i) {
        Jvt::MeetingHistoryItem* item = h->GetItemAt(static_cast<int>(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetTopic().str(), want[i]) << step;
      }
      EXPECT_EQ(h->GetItemAt(static_cast<int>(want.size())), nullptr);
    }
  }
  EXPECT_FALSE(h->QueryItem(987654321));
  outside::jvt::testing::set_in_memory_store(false);
}

TEST(JvtHistory, MeetingDataFeedsAndCloses) {
  Jvt::MeetingChatEntry c;
  c.content = L"hi";
  c.sender_id = 3;
  Jvt::MeetingCaptionEntry cc;
  cc.content = L"caption";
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
  EXPECT_EQ(outside::jvt::testing::meeting_data_closes(), 1);
}

}  // namespace

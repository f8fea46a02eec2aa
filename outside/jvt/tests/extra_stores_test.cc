/*
 * Exercises the stores for meeting lists, cached images and backgrounds, and address book matching
 * through the accessors in namespace Jvt. Data is written through a store's interface and read
 * back through the same interface, so the checks cover what a caller sees. The image test also
 * puts real files on disk, because its resets are judged by which files survive them. Steps within
 * a test build on each other: later counts hold only after the earlier saves and resets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/jvt/extra_stores.h"
#include "outside/jvt/services.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace {

TEST(JvtExtraStores, MeetingListsKeepTheirOrder) {
  Jvt::IQMMeetingListData* s = Jvt::GetMeetingListData();
  ASSERT_NE(s, nullptr);
  std::vector<Jvt::MeetingListEntry> a(3), b(1);
  for (int i = 0; i < 3; ++i) {
    // Numbers fall while the index rises (9000000002, 9000000001, 9000000000), so a store that
    // sorted by number would fail the order check below.
    a[i].meetingNumber = 9000000000LL + (2 - i);
    a[i].meetingId = L"id" + std::to_wstring(i);
    a[i].time = i;
  }
  // The quote and the SQL comment marks must come back unchanged as plain text.
  b[0].data = L"x';--";
  ASSERT_TRUE(s->SaveFirstList(a));
  ASSERT_TRUE(s->SaveSecondList(b));
  std::vector<Jvt::MeetingListEntry> back;
  ASSERT_TRUE(s->LoadFirstList(&back));
  ASSERT_EQ(back.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i].meetingNumber, a[i].meetingNumber);
  a.erase(a.begin());
  // Saving replaces the stored list: 2 entries come back, not 3 + 2.
  ASSERT_TRUE(s->SaveFirstList(a));
  ASSERT_TRUE(s->LoadFirstList(&back));
  EXPECT_EQ(back.size(), 2u);
  // The vector still holds two entries of the first list; a size of 1 shows that loading
  // overwrites it and that the lists are kept apart.
  ASSERT_TRUE(s->LoadSecondList(&back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].data.str(), L"x';--");
}

TEST(JvtExtraStores, ImageCacheAndBackgrounds) {
  Jvt::IQMMeetingWebImageCache* c = Jvt::GetMeetingWebImageCache();
  Jvt::IQMVideoBackgroundData* bg = Jvt::GetVideoBackgroundData();
  ASSERT_TRUE(c && bg);
  const std::string folder = plat::text::wide_to_utf8(Jvt::GetDefaultVideoBackgroundFolder().view());
  ASSERT_FALSE(folder.empty());
  ASSERT_FALSE(Jvt::GetCustomVideoBackgroundFolder().IsEmpty());
  const std::string file = plat::paths::join(folder, plat::text::wide_to_utf8(Jvt::JvtGUID().GetStr().view()));
  ASSERT_TRUE(tqn::test::write_file(file, "png"));
  const std::wstring wfile = plat::text::utf8_to_wide(file);
  EXPECT_FALSE(c->KnowsUrl(L"https://img.invalid/a.png"));
  ASSERT_TRUE(c->AddUrl(L"https://img.invalid/a.png", wfile.c_str(), 0));
  EXPECT_TRUE(c->KnowsUrl(L"https://img.invalid/a.png"));
  ASSERT_TRUE(bg->RegisterImage(wfile.c_str(), L"a", 1));
  // A path with no file behind it is refused and adds nothing, so the count stays 1.
  EXPECT_FALSE(bg->RegisterImage(L"/nonexistent/file", L"b", 1));
  EXPECT_EQ(bg->GetCount(), 1);
  Jvt::CStringW path;
  int kind = 0;
  ASSERT_TRUE(bg->GetImageAt(0, &path, &kind));
  EXPECT_EQ(kind, 1);
  // The resets with 0 keep the files.
  ASSERT_TRUE(c->ResetImages(0));
  ASSERT_TRUE(c->ResetThumbnails(0));
  ASSERT_TRUE(bg->ResetDefaultImages());
  ASSERT_TRUE(bg->ResetCustomImages());
  EXPECT_FALSE(c->KnowsUrl(L"https://img.invalid/a.png"));
  EXPECT_EQ(bg->GetCount(), 0);
  EXPECT_TRUE(plat::paths::file_exists(file));
  // With files: only those inside the library's folder are removed.
  const std::string outside = tqn::test::tmp_path("outside.png");
  ASSERT_TRUE(tqn::test::write_file(outside, "x"));
  // The earlier resets forgot the URL but left the file, so it can be registered again for the
  // deleting reset.
  c->AddUrl(L"u1", wfile.c_str(), 0);
  c->AddUrl(L"u2", plat::text::utf8_to_wide(outside).c_str(), 0);
  ASSERT_TRUE(c->ResetImages(1));
  EXPECT_FALSE(plat::paths::file_exists(file));
  EXPECT_TRUE(plat::paths::file_exists(outside));
}

TEST(JvtExtraStores, AddressBookBatches) {
  Jvt::IOrvaAddressBookBuddyData* ab = Jvt::GetOrvaAddressBookBuddyData();
  ASSERT_NE(ab, nullptr);
  std::vector<Jvt::CStringW> numbers;
  for (int i = 0; i < 1200; ++i) numbers.emplace_back(L"+1555" + std::to_wstring(1000000 + i));
  ASSERT_TRUE(ab->SetNumbersToMatch(numbers));
  std::vector<Jvt::CStringW> batch;
  size_t total = 0;
  // Full batches would be 500, 500, 200 and 0; the call still succeeds when nothing is left.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(ab->GetNumbersToMatch(&batch, 500));
    EXPECT_LE(batch.size(), 500u);
    total += batch.size();
  }
  EXPECT_EQ(total, 1200u);
  ASSERT_TRUE(ab->GetNumbersToMatch(&batch, 500));
  EXPECT_TRUE(batch.empty());
  ASSERT_TRUE(ab->SaveMatchResult(0, {{L"+15551000001", L"u@x.invalid", L"U"}}));
  std::vector<Jvt::ABMatchEntry> matched;
  ASSERT_TRUE(ab->GetMatchedEntries(&matched));
  ASSERT_EQ(matched.size(), 1u);
  ASSERT_TRUE(ab->SaveRegistration(L"5551234", L"dev"));
  ASSERT_TRUE(ab->SaveCountryCode(L"1"));
  Jvt::CStringW text;
  ASSERT_TRUE(ab->ReadText(&text));
  // The text is joined from two separate saves, country code "1" and number "5551234".
  EXPECT_EQ(text.str(), L"+1 5551234");
  // Saving an empty registration leaves no phone number to read.
  ASSERT_TRUE(ab->SaveRegistration(L"", L""));
  Jvt::CStringW n;
  EXPECT_FALSE(ab->ReadPhoneNumber(&n));
}

}  // namespace

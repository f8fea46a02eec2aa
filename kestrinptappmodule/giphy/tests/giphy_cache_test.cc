// The GIF cache over the test user's own messenger database file.
#include <gtest/gtest.h>

#include <vector>

#include "kestrinptappmodule/giphy/GiphyInfoData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {
namespace {

using ns_orva_syncer::testing::SyncServiceFixture;

class GiphyCacheTest : public SyncServiceFixture {};

IMMessageData Gif(const wchar_t* id, const wchar_t* keyword, int64_t size = 10) {
  IMMessageData item;
  item.gifId = id;
  item.secondText = L"a cat";
  item.firstUrl = L"https://g.example/1.gif";
  item.firstValue = size;
  item.keywords = {keyword};
  return item;
}

TEST_F(GiphyCacheTest, AddOnceUpdateChangedOnlyAndSurviveANewInit) {
  {
    GiphyInfoData gifs;
    ASSERT_TRUE(gifs.AddGiphyInfo(Gif(L"a", L"cats", 10)));
    // The second item differs in its value, 99 against 10, to show that adding does not overwrite.
    EXPECT_FALSE(gifs.AddGiphyInfo(Gif(L"a", L"cats", 99)));
    EXPECT_EQ(1, Logged("[GiphyInfoData::AddGiphyInfo] the giphy info is exist, giphyID:a"));
    IMMessageData got;
    ASSERT_TRUE(gifs.GetGiphyInfo(L"a", got));
    EXPECT_EQ(10, got.firstValue);

    EXPECT_FALSE(gifs.UpdateGiphyInfo(Gif(L"missing", L"cats")));
    // Equal to the cached item in all its fields, so there is nothing to write and the answer is
    // false.
    EXPECT_FALSE(gifs.UpdateGiphyInfo(Gif(L"a", L"cats", 10)));
    EXPECT_TRUE(gifs.UpdateGiphyInfo(Gif(L"a", L"kittens", 11)));
    EXPECT_FALSE(gifs.GetGiphyInfo(L"missing", got));

    // The text form, and a known id in it.
    ASSERT_TRUE(gifs.AddGiphyInfo(Jvt::UTF8ToWide(GiphyInfoData::ToJson(Gif(L"b", L"dogs")))));
    EXPECT_FALSE(gifs.AddGiphyInfo(Jvt::UTF8ToWide(GiphyInfoData::ToJson(Gif(L"b", L"dogs")))));
    EXPECT_EQ(1, Logged("giphyID:b"));
    EXPECT_FALSE(gifs.AddGiphyInfo(Jvt::CStringW(L"{\"id\":")));

    gifs.SetHotGiphyMap(L"a,cats;b,dogs;broken;,x;c,");
    // Of the five pieces three drop out: "broken" has no comma, ",x" no id and "c," no keyword.
    EXPECT_EQ(2u, gifs.HotCount());
    Jvt::CStringW keyword;
    ASSERT_TRUE(gifs.GetHotGiphyKeyword(L"b", &keyword));
    EXPECT_EQ(L"dogs", keyword.str());
  }
  // A new cache on the same database finds both items as last written.
  GiphyInfoData again;
  // The first cache went out of scope above, so what is found here was read back from the
  // database.
  ASSERT_TRUE(again.Init());
  IMMessageData got;
  ASSERT_TRUE(again.GetGiphyInfo(L"a", got));
  EXPECT_EQ(11, got.firstValue);
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"kittens"}), got.keywords);
  ASSERT_TRUE(again.GetGiphyInfo(L"b", got));
  // These are "kittens" and "dogs": the table is built from the items as last stored, so the
  // "cats" that item a had before its update is gone.
  EXPECT_EQ(2u, again.KeywordCount());

  again.SetHotGiphyMap(L"a,cats");
  again.SignOff();
  // The hot map was filled again just before, so the zeros show that SignOff empties tables which
  // held something.
  EXPECT_EQ(0u, again.ItemCount());
  EXPECT_EQ(0u, again.HotCount());
  EXPECT_EQ(0u, again.KeywordCount());
}

}  // namespace
}  // namespace ns_orva_messager

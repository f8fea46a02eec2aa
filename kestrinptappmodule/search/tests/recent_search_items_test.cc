// The recent-search list over the test user's own messenger database: at most 30 items, oldest
// first, one item per text and type, nothing added before the stored items are read, and the
// same list again after a restart.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/search/SearchData.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace recent_search_items {

using Jvt::CStringW;

CStringW W(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s).c_str()); }
std::string U(const CStringW& w) { return plat::text::wide_to_utf8(w.GetString()); }

SearchItem_s Item(int32_t type, const std::string& text, int64_t time = 0) {
  SearchItem_s i;
  i.type = type;
  i.text = W(text);
  i.time = time;
  return i;
}

// "type:text" of each item, in order.
std::vector<std::string> Texts(const std::list<SearchItem_s>& items) {
  std::vector<std::string> out;
  for (const SearchItem_s& i : items) out.push_back(std::to_string(i.type) + ":" + U(i.text));
  return out;
}
std::vector<std::string> Texts(const std::vector<SearchItem_s>& items) {
  return Texts(std::list<SearchItem_s>(items.begin(), items.end()));
}

// The store with its reads counted, so a test waits for the read the binding started.
class CountingSearchData final : public SearchData {
 public:
  void NotifyAsynReadSearchDataReady(const std::vector<SearchItem_s>& items) override {
    ++reads;
    SearchData::NotifyAsynReadSearchDataReady(items);
  }
  int reads = 0;
};

class RecentSearchItemsTest : public testing::ServiceLayerFixture {
 protected:
  void TearDown() override {
    store.Uninit();
    ServiceLayerFixture::TearDown();
  }
  // Binds the store and waits for its read.
  void Bind() {
    const int before = store.reads;
    store.Init();
    ASSERT_TRUE(Pump([&] { return store.reads > before; }));
  }
  std::vector<SearchItem_s> Stored() {
    std::vector<SearchItem_s> rows;
    Db()->QueryAllSearchItems(&rows);
    return rows;
  }
  std::list<SearchItem_s> Listed() const {
    std::list<SearchItem_s> items;
    EXPECT_EQ(1, store.GetSearchItems(items));
    return items;
  }

  CountingSearchData store;
};

TEST_F(RecentSearchItemsTest, NothingIsAddedBeforeTheStoredItemsAreRead) {
  ASSERT_EQ(1, Db()->AddSearchItem(Item(1, "stored", 500)));
  EXPECT_EQ(0, store.AddSearchItem(Item(1, "early")));
  store.Init();
  // Started, not yet answered: still refused, and neither the list nor the database changes.
  EXPECT_EQ(0, store.AddSearchItem(Item(1, "early")));
  EXPECT_TRUE(Listed().empty());
  ASSERT_TRUE(Pump([&] { return store.reads == 1; }));
  EXPECT_EQ(std::vector<std::string>{"1:stored"}, Texts(Listed()));
  EXPECT_EQ(std::vector<std::string>{"1:stored"}, Texts(Stored()));
  EXPECT_EQ(1u, log_.count("INFO", "[SearchData::NotifyAsynReadSearchDataReady()] Msg Data is NULL ? NO"));
  EXPECT_EQ(1, store.AddSearchItem(Item(1, "later")));
  EXPECT_EQ((std::vector<std::string>{"1:stored", "1:later"}), Texts(Stored()));
}

TEST_F(RecentSearchItemsTest, InvalidItemsAreRefused) {
  Bind();
  struct Case {
    const char* what;
    SearchItem_s item;
  } cases[] = {{"empty text", Item(1, "")}, {"type 0", Item(0, "report")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, store.AddSearchItem(c.item));
    EXPECT_EQ(0, store.RemoveSearchItem(c.item));
  }
  EXPECT_TRUE(Listed().empty());
  EXPECT_TRUE(Stored().empty());
}

// The same text and type again moves the item to the end with a later time; another type, or
// the text in another letter case, is another item.
TEST_F(RecentSearchItemsTest, OneItemPerTextAndType) {
  Bind();
  ASSERT_EQ(1, store.AddSearchItem(Item(1, "budget")));
  ASSERT_EQ(1, store.AddSearchItem(Item(1, "roadmap")));
  const int64_t first = Listed().front().time;
  ASSERT_EQ(1, store.AddSearchItem(Item(1, "budget", 7)));
  ASSERT_EQ(1, store.AddSearchItem(Item(2, "budget")));
  ASSERT_EQ(1, store.AddSearchItem(Item(1, "Budget")));
  const std::list<SearchItem_s> items = Listed();
  EXPECT_EQ((std::vector<std::string>{"1:roadmap", "1:budget", "2:budget", "1:Budget"}), Texts(items));
  EXPECT_GT(std::next(items.begin())->time, first);
  // Times strictly ascend (the database keys an item by its time), and the database holds the
  // same items.
  for (auto a = items.begin(), b = std::next(a); b != items.end(); ++a, ++b) EXPECT_LT(a->time, b->time);
  const std::vector<SearchItem_s> rows = Stored();
  EXPECT_EQ(Texts(items), Texts(rows));
  ASSERT_EQ(items.size(), rows.size());
  auto row = rows.begin();
  for (const SearchItem_s& i : items) EXPECT_EQ(i.time, (row++)->time);
}

// The 31st item evicts the oldest from the list and from the database; added back to back, the
// items all keep rows of their own.
TEST_F(RecentSearchItemsTest, TheThirtyFirstItemEvictsTheOldest) {
  Bind();
  for (int i = 0; i < 31; ++i) ASSERT_EQ(1, store.AddSearchItem(Item(1, "q" + std::to_string(i))));
  std::vector<std::string> expected;
  for (int i = 1; i < 31; ++i) expected.push_back("1:q" + std::to_string(i));
  EXPECT_EQ(expected, Texts(Listed()));
  EXPECT_EQ(expected, Texts(Stored()));
}

TEST_F(RecentSearchItemsTest, StoredItemsAreReadOldestFirst) {
  const std::vector<SearchItem_s> rows = {Item(1, "c", 300), Item(1, "a", 100), Item(2, "b", 200),
                                          Item(1, "d", 400), Item(3, "e", 50)};
  for (const SearchItem_s& r : rows) ASSERT_EQ(1, Db()->AddSearchItem(r));
  Bind();
  EXPECT_EQ((std::vector<std::string>{"3:e", "1:a", "2:b", "1:c", "1:d"}), Texts(Listed()));
  // Items of one time keep the order they were read in.
  store.NotifyAsynReadSearchDataReady({Item(1, "x", 20), Item(1, "y", 10), Item(1, "z", 20), Item(1, "w", 10)});
  EXPECT_EQ((std::vector<std::string>{"1:y", "1:w", "1:x", "1:z"}), Texts(Listed()));
}

TEST_F(RecentSearchItemsTest, RemoveAndClearReachTheDatabase) {
  Bind();
  for (const char* t : {"a", "b", "c"}) ASSERT_EQ(1, store.AddSearchItem(Item(1, t)));
  EXPECT_EQ(1, store.RemoveSearchItem(Item(1, "b")));
  EXPECT_EQ(1, store.RemoveSearchItem(Item(2, "a")));  // nothing matched
  EXPECT_EQ((std::vector<std::string>{"1:a", "1:c"}), Texts(Listed()));
  EXPECT_EQ((std::vector<std::string>{"1:a", "1:c"}), Texts(Stored()));
  EXPECT_EQ(1, store.ClearSearchItems());
  EXPECT_TRUE(Listed().empty());
  EXPECT_TRUE(Stored().empty());
}

// Unbound, the store forgets its list and its database: removing and clearing change the list
// only, and the next binding reads the same items again, also from the reopened file.
TEST_F(RecentSearchItemsTest, TheListSurvivesUnbindingAndAReopenedDatabase) {
  Bind();
  for (const char* t : {"alpha", "beta", "gamma"}) ASSERT_EQ(1, store.AddSearchItem(Item(4, t)));
  const std::list<SearchItem_s> before = Listed();
  store.Uninit();
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(0, store.AddSearchItem(Item(4, "delta")));
  EXPECT_EQ(1, store.ClearSearchItems());
  EXPECT_EQ(3u, Stored().size());
  Db()->SignOff();
  me().Use();
  Bind();
  const std::list<SearchItem_s> after = Listed();
  EXPECT_EQ(Texts(before), Texts(after));
  ASSERT_EQ(before.size(), after.size());
  for (auto a = before.begin(), b = after.begin(); a != before.end(); ++a, ++b) EXPECT_EQ(a->time, b->time);
}

}  // namespace recent_search_items
}  // namespace ns_orva_messager

// The friend requests still waiting for an answer, and the results of the directory search of
// people and of the public-room list, on a recording search provider and listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "kestrinptappmodule/mmessager/testing/SearchUtilDouble.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringA;
using Jvt::CStringW;
using testing::BuddyContainerDouble;
using testing::RoomSearchListenerDouble;
using testing::SearchUtilDouble;

// ---- Friend requests.

TEST(NewFriendData, ASecondRequestOfAJidReplacesItsMessage) {
  BuddyContainerDouble buddies;
  buddies.Add(L"ann@h");
  COrvaNewFriendData data;
  data.InitWith(&buddies);
  int32_t present = 7;
  data.SubRequest(L"ann@h", L"first", present);
  EXPECT_EQ(present, 7);  // new: left as the caller set it
  // bob@h is not in the container, yet the request is stored: the buddy is looked up when a
  // request is read, not when it arrives.
  data.SubRequest(L"bob@h", L"hi", present);
  data.SubRequest(L"ann@h", L"second", present);
  EXPECT_EQ(present, 1);
  // An empty jid is not stored, so the count stays at two.
  data.SubRequest(L"", L"x", present);
  ASSERT_EQ(data.GetPendingRequestCount(), 2);

  CStringW message;
  // The repeated request replaced ann's message in place, so she keeps index 0 and bob stays at 1.
  IOrvaBuddy* buddy = data.GetRequestAt(0, message);
  ASSERT_NE(buddy, nullptr);
  EXPECT_EQ(buddy->GetJid(), L"ann@h");
  EXPECT_EQ(message, L"second");
  // The message is filled in even though the buddy is unknown, so a null result alone does not
  // mean that the index was bad.
  EXPECT_EQ(data.GetRequestAt(1, message), nullptr);  // bob@h is no known buddy
  EXPECT_EQ(message, L"hi");
  EXPECT_EQ(buddies.lookupFlags.back(), 1);  // myself excluded
}

TEST(NewFriendData, AnswersAndOutOfRangeIndexes) {
  BuddyContainerDouble buddies;
  buddies.Add(L"ann@h");
  COrvaNewFriendData data;
  int32_t present = 0;
  data.SubRequest(L"ann@h", L"m", present);

  CStringW message = L"untouched";
  // Requests can be stored before InitWith, but reading one needs the container. Until then the
  // call returns null and leaves message alone.
  EXPECT_EQ(data.GetRequestAt(0, message), nullptr);  // before InitWith
  EXPECT_EQ(message, L"untouched");
  data.InitWith(&buddies);
  EXPECT_EQ(data.GetRequestAt(1, message), nullptr);  // at the count
  EXPECT_EQ(data.GetRequestAt(-1, message), nullptr);
  EXPECT_EQ(message, L"untouched");

  // An answer for an unknown or empty jid removes nothing.
  data.AckRequest(L"nobody@h", 1);
  data.AckRequest(L"", 1);
  EXPECT_EQ(data.GetPendingRequestCount(), 1);
  data.AckRequest(L"ann@h", 0);  // declining removes as accepting does
  EXPECT_EQ(data.GetPendingRequestCount(), 0);
  data.SubRequest(L"ann@h", L"m", present);
  data.SignOff();
  EXPECT_EQ(data.GetPendingRequestCount(), 0);
}

// ---- People.

BuddySearchResultItem_s Item(const wchar_t* jid, const wchar_t* pictureUrl = L"http://pic/x") {
  BuddySearchResultItem_s item;
  // None of the checks on the finished contacts looks for this text.
  item.text1 = L"unused";
  item.email = L"e@mail";
  item.firstName = L"First";
  item.lastName = L"Last";
  item.pictureUrl = pictureUrl;
  item.pbxNumber = L"{\"cn\":\"777\",\"ext\":\"12\"}";
  item.countryCode = L"+44";
  // The two phone numbers differ, so a swap while copying them would make a check fail.
  item.phoneNumber = L"5550100";
  item.secondPhoneNumber = L"5550199";
  item.jid = jid;
  return item;
}

TEST(BuddySearchData, AStaleAnswerChangesNothing) {
  SearchUtilDouble provider;
  COrvaMessengerSearchData data;
  data.SetSearchProvider(&provider);
  data.StartSearch(L"ann", true, L"req-2");
  // Only the id given to the latest StartSearch is accepted. An older or an empty one leaves the
  // count, the pending id and the provider untouched.
  EXPECT_FALSE(data.OnSearchResult({Item(L"a@h")}, L"req-1", 5));
  EXPECT_FALSE(data.OnSearchResult({Item(L"a@h")}, L"", 5));
  EXPECT_EQ(data.GetBuddyCount(), 0);
  EXPECT_EQ(data.GetPendingRequestId(), L"req-2");
  EXPECT_TRUE(provider.neededAsked.empty());

  ASSERT_TRUE(data.OnSearchResult({Item(L"a@h")}, L"req-2", 5));
  // Accepting an answer uses up the pending id, so a second answer with the same id is refused and
  // a@h remains the only result.
  EXPECT_FALSE(data.OnSearchResult({Item(L"b@h")}, L"req-2", 5));  // answered already
  EXPECT_EQ(data.GetBuddyCount(), 1);
  int32_t first = 0;
  // The out value carries back the flag given to StartSearch: 1 for true here, 0 for the search
  // below.
  EXPECT_EQ(data.GetSearchKey(first), L"ann");
  EXPECT_EQ(first, 1);

  data.StartSearch(L"555", false, L"req-3");
  first = 0;
  EXPECT_EQ(data.GetSearchKey(first), L"555");
  EXPECT_EQ(first, 0);
  // Starting a search empties the previous results at once, without waiting for the answer.
  EXPECT_EQ(data.GetBuddyCount(), 0);
}

TEST(BuddySearchData, ResultsCarryTheRecordsFieldsAndAskForPicturesWhenTheProviderSays) {
  SearchUtilDouble provider;
  COrvaMessengerSearchData data;
  data.SetSearchProvider(&provider);
  data.StartSearch(L"k", true, L"r");
  // Set before the answer arrives, because the provider is asked about each picture while the
  // records are being taken in.
  provider.needDownload = true;
  ASSERT_TRUE(data.OnSearchResult({Item(L"a@h"), Item(L"b@h", L"")}, L"r", 42));
  // The total is passed through from the answer and need not match the two records held.
  EXPECT_EQ(data.GetTotalCount(), 42);
  ASSERT_EQ(data.GetBuddyCount(), 2);
  // The cast gives access to the getters of COrvaBuddy used below.
  auto* a = dynamic_cast<COrvaBuddy*>(data.GetBuddyAt(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetJid(), L"a@h");
  // The record's two phone numbers go to the profile and alternative numbers checked below, and
  // this one stays empty.
  EXPECT_TRUE(a->GetPhoneNumber().IsEmpty());
  EXPECT_EQ(a->GetEmail(), L"e@mail");
  EXPECT_EQ(a->GetFirstName(), L"First");
  EXPECT_EQ(a->GetLastName(), L"Last");
  EXPECT_EQ(a->GetPictureUrl(), L"http://pic/x");
  // The record supplies only pictureUrl, yet the big picture URL is set as well.
  EXPECT_FALSE(a->GetBigPictureUrl().IsEmpty());
  ASSERT_NE(a->GetCloudSIPCallNumber(), nullptr);
  // The record's pbxNumber text is kept here unchanged.
  EXPECT_EQ(a->GetExtraString(), L"{\"cn\":\"777\",\"ext\":\"12\"}");
  EXPECT_EQ(a->GetCountryCode(), L"+44");
  EXPECT_EQ(a->GetProfilePhoneNumber(), L"5550100");
  EXPECT_EQ(a->GetAltPhoneNumber(), L"5550199");
  EXPECT_EQ(data.GetBuddyAt(2), nullptr);
  // Compares pointers: a lookup by jid returns the very object in the list, not a copy.
  EXPECT_EQ(data.FindBuddyByJID(L"b@h"), data.GetBuddyAt(1));
  EXPECT_EQ(data.FindBuddyByJID(L""), nullptr);
  // The provider decides, even for an empty picture URL.
  EXPECT_EQ(provider.neededAsked, (std::vector<CStringW>{L"a@h", L"b@h"}));
  EXPECT_EQ(provider.downloads, (std::vector<CStringW>{L"a@h", L"b@h"}));
  // Both downloads started, so each is waited for.
  EXPECT_EQ(data.GetPendingDownloadCount(), 2u);

  // Not needed, or a download that could not start: nothing is waited for.
  for (auto setup : {+[](SearchUtilDouble& p) { p.needDownload = false; },
                     +[](SearchUtilDouble& p) { p.downloadResult = 0; }}) {
    SearchUtilDouble other;
    // The plus sign before each lambda turns it into a plain function pointer, which gives the
    // braced list a single element type. In both setups the contact is kept and only the waiting
    // is left out.
    setup(other);
    COrvaMessengerSearchData d;
    d.SetSearchProvider(&other);
    d.StartSearch(L"k", true, L"r");
    ASSERT_TRUE(d.OnSearchResult({Item(L"a@h")}, L"r", 1));
    EXPECT_EQ(d.GetBuddyCount(), 1);
    EXPECT_EQ(d.GetPendingDownloadCount(), 0u);
  }

  // Without a provider the answer is taken and its records dropped.
  COrvaMessengerSearchData bare;
  bare.StartSearch(L"k", true, L"r");
  // True says that the request id matched, not that any contact was stored.
  EXPECT_TRUE(bare.OnSearchResult({Item(L"a@h")}, L"r", 1));
  EXPECT_EQ(bare.GetBuddyCount(), 0);
}

TEST(BuddySearchData, APictureDownloadSetsThePathOnce) {
  const std::string picture = tqn::test::tmp_path("search_a.png");
  ASSERT_TRUE(tqn::test::write_file(picture, "png"));
  SearchUtilDouble provider;
  COrvaMessengerSearchData data;
  data.SetSearchProvider(&provider);
  data.StartSearch(L"k", true, L"r");
  ASSERT_TRUE(data.OnSearchResult({Item(L"a@h"), Item(L"b@h")}, L"r", 2));
  // The provider double numbers downloads in the order they start, so search-1 belongs to a@h and
  // search-2 to b@h.
  const CStringW first = L"search-1";
  const CStringW second = L"search-2";

  CStringW jid;
  EXPECT_FALSE(data.OnPictureDownloaded(L"", Jvt::UTF8ToWide(picture), 0, jid));
  // An id that nobody waits for is refused, and jid stays empty.
  EXPECT_FALSE(data.OnPictureDownloaded(L"search-9", Jvt::UTF8ToWide(picture), 0, jid));
  EXPECT_TRUE(jid.IsEmpty());

  EXPECT_TRUE(data.OnPictureDownloaded(first, Jvt::UTF8ToWide(picture), 0, jid));
  EXPECT_EQ(jid, L"a@h");
  EXPECT_EQ(data.GetBuddyAt(0)->GetLocalAvatarPath(), Jvt::UTF8ToWide(picture));
  // The first answer used up the id, so a repeated one cannot overwrite the path.
  EXPECT_FALSE(data.OnPictureDownloaded(first, L"/elsewhere", 0, jid));
  EXPECT_EQ(data.GetBuddyAt(0)->GetLocalAvatarPath(), Jvt::UTF8ToWide(picture));

  // A failed download names its contact and leaves it without a picture.
  jid.Empty();
  // True means that the id was waited for, not that a picture arrived. With the nonzero result 3
  // the path is ignored, although it is the same one that worked for a@h.
  EXPECT_TRUE(data.OnPictureDownloaded(second, Jvt::UTF8ToWide(picture), 3, jid));
  EXPECT_EQ(jid, L"b@h");
  EXPECT_EQ(data.GetBuddyAt(1)->HasLocalAvatar(), 0);

  data.ClearSearch();
  EXPECT_EQ(data.GetBuddyCount(), 0);
  EXPECT_EQ(data.GetPendingDownloadCount(), 0u);
  EXPECT_TRUE(data.GetPendingRequestId().IsEmpty());
}

// ---- Public rooms.

GroupInfo Room(const wchar_t* id) {
  GroupInfo room;
  room.groupID = id;
  // The name is derived from the id, so room b is called "Room b".
  room._name = CStringW(L"Room ") + id;
  return room;
}

class PublicRoomSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.SetSearchProvider(&provider);
    data.SetListener(&listener);
  }
  // The provider and the listener come before data and are destroyed after it, so the pointers it
  // was given outlast it.
  SearchUtilDouble provider;
  RoomSearchListenerDouble listener;
  COrvaPublicRoomSearchData data;
};

TEST_F(PublicRoomSearchTest, PagesFollowTheContinuationToken) {
  // 50 applies before any search. The search below passes 2, and its query carries that size.
  EXPECT_EQ(data.GetPageSize(), 50);
  ASSERT_TRUE(data.SearchPublicRoom("Team", 2));
  ASSERT_EQ(provider.queries.size(), 1u);
  EXPECT_EQ(provider.queries[0].pageSize, 2);
  EXPECT_EQ(provider.queries[0].key, L"Team");
  EXPECT_TRUE(provider.queries[0].continuation.IsEmpty());
  EXPECT_TRUE(data.IsSearching());

  // While the page is on its way nothing more is sent.
  EXPECT_FALSE(data.GetNextPage());
  EXPECT_EQ(provider.queries.size(), 1u);

  // An answer to another request is ignored.
  data.OnGetPublicRoomList(L"other", 0, {Room(L"x")}, "tok");
  EXPECT_EQ(data.GetRoomCount(), 0);
  EXPECT_TRUE(listener.calls.empty());

  // The ids match, so the page is stored and its token kept. GetNextPage then sends tok1 as the
  // continuation of the next query.
  data.OnGetPublicRoomList(provider.LastId(), 0, {Room(L"a"), Room(L"b")}, "tok1");
  EXPECT_FALSE(data.IsSearching());
  EXPECT_TRUE(data.HasNextPage());
  ASSERT_TRUE(data.GetNextPage());
  EXPECT_EQ(provider.queries.back().continuation, L"tok1");
  data.OnGetPublicRoomList(provider.LastId(), 0, {Room(L"c")}, "tok2");
  // Each call holds the result, the index of the first new room and the number of new rooms. Rooms
  // a and b give (0, 0, 2), then c lands at index 2 and gives (0, 2, 1).
  EXPECT_EQ(listener.calls, (std::vector<RoomSearchListenerDouble::Call>{{0, 0, 2}, {0, 2, 1}}));
  EXPECT_EQ(data.GetRoomCount(), 3);
  GroupInfo room;
  data.GetRoomAt(room, 2);
  EXPECT_EQ(room.groupID, L"c");
  // room still holds c from the call before; an index at the count empties it.
  data.GetRoomAt(room, 3);
  EXPECT_TRUE(room.groupID.IsEmpty());
  EXPECT_EQ(data.GetSearchKey(), CStringA("Team"));

  // A page with no rooms and no token: (0, count, 0), and the end of the pages.
  ASSERT_TRUE(data.GetNextPage());
  data.OnGetPublicRoomList(provider.LastId(), 0, {}, "");
  EXPECT_EQ(listener.calls.back(), (RoomSearchListenerDouble::Call{0, 3, 0}));
  EXPECT_FALSE(data.HasNextPage());
  // The count taken here shows that the refused call sent no query.
  const size_t sent = provider.queries.size();
  EXPECT_FALSE(data.GetNextPage());
  EXPECT_EQ(provider.queries.size(), sent);
}

TEST_F(PublicRoomSearchTest, AFailedPageReportsTheRoomsSoFar) {
  ASSERT_TRUE(data.SearchPublicRoom("k", 50));
  data.OnGetPublicRoomList(provider.LastId(), 0, {Room(L"a")}, "t");
  ASSERT_TRUE(data.GetNextPage());
  // With a nonzero result both the room b and the empty token are ignored. The listener gets the
  // error 7, the one room held so far and no new ones.
  data.OnGetPublicRoomList(provider.LastId(), 7, {Room(L"b")}, "");
  EXPECT_EQ(listener.calls.back(), (RoomSearchListenerDouble::Call{7, 1, 0}));
  EXPECT_EQ(data.GetRoomCount(), 1);
  EXPECT_TRUE(data.HasNextPage());  // the token stays: the page may be asked for again
  EXPECT_FALSE(data.IsSearching());
}

TEST_F(PublicRoomSearchTest, RoomsStayFindableAfterClearSearchUntilANewSearch) {
  ASSERT_TRUE(data.SearchPublicRoom("k", 50));
  data.OnGetPublicRoomList(provider.LastId(), 0, {Room(L"a"), Room(L"b")}, "t");
  data.ClearSearch();
  EXPECT_EQ(data.GetRoomCount(), 0);
  EXPECT_FALSE(data.HasNextPage());
  EXPECT_TRUE(data.GetSearchKey().IsEmpty());
  // FindRoom still knows the rooms after ClearSearch has emptied the list, the token and the key,
  // so a room from a cleared list can still be joined.
  const GroupInfo* found = data.FindRoom(L"b");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->_name, L"Room b");
  EXPECT_EQ(data.FindRoom(L"zz"), nullptr);

  EXPECT_EQ(data.JoinPublicRoom(L"b"), 1);
  EXPECT_EQ(provider.joined, std::vector<CStringW>{L"b"});

  // The next search is what makes the earlier rooms unknown, even before its answer arrives.
  ASSERT_TRUE(data.SearchPublicRoom("other", 10));
  EXPECT_EQ(data.FindRoom(L"b"), nullptr);

  COrvaPublicRoomSearchData bare;
  EXPECT_FALSE(bare.SearchPublicRoom("k", 10));
  // The key is stored although no provider could take the search.
  EXPECT_EQ(bare.GetSearchKey(), CStringA("k"));
  EXPECT_EQ(bare.JoinPublicRoom(L"b"), 0);
  provider.acceptQueries = false;
  // The search for "other" is still unanswered here. The refused query leaves nothing marked as on
  // its way, so IsSearching() turns false.
  EXPECT_FALSE(data.SearchPublicRoom("k", 10));
  EXPECT_FALSE(data.IsSearching());
}

}  // namespace
}  // namespace ns_orva_messager

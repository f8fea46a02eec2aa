// The buddy-group and local-search slots over the real IM data of a signed-in test user: what
// each slot hands to the data and answers, the two call-feature flags of the buddy searches,
// the merged chat search, and the avatar questions of the contact search's results.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMLocalBuddySearch.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace search_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

// Each test signs in a user of its own and puts buddies and groups straight into that user's
// COrvaMessengerData, then asks through the messenger. What a search finds therefore depends on
// rows the test itself added.
class MessengerSearchTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }
  // Adds the user and starts it in one step. A test that has to change the user before the start
  // cannot use this helper.
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.Start();
    return u;
  }
  // Callers use the result without a null check, so the user must be started before asking for its
  // data.
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  // The dynamic_cast gives null both when the data refuses the buddy and when the entry is not a
  // COrvaBuddy, so one null check in the test covers both. The phone number and picture URL stay
  // empty unless a test searches by them.
  static COrvaBuddy* AddBuddy(MessengerUser& u, const Jvt::CStringW& jid, const Jvt::CStringW& first,
                              const Jvt::CStringW& phone2 = Jvt::CStringW(), const Jvt::CStringW& picture = Jvt::CStringW()) {
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = first;
    info.phoneNumber2 = phone2;
    info.pictureUrl = picture;
    return dynamic_cast<COrvaBuddy*>(Data(u)->AddOrUpdateBuddy(info, 0, 0, 0));
  }
  // A group chat of that name with its members, and its session.
  static void AddGroupChat(MessengerUser& u, const Jvt::CStringW& id, const Jvt::CStringW& name,
                           const std::vector<Jvt::CStringW>& members) {
    // A failed ASSERT leaves this helper but not the test that called it: the members and the
    // session are then missing and the later searches fail as well. ASSERT also needs the void
    // return type.
    ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, id, name, L"1", 0, 0));
    for (const Jvt::CStringW& jid : members) Data(u)->AddGroupMember(id, jid);
    ASSERT_NE(nullptr, u.messenger->GetSessionByID(id));
  }
};

// Each forwarded slot answers what the IM data answers for the same question.
TEST_F(MessengerSearchTest, ForwardedSlotsAnswerAsTheData) {
  MessengerUser& u = Started("fwd");
  COrvaMessengerData* data = Data(u);
  COrvaMessenger& m = *u.messenger;
  const Jvt::CStringW bee = L"bee@core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, bee, L"Beatrice"));
  CMessengerBuddyGroup* friends = data->GetFriendsBuddyGroup();
  ASSERT_NE(nullptr, friends);
  // The search restricted to friendsKey and the row for GetBuddyGroupsOfBuddy both expect bee in
  // this group, so she has to be in it before the rows run.
  data->AddBuddyToFriendBuddyGroupInMemCache(bee);
  AddGroupChat(u, L"g1@conference.core.invalid", L"Planning", {bee});
  // A group's key is its local id written as decimal text: a group with local id 3 has the key
  // "3". GetBuddyGroupByKey takes the same form.
  const Jvt::CStringW friendsKey = Jvt::CStringW(std::to_wstring(friends->GetLocalId()));

  // A question put to the messenger and compared with the data's answer. The slot text is printed
  // only when the comparison fails.
  struct Row {
    const char* slot;
    std::function<bool()> same;
  };
  // The lambdas capture the locals by reference and run later, in the loop after the table. They
  // collect into containers of their own, so no row sees the results of an earlier one.
  const std::vector<Row> rows = {
      {"61 SearchBuddiesInBuddyGroups", [&] {
         std::set<Jvt::CStringW> mine, theirs;
         data->SearchBuddyGroupMembers(L"bea", theirs, Jvt::CStringW());
         // The messenger is asked in capitals and the data in lower case, so equal sets show that
         // case does not matter. The comparison with {bee} keeps two empty sets from passing.
         return m.SearchBuddiesInBuddyGroups(L"BEA", mine, Jvt::CStringW()) == 1 && mine == theirs &&
                mine == std::set<Jvt::CStringW>{bee};
       }},
      {"62 LocalStrictSearchBuddyObjects", [&] {
         std::set<IOrvaBuddy*> mine;
         // The size is checked before the first element is dereferenced; the && chain stops there
         // when nothing was found.
         return m.LocalStrictSearchBuddyObjects(L"bea", mine, Jvt::CStringW(), 5) == 1 && mine.size() == 1 &&
                (*mine.begin())->GetJid() == bee;
       }},
      {"63 LocalStrictSearchBuddies with maximum 0", [&] {
         std::set<Jvt::CStringW> mine;
         // With room for 0 results the answer is still 1 and the set stays empty, so the answer
         // does not tell whether anything matched. Callers have to look at the set.
         return m.LocalStrictSearchBuddies(L"bea", mine, Jvt::CStringW(), 0) == 1 && mine.empty();
       }},
      {"63 LocalStrictSearchBuddies in the friends group", [&] {
         std::set<Jvt::CStringW> mine;
         return m.LocalStrictSearchBuddies(L"bea", mine, friendsKey, 5) == 1 && mine == std::set<Jvt::CStringW>{bee};
       }},
      {"64 GetCompanyBuddies", [&] {
         std::set<Jvt::CStringW> mine, theirs;
         data->GetCompanyBuddies(theirs);
         return m.GetCompanyBuddies(mine) == 1 && mine == theirs;
       }},
      {"65 GetOnlineBuddies", [&] {
         std::vector<Jvt::CStringW> mine;
         return m.GetOnlineBuddies(mine) == 1 && mine.empty();  // nobody has presence yet
       }},
      {"74 GetBuddyGroupCount", [&] { return m.GetBuddyGroupCount() == data->GetBuddyGroupCount(); }},
      {"75 GetBuddyGroupAt", [&] {
         // Indexes run from 0 to the count minus 1. The count itself is the first index out of
         // range and gives null instead of an element.
         return m.GetBuddyGroupAt(0) == data->GetBuddyGroupAt(0) &&
                m.GetBuddyGroupAt(data->GetBuddyGroupCount()) == nullptr;
       }},
      {"76 GetBuddyGroupByKey", [&] { return m.GetBuddyGroupByKey(friendsKey) == friends; }},
      {"77 FindBuddyGroupByID", [&] {
         // Looked up by the value of GetGroupId, which is not the local id that friendsKey is made
         // from.
         return m.FindBuddyGroupByID(friends->GetGroupId()) == data->FindBuddyGroupByGroupID(friends->GetGroupId());
       }},
      {"81 GetBuddyGroupByType", [&] { return m.GetBuddyGroupByType(0) == data->GetBuddyGroupByType(0, L""); }},
      {"82 GetRobotBuddyGroups", [&] {
         // The two lists hold different pointer types, so the row compares the found flag and the
         // sizes, not the elements.
         std::vector<IOrvaBuddyGroup*> mine;
         std::vector<CMessengerBuddyGroup*> theirs;
         const bool found = data->GetRobotBuddyGroups(theirs);
         return m.GetRobotBuddyGroups(mine) == (found ? 1 : 0) && mine.size() == theirs.size();
       }},
      {"83 GetBuddyGroupsOfBuddy", [&] {
         std::vector<IOrvaBuddyGroup*> mine, none;
         // An unknown JID answers 0 and leaves the list empty, while a buddy with a group answers
         // 1.
         return m.GetBuddyGroupsOfBuddy(bee, mine) == 1 && mine == std::vector<IOrvaBuddyGroup*>{friends} &&
                m.GetBuddyGroupsOfBuddy(L"nobody@core.invalid", none) == 0 && none.empty();
       }},
      {"84 IsAnyBuddyGroupLarge", [&] { return m.IsAnyBuddyGroupLarge() == (data->IsAnyBuddyGroupLarge() ? 1 : 0); }},
      {"85 GetRoomSystemBuddies", [&] {
         std::vector<IOrvaBuddy*> mine, theirs;
         data->GetRoomSystemBuddies(theirs);
         return m.GetRoomSystemBuddies(mine) == 1 && mine == theirs;
       }},
      {"130 SearchGroupChats", [&] {
         std::vector<Jvt::CStringW> found, empty;
         // "PLAN" matches the start of "Planning" regardless of case. An empty text answers 0 and
         // finds nothing; it does not stand for every chat.
         return m.SearchGroupChats(L"PLAN", found) == 1 &&
                found == std::vector<Jvt::CStringW>{L"g1@conference.core.invalid"} &&
                m.SearchGroupChats(L"", empty) == 0 && empty.empty();
       }},
      {"132 SearchGroupChatsByMember", [&] {
         std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> found, empty;
         // A match by member gives a pair of the chat's id and the matching member's JID, here g1
         // and bee, although the text searched for is her name and not her JID.
         return m.SearchGroupChatsByMember(L"beatrice", found) == 1 && found.size() == 1 &&
                found[0] == std::make_pair(Jvt::CStringW(L"g1@conference.core.invalid"), bee) &&
                m.SearchGroupChatsByMember(L"", empty) == 0;
       }},
      {"IMessengerSearchUtil 2 GetBuddyGroupMode", [&] { return m.GetBuddyGroupMode() == data->GetBuddyGroupMode(); }},
  };
  // EXPECT lets the remaining rows run after a failure, so one run names all the slots that
  // disagree.
  for (const Row& row : rows) EXPECT_TRUE(row.same()) << row.slot;
  // The sorts answer nothing and keep the groups.
  const int32_t groups = m.GetBuddyGroupCount();
  // Sorting is asked for one group, for an empty key and for all groups. None of the three may add
  // or lose a group, which the count taken just before shows.
  m.SortBuddyGroup(friendsKey);
  m.SortBuddyGroup(Jvt::CStringW());
  m.SortAllBuddyGroups();
  EXPECT_EQ(groups, m.GetBuddyGroupCount());
}

// Keys that name no group give null, among them "12abc", which merely starts with digits. The test
// then follows which groups come into being by asking for them.
TEST_F(MessengerSearchTest, BuddyGroupKeysAndTheGroupsMadeOnFirstUse) {
  MessengerUser& u = Started("keys");
  COrvaMessenger& m = *u.messenger;
  for (const wchar_t* key : {L"-1", L"x", L"", L"12abc"}) {
    EXPECT_EQ(nullptr, m.GetBuddyGroupByKey(key)) << plat::text::wide_to_utf8(key);
  }
  EXPECT_EQ(nullptr, m.GetFavoritesBuddyGroup());
  EXPECT_EQ(nullptr, m.GetFavoritesBuddyGroup());  // never made by asking
  // Counted after the favourites were asked for and before the other two groups exist. The address
  // book and the friends group add one each on the first question and nothing on the second, hence
  // the expected count of before + 2.
  const int32_t before = m.GetBuddyGroupCount();
  IOrvaBuddyGroup* book = m.GetAddressBookBuddyGroup();
  ASSERT_NE(nullptr, book);
  EXPECT_EQ(10, book->GetType());
  EXPECT_EQ(book, m.GetAddressBookBuddyGroup());
  IOrvaBuddyGroup* friends = m.GetFriendsBuddyGroup();
  ASSERT_NE(nullptr, friends);
  EXPECT_EQ(0, friends->GetType());
  EXPECT_EQ(friends, m.GetFriendsBuddyGroup());
  EXPECT_EQ(before + 2, m.GetBuddyGroupCount());
  // The local id is read through the concrete class, so the interface pointer is cast first.
  // Written as decimal text, it must lead back to the very same group object.
  auto* made = dynamic_cast<CMessengerBuddyGroup*>(book);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(book, m.GetBuddyGroupByKey(Jvt::CStringW(std::to_wstring(made->GetLocalId()))));
}

// A contact whose second phone number holds the text is found only with the SIP flag, and the
// cloud-telephony flag hides it.
TEST_F(MessengerSearchTest, TheTelephonyFlagHidesTheSipFlag) {
  MessengerUser& u = Started("flags");
  const Jvt::CStringW bee = L"bee@core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, bee, L"Bee", L"5557123"));
  ASSERT_NE(nullptr, u.messenger->GetSessionByID(bee));
  // The two flags as the application reports them, and how many contacts the search for "5557"
  // must then find.
  struct Case {
    int sip, pbx;
    size_t found;
  };
  // Of the four combinations only SIP on with cloud telephony off finds the contact. With both on,
  // the cloud-telephony flag wins and the result is 0.
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{1, 1, 0}, Case{0, 1, 0}}) {
    SCOPED_TRACE(std::to_string(c.sip) + "," + std::to_string(c.pbx));
    // The flags change between searches of the same signed-in user, so these results hold only if
    // each search asks for them again and keeps no copy from the start.
    u.util.sipCallEnabled = c.sip;
    u.util.cloudPbxEnabled = c.pbx;
    std::set<Jvt::CStringW> jids;
    // The answer is 1 even in the rows that find nobody; the size of the set is what tells the
    // rows apart.
    EXPECT_EQ(1, u.messenger->LocalStrictSearchBuddies(L"5557", jids, Jvt::CStringW(), 10));
    EXPECT_EQ(c.found, jids.size());
    std::set<IOrvaBuddy*> buddies;
    EXPECT_EQ(1, u.messenger->LocalStrictSearchBuddyObjects(L"5557", buddies, Jvt::CStringW(), 10));
    EXPECT_EQ(c.found, buddies.size());
  }
}

TEST_F(MessengerSearchTest, ChatSearchMergesNameAndMemberMatchesOnce) {
  MessengerUser& u = Started("chats");
  const Jvt::CStringW ann = L"ann@core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, ann, L"Annika"));
  // "b..." matches by name and by its member, "a..." by its member only, "c..." by name only.
  AddGroupChat(u, L"b@conference.core.invalid", L"Annika's team", {ann});
  // The name "Budget" has nothing of the search text, so this chat can be found through Annika's
  // membership alone.
  AddGroupChat(u, L"a@conference.core.invalid", L"Budget", {ann});
  AddGroupChat(u, L"c@conference.core.invalid", L"annika fans", {});
  AddGroupChat(u, L"d@conference.core.invalid", L"Other", {});
  // Makes sure there is a session for my own JID, which the searches by its shown name further
  // down expect to find.
  ASSERT_NE(nullptr, u.messenger->GetSessionByID(u.jid));

  std::vector<Jvt::CStringW> found;
  // The chats were added in the order b, a, c, d and come back as a, b, c. Chat b matches twice,
  // by name and by member, and is listed once. My own chat is shown as "Notes" here, which does
  // not contain the text, so it stays out.
  EXPECT_EQ(1, u.messenger->SearchChats(L"annika", found, L"Notes"));
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"a@conference.core.invalid", L"b@conference.core.invalid",
                                        L"c@conference.core.invalid"}),
            found);

  // My own chat by its shown name, unless the account leaves it out.
  found.clear();
  // "note" is found in the shown name "My Notes" regardless of case. What is returned for my own
  // chat is my JID.
  EXPECT_EQ(1, u.messenger->SearchChats(L"note", found, L"My Notes"));
  EXPECT_EQ(std::vector<Jvt::CStringW>{u.jid}, found);
  SignInOptionRecord_s options;
  options.settingsPresent = true;
  options.optionWordPresent = true;
  options.optionWord = 0x80;
  u.messenger->SetSignInOptions(options);
  // The option has to read as 2 before the next search means anything; otherwise an empty result
  // could come from an option word that was never taken over.
  ASSERT_EQ(2, u.messenger->GetSignInOption0080());
  found.clear();
  u.messenger->SearchChats(L"note", found, L"My Notes");
  EXPECT_TRUE(found.empty());

  found.clear();
  EXPECT_EQ(0, u.messenger->SearchChats(L"", found, L"My Notes"));
  EXPECT_TRUE(found.empty());
}

// No download is needed only while three things hold together: the buddy is known, the stored
// picture URL equals the one asked about, and the downloaded file is on disk. The test breaks each
// of them in turn.
TEST_F(MessengerSearchTest, SearchResultAvatars) {
  MessengerUser& u = Started("avatars");
  COrvaMessenger& m = *u.messenger;
  const Jvt::CStringW bee = L"bee@core.invalid";
  const Jvt::CStringW url = L"https://pictures.invalid/bee/1.png";
  ASSERT_NE(nullptr, AddBuddy(u, bee, L"Bee", Jvt::CStringW(), url));

  EXPECT_TRUE(m.NeedDownloadSearchAvatar(L"stranger@core.invalid", url));
  EXPECT_TRUE(m.NeedDownloadSearchAvatar(bee, url));  // the URL matches, the file is missing
  const std::string file = testing::SizedFile("bee-avatar.png", 16);
  // The data takes the path in wide characters, so the UTF-8 path of the test file is converted
  // first. The file really exists, with 16 bytes.
  ASSERT_NE(nullptr, Data(u)->BuddyAvatarDownloaded(bee, Jvt::CStringW(plat::text::utf8_to_wide(file).c_str())));
  EXPECT_FALSE(m.NeedDownloadSearchAvatar(bee, url));
  // The old file is still on disk here; the different URL alone is enough to ask for a new
  // download.
  EXPECT_TRUE(m.NeedDownloadSearchAvatar(bee, L"https://pictures.invalid/bee/2.png"));
  std::filesystem::remove(file);
  EXPECT_TRUE(m.NeedDownloadSearchAvatar(bee, url));  // the file went away

  // The download goes through the application to the JID's avatar file, without its cache.
  Jvt::CStringW requestId;
  // The number set here is what the application's utility answers, and the messenger hands it on
  // as its own answer together with the request id.
  u.util.downloadAvatarResult = 1;
  EXPECT_EQ(1, m.DownloadSearchAvatar(url, bee, requestId));
  EXPECT_EQ(Jvt::CStringW(L"avatar-1"), requestId);
  // The ASSERT guards the indexing of element 0 in the lines that follow.
  ASSERT_EQ(1u, u.util.avatarDownloads.size());
  EXPECT_EQ(url, u.util.avatarDownloads[0].url);
  EXPECT_EQ(m.GetAvatarFilePath(bee), u.util.avatarDownloads[0].localPath);
  EXPECT_FALSE(u.util.avatarDownloads[0].localPath.IsEmpty());
  EXPECT_EQ(0, u.util.avatarDownloads[0].useCache);
}

// Without the application's utility no download starts and the flags are off.
TEST_F(MessengerSearchTest, WithoutTheUtilityNothingIsDownloaded) {
  // This messenger is built on its own and not through a user, so no utility was given to it. The
  // request must answer 0 and leave the request id empty.
  testing::TestMessenger messenger;
  Jvt::CStringW requestId;
  EXPECT_EQ(0, messenger.DownloadSearchAvatar(L"https://pictures.invalid/x.png", L"x@core.invalid", requestId));
  EXPECT_TRUE(requestId.IsEmpty());
}

}  // namespace
}  // namespace search_test
}  // namespace ns_orva_messager

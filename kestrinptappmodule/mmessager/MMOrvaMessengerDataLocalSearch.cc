// What kind of contact a JID is (a colleague, a server-side phone contact, a contact whose
// presence may be subscribed), and the local searches of contacts, sessions and chat-group
// members the messenger runs while the user types. Everything here reads; nothing writes.
//
// The searches check their result cap before each candidate: in the sessions pass reaching it
// ends the whole search, in the groups pass it ends the walk of each group's contacts, in the
// room-system pass it ends the pass.
#include <algorithm>
#include <cwctype>
#include <set>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMLocalBuddySearch.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

// Group type of the robot list. The JID form of the search and GetSessionBuddies use that group to
// decide whether a "robot_" contact may appear, and GetAllRobotBuddies lists its members. These
// callers go on without it when the group does not exist.
constexpr int32_t kRobotListGroupType = 61;

// The types that make a group a company group for IsCompanyContact and CanSubscribeBuddy.
// GetCompanyBuddies tests its own list of types, which also takes 5, so a change here does not
// reach it.
bool IsCompanyGroupType(int32_t type) { return type == 1 || type == 2; }

// MakeLower changes the string in place, so the work is done on a copy and the caller's keyword
// keeps its case.
Jvt::CStringW Lower(const Jvt::CStringW& text) {
  Jvt::CStringW copy = text;
  copy.MakeLower();
  return copy;
}

// The comparison is exact, so callers lower both sides first. An empty part is found at position 0
// and gives true, which is why SearchGroupSessions turns away an empty keyword before it gets
// here.
bool ContainsText(const Jvt::CStringW& text, const Jvt::CStringW& part) {
  return text.view().find(part.view()) != std::wstring_view::npos;
}

// A robot's id: its JID up to the "@".
Jvt::CStringW RobotIdOf(const IOrvaBuddy* buddy) {
  const Jvt::CStringW& jid = buddy->GetJid();
  const int at = jid.Find(L'@');
  // A JID without "@" is its own id. With "r1@a" the id is "r1", the same as for "r1@b", so
  // GetAllRobotBuddies takes those two for one robot.
  return at < 0 ? jid : jid.Left(at);
}

// How a pass adds a found contact: the JID form and the object form differ only here.
struct JidResults {
  // Held by reference: StrictSearch takes this object by value, and the copy still fills the
  // caller's set.
  std::set<Jvt::CStringW>& out;
  bool Add(IOrvaBuddy* buddy) { return out.insert(buddy->GetJid()).second; }
  size_t Count() const { return out.size(); }
};
// Tells contacts apart by object address, where JidResults does so by JID. In both, a contact
// found by two passes is held once, so Count() is the number of distinct results and repeats use
// up none of the cap.
struct ObjectResults {
  std::set<IOrvaBuddy*>& out;
  bool Add(IOrvaBuddy* buddy) { return out.insert(buddy).second; }
  size_t Count() const { return out.size(); }
};

}  // namespace

// ---- Contact tests.

bool COrvaMessengerData::IsCompanyContact(const Jvt::CStringW& jid) {
  // Membership of a company group settles the question at once. Otherwise the contact still counts
  // when the store knows it and it shares an org unit with my own card, so a colleague who is in
  // no company group is recognised too. A JID unknown to both gives false.
  for (const CMessengerBuddyGroup* group : m_buddyGroups) {
    if (group && IsCompanyGroupType(group->GetType()) && group->ContainsBuddy(jid)) {
      JVT_LOG(1) << "[COrvaMessengerData::IsCompanyContact] JID:" << jid << " Return:" << 1;
      return true;
    }
  }
  const COrvaBuddy* buddy = m_buddyStore.FindBuddy(jid);
  return buddy && buddy->HasCommonOrgUnit(m_myVCard.fields[9]);
}

bool COrvaMessengerData::IsSeverSidePhoneContact(const Jvt::CStringW& jid) {
  bool found = false;
  // Only groups of type 5 count here. The walk stops at the first one that holds the JID, and the
  // result is logged whether it is found or not.
  for (const CMessengerBuddyGroup* group : m_buddyGroups) {
    if (group && group->GetType() == 5 && group->ContainsBuddy(jid)) {
      found = true;
      break;
    }
  }
  JVT_LOG(1) << "[COrvaMessengerData::IsSeverSidePhoneContact] JID:" << jid << " Return:" << found;
  return found;
}

bool COrvaMessengerData::CanSubscribeBuddy(const Jvt::CStringW& jid) {
  // The contact has to resolve to an object before the groups are asked. A group may list a JID
  // for which no object is found, and the answer is then false.
  if (!GetBuddyByJID(jid, 1)) {
    JVT_LOG(3) << "[COrvaMessengerData::CanSubscribeBuddy] JID:" << jid
               << " Return FALSE due to cannot find buddy from our list.";
    return false;
  }
  bool found = false;
  // Unlike IsCompanyContact there is no fallback to org units: a contact who only shares an org
  // unit with me is a company contact there but cannot be subscribed here.
  for (const CMessengerBuddyGroup* group : m_buddyGroups) {
    if (group && IsCompanyGroupType(group->GetType()) && group->ContainsBuddy(jid)) {
      found = true;
      break;
    }
  }
  JVT_LOG(1) << "[COrvaMessengerData::CanSubscribeBuddy] JID:" << jid << " Return:" << found;
  return found;
}

bool COrvaMessengerData::IsFriendGroupContact(const Jvt::CStringW& jid) {
  // An empty JID is answered before the groups are asked; after that only groups of type 0 count.
  if (jid.IsEmpty()) return false;
  for (const CMessengerBuddyGroup* group : m_buddyGroups) {
    if (group && group->GetType() == 0 && group->ContainsBuddy(jid)) return true;
  }
  return false;
}

// The org unit half of IsCompanyContact on its own, without the group test. A contact missing from
// the store gives false.
bool COrvaMessengerData::IsSameOrgBuddy(const Jvt::CStringW& jid) {
  const COrvaBuddy* buddy = m_buddyStore.FindBuddy(jid);
  return buddy && buddy->HasCommonOrgUnit(m_myVCard.fields[9]);
}

// Not the negation of IsSameOrgBuddy: for a JID the store does not know, both return false.
// Callers must not derive one from the other.
bool COrvaMessengerData::IsNotSameOrgUnitReally(const Jvt::CStringW& jid) {
  const COrvaBuddy* buddy = m_buddyStore.FindBuddy(jid);
  return buddy && buddy->IsNotSameOrgUnitReally(m_myVCard.fields[9]);
}

// ---- Local search.

std::vector<Jvt::CStringW> COrvaMessengerData::SplitSearchKeywords(const Jvt::CStringW& keyword) {
  std::vector<Jvt::CStringW> out;
  const Jvt::CStringW lower = Lower(keyword);
  const wchar_t* p = lower.GetString();
  const int n = lower.GetLength();
  int start = 0;
  // The loop runs one step past the last character so that the end of the text closes the last
  // piece as a space would. "Ann  Lee" is lowered to "ann  lee" and gives "ann", an empty piece
  // between the two spaces, and "lee"; the empty one is dropped.
  for (int i = 0; i <= n; ++i) {
    if (i < n && p[i] != L' ') continue;
    Jvt::CStringW piece(p + start, i - start);
    // Only the space character splits. Trim takes other white space off the ends of a piece, so a
    // piece made of a tab alone becomes empty and is dropped as well.
    piece.Trim();
    if (!piece.IsEmpty()) out.push_back(piece);
    start = i + 1;
  }
  return out;
}

namespace {

// GetBuddyByJID (not excluding myself) as a group's GetBuddyAt asks it, with my JID read once
// per search rather than once per contact.
class GroupMemberLookup {
 public:
  explicit GroupMemberLookup(COrvaMessengerData& model)
      : m_model(model), m_store(model.GetVCardMgr()), m_myJid(model.GetMyJID()) {}
  IOrvaBuddy* operator()(const Jvt::CStringW& jid) const {
    if (jid.IsEmpty()) return nullptr;
    // My own JID is answered with the store object itself, which stands for me as a contact. This
    // comes before the store lookup, so that lookup is not asked for my JID.
    if (jid == m_myJid) return m_store;
    // Room systems are looked up through the model, not through the contact store.
    if (COrvaMessengerData::IsRoomSystemJID(jid)) return m_model.FindRoomSystemBuddy(jid);
    return m_store ? m_store->FindBuddy(jid) : nullptr;
  }

 private:
  COrvaMessengerData& m_model;
  COrvaVCardMgr* m_store;
  Jvt::CStringW m_myJid;
};

// The three passes of both local searches. `jidForm` marks the JID form: its sessions pass
// keeps a "robot_" contact only when the robot list holds it, its room-system pass matches
// with the request's options, and its log lines end in "1" where the object form's end in "2".
template <typename Results>
void StrictSearch(COrvaMessengerData& model, const LocalBuddySearchRequest_s& request, Results results,
                  bool jidForm) {
  // A cap of 0 means no results at all, not an unlimited search. The public functions have cleared
  // the output by then and still return true.
  if (request.maxResults == 0) return;
  const size_t maximum = request.maxResults;
  const std::vector<Jvt::CStringW> keywords = COrvaMessengerData::SplitSearchKeywords(request.keyword);
  // Judged on the raw keyword, not on the pieces. With an empty keyword the match tests are
  // skipped and each candidate passes. A keyword of spaces only is not empty, so MatchKeywords is
  // still called, with an empty list.
  const bool anyKeyword = !request.keyword.IsEmpty();
  const char* breakMark = jidForm ? "results, break. 1" : "results, break. 2";

  CMessengerBuddyGroup* scopeGroup = model.GetBuddyGroupByLocalIDString(request.scope);
  // The sessions pass is left out when the scope names a group of type 60 or 3. With an empty
  // scope that finds no group, or a scope of another type, chat partners are searched as well,
  // even those who are not members of the scope group.
  if (!scopeGroup || (scopeGroup->GetType() != 60 && scopeGroup->GetType() != 3)) {
    CMessengerBuddyGroup* robotList = jidForm ? model.GetBuddyGroupByType(kRobotListGroupType, Jvt::CStringW()) : nullptr;
    std::vector<COrvaChatSession*> sessions;
    model.CollectSessions(1, sessions);
    for (COrvaChatSession* session : sessions) {
      if (results.Count() >= maximum) {
        JVT_LOG(1) << "[COrvaMessengerData LocalStrictSearchBuddies] sessions, already hit " << maximum
                   << breakMark;
        return;
      }
      // Group chats have no single contact behind them. In a one-to-one session the session id is
      // the JID of the other side, so it can be looked up as a contact.
      if (session->IsGroup()) continue;
      IOrvaBuddy* buddy = model.GetBuddyByJID(session->GetSessionID(), 1);
      if (!buddy) continue;
      if (anyKeyword && !buddy->MatchKeywords(keywords, request.matchOption1, request.matchOption2)) continue;
      // Without a robot list group, all "robot_" contacts are dropped from this pass in the JID
      // form. The groups pass below has no such test, so a robot that is a group member can still
      // be found there.
      if (jidForm && buddy->IsPrefixedRobot() && !(robotList && robotList->ContainsBuddy(buddy->GetJid()))) {
        continue;
      }
      results.Add(buddy);
    }
  }

  const GroupMemberLookup lookup(model);
  for (CMessengerBuddyGroup* group : model.GetBuddyGroups()) {
    if (!group) continue;
    // An empty scope searches all groups; otherwise only the group whose id equals the scope is
    // walked.
    if (!request.scope.IsEmpty() && group->GetId() != request.scope) continue;
    const std::vector<Jvt::CStringW>& members = group->GetBuddyJids();
    JVT_LOG(1) << "COrvaMessengerData LocalStrictSearchBuddies[" << group->GetName() << ","
               << static_cast<int32_t>(members.size()) << "] LargeGroup" << group->HasFlagBit0();
    for (const Jvt::CStringW& jid : members) {
      if (results.Count() >= maximum) {
        JVT_LOG(1) << "[COrvaMessengerData LocalStrictSearchBuddies] already hit " << maximum << breakMark;
        // Leaves only this group's members. The loop goes on to the next group, where the same
        // check stops at the first member, so no more results are added but each further group
        // still writes its log lines.
        break;
      }
      IOrvaBuddy* buddy = lookup(jid);
      if (!buddy) continue;
      if (anyKeyword && !buddy->MatchKeywords(keywords, request.matchOption1, request.matchOption2)) continue;
      results.Add(buddy);
    }
  }

  // Room systems do not depend on the scope: they are searched also when the request names a
  // single group.
  std::vector<IOrvaBuddy*> roomSystems;
  model.GetRoomSystemBuddies(roomSystems);
  for (IOrvaBuddy* buddy : roomSystems) {
    if (results.Count() >= maximum) {
      JVT_LOG(1) << "[COrvaMessengerData LocalStrictSearchBuddies] already hit " << maximum
                 << "results, break. 3";
      return;
    }
    if (!buddy) continue;
    if (anyKeyword) {
      // The object form passes 0 for both options here, although its two earlier passes use the
      // options of the request.
      const bool match = jidForm ? buddy->MatchKeywords(keywords, request.matchOption1, request.matchOption2)
                                 : buddy->MatchKeywords(keywords, 0, 0);
      if (!match) continue;
    }
    results.Add(buddy);
  }
}

}  // namespace

bool COrvaMessengerData::LocalStrictSearchBuddies(const LocalBuddySearchRequest_s& request,
                                                  std::set<Jvt::CStringW>& out) {
  out.clear();
  // Wraps the caller's set, which has to be cleared first: entries left in it would count towards
  // the cap and end the search early.
  StrictSearch(*this, request, JidResults{out}, true);
  return true;
}

bool COrvaMessengerData::LocalStrictSearchBuddyObjects(const LocalBuddySearchRequest_s& request,
                                                       std::set<IOrvaBuddy*>& out) {
  out.clear();
  StrictSearch(*this, request, ObjectResults{out}, false);
  return true;
}

bool COrvaMessengerData::GetCompanyBuddies(std::set<Jvt::CStringW>& out) {
  out.clear();
  for (CMessengerBuddyGroup* group : m_buddyGroups) {
    // Groups without an id are left out here, unlike in the searches above.
    if (!group || group->GetId().IsEmpty()) continue;
    const int32_t type = group->GetType();
    if (type != 1 && type != 2 && type != 5) continue;
    const int32_t count = group->GetBuddyCount();
    JVT_LOG(1) << "COrvaMessengerData GetCompanyBuddies()[" << group->GetName() << "," << count
               << "] LargeGroup:" << group->HasFlagBit0();
    for (int32_t i = 0; i < count; ++i) {
      // The cast drops null entries and contacts that are not COrvaBuddy objects. The set takes
      // care of contacts who are in several groups.
      if (auto* buddy = dynamic_cast<COrvaBuddy*>(group->GetBuddyAt(i))) out.insert(buddy->GetJid());
    }
  }
  return true;
}

bool COrvaMessengerData::GetSessionBuddies(std::vector<IOrvaBuddy*>& out) {
  CMessengerBuddyGroup* robotList = GetBuddyGroupByType(kRobotListGroupType, Jvt::CStringW());
  std::vector<COrvaChatSession*> sessions;
  CollectSessions(1, sessions);
  // Applies the same tests as the sessions pass of the JID search, but without keyword or cap.
  // Results are appended in session order and the vector is not cleared, so a caller who reuses it
  // keeps the earlier entries.
  for (COrvaChatSession* session : sessions) {
    if (session->IsGroup()) continue;
    IOrvaBuddy* buddy = GetBuddyByJID(session->GetSessionID(), 1);
    if (!buddy) continue;
    if (buddy->IsPrefixedRobot() && !(robotList && robotList->ContainsBuddy(buddy->GetJid()))) continue;
    out.push_back(buddy);
  }
  return true;
}

bool COrvaMessengerData::SearchBuddyGroupMembers(const Jvt::CStringW& keyword, std::set<Jvt::CStringW>& out,
                                                 const Jvt::CStringW& groupFilter) {
  out.clear();
  // The keyword is matched as one lowered string and is not split: "Ann Lee" is passed on as "ann
  // lee", where the strict search would pass "ann" and "lee".
  const Jvt::CStringW lower = Lower(keyword);
  for (CMessengerBuddyGroup* group : m_buddyGroups) {
    if (!group) continue;
    if (!groupFilter.IsEmpty() && group->GetId() != groupFilter) continue;
    const int32_t count = group->GetBuddyCount();
    for (int32_t i = 0; i < count; ++i) {
      IOrvaBuddy* buddy = group->GetBuddyAt(i);
      if (buddy && buddy->MatchKeyword(lower)) out.insert(buddy->GetJid());
    }
  }
  return true;
}

bool COrvaMessengerData::SearchGroupSessions(const Jvt::CStringW& myNotesLabel, const Jvt::CStringW& keyword,
                                             std::vector<Jvt::CStringW>& out, int32_t includeMyNotes) {
  out.clear();
  if (keyword.IsEmpty()) return false;
  const Jvt::CStringW lower = Lower(keyword);
  const Jvt::CStringW label = Lower(myNotesLabel);
  const Jvt::CStringW myName = Lower(m_buddyStore.GetDisplayName());
  const Jvt::CStringW myJid = GetMyJID();
  for (COrvaChatSession* session : m_sessions) {
    if (!session) continue;
    const Jvt::CStringW& id = session->GetSessionID();
    // The session whose id is my own JID is the notes chat. It is found by its label, which the
    // caller supplies, or by my display name, and only when includeMyNotes is set. Label, name and
    // keyword are all lowered above, as ContainsText needs.
    if (includeMyNotes && id == myJid && (ContainsText(label, lower) || ContainsText(myName, lower))) {
      out.push_back(id);
    }
    if (session->IsGroup() && session->MatchKeywords(lower)) out.push_back(id);
  }
  return true;
}

bool COrvaMessengerData::SearchSessionsByKeyword(const Jvt::CStringW& keyword, std::vector<Jvt::CStringW>& out) {
  out.clear();
  if (keyword.IsEmpty()) return false;
  const Jvt::CStringW lower = Lower(keyword);
  for (COrvaChatSession* session : m_sessions) {
    // Takes one-to-one and group sessions alike, where SearchGroupSessions keeps to groups and the
    // notes chat.
    if (session && session->MatchKeywords(lower)) out.push_back(session->GetSessionID());
  }
  return true;
}

bool COrvaMessengerData::SearchGroupMembers(const LocalBuddySearchRequest_s& request,
                                            std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& out) {
  // Returns before touching the output. This function does not clear the vector in any case, so
  // results are added to what the caller already has there.
  if (request.keyword.IsEmpty()) return false;
  if (m_groups.empty()) return true;
  const std::vector<Jvt::CStringW> keywords = SplitSearchKeywords(request.keyword);
  for (const auto& [groupId, group] : m_groups) {
    if (!group) continue;
    for (const Jvt::CStringW& jid : group->GetMemberJIDs()) {
      IOrvaBuddy* buddy = GetBuddyByJID(jid, 1);
      if (buddy && buddy->MatchKeywords(keywords, request.matchOption1, request.matchOption2)) {
        // One pair of group id and member JID for each match. A person who is in two groups gives
        // two pairs, so the same JID can appear more than once.
        out.emplace_back(group->GetGroupID(), jid);
      }
    }
  }
  return true;
}

bool COrvaMessengerData::GetOnlineAvailableAlertBuddies(std::vector<Jvt::CStringW>& out) {
  out.clear();
  // The number of contacts is not asked for: the index rises until the store returns null, which
  // marks the end of the walk.
  for (int32_t i = 0;; ++i) {
    COrvaBuddy* buddy = m_buddyStore.GetAvailableAlertBuddyAt(i);
    if (!buddy) break;
    // The store's walk reaches every contact: only those with an alert set are on the list.
    if (!buddy->IsAvailableAlertOn()) continue;
    if (buddy->IsDesktopOnline() || buddy->IsPhoneOnline() || buddy->IsPadOnline()) out.push_back(buddy->GetJid());
  }
  return true;
}

bool COrvaMessengerData::GetOnlineBuddies(std::vector<Jvt::CStringW>& out) {
  out.clear();
  for (int32_t i = 0;; ++i) {
    // The same walk as in GetOnlineAvailableAlertBuddies but without the alert test, so all
    // contacts the store hands out are checked for being online.
    COrvaBuddy* buddy = m_buddyStore.GetAvailableAlertBuddyAt(i);
    if (!buddy) break;
    if (buddy->IsDesktopOnline() || buddy->IsMobileOnline()) out.push_back(buddy->GetJid());
  }
  return true;
}

bool COrvaMessengerData::FindGroupWithMembers(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outGroupId) {
  const std::set<Jvt::CStringW> wanted(jids.begin(), jids.end());
  for (const auto& [groupId, group] : m_groups) {
    if (!group || group->GetGroupID().IsEmpty()) continue;
    const std::vector<Jvt::CStringW>& members = group->GetMemberJIDs();
    // Equal sizes plus "every member is wanted" give an exact match as long as a group lists no
    // member twice. For {a, b} a group {a, b, c} fails on size and {a, c} fails on c. A JID given
    // twice, as in {a, a}, makes the size 2 while only one JID is wanted, so a group of distinct
    // members cannot match. An empty list matches a group without members.
    if (members.size() != jids.size()) continue;
    const bool all = std::all_of(members.begin(), members.end(),
                                 [&wanted](const Jvt::CStringW& jid) { return wanted.count(jid) != 0; });
    if (all) {
      outGroupId = group->GetGroupID();
      return true;
    }
  }
  return false;
}

bool COrvaMessengerData::CompareRobotBuddiesByName(IOrvaBuddy* a, IOrvaBuddy* b) {
  // Two nulls compare as equal, since the second half is then false. std::stable_sort needs this:
  // an order in which an element comes before itself would break the sort.
  if (!a || !b) return a != nullptr && b == nullptr;  // null entries last
  const Jvt::CStringW x = a->GetDisplayName();
  const Jvt::CStringW y = b->GetDisplayName();
  return std::lexicographical_compare(
      x.GetString(), x.GetString() + x.GetLength(), y.GetString(), y.GetString() + y.GetLength(),
      [](wchar_t c, wchar_t d) { return std::towlower(static_cast<wint_t>(c)) < std::towlower(static_cast<wint_t>(d)); });
}

bool COrvaMessengerData::GetAllRobotBuddies(std::vector<IOrvaBuddy*>& out, const Jvt::CStringW& sessionId) {
  JVT_LOG(1) << "[COrvaMessengerData::GetAllRobotBuddies] session: " << sessionId;
  // An id containing "@conference" is a group chat, so the test for a single partner is skipped.
  if (sessionId.Find(L"@conference") < 0) {
    if (auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(sessionId, 1))) {
      // In a chat with a contact of kind 1 that contact is the only one added. With kind 2 nothing
      // is added. Both cases return before the robot list is read and before the sort.
      if (buddy->GetKind() == 1) {
        out.push_back(buddy);
        return true;
      }
      if (buddy->GetKind() == 2) return true;
    }
  }
  if (CMessengerBuddyGroup* robotList = GetBuddyGroupByType(kRobotListGroupType, Jvt::CStringW())) {
    const int32_t count = robotList->GetBuddyCount();
    for (int32_t i = 0; i < count; ++i) {
      if (IOrvaBuddy* buddy = robotList->GetBuddyAt(i)) out.push_back(buddy);
    }
  }
  if (!sessionId.IsEmpty()) {
    if (IOrvaGroup* group = GetGroupByID(sessionId)) {
      for (const Jvt::CStringW& jid : group->GetMemberJIDs()) {
        IOrvaBuddy* buddy = GetBuddyByJID(jid, 1);
        if (!buddy || !buddy->IsRobot()) continue;
        const Jvt::CStringW robotId = RobotIdOf(buddy);
        // The comparison is by robot id, not by JID or address, because the robot list and the
        // group may hold the same robot under different JIDs. The robot list was read first, so
        // its entry is the one kept.
        const bool present = std::any_of(out.begin(), out.end(), [&robotId](IOrvaBuddy* b) {
          return b && RobotIdOf(b) == robotId;
        });
        if (!present) out.push_back(buddy);
      }
    }
  }
  // Sorts the whole vector, including entries the caller had in it before the call. Robots with
  // equal names keep the order in which they were added.
  std::stable_sort(out.begin(), out.end(), CompareRobotBuddiesByName);
  return true;
}

}  // namespace ns_orva_messager

// Pieces of the messenger data model's start-up read that stand on their own: the order the
// buddy-group list takes after it is read, and the list of (session, last message) pairs
// handed to the asynchronous message loader so each session's last message arrives soon after
// sign-in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace orva_data {
class IOrvaMessengerDB;
}

namespace ns_orva_messager {

// The start-up load asks for at most this many last messages; the rest come when a session
// is opened.
inline constexpr size_t kMaxStartupLastMessages = 1024;

struct SessionLastMessage_s {
  Jvt::CStringW sessionId;
  Jvt::CStringW lastMessageId;
};

// Buddy-group order: groups of type 0 before all others (equivalent among themselves), the
// others by name ascending without regard to case. A null entry is never before anything;
// it goes last so the order stays a strict weak ordering.
bool BuddyGroupStartupLess(const IOrvaBuddyGroup* a, const IOrvaBuddyGroup* b);

class CMessengerBuddyGroup;
class COrvaGroup;
class COrvaVCardMgr;
class IOrvaMsgContext;

// The start of the start-up read: when both the phone number and the old JID are set, the
// old account's database is carried over first (`upgrade`: phone, old JID, my JID), then the
// database file is opened with `info`. False (logged) when the file cannot be opened; the
// model then stays empty but usable.
using MyJidUpgrade = int (*)(const Jvt::CStringW& phone, const Jvt::CStringW& oldJid,
                             const Jvt::CStringW& myJid);
bool OpenForStartupRead(orva_data::IOrvaMessengerDB& db, const orva_data::MsgDBOpenInfo_s& info,
                        const Jvt::CStringW& phone, const Jvt::CStringW& oldJid,
                        MyJidUpgrade upgrade);

// The buddies reader of the start-up read: each stored row, when `desktop` is set or its JID
// is non-empty, becomes a buddy owned by `store` with `context` as its owner. A row whose JID
// the store knows already is dropped. Logs the count; false, adding nothing, when the query
// fails.
bool ReadBuddiesFromDB(orva_data::IOrvaMessengerDB& db, IOrvaMsgContext* context, bool desktop,
                       COrvaVCardMgr& store);
class CRidiDeveData;
class COrvaSavedSessionData;
class COrvaLastOpendedSessionData;
class COrvaBlockUserData;
class COrvaLocalMiscData;

// A chat group from its stored row: id, name, owner, version, admins; the option word's high
// half is 0 after a read (the row keeps the low half only). Null for a row without an id.
std::unique_ptr<COrvaGroup> ImpDataToGroup(const orva_data::GroupDBRecord_s& row,
                                           IOrvaBuddyContainer* dataModel);

// The groups reader of the start-up read: every stored group with an id goes into `out` under
// its id (the caller owns them; a group already there is kept and the row dropped). Logs the
// count; false, adding nothing, when the query fails. The answer is what the data model hands
// to the channel-unstar forwarding (1 read, 0 failed).
bool ReadGroupsFromDB(orva_data::IOrvaMessengerDB& db, IOrvaBuddyContainer* dataModel,
                      std::map<Jvt::CStringW, COrvaGroup*>& out);

// What the start-up read's misc reader fills.
struct StartupMiscTargets_s {
  CRidiDeveData* userData = nullptr;
  COrvaSavedSessionData* savedSessions = nullptr;
  COrvaLastOpendedSessionData* lastOpenedSessions = nullptr;
  COrvaBlockUserData* blockedUsers = nullptr;
  COrvaLocalMiscData* localMisc = nullptr;
  int32_t* startupNumber = nullptr;  // the value the database keeps under my JID
};

// The misc reader of the start-up read, in its order: black list, the five block-all values,
// saved sessions, last-opened sessions, blocked users, the start-up number (under `myJid`),
// deleted sessions. Answers are not checked: a failed query gives an empty list and zero
// values.
void ReadMiscFromDB(orva_data::IOrvaMessengerDB& db, const Jvt::CStringW& myJid,
                    const StartupMiscTargets_s& targets);

// The buddy-group reader of the start-up read: every stored group, filled from its row, with
// its stored members, appended to `out` (the caller owns them) in row order. Logs the count;
// false, appending nothing, when the query fails.
bool ReadBuddyGroupsFromDB(orva_data::IOrvaMessengerDB& db, IOrvaBuddyContainer* owner,
                           std::vector<CMessengerBuddyGroup*>& out);

// Stable, so equivalent groups keep the order they were read in.
template <class Group>
void SortBuddyGroupsForStartup(std::vector<Group*>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const Group* a, const Group* b) {
    return BuddyGroupStartupLess(a, b);
  });
}

// The pairs of the sessions, in the order given, whose last message id is non-empty; at most
// kMaxStartupLastMessages. `idsOf(session)` answers a SessionLastMessage_s.
template <class Range, class IdsOf>
std::vector<SessionLastMessage_s> CollectStartupLastMessages(const Range& sessions, IdsOf idsOf) {
  std::vector<SessionLastMessage_s> pairs;
  for (const auto& session : sessions) {
    if (pairs.size() >= kMaxStartupLastMessages) break;
    SessionLastMessage_s p = idsOf(session);
    if (p.lastMessageId.IsEmpty()) continue;
    pairs.push_back(std::move(p));
  }
  return pairs;
}

}  // namespace ns_orva_messager

// The roster side of the wrapper: the roster-ready hand-over, presence held until the buddy
// groups are known and replayed then, the buddy-group pages fetched one after the other, pushed
// group changes, the online buddies, the forwards of the buddy-list, presence and personal-group
// events to the messenger, and the roster operations the messenger asks for.
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Kinds of the pending client requests recorded here.
constexpr int32_t kRosterPendingGroupFetch = 11;
// The kind is stored with the request id. A group fetch can also carry the fetch-all flag and the
// group ids, while an online-buddies request has only its kind.
constexpr int32_t kPendingOnlineBuddies = 12;

// The client's personal-group service numbers delete 2 and rename 3; the manager's are the
// other way round.
int32_t ToManagerAction(int32_t action) {
  // The swap is its own inverse: 2 becomes 3, 3 becomes 2, and other numbers such as 1 pass
  // unchanged.
  if (action == 2) return 3;
  if (action == 3) return 2;
  return action;
}

}  // namespace

// ---- the cache of held presence ----

void OnlinePresenceCache::Add(const std::vector<tqn_xmpp::XmppPresenceItem>& list) {
  // The list is first grouped by JID, so several resources of one buddy stay together. Merging it
  // straight into the cache would let each entry overwrite the one before it.
  std::map<Jvt::CStringW, std::vector<tqn_xmpp::XmppPresenceItem>> added;
  for (const tqn_xmpp::XmppPresenceItem& item : list) added[item.jid].push_back(item);
  // A JID's held entries are replaced, not extended. With a:[r1] held, a list of a/r2, a/r3 and
  // b/r1 leaves a:[r2, r3] and b:[r1]; JIDs that the list does not name keep what they had.
  for (auto& [jid, resources] : added) m_items[jid] = std::move(resources);
}

// A single presence replaces everything held for its JID, so after Add left a:[r2, r3], storing
// a/r4 leaves a:[r4].
void OnlinePresenceCache::Store(const tqn_xmpp::XmppPresenceItem& entry) {
  m_items[entry.jid] = std::vector<tqn_xmpp::XmppPresenceItem>{entry};
}

// Flattens the cache into one copied list in which the resources of one JID stay next to each
// other. The cache itself is not changed.
std::vector<tqn_xmpp::XmppPresenceItem> OnlinePresenceCache::Snapshot() const {
  std::vector<tqn_xmpp::XmppPresenceItem> out;
  for (const auto& [jid, resources] : m_items) out.insert(out.end(), resources.begin(), resources.end());
  return out;
}

// A JID that is not held is simply skipped, so callers may pass names that were never cached.
void OnlinePresenceCache::Purge(const std::vector<Jvt::CStringW>& jids) {
  for (const Jvt::CStringW& jid : jids) m_items.erase(jid);
}

// ---- roster ready and early presence ----

int32_t COrvaMMXmppWrapper::OnRosterReady() {
  // Set before the checks below, so once the roster is announced presence is no longer held back,
  // even if the roster cannot be read here.
  m_groupsComplete = 1;
  if (m_sink == nullptr || m_client == nullptr) return 0;
  tqn_xmpp::ITQNXmppBuddyListMgr* mgr = m_client->GetBuddyListMgr();
  if (mgr == nullptr) return 0;
  std::vector<tqn_xmpp::WText> groups;
  auto buddies = std::make_unique<std::vector<tqn_xmpp::XmppBuddy>>();
  tqn_xmpp::WText text;
  mgr->GetRoster(&groups, buddies.get(), &text);
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnRosterReady] Start, size: " << static_cast<int64_t>(buddies->size());
  // The buddies must reach the messenger before the held presence below, which refers to them by
  // JID.
  m_sink->OnRosterReady(groups, *buddies);
  // The buddy objects belong to this hand-over only.
  buddies.reset();

  // Replays the held presence as one event per JID, built from the first resource held for it. The
  // final 0 sets the replay apart from a live event, for which OnPresenceChange passes 1.
  for (const auto& [jid, resources] : m_onlinePresenceCache.items()) {
    // Calling front() on an empty vector is undefined, so a JID without entries is skipped.
    if (resources.empty()) continue;
    const tqn_xmpp::XmppPresenceItem& first = resources.front();
    tqn_xmpp::XmppPresenceItem rebuilt = first;
    // The cache key is the authoritative JID and is written over whatever the entry carries.
    rebuilt.jid = jid;
    m_sink->OnPresenceChange(jid, first.resource, first.presence, rebuilt, 0);
  }
  // Cleared only after the loop, because the loop's references point into the cache. Clearing also
  // keeps a later roster-ready event from replaying the same entries.
  m_onlinePresenceCache.Clear();

  // Comes last, so that the messenger already has both the buddies and their held presence when it
  // hears that the roster is loaded.
  m_sink->NotifyRosterLoaded();
  JVT_LOG(1) << "[CTQNPTXmppMgr::OnRosterReady] end ";
  return 0;
}

// A presence takes one of three ways: an availability alert, a direct forward to the messenger, or
// the cache. It is forwarded directly once the groups are complete, or earlier if it is about my
// own JID or a buddy the messenger already knows.
int32_t COrvaMMXmppWrapper::OnPresenceChange(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& resource,
                                             int32_t presence, const tqn_xmpp::XmppPresenceItem& item) {
  // An alert ends here: it neither changes the buddy's presence nor enters the cache.
  if (m_alertsSupported && item.availabilityAlert && m_sink != nullptr) {
    m_sink->OnAvailableAlert(jid, resource, 1);
    return 0;
  }
  // My JID is the one signed on with; before any sign-on the messenger's.
  if (m_sink != nullptr &&
      (m_groupsComplete || jid == (m_myJid.IsEmpty() ? MyJid() : m_myJid) || m_sink->IsKnownBuddy(jid))) {
    // The messenger's own answer is handed back to the client; the final 1 marks a live event.
    return m_sink->OnPresenceChange(jid, resource, presence, item, 1);
  }
  // Reached when the buddy is not known yet, and also when there is no sink at all.
  tqn_xmpp::XmppPresenceItem entry = item;
  // The cache files an entry under its own jid field, so the separate arguments are written into
  // the copy before it is stored. A later presence for the same JID replaces this one.
  entry.jid = jid;
  entry.resource = resource;
  entry.presence = presence;
  m_onlinePresenceCache.Store(entry);
  return 0;
}

// The value 2 tells the client that the event was not used; the other unused slots below answer
// the same.
int32_t COrvaMMXmppWrapper::OnPresenceSlot1() { return 2; }
int32_t COrvaMMXmppWrapper::OnPresenceSlot2() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddyAvatarReady(const tqn_xmpp::WText&, int32_t,
                                               const tqn_xmpp::WText&, const tqn_xmpp::WText&,
                                               const tqn_xmpp::WText&) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnMyUserInfoReady(int32_t, const tqn_xmpp::WText&,
                                              const tqn_xmpp::WText&) {
  return 2;
}

// ---- buddy-list events 1 to 17: forwards ----

int32_t COrvaMMXmppWrapper::OnBuddySlot1() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot2() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot3() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot4() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot6() { return 2; }
int32_t COrvaMMXmppWrapper::OnFriendlyNameChanged(const tqn_xmpp::WText&, const tqn_xmpp::WText&) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnBuddySlot16(const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot26() { return 2; }

// Answers 0 even without a messenger, unlike the subscription forwards below, which answer 2 in
// that case.
int32_t COrvaMMXmppWrapper::OnBuddyAdded(const tqn_xmpp::XmppBuddy& buddy) {
  if (m_sink != nullptr) m_sink->OnBuddyAdded(buddy);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnBuddyUpdated(const tqn_xmpp::XmppBuddy& buddy) {
  if (m_sink != nullptr) m_sink->OnBuddyUpdated(buddy);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnSubscriptionRequest(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnSubscriptionRequest] JID:" << jid << " Message:" << json;
  // The messenger's answer goes back to the client unchanged, so its return value matters here.
  return m_sink != nullptr ? m_sink->OnSubscriptionRequest(jid, json) : 2;
}

// The messenger's slot takes no arguments, so both texts are dropped.
int32_t COrvaMMXmppWrapper::OnUnsubscriptionRequest(const tqn_xmpp::WText&, const tqn_xmpp::WText&) {
  return m_sink != nullptr ? m_sink->XmppSink_Slot60() : 2;
}

int32_t COrvaMMXmppWrapper::OnSubscriptionAccepted(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) {
  return m_sink != nullptr ? m_sink->OnSubscriptionAccepted(jid, json) : 2;
}

// The messenger's slot takes the JID and a word it does not read.
int32_t COrvaMMXmppWrapper::OnUnsubscribed(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&) {
  return m_sink != nullptr ? m_sink->OnSubscriptionAcceptedNotify(jid, 0) : 2;
}

// Only the JID and the value are passed on; the text is dropped and the messenger's last argument
// is a fixed 0.
int32_t COrvaMMXmppWrapper::OnSubscriptionNotice(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&, int32_t value) {
  return m_sink != nullptr ? m_sink->OnSubscriptionDeniedNotify(jid, value, 0) : 2;
}

int32_t COrvaMMXmppWrapper::OnSubscriptionDenied(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json, int64_t zero,
                                                 const tqn_xmpp::WText& text) {
  return m_sink != nullptr ? m_sink->OnSubscriptionDenied(jid, json, zero, text) : 2;
}

int32_t COrvaMMXmppWrapper::OnBuddySlot14(const tqn_xmpp::WText&, const tqn_xmpp::WText&) {
  return m_sink != nullptr ? m_sink->XmppSink_Slot65() : 2;
}

int32_t COrvaMMXmppWrapper::OnBuddySlot15(const tqn_xmpp::WText& jid, const tqn_xmpp::WText&, int32_t value) {
  return m_sink != nullptr ? m_sink->OnBuddyListOperationResult(jid, value, 0) : 2;
}

// ---- buddy-group list, pages and pushes ----

int32_t COrvaMMXmppWrapper::OnBuddyGroupList(const std::vector<tqn_xmpp::BuddyGroupVersion>& list) {
  // The messenger compares the server's versions with its own and reports through fetchAll and ids
  // what has to be fetched. If it names nothing, the groups already held are current.
  if (m_client == nullptr || m_sink == nullptr) return 2;
  int32_t fetchAll = 0;
  std::vector<Jvt::CStringW> ids;
  m_sink->CheckBuddyGroupChanges(list, fetchAll, ids);
  Jvt::CStringW reqId;
  if (fetchAll || !ids.empty()) {
    // The pending record is made only when the client took the request, since otherwise no id
    // exists to file it under.
    if (m_client->FetchBuddyGroups(fetchAll, ids, &reqId) == 0) {
      PendingRequest request;
      request.kind = kRosterPendingGroupFetch;
      request.value = fetchAll;
      request.texts = ids;
      m_pendingRequests.AddPendingRequest(reqId, request);
    }
    // The groups are not marked complete here; that waits until their pages have arrived in
    // OnOrvaBuddyGroups.
    return 0;
  }
  // With nothing to fetch, no page will arrive to mark the groups complete, so it happens here and
  // the online buddies are requested straight away.
  m_groupsComplete = 1;
  if (m_client->FetchOnlineBuddies(&reqId) == 0) {
    PendingRequest request;
    request.kind = kPendingOnlineBuddies;
    m_pendingRequests.AddPendingRequest(reqId, request);
  }
  return 0;
}

// Runs once per page of the group list. It hands the page over, decides whether another is needed,
// then takes care of the online presence, and closes the sync when the last page is in.
int32_t COrvaMMXmppWrapper::OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& groups, int32_t result,
                                              const tqn_xmpp::WText& nextPage, int32_t success) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaBuddyGroups] Start, groups count:" << static_cast<int64_t>(groups.size())
             << " ret:" << result << " nextPageID:" << nextPage << ", bSuccess:" << success;
  if (m_sink == nullptr) return 2;
  // The page goes to the messenger first, so that the held presence offered further down can find
  // the buddies it brought.
  m_sink->OnOrvaBuddyGroups(groups, nextPage, success, 1);

  int32_t complete = 0;
  // An empty token on a successful page marks the last one. For pages with the tokens "p2", "p3"
  // and "", the first two ask for more and the third completes the sync.
  if (success && nextPage.IsEmpty()) {
    complete = 1;
  } else {
    // A further page is requested only if this one succeeded and brought groups. A failed page, or
    // an empty one that still carries a token, does not continue the chain and falls to the
    // branches below.
    if (success && !groups.empty()) {
      JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaBuddyGroups] request next page:" << nextPage;
      if (m_client != nullptr) {
        Jvt::CStringW reqId;
        m_client->ContinueBuddyGroupSync(nextPage, &reqId);
      }
    } else if (m_buddyGroupSyncRunning) {
      // When a version sync is already running, the list ends here instead of starting another.
      complete = 1;
    } else {
      SyncBuddyGroupVersions();
    }
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaBuddyGroups] received all packages: " << complete;
  }

  // The first page requests the online buddies, and later pages offer the held presence again, as
  // each may bring buddies that were unknown before.
  if (m_onlineBuddiesRequested) {
    HandlePendingOnlinePresence();
  } else {
    // Set before the request goes out, so that later pages take the replay branch and do not ask a
    // second time.
    m_onlineBuddiesRequested = 1;
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaBuddyGroups] request online buddies: ";
    Jvt::CStringW reqId;
    if (m_client != nullptr && m_client->FetchOnlineBuddies(&reqId) == 0) {
      PendingRequest request;
      request.kind = kPendingOnlineBuddies;
      m_pendingRequests.AddPendingRequest(reqId, request);
    }
  }
  // Must follow the replay above. Entries still held after the last page are discarded, and from
  // now on OnPresenceChange forwards directly instead of filling the cache.
  if (complete) {
    m_groupsComplete = 1;
    m_onlinePresenceCache.Clear();
  }
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaBuddyGroups] End";
  return 0;
}

// Offers everything held to the messenger and keeps what it did not process, so that a later page
// can try those entries again.
void COrvaMMXmppWrapper::HandlePendingOnlinePresence() {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::HandlePendingOnlinePresence]";
  if (m_onlinePresenceCache.empty()) return;
  const size_t held = m_onlinePresenceCache.size();
  // The messenger works on a copy, so the cache stays intact until the processed JIDs are known.
  const std::vector<tqn_xmpp::XmppPresenceItem> items = m_onlinePresenceCache.Snapshot();
  if (m_sink == nullptr) return;
  std::vector<Jvt::CStringW> processed;
  m_sink->HandleOnlineBuddies(items, processed);
  JVT_LOG(1) << "[COrvaMMXmppWrapper::HandlePendingOnlinePresence], size: " << static_cast<int64_t>(held)
             << ", processed size:" << static_cast<int64_t>(processed.size());
  // Only the reported JIDs leave the cache: with a, b and c held and a and c processed, b stays
  // for the next page.
  m_onlinePresenceCache.Purge(processed);
}

int32_t COrvaMMXmppWrapper::OnOrvaBuddyGroupUpdated(int32_t type, const tqn_xmpp::WText& groupName,
                                                    const std::vector<tqn_xmpp::XmppBuddyGroupMember>& members,
                                                    const tqn_xmpp::WText& version, int32_t removeConversations) {
  // A pushed group change is copied into the messenger's own record type and handed over. The
  // messenger fills in fetch, ids and versions, which decide whether the group versions must then
  // be synced with the server.
  if (m_sink == nullptr) return 2;
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaBuddyGroupUpdated]";
  std::vector<BuddyGroupMemberRecord_s> records;
  records.reserve(members.size());
  for (const tqn_xmpp::XmppBuddyGroupMember& m : members) {
    // The two member types are separate, so a member added to one must be added to the other and
    // copied here to reach the messenger.
    BuddyGroupMemberRecord_s r;
    r.jid = m.jid;
    r.displayName = m.displayName;
    r.furtherName = m.furtherName;
    r.email = m.email;
    r.phone = m.phone;
    r.pictureUrl = m.pictureUrl;
    r.text7 = m.text7;
    r.text8 = m.text8;
    r.text9 = m.text9;
    r.text10 = m.text10;
    r.subtype = m.subtype;
    r.number2 = m.number2;
    r.number3 = m.number3;
    r.number4 = m.number4;
    records.push_back(std::move(r));
  }
  int32_t fetch = 0;
  std::vector<Jvt::CStringW> ids;
  std::vector<Jvt::CStringW> versions;
  m_sink->OnOrvaBuddyGroupUpdated(type, groupName, fetch, records, ids, version, versions, removeConversations);
  // Without the fetch flag, types 1 and 3 end here, and so does any other type with no ids. Type 2
  // with one id goes on even when fetch is 0, while a set fetch flag skips this test for every
  // type.
  if (!fetch && (type == 1 || type == 3 || ids.empty())) return 0;
  // The two lists are parallel, with versions[i] belonging to ids[i]. Lists of different length
  // cannot be paired, and empty ones leave nothing to ask for, so neither is sent.
  if (ids.size() != versions.size() || ids.empty()) return 0;
  std::vector<tqn_xmpp::BuddyGroupVersion> held;
  held.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    tqn_xmpp::BuddyGroupVersion record;
    record.groupId = ids[i];
    record.version = versions[i];
    held.push_back(std::move(record));
  }
  // The messenger gets the assembled list before the request is sent, so this call has to stay
  // ahead of the sync.
  m_sink->CompleteSource500BuddyGroups(held);
  Jvt::CStringW reqId;
  if (m_client != nullptr && m_client->SyncBuddyGroupVersions(held, 1, &reqId) == 0) {
    // Only the kind is set; the flag and the ids that OnBuddyGroupList records for the same kind
    // keep their defaults.
    PendingRequest request;
    request.kind = kRosterPendingGroupFetch;
    m_pendingRequests.AddPendingRequest(reqId, request);
  }
  return 0;
}

// ---- presence events 5 to 9 ----

int32_t COrvaMMXmppWrapper::OnOrvaOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& list) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaOnlineBuddies]";
  if (m_sink == nullptr) return 2;
  // The list of processed JIDs is required by the call but not used here, since the cache below
  // takes the whole list.
  std::vector<Jvt::CStringW> unused;
  m_sink->HandleOnlineBuddies(list, unused);
  // While group pages are still coming, some of these buddies may be unknown to the messenger. The
  // list is therefore also kept, and HandlePendingOnlinePresence offers it again after a later
  // page.
  if (!m_groupsComplete) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnOrvaOnlineBuddies], cache onlineBuddies.";
    m_onlinePresenceCache.Add(list);
  }
  return 0;
}

int32_t COrvaMMXmppWrapper::OnTempPresenceResult(const tqn_xmpp::WText& reqId, int32_t result) {
  // This and the similar forwards below answer 2 without a messenger and 0 after delivery. The
  // request id goes along so that the messenger can match the answer to its question.
  if (m_sink == nullptr) return 2;
  m_sink->HandleTempPresenceResult(reqId, result);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnGetContactsPresence(const tqn_xmpp::WText& reqId,
                                                  const std::vector<tqn_xmpp::XmppPresenceItem>& list) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnGetContactsPresence] size: " << static_cast<int64_t>(list.size());
  if (m_sink == nullptr) return 2;
  m_sink->OnGetContactsPresence(reqId, list);
  return 0;
}

int32_t COrvaMMXmppWrapper::On_TPV2_GetContactsPresenceV2(const tqn_xmpp::WText& reqId,
                                                          const std::vector<tqn_xmpp::XmppPresenceItem>& list) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::On_TPV2_GetContactsPresenceV2] size: " << static_cast<int64_t>(list.size());
  if (m_sink == nullptr) return 2;
  m_sink->On_TPV2_GetContactsPresenceV2(reqId, list);
  return 0;
}

// Carries one value more than the first variant; both result and value are passed on
// uninterpreted.
int32_t COrvaMMXmppWrapper::OnTempPresenceV2Result(const tqn_xmpp::WText& reqId, int32_t result, int32_t value) {
  if (m_sink == nullptr) return 2;
  m_sink->HandleTempPresenceV2Result(reqId, result, value);
  return 0;
}

// ---- buddy-list events 21 to 27 ----

int32_t COrvaMMXmppWrapper::OnFriendRemoved(const tqn_xmpp::WText& jid, int32_t terminate) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnFriendRemoved] buddyJID:" << jid << ", is terminate: " << terminate;
  if (m_sink == nullptr) return 2;
  m_sink->HandleFriendRemoved(jid, terminate);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnMobileBuddyUnregister(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& resource) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnMobileBuddyUnregister] buddyJID:" << jid << " resource:" << resource;
  // The resource goes along with the JID, because a buddy can be signed on from several devices.
  if (m_sink == nullptr) return 2;
  m_sink->OnMobileBuddyUnregister(jid, resource);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnUnregDeviceRes(const tqn_xmpp::WText& reqId, int32_t result) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnUnregDeviceRes] reqID:" << reqId << ", result: " << result;
  if (m_sink == nullptr) return 2;
  m_sink->HandleUnregDeviceResult(reqId, result);
  return 0;
}

int32_t COrvaMMXmppWrapper::NotifyBuddyVcardUpdated(const tqn_xmpp::WText& jid) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyBuddyVcardUpdated] buddyJID:" << jid;
  if (m_sink == nullptr) return 2;
  m_sink->NotifyBuddyVcardUpdated(jid);
  return 0;
}

// ---- client events 25, 26, 30 and the public-room page ----

int32_t COrvaMMXmppWrapper::OnPrivateStorePush(const tqn_xmpp::PrivateStorePush& push) {
  if (m_sink == nullptr) return 2;
  m_sink->HandlePrivateStorePush(push);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnHistoryEraseTime(const tqn_xmpp::WText& reqId, int32_t result,
                                               const tqn_xmpp::NText& time) {
  // The time stays in the narrow text form it arrived in; nothing is parsed here.
  if (m_sink == nullptr) return 2;
  m_sink->HandleHistoryEraseTime(reqId, result, time);
  return 0;
}

int32_t COrvaMMXmppWrapper::NotifyMyVcardUpdated() {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifyMyVcardUpdated]";
  if (m_sink == nullptr) return 2;
  m_sink->HandleMyVcardUpdated();
  return 0;
}

// Client sink slots 32 to 35 carry no event the messenger acts on: each answers "not used" (2).
int32_t COrvaMMXmppWrapper::OnClientSlot32() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot33() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot34() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot35() { return 2; }

// The page's continuation token goes along: the search asks for the next page with it.
int32_t COrvaMMXmppWrapper::OnPublicRoomList(const tqn_xmpp::WText& reqId, int32_t result,
                                             const std::vector<tqn_xmpp::XmppGroupInfo>& rooms,
                                             const tqn_xmpp::WText& token) {
  // Answers 0 with or without a messenger, so the client treats the page as handled either way.
  if (m_sink != nullptr) m_sink->HandlePublicRoomList(reqId, result, rooms, token);
  return 0;
}

// ---- personal groups ----

int32_t COrvaMMXmppWrapper::OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s& response) {
  // Personal-group events go to their own sink, not to the messenger's. A delivered event answers
  // 1 here, where the other forwards answer 0.
  if (m_personalGroupSink == nullptr) return 2;
  m_personalGroupSink->OnPersonalGroupResponse(response);
  return 1;
}

int32_t COrvaMMXmppWrapper::NotifyPersonalGroupInfo(int32_t action, const tqn_xmpp::PersonalGroupInfo_s& info) {
  if (m_personalGroupSink == nullptr) return 2;
  // The number is translated on the way out: a rename arrives from the client as 3 and reaches the
  // manager as 2. Passing it on untranslated would turn renames into deletes.
  m_personalGroupSink->NotifyPersonalGroupInfo(ToManagerAction(action), info);
  return 1;
}

namespace {

// One request on a fresh accessor of the client's personal-group service: 1 when accepted.
template <typename Call>
int32_t OnPersonalGroupMgr(tqn_xmpp::ITQNXmppClient* client, Call call) {
  // The shared path of the personal-group requests below. A missing client or service gives 0, the
  // same as a refusal, and the client's 0 for success becomes 1.
  if (client == nullptr) return 0;
  // The accessor is owned here and destroyed on return, so the callable must not keep the
  // reference it is given.
  std::unique_ptr<tqn_xmpp::IXmppPersonalGroupMgr> mgr(client->GetPersonalGroupMgr());
  if (!mgr) return 0;
  return call(*mgr) == 0 ? 1 : 0;
}

}  // namespace

// A group needs a name to be created, so an empty one is refused before the client is asked and
// outReqId stays untouched.
int32_t COrvaMMXmppWrapper::CreatePersonalGroup(const Jvt::CStringW& owner, tqn_xmpp::PersonalGroupInfo_s& info,
                                                Jvt::CStringW& outReqId) {
  if (info.group.name.IsEmpty()) return 0;
  // Capturing by reference is sound because the callable runs before this method returns and is
  // not stored.
  return OnPersonalGroupMgr(m_client, [&](tqn_xmpp::IXmppPersonalGroupMgr& m) {
    return m.Create(owner, info, &outReqId);
  });
}

int32_t COrvaMMXmppWrapper::DeletePersonalGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outReqId) {
  // Delete and rename address an existing group and so insist on its id, where creation insists on
  // the name.
  if (groupId.IsEmpty()) return 0;
  return OnPersonalGroupMgr(m_client, [&](tqn_xmpp::IXmppPersonalGroupMgr& m) {
    return m.Delete(groupId, &outReqId);
  });
}

int32_t COrvaMMXmppWrapper::RenamePersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId) {
  if (info.group.id.IsEmpty()) return 0;
  return OnPersonalGroupMgr(m_client, [&](tqn_xmpp::IXmppPersonalGroupMgr& m) {
    return m.Rename(info, &outReqId);
  });
}

int32_t COrvaMMXmppWrapper::AddBuddiesToPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info,
                                                      Jvt::CStringW& outReqId) {
  // This and the two operations below act on the buddies listed in info. An empty list would
  // change nothing, so it is refused without a request.
  if (info.buddies.empty()) return 0;
  return OnPersonalGroupMgr(m_client, [&](tqn_xmpp::IXmppPersonalGroupMgr& m) {
    return m.AddBuddies(info, &outReqId);
  });
}

int32_t COrvaMMXmppWrapper::RemoveBuddiesFromPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info,
                                                           Jvt::CStringW& outReqId) {
  if (info.buddies.empty()) return 0;
  return OnPersonalGroupMgr(m_client, [&](tqn_xmpp::IXmppPersonalGroupMgr& m) {
    return m.RemoveBuddies(info, &outReqId);
  });
}

int32_t COrvaMMXmppWrapper::MoveBuddiesOfPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info,
                                                       Jvt::CStringW& outReqId) {
  // Both the buddies and the groups involved travel inside info, which is handed to the service
  // unchanged.
  if (info.buddies.empty()) return 0;
  return OnPersonalGroupMgr(m_client, [&](tqn_xmpp::IXmppPersonalGroupMgr& m) {
    return m.MoveBuddies(info, &outReqId);
  });
}

// ---- operations offered to the messenger ----

int32_t COrvaMMXmppWrapper::SetPresence(const tqn_xmpp::PresenceRecord& presence) {
  // The connection state is read once and decides between three paths: closing the connection,
  // signing on, or passing the presence to the client.
  const int32_t connected = IsXmppConnected();
  // Presence 5 on a live connection is carried out by resetting the connection and is not sent as
  // a presence of its own.
  if (presence.presence == 5 && connected) {
    ResetConnectionState();
    return 0;
  }
  // Any other presence without a connection starts a sign-on. The requested presence is not handed
  // to the client on this path.
  if (presence.presence != 5 && !connected) {
    const int32_t result = DoSignOn();
    // The result is 0 only if DoSignOn returned 0 and a connection attempt is now under way; in
    // every other case it is 4.
    return m_connecting && result == 0 ? 0 : 4;
  }
  // Left are the cases where presence and connection already agree, such as presence 5 while
  // disconnected. The client's own result is returned, or 3 if it has no presence manager.
  tqn_xmpp::ITQNXmppPresenceMgr* mgr = m_client != nullptr ? m_client->GetPresenceMgr() : nullptr;
  if (mgr == nullptr) return 3;
  return mgr->SetMyPresence(presence);
}

namespace {

// Folds no client, no connection and no manager into one null, so the roster operations below need
// a single check and answer 0 for each of these.
tqn_xmpp::ITQNXmppBuddyListMgr* BuddyListMgrIfConnected(COrvaMMXmppWrapper* w, tqn_xmpp::ITQNXmppClient* client) {
  if (client == nullptr || !w->IsXmppConnected()) return nullptr;
  return client->GetBuddyListMgr();
}

}  // namespace

int32_t COrvaMMXmppWrapper::AllocBuddyToGroups(const Jvt::CStringW& jid, const std::set<Jvt::CStringW>& groups,
                                               const Jvt::CStringW& text) {
  tqn_xmpp::ITQNXmppBuddyListMgr* mgr = BuddyListMgrIfConnected(this, m_client);
  if (mgr == nullptr) return 0;
  const int32_t ret = mgr->AllocToGroups(jid, groups, text);
  JVT_LOG(1) << "[COrvaMMXmppWrapper::AllocBuddyToGroups] JID:" << jid << " Ret:" << ret;
  // The client's 0 for success becomes 1, as in the other roster operations.
  return ret == 0 ? 1 : 0;
}

int32_t COrvaMMXmppWrapper::SubscribeBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& json) {
  tqn_xmpp::ITQNXmppBuddyListMgr* mgr = BuddyListMgrIfConnected(this, m_client);
  if (mgr == nullptr) return 0;
  // The id is required by the call but dropped afterwards, so the caller learns only whether the
  // request was accepted, not how the server answered.
  Jvt::CStringW reqId;
  return mgr->Subscribe(jid, json, &reqId) == 0 ? 1 : 0;
}

int32_t COrvaMMXmppWrapper::RemoveRosterBuddy(const Jvt::CStringW& jid, int32_t flag) {
  tqn_xmpp::ITQNXmppBuddyListMgr* mgr = BuddyListMgrIfConnected(this, m_client);
  if (mgr == nullptr) return 0;
  Jvt::CStringW reqId;
  return mgr->RemoveRosterItem(jid, flag, &reqId) == 0 ? 1 : 0;
}

int32_t COrvaMMXmppWrapper::ReplySubscription(const Jvt::CStringW& jid, int32_t accept, const Jvt::CStringW& json) {
  tqn_xmpp::ITQNXmppBuddyListMgr* mgr = BuddyListMgrIfConnected(this, m_client);
  if (mgr == nullptr) return 0;
  // Any nonzero accept is reduced to 1, so a caller passing 7 still sends a plain yes.
  return mgr->AnswerSubscription(jid, accept ? 1 : 0, json) == 0 ? 1 : 0;
}

int32_t COrvaMMXmppWrapper::BuddyListOperation10(const Jvt::CStringW& jid) {
  tqn_xmpp::ITQNXmppBuddyListMgr* mgr = BuddyListMgrIfConnected(this, m_client);
  if (mgr == nullptr) return 0;
  Jvt::CStringW reqId;
  // The request object is a temporary built from the JID alone. It lives until UpdateItem returns,
  // so it must not be referred to after the call.
  return mgr->UpdateItem(tqn_xmpp::RosterItemRequest(jid), &reqId) == 0 ? 1 : 0;
}

}  // namespace ns_orva_messager

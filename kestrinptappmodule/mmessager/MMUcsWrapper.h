// The contact-service wrapper: keeps the messenger's buddy groups in step with the contact
// service while the messenger's buddy-group sync mode is 2. It asks the service, page by page,
// which of the user's groups changed since the versions the messenger holds, keeps every paged
// exchange together under a track id (so a late or foreign answer changes nothing), hands each
// page to the messenger as buddy-group updates with a cursor context that lets an unfinished
// sync resume after a restart, subscribes the user's groups as topics of the push channel and
// re-syncs the groups a push names at the next heartbeat. One lives in each messenger; UI
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/qpns/QpnsTypes.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class UCS_SyncBuddyGroup;
struct UcsGroupInfo;
struct UcsMemberItem;
}  // namespace KV_webservice

namespace ns_orva_messager {

class IOrvaUcsWrapperSink;
class COrvaMessengerData;
class COrvaBuddy;

// (group id, local version, target version, describe): what the messenger holds of a group and
// the snapshot a paged sync asks for.
using BuddyGroupVersion = orva_data::StringQuad_s;

// The push category of buddy-group notifications.
inline constexpr uint64_t kBuddyGroupPushCategory = 16;

// The data model's form of one update (docs/messenger-data.md gives the field mapping).
BuddyGroupInfo_s ToBuddyGroupInfo(const BuddyGroupUpdate& update);

// The requests of one paged exchange and the versions its next page asks with.
class SerialRequest {
 public:
  std::vector<BuddyGroupVersion> versions;
  std::set<Jvt::CStringW> requestIds;
};

// Open paged exchanges by track id. Nothing times out: a track ends with its last answer, an
// error answer, Untrack or Clear.
class RequestTracker {
 public:
  RequestTracker() = default;
  ~RequestTracker() { Clear(); }
  RequestTracker(const RequestTracker&) = delete;
  RequestTracker& operator=(const RequestTracker&) = delete;

  // A new track for the request; an empty trackId gets a new GUID text. 1 when stored.
  int32_t NewTrack(const std::vector<BuddyGroupVersion>& versions, const Jvt::CStringW& requestId,
                   Jvt::CStringW& trackId);
  // The request joins the track of previousRequestId, whose versions it replaces. 1 when it did.
  int32_t Track(const Jvt::CStringW& requestId, const Jvt::CStringW& previousRequestId,
                const std::vector<BuddyGroupVersion>& versions, Jvt::CStringW& trackId);
  // 1 with the versions and the id of the track that holds the request, else 0.
  int32_t GetTrack(const Jvt::CStringW& requestId, std::vector<BuddyGroupVersion>& versions,
                   Jvt::CStringW& trackId) const;
  // Ends the track that holds the request (with all its request ids).
  void Untrack(const Jvt::CStringW& requestId);
  void Clear();

  bool IsEmpty() const { return m_tracks.empty(); }
  size_t TrackCount() const { return m_tracks.size(); }
  bool IsTracked(const Jvt::CStringW& requestId) const { return m_requestIds.count(requestId) != 0; }

 private:
  std::map<Jvt::CStringW, std::unique_ptr<SerialRequest>>::iterator FindTrackOf(const Jvt::CStringW& requestId);

  std::map<Jvt::CStringW, std::unique_ptr<SerialRequest>> m_tracks;
  std::set<Jvt::CStringW> m_requestIds;
};

// The buddy-group sync request; its completion hands it to the wrapper, which frees it. A
// cancelled request's completion does nothing (the web-service module frees it).
class UCS_SyncBuddyGroupRequest;

class COrvaUcsWrapper : public ns_qpns::QpnsCallBack {
 public:
  COrvaUcsWrapper();
  ~COrvaUcsWrapper() override;
  COrvaUcsWrapper(const COrvaUcsWrapper&) = delete;
  COrvaUcsWrapper& operator=(const COrvaUcsWrapper&) = delete;

  // ns_qpns::QpnsCallBack: the push channel's login status, a push of a registered category and
  // the answer to a subscription.
  void OnStatus(int32_t status, int32_t result) override;
  void OnPushData(uint64_t category, const Jvt::CStringW& data) override;
  void OnSubResult(const Jvt::CStringW& requestId, int32_t result) override;

  // The messenger's connect result (0 connected): a failed connect forgets every open track,
  // the pending groups and topics and both flags (the user's groups stay). Virtual for the
  // messenger tests' double.
  virtual void OnConnectReturn(int32_t result);
  // Groups to subscribe (1) or unsubscribe (0) as push topics: the messenger calls it after each
  // applied page. Virtual for the messenger tests' double.
  virtual void SubscribeBuddyGroup(const std::set<Jvt::CStringW>& groupIds, int32_t isSub);

  // The set-up after the application's start: the messenger's sink and the IM data (not owned).
  void SetSink(IOrvaUcsWrapperSink* sink, COrvaMessengerData* buddyData) {
    m_pSink = sink;
    m_pBuddyData = buddyData;
  }
  IOrvaUcsWrapperSink* sink() const { return m_pSink; }
  COrvaMessengerData* buddyData() const { return m_pBuddyData; }

  // After each web sign-in: the ids of my groups and my account id. Both sets start anew; empty
  // ids and the account's own groups ("addon." or "qm." followed by the account id) stay out.
  void SetUserGroup(const std::vector<Jvt::CStringW>& groupIds, const Jvt::CStringW& accountId);
  // Whether the group was one of my groups at the sign-in.
  bool IsUserGroup(const Jvt::CStringW& groupId) const { return m_userGroupsAtSignIn.count(groupId) != 0; }
  // The groups this wrapper syncs now (the XMPP side leaves them out of its versions).
  const std::set<Jvt::CStringW>& userGroups() const { return m_userGroups; }

  // Sink set, tracker made and the messenger in sync mode 2.
  bool IsUcsGood() const;
  // Starts the sync when the XMPP side asks for it: resumes the saved cursor context when it
  // still fits the user's groups, else a full sync; then signs on to the push channel.
  void SyncBuddyGroupVersions(const Jvt::CStringW& context);
  // The idle tick: once the full sync finished and no track is open, syncs the pushed groups.
  void HeartBeat();
  int32_t IsSyncBuddyGroupVersionsCalled() const;

  // Push side.
  int32_t SignOnQpns();
  int32_t SubQpnsTopic(const std::set<Jvt::CStringW>& topics, int32_t isSub);
  void UpdateUserGroup(const std::set<Jvt::CStringW>& groupIds, int32_t isSub);

  // Reads a buddy-group notification (the push frame's "encoding" and "event"): 1 with its
  // groups and type, 0 for anything else. A notification without an integer type leaves
  // `type` as it was.
  static int32_t ParseNotification(const Jvt::CStringW& text, std::set<Jvt::CStringW>& groups, int32_t& type);
  // The cursor context the messenger saves between pages, and its reading back. A text that
  // does not parse leaves every output as it was.
  static Jvt::CStringW ComposeCursorContext(const Jvt::CStringW& trackId, const std::vector<BuddyGroupVersion>& versions,
                                            int32_t cursor);
  static void ParseCursorContext(const Jvt::CStringW& context, std::vector<BuddyGroupVersion>& versions,
                                 int32_t& cursor, Jvt::CStringW& trackId);
  static const char* StatusName(int32_t status);
  static const char* QpnsStatusName(int32_t status);
  static const char* NotificationTypeName(int32_t type);

  // What tests read.
  const RequestTracker* tracker() const { return m_pTracker.get(); }
  const std::set<Jvt::CStringW>& pendingSyncGroups() const { return m_pendingSyncGroups; }
  const std::set<Jvt::CStringW>& pendingSubTopics() const { return m_pendingSubTopics; }
  const std::set<Jvt::CStringW>& pendingUnsubTopics() const { return m_pendingUnsubTopics; }
  int32_t fullySynced() const { return m_fullySynced; }

  // The request's completion.
  void OnSyncBuddyGroupsResult(KV_webservice::UCS_SyncBuddyGroup* request);

 private:
  int32_t RequestSyncBuddyGroups(const std::vector<BuddyGroupVersion>& versions, int32_t cursor,
                                 const Jvt::CStringW& previousRequestId, const Jvt::CStringW& trackId);
  int32_t SyncBuddyGroupVersionsFully();
  bool IsGoodPagedRequestVersion(const std::vector<BuddyGroupVersion>& versions) const;
  void HandleOnRequestSyncBuddyGroups(const Jvt::CStringW& requestId, int32_t errorCode,
                                      const KV_webservice::UCS_SyncBuddyGroup& response);
  static void ApplyTargetVersions(const std::vector<std::unique_ptr<KV_webservice::UcsGroupInfo>>& groups,
                                  std::vector<BuddyGroupVersion>& versions);
  void HandleBuddyGroups(const std::vector<std::unique_ptr<KV_webservice::UcsGroupInfo>>& groups,
                         const Jvt::CStringW& context, int32_t responseOk);
  void ConvertToBuddyGroupUpdates(const std::vector<std::unique_ptr<KV_webservice::UcsGroupInfo>>& groups,
                                  std::vector<BuddyGroupUpdate*>& updates, std::map<Jvt::CStringW, int32_t>& statusMap);
  void ConvertToAddedBuddies(const std::vector<KV_webservice::UcsMemberItem>& members, BuddyGroupUpdate& update);
  void ConvertToUpdatedBuddies(const std::vector<KV_webservice::UcsMemberItem>& members, BuddyGroupUpdate& update);
  void ConvertToDeletedBuddies(const std::vector<KV_webservice::UcsMemberItem>& members, BuddyGroupUpdate& update);
  // The buddy the messenger knows by the member's JID, or null.
  const COrvaBuddy* KnownBuddy(const Jvt::CStringW& jid) const;
  void FillActionFromMember(BuddyMemberAction& action, const KV_webservice::UcsMemberItem& member);
  static void FillActionFromBuddy(BuddyMemberAction& action, const COrvaBuddy& buddy);

  // Fields in order.
  IOrvaUcsWrapperSink* m_pSink = nullptr;
  COrvaMessengerData* m_pBuddyData = nullptr;
  std::unique_ptr<RequestTracker> m_pTracker;
  std::set<Jvt::CStringW> m_userGroupsAtSignIn;
  std::set<Jvt::CStringW> m_userGroups;
  std::set<Jvt::CStringW> m_pendingSyncGroups;
  std::set<Jvt::CStringW> m_pendingSubTopics;
  std::set<Jvt::CStringW> m_pendingUnsubTopics;
  int32_t m_versionsSyncRequested = 0;
  int32_t m_fullySynced = 0;
  // Requests the module holds for this wrapper: a wrapper that goes first takes them back, so
  // no completion reaches it afterwards.
  std::set<Jvt::CStringW> m_emittedRequests;
};

}  // namespace ns_orva_messager

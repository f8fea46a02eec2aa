// The presence-subscription cache: which contacts off the roster get a temporary presence
// subscription, the requests in flight and their results, the two generations of temporary
// presence (an explicit list capped by ranked clean-up, and subscriptions that expire on the
// server), the contact ranking, the heart-beat housekeeping and the presence self-test.
// Every request leaves through the messenger's IMSGContactCacheHelper; the cache never talks to
// the XMPP client. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

// Settings of the presence self-test; a configured value replaces the default only when greater.
struct PresenceSelfTestConfig_s {
  int32_t values[8] = {10, 30, 3, 1, 30, 3, 60, 30};
  // 0 list interval, 1 contacts-query interval, 2 contacts-query step, 3 subscribe interval,
  // 4 subscribe expiry (expire type 8866), 5 subscribe step, 6 unsubscribe interval,
  // 7 unsubscribe step.
};

// Codes reported through On_TPV2_SubPresenceStatusHandle.
enum PresenceStatusCode : int32_t {
  PresenceStatus_SubResumed = 1,
  PresenceStatus_SubSuspended = 2,
  PresenceStatus_AboutToExpire = 3,
  PresenceStatus_KickedOut = 4,
  PresenceStatus_SubTimedOut = 5,
  PresenceStatus_TPV2Off = 6,
};

class CMSGContactCache : public IMSGEventListener {
 public:
  enum Action : int32_t { Action_Subscribe = 1, Action_Unsubscribe = 2, Action_List = 3 };
  enum ChangeMode : int32_t { Change_Add = 1, Change_Remove = 2, Change_Replace = 3 };

  CMSGContactCache();
  virtual ~CMSGContactCache();
  CMSGContactCache(const CMSGContactCache&) = delete;
  CMSGContactCache& operator=(const CMSGContactCache&) = delete;

  void SetHelper(IMSGContactCacheHelper* helper) { m_pHelper = helper; }
  IMSGContactCacheHelper* helper() const { return m_pHelper; }

  // Temporary presence, first generation (nothing happens while the second is valid).
  int32_t GetBuddiesPresence(const std::vector<Jvt::CStringW>& jids,
                             std::vector<Jvt::CStringW>& outQueried, Jvt::CStringW& outRequestId);
  int32_t ForceGetBuddiesPresence(const std::vector<Jvt::CStringW>& jids,
                                  Jvt::CStringW& outRequestId);
  int32_t SubBuddiesPresence(const std::vector<Jvt::CStringW>& jids);
  int32_t FetchTmpPresence();
  int32_t GCTmpPresence();
  int32_t OnTempPresenceHandled(const std::vector<Jvt::CStringW>& list,
                                const Jvt::CStringW& requestId, int32_t error);
  int32_t RemoveAllTmpPresenceData();
  void Clear();
  void RestoreTmpSubList(const orva_data::TmpPresenceChange_s& stored);
  void OnConnectReturn();
  void SignOff();
  bool NeedTmpSub(const Jvt::CStringW& jid) const;
  // Applies a server result to the list; whether anything changed. The change's version is the
  // list's version afterwards.
  bool ApplyTmpSubChange(const std::vector<Jvt::CStringW>& jids, int32_t mode,
                         orva_data::TmpPresenceChange_s& outChange);
  void HandleFailedSubscription();

  // Temporary presence, second generation.
  bool TPV2_isValid();
  int32_t TPV2_SubscribePresence(const std::vector<Jvt::CStringW>& jids, int32_t expireType);
  int32_t TPV2_UnsubscribePresence(const std::vector<Jvt::CStringW>& jids);
  int32_t TPV2_UnsubscribeAll();
  int32_t TPV2_GetSubscribedPresenceList();
  int32_t TPV2_GetContactsPresence(const std::vector<Jvt::CStringW>& jids,
                                   std::vector<Jvt::CStringW>& outQueried,
                                   Jvt::CStringW& outRequestId);
  int32_t On_TPV2_TempPresenceV2Handle(const TPV2PresenceRsp_s& reply,
                                       const Jvt::CStringW& requestId, int32_t error);
  Jvt::CStringW TPV2_MakeExpireTime(int32_t type) const;
  bool TPv2_IsBuddyInOnGoingReq(const Jvt::CStringW& jid) const;
  bool IsSubSuspended(int64_t now);
  void SyncToSubingPresenceTimeArray(int64_t now);

  // Heart-beats (now in whole seconds of the messenger clock) and the self-test.
  void SubingPresenceStatusHeartBeat(int64_t now);
  int64_t TPV2_GetCurSubingPresenceTimeOutDuration() const;
  void SubSuspendStatusHeartBeat(int64_t now);
  void SubedPresenceStatusHeartBeat(int64_t now, std::vector<Jvt::CStringW>& outExpired);
  void TPV2_CheckListAfterConnect();
  void TPV2_SetTestConfig(const std::vector<Jvt::CStringW>& jids,
                          const PresenceSelfTestConfig_s& config);
  void TPV2_TestHeartBeat();
  // The self-test's last-run times are shared by the whole process; tests start from zero.
  static void ResetSelfTestTimesForTesting();

  // Contact events (IMSGEventListener).
  void OnUserBeFriends(const Jvt::CStringW& jid, int32_t op) override;
  void OnUserBeSharedGroupContact(const Jvt::CStringW& jid, int32_t op) override;
  void OnUserSharedMUCChanged(const Jvt::CStringW& jid, int32_t op) override;
  void IncUserMessageCount(const Jvt::CStringW& jid, int32_t isRecv, int32_t isMUC) override;
  void IncUserRequestCount(const Jvt::CStringW& jid, int32_t type) override;

  // Ranking.
  void RankContacts(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outRanked,
                    std::vector<Jvt::CStringW>& outUnranked);
  bool CompareContactRank(const Jvt::CStringW& a, const Jvt::CStringW& b) const;
  void RestoreContactEntries(const std::map<Jvt::CStringW, orva_data::FriendshipInfo_s>& stored);
  void AddContactCacheEntry(const Jvt::CStringW& jid, const orva_data::FriendshipInfo_s& info);

  // Read access for the owner and tests.
  const std::set<Jvt::CStringW>& TmpSubList() const { return m_tmpSubList; }
  int32_t TmpSubListVersion() const { return m_tmpSubListVersion; }
  const std::map<Jvt::CStringW, ContactCacheEntry_s>& ContactEntries() const {
    return m_contactEntries;
  }
  const std::map<Jvt::CStringW, TmpPresenceReq_s>& PendingRequests() const {
    return m_tmpPresenceRequests;
  }
  const std::set<Jvt::CStringW>& NotAcceptableList() const { return m_notAcceptableList; }
  int32_t NotAcceptableTimes() const { return m_notAcceptableTimes; }
  const std::map<Jvt::CStringW, int64_t>& SubedPresenceList() const {
    return m_TPV2_SubedPresenceList;
  }
  int64_t PresenceTTLBasedSeconds() const { return m_PresenceTTLBasedSeconds; }
  int32_t SubPresenceStatus() const { return m_SubPresenceStatus; }
  int64_t SubingPresenceFailedTimes() const { return m_SubingPresenceFailedTimes; }
  int64_t SubingPresenceLastFailTime() const { return m_SubingPresenceLastFailTime; }
  Jvt::Time ConnectedTime() const { return m_ConnectedTime; }
  const std::vector<Jvt::CStringW>& TestJids() const { return m_testJids; }
  const PresenceSelfTestConfig_s& TestConfig() const { return m_testConfig; }

  // Written by the owner after every XMPP connect (0: connected; 18 before the first).
  int32_t XmppConnectResult() const { return m_XmppConnectResult; }
  void SetXmppConnectResult(int32_t result) { m_XmppConnectResult = result; }
  // For tests of the back-off: the failure count as earlier time-outs left it.
  void SetSubingPresenceFailedTimes(int64_t n) { m_SubingPresenceFailedTimes = n; }

 private:
  struct Lookup_s {
    bool found = false;
    bool changed = false;
    orva_data::FriendshipInfo_s info;
  };
  Lookup_s IncMessageCounter(const Jvt::CStringW& jid, int32_t isRecv, int32_t isMUC);
  Lookup_s IncRequestCounter(const Jvt::CStringW& jid, int32_t type);
  Lookup_s SetFriendFlag(const Jvt::CStringW& jid, int32_t op);
  Lookup_s SetSharedGroupFlag(const Jvt::CStringW& jid, int32_t op);
  Lookup_s ChangeSharedMUCCount(const Jvt::CStringW& jid, int32_t op);
  void ReportRelationChange(const Jvt::CStringW& jid, const Lookup_s& r);

  // Stores a sent request under its id (an entry already there stays).
  void KeepRequest(const Jvt::CStringW& requestId, const TmpPresenceReq_s& request);
  // A temporary-presence request the server refused as not acceptable: a subscription's JIDs
  // are kept out of later subscriptions and the subscribed list is fetched again.
  void OnTmpPresenceNotAcceptable(const TmpPresenceReq_s& request);
  int64_t ExpireSeconds(int32_t type) const;
  int64_t ExpireTimeMs(int32_t type) const;

  // The subscribe filters, in the order they run.
  std::vector<Jvt::CStringW> RemoveNotSameOrgAndInOtherContactsBuddies(
      const std::vector<Jvt::CStringW>& in);
  std::vector<Jvt::CStringW> RemoveInvalidJID(const std::vector<Jvt::CStringW>& in);
  std::vector<Jvt::CStringW> RemoveIsNotSameOrgContacts(const std::vector<Jvt::CStringW>& in);
  std::vector<Jvt::CStringW> RemoveSubedPresenceContacts(const std::vector<Jvt::CStringW>& in,
                                                         int32_t type);
  std::vector<Jvt::CStringW> TPv2_RemoveOnGoingRequestBuddies(
      const std::vector<Jvt::CStringW>& in);
  void On_TPV2_SubscribePresenceHandle(const TmpPresenceReq_s& request,
                                       const TPV2PresenceRsp_s& reply);
  void On_TPV2_ListPresenceHandle(const TPV2PresenceRsp_s& reply);
  void PrintSubedPresenceRecord() const;
  std::vector<Jvt::CStringW> SubedJids() const;

  std::set<Jvt::CStringW> m_tmpSubList;
  int32_t m_tmpSubListVersion = -1;
  std::map<Jvt::CStringW, ContactCacheEntry_s> m_contactEntries;
  IMSGContactCacheHelper* m_pHelper = nullptr;
  std::map<Jvt::CStringW, TmpPresenceReq_s> m_tmpPresenceRequests;
  std::set<Jvt::CStringW> m_notAcceptableList;
  int32_t m_bFirstFetchSent = 0;
  int32_t m_notAcceptableTimes = 0;
  std::map<Jvt::CStringW, int64_t> m_TPV2_SubedPresenceList;  // JID -> expiry, ms since 1970
  int64_t m_PresenceTTLBasedSeconds = 301;
  int64_t m_SubedPresenceLastCheckTime = 0;
  int64_t m_SubingPresenceLastCheckTime = 0;
  int64_t m_SubingPresenceFailedTimes = 0;
  int64_t m_SubingPresenceLastFailTime = 0;
  int32_t m_SubPresenceStatus = 1;
  Jvt::Time m_ConnectedTime;
  int32_t m_ReqSubPresenceSeqs = 0;
  int64_t m_ReqSubPresenceTimes[60] = {};
  int64_t m_SubSuspendStartTime = 0;
  int32_t m_XmppConnectResult = 18;
  std::vector<Jvt::CStringW> m_testJids;
  PresenceSelfTestConfig_s m_testConfig;
};

}  // namespace ns_orva_messager

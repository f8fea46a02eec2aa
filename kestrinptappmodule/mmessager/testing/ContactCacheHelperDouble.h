// A scripted IMSGContactCacheHelper: answers from tables the test fills, and writes every call
// into one ordered list of texts, so a test sees what went out and in which order. Request ids
// are "r1", "r2", ... in send order. Its OnContactCacheEntryChanged does what the messenger does:
// buffered changes go to a FriendshipActionBuffer, and the flush check stores them ("store").
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"

namespace ns_orva_messager::testing {

class ContactCacheHelperDouble final : public IMSGContactCacheHelper {
 public:
  static std::string Narrow(const Jvt::CStringW& s);
  static std::string Join(const std::vector<Jvt::CStringW>& jids);

  // --- script ---
  std::set<Jvt::CStringW> noSubNeeded;  // NeedSubPresence answers false for these
  std::deque<int32_t> sendResults;      // next results of the four send operations (else 0)
  std::map<Jvt::CStringW, orva_data::FriendshipInfo_s> friendship;  // known contacts
  int64_t clientFeatures = 0;
  bool webTPV2 = false;
  bool dbOptionRead = true;
  int64_t dbOption = 2;
  Jvt::CStringW myJid = L"me@corp";
  std::set<Jvt::CStringW> robots;
  std::set<Jvt::CStringW> notSameOrg;
  std::set<Jvt::CStringW> otherContacts;
  bool recordFriendshipQueries = false;  // GetBuddyStaticFriendshipInfo is frequent; off by default

  // --- what happened ---
  std::vector<std::string> calls;
  std::vector<TmpPresenceReq_s> sentRequests;  // both generations, in send order
  std::vector<orva_data::TmpPresenceChange_s> listChanges;
  FriendshipActionBuffer buffer;
  std::vector<FriendshipAction_s> stored;  // every store, immediate or flushed, in order

  // Calls whose text begins with prefix.
  std::vector<std::string> Calls(const std::string& prefix) const;

  bool NeedSubPresence(const Jvt::CStringW& jid) override;
  int32_t SendTmpPresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) override;
  int32_t SendBuddiesPresenceQuery(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) override;
  int32_t GetBuddyStaticFriendshipInfo(const Jvt::CStringW& jid, orva_data::FriendshipInfo_s& outInfo) override;
  int64_t GetClientFeatures() override { return clientFeatures; }
  int32_t DoRefreshPresenceSyncStatusInGroup(int32_t groupType, int32_t status) override;
  bool IsInOtherContacts(const Jvt::CStringW& jid) override { return otherContacts.count(jid) != 0; }
  bool IsNotSameOrg(const Jvt::CStringW& jid) override { return notSameOrg.count(jid) != 0; }
  bool IsWebTPV2Enabled() override { return webTPV2; }
  bool GetDBTPV2Option(int64_t& outOption) override;
  int32_t DoSetDBIsTPV2Enable(int64_t options) override;
  int32_t SendTPV2ContactsPresenceQuery(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) override;
  int32_t SendTPV2PresenceRequest(const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId) override;
  int32_t On_TPV2_GetSubscribedPresenceList(const TPV2PresenceRsp_s& response) override;
  void On_TPV2_PresenceSubscribed(const std::vector<Jvt::CStringW>& jids) override;
  void On_TPV2_SubPresenceStatusHandle(const std::vector<Jvt::CStringW>& jids, int32_t code) override;
  void On_TPV2_UpdatePresenceSyncStatus(const std::vector<Jvt::CStringW>& jids, int32_t resetAll, int32_t backEndSynced) override;
  Jvt::CStringW GetMyJid() override { return myJid; }
  int32_t CheckBuddyState(const Jvt::CStringW& jid) override { return robots.count(jid) != 0 ? 1 : 0; }
  int32_t OnTmpSubListChanged(const orva_data::TmpPresenceChange_s& change) override;
  int32_t OnContactCacheEntryChanged(const Jvt::CStringW& jid, const orva_data::FriendshipInfo_s& info, int32_t isNew, int32_t buffered) override;

 private:
  int32_t NextResult(Jvt::CStringW& outRequestId);
  // Both generations' requests: recorded as "<kind> <action> <jids> -> <result> [<id>]".
  int32_t SendPresenceRequest(const char* kind, const TmpPresenceReq_s& request, Jvt::CStringW& outRequestId);
  int nextId_ = 0;
};

}  // namespace ns_orva_messager::testing

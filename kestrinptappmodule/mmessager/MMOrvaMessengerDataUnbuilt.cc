// The data model's operations that are not built yet. Each answers its missing value (0,
// false, null, empty or nothing) and writes one level-3 line per operation and process that
// names it. A change that builds an operation moves its definition out of this file.
#include <mutex>
#include <set>
#include <string>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

void NotBuilt(const char* op) {
  static std::mutex mu;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> lock(mu);
  if (told.insert(op).second) JVT_LOG(3) << "[" << op << "] not built";
}

}  // namespace

bool COrvaMessengerData::IsSameOrgBuddy(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsSameOrgBuddy"); (void)jid; return false; }
bool COrvaMessengerData::IsNotSameOrgUnitReally(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsNotSameOrgUnitReally"); (void)jid; return false; }
bool COrvaMessengerData::GetTPV2Options(int64_t& out) { NotBuilt("COrvaMessengerData::GetTPV2Options"); (void)out; return false; }
bool COrvaMessengerData::SetTPV2Options(int64_t value) { NotBuilt("COrvaMessengerData::SetTPV2Options"); (void)value; return false; }
bool COrvaMessengerData::CheckGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t now) { NotBuilt("COrvaMessengerData::CheckGroupTimeStamp"); (void)groupJid; (void)now; return false; }
bool COrvaMessengerData::SetGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t time) { NotBuilt("COrvaMessengerData::SetGroupTimeStamp"); (void)groupJid; (void)time; return false; }
int32_t COrvaMessengerData::PassThroughMessageOption(int32_t a, int32_t b, int32_t c) { NotBuilt("COrvaMessengerData::PassThroughMessageOption"); (void)a; (void)b; (void)c; return 0; }
bool COrvaMessengerData::SetSessionText(const Jvt::CStringW& sessionId, const Jvt::CStringW& text) { NotBuilt("COrvaMessengerData::SetSessionText"); (void)sessionId; (void)text; return false; }
bool COrvaMessengerData::GetSessionText(const Jvt::CStringW& sessionId, Jvt::CStringW& outText) { NotBuilt("COrvaMessengerData::GetSessionText"); (void)sessionId; (void)outText; return false; }
IOrvaSubscribeRequest* COrvaMessengerData::FindSubscribeRequest(const Jvt::CStringW& jid, int32_t requestKind) { NotBuilt("COrvaMessengerData::FindSubscribeRequest"); (void)jid; (void)requestKind; return nullptr; }
bool COrvaMessengerData::GetPendingRequestJIDs(std::vector<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::GetPendingRequestJIDs"); (void)out; return false; }
void COrvaMessengerData::ReadData_SubscribeReqs() { NotBuilt("COrvaMessengerData::ReadData_SubscribeReqs"); }
void COrvaMessengerData::ReadData_SubscribePendingReqSyncToBGMCache() { NotBuilt("COrvaMessengerData::ReadData_SubscribePendingReqSyncToBGMCache"); }
IOrvaBuddy* COrvaMessengerData::AddOrUpdateBuddy(BuddyInfo_s& info, int32_t upgrade, int32_t mark, int32_t resetStatus) { NotBuilt("COrvaMessengerData::AddOrUpdateBuddy"); (void)info; (void)upgrade; (void)mark; (void)resetStatus; return nullptr; }
IOrvaBuddy* COrvaMessengerData::DoAddBuddy(BuddyInfo_s& info) { NotBuilt("COrvaMessengerData::DoAddBuddy"); (void)info; return nullptr; }
int32_t COrvaMessengerData::UpdateBuddyFromInfo(BuddyInfo_s& info, COrvaBuddy* buddy) { NotBuilt("COrvaMessengerData::UpdateBuddyFromInfo"); (void)info; (void)buddy; return 0; }
void COrvaMessengerData::EnsureBuddyForGroupMember(BuddyInfo_s& info) { NotBuilt("COrvaMessengerData::EnsureBuddyForGroupMember"); (void)info; }
COrvaBuddy* COrvaMessengerData::FindBuddyForInfoUpdate(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid, int32_t upgrade) { NotBuilt("COrvaMessengerData::FindBuddyForInfoUpdate"); (void)phoneNumber; (void)jid; (void)upgrade; return nullptr; }
void COrvaMessengerData::HandleBuddyJIDUpgrade(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid, const Jvt::CStringW& newJid) { NotBuilt("COrvaMessengerData::HandleBuddyJIDUpgrade"); (void)phoneNumber; (void)oldJid; (void)newJid; }
IOrvaBuddy* COrvaMessengerData::BuddyAvatarDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath) { NotBuilt("COrvaMessengerData::BuddyAvatarDownloaded"); (void)jid; (void)localPath; return nullptr; }
IOrvaBuddy* COrvaMessengerData::BuddyBigPicDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath) { NotBuilt("COrvaMessengerData::BuddyBigPicDownloaded"); (void)jid; (void)localPath; return nullptr; }
IOrvaBuddy* COrvaMessengerData::BuddyAccountStatusUpdated(const Jvt::CStringW& jid, int32_t status, int32_t& outChanged) { NotBuilt("COrvaMessengerData::BuddyAccountStatusUpdated"); (void)jid; (void)status; (void)outChanged; return nullptr; }
IOrvaBuddy* COrvaMessengerData::BuddyUserProfileUpdated(const BuddyUserProfile_s& profile) { NotBuilt("COrvaMessengerData::BuddyUserProfileUpdated"); (void)profile; return nullptr; }
void COrvaMessengerData::BuddyInfoUpdatedByWebSearch(const WebSearchBuddyInfo_s& result) { NotBuilt("COrvaMessengerData::BuddyInfoUpdatedByWebSearch"); (void)result; }
void COrvaMessengerData::SortBuddyGroupsAndBuddies(const Jvt::CStringW& localIdText, int32_t& outChanged) { NotBuilt("COrvaMessengerData::SortBuddyGroupsAndBuddies"); (void)localIdText; (void)outChanged; }
void COrvaMessengerData::SortAllBuddyGroups(int32_t& outChanged) { NotBuilt("COrvaMessengerData::SortAllBuddyGroups"); (void)outChanged; }
void COrvaMessengerData::ResetSessionsOnConnect() { NotBuilt("COrvaMessengerData::ResetSessionsOnConnect"); }
void COrvaMessengerData::ResetStatesOnConnect() { NotBuilt("COrvaMessengerData::ResetStatesOnConnect"); }
void COrvaMessengerData::OnBuddyVCardFetched(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard, int32_t fetchState) { NotBuilt("COrvaMessengerData::OnBuddyVCardFetched"); (void)jid; (void)vcard; (void)fetchState; }
IOrvaSubscribeRequest* COrvaMessengerData::AddOrUpdateSubscribeRequest(int32_t& outUnchanged, const Jvt::CStringW& jid, int32_t kind, const Jvt::CStringW& message, const Jvt::Time& time, int32_t status, int32_t flag) { NotBuilt("COrvaMessengerData::AddOrUpdateSubscribeRequest"); (void)outUnchanged; (void)jid; (void)kind; (void)message; (void)time; (void)status; (void)flag; return nullptr; }
bool COrvaMessengerData::UpdateSubscribeRequestOfJID(const Jvt::CStringW& jid, const orva_data::SubscribeReqDBRecord_s& record) { NotBuilt("COrvaMessengerData::UpdateSubscribeRequestOfJID"); (void)jid; (void)record; return false; }
bool COrvaMessengerData::RemoveSubscribeRequest(int32_t requestId) { NotBuilt("COrvaMessengerData::RemoveSubscribeRequest"); (void)requestId; return false; }
int32_t COrvaMessengerData::VisitSubscribeRequests() { NotBuilt("COrvaMessengerData::VisitSubscribeRequests"); return 0; }
int32_t COrvaMessengerData::CountUnreadSubscribeRequests() { NotBuilt("COrvaMessengerData::CountUnreadSubscribeRequests"); return 0; }
int32_t COrvaMessengerData::CountOpenSubscribeRequests(int32_t kind) { NotBuilt("COrvaMessengerData::CountOpenSubscribeRequests"); (void)kind; return 0; }
void COrvaMessengerData::SortSubscribeRequests() { NotBuilt("COrvaMessengerData::SortSubscribeRequests"); }
CMessengerBuddyGroup* COrvaMessengerData::GetBuddyGroupAt(int32_t index) { NotBuilt("COrvaMessengerData::GetBuddyGroupAt"); (void)index; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::FindBuddyGroupByLocalID(int32_t localId) { NotBuilt("COrvaMessengerData::FindBuddyGroupByLocalID"); (void)localId; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::GetBuddyGroupByLocalIDString(const Jvt::CStringW& localIdText) { NotBuilt("COrvaMessengerData::GetBuddyGroupByLocalIDString"); (void)localIdText; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::FindBuddyGroupByGroupID(const Jvt::CStringW& serverGroupId) { NotBuilt("COrvaMessengerData::FindBuddyGroupByGroupID"); (void)serverGroupId; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::FindBuddyGroup(const Jvt::CStringW& name, const Jvt::CStringW& serverGroupId) { NotBuilt("COrvaMessengerData::FindBuddyGroup"); (void)name; (void)serverGroupId; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::GetBuddyGroupByType(int32_t type, const Jvt::CStringW& robotDomain) { NotBuilt("COrvaMessengerData::GetBuddyGroupByType"); (void)type; (void)robotDomain; return nullptr; }
bool COrvaMessengerData::GetRobotBuddyGroups(std::vector<CMessengerBuddyGroup*>& out) { NotBuilt("COrvaMessengerData::GetRobotBuddyGroups"); (void)out; return false; }
void COrvaMessengerData::GetPersonalBuddyGroups(std::vector<CMessengerBuddyGroup*>& out) { NotBuilt("COrvaMessengerData::GetPersonalBuddyGroups"); (void)out; }
bool COrvaMessengerData::GetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, std::vector<CMessengerBuddyGroup*>& out) { NotBuilt("COrvaMessengerData::GetBuddyGroupsOfBuddy"); (void)jid; (void)out; return false; }
bool COrvaMessengerData::FindBuddyGroupNameOfBuddy(const Jvt::CStringW& jid, Jvt::CStringW& outName, bool includeLarge, bool includeRobots) { NotBuilt("COrvaMessengerData::FindBuddyGroupNameOfBuddy"); (void)jid; (void)outName; (void)includeLarge; (void)includeRobots; return false; }
bool COrvaMessengerData::IsAnyBuddyGroupLarge() { NotBuilt("COrvaMessengerData::IsAnyBuddyGroupLarge"); return false; }
CMessengerBuddyGroup* COrvaMessengerData::GetFriendsBuddyGroup() { NotBuilt("COrvaMessengerData::GetFriendsBuddyGroup"); return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::GetAutoAcceptBuddyGroup(int32_t create) { NotBuilt("COrvaMessengerData::GetAutoAcceptBuddyGroup"); (void)create; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::GetFavoritesBuddyGroup(int32_t create) { NotBuilt("COrvaMessengerData::GetFavoritesBuddyGroup"); (void)create; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::GetAddressBookBuddyGroup(int32_t create) { NotBuilt("COrvaMessengerData::GetAddressBookBuddyGroup"); (void)create; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::CreateBuddyGroup(const Jvt::CStringW& name, const Jvt::CStringW& serverGroupId, int32_t type) { NotBuilt("COrvaMessengerData::CreateBuddyGroup"); (void)name; (void)serverGroupId; (void)type; return nullptr; }
bool COrvaMessengerData::ParseBuddyGroupName(const Jvt::CStringW& rawName, BuddyGroupNameInfo_s& out) { NotBuilt("COrvaMessengerData::ParseBuddyGroupName"); (void)rawName; (void)out; return false; }
CMessengerBuddyGroup* COrvaMessengerData::CheckBuddyGroup(const Jvt::CStringW& rawName) { NotBuilt("COrvaMessengerData::CheckBuddyGroup"); (void)rawName; return nullptr; }
void COrvaMessengerData::RenameBuddyGroup(const Jvt::CStringW& serverGroupId, const Jvt::CStringW& newName) { NotBuilt("COrvaMessengerData::RenameBuddyGroup"); (void)serverGroupId; (void)newName; }
void COrvaMessengerData::AddBuddyToGroupInDB(CMessengerBuddyGroup* group, const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::AddBuddyToGroupInDB"); (void)group; (void)jid; }
void COrvaMessengerData::RemoveBuddyFromGroupInDB(CMessengerBuddyGroup* group, const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::RemoveBuddyFromGroupInDB"); (void)group; (void)jid; }
void COrvaMessengerData::NotifyBuddyGroupMemberChanged(CMessengerBuddyGroup* group, const Jvt::CStringW& jid, int32_t added) { NotBuilt("COrvaMessengerData::NotifyBuddyGroupMemberChanged"); (void)group; (void)jid; (void)added; }
void COrvaMessengerData::AddBuddyToBuddyGroup(COrvaBuddy* buddy, CMessengerBuddyGroup* group) { NotBuilt("COrvaMessengerData::AddBuddyToBuddyGroup"); (void)buddy; (void)group; }
bool COrvaMessengerData::AddBuddyToFavorites(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::AddBuddyToFavorites"); (void)jid; return false; }
bool COrvaMessengerData::AddBuddyToAutoAccept(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::AddBuddyToAutoAccept"); (void)jid; return false; }
bool COrvaMessengerData::RemoveBuddyFromFavorites(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::RemoveBuddyFromFavorites"); (void)jid; return false; }
bool COrvaMessengerData::RemoveBuddyFromAutoAccept(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::RemoveBuddyFromAutoAccept"); (void)jid; return false; }
void COrvaMessengerData::AddBuddyToFriendBuddyGroupInMemCache(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::AddBuddyToFriendBuddyGroupInMemCache"); (void)jid; }
void COrvaMessengerData::AddBuddyToFriendBuddyGroupInDB(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::AddBuddyToFriendBuddyGroupInDB"); (void)jid; }
CMessengerBuddyGroup* COrvaMessengerData::RemoveBuddyFromBuddyGroup(CMessengerBuddyGroup* group, const Jvt::CStringW& jid, int32_t unsubscribed) { NotBuilt("COrvaMessengerData::RemoveBuddyFromBuddyGroup"); (void)group; (void)jid; (void)unsubscribed; return nullptr; }
CMessengerBuddyGroup* COrvaMessengerData::RemoveBuddyFromFriendsGroup(const Jvt::CStringW& jid, int32_t unsubscribed) { NotBuilt("COrvaMessengerData::RemoveBuddyFromFriendsGroup"); (void)jid; (void)unsubscribed; return nullptr; }
void COrvaMessengerData::ApplyBuddyGroupsOfBuddy(const Jvt::CStringW& jid, const std::vector<Jvt::CStringW>& rawNames, int32_t keep, std::set<Jvt::CStringW>& outLocalIds) { NotBuilt("COrvaMessengerData::ApplyBuddyGroupsOfBuddy"); (void)jid; (void)rawNames; (void)keep; (void)outLocalIds; }
bool COrvaMessengerData::RemoveBuddyGroup(CMessengerBuddyGroup* group) { NotBuilt("COrvaMessengerData::RemoveBuddyGroup"); (void)group; return false; }
bool COrvaMessengerData::IsCompanyContact(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsCompanyContact"); (void)jid; return false; }
bool COrvaMessengerData::IsSeverSidePhoneContact(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsSeverSidePhoneContact"); (void)jid; return false; }
bool COrvaMessengerData::CanSubscribeBuddy(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::CanSubscribeBuddy"); (void)jid; return false; }
bool COrvaMessengerData::IsFriendGroupContact(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsFriendGroupContact"); (void)jid; return false; }
bool COrvaMessengerData::LocalStrictSearchBuddies(const LocalBuddySearchRequest_s& request, std::set<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::LocalStrictSearchBuddies"); (void)request; (void)out; return false; }
bool COrvaMessengerData::LocalStrictSearchBuddyObjects(const LocalBuddySearchRequest_s& request, std::set<IOrvaBuddy*>& out) { NotBuilt("COrvaMessengerData::LocalStrictSearchBuddyObjects"); (void)request; (void)out; return false; }
bool COrvaMessengerData::GetCompanyBuddies(std::set<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::GetCompanyBuddies"); (void)out; return false; }
bool COrvaMessengerData::GetSessionBuddies(std::vector<IOrvaBuddy*>& out) { NotBuilt("COrvaMessengerData::GetSessionBuddies"); (void)out; return false; }
bool COrvaMessengerData::SearchBuddyGroupMembers(const Jvt::CStringW& keyword, std::set<Jvt::CStringW>& out, const Jvt::CStringW& groupFilter) { NotBuilt("COrvaMessengerData::SearchBuddyGroupMembers"); (void)keyword; (void)out; (void)groupFilter; return false; }
bool COrvaMessengerData::SearchGroupSessions(const Jvt::CStringW& myNotesLabel, const Jvt::CStringW& keyword, std::vector<Jvt::CStringW>& out, int32_t includeMyNotes) { NotBuilt("COrvaMessengerData::SearchGroupSessions"); (void)myNotesLabel; (void)keyword; (void)out; (void)includeMyNotes; return false; }
bool COrvaMessengerData::SearchSessionsByKeyword(const Jvt::CStringW& keyword, std::vector<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::SearchSessionsByKeyword"); (void)keyword; (void)out; return false; }
bool COrvaMessengerData::SearchGroupMembers(const LocalBuddySearchRequest_s& request, std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& out) { NotBuilt("COrvaMessengerData::SearchGroupMembers"); (void)request; (void)out; return false; }
bool COrvaMessengerData::GetOnlineAvailableAlertBuddies(std::vector<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::GetOnlineAvailableAlertBuddies"); (void)out; return false; }
bool COrvaMessengerData::FindGroupWithMembers(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outGroupId) { NotBuilt("COrvaMessengerData::FindGroupWithMembers"); (void)jids; (void)outGroupId; return false; }
bool COrvaMessengerData::GetAllRobotBuddies(std::vector<IOrvaBuddy*>& out, const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::GetAllRobotBuddies"); (void)out; (void)sessionId; return false; }
bool COrvaMessengerData::BuddyGroupUpdated(const BuddyGroupInfo_s& info, std::vector<BuddyGroupChange_s>& outChanges) { NotBuilt("COrvaMessengerData::BuddyGroupUpdated"); (void)info; (void)outChanges; return false; }
CMessengerBuddyGroup* COrvaMessengerData::GetLocalBuddyGroup(const BuddyGroupInfo_s& info) { NotBuilt("COrvaMessengerData::GetLocalBuddyGroup"); (void)info; return nullptr; }
void COrvaMessengerData::GetNeedDownloadAvatarRobots(std::map<Jvt::CStringW, Jvt::CStringW>& out, const BuddyGroupInfo_s& info) { NotBuilt("COrvaMessengerData::GetNeedDownloadAvatarRobots"); (void)out; (void)info; }
bool COrvaMessengerData::SaveGroupBuddiesByDiffInfo(std::vector<BuddyGroupChange_s>& outChanges, CMessengerBuddyGroup* group, const BuddyGroupInfo_s& info) { NotBuilt("COrvaMessengerData::SaveGroupBuddiesByDiffInfo"); (void)outChanges; (void)group; (void)info; return false; }
bool COrvaMessengerData::SaveGroupBuddyInfo(const GroupBuddyInfo_s& member, CMessengerBuddyGroup* group) { NotBuilt("COrvaMessengerData::SaveGroupBuddyInfo"); (void)member; (void)group; return false; }
void COrvaMessengerData::SaveGroupBuddyInfo_UpdateBuddy(const GroupBuddyInfo_s& member, CMessengerBuddyGroup* group) { NotBuilt("COrvaMessengerData::SaveGroupBuddyInfo_UpdateBuddy"); (void)member; (void)group; }
void COrvaMessengerData::RemoveRobotsNotListed(const BuddyGroupInfo_s& info, CMessengerBuddyGroup* group) { NotBuilt("COrvaMessengerData::RemoveRobotsNotListed"); (void)info; (void)group; }
int32_t COrvaMessengerData::SaveBuddyGroupToDB(CMessengerBuddyGroup* group) { NotBuilt("COrvaMessengerData::SaveBuddyGroupToDB"); (void)group; return 0; }
int32_t COrvaMessengerData::SyncGroupBuddies_SaveSessionID(const Jvt::CStringW& text) { NotBuilt("COrvaMessengerData::SyncGroupBuddies_SaveSessionID"); (void)text; return 0; }
int32_t COrvaMessengerData::SyncGroupBuddies_GetSessionID(Jvt::CStringW& out) { NotBuilt("COrvaMessengerData::SyncGroupBuddies_GetSessionID"); (void)out; return 0; }
int32_t COrvaMessengerData::SyncGroupBuddies_SaveCursorContext(const Jvt::CStringW& text) { NotBuilt("COrvaMessengerData::SyncGroupBuddies_SaveCursorContext"); (void)text; return 0; }
int32_t COrvaMessengerData::SyncGroupBuddies_GetCursorContext(Jvt::CStringW& out) { NotBuilt("COrvaMessengerData::SyncGroupBuddies_GetCursorContext"); (void)out; return 0; }
void COrvaMessengerData::SyncGroupBuddies_ResetContext() { NotBuilt("COrvaMessengerData::SyncGroupBuddies_ResetContext"); }
bool COrvaMessengerData::SyncGroupBuddies_ApplyTransitionData(int32_t updatedFromOldSession, int32_t addMissingInfos) { NotBuilt("COrvaMessengerData::SyncGroupBuddies_ApplyTransitionData"); (void)updatedFromOldSession; (void)addMissingInfos; return false; }
bool COrvaMessengerData::WipeWebFileInfoByID(const Jvt::CStringW& webFileId) { NotBuilt("COrvaMessengerData::WipeWebFileInfoByID"); (void)webFileId; return false; }
bool COrvaMessengerData::AddFileDownloadInfo(IOrvaFile* file) { NotBuilt("COrvaMessengerData::AddFileDownloadInfo"); (void)file; return false; }
bool COrvaMessengerData::AddDownloadInfo(COrvaFileDownloadInfo* info) { NotBuilt("COrvaMessengerData::AddDownloadInfo"); (void)info; return false; }
bool COrvaMessengerData::UpdateFileDownloadInfo(IOrvaFile* file) { NotBuilt("COrvaMessengerData::UpdateFileDownloadInfo"); (void)file; return false; }
bool COrvaMessengerData::UpdateDownloadInfo(COrvaFileDownloadInfo* info) { NotBuilt("COrvaMessengerData::UpdateDownloadInfo"); (void)info; return false; }
bool COrvaMessengerData::AddShareInfo(COrvaFileShareInfo* info) { NotBuilt("COrvaMessengerData::AddShareInfo"); (void)info; return false; }
bool COrvaMessengerData::UpdateShareInfo(COrvaFileShareInfo* info) { NotBuilt("COrvaMessengerData::UpdateShareInfo"); (void)info; return false; }
bool COrvaMessengerData::OverrideFileShareInfo(COrvaFileShareInfo* info) { NotBuilt("COrvaMessengerData::OverrideFileShareInfo"); (void)info; return false; }
bool COrvaMessengerData::AddShareInfoOfFile(IOrvaFile* file) { NotBuilt("COrvaMessengerData::AddShareInfoOfFile"); (void)file; return false; }
bool COrvaMessengerData::RemoveShareAction(COrvaFileShareAction* action) { NotBuilt("COrvaMessengerData::RemoveShareAction"); (void)action; return false; }
void COrvaMessengerData::BeforeMsgFileDeleted(IOrvaFile* file) { NotBuilt("COrvaMessengerData::BeforeMsgFileDeleted"); (void)file; }
bool COrvaMessengerData::OverrideAddWebFiles(const Jvt::CStringW& key, const std::vector<IOrvaFile*>& files) { NotBuilt("COrvaMessengerData::OverrideAddWebFiles"); (void)key; (void)files; return false; }
bool COrvaMessengerData::GetFileRecordsByFileID(std::vector<orva_data::FileDBRecord_s>& out, const Jvt::CStringW& webFileId) { NotBuilt("COrvaMessengerData::GetFileRecordsByFileID"); (void)out; (void)webFileId; return false; }
bool COrvaMessengerData::GetWebFileRecordsByID(std::vector<orva_data::WebFileInfo_s>& out, const Jvt::CStringW& webFileId) { NotBuilt("COrvaMessengerData::GetWebFileRecordsByID"); (void)out; (void)webFileId; return false; }
bool COrvaMessengerData::AddToBlackList(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::AddToBlackList"); (void)jids; return false; }
bool COrvaMessengerData::RemoveFromBlackList(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::RemoveFromBlackList"); (void)jids; return false; }
bool COrvaMessengerData::BlackList_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlackList_NotifyFetch"); (void)error; (void)jids; return false; }
bool COrvaMessengerData::IsSavedSession(const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::IsSavedSession"); (void)sessionId; return false; }
bool COrvaMessengerData::AddToSavedList(const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::AddToSavedList"); (void)sessionIds; return false; }
bool COrvaMessengerData::RemoveFromSavedList(const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::RemoveFromSavedList"); (void)sessionIds; return false; }
bool COrvaMessengerData::SavedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::SavedSessions_NotifyFetch"); (void)error; (void)sessionIds; return false; }
bool COrvaMessengerData::SavedSessions_ShouldStore(int64_t now) { NotBuilt("COrvaMessengerData::SavedSessions_ShouldStore"); (void)now; return false; }
bool COrvaMessengerData::LastOpenedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::LastOpenedSessions_NotifyFetch"); (void)error; (void)sessionIds; return false; }
bool COrvaMessengerData::BlockUsers_Add(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlockUsers_Add"); (void)jids; return false; }
bool COrvaMessengerData::BlockUsers_Remove(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlockUsers_Remove"); (void)jids; return false; }
bool COrvaMessengerData::BlockUsers_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlockUsers_NotifyFetch"); (void)error; (void)jids; return false; }
bool COrvaMessengerData::BlockUsers_NotifyStore(int32_t error, std::vector<Jvt::CStringW>& outAdded, std::vector<Jvt::CStringW>& outRemoved) { NotBuilt("COrvaMessengerData::BlockUsers_NotifyStore"); (void)error; (void)outAdded; (void)outRemoved; return false; }
bool COrvaMessengerData::BlockUsers_NotifyPush(const BlockUsersPush_s& push, std::vector<Jvt::CStringW>& outAdded, std::vector<Jvt::CStringW>& outRemoved) { NotBuilt("COrvaMessengerData::BlockUsers_NotifyPush"); (void)push; (void)outAdded; (void)outRemoved; return false; }
bool COrvaMessengerData::BlockUsers_ShouldStore(int64_t now) { NotBuilt("COrvaMessengerData::BlockUsers_ShouldStore"); (void)now; return false; }
bool COrvaMessengerData::BlockAll_Set(int32_t action, int32_t blockAll, int32_t night) { NotBuilt("COrvaMessengerData::BlockAll_Set"); (void)action; (void)blockAll; (void)night; return false; }
bool COrvaMessengerData::BlockAll_Get(int32_t& outAction, int32_t& outBlockAll, int32_t& outNight, int32_t& outHourStart, int32_t& outHourEnd) { NotBuilt("COrvaMessengerData::BlockAll_Get"); (void)outAction; (void)outBlockAll; (void)outNight; (void)outHourStart; (void)outHourEnd; return false; }
bool COrvaMessengerData::BlockAll_NotifyFetch(int32_t error, int32_t fetchedAction) { NotBuilt("COrvaMessengerData::BlockAll_NotifyFetch"); (void)error; (void)fetchedAction; return false; }
bool COrvaMessengerData::IsInLocalListA(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsInLocalListA"); (void)jid; return false; }
bool COrvaMessengerData::IsInLocalListB(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsInLocalListB"); (void)jid; return false; }
bool COrvaMessengerData::SetInLocalListA(const Jvt::CStringW& jid, int32_t add) { NotBuilt("COrvaMessengerData::SetInLocalListA"); (void)jid; (void)add; return false; }
bool COrvaMessengerData::SetInLocalListB(const Jvt::CStringW& jid, int32_t add) { NotBuilt("COrvaMessengerData::SetInLocalListB"); (void)jid; (void)add; return false; }
bool COrvaMessengerData::LoadLocalListA() { NotBuilt("COrvaMessengerData::LoadLocalListA"); return false; }
bool COrvaMessengerData::LoadLocalListB() { NotBuilt("COrvaMessengerData::LoadLocalListB"); return false; }
bool COrvaMessengerData::IsSessionOptionSet(const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::IsSessionOptionSet"); (void)sessionId; return false; }
bool COrvaMessengerData::SetSessionOption(const Jvt::CStringW& sessionId, int32_t on) { NotBuilt("COrvaMessengerData::SetSessionOption"); (void)sessionId; (void)on; return false; }
bool COrvaMessengerData::GetCachedValuePair(int32_t& outFirst, int32_t& outSecond) { NotBuilt("COrvaMessengerData::GetCachedValuePair"); (void)outFirst; (void)outSecond; return false; }
void COrvaMessengerData::OnGetMyVCard(const tqn_xmpp::VCardInfo_s& vcard) { NotBuilt("COrvaMessengerData::OnGetMyVCard"); (void)vcard; }
void COrvaMessengerData::InitMyAccountList(const Jvt::CStringW& accountList) { NotBuilt("COrvaMessengerData::InitMyAccountList"); (void)accountList; }
bool COrvaMessengerData::SetMyPresence(const std::pair<int32_t, int32_t>& presence) { NotBuilt("COrvaMessengerData::SetMyPresence"); (void)presence; return false; }
void COrvaMessengerData::ResetLoginResource() { NotBuilt("COrvaMessengerData::ResetLoginResource"); }
int32_t COrvaMessengerData::SaveMyPendingMetrics(const Jvt::CStringW& text) { NotBuilt("COrvaMessengerData::SaveMyPendingMetrics"); (void)text; return 0; }
int32_t COrvaMessengerData::LoadMyPendingMetrics(Jvt::CStringW& out) { NotBuilt("COrvaMessengerData::LoadMyPendingMetrics"); (void)out; return 0; }
int32_t COrvaMessengerData::SaveMyMetricsCache(const Jvt::CStringW& text) { NotBuilt("COrvaMessengerData::SaveMyMetricsCache"); (void)text; return 0; }
int32_t COrvaMessengerData::LoadMyMetricsCache(Jvt::CStringW& out) { NotBuilt("COrvaMessengerData::LoadMyMetricsCache"); (void)out; return 0; }
int32_t COrvaMessengerData::SaveMyOptionFlags(int64_t flags) { NotBuilt("COrvaMessengerData::SaveMyOptionFlags"); (void)flags; return 0; }
int32_t COrvaMessengerData::QueryMyOptionFlags(int64_t& outFlags) { NotBuilt("COrvaMessengerData::QueryMyOptionFlags"); (void)outFlags; return 0; }
int32_t COrvaMessengerData::GetMyNotesFlag() { NotBuilt("COrvaMessengerData::GetMyNotesFlag"); return 0; }
int32_t COrvaMessengerData::SetMyNotesFlag() { NotBuilt("COrvaMessengerData::SetMyNotesFlag"); return 0; }
int32_t COrvaMessengerData::QueryStoredFlag() { NotBuilt("COrvaMessengerData::QueryStoredFlag"); return 0; }
int64_t COrvaMessengerData::GetMUCVersionFetchTime() { NotBuilt("COrvaMessengerData::GetMUCVersionFetchTime"); return 0; }
void COrvaMessengerData::SetMUCVersionFetchTimeNow() { NotBuilt("COrvaMessengerData::SetMUCVersionFetchTimeNow"); }
int32_t COrvaMessengerData::WriteContactCacheRecord(const Jvt::CStringW& jid, const orva_data::FriendshipInfo_s& record, int32_t value) { NotBuilt("COrvaMessengerData::WriteContactCacheRecord"); (void)jid; (void)record; (void)value; return 0; }
bool COrvaMessengerData::AddAcceptedCertItem(const AcceptedCertItem_s& item) { NotBuilt("COrvaMessengerData::AddAcceptedCertItem"); (void)item; return false; }
bool COrvaMessengerData::ReadAcceptedCertItems() { NotBuilt("COrvaMessengerData::ReadAcceptedCertItems"); return false; }
bool COrvaMessengerData::GetAcceptedCertTexts(std::vector<Jvt::CStringA>& out) { NotBuilt("COrvaMessengerData::GetAcceptedCertTexts"); (void)out; return false; }
void COrvaMessengerData::CreateRoomSystemBuddies(const std::vector<Jvt::CStringW>& names) { NotBuilt("COrvaMessengerData::CreateRoomSystemBuddies"); (void)names; }
int32_t COrvaMessengerData::AddAvailableAlertBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& valueText) { NotBuilt("COrvaMessengerData::AddAvailableAlertBuddy"); (void)jid; (void)valueText; return 0; }
int32_t COrvaMessengerData::UpdateAvailableAlertBuddy(const AvailableAlertEntry_s& record) { NotBuilt("COrvaMessengerData::UpdateAvailableAlertBuddy"); (void)record; return 0; }
bool COrvaMessengerData::QueryAvailableAlertBuddyAll(std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& out) { NotBuilt("COrvaMessengerData::QueryAvailableAlertBuddyAll"); (void)out; return false; }
bool COrvaMessengerData::IsSessionMarkedAsDeleted(const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::IsSessionMarkedAsDeleted"); (void)sessionId; return false; }
bool COrvaMessengerData::MarkAsDelete_Remove(const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::MarkAsDelete_Remove"); (void)sessionId; return false; }
void COrvaMessengerData::GetDefaultRecentChatSessions(int32_t count, std::vector<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::GetDefaultRecentChatSessions"); (void)count; (void)out; }
void COrvaMessengerData::LoadGroupMembers(IOrvaGroup* group) { NotBuilt("COrvaMessengerData::LoadGroupMembers"); (void)group; }
bool COrvaMessengerData::InitGroupMemberFromDB(COrvaGroup* group) { NotBuilt("COrvaMessengerData::InitGroupMemberFromDB"); (void)group; return false; }
void COrvaMessengerData::SaveBuddy(COrvaBuddy* buddy) { NotBuilt("COrvaMessengerData::SaveBuddy"); (void)buddy; }
bool COrvaMessengerData::StartLocalSearchMigration() { NotBuilt("COrvaMessengerData::StartLocalSearchMigration"); return false; }

}  // namespace ns_orva_messager

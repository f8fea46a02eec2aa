// The data model's operations that are not built yet. Each answers its missing value (0,
// false, null, empty or nothing) and writes one level-3 line per operation and process that
// names it. A change that builds an operation moves its definition out of this file.
#include <set>

#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"

namespace ns_orva_messager {

// The answer is the same for every JID, an empty one included, so false here says nothing about
// the buddy's organisation. The cast to void marks a parameter as deliberately unused and has no
// run-time effect; the same holds for the casts in the definitions below. The text given to
// NotBuilt is typed by hand, so renaming a method means changing its string too.
bool COrvaMessengerData::IsSameOrgBuddy(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsSameOrgBuddy"); (void)jid; return false; }
// The question is put negatively, so false reads as "not known to be in another unit". Together
// with the false of IsSameOrgBuddy, one JID gets two answers that don't complement each other;
// neither may be derived by negating the other.
bool COrvaMessengerData::IsNotSameOrgUnitReally(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsNotSameOrgUnitReally"); (void)jid; return false; }
// Neither the group nor the time is looked at: now = 0 and a current time both give false.
bool COrvaMessengerData::CheckGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t now) { NotBuilt("COrvaMessengerData::CheckGroupTimeStamp"); (void)groupJid; (void)now; return false; }
// The time is not kept, so a CheckGroupTimeStamp that follows answers the same as before the call.
bool COrvaMessengerData::SetGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t time) { NotBuilt("COrvaMessengerData::SetGroupTimeStamp"); (void)groupJid; (void)time; return false; }
// False tells the caller that the text was not taken; the caller still holds the only copy this
// call knows of.
bool COrvaMessengerData::SetSessionText(const Jvt::CStringW& sessionId, const Jvt::CStringW& text) { NotBuilt("COrvaMessengerData::SetSessionText"); (void)sessionId; (void)text; return false; }
// outText is not cleared. A caller that passes a string already holding "abc" still has "abc"
// afterwards, so the return value must be tested before the string is used.
bool COrvaMessengerData::GetSessionText(const Jvt::CStringW& sessionId, Jvt::CStringW& outText) { NotBuilt("COrvaMessengerData::GetSessionText"); (void)sessionId; (void)outText; return false; }
// Null is the ordinary answer for every JID and kind, so the result has to be tested before it is
// dereferenced.
IOrvaSubscribeRequest* COrvaMessengerData::FindSubscribeRequest(const Jvt::CStringW& jid, int32_t requestKind) { NotBuilt("COrvaMessengerData::FindSubscribeRequest"); (void)jid; (void)requestKind; return nullptr; }
// Nothing is appended and nothing is cleared: a vector that comes in with two JIDs leaves with the
// same two.
bool COrvaMessengerData::GetPendingRequestJIDs(std::vector<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::GetPendingRequestJIDs"); (void)out; return false; }
// No result reports that nothing was read; the level-3 line is the only sign. Code that runs after
// it can't take the requests as loaded.
void COrvaMessengerData::ReadData_SubscribeReqs() { NotBuilt("COrvaMessengerData::ReadData_SubscribeReqs"); }
void COrvaMessengerData::ReadData_SubscribePendingReqSyncToBGMCache() { NotBuilt("COrvaMessengerData::ReadData_SubscribePendingReqSyncToBGMCache"); }
// Null comes back for a new request and for an update alike, and outUnchanged keeps the value the
// caller gave it. The caller should set outUnchanged before the call and read it only when the
// pointer is not null, because no value written here tells "unchanged" from "added".
IOrvaSubscribeRequest* COrvaMessengerData::AddOrUpdateSubscribeRequest(int32_t& outUnchanged, const Jvt::CStringW& jid, int32_t kind, const Jvt::CStringW& message, const Jvt::Time& time, int32_t status, int32_t flag) { NotBuilt("COrvaMessengerData::AddOrUpdateSubscribeRequest"); (void)outUnchanged; (void)jid; (void)kind; (void)message; (void)time; (void)status; (void)flag; return nullptr; }
// The record is only borrowed for the call; no field of it is read or kept.
bool COrvaMessengerData::UpdateSubscribeRequestOfJID(const Jvt::CStringW& jid, const orva_data::SubscribeReqDBRecord_s& record) { NotBuilt("COrvaMessengerData::UpdateSubscribeRequestOfJID"); (void)jid; (void)record; return false; }
// False is given for every id, so it can't be used to tell an unknown request from one that could
// not be removed.
bool COrvaMessengerData::RemoveSubscribeRequest(int32_t requestId) { NotBuilt("COrvaMessengerData::RemoveSubscribeRequest"); (void)requestId; return false; }
// Zero is the result with no request looked at.
int32_t COrvaMessengerData::VisitSubscribeRequests() { NotBuilt("COrvaMessengerData::VisitSubscribeRequests"); return 0; }
// Zero means no unread requests are reported, so a total that adds this count to others is not
// changed by it.
int32_t COrvaMessengerData::CountUnreadSubscribeRequests() { NotBuilt("COrvaMessengerData::CountUnreadSubscribeRequests"); return 0; }
// The kind makes no difference: the count is 0 for each value, negative ones included.
int32_t COrvaMessengerData::CountOpenSubscribeRequests(int32_t kind) { NotBuilt("COrvaMessengerData::CountOpenSubscribeRequests"); (void)kind; return 0; }
// No order is established, so a reader of the requests can't rely on one after this call.
void COrvaMessengerData::SortSubscribeRequests() { NotBuilt("COrvaMessengerData::SortSubscribeRequests"); }
bool COrvaMessengerData::IsCompanyContact(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsCompanyContact"); (void)jid; return false; }
// The spelling "Sever" belongs to the method's name and is repeated in the logged string; a search
// of the log has to use the same spelling.
bool COrvaMessengerData::IsSeverSidePhoneContact(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsSeverSidePhoneContact"); (void)jid; return false; }
// False is the refusing answer: a caller that offers a subscription only on true offers none.
bool COrvaMessengerData::CanSubscribeBuddy(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::CanSubscribeBuddy"); (void)jid; return false; }
bool COrvaMessengerData::IsFriendGroupContact(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsFriendGroupContact"); (void)jid; return false; }
// The set is neither filled nor emptied. A caller that gathers several searches in one set keeps
// what the earlier ones found, and false says that this one added nothing.
bool COrvaMessengerData::LocalStrictSearchBuddies(const LocalBuddySearchRequest_s& request, std::set<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::LocalStrictSearchBuddies"); (void)request; (void)out; return false; }
// The same contract as LocalStrictSearchBuddies, with buddy pointers in place of JIDs; no pointer
// is put into the set, so no question of ownership arises from the call.
bool COrvaMessengerData::LocalStrictSearchBuddyObjects(const LocalBuddySearchRequest_s& request, std::set<IOrvaBuddy*>& out) { NotBuilt("COrvaMessengerData::LocalStrictSearchBuddyObjects"); (void)request; (void)out; return false; }
bool COrvaMessengerData::GetCompanyBuddies(std::set<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::GetCompanyBuddies"); (void)out; return false; }
bool COrvaMessengerData::GetSessionBuddies(std::vector<IOrvaBuddy*>& out) { NotBuilt("COrvaMessengerData::GetSessionBuddies"); (void)out; return false; }
// The group filter comes after the output set in the parameter list, unlike the usual inputs-first
// order, and both strings have the same type, so swapping keyword and filter would compile without
// complaint.
bool COrvaMessengerData::SearchBuddyGroupMembers(const Jvt::CStringW& keyword, std::set<Jvt::CStringW>& out, const Jvt::CStringW& groupFilter) { NotBuilt("COrvaMessengerData::SearchBuddyGroupMembers"); (void)keyword; (void)out; (void)groupFilter; return false; }
// The label and the keyword are both strings and stand side by side, the label first.
// includeMyNotes is an integer flag and has no influence on the answer.
bool COrvaMessengerData::SearchGroupSessions(const Jvt::CStringW& myNotesLabel, const Jvt::CStringW& keyword, std::vector<Jvt::CStringW>& out, int32_t includeMyNotes) { NotBuilt("COrvaMessengerData::SearchGroupSessions"); (void)myNotesLabel; (void)keyword; (void)out; (void)includeMyNotes; return false; }
bool COrvaMessengerData::SearchSessionsByKeyword(const Jvt::CStringW& keyword, std::vector<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::SearchSessionsByKeyword"); (void)keyword; (void)out; return false; }
// Each result would be a pair of two strings of one type, so the compiler can't catch a mix-up of
// first and second.
bool COrvaMessengerData::SearchGroupMembers(const LocalBuddySearchRequest_s& request, std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& out) { NotBuilt("COrvaMessengerData::SearchGroupMembers"); (void)request; (void)out; return false; }
bool COrvaMessengerData::GetOnlineAvailableAlertBuddies(std::vector<Jvt::CStringW>& out) { NotBuilt("COrvaMessengerData::GetOnlineAvailableAlertBuddies"); (void)out; return false; }
// outGroupId keeps its earlier content. False with an empty list and false with a full list are
// the same answer, so a caller can't read it as proof that no such group exists.
bool COrvaMessengerData::FindGroupWithMembers(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outGroupId) { NotBuilt("COrvaMessengerData::FindGroupWithMembers"); (void)jids; (void)outGroupId; return false; }
bool COrvaMessengerData::GetAllRobotBuddies(std::vector<IOrvaBuddy*>& out, const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::GetAllRobotBuddies"); (void)out; (void)sessionId; return false; }
// The list is not applied even in part: false holds for all the JIDs together, and an empty list
// gets false as well.
bool COrvaMessengerData::AddToBlackList(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::AddToBlackList"); (void)jids; return false; }
bool COrvaMessengerData::RemoveFromBlackList(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::RemoveFromBlackList"); (void)jids; return false; }
// The error code is not examined, so a successful fetch and a failed one both end in false and the
// fetched JIDs are not kept.
bool COrvaMessengerData::BlackList_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlackList_NotifyFetch"); (void)error; (void)jids; return false; }
bool COrvaMessengerData::IsSavedSession(const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::IsSavedSession"); (void)sessionId; return false; }
bool COrvaMessengerData::AddToSavedList(const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::AddToSavedList"); (void)sessionIds; return false; }
bool COrvaMessengerData::RemoveFromSavedList(const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::RemoveFromSavedList"); (void)sessionIds; return false; }
bool COrvaMessengerData::SavedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::SavedSessions_NotifyFetch"); (void)error; (void)sessionIds; return false; }
// False is the answer for any time, so a caller that stores only on true starts no store.
bool COrvaMessengerData::SavedSessions_ShouldStore(int64_t now) { NotBuilt("COrvaMessengerData::SavedSessions_ShouldStore"); (void)now; return false; }
bool COrvaMessengerData::LastOpenedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds) { NotBuilt("COrvaMessengerData::LastOpenedSessions_NotifyFetch"); (void)error; (void)sessionIds; return false; }
bool COrvaMessengerData::BlockUsers_Add(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlockUsers_Add"); (void)jids; return false; }
bool COrvaMessengerData::BlockUsers_Remove(const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlockUsers_Remove"); (void)jids; return false; }
bool COrvaMessengerData::BlockUsers_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids) { NotBuilt("COrvaMessengerData::BlockUsers_NotifyFetch"); (void)error; (void)jids; return false; }
// Both vectors come back as they went in. A caller that reuses them between calls has to clear
// them itself, or it would take old entries for newly added or removed users.
bool COrvaMessengerData::BlockUsers_NotifyStore(int32_t error, std::vector<Jvt::CStringW>& outAdded, std::vector<Jvt::CStringW>& outRemoved) { NotBuilt("COrvaMessengerData::BlockUsers_NotifyStore"); (void)error; (void)outAdded; (void)outRemoved; return false; }
bool COrvaMessengerData::BlockUsers_NotifyPush(const BlockUsersPush_s& push, std::vector<Jvt::CStringW>& outAdded, std::vector<Jvt::CStringW>& outRemoved) { NotBuilt("COrvaMessengerData::BlockUsers_NotifyPush"); (void)push; (void)outAdded; (void)outRemoved; return false; }
bool COrvaMessengerData::BlockUsers_ShouldStore(int64_t now) { NotBuilt("COrvaMessengerData::BlockUsers_ShouldStore"); (void)now; return false; }
bool COrvaMessengerData::BlockAll_Set(int32_t action, int32_t blockAll, int32_t night) { NotBuilt("COrvaMessengerData::BlockAll_Set"); (void)action; (void)blockAll; (void)night; return false; }
// All five outputs stay unwritten. Plain integers have no default value of their own, so a caller
// has to initialise them or read them only after true.
bool COrvaMessengerData::BlockAll_Get(int32_t& outAction, int32_t& outBlockAll, int32_t& outNight, int32_t& outHourStart, int32_t& outHourEnd) { NotBuilt("COrvaMessengerData::BlockAll_Get"); (void)outAction; (void)outBlockAll; (void)outNight; (void)outHourStart; (void)outHourEnd; return false; }
bool COrvaMessengerData::BlockAll_NotifyFetch(int32_t error, int32_t fetchedAction) { NotBuilt("COrvaMessengerData::BlockAll_NotifyFetch"); (void)error; (void)fetchedAction; return false; }
// List A and list B have separate methods throughout, so a change to the rule of one does not
// carry over to the other.
bool COrvaMessengerData::IsInLocalListA(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsInLocalListA"); (void)jid; return false; }
bool COrvaMessengerData::IsInLocalListB(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsInLocalListB"); (void)jid; return false; }
// The flag add selects between adding and removing, and both directions answer false.
bool COrvaMessengerData::SetInLocalListA(const Jvt::CStringW& jid, int32_t add) { NotBuilt("COrvaMessengerData::SetInLocalListA"); (void)jid; (void)add; return false; }
bool COrvaMessengerData::SetInLocalListB(const Jvt::CStringW& jid, int32_t add) { NotBuilt("COrvaMessengerData::SetInLocalListB"); (void)jid; (void)add; return false; }
// False means the list was not loaded; it is not the answer for a list that loaded and was empty.
bool COrvaMessengerData::LoadLocalListA() { NotBuilt("COrvaMessengerData::LoadLocalListA"); return false; }
bool COrvaMessengerData::LoadLocalListB() { NotBuilt("COrvaMessengerData::LoadLocalListB"); return false; }
bool COrvaMessengerData::IsSessionOptionSet(const Jvt::CStringW& sessionId) { NotBuilt("COrvaMessengerData::IsSessionOptionSet"); (void)sessionId; return false; }
bool COrvaMessengerData::SetSessionOption(const Jvt::CStringW& sessionId, int32_t on) { NotBuilt("COrvaMessengerData::SetSessionOption"); (void)sessionId; (void)on; return false; }
// Both integers keep the caller's values, so 0 and 0 after the call mean only that the caller
// began with zeros.
bool COrvaMessengerData::GetCachedValuePair(int32_t& outFirst, int32_t& outSecond) { NotBuilt("COrvaMessengerData::GetCachedValuePair"); (void)outFirst; (void)outSecond; return false; }

}  // namespace ns_orva_messager

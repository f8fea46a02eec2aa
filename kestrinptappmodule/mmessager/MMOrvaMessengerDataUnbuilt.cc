// The data model's operations that are not built yet. Each answers its missing value (0,
// false, null, empty or nothing) and writes one level-3 line per operation and process that
// names it. A change that builds an operation moves its definition out of this file.
#include <set>

#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"

namespace ns_orva_messager {

bool COrvaMessengerData::IsSameOrgBuddy(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsSameOrgBuddy"); (void)jid; return false; }
bool COrvaMessengerData::IsNotSameOrgUnitReally(const Jvt::CStringW& jid) { NotBuilt("COrvaMessengerData::IsNotSameOrgUnitReally"); (void)jid; return false; }
int32_t COrvaMessengerData::PassThroughMessageOption(int32_t a, int32_t b, int32_t c) { NotBuilt("COrvaMessengerData::PassThroughMessageOption"); (void)a; (void)b; (void)c; return 0; }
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

}  // namespace ns_orva_messager

// The messenger's operations that are not built yet. Each answers its neutral value (0, null,
// empty or nothing) and writes one level-3 line per operation and process that names it. A
// change that builds an operation moves its definition out of this file and its name out of
// the list below. The constructor of the factory here makes no member.
#include <set>
#include <string>

#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {
namespace {

// No member class is part of this build yet.
const char* const kUnbuiltOperations[] = {
    "COrvaMessenger::Messenger_Slot119",
    "COrvaMessenger::Messenger_Slot125",
    "COrvaMessenger::Messenger_Slot126",
    "COrvaMessenger::SetNewRequestFlag",
    "COrvaMessenger::Messenger_Slot205",
    "COrvaMessenger::Messenger_Slot233",
    "COrvaMessenger::Messenger_Slot234",
    "COrvaMessenger::Messenger_Slot235",
    "COrvaMessenger::Messenger_Slot244",
    "COrvaMessenger::Messenger_Slot269",
    "COrvaMessenger::Messenger_Slot270",
    "COrvaMessenger::Messenger_Slot271",
    "COrvaMessenger::Messenger_Slot276",
    "COrvaMessenger::Messenger_Slot285",
    "COrvaMessenger::ChatSessionSink_Slot18",
    "COrvaMessenger::ChatSessionSink_Slot19",
    "COrvaMessenger::OnHistoryLoadCompleted",
    "COrvaMessenger::GetIMChatState",
    "COrvaMessenger::OnGroupSessionRemoved",
    "COrvaMessenger::ContactCacheTimerTick",
    "COrvaMessenger::FileShareTimeoutTick",
    "COrvaMessenger::WSResponse_MessengerValues",
    "COrvaMessenger::WSResponse_SharedResult",
    "COrvaMessenger::SendCallAction",
    "COrvaMessenger::IsBuddyPresenceAvailable",
    "COrvaMessenger::NotifyBuddyJIDUpgraded",
    "COrvaMessenger::ForwardFromNotificationHelper",
};

}  // namespace

std::vector<const char*> COrvaMessenger::UnbuiltOperations() {
  return std::vector<const char*>(std::begin(kUnbuiltOperations), std::end(kUnbuiltOperations));
}


int32_t COrvaMessenger::Messenger_Slot119() { NotBuilt("COrvaMessenger::Messenger_Slot119"); return 0; }
int32_t COrvaMessenger::Messenger_Slot125() { NotBuilt("COrvaMessenger::Messenger_Slot125"); return 0; }
int32_t COrvaMessenger::Messenger_Slot126() { NotBuilt("COrvaMessenger::Messenger_Slot126"); return 0; }
int32_t COrvaMessenger::SetNewRequestFlag(int32_t word) { NotBuilt("COrvaMessenger::SetNewRequestFlag"); (void)word; return 0; }
int32_t COrvaMessenger::Messenger_Slot205() { NotBuilt("COrvaMessenger::Messenger_Slot205"); return 0; }
int32_t COrvaMessenger::Messenger_Slot233() { NotBuilt("COrvaMessenger::Messenger_Slot233"); return 0; }
int32_t COrvaMessenger::Messenger_Slot234() { NotBuilt("COrvaMessenger::Messenger_Slot234"); return 0; }
int32_t COrvaMessenger::Messenger_Slot235() { NotBuilt("COrvaMessenger::Messenger_Slot235"); return 0; }
int32_t COrvaMessenger::Messenger_Slot244() { NotBuilt("COrvaMessenger::Messenger_Slot244"); return 0; }
int32_t COrvaMessenger::Messenger_Slot269() { NotBuilt("COrvaMessenger::Messenger_Slot269"); return 0; }
int32_t COrvaMessenger::Messenger_Slot270() { NotBuilt("COrvaMessenger::Messenger_Slot270"); return 0; }
int32_t COrvaMessenger::Messenger_Slot271() { NotBuilt("COrvaMessenger::Messenger_Slot271"); return 0; }
int32_t COrvaMessenger::Messenger_Slot276() { NotBuilt("COrvaMessenger::Messenger_Slot276"); return 0; }
int32_t COrvaMessenger::Messenger_Slot285() { NotBuilt("COrvaMessenger::Messenger_Slot285"); return 0; }
int32_t COrvaMessenger::ChatSessionSink_Slot18() { NotBuilt("COrvaMessenger::ChatSessionSink_Slot18"); return 0; }
int32_t COrvaMessenger::ChatSessionSink_Slot19() { NotBuilt("COrvaMessenger::ChatSessionSink_Slot19"); return 0; }
void COrvaMessenger::OnHistoryLoadCompleted() { NotBuilt("COrvaMessenger::OnHistoryLoadCompleted"); }
int32_t COrvaMessenger::GetIMChatState() { NotBuilt("COrvaMessenger::GetIMChatState"); return 1; }
void COrvaMessenger::OnGroupSessionRemoved(const Jvt::CStringW& groupId) { NotBuilt("COrvaMessenger::OnGroupSessionRemoved"); (void)groupId; }
void COrvaMessenger::ContactCacheTimerTick() { NotBuilt("COrvaMessenger::ContactCacheTimerTick"); }
void COrvaMessenger::FileShareTimeoutTick(Jvt::TimeTicks now) { NotBuilt("COrvaMessenger::FileShareTimeoutTick"); (void)now; }
void COrvaMessenger::WSResponse_MessengerValues(const Jvt::CStringW& requestId, int32_t result, const std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& values) { NotBuilt("COrvaMessenger::WSResponse_MessengerValues"); (void)requestId; (void)result; (void)values; }
void COrvaMessenger::WSResponse_SharedResult(const Jvt::CStringW& requestId, int32_t result, const void* answer) { NotBuilt("COrvaMessenger::WSResponse_SharedResult"); (void)requestId; (void)result; (void)answer; }
int32_t COrvaMessenger::SendCallAction(const void* target, const tqn_xmpp::CallInviteInfo& action, int32_t value) { NotBuilt("COrvaMessenger::SendCallAction"); (void)target; (void)action; (void)value; return 0; }
bool COrvaMessenger::IsBuddyPresenceAvailable(const Jvt::CStringW& jid) { NotBuilt("COrvaMessenger::IsBuddyPresenceAvailable"); (void)jid; return false; }
void COrvaMessenger::NotifyBuddyJIDUpgraded(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid, const Jvt::CStringW& newJid) { NotBuilt("COrvaMessenger::NotifyBuddyJIDUpgraded"); (void)phoneNumber; (void)oldJid; (void)newJid; }
void COrvaMessenger::ForwardFromNotificationHelper(const Jvt::CStringW& text, int32_t value) { NotBuilt("COrvaMessenger::ForwardFromNotificationHelper"); (void)text; (void)value; }

}  // namespace ns_orva_messager

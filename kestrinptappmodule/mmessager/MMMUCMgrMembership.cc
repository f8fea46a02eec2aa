// The group chat manager's membership results: invitations, removals and quitting.
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

void CMUCMgr::OnInviteBuddies(int32_t result, const GroupData& response) {
  (void)result;
  if (response.requestID.IsEmpty()) return;
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnInviteBuddies]");
  if (!request) return;
}

void CMUCMgr::OnRemoveBuddies(int32_t result, const GroupData& response) {
  (void)result;
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnRemoveBuddies]");
  if (!request) return;
}

void CMUCMgr::OnQuitFromGroup(const GroupData& response) {
  std::unique_ptr<MUCRequest_s> request = TakeRequest(response.requestID, "[CMUCMgr::OnQuitFromGroup]");
  if (!request) return;
}

}  // namespace ns_orva_messager

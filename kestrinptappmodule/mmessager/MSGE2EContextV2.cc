// The device-list observer slot and the sign-in's device check, filled in with the certificate
// protocol (V2): each answers its failure value with one "not built" line until then.
#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"

namespace ns_orva_messager {

void CMSGE2EContext::DL_OnQueryResponse(ICertQueryRequest* query) {
  (void)query;
  NotBuilt("CMSGE2EContext::DL_OnQueryResponse");
}

int CMSGE2EContext::E2Ev2_CheckIfPeerHasActiveDevice(const Jvt::CStringW& jid) {
  (void)jid;
  NotBuilt("CMSGE2EContext::E2Ev2_CheckIfPeerHasActiveDevice");
  return 1;
}

}  // namespace ns_orva_messager

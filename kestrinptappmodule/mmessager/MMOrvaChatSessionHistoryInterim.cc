// Interim bodies of the session's merge of a message-service result in the form the history
// adaptor hands it (stored messages and returned records). The history sync and merge replace
// them; until then each writes its one not-built line and changes nothing.
#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"

namespace ns_orva_messager {

void COrvaChatSession::OnQueryMicroserviceMessagesReturn(const std::vector<IOrvaMessage*>& visible,
                                                         const std::vector<XMSTrackRecord_s>& all,
                                                         COrvaChatSession* session, int32_t resultCode) {
  NotBuilt("COrvaChatSession::OnQueryMicroserviceMessagesReturn(records)");
  (void)visible; (void)all; (void)session; (void)resultCode;
}
void COrvaChatSession::mergeAndLinkNewestMessages(const std::vector<XMSTrackRecord_s>& all,
                                                  const std::vector<IOrvaMessage*>& visible,
                                                  std::vector<Jvt::CStringW>& outIds) {
  NotBuilt("COrvaChatSession::mergeAndLinkNewestMessages(records)");
  (void)all; (void)visible; (void)outIds;
}
void COrvaChatSession::mergeAndLinkOnepageMessages(const std::vector<XMSTrackRecord_s>& all,
                                                   const std::vector<IOrvaMessage*>& visible,
                                                   std::vector<Jvt::CStringW>& outIds) {
  NotBuilt("COrvaChatSession::mergeAndLinkOnepageMessages(records)");
  (void)all; (void)visible; (void)outIds;
}

}  // namespace ns_orva_messager

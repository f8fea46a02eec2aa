/*
 * Holds the delivered message templates in a vector and looks them up by id. RegisterResultSink
 * makes the object the receiver of deliveries, OnMessageTemplatesReceived merges each delivery
 * into the vector, and FindTemplate copies a match out.
 */
#include "kestrinptappmodule/MessageTemplate/OrvaMessageTemplate.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {

void COrvaMessageTemplate::Reset() {
  m_templates.clear();
  m_app = nullptr;
  m_messenger = nullptr;
}

void COrvaMessageTemplate::Prepare(IKVPTAppAPI* app, COrvaMessenger* messenger) {
  m_app = app;
  m_messenger = messenger;
}

void COrvaMessageTemplate::RegisterResultSink(KV_webservice::IKVWebServiceAPI* webService) {
  KV_webservice::IKVWebServiceMain* main = webService != nullptr ? webService->GetMain() : nullptr;
  if (main != nullptr) main->RegisterHelper41(static_cast<IMessageTemplateSink*>(this));
}

void COrvaMessageTemplate::Init(void* messengerUtil, void* accountData) {
  m_util = messengerUtil;
  m_account = accountData;
}

void COrvaMessageTemplate::OnMessageTemplatesReceived(const std::vector<MessageTemplate_s>& templates) {
  for (const MessageTemplate_s& t : templates) {
    if (t.id.IsEmpty()) continue;
    // A known id is overwritten in place, so ids stay unique, and templates absent from a delivery
    // are kept: a, b followed by b, c leaves a, the new b, and c.
    auto it = std::find_if(m_templates.begin(), m_templates.end(),
                           [&](const MessageTemplate_s& held) { return held.id == t.id; });
    if (it != m_templates.end()) {
      *it = t;
    } else {
      m_templates.push_back(t);
    }
  }
}

bool COrvaMessageTemplate::FindTemplate(const Jvt::CStringW& id, MessageTemplate_s* out) const {
  for (const MessageTemplate_s& t : m_templates) {
    if (t.id != id) continue;
    // A null out only asks whether the id is held; on a miss out is left unchanged.
    if (out != nullptr) *out = t;
    return true;
  }
  return false;
}

}  // namespace ns_orva_messager

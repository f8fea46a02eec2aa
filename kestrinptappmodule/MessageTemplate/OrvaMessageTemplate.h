#pragma once

#include <cstddef>
#include <vector>

#include "outside/jvt/jvt_string.h"

class IKVPTAppAPI;
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_orva_messager {

class COrvaMessenger;

// One message template as the web service delivers it.
struct MessageTemplate_s {
  Jvt::CStringW id;
  Jvt::CStringW name;
  Jvt::CStringW content;
};

// Where the web-service module delivers the account's message templates (its operation 41
// registers it).
class IMessageTemplateSink {
 public:
  virtual ~IMessageTemplateSink() = default;
  virtual void OnMessageTemplatesReceived(const std::vector<MessageTemplate_s>& templates) = 0;
};

class COrvaMessageTemplate : public IMessageTemplateSink {
 public:
  COrvaMessageTemplate() = default;
  ~COrvaMessageTemplate() override = default;
  COrvaMessageTemplate(const COrvaMessageTemplate&) = delete;
  COrvaMessageTemplate& operator=(const COrvaMessageTemplate&) = delete;

  // Forgets the templates and the links (sign-out, shutdown).
  virtual void Reset();
  // The application's interface and the messenger, which finds templates through FindTemplate.
  virtual void Prepare(IKVPTAppAPI* app, COrvaMessenger* messenger);
  // Registers this object as the web-service module's template sink.
  virtual void RegisterResultSink(KV_webservice::IKVWebServiceAPI* webService);
  // Connects it to the messenger utility and the account data.
  virtual void Init(void* messengerUtil, void* accountData);

  void OnMessageTemplatesReceived(const std::vector<MessageTemplate_s>& templates) override;
  // The template with that id among those delivered; false when none.
  bool FindTemplate(const Jvt::CStringW& id, MessageTemplate_s* out) const;
  size_t TemplateCount() const { return m_templates.size(); }

 private:
  void* m_util = nullptr;
  void* m_account = nullptr;
  IKVPTAppAPI* m_app = nullptr;
  COrvaMessenger* m_messenger = nullptr;
  std::vector<MessageTemplate_s> m_templates;
};

}  // namespace ns_orva_messager

// The partner interface of the web-service stand-in.
#include <string>

#include "outside/websvc/webservice.h"
#include "platform/text/text.h"

namespace outside::websvc {

int WebService::StartClientSync(const Jvt::CStringW& kind, const Jvt::CStringW& parameter,
                                Jvt::CStringW* requestId) {
  script_.Log("ClientSync", plat::text::wide_to_utf8(kind.view()) + "|" +
                                plat::text::wide_to_utf8(parameter.view()));
  if (script_.RuleFor("ClientSync").how == Script::answer::refused) return 0;
  if (requestId != nullptr) *requestId = Jvt::UTF8ToWide("pso-" + std::to_string(++pso_ids_));
  return 1;
}

}  // namespace outside::websvc

// The message search as the application object uses it. The messenger service layer builds
// it; until then the manager factory gives a recording double.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_orva_messager {

class SearchMgrImpl {
 public:
  virtual ~SearchMgrImpl() = default;
  // The search context: messenger data, the web-service module, the messenger's search and
  // file components.
  virtual void Setup(void* messengerData, KV_webservice::IKVWebServiceAPI* webService,
                     void* searchComponent, void* fileComponent) = 0;
  // Results for the file and the message searcher (their operation 5).
  virtual void OnFileSearchResult(const Jvt::CStringW& requestId, int32_t result,
                                  const void* answer) = 0;
  virtual void OnMessageSearchResult(const Jvt::CStringW& requestId, int32_t result,
                                     const void* answer) = 0;
};

}  // namespace ns_orva_messager

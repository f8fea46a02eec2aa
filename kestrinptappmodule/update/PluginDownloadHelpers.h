// The desktop plug-ins' download helpers as the application object uses them (the real ones:
// PluginDownloadHelperImpl.h).
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

namespace KV_webservice {
class IKVWebServiceAPI;
struct VersionResultRecord;
}  // namespace KV_webservice

class COutlookPluginDownloadHelper {
 public:
  virtual ~COutlookPluginDownloadHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  // 0 while less than 43200 s passed since the last look (now in the host clock's
  // microseconds); otherwise the look time becomes now and the answer is whether the plug-in
  // is installed.
  virtual int32_t NeedCheck(int64_t now) = 0;
  // Stores the installed plug-in's version and asks the web service for the newest one.
  virtual void RequestVersion() = 0;
  // A finished download and a version answer, offered to the helper first: 1 when they were
  // its own (its pending request), 0 otherwise.
  virtual int32_t HandleDownloadFileResponse(const Jvt::CStringW& requestId, int32_t result) {
    return (void)requestId, (void)result, 0;
  }
  virtual int32_t HandleVersionResponse(const Jvt::CStringW& version, const Jvt::CStringW& url,
                                        const Jvt::CStringW& notes,
                                        const KV_webservice::VersionResultRecord* record,
                                        int32_t result) {
    return (void)version, (void)url, (void)notes, (void)record, (void)result, 0;
  }
};

class CLyncPluginDownloadHelper : public Jvt::IKVIdleHandler {
 public:
  virtual ~CLyncPluginDownloadHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  // A finished download and a version answer, offered to the helper first: 1 when they were
  // its own (its pending request), 0 otherwise.
  virtual int32_t HandleDownloadFileResponse(const Jvt::CStringW& requestId, int32_t result) {
    return (void)requestId, (void)result, 0;
  }
  virtual int32_t HandleVersionResponse(const Jvt::CStringW& version, const Jvt::CStringW& url,
                                        const Jvt::CStringW& notes,
                                        const KV_webservice::VersionResultRecord* record,
                                        int32_t result) {
    return (void)version, (void)url, (void)notes, (void)record, (void)result, 0;
  }
};

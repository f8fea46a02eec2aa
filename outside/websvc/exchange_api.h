// The module's Exchange interface (the main interface's place 29) and its result sink (the
// helper registered at place 28): requests for the room's Exchange calendar and their results.
// A simulation of the outside module's interface: the stand-in scripts its answers.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class Time;
}  // namespace Jvt

namespace KV_webservice {

// One calendar item as find and get results deliver it and a batch update takes it.
struct ExchangeCalendarItem {
  Jvt::CStringW itemId;
  Jvt::CStringW changeKey;
  Jvt::CStringW subject;
  Jvt::CStringW body;
  Jvt::CStringW location;
  Jvt::CStringW start;  // ISO 8601 date-time texts
  Jvt::CStringW end;
  Jvt::CStringW organizerEmail;
  Jvt::CStringW organizerName;
  Jvt::CStringW sensitivity;
  Jvt::CStringW extraText2;
  Jvt::CStringW checkInStatus;  // the "ORVA_CheckInStatus" property, a decimal number
  Jvt::CStringW extraText4;
  std::set<Jvt::CStringW> extraTextSet;
  Jvt::CStringW legacyFreeBusyStatus;
  int32_t isAllDayEvent = 0;
  Jvt::CStringW reserved;
};

// Results of the Exchange requests, on the UI loop; the first argument is the module's own
// value (callers ignore it), the second the result code (0 success, 5030 the server asks for a
// newer protocol version).
class IOrvaExchangeWebServiceSink {
 public:
  virtual void Sink_EWS_Autodiscover(const void* module, int32_t result,
                                     const Jvt::CStringW& url, const Jvt::CStringW& detail) = 0;
  // flags bit 0: no bearer method is offered.
  virtual void Sink_EWS_GetAuthenticationMethods(const void* module, int32_t result,
                                                 int32_t flags) = 0;
  virtual void Sink_EWS_FindItem(const void* module, int32_t result,
                                 const std::vector<ExchangeCalendarItem>& items) = 0;
  virtual void Sink_EWS_GetItem(const void* module, int32_t result,
                                const ExchangeCalendarItem& item) = 0;
  virtual void Sink_EWS_GetItems(const void* module, int32_t result,
                                 const std::vector<ExchangeCalendarItem>& items) = 0;
  virtual void Sink_EWS_CreateItem(const void* module, int32_t result, const Jvt::CStringW& id,
                                   const Jvt::CStringW& changeKey) = 0;
  virtual void Sink_EWS_UpdateItem(const void* module, int32_t result, const Jvt::CStringW& id,
                                   const Jvt::CStringW& changeKey) = 0;
  virtual void Sink_EWS_UpdateItems(const void* module, int32_t result, int32_t count) = 0;
  virtual void Sink_EWS_DeleteItem(const void* module, int32_t result) = 0;
  virtual ~IOrvaExchangeWebServiceSink() = default;
};

// The requests; each answers non-zero when it went out (its result reaches the sink).
class ExchangeWebServiceAPI {
 public:
  virtual int32_t EWS_SetConfiguration(const Jvt::CStringW& userName,
                                       const Jvt::CStringW& password, const Jvt::CStringW& ewsUrl,
                                       const Jvt::CStringW& accessToken) = 0;  // 0
  // 1: Basic with the user name and password; 2: Bearer with the access token.
  virtual int32_t EWS_SetAuthenticationMethod(int32_t method) = 0;            // 1
  virtual int32_t EWS_Reserved2() { return 0; }                               // 2
  virtual int32_t EWS_GetAuthenticationMethods(const Jvt::CStringW& extra) = 0;  // 3
  virtual int32_t EWS_FindItem(const Jvt::CStringW& roomEmail, const Jvt::CStringW& extra,
                               const Jvt::CStringW& impersonation) = 0;       // 4
  virtual int32_t EWS_Reserved5() { return 0; }                               // 5
  virtual int32_t EWS_GetItems(const std::vector<ExchangeCalendarItem>& items,
                               const Jvt::CStringW& extra,
                               const Jvt::CStringW& impersonation) = 0;       // 6
  virtual int32_t EWS_CreateItem(const Jvt::CStringW& body, const Jvt::Time& start,
                                 const Jvt::Time& end, const Jvt::CStringW& roomEmail,
                                 const Jvt::CStringW& extra, const Jvt::CStringW& subject,
                                 int32_t checkInStatus, const Jvt::CStringW& impersonation,
                                 int32_t flag,
                                 const Jvt::CStringW& scheduledBy,
                                 const std::vector<Jvt::CStringW>& attendees) = 0;  // 7
  virtual int32_t EWS_UpdateItem(const Jvt::CStringW& name, const Jvt::CStringW& value,
                                 const Jvt::CStringW& extra, const Jvt::CStringW& id,
                                 const Jvt::CStringW& changeKey, const Jvt::CStringW& extra2,
                                 const Jvt::CStringW& impersonation) = 0;     // 8
  virtual int32_t EWS_DeleteItem(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                 const Jvt::CStringW& extra,
                                 const Jvt::CStringW& impersonation) = 0;     // 9
  virtual int32_t EWS_DeleteRecurringItem(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                          const Jvt::CStringW& extra,
                                          const Jvt::CStringW& impersonation) = 0;  // 10
  virtual int32_t EWS_UpdateItems(const std::vector<ExchangeCalendarItem>& items,
                                  const Jvt::CStringW& impersonation) = 0;    // 11

 protected:
  ~ExchangeWebServiceAPI() = default;
};

}  // namespace KV_webservice

// The Exchange interface's wire (docs/calendar-wire.md): SOAP requests in the 2010 shapes over
// verified HTTPS to the account's EWS address, run one at a time in sending order on a module
// worker. Part of the web-service module stand-in: a simulation of the outside module, not a
// general Exchange client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/websvc/exchange_api.h"
#include "outside/websvc/transfer.h"

namespace outside::websvc {

// Result codes of the calendar wire besides 0 and 5030 (the server asks for a newer version).
inline constexpr int32_t kWireNewerVersion = 5030;  // the server asks for a newer version
inline constexpr int32_t kWireNoAnswer = 5003;       // no answer: connection, TLS, time-out
inline constexpr int32_t kWireUnauthorized = 5018;   // HTTP 401
inline constexpr int32_t kWireServiceError = 5019;   // another HTTP status or an error answer

// Runs jobs one at a time, in the order posted, on a thread of its own; the destructor waits
// for the job in flight and drops the rest.
class serial_worker {
 public:
  serial_worker() = default;
  ~serial_worker();
  void Post(std::function<void()> job);
  // Turns true when the worker is ending: a job's transfer stops early on it.
  const std::atomic<bool>* stopping() const { return &stopping_; }

 private:
  std::atomic<bool> stopping_{false};
  void Run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

namespace ews {

// What a request needs to travel: the address and the credentials of the chosen method.
struct endpoint {
  std::string url;
  std::string user;
  std::string password;
  std::string token;
  int32_t method = 1;  // 1 Basic, 2 Bearer
};

// One answer read back.
struct reply {
  int32_t result = 0;
  std::vector<KV_webservice::ExchangeCalendarItem> items;
  int32_t successes = 0;  // response messages of class Success
};

// Request bodies (UTF-8 SOAP envelopes).
std::string FindItemBody(const std::string& room, const std::string& impersonation,
                         const std::string& start, const std::string& end);
std::string GetItemBody(const std::vector<KV_webservice::ExchangeCalendarItem>& ids,
                        const std::string& impersonation);
struct create_args {
  std::string body, subject, room, scheduledBy, impersonation, start, end;
  int32_t checkInStatus = 0;
  std::vector<std::string> attendees;
};
std::string CreateItemBody(const create_args& a);
// One change per item (id, change key, property value).
struct change {
  std::string id, changeKey, name, value;
};
std::string UpdateItemBody(const std::vector<change>& changes, const std::string& impersonation);
std::string DeleteItemBody(const std::string& id, const std::string& changeKey, bool recurringMaster,
                           const std::string& impersonation);

// Reads an answer: HTTP status and SOAP body into a result and the calendar items it holds.
reply ReadReply(long status, const std::string& body);
// flags of the authentication probe: bit 0 when no bearer method is offered.
int32_t AuthFlags(const std::vector<std::string>& headers);

// Sends one SOAP request with the endpoint's credentials.
https_answer Post(const endpoint& ep, const std::string& soap, const transfer_settings& s);
// The unauthenticated probe.
https_answer Probe(const endpoint& ep, const transfer_settings& s);

// ISO 8601 UTC text of seconds since 1970.
std::string IsoTime(int64_t t);

}  // namespace ews
}  // namespace outside::websvc

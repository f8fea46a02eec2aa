// The messaging service's store of message marks, per user, behind the web-service stand-in: it
// answers the mark fetch (XMS request 1040) from the current user's marks and applies the mark
// interface's calls to them. Both complete on the UI loop at its next pass, the calls with their
// request ids through the mark sink the client registered.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "outside/websvc/xms_requests.h"

namespace outside::websvc {
class WebService;
}  // namespace outside::websvc

namespace ns_orva_syncer::testing {

class FakeMarks {
 public:
  // Installs the rules of the fetch and of "MarkMessage" in the stand-in's script.
  explicit FakeMarks(outside::websvc::WebService* ws);

  // Whose marks the service answers and changes ("" at first).
  void SetUser(const std::string& user) { user_ = user; }
  // Appends a mark to the current user's list of that session, as the service lists it (a
  // server time may come twice).
  void Put(const std::string& session, const std::string& message, int64_t time, uint64_t flags);
  // The current user's marks as "session/message@time:flags", by session, in list order.
  std::vector<std::string> Marks() const;
  // The fetches / mark calls completing from now on fail with `code` (0: they succeed again).
  void FailFetches(int code) { fetchCode_ = code; }
  void FailMarkCalls(int code) { markCode_ = code; }

  int fetches = 0;    // fetches answered
  int markCalls = 0;  // mark calls completed

 private:
  using Session = std::vector<KV_webservice::XMSMarkRecord_s>;
  void Apply(int32_t operation, const std::string& session, int64_t time, uint64_t flags);

  std::string user_;
  std::map<std::string, std::map<std::string, Session>> store_;  // user -> session -> marks
  int fetchCode_ = 0;
  int markCode_ = 0;
};

}  // namespace ns_orva_syncer::testing

// The web side of the file lists. ListFileByIDReqTracker keeps the re-reads of one web file by
// its identifier from being repeated more often than their reason allows: reads the messenger
// raises while a download or a failed delete is handled at most every 30 minutes, the others
// every half second. UI thread only.
#pragma once

#include <cstdint>
#include <map>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

// One read of a web file by its identifier, and why it is made.
struct TrackedRequest {
  Jvt::CStringW fileId;
  int32_t action = 1024;
  int32_t reason = 0;
};

class ListFileByIDReqTracker {
 public:
  ListFileByIDReqTracker();

  // True when the request may be sent now; then its time is recorded.
  bool TrackRequest(const TrackedRequest& r);
  // True when the request must not be sent now.
  bool ForbidRequest(const TrackedRequest& r) const;
  // Forgets every request (sign-out); the intervals stay.
  void ClearHistory() { history.clear(); }

 private:
  std::map<int32_t, std::map<Jvt::CStringW, Jvt::Time>> history;  // action -> file -> last sent
  std::map<int32_t, int64_t> minInterval;                         // reason -> ms
};

}  // namespace ns_orva_messager

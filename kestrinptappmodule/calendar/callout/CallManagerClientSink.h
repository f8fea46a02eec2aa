// The owner's side of the room call-out client: the call statuses, the called-party information
// and the proxies of a server's address. The meeting manager implements it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CallClientInfo;

// One proxy of the owner's answer: type 1 to 4 (0 any other), zero-terminated texts in 256-byte
// fields, the port.
struct CalloutProxy {
  int32_t type = 0;
  char host[256] = {};
  char user_name[256] = {};
  char password[256] = {};
  uint16_t port = 0;
};

class CallManagerClientSink {
 public:
  virtual ~CallManagerClientSink() = default;
  // A call's status: 0 succeeded, 1 to 99 in progress, 100 and more failed; the current
  // server's address.
  virtual void OnCallStatusUpdate(uint32_t sequence, uint32_t status, const std::string& address) = 0;
  virtual void OnCallClientInfoUpdate(uint32_t sequence, const CallClientInfo& info) = 0;
  // Fills the proxies to use for the URL; true when it filled any.
  virtual bool OnCheckProxyByURL(const std::string& url, std::vector<CalloutProxy>* proxies) = 0;
};

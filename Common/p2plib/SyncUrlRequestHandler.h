// The synchronous HTTP request the UPnP port mapping makes its calls through; the P2P probing
// thread provides it. With no header lines and an empty body the URL is fetched, otherwise the
// body is posted with the header lines.
#pragma once

#include <string>

class ISyncUrlRequestHandler {
 public:
  // Non-zero on success, with the answer's body in *response.
  virtual int SyncUrlRequest(const char* url, const char* const* headers, int headerCount,
                             const std::string& body, std::string* response) = 0;

 protected:
  ~ISyncUrlRequestHandler() = default;
};

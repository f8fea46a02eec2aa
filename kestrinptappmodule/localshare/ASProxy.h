// The sharing-proxy library's interface as the module and the library both see it: the
// callback the module implements, the proxy object the library creates, the connection block
// and the six exported entry points. The block stays inside one process, so it keeps its
// fields in this order with natural alignment; readers bound the host to its 16 bytes (it
// carries no terminator when the host fills it).
#pragma once

#include <cstdint>

class IASProxyCallback {
 public:
  virtual void OnStateChange() = 0;                                 // 0
  virtual void OnAuthenticate() = 0;                                // 1: the room asks for the code
  virtual void OnReauthenticate() = 0;                              // 2: the code was refused
  virtual void OnSharingStart() = 0;                                // 3
  virtual void OnASNotify(uint32_t event) = 0;                      // 4
  virtual void OnStopped(uint32_t reason, int32_t parameter) = 0;   // 5

 protected:
  ~IASProxyCallback() = default;
};

struct ConnectParams {
  char host[16];            // zero-filled, unterminated when 16 characters long
  uint16_t port;
  uint16_t padding;
  int32_t mode;             // 1 joinable share, 2 plain share
  const char* aesKey;       // null without encryption
  int32_t aesKeyLength;
  const char* aesIV;
  int32_t aesIVLength;
};

class IASProxy {
 public:
  virtual int32_t GetState() = 0;                                   // 0
  virtual bool Start(const ConnectParams* params) = 0;              // 1
  virtual void Authenticate(const char* code) = 0;                  // 2: NUL-terminated or null
  virtual void Stop() = 0;                                          // 3
  virtual void ShareAudio(bool on) = 0;                             // 4
  // 5: a NUL-terminated text the library allocates (free it with ASPMemFree), or null.
  virtual char* GetRoomSecret() = 0;

 protected:
  ~IASProxy() = default;
};

// The exports, resolved by these names.
extern "C" {
using ASProxyInitLibFn = bool (*)();
using ASProxyDispatchFn = void (*)();
using ASProxyUninitLibFn = void (*)();
using ASProxyCreateFn = IASProxy* (*)(IASProxyCallback* callback);
using ASProxyDestroyFn = void (*)(IASProxy* proxy);
using ASProxyMemFreeFn = void (*)(char* text);
}

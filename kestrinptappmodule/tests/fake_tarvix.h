// The scripted sharing-proxy library of the local-share tests. The script and the records live
// in a small control library that the test program and the fake library both link, so they
// outlast every load and unload of the fake library.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fake_tarvix {

// One callback the fake delivers from inside Dispatch, to the newest live proxy.
struct Step {
  enum Kind { kState, kAuthenticate, kReauthenticate, kSharingStart, kNotify, kStopped };
  Kind kind = kState;
  int32_t state = 0;      // kState: the proxy's new state
  uint32_t value = 0;     // kNotify: the event; kStopped: the reason
  int32_t parameter = 0;  // kStopped
};

// A connection block as the fake read it (the host at most 16 bytes).
struct Connect {
  std::string host;
  uint16_t port = 0;
  int32_t mode = 0;
  bool hasKey = false;
  std::string key;
  int32_t keyLength = 0;
  bool hasIV = false;
  std::string iv;
  int32_t ivLength = 0;
};

struct Control {
  // The script.
  bool initAnswer = true;
  bool startAnswer = true;
  bool hasRoomSecret = false;
  std::string roomSecret;
  int32_t state = 0;
  std::deque<Step> steps;
  // The records.
  int inits = 0, uninits = 0, dispatches = 0, creates = 0, destroys = 0, stops = 0;
  std::vector<Connect> connects;
  std::vector<std::string> authenticates;  // "(null)" for a null code
  std::vector<int> shareAudio;
  int secretsAllocated = 0, secretsFreed = 0, badFrees = 0;
  std::set<void*> liveSecrets;
  std::set<void*> liveProxies;
  void* newestProxy = nullptr;

  // A new script and empty records; live proxies and secrets stay known.
  void Reset() {
    Control fresh;
    fresh.liveSecrets.swap(liveSecrets);
    fresh.liveProxies.swap(liveProxies);
    fresh.newestProxy = newestProxy;
    *this = std::move(fresh);
  }
};

Control& Get();

}  // namespace fake_tarvix

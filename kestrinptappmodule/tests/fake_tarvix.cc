// A stand-in sharing-proxy library for the local-share tests: the six entry points, callbacks
// only from inside Dispatch as the test's script says, and a record of what it was given.
#include <cstdlib>
#include <cstring>

#include "kestrinptappmodule/localshare/ASProxy.h"
#include "kestrinptappmodule/tests/fake_tarvix.h"

namespace {

using fake_tarvix::Get;

class FakeProxy final : public IASProxy {
 public:
  explicit FakeProxy(IASProxyCallback* callback) : callback_(callback) {}
  ~FakeProxy() = default;
  IASProxyCallback* callback() const { return callback_; }

  int32_t GetState() override { return Get().state; }
  bool Start(const ConnectParams* p) override {
    fake_tarvix::Connect c;
    c.host.assign(p->host, strnlen(p->host, sizeof(p->host)));
    c.port = p->port;
    c.mode = p->mode;
    c.hasKey = p->aesKey != nullptr;
    if (c.hasKey) c.key.assign(p->aesKey, static_cast<size_t>(p->aesKeyLength));
    c.keyLength = p->aesKeyLength;
    c.hasIV = p->aesIV != nullptr;
    if (c.hasIV) c.iv.assign(p->aesIV, static_cast<size_t>(p->aesIVLength));
    c.ivLength = p->aesIVLength;
    Get().connects.push_back(c);
    return Get().startAnswer;
  }
  void Authenticate(const char* code) override {
    Get().authenticates.push_back(code != nullptr ? code : "(null)");
  }
  void Stop() override { ++Get().stops; }
  void ShareAudio(bool on) override { Get().shareAudio.push_back(on ? 1 : 0); }
  char* GetRoomSecret() override {
    if (!Get().hasRoomSecret) return nullptr;
    char* s = static_cast<char*>(std::malloc(Get().roomSecret.size() + 1));
    std::memcpy(s, Get().roomSecret.c_str(), Get().roomSecret.size() + 1);
    Get().liveSecrets.insert(s);
    ++Get().secretsAllocated;
    return s;
  }

 private:
  IASProxyCallback* callback_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool InitLib() {
  ++Get().inits;
  return Get().initAnswer;
}

__attribute__((visibility("default"))) void UninitLib() { ++Get().uninits; }

__attribute__((visibility("default"))) IASProxy* CreateASProxy(IASProxyCallback* callback) {
  auto* p = new FakeProxy(callback);
  ++Get().creates;
  Get().liveProxies.insert(p);
  Get().newestProxy = p;
  return p;
}

__attribute__((visibility("default"))) void DestroyASProxy(IASProxy* proxy) {
  ++Get().destroys;
  if (Get().liveProxies.erase(proxy) == 0) return;
  if (Get().newestProxy == proxy) Get().newestProxy = nullptr;
  delete static_cast<FakeProxy*>(proxy);
}

__attribute__((visibility("default"))) void ASPMemFree(char* text) {
  if (Get().liveSecrets.erase(text) == 0) {
    ++Get().badFrees;
    return;
  }
  ++Get().secretsFreed;
  std::free(text);
}

__attribute__((visibility("default"))) void Dispatch() {
  ++Get().dispatches;
  while (!Get().steps.empty()) {
    auto* proxy = static_cast<FakeProxy*>(Get().newestProxy);
    if (proxy == nullptr) return;  // the steps wait for the next proxy
    const fake_tarvix::Step step = Get().steps.front();
    Get().steps.pop_front();
    IASProxyCallback* cb = proxy->callback();
    switch (step.kind) {
      case fake_tarvix::Step::kState:
        Get().state = step.state;
        cb->OnStateChange();
        break;
      case fake_tarvix::Step::kAuthenticate: cb->OnAuthenticate(); break;
      case fake_tarvix::Step::kReauthenticate: cb->OnReauthenticate(); break;
      case fake_tarvix::Step::kSharingStart: cb->OnSharingStart(); break;
      case fake_tarvix::Step::kNotify: cb->OnASNotify(step.value); break;
      case fake_tarvix::Step::kStopped: cb->OnStopped(step.value, step.parameter); break;
    }
  }
}

}  // extern "C"

// The facade's frame: the entry points, engine creation and destruction, and what every engine
// does itself (the active flag, incoming RTCP, and the transport that carries its session's
// outgoing packets to the observer).
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "media/veneer/veneer.h"
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"
#include "platform/text/text.h"

namespace Veneer {
namespace {

using namespace detail;

// The session factory of each family's root.
HRESULT MakeSession(Root* root, Pelam::IRtpTransport* transport, Pelam::IASSession** out) {
  return root->CreateASSession(transport, out);
}
// The overloads differ only in the session type of the out pointer, so the declared type of an
// engine's session field picks the root's factory at compile time. An engine whose session type
// has no overload here does not compile in CreateEngine.
HRESULT MakeSession(Root* root, Pelam::IRtpTransport* transport, Pelam::IWCLASSession** out) {
  return root->CreateWCLASSession(transport, out);
}
HRESULT MakeSession(Root* root, Pelam::IRtpTransport* transport, Pelam::IVideoSession** out) {
  return root->CreateVideoSession(transport, out);
}
HRESULT MakeSession(Root* root, Pelam::IRtpTransport* transport, Pelam::IVideoSession2** out) {
  return root->CreateVideoSession2(transport, out);
}
HRESULT MakeSession(Root* root, Pelam::IRtpTransport* transport, Pelam::IWCLVideoSession** out) {
  return root->CreateWCLVideoSession(transport, out);
}

// The session's RTCP input.
HRESULT SessionRtcp(Pelam::IASSession* s, const uint8_t* p, uint32_t n) { return s->ProcessRtcp(p, n); }
// The session interfaces do not agree on the method's name (ProcessRtcp or ReceiveRtcp), and these
// overloads hide that from EngineRtcp.
HRESULT SessionRtcp(Pelam::IWCLASSession* s, const uint8_t* p, uint32_t n) { return s->ProcessRtcp(p, n); }
HRESULT SessionRtcp(Pelam::IVideoSession* s, const uint8_t* p, uint32_t n) { return s->ReceiveRtcp(p, n); }
HRESULT SessionRtcp(Pelam::IVideoSession2* s, const uint8_t* p, uint32_t n) { return s->ReceiveRtcp(p, n); }
HRESULT SessionRtcp(Pelam::IWCLVideoSession* s, const uint8_t* p, uint32_t n) { return s->ProcessRtcp(p, n); }

// Creation: the engine with its observer, the root's Init, the family's session with the engine
// as its transport. A failed Init or session ends in 0x80000001 with the engine deleted, which
// balances the Init.
template <class Engine, class Interface, class Observer>
HRESULT CreateEngine(Observer* observer, Interface** out) {
  // This comes before any allocation. From here on the caller's pointer is null on every failing
  // return and is set only at the very end, once the session exists.
  if (out == nullptr) return kNull;
  *out = nullptr;
  Engine* engine = Allocate<Engine>(observer);
  if (engine == nullptr) return kOutOfMemory;
  Root* root = GetRoot();
  engine->content = root;
  HRESULT hr = root->Init();
  if (hr >= 0) {
    // Written after Init has succeeded and before the session is attempted, so the delete below
    // finds it set when only the session failed, and not set by this function when Init itself
    // failed.
    engine->contentInitialised = 1;
    // The session is given the engine as its transport before the caller has the engine, so
    // SendRtp and SendRtcp must be ready for calls from this point.
    hr = MakeSession(root, static_cast<Pelam::IRtpTransport*>(engine), &engine->session);
  }
  // Covers both a failed Init and a failed session. The specific error is dropped: the caller sees
  // kFail for either one.
  if (hr < 0) {
    delete engine;
    return kFail;
  }
  *out = engine;
  return kOk;
}

// Destruction through the deleting destructor of the engine's first facade.
template <class Interface>
HRESULT DestroyEngineObject(Interface* engine) {
  if (engine == nullptr) return kNull;
  // The delete goes through the facade pointer, not through the interface passed in, so that
  // facade's destructor must be virtual for the whole engine to be destroyed. The caller's engine
  // pointer is dead afterwards.
  auto* first = engine->GetSendChannel();
  delete first;
  return kOk;
}

template <class Engine>
HRESULT EngineRtcp(Engine* engine, const uint8_t* packet, uint32_t length) {
  // A packet for an inactive engine is dropped but answered with success, so the caller cannot
  // tell it from a processed one. As this test comes first, a missing session is reported only
  // while the engine is active.
  if (engine->active.load(std::memory_order_acquire) == 0) return kOk;
  if (engine->session == nullptr) return kFail;
  return SessionRtcp(engine->session, packet, length);
}

template <class Engine>
HRESULT EngineSendRtp(Engine* engine, uint32_t stream, const uint8_t* data, uint32_t length) {
  // Dereferencing the observer pointer yields a reference type, which cannot name a member;
  // stripping the reference gives the engine's own observer class. Unlike RTCP, RTP is passed on
  // whatever the active flag says.
  return Notify(engine, &std::remove_reference_t<decltype(*engine->observer)>::SendRtp, stream, data, length);
}

// RTCP reaches the observer only while the engine is active.
template <class Engine>
HRESULT EngineSendRtcp(Engine* engine, uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,
                       uint32_t word2) {
  // The session is told success for a packet held back here, so an inactive engine does not look
  // like a failing transport.
  if (engine->active.load(std::memory_order_acquire) == 0) return kOk;
  return Notify(engine, &std::remove_reference_t<decltype(*engine->observer)>::SendRtcp, stream, data, length, word1,
                word2);
}

// Text: a buffer too small gets nothing (not even a partial text) and the answer 0.
int32_t PutText(void* buffer, int32_t size, const void* text, size_t bytes) {
  // The answer is a signed 32-bit count, so a larger text cannot be reported; testing this first
  // keeps the casts below in range.
  if (bytes > static_cast<size_t>(INT32_MAX)) return 0;
  // No buffer or no room is a size query. "abc" as UTF-8 with its terminator answers 4 here; a
  // buffer of 3 then gets 0, and one of 4 gets the text and the answer 4.
  if (buffer == nullptr || size <= 0) return static_cast<int32_t>(bytes);
  if (static_cast<size_t>(size) < bytes) return 0;
  std::memcpy(buffer, text, bytes);
  return static_cast<int32_t>(bytes);
}

}  // namespace

// Defined as members of each concrete class, so the templates see that class's own session and
// observer types.
#define VENEER_ENGINE_OPERATIONS(Engine)                                                                     \
  HRESULT Engine::OnRtcpReceived(const uint8_t* packet, uint32_t length) {                                   \
    return EngineRtcp(this, packet, length);                                                                 \
  }                                                                                                          \
  HRESULT Engine::SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) {                           \
    return EngineSendRtp(this, stream, data, length);                                                        \
  }                                                                                                          \
  HRESULT Engine::SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,            \
                           uint32_t word2) {                                                                 \
    return EngineSendRtcp(this, stream, data, length, word1, word2);                                         \
  }
VENEER_ENGINE_OPERATIONS(CVeneer_ASEngine)
VENEER_ENGINE_OPERATIONS(CVeneer_WCLASEngine)
VENEER_ENGINE_OPERATIONS(CVeneer_VideoEngine)
VENEER_ENGINE_OPERATIONS(CVeneer_VideoEngine2)
VENEER_ENGINE_OPERATIONS(CVeneer_WCLVideoEngine)
#undef VENEER_ENGINE_OPERATIONS

}  // namespace Veneer

int32_t Veneer_Utf16ToUtf8(char* buffer, int32_t size, const char16_t* text) {
  if (text == nullptr) return 0;
  // The view finds its length by scanning for the terminator, so the text must be null-terminated.
  std::string utf8 = plat::text::utf16_to_utf8(std::u16string_view(text));
  // The terminator is counted in the answer: an empty text gives 1, while a null one gives 0.
  utf8.push_back('\0');
  return Veneer::PutText(buffer, size, utf8.data(), utf8.size());
}

// Both the size and the answer are in bytes, not characters: "abc" needs 8 with its terminator. A
// size of 9 is rounded down to 8 and still fits.
int32_t Veneer_Utf8ToUtf16(char16_t* buffer, int32_t size, const char* text) {
  if (text == nullptr) return 0;
  std::u16string utf16 = plat::text::utf8_to_utf16(std::string_view(text));
  utf16.push_back(u'\0');
  // The buffer holds size / 2 characters; an odd last byte stays unused.
  return Veneer::PutText(buffer, size > 0 ? size & ~1 : size, utf16.data(), utf16.size() * sizeof(char16_t));
}

// Needs no engine: the call goes straight to the root, and its result is returned unchanged.
Pelam::HRESULT Veneer_HelperOp0(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6) {
  return Veneer::detail::GetRoot()->HelperOp0(v1, v2, v3, v4, v5, v6);
}

Pelam::HRESULT Veneer_HelperOp1(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6) {
  return Veneer::detail::GetRoot()->HelperOp1(v1, v2, v3, v4, v5, v6);
}

// Only the engine class is spelled out; the interface and observer types are deduced from the
// arguments. The caller owns the engine and gives it back through the matching destroy call.
Pelam::HRESULT Veneer_CreateVideoEngine(Veneer::VideoEngineObserver* observer, Veneer::VideoEngine** engine) {
  return Veneer::CreateEngine<Veneer::CVeneer_VideoEngine>(observer, engine);
}
Pelam::HRESULT Veneer_DestroyVideoEngine(Veneer::VideoEngine* engine) {
  return Veneer::DestroyEngineObject(engine);
}
Pelam::HRESULT Veneer_CreateVideoEngine2(Veneer::VideoEngine2Observer* observer, Veneer::VideoEngine2** engine) {
  return Veneer::CreateEngine<Veneer::CVeneer_VideoEngine2>(observer, engine);
}
Pelam::HRESULT Veneer_DestroyVideoEngine2(Veneer::VideoEngine2* engine) {
  return Veneer::DestroyEngineObject(engine);
}
Pelam::HRESULT Veneer_CreateASEngine(Veneer::ASEngineObserver* observer, Veneer::ASEngine** engine) {
  return Veneer::CreateEngine<Veneer::CVeneer_ASEngine>(observer, engine);
}
Pelam::HRESULT Veneer_DestroyASEngine(Veneer::ASEngine* engine) { return Veneer::DestroyEngineObject(engine); }
Pelam::HRESULT Veneer_CreateWCLVideoEngine(Veneer::WCLVideoEngineObserver* observer, Veneer::WCLVideoEngine** engine) {
  return Veneer::CreateEngine<Veneer::CVeneer_WCLVideoEngine>(observer, engine);
}
Pelam::HRESULT Veneer_DestroyWCLVideoEngine(Veneer::WCLVideoEngine* engine) {
  return Veneer::DestroyEngineObject(engine);
}
Pelam::HRESULT Veneer_CreateWCLASEngine(Veneer::WCLASEngineObserver* observer, Veneer::WCLASEngine** engine) {
  return Veneer::CreateEngine<Veneer::CVeneer_WCLASEngine>(observer, engine);
}
Pelam::HRESULT Veneer_DestroyWCLASEngine(Veneer::WCLASEngine* engine) {
  return Veneer::DestroyEngineObject(engine);
}

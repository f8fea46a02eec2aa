// The media engine's object model: 128-bit interface identifiers, the root interface
// ITqnUnknown, the reference-counting bases CTqnUnknown (plain) and CTqnUnknown2
// (aggregatable), the smart pointer CTqnPtr, the creation pattern every creator follows, the
// process-wide live-object counter and the engine's result codes.
//
// Every engine interface is an abstract class that starts with QueryInterface, AddRef and
// Release; counting is atomic, so objects may be shared and released on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace Pelam {

// 32-bit engine result; 0 or more is success.
using HRESULT = int32_t;

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Interface identifier in the usual GUID layout.
struct IID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using REFIID = const IID&;

inline bool operator==(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }
inline bool operator!=(const IID& a, const IID& b) { return !(a == b); }

namespace detail {
constexpr uint32_t HexDigit(char c) {
  return c >= '0' && c <= '9' ? uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                : throw "bad hexadecimal digit in an interface identifier";
}
constexpr uint32_t Hex(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 4) | HexDigit(s[i]);
  return v;
}
}  // namespace detail

// Builds an identifier from its registry form without braces:
// "54292D69-97E6-4AC5-BF91-B162FB4C9E97". Evaluated at compile time.
constexpr IID MakeIID(const char (&s)[37]) {
  IID iid{};
  iid.Data1 = detail::Hex(s, 8);
  iid.Data2 = static_cast<uint16_t>(detail::Hex(s + 9, 4));
  iid.Data3 = static_cast<uint16_t>(detail::Hex(s + 14, 4));
  iid.Data4[0] = static_cast<uint8_t>(detail::Hex(s + 19, 2));
  iid.Data4[1] = static_cast<uint8_t>(detail::Hex(s + 21, 2));
  for (int i = 0; i < 6; ++i) iid.Data4[2 + i] = static_cast<uint8_t>(detail::Hex(s + 24 + 2 * i, 2));
  return iid;
}

}  // namespace Pelam

// The engine's result codes (exactly these are used).
inline constexpr Pelam::HRESULT PELAM_OK = 0;
inline constexpr Pelam::HRESULT PELAM_S_FALSE = 1;
inline constexpr Pelam::HRESULT PELAM_E_FAIL = static_cast<Pelam::HRESULT>(0x80000001u);
inline constexpr Pelam::HRESULT PELAM_E_OUTOFMEMORY = static_cast<Pelam::HRESULT>(0x80000002u);
inline constexpr Pelam::HRESULT PELAM_E_INVALIDARG = static_cast<Pelam::HRESULT>(0x80000003u);
inline constexpr Pelam::HRESULT PELAM_E_NOTIMPL = static_cast<Pelam::HRESULT>(0x80000004u);
inline constexpr Pelam::HRESULT PELAM_E_NOINTERFACE = static_cast<Pelam::HRESULT>(0x80000005u);
inline constexpr Pelam::HRESULT PELAM_E_POINTER = static_cast<Pelam::HRESULT>(0x80000006u);
inline constexpr Pelam::HRESULT PELAM_E_NOTINIT = static_cast<Pelam::HRESULT>(0x80000007u);
inline constexpr Pelam::HRESULT PELAM_E_ALREADY_CONNECTED = static_cast<Pelam::HRESULT>(0x80000101u);

namespace Pelam {

// The root of every engine interface.
class ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("00000000-2510-7819-0123-456789ABCDEF");
  virtual HRESULT QueryInterface(REFIID iid, void** ppv) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~ITqnUnknown() = default;
};
inline constexpr IID IID_ITqnUnknown = ITqnUnknown::kIID;

// The object interface of an aggregatable object: the same operations without delegation.
class INonDelegatingTqnUnknown {
 public:
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) = 0;
  virtual uint32_t NonDelegatingAddRef() = 0;
  virtual uint32_t NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingTqnUnknown() = default;
};

// The process-wide number of live CTqnUnknown / CTqnUnknown2 objects (diagnostics).
int32_t GetLiveObjectCount();

namespace detail {
void LiveObjectCreated();
void LiveObjectDestroyed();
}  // namespace detail

// Hands out an interface pointer: stores it and adds a reference.
template <class I>
HRESULT GetInterface(I* p, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  *ppv = p;
  p->AddRef();
  return PELAM_OK;
}

// The QueryInterface of an object with no interface but ITqnUnknown (self): the base case every
// class's QueryInterface ends in.
HRESULT QueryUnknownOnly(ITqnUnknown* self, REFIID iid, void** ppv);

// Typed QueryInterface: QueryInterfaceAs(obj, &pInput) asks for I::kIID.
template <class I, class T>
HRESULT QueryInterfaceAs(T* obj, I** out) {
  return obj->QueryInterface(I::kIID, reinterpret_cast<void**>(out));
}

// The reference count; the word that follows the first interface pointer of an object.
class CTqnBaseObject {
 protected:
  std::atomic<int32_t> m_cRef{0};
};

// Base of every non-aggregatable engine object. Virtual operations in slot order:
// QueryInterface, AddRef, Release, the destructor, FinalRelease.
class CTqnUnknown : public CTqnBaseObject, public ITqnUnknown {
 public:
  CTqnUnknown() { detail::LiveObjectCreated(); }
  CTqnUnknown(const CTqnUnknown&) = delete;
  CTqnUnknown& operator=(const CTqnUnknown&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  virtual ~CTqnUnknown() { detail::LiveObjectDestroyed(); }
  // Runs once, just before destruction, with the count held at 1.
  virtual void FinalRelease() {}

  // The object's primary ITqnUnknown (its identity).
  ITqnUnknown* GetUnknown() { return this; }
  int32_t RefCount() const { return m_cRef.load(); }
};

// Expands in a class derived from CTqnUnknown and further interfaces: AddRef and Release of all
// of them act on the one count of the object.
#define PELAM_DECLARE_TQN_UNKNOWN()                                   \
  uint32_t AddRef() override { return ::Pelam::CTqnUnknown::AddRef(); } \
  uint32_t Release() override { return ::Pelam::CTqnUnknown::Release(); }

// Base of an object that may be aggregated into an outer object. Its exposed interfaces
// delegate QueryInterface, AddRef and Release to the owner: the outer object given at
// construction or, without one, the object's own non-delegating operations.
class CTqnUnknown2 : public CTqnBaseObject, public INonDelegatingTqnUnknown {
 public:
  explicit CTqnUnknown2(ITqnUnknown* pOuter = nullptr);
  CTqnUnknown2(const CTqnUnknown2&) = delete;
  CTqnUnknown2& operator=(const CTqnUnknown2&) = delete;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  uint32_t NonDelegatingAddRef() override;
  uint32_t NonDelegatingRelease() override;
  virtual ~CTqnUnknown2() { detail::LiveObjectDestroyed(); }
  virtual void FinalRelease() {}

  // Where the exposed interfaces delegate.
  ITqnUnknown* GetOwner() const { return m_pOwner; }
  // The object's own ITqnUnknown: the non-delegating operations in ITqnUnknown form, the
  // pointer an aggregating outer object keeps as its inner object.
  ITqnUnknown* GetInner() { return &m_inner; }
  int32_t RefCount() const { return m_cRef.load(); }

 private:
  class Inner final : public ITqnUnknown {
   public:
    explicit Inner(CTqnUnknown2* self) : m_self(self) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_self->NonDelegatingQueryInterface(iid, ppv); }
    uint32_t AddRef() override { return m_self->NonDelegatingAddRef(); }
    uint32_t Release() override { return m_self->NonDelegatingRelease(); }

   private:
    CTqnUnknown2* m_self;
  };

  ITqnUnknown* m_pOwner;
  Inner m_inner{this};
};

// Expands in a class derived from CTqnUnknown2 and further interfaces: their ITqnUnknown
// operations delegate to the owner.
#define PELAM_DECLARE_TQN_UNKNOWN2()                                                      \
  ::Pelam::HRESULT QueryInterface(::Pelam::REFIID iid, void** ppv) override {              \
    return GetOwner()->QueryInterface(iid, ppv);                                           \
  }                                                                                        \
  uint32_t AddRef() override { return GetOwner()->AddRef(); }                              \
  uint32_t Release() override { return GetOwner()->Release(); }

// Holds one interface pointer; never adds a reference by itself.
template <class T>
class CTqnPtr {
 public:
  CTqnPtr() = default;
  explicit CTqnPtr(T* p) : m_p(p) {}  // takes over the caller's reference
  ~CTqnPtr() { Release(); }
  CTqnPtr(const CTqnPtr&) = delete;
  CTqnPtr& operator=(const CTqnPtr&) = delete;
  CTqnPtr(CTqnPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  CTqnPtr& operator=(CTqnPtr&& o) noexcept {
    if (this != &o) Attach(std::exchange(o.m_p, nullptr));
    return *this;
  }

  // Releases the held pointer and stores p without adding a reference.
  void Attach(T* p) {
    T* old = std::exchange(m_p, p);
    if (old != nullptr) old->Release();
  }
  // Gives up the held pointer without releasing it.
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Release() { Attach(nullptr); }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // The address to pass as an out-pointer; the held pointer is released first.
  T** Receive() {
    Release();
    return &m_p;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

 private:
  T* m_p = nullptr;
};

// The creation pattern of every engine creator: null out-pointer PELAM_E_INVALIDARG, failed
// allocation PELAM_E_OUTOFMEMORY, failed initialisation PELAM_E_FAIL, then QueryInterface for
// the requested identifier into the out-pointer. init is called with the new object and
// returns bool; a successful caller owns exactly one reference.
template <class T, class Init, class... Args>
HRESULT CreateInstance(REFIID iid, void** ppv, Init&& init, Args&&... args) {
  if (ppv == nullptr) return PELAM_E_INVALIDARG;
  T* obj = new (std::nothrow) T(std::forward<Args>(args)...);
  if (obj == nullptr) return PELAM_E_OUTOFMEMORY;
  obj->AddRef();
  CTqnPtr<T> hold(obj);
  if (!init(obj)) return PELAM_E_FAIL;
  return obj->QueryInterface(iid, ppv);
}

inline constexpr auto kNoInit = [](auto*) { return true; };

}  // namespace Pelam

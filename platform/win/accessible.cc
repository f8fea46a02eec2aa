/*
 * Serves accessibility requests about a window. A window of this process is asked first by
 * message; if it gives no usable key, or belongs to another process, a standard object is built
 * that reads the window's state afresh on each call. An answering window parks a reference to its
 * object in a shared table and returns the key, which the asking side redeems once. Looking up a
 * standard object's parent goes back through the same entry point, so a climb can pass from
 * standard objects to a window's own. Raised events go into a separate bounded queue with its own
 * mutex.
 */
#include "platform/win/accessible.h"

#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "platform/text/text.h"

namespace plat::win {

namespace ws = plat::winsys;


namespace {

// ---- the table behind LresultFromObject ----

struct lresult_table {
  // Guards both the counter and the map; every access below takes it first.
  std::mutex mu;
  // Starts at 1 because 0 as a message answer means "not answered" and negative values are
  // failures.
  intptr_t next = 1;
  // Each entry owns one reference, the one QueryInterface added for it.
  std::map<intptr_t, IUnknown*> refs;
};

lresult_table& Table() {
  // Allocated once and never deleted, so references may still be parked or taken while static
  // objects are being destroyed at exit.
  static auto* t = new lresult_table();
  return *t;
}

// ---- recorded WinEvents ----

constexpr size_t kMaxEvents = 4096;
// Must be held for as long as the deque from Events() is in use, since that function takes no lock
// itself.
std::mutex g_events_mu;
std::deque<win_event_record>& Events() {
  static auto* d = new std::deque<win_event_record>();
  return *d;
}

// The type tag is tested before lVal, so an empty variant is refused, as is child id 1.
bool IsSelf(const variant& child) { return child.vt == ws::VT_I4 && child.lVal == CHILDID_SELF; }

bool OwnWindow(hwnd w) {
  // Starts at 0, which getpid never returns, so a lookup that fills nothing in counts as a foreign
  // window.
  uint32_t pid = 0;
  window_thread_process_id(w, &pid);
  return pid == static_cast<uint32_t>(::getpid());
}

std::wstring TitleOf(hwnd w) {
  std::wstring text;
  // The wide title wins; the narrow one is converted only when the wide call fails. If both fail
  // the result is empty, which get_accName reports as S_FALSE.
  if (get_window_text_w(w, &text)) return text;
  std::string narrow;
  if (window_text(w, &narrow)) return plat::text::utf8_to_wide(narrow);
  return std::wstring();
}

// The standard object of a window (OBJID_WINDOW) or of its client area (OBJID_CLIENT).
class window_accessible final : public IAccessible {
 public:
  window_accessible(hwnd w, int32_t object_id) : window_(w), object_id_(object_id) {}

  hresult QueryInterface(const guid_t& riid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // The three interfaces form one inheritance chain, so a single pointer serves all three ids.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The result of the decrement is kept in a local because the object may be gone, or changed by
    // another thread, by the time the value is returned.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  hresult GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  hresult GetTypeInfo(uint32_t, uint32_t, type_info_t**) override { return E_NOTIMPL; }
  hresult GetIDsOfNames(const guid_t&, wchar_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  hresult Invoke(int32_t, const guid_t&, uint32_t, uint16_t, dispparams*, variant*, excepinfo*, uint32_t*) override {
    return E_NOTIMPL;
  }

  hresult get_accParent(IDispatch** parent) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!parent) return E_INVALIDARG;
    *parent = nullptr;
    // The client area's parent is its window; a window's parent is its parent window's client area.
    if (object_id_ == OBJID_CLIENT) {
      // Asks the window again through WM_GETOBJECT, so the parent may be the window's own object
      // instead of a standard one.
      return accessible_object_from_window(window_, OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(parent));
    }
    const hwnd up = get_parent(window_);
    // Without the WS_CHILD test, any handle get_parent gives for a window that is not a child
    // would be reported as its parent. S_FALSE goes with a null parent.
    if (!up || !(style(window_) & WS_CHILD)) return S_FALSE;
    return accessible_object_from_window(up, OBJID_CLIENT, IID_IDispatch, reinterpret_cast<void**>(parent));
  }
  hresult get_accChildCount(int32_t* count) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  hresult get_accChild(variant child, IDispatch** out) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!IsSelf(child)) return E_INVALIDARG;
    // The caller gets its own reference and has to release it, even though the object is the one
    // it already holds.
    AddRef();
    *out = this;
    return S_OK;
  }
  hresult get_accName(variant child, bstr* name) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!name) return E_INVALIDARG;
    *name = nullptr;
    if (!IsSelf(child)) return E_INVALIDARG;
    const std::wstring title = TitleOf(window_);
    if (title.empty()) return S_FALSE;
    *name = ws::sys_alloc_string_len(title.data(), static_cast<uint32_t>(title.size()));
    return S_OK;
  }
  // The window is tested first, so a vanished window answers CO_E_OBJNOTCONNECTED, not E_NOTIMPL.
  // The other unsupported IAccessible members follow the same order.
  hresult get_accValue(variant, bstr*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult get_accDescription(variant, bstr*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult get_accRole(variant child, variant* role) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!role) return E_INVALIDARG;
    // Initialised before the child check, so a refused child still leaves the caller a defined,
    // empty variant.
    ws::variant_init(role);
    if (!IsSelf(child)) return E_INVALIDARG;
    role->vt = ws::VT_I4;
    role->lVal = object_id_ == OBJID_CLIENT ? ROLE_SYSTEM_CLIENT : ROLE_SYSTEM_WINDOW;
    return S_OK;
  }
  hresult get_accState(variant child, variant* state) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!state) return E_INVALIDARG;
    ws::variant_init(state);
    if (!IsSelf(child)) return E_INVALIDARG;
    state->vt = ws::VT_I4;
    // Visibility is the one state reported: 0 for a visible window, 0x8000 for a hidden one.
    state->lVal = is_visible(window_) ? 0 : static_cast<int32_t>(STATE_SYSTEM_INVISIBLE);
    return S_OK;
  }
  hresult get_accHelp(variant, bstr*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult get_accHelpTopic(bstr*, variant, int32_t*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult get_accKeyboardShortcut(variant, bstr*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult get_accFocus(variant* child) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!child) return E_INVALIDARG;
    ws::variant_init(child);
    return S_FALSE;
  }
  hresult get_accSelection(variant*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult get_accDefaultAction(variant, bstr*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult accSelect(int32_t, variant) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult accLocation(int32_t* left, int32_t* top, int32_t* width, int32_t* height, variant child) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!left || !top || !width || !height) return E_INVALIDARG;
    *left = *top = *width = *height = 0;
    if (!IsSelf(child)) return E_INVALIDARG;
    rect r;
    // Place yields edges while the caller wants a size: edges 100, 50, 300, 200 become left 100,
    // top 50, width 200, height 150.
    if (!Place(&r)) return E_FAIL;
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  hresult accNavigate(int32_t, variant, variant*) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult accHitTest(int32_t x, int32_t y, variant* child) override {
    if (!is_window(window_)) return CO_E_OBJNOTCONNECTED;
    if (!child) return E_INVALIDARG;
    ws::variant_init(child);
    rect r;
    // Right and bottom edges lie outside: with left 100 and right 300, x = 299 hits and x = 300
    // misses.
    if (!Place(&r) || x < r.left || x >= r.right || y < r.top || y >= r.bottom) return S_FALSE;
    child->vt = ws::VT_I4;
    child->lVal = CHILDID_SELF;
    return S_OK;
  }
  hresult accDoDefaultAction(variant) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult put_accName(variant, bstr) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }
  hresult put_accValue(variant, bstr) override { return Gone() ? CO_E_OBJNOTCONNECTED : E_NOTIMPL; }

 private:
  // Private, so the object can't live on the stack or be deleted from outside; Release is what
  // ends it.
  ~window_accessible() = default;
  bool Gone() const { return !is_window(window_); }
  // The window's rectangle, or the client area's in screen coordinates.
  bool Place(rect* out) const {
    if (object_id_ != OBJID_CLIENT) return window_rect(window_, out);
    if (!get_client_rect(window_, out)) return false;
    // The client rectangle is relative to the window, so both corners are mapped to the screen
    // (window 0). A 200 by 150 client area whose origin is at 110, 80 becomes 110, 80, 310, 230.
    point corners[2] = {{out->left, out->top}, {out->right, out->bottom}};
    map_window_points(window_, 0, corners, 2);
    *out = rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return true;
  }

  // Starts at 1 for the creator, which gives that reference up once QueryInterface has added the
  // caller's.
  std::atomic<uint32_t> refs_{1};
  hwnd window_;
  int32_t object_id_;
};

}  // namespace

intptr_t lresult_from_object(const guid_t& riid, uintptr_t, IUnknown* object) {
  if (!object) return E_INVALIDARG;
  void* iface = nullptr;
  // Called before the lock is taken, so the object's own code runs without holding up the table.
  const hresult hr = object->QueryInterface(riid, &iface);
  // Success without a pointer counts as failure too. The value returned is negative either way, so
  // it can't be mistaken for a key.
  if (ws::FAILED(hr) || !iface) return hr < 0 ? hr : E_NOINTERFACE;
  lresult_table& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  const intptr_t key = t.next;
  // Keys stay positive 32-bit numbers, as a window's answer is read on every side.
  t.next = t.next >= 0x7FFFFFFF ? 1 : t.next + 1;
  auto old = t.refs.find(key);
  if (old != t.refs.end()) old->second->Release();  // a key never taken, some four billion keys ago
  // The table takes over the reference QueryInterface added, hence no AddRef here.
  t.refs[key] = static_cast<IUnknown*>(iface);
  return key;
}

hresult object_from_lresult(intptr_t result, const guid_t& riid, uintptr_t, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  IUnknown* held = nullptr;
  {
    lresult_table& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.refs.find(result);
    if (it == t.refs.end()) return E_INVALIDARG;
    held = it->second;
    // Found and erased under one lock, so two callers with the same key can't both get the object.
    // The table's reference passes to held.
    t.refs.erase(it);
  }
  // Runs after the lock is dropped: the object's QueryInterface or Release may call back into the
  // table, and the mutex is not recursive.
  const hresult hr = held->QueryInterface(riid, out);
  // Gives up the table's reference. If the query failed, this may be the last one and destroy the
  // object.
  held->Release();
  return hr;
}

size_t pending_lresults_for_testing() {
  lresult_table& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  return t.refs.size();
}

hresult accessible_object_from_window(hwnd w, int32_t object_id, const guid_t& riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!is_window(w)) return E_FAIL;
  // Foreign windows are not asked, because a key has meaning only in the table of the process that
  // issued it.
  if (OwnWindow(w)) {
    const intptr_t answer = send_message(w, WM_GETOBJECT, 0, static_cast<intptr_t>(object_id));
    // Zero and negative answers fall through to the standard object. A positive answer is final,
    // even when redeeming it fails.
    if (answer > 0) return object_from_lresult(answer, riid, 0, out);
  }
  if (object_id != OBJID_CLIENT && object_id != OBJID_WINDOW) return E_INVALIDARG;
  auto* standard = new (std::nothrow) window_accessible(w, object_id);
  if (!standard) return ws::E_OUTOFMEMORY;
  const hresult hr = standard->QueryInterface(riid, out);
  // Drops the creator's reference: the caller's remains after a successful query, and the object
  // is freed here if riid was not supported.
  standard->Release();
  return hr;
}

void notify_win_event(uint32_t event, hwnd w, int32_t object_id, int32_t child) {
  std::lock_guard<std::mutex> lock(g_events_mu);
  auto& d = Events();
  d.push_back(win_event_record{event, w, object_id, child});
  while (d.size() > kMaxEvents) d.pop_front();
}

std::vector<win_event_record> win_events_for_testing() {
  std::lock_guard<std::mutex> lock(g_events_mu);
  // Copied under the lock, so events raised later don't disturb the caller's list.
  return std::vector<win_event_record>(Events().begin(), Events().end());
}

void clear_win_events_for_testing() {
  std::lock_guard<std::mutex> lock(g_events_mu);
  Events().clear();
}

}  // namespace plat::win

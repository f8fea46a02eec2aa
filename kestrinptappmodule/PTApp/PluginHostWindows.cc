/*
 * Turns a text into a window message for a companion process, choosing the receivers by handle or
 * by window class. A handle text is parsed and tried first; if it names no live window, the
 * top-level windows are walked and the message goes to every class match. The walk finishes before
 * the first send, so receivers run outside the enumeration.
 */
#include "kestrinptappmodule/PTApp/PluginHostWindows.h"

#include <cwchar>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/win/win.h"

namespace plugin_ipc {

namespace {

namespace pw = plat::win;

// The class name as the host windows are compared: read with a limit of 260 characters.
constexpr int kClassNameLimit = 260;

// Carries the wanted class and the matches through the single integer the enumeration callback
// receives; it lives on the stack of WindowsOfClass for the length of the walk.
struct ClassWalk {
  const wchar_t* className;
  std::vector<pw::hwnd> found;
};

// Returns true for a match too, so the walk goes on and collects every window of the class.
bool CollectClass(pw::hwnd w, intptr_t lparam) {
  auto* walk = reinterpret_cast<ClassWalk*>(lparam);
  wchar_t name[kClassNameLimit] = {};
  if (pw::get_class_name(w, name, kClassNameLimit) > 0 && std::wcscmp(name, walk->className) == 0) {
    walk->found.push_back(w);
  }
  return true;
}

std::vector<pw::hwnd> WindowsOfClass(const wchar_t* className) {
  ClassWalk walk{className, {}};
  pw::enum_windows(CollectClass, reinterpret_cast<intptr_t>(&walk));
  return walk.found;
}

}  // namespace

uintptr_t WindowOfHandleText(const Jvt::CStringW& handleText) {
  const std::wstring_view text = handleText.view();
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  if (i == text.size()) return 0;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return 0;
    const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
    // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 so far, a 5
    // still fits and gives the 64-bit maximum, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  if (value > UINTPTR_MAX) return 0;
  return static_cast<uintptr_t>(value);
}

bool HostWindowExists(const wchar_t* className) { return !WindowsOfClass(className).empty(); }

Delivery SendTextToHostWindows(uint32_t action, const Jvt::CStringW& text,
                               const Jvt::CStringW& handleText, const wchar_t* className,
                               void (*log_line)(uint32_t action, size_t length)) {
  // The bytes travel with their zero byte, so the companion may read them as a C string.
  const std::string utf8 = plat::text::wide_to_utf8(text.view());
  // For "abc" the byte count is 4 while the log receives 3. The record points into utf8, which
  // must stay alive until the last send returns.
  const pw::copy_data_struct record{static_cast<uintptr_t>(action),
                                    static_cast<uint32_t>(utf8.size() + 1), utf8.c_str()};
  const intptr_t lparam = reinterpret_cast<intptr_t>(&record);
  if (!handleText.IsEmpty()) {
    const pw::hwnd named = WindowOfHandleText(handleText);
    // A handle whose window has closed is no failure: control falls through to the class search.
    if (named != 0 && pw::is_window(named)) {
      pw::send_message(named, pw::WM_COPYDATA, 0, lparam);
      return Delivery::kNamedWindow;
    }
  }
  const std::vector<pw::hwnd> hosts = WindowsOfClass(className);
  if (hosts.empty()) return Delivery::kNone;
  if (log_line != nullptr) log_line(action, utf8.size());
  for (const pw::hwnd w : hosts) pw::send_message(w, pw::WM_COPYDATA, 0, lparam);
  return Delivery::kBroadcast;
}

}  // namespace plugin_ipc

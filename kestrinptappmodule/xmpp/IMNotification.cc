/*
 * Passes a chat notice to the function held in one global pointer, or answers 0 when none is
 * installed.
 */
#include "kestrinptappmodule/xmpp/IMNotification.h"

namespace {
ShowIMNotificationFn g_showIMNotification = nullptr;
}  // namespace

ShowIMNotificationFn SetShowIMNotification(ShowIMNotificationFn fn) {
  // Read before the overwrite, so that the caller can put the old function back later.
  ShowIMNotificationFn old = g_showIMNotification;
  g_showIMNotification = fn;
  return old;
}

int32_t ShowIMNotification(const Jvt::CStringW& body, const Jvt::CStringW& from,
                           const Jvt::CStringW& name) {
  return g_showIMNotification != nullptr ? g_showIMNotification(body, from, name) : 0;
}

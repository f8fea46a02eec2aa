// The way both desktop plug-in senders reach their companion: a synchronous WM_COPYDATA of a
// UTF-8 text with its terminating zero byte (the data word is the action, the byte count the
// text's length plus one) to the window a decimal handle text names, else to every top-level
// window of the companion's exact class. Only windows of this user are ever reached.
#pragma once

#include <cstdint>
#include <string>

#include "outside/jvt/jvt_string.h"

namespace plugin_ipc {

// Where a message went.
enum class Delivery { kNone, kNamedWindow, kBroadcast };

// The window a handle text names: its decimal value (leading blanks and digits only; anything
// else or an overflow is no window), 0 when it names none.
uintptr_t WindowOfHandleText(const Jvt::CStringW& handleText);

// Whether a top-level window of exactly this class exists (compared with case).
bool HostWindowExists(const wchar_t* className);

// Sends the text to the named window, else to every window of the class (log_line, when the
// broadcast goes out, runs first with the text's length). Answers whom it went to.
Delivery SendTextToHostWindows(uint32_t action, const Jvt::CStringW& text,
                               const Jvt::CStringW& handleText, const wchar_t* className,
                               void (*log_line)(uint32_t action, size_t length));

}  // namespace plugin_ipc

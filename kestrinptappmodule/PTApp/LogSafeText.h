// Makes a URL or a command line safe for the log: the values of the secret keys ("token",
// "rtoken", "pwd", "pk", "tk", "qak", "password", "access_token", the encoded extension pairs
// "cid" and "confid" and the sign-in "code", names compared without regard to case) become
// their lengths ("token=len:12"). Every log line of the module that carries a URL or a command
// line passes it through here.
#pragma once

#include <string>
#include <string_view>

#include "outside/jvt/jvt_string.h"

std::wstring LogSafeText(std::wstring_view text);
std::string LogSafeText(std::string_view text);
// An address without its query and fragment (for addresses that carry the web token).
Jvt::CStringW AddressWithoutQuery(const Jvt::CStringW& address);
inline Jvt::CStringW LogSafe(const Jvt::CStringW& text) { return LogSafeText(text.view()); }

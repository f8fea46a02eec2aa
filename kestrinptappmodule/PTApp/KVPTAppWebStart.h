// Small helpers of the web start and the launch actions that other parts and tests share.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

// The launch value of a message from the outside SDK launcher: the integral number in the JSON
// member "from"; 1 when the text is no JSON object or has no such number.
int32_t GetLauncherMessageFrom(const Jvt::CStringW& text);

// The telephone number and kind of a telephone URL text: the first of "tel:" (1), "callto:"
// (2) and "orvaphonecall:" (3), searched in that order anywhere in the text, and what follows
// it without blanks and "/". Kind 0 and an empty number when no prefix occurs.
int32_t ParsePBXUrlText(const Jvt::CStringW& text, Jvt::CStringW* number);

// The launch a URL action's outputs (RunParsedUrlAction's start and signed-in flags) describe
// for the start-up's record: 2 a join, 1 a start under the URL's user, 0 a start that waits for
// a sign-in.
inline int32_t UrlActionLaunchKind(int start, int signedIn) {
  return start == 0 ? 2 : signedIn != 0 ? 1 : 0;
}

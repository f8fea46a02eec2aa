// The phone-number helper and the dial-in parsing rules as the application object uses them.
// The application object owns the phone-number helper by its own type (its interface has no
// destructor).
#pragma once

#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"
#include "outside/jvt/jvt_string.h"

using QMPhoneNumberHelper = OrvaPhoneNumber::QMPhoneNumberHelper;


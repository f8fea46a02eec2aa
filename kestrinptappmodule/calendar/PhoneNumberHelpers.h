// The phone-number helper as the application object uses it (the dial-in parsing rules are
// QMThirdpartCallParserHelper.h's).
// The application object owns the phone-number helper by its own type (its interface has no
// destructor).
#pragma once

#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"
#include "outside/jvt/jvt_string.h"

using QMPhoneNumberHelper = OrvaPhoneNumber::QMPhoneNumberHelper;

// The phone-number helper and the dial-in parsing rules as the application object uses them.
// The application object owns the phone-number helper by its own type (its interface has no
// destructor).
#pragma once

#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "outside/jvt/jvt_string.h"

using QMPhoneNumberHelper = OrvaPhoneNumber::QMPhoneNumberHelper;

class QMThirdpartyCallParserHelper {
 public:
  virtual ~QMThirdpartyCallParserHelper() = default;
  // Rebuilds the web dial-in parsing rules from the JSON text.
  virtual void SetWebParserRuleData(const Jvt::CStringW& json) = 0;
  virtual void ClearWebParserRuleData() = 0;
  virtual bool HasWebParserRules() = 0;
};

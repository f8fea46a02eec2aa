// The dial-in number helper and the dial-in parsing rules as the application object uses them.
// The calendars subsystem builds them; until then the manager factory gives a recording double.
#pragma once

#include "outside/jvt/jvt_string.h"

class QMPhoneNumberHelper {
 public:
  virtual ~QMPhoneNumberHelper() = default;
  // The one-time table set-up after construction.
  virtual void SetupTables() = 0;
};

class QMThirdpartyCallParserHelper {
 public:
  virtual ~QMThirdpartyCallParserHelper() = default;
  // Rebuilds the web dial-in parsing rules from the JSON text.
  virtual void SetWebParserRuleData(const Jvt::CStringW& json) = 0;
  virtual void ClearWebParserRuleData() = 0;
  virtual bool HasWebParserRules() = 0;
};

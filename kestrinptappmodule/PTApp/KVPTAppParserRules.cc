#include "kestrinptappmodule/PTApp/KVPTAppParserRules.h"

#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"

size_t KVPTAppSetWebParserRules(const Jvt::CStringW& json) {
  QMThirdpartyCallParserHelper* parser = QMThirdpartyCallParserHelper::GetInstance();
  if (parser == nullptr) return 0;
  parser->SetWebParserRuleData(json);
  return parser->GetWebRuleMap().size();
}

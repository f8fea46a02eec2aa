// One record-store item as the meeting process sends it: key, separator, value, separator,
// section (the section is everything after the second separator).
#pragma once

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class ILaunchConfParam;
}  // namespace KV_webservice

struct ConfAppRecordItem {
  Jvt::CStringW key;
  Jvt::CStringW value;
  Jvt::CStringW section;
};

// True when the text names an item that may be stored (key and section not empty).
bool ParseAppRecordItem(const Jvt::CStringW& text, ConfAppRecordItem* item);
// Parses and stores the item; true when one was stored.
bool StoreAppRecordItem(KV_webservice::ILaunchConfParam* param, const Jvt::CStringW& text,
                        ConfAppRecordItem* stored);

// Whether a key/value update carries a secret whose value the log shows only by its length:
// passwords, the full profile, and record items holding a sign-in token or access key.
bool IsSecretKeyValue(const Jvt::CStringW& key, const Jvt::CStringW& value);

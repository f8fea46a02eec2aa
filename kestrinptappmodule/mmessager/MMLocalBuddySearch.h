// A search of the local contacts as the messenger fills it while the user types.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

struct LocalBuddySearchRequest_s {
  Jvt::CStringW keyword;    // empty: every contact matches
  Jvt::CStringW scope;      // one buddy group's local id as text; empty: all
  uint32_t maxResults = 0;  // 0: nothing is searched
  int32_t matchOption1 = 0; // handed to the contact's keyword match unchanged
  int32_t matchOption2 = 0;
};

}  // namespace ns_orva_messager

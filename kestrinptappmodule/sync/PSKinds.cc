/*
 * Answers kind lookups by scanning the constant table, and builds state names from a key's element
 * alone.
 */
#include "kestrinptappmodule/sync/PSKinds.h"

namespace ns_orva_syncer {

bool FindPSKind(int32_t kind, PSKind_s* out) {
  for (const PSKind_s& k : kPSKinds) {
    if (k.kind != kind) continue;
    if (out) *out = k;
    return true;
  }
  return false;
}

// Element "dnd" gives "mm_ps_dnd" and "com.orva.us.ps.dnd".
std::pair<Jvt::CStringW, Jvt::CStringW> PSStateNames(const PSSyncKey_s& key) {
  return {Jvt::UTF8ToWide(kPSStateNamePrefix) + key.element, Jvt::UTF8ToWide(kPSStateNamePrefix2) + key.element};
}

}  // namespace ns_orva_syncer

// Push texts and saved cursor contexts of the contact-service wrapper over arbitrary bytes: both
// readers end on any text, a notification is taken only with its type and groups, and a context
// read back from what the wrapper composes of it gives the same versions.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "outside/jvt/jvt_string.h"

using ns_orva_messager::BuddyGroupVersion;
using ns_orva_messager::COrvaUcsWrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Jvt::CStringW text = Jvt::UTF8ToWide(bytes);

  std::set<Jvt::CStringW> groups;
  int32_t type = -7;
  if (COrvaUcsWrapper::ParseNotification(text, groups, type) == 0 && (!groups.empty() || type != -7)) {
    __builtin_trap();  // a refused notification leaves its outputs alone
  }

  std::vector<BuddyGroupVersion> versions;
  int32_t cursor = 0;
  Jvt::CStringW trackId;
  COrvaUcsWrapper::ParseCursorContext(text, versions, cursor, trackId);
  // What the wrapper writes of the result reads back as the same versions (records without a
  // group id are not written).
  const Jvt::CStringW again = COrvaUcsWrapper::ComposeCursorContext(trackId, versions, cursor);
  std::vector<BuddyGroupVersion> reread;
  int32_t cursor2 = 0;
  Jvt::CStringW track2;
  COrvaUcsWrapper::ParseCursorContext(again, reread, cursor2, track2);
  size_t named = 0;
  for (const BuddyGroupVersion& v : versions) named += v.s[0].IsEmpty() ? 0 : 1;
  // (Escapes make the written text longer than what was read: past the reader's bound a
  // rewritten context is not read back.)
  if (again.GetLength() > (1 << 20)) return 0;
  if (!again.IsEmpty() && (reread.size() != named || cursor2 != cursor || track2 != trackId)) __builtin_trap();
  size_t i = 0;
  for (const BuddyGroupVersion& v : versions) {
    if (v.s[0].IsEmpty()) continue;
    if (i >= reread.size()) __builtin_trap();
    for (int k = 0; k < 3; ++k) {
      if (reread[i].s[k] != v.s[k]) __builtin_trap();
    }
    ++i;
  }
  return 0;
}

// The avatar cache index: when each local buddy picture was last refreshed, kept in
// "TQNAvatarCacheIndex.ini" of the documents folder (section "Avatar Cache Index", the
// picture's path as key, 64-bit seconds since 1970 as value). A picture is reused for a random
// 2160 to 4319 minutes after its refresh. One index per process, made on first use.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class IAppContext;
}

class AvatarCacheIndex {
 public:
  explicit AvatarCacheIndex(Jvt::IAppContext* context) : m_context(context) {}

  // True when the picture must be (re)loaded. now: seconds since 1970.
  bool IsExpired(const Jvt::CStringW& path, int64_t now, bool skipFileCheck);
  // Records now as the picture's refresh time.
  void Touch(const Jvt::CStringW& path);
  bool ReadTime(const Jvt::CStringW& path, int64_t* out);

 private:
  Jvt::CStringW m_unused;
  Jvt::IAppContext* m_context = nullptr;  // null: every picture counts as expired
};

// The index, made on the first call; null when it could not be made or after it was freed.
AvatarCacheIndex* GetAvatarCacheIndex();
// Releases the index for good (the application's termination).
void FreeAvatarCacheIndex();

/*
 * Decides when a locally stored picture has to be loaded again. Touch writes the current time
 * under the picture's path, ReadTime gets it back, and IsExpired compares its age with a random
 * limit. They share one settings context, which GetAvatarCacheIndex opens when it makes the index
 * on first use.
 */
#include "kestrinptappmodule/xmpp/AvatarCacheIndex.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/services.h"
#include "util/start.h"

namespace {

const wchar_t kAvatarIndexSection[] = L"Avatar Cache Index";

// 0 not tried yet, 1 made, 2 failed or freed.
int g_avatarIndexState = 0;
AvatarCacheIndex* g_avatarIndex = nullptr;

}  // namespace

bool AvatarCacheIndex::IsExpired(const Jvt::CStringW& path, int64_t now, bool skipFileCheck) {
  if (m_context == nullptr || path.IsEmpty()) return true;
  if (!skipFileCheck && !SocialFileHasContent(path)) return true;
  int64_t stored = 0;
  if (!ReadTime(path, &stored)) return true;
  // Drawn anew on each call, so pictures stored together do not fall due together: a remainder of
  // 0 gives 2160 minutes (36 hours), 2159 gives 4319.
  const int64_t limitMinutes = 2160 + (tqn::q_rand() % 2160);
  // Seconds to minutes: 129600 seconds are 2160 minutes. A stored time later than now gives a
  // negative age, which counts as fresh.
  const int64_t ageMinutes = (now - stored) / 60;
  return ageMinutes >= limitMinutes;
}

void AvatarCacheIndex::Touch(const Jvt::CStringW& path) {
  if (m_context == nullptr || path.IsEmpty()) return;
  m_context->WriteInt64(path.GetString(), Jvt::CTime::GetTickCount(), kAvatarIndexSection);
}

bool AvatarCacheIndex::ReadTime(const Jvt::CStringW& path, int64_t* out) {
  if (m_context == nullptr || path.IsEmpty() || out == nullptr) return false;
  return m_context->ReadInt64(path.GetString(), out, kAvatarIndexSection);
}

AvatarCacheIndex* GetAvatarCacheIndex() {
  if (g_avatarIndexState == 0) {
    // Set before the attempt, so that a failed one is not repeated; success replaces it with 1
    // below.
    g_avatarIndexState = 2;
    const Jvt::CStringW folder = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kDocuments);
    Jvt::IAppContext* ctx = nullptr;
    if (!folder.IsEmpty()) {
      // The documents folder may not exist yet on a fresh profile.
      std::error_code ec;
      std::filesystem::create_directories(Jvt::WideToUTF8(folder.view()).GetString(), ec);
      const Jvt::CStringW file =
          Jvt::CFileName::Join(folder.GetString(), L"TQNAvatarCacheIndex.ini");
      if (!file.IsEmpty()) ctx = Jvt::CreateAppContext(file.GetString(), 0, 0);
    }
    if (ctx == nullptr) JVT_LOG(2) << "[GetAvatarCacheIndex] no settings file for the index";
    // Made even when ctx is null: IsExpired then answers true and Touch does nothing.
    g_avatarIndex = new (std::nothrow) AvatarCacheIndex(ctx);
    if (g_avatarIndex != nullptr) g_avatarIndexState = 1;
  }
  return g_avatarIndexState == 1 ? g_avatarIndex : nullptr;
}

void FreeAvatarCacheIndex() {
  delete g_avatarIndex;
  g_avatarIndex = nullptr;
  // With 0 here, a late call during termination would make a new index.
  g_avatarIndexState = 2;
}

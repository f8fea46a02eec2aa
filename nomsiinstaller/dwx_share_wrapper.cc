/*
 * Loads the capture engine, asks it for a helper object and passes service requests through that
 * helper. Init must succeed before the three service calls, which otherwise answer 2 without
 * touching the engine. Unload, also run by the destructor, drops the module and then deletes the
 * temporary copies that Init recorded.
 */
#include "nomsiinstaller/dwx_share_wrapper.h"

#include "Common/verify_signature_helper.h"
#include "nomsiinstaller/product_path.h"
#include "platform/module/module.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace ws = plat::winsys;

namespace {

constexpr size_t kMaxPath = 259;

std::wstring Bounded(std::wstring s) {
  if (s.size() > kMaxPath) s.resize(kMaxPath);
  return s;
}

}  // namespace

DwxShareAPIWrapper::~DwxShareAPIWrapper() { Unload(); }

bool DwxShareAPIWrapper::Init(const wchar_t* folder, bool copy_to_temp) {
  if (IsLoaded()) return true;
  if (!folder) return false;
  if (m_hModule) {  // loaded before without a helper
    plat::module::unload(static_cast<plat::module::module_handle>(m_hModule));
    m_hModule = nullptr;
  }
  const std::wstring from = folder;
  std::wstring library_folder;
  if (copy_to_temp) {
    const std::wstring temp = ws::temp_path();
    struct Copy {
      const wchar_t* name;
      std::wstring* kept;
    } copies[] = {{L"DwxShare.dll", &m_strTempDll},
                  {L"qCrashReport.dll", &m_strTempCrashReport},
                  {L"DwxInstall.exe", &m_strTempInstaller}};
    // The names are appended directly, so the temporary path has to end in a backslash. A target
    // is recorded only once its copy succeeded; when a later copy fails, Unload still knows which
    // files to delete.
    for (const Copy& c : copies) {
      std::wstring target = Bounded(temp + c.name);
      if (!ws::copy_file(Bounded(from + L"\\" + c.name), target, false)) return false;
      *c.kept = target;
    }
    library_folder = temp;
  } else {
    library_folder = Bounded(from + L"\\");
  }
  // A failure is only logged, because the engine itself is loaded by its full path; the directory
  // matters for the libraries it depends on.
  if (!ws::set_dll_directory(library_folder)) {
    ws::output_debug_string(L"[DwxShareAPIWrapper::Init] Failed to call SetDllDirectory to: " + library_folder);
  }
  // The engine runs inside an elevated installer and its folder may come from the command line:
  // only the very file that is loaded next, by its full path, may pass the publisher check.
  const std::wstring engine = Bounded(library_folder + L"DwxShare.dll");
  // The check reads the file where the machine keeps it; load_library maps the same path.
  const std::wstring engine_file = plat::text::utf8_to_wide(ws::map_path(engine));
  if (engine_file.empty() || !verify_signature_helper::is_signed_by_orva(engine_file.c_str())) {
    ws::output_debug_string(L"[DwxShareAPIWrapper::Init] Not signed by the publisher: " + engine);
    return false;
  }
  m_hModule = ws::load_library(engine);
  m_pHelper = nullptr;
  if (m_hModule) {
    using create_fn = dwx_create_helper_fn;
    // If the export is missing the helper stays null and Init returns false with the module still
    // loaded. The next Init or Unload releases it.
    if (auto create = reinterpret_cast<create_fn>(
            plat::module::symbol(static_cast<plat::module::module_handle>(m_hModule), "dwx_create_helper"))) {
      create(&m_pHelper);
    }
  }
  return IsLoaded();
}

// Callers check IsLoaded first, since the helper is used here without a test. Success without a
// service object becomes -1, so a result of 0 guarantees a usable pointer.
int32_t DwxShareAPIWrapper::Service(IDwxInstallService** out) {
  *out = nullptr;
  const int32_t r = m_pHelper->GetInstallService(out);
  if (r == 0 && *out == nullptr) return -1;
  return r;
}

int DwxShareAPIWrapper::InstallService(int32_t* code) {
  if (code) *code = 0;
  if (!IsLoaded()) return 2;
  IDwxInstallService* service = nullptr;
  int32_t r = Service(&service);
  if (r == 0) r = service->Install();
  if (code) *code = r;
  return r == 0 ? 0 : 1;
}

int DwxShareAPIWrapper::QueryCanInstall(int32_t* flag) {
  if (flag) *flag = 0;
  if (!IsLoaded()) return 2;
  IDwxInstallService* service = nullptr;
  uint32_t state = 0;
  int32_t r = Service(&service);
  if (r == 0) r = service->QueryState(&state);
  if (r != 0) return 1;
  // Only bit 0x4 of the state decides: 0x5 gives 1, 0x3 gives 0. On failure the flag stays 0, so
  // the return value must be checked to tell that from a real no.
  if (flag) *flag = (state & 0x4) != 0 ? 1 : 0;
  return 0;
}

int DwxShareAPIWrapper::RemoveService() {
  if (!IsLoaded()) return 2;
  IDwxInstallService* service = nullptr;
  int32_t r = Service(&service);
  if (r == 0) r = service->Remove();
  return r == 0 ? 0 : 1;
}

// The module goes first because Windows does not delete a library file that is still loaded. A
// path is cleared only when its file was deleted, so another Unload tries again. Without temporary
// copies the paths are empty and the source folder is left alone.
void DwxShareAPIWrapper::Unload() {
  if (m_hModule) plat::module::unload(static_cast<plat::module::module_handle>(m_hModule));
  m_hModule = nullptr;
  m_pHelper = nullptr;
  for (std::wstring* p : {&m_strTempDll, &m_strTempInstaller, &m_strTempCrashReport}) {
    if (!p->empty() && ForceDeleteFile(*p)) p->clear();
  }
}

}  // namespace installer

#include "nomsiinstaller/dwx_share_wrapper.h"

#include "nomsiinstaller/product_path.h"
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
    for (const Copy& c : copies) {
      std::wstring target = Bounded(temp + c.name);
      if (!ws::copy_file(Bounded(from + L"\\" + c.name), target, false)) return false;
      *c.kept = target;
    }
    library_folder = temp;
  } else {
    library_folder = Bounded(from + L"\\");
  }
  // Loading the engine takes the module loader for Windows images with the signature check of
  // the very file it loads; until that loader is part of this build the engine stays unloaded
  // and every operation answers 2.
  (void)library_folder;
  return IsLoaded();
}

int DwxShareAPIWrapper::InstallService(int32_t* code) {
  if (code) *code = 0;
  if (!IsLoaded()) return 2;
  return 1;
}

int DwxShareAPIWrapper::QueryCanInstall(int32_t* flag) {
  if (flag) *flag = 0;
  if (!IsLoaded()) return 2;
  return 1;
}

int DwxShareAPIWrapper::RemoveService() { return IsLoaded() ? 1 : 2; }

void DwxShareAPIWrapper::Unload() {
  m_hModule = nullptr;
  m_pHelper = nullptr;
  for (std::wstring* p : {&m_strTempDll, &m_strTempInstaller, &m_strTempCrashReport}) {
    if (!p->empty() && ForceDeleteFile(*p)) p->clear();
  }
}

}  // namespace installer

#include "nomsiinstaller/product_path.h"

#include <cstring>
#include <new>

#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {
namespace ws = plat::winsys;
namespace {

std::wstring ProductPathWide(const std::string& s) { return plat::text::utf8_to_wide(s); }
std::string Narrow(const std::wstring& s) { return plat::text::wide_to_utf8(s); }

const char* ProductFolderName(int kind) { return kind == kProductConnector ? "Vantrel" : "Larkel"; }

const std::vector<std::string>& Binaries(int kind) {
  static const std::vector<std::string> room = {"Larkel.exe", "Parlane.dll", "qVideoApp.dll", "Jvtlib.dll"};
  static const std::vector<std::string> connector = {"Vantrel.exe", "lodrin_conf_client.dll", "nebrik.dll",
                                                     "vizodiv.dll"};
  return kind == kProductConnector ? connector : room;
}

// The tree removal shared by the wide and narrow twins: the path is refused when empty or when
// it does not fit the shell's 260-character buffer (a cut path would name another folder).
bool RemoveTree(const std::wstring& path) {
  if (path.empty() || path.size() >= kMaxPathChars) return false;
  bool aborted = false;
  int r = ws::sh_file_operation_delete(path, ws::FOF_NOERRORUI | ws::FOF_NOCONFIRMATION | ws::FOF_SILENT, &aborted);
  if (aborted) return false;
  if (ws::get_file_attributes(path) != ws::INVALID_FILE_ATTRIBUTES) return false;
  return r == 0 || r == 2 || r == 1026;
}

}  // namespace

const std::vector<std::string>& BinFolderNames() {
  static const std::vector<std::string> names = {"bin", "bin_00", "bin_01", "bin_02", "bin_03", "bin_04", "bin_05"};
  return names;
}

ProductPathHelper::ProductPathHelper(int kind) : m_nKind(kind) {}

ProductPathHelper::~ProductPathHelper() {
  for (std::string*& slot : m_pSlots) {
    delete slot;
    slot = nullptr;
  }
}

int ProductPathHelper::GetProductSpecialFolder(int slot, bool create, std::string* path) {
  if (slot < 0 || slot >= kProductSlotCount) return kFolderBadSlot;
  if (m_pSlots[slot]) {
    *path = *m_pSlots[slot];
    return kFolderOk;
  }
  std::string folder;
  folder.reserve(1024);
  auto shell = [&](int csidl) {
    std::wstring w;
    if (!ws::sh_get_special_folder_path(&w, csidl, true) || w.empty()) return false;
    folder = Narrow(w) + "\\";
    return true;
  };
  bool found = false;
  switch (slot) {
    case 0: found = shell(ws::CSIDL_APPDATA); break;
    case 1: found = shell(ws::CSIDL_LOCAL_APPDATA); break;
    case 2: found = shell(ws::CSIDL_PROGRAM_FILES); break;
    case 3: {
      std::wstring t = ws::temp_path();
      found = !t.empty();
      folder = Narrow(t);
      break;
    }
    case 4: found = shell(ws::CSIDL_INTERNET_CACHE); break;
    case 5: {
      std::string image = Narrow(ws::module_file_name());
      size_t cut = image.find_last_of("\\/");
      found = cut != std::string::npos;
      if (found) folder = image.substr(0, cut + 1);
      break;
    }
    case 6: found = shell(ws::CSIDL_PROGRAM_FILESX86); break;
  }
  if (!found) return kFolderNotFound;
  folder += ProductFolderName(m_nKind);
  if (create) ws::create_directory(ProductPathWide(folder));  // an existing folder is fine; failures ignored
  folder += "\\";
  m_pSlots[slot] = new (std::nothrow) std::string(folder);
  if (!m_pSlots[slot]) return kFolderNoMemory;
  *path = folder;
  return kFolderOk;
}

bool ProductPathHelper::ProbeSubFolder(const std::string& base, const std::string& name) {
  std::string probe = base + name;
  if (probe.size() >= kMaxPathChars) return false;
  ws::create_directory(ProductPathWide(base));
  if (!ws::create_directory(ProductPathWide(probe)) && ws::last_error() != ws::ERROR_ALREADY_EXISTS) return false;
  return RecursiveRemoveDirA(probe.c_str());
}

bool ProductPathHelper::WalkSlots(const int* slots, int slot_count, bool all_names, char* out, size_t size,
                                  const char* const* names, int count) {
  if (!out || size < kMaxPathChars || !names || count <= 0) return false;
  for (int i = 0; i < slot_count; ++i) {
    std::string folder;
    if (GetProductSpecialFolder(slots[i], true, &folder) != kFolderOk) return false;
    std::string chosen;
    if (all_names) {
      bool all = true;
      for (int n = 0; n < count && all; ++n) all = ProbeSubFolder(folder, names[n]);
      if (all) chosen = folder;
    } else {
      for (int n = 0; n < count; ++n) {
        if (ProbeSubFolder(folder, names[n])) {
          chosen = folder + names[n];
          break;
        }
      }
    }
    if (!chosen.empty() && chosen.size() < size) {
      std::memcpy(out, chosen.c_str(), chosen.size() + 1);
      return true;
    }
  }
  return false;
}

bool ProductPathHelper::GetWritablePathOr(char* out, size_t size, const char* const* names, int count) {
  static const int slots[] = {0, 1, 2, 3, 4, 5, 6};
  return WalkSlots(slots, 7, false, out, size, names, count);
}

bool ProductPathHelper::GetWritablePath(char* out, size_t size, const char* const* names, int count) {
  static const int slots[] = {0, 1, 2, 3, 4, 5, 6};
  return WalkSlots(slots, 7, true, out, size, names, count);
}

bool ProductPathHelper::GetWritableProgramFilePath(char* out, size_t size, const char* const* names, int count) {
  static const int slots[] = {2};
  return WalkSlots(slots, 1, true, out, size, names, count);
}

bool ProductPathHelper::GetWritableProgramFilePathOr(char* out, size_t size, const char* const* names, int count) {
  static const int slots[] = {2};
  return WalkSlots(slots, 1, false, out, size, names, count);
}

void ProductPathHelper::AddRecord(InstallationList* list, const std::string& path) {
  // The program folder and the 32-bit program folder are one folder for a 32-bit program: a
  // copy there is one copy.
  for (const InstallationRecord& r : *list) {
    if (plat::text::equal_nocase(ProductPathWide(r.path), ProductPathWide(path))) return;
  }
  list->push_back(InstallationRecord{path});
}

bool ProductPathHelper::CheckInstallFolder(const std::string& base, const std::string& name, InstallationList* list) {
  std::string path = base + name;
  uint32_t attrs = ws::get_file_attributes(ProductPathWide(path));
  if (attrs == ws::INVALID_FILE_ATTRIBUTES || !(attrs & ws::FILE_ATTRIBUTE_DIRECTORY)) return true;
  for (const std::string& binary : Binaries(m_nKind)) {
    if (!FileExistsInFolder(path, binary)) return true;
  }
  if (path.size() >= kMaxPathChars - 1) return false;
  if (list) AddRecord(list, path);
  return true;
}

bool ProductPathHelper::CheckBinFolders(const std::string& base, InstallationList* list) {
  bool all = true;
  for (const std::string& name : BinFolderNames()) {
    if (!CheckInstallFolder(base, name, list)) all = false;
  }
  return all;
}

bool ProductPathHelper::FindInstallFolders(InstallationList* list) {
  bool ok = true;
  for (int slot = 0; slot < kProductSlotCount; ++slot) {
    std::string folder;
    if (GetProductSpecialFolder(slot, false, &folder) != kFolderOk) {
      ok = false;
      continue;
    }
    if (!CheckBinFolders(folder, list)) ok = false;
  }
  return ok;
}

bool ProductPathHelper::FindInstallFoldersInOrder(InstallationList* list) {
  static const int order[] = {6, 2, 0, 1, 3, 4, 5};
  bool ok = true;
  for (int slot : order) {
    std::string folder;
    if (GetProductSpecialFolder(slot, false, &folder) != kFolderOk) continue;
    if (!CheckBinFolders(folder, list)) ok = false;
  }
  return ok;
}

bool ProductPathHelper::FileExistsInFolder(const std::string& folder, const std::string& name) {
  std::string path = folder + "\\" + name;
  if (path.size() > 1023) return false;
  return ws::get_file_attributes(ProductPathWide(path)) != ws::INVALID_FILE_ATTRIBUTES;
}

bool ProductPathHelper::IsUnderProgramFilesX86(const std::string& path) {
  std::wstring x86;
  if (!ws::sh_get_special_folder_path(&x86, ws::CSIDL_PROGRAM_FILESX86, false) || x86.empty()) return false;
  if (x86.back() == L'\\') x86.pop_back();
  std::wstring p = ProductPathWide(path);
  return p.size() >= x86.size() && plat::text::equal_nocase(p.substr(0, x86.size()), x86);
}

bool ProductPathHelper::RecursiveRemoveDirA(const char* path) {
  if (!path) return false;
  ws::output_debug_string(ProductPathWide(std::string("[ProductPathHelper::RecursiveRemoveDirA] Path is: ") + path + "\n"));
  return RemoveTree(ProductPathWide(path));
}

bool COrvaProductPathHelper::RecursiveRemoveDirA(const wchar_t* path) {
  if (!path) return false;
  ws::output_debug_string(std::wstring(L"[COrvaProductPathHelper::RecursiveRemoveDirA] Path is: ") + path);
  return RemoveTree(path);
}

bool RemoveFilesUnderPath(const std::wstring& folder) {
  if (folder.empty()) return false;
  ws::find_data d;
  ws::find_handle h = ws::find_first_file(folder + L"*", &d);
  if (h) {
    do {
      if (d.name == L"." || d.name == L"..") continue;
      std::wstring entry = folder + d.name;
      if (d.attributes & ws::FILE_ATTRIBUTE_DIRECTORY) {
        std::wstring sub = entry + L"\\";
        if (!COrvaProductPathHelper::RecursiveRemoveDirA(sub.c_str())) RemoveFilesUnderPath(sub);
      } else {
        ForceDeleteFile(entry);
      }
    } while (ws::find_next_file(h, &d));
    ws::find_close(h);
  }
  ws::remove_directory(folder);
  return true;
}

bool ForceDeleteFile(const std::wstring& path) {
  if (path.empty() || ws::get_file_attributes(path) == ws::INVALID_FILE_ATTRIBUTES) return true;
  if (ws::delete_file(path)) return true;
  std::wstring temp;
  bool moved = false;
  std::wstring dir = ws::temp_path();
  if (!dir.empty() && ws::temp_file_name(dir, L"", 0, &temp) != 0) {
    ws::delete_file(temp);
    moved = ws::move_file_ex(path, temp, 0);
  }
  if (moved) {
    if (ws::delete_file(temp)) return true;
    return ws::move_file_ex(temp, L"", ws::MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  return ws::move_file_ex(path, L"", ws::MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace installer

/*
 * Unpacks a cabinet into a destination folder by letting FDI, loaded from Cabinet.dll, do the
 * decoding while free functions forward its file access and notifications to the extractor in the
 * thread's slot. The order is CreateFDIContext, then IsCabinet or ExtractFile, then CleanUp, all
 * on the thread that built the extractor. During a copy, OnNotify picks each target and returns
 * its handle, FDI fills it through OnWrite, and a closing notification stamps times and
 * attributes. Failures from all these steps gather in m_kError, which ExtractFile turns into its
 * result and ExtractCabFile into an installer code.
 */
#include "nomsiinstaller/package_cab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nomsiinstaller/installer_log.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace Cabinet {
namespace ws = plat::winsys;
namespace cab = plat::cabinet;
namespace {

// FDI's callbacks carry no context of their own: they reach the extractor the thread works with
// through this slot, so a thread can use one extractor at a time.
thread_local CExtract* t_slot = nullptr;

void* FdiAlloc(uint32_t size) { return std::malloc(size); }
void FdiFree(void* p) { std::free(p); }
// With no extractor in the slot, the forwarders answer with FDI's failure value: -1, or UINT32_MAX
// where the return type is unsigned.
intptr_t FdiOpen(char* name, int flags, int mode) { return t_slot ? t_slot->OnOpen(name, flags, mode) : -1; }
uint32_t FdiRead(intptr_t hf, void* buffer, uint32_t count) {
  return t_slot ? t_slot->OnRead(hf, buffer, count) : UINT32_MAX;
}
uint32_t FdiWrite(intptr_t hf, void* buffer, uint32_t count) {
  return t_slot ? t_slot->OnWrite(hf, buffer, count) : UINT32_MAX;
}
int FdiClose(intptr_t hf) { return t_slot ? t_slot->OnClose(hf) : -1; }
long FdiSeek(intptr_t hf, long distance, int origin) { return t_slot ? t_slot->OnSeek(hf, distance, origin) : -1; }
intptr_t FdiNotify(cab::notification_type type, cab::notification* n) {
  return t_slot ? t_slot->OnNotify(type, n) : -1;
}

// FDI passes names as char strings. They travel as UTF-8 in both directions, Narrow on the way in
// and Wide in OnOpen, so a path outside the ANSI code page survives the trip.
std::wstring Wide(const char* s) { return plat::text::utf8_to_wide(s ? s : ""); }
std::string Narrow(const std::wstring& s) { return plat::text::wide_to_utf8(s); }

// A name that stays below the destination: no ".." component, no leading separator, no drive.
bool SafeName(const std::wstring& name) {
  // Only '\' counts as a separator here, so the caller must turn '/' into '\' first.
  if (name.empty() || name[0] == L'\\') return false;
  if (name.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  // Checks one component per pass: "a\..\b" fails at its second component, while "a..b" is a
  // single component and passes. With a trailing '\', start equals the length for one last, empty
  // component, which compare still accepts as a position.
  while (start <= name.size()) {
    size_t end = name.find(L'\\', start);
    if (end == std::wstring::npos) end = name.size();
    if (name.compare(start, end - start, L"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Creates a folder with every missing parent; an existing folder is fine.
bool CreateFolderChain(const std::wstring& folder) {
  std::wstring path = folder;
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  if (path.empty()) return false;
  const uint32_t attributes = ws::get_file_attributes(path);
  if (attributes != ws::INVALID_FILE_ATTRIBUTES) {
    if (attributes & ws::FILE_ATTRIBUTE_DIRECTORY) return true;
    // A file holds the folder's name. The error is set by hand because the attribute query
    // succeeded, and the caller copies last_error into its record.
    ws::set_last_error(ws::ERROR_ALREADY_EXISTS);
    return false;
  }
  const size_t cut = path.rfind(L'\\');
  // Parents are made first. For "C:\out\a" the cut is 6, so "C:\out" is handled by recursion;
  // there the cut is 2, which stops before the bare drive "C:".
  if (cut != std::wstring::npos && cut > 2 && !CreateFolderChain(path.substr(0, cut))) return false;
  // A folder that someone else made since the attribute query counts as success.
  return ws::create_directory(path) || ws::last_error() == ws::ERROR_ALREADY_EXISTS;
}

}  // namespace

// Takes FDI's codes and the extractor's own in one number space, which works because the latter
// start at 1000. The strings are literals, so the caller never frees them.
const char* ErrorText(int code) {
  switch (code) {
    case 0: return "Success";
    case 1: return "Cabinet file (or part of splitted CAB) not found";
    case 2: return "The file is not a cabinet";
    case 3: return "Unknown cabinet version";
    case 4: return "Corrupt cabinet";
    case 5: return "Memory allocation failed";
    case 6: return "Unknown compression type";
    case 7: return "Failure decompressing data";
    case 8: return "Failure writing to target file";
    case 9: return "Cabinets in set have different RESERVE sizes";
    case 10: return "Cabinet returned on fdintNEXT_CABINET is incorrect";
    case 11: return "User aborted";
    case ERR_LOAD_CABINET_DLL: return "Could not load Cabinet.dll";
    case ERR_LOAD_WININET_DLL: return "Could not load Wininet.dll";
    case ERR_INVALID_PARAMETERS: return "Invalid parameters passed to extraction function. Read the documentation!";
    case ERR_READ_CAB_FILE: return "Could not read CAB file";
    case ERR_OPEN_RESOURCE: return "The specified resource could not be opened.";
    case ERR_PATH_TOO_LONG:
      return "The path is too long. (Max 250 Ansii characters or approx 100 Unicode characters).";
    case ERR_INTERNET: return "An internet error occurred.";
    case ERR_NOT_ENCRYPTED: return "The CAB archive is not encrypted but a decryption key was set.";
    case ERR_ENCRYPTED: return "The CAB archive is encrypted but no decryption key was set.";
    case ERR_FILE_LONGER: return "Invalid CAB file: Extracted file is longer than declared in fdintCOPY_FILE";
    case ERR_OFFLINE: return "Internet Explorer is switched to Offline mode.";
    case ERR_DIFFERENT_THREAD:
      return "Cabinet.dll does not support calling the same CAB context from two different threads.";
    case ERR_ONE_INSTANCE_PER_THREAD:
      return "There must be only one CExtract instance per thread at the same time! Call CleanUp() before you use "
             "another instance in the same thread!";
    default: return "Unknown error";
  }
}

// Binds the extractor to the constructing thread; CheckThread compares against this id from then
// on.
CExtract::CExtract() : m_idThread(std::this_thread::get_id()) {}

CExtract::~CExtract() {
  // The context goes before the library is unloaded, since destroying it calls a function inside
  // that library.
  CleanUp();
  if (m_hCabinetDll) plat::module::unload(m_hCabinetDll);
}

// Only raises a flag that OnNotify tests, so data of the file in progress keeps flowing until
// FDI's next notification. ExtractFile resets the flag at its start, so an abort raised earlier
// has no effect on it.
void CExtract::AbortOperation() { m_bAbort = true; }

bool CExtract::CheckThread() {
  if (std::this_thread::get_id() == m_idThread) return true;
  m_kError.nErrorCode = ERR_DIFFERENT_THREAD;
  return false;
}

// Returns to the "no output file" state, which the rest of the class recognises by m_hOutFile
// being 0.
void CExtract::ClearOutFile() {
  m_hOutFile = 0;
  m_sOutPath.clear();
  m_sOutCabPath.clear();
  m_nOutSize = m_nOutWritten = 0;
  m_nOutStart = 0;
}

intptr_t CExtract::OnOpen(const char* name, int flags, int /*mode*/) {
  const std::wstring path = Wide(name);
  ws::file_handle h = 0;
  // The create flag is tested first because output files are opened with both create and
  // read-write set.
  if (flags & cab::kOpenCreate) {
    h = ws::create_file_for_write(path);
    if (!h && ws::last_error() == ws::ERROR_ACCESS_DENIED) {
      // A read-only file in the way is replaced.
      ws::set_file_attributes(path, ws::FILE_ATTRIBUTE_NORMAL);
      h = ws::create_file_for_write(path);
    }
  } else if (flags & (cab::kOpenWriteOnly | cab::kOpenReadWrite)) {
    h = ws::open_file_for_read_write(path);
  } else {
    h = ws::open_file_for_read(path);
  }
  // The platform layer reports failure as handle 0, FDI expects -1.
  if (!h) return -1;
  m_handles[static_cast<intptr_t>(h)] = 0;
  return static_cast<intptr_t>(h);
}

uint32_t CExtract::OnRead(intptr_t hf, void* buffer, uint32_t count) {
  uint32_t done = 0;
  if (!ws::read_file(static_cast<ws::file_handle>(hf), buffer, count, &done)) return UINT32_MAX;
  int64_t& position = m_handles[hf];
  // The first read of a file doubles as a signature check, so a foreign or encrypted file gets its
  // own error code before FDI parses it. A read of fewer than 4 bytes is left to FDI. Seeking back
  // to 0 makes the check run again on the next read.
  if (position == 0 && done >= 4 && std::memcmp(buffer, "MSCF", 4) != 0) {
    if (std::memcmp(buffer, "CRYP", 4) == 0) {
      m_kError.nErrorCode = ERR_ENCRYPTED;
    } else {
      m_kError.kFdi.oper = cab::FDIERROR_NOT_A_CABINET;
      m_kError.kFdi.error = 1;
    }
    return UINT32_MAX;
  }
  position += done;
  return done;
}

uint32_t CExtract::OnWrite(intptr_t hf, void* buffer, uint32_t count) {
  uint32_t done = 0;
  if (!ws::write_file(static_cast<ws::file_handle>(hf), buffer, count, &done)) return UINT32_MAX;
  m_handles[hf] += done;
  // Progress counts only bytes for the current output file. The report is forced once the declared
  // size is reached, so the final one is not lost to the time limit.
  if (hf == m_hOutFile) {
    m_nOutWritten += done;
    Progress(m_nOutWritten >= m_nOutSize);
  }
  return done;
}

int CExtract::OnClose(intptr_t hf) {
  const bool closed = ws::close_file(static_cast<ws::file_handle>(hf));
  if (hf == m_hOutFile) ClearOutFile();
  m_handles.erase(hf);
  return closed ? 0 : -1;
}

long CExtract::OnSeek(intptr_t hf, long distance, int origin) {
  int64_t position = 0;
  const int whence = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? 1 : 2;
  if (!ws::set_file_pointer(static_cast<ws::file_handle>(hf), distance, whence, &position)) return -1;
  // The position is stored as well as returned, because OnRead relies on it to know when it is at
  // the start of a file.
  m_handles[hf] = position;
  return static_cast<long>(position);
}

void CExtract::Progress(bool force) {
  if (!m_kCallbacks.f_OnProgressInfo) return;
  const uint64_t now = plat::clock::tick_ms();
  // Reports are at least m_nProgressInterval (200 ms) apart unless forced. A last time of 0 means
  // that none was sent for this file yet.
  if (!force && m_nLastProgress && now - m_nLastProgress < m_nProgressInterval) return;
  m_nLastProgress = now;
  kProgressInfo info;
  info.sFullPath = m_sOutPath;
  info.nWritten = m_nOutWritten;
  info.nFileSize = m_nOutSize;
  // 50 of 200 bytes gives 25 percent; an empty file counts as 100, which also avoids dividing by
  // zero.
  info.fPercent = m_nOutSize > 0 ? static_cast<float>(m_nOutWritten * 100.0 / m_nOutSize) : 100.0f;
  m_kCallbacks.f_OnProgressInfo(&info, m_pParam);
}

// Claims the thread's slot, loads the library on first use and creates the context. The slot stays
// claimed even if a later step fails, until CleanUp or the destructor releases it. Calling it
// again while a context exists returns false with an empty error record.
bool CExtract::CreateFDIContext() {
  if (!CheckThread()) return false;
  if (t_slot == nullptr) {
    t_slot = this;
  } else if (t_slot != this) {
    m_kError.nErrorCode = ERR_ONE_INSTANCE_PER_THREAD;
    return false;
  }
  m_kError.Clear();
  if (m_hFDIContext) return false;
  if (!m_hCabinetDll) {
    ws::register_system_modules();
    m_hCabinetDll = plat::module::load("Cabinet.dll");
    if (m_hCabinetDll) {
      m_pfnFDICreate = reinterpret_cast<cab::FDICreate_fn>(plat::module::symbol(m_hCabinetDll, "FDICreate"));
      m_pfnFDICopy = reinterpret_cast<cab::FDICopy_fn>(plat::module::symbol(m_hCabinetDll, "FDICopy"));
      m_pfnFDIIsCabinet = reinterpret_cast<cab::FDIIsCabinet_fn>(plat::module::symbol(m_hCabinetDll, "FDIIsCabinet"));
      m_pfnFDIDestroy = reinterpret_cast<cab::FDIDestroy_fn>(plat::module::symbol(m_hCabinetDll, "FDIDestroy"));
    }
    // All four functions are needed. If one is missing the library is let go and the handle reset,
    // so a later call loads and resolves everything again.
    if (!m_hCabinetDll || !m_pfnFDICreate || !m_pfnFDICopy || !m_pfnFDIIsCabinet || !m_pfnFDIDestroy) {
      if (m_hCabinetDll) plat::module::unload(m_hCabinetDll);
      m_hCabinetDll = nullptr;
      m_kError.nErrorCode = ERR_LOAD_CABINET_DLL;
      return false;
    }
  }
  // FDI keeps the address of m_kError.kFdi and writes its errors there. Clear assigns over the
  // record in place, so that address stays valid for the life of the context.
  m_hFDIContext = m_pfnFDICreate(FdiAlloc, FdiFree, FdiOpen, FdiRead, FdiWrite, FdiClose, FdiSeek, cab::kCpu80386,
                                 &m_kError.kFdi);
  return m_hFDIContext != nullptr;
}

// Needs a context. FDI reads through OnRead here, so a false result can leave "not a cabinet" or
// "encrypted" in the error record, while a file that fails to open leaves the record empty.
bool CExtract::IsCabinet(const std::wstring& path) {
  if (!CheckThread() || !m_hFDIContext) return false;
  m_kError.Clear();
  m_handles.clear();
  const intptr_t hf = OnOpen(Narrow(path).c_str(), cab::kOpenReadOnly | cab::kOpenBinary, 0);
  if (hf == -1) return false;
  cab::cabinet_info info;
  const bool is = m_pfnFDIIsCabinet(m_hFDIContext, hf, &info) != 0;
  OnClose(hf);
  return is;
}

// Needs a context from CreateFDIContext. param is handed back to each event handler unchanged.
bool CExtract::ExtractFile(const std::wstring& cabinet, const std::wstring& dest, void* param) {
  if (!CheckThread() || !m_hFDIContext) return false;
  m_pParam = param;
  m_bAbort = false;
  ClearOutFile();
  m_kError.Clear();
  m_handles.clear();
  // Forgotten for each run, because the folder may have been removed since the last one.
  m_sLastFolder.clear();
  m_sDestFolder = dest;
  if (m_sDestFolder.empty() || m_sDestFolder.back() != L'\\') m_sDestFolder += L'\\';
  const size_t cut = cabinet.rfind(L'\\');
  const std::wstring folder = cut == std::wstring::npos ? std::wstring() : cabinet.substr(0, cut + 1);
  std::wstring name = cut == std::wstring::npos ? cabinet : cabinet.substr(cut + 1);
  // The cabinet needs a folder part: "C:\pkg\p.cab" splits into "C:\pkg\" and "p.cab", while a
  // bare "p.cab" is refused. An empty destination has become "\" by now and is refused too.
  if (m_sDestFolder.size() <= 2 || folder.size() <= 1 || name.size() <= 1) {
    m_kError.nErrorCode = ERR_INVALID_PARAMETERS;
    return false;
  }
  std::string folder8 = Narrow(folder);
  for (;;) {
    m_sNextCabinet.clear();
    std::string name8 = Narrow(name);
    // FDI joins folder and name itself, which is why the folder keeps its trailing '\'. Both
    // strings are local copies because FDI takes non-const pointers.
    const bool copied = m_pfnFDICopy(m_hFDIContext, name8.data(), folder8.data(), 0, FdiNotify, nullptr, this) != 0;
    if (!copied || m_sNextCabinet.empty()) break;
    name = m_sNextCabinet;  // the next part of a spanned set, in the same folder
  }
  // A copy that broke off mid-file can leave its output open. OnClose zeroes m_hOutFile, so a file
  // FDI has already closed is not closed twice. The partly written file stays on disk.
  if (m_hOutFile) OnClose(m_hOutFile);
  return !m_kError.HasError();
}

// Gives the slot back so another extractor can work on this thread. The library stays loaded for a
// later CreateFDIContext, and a second call does nothing.
void CExtract::CleanUp() {
  if (!CheckThread()) return;
  if (m_hFDIContext) {
    m_pfnFDIDestroy(m_hFDIContext);
    m_hFDIContext = nullptr;
  }
  if (t_slot == this) t_slot = nullptr;
}

std::string CExtract::GetLastErrorText() const {
  if (!m_kError.HasError()) return std::string();
  // The extractor's own code wins over FDI's when both are set, as Code decides.
  std::string text = ErrorText(m_kError.Code());
  if (const uint32_t system = m_kError.SystemError()) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s\nError %d: %s", text.c_str(), static_cast<int>(system), "");
    text = buffer;
  }
  return text;
}

// Fills info from the notification, and returns false for a name that is refused or has no file
// part, such as "sub\". With destination "C:\out\", "sub/a.txt" gives subfolder "sub\" and full
// path "C:\out\sub\a.txt". It runs at both the start and the end of a file and must yield the same
// path each time, so it depends only on the notification and on members that stay fixed during a
// copy.
bool CExtract::TargetOf(const cab::notification* n, kCabinetFileInfo* info) {
  const char* raw = n->psz1 ? n->psz1 : "";
  std::wstring name = (n->attribs & cab::kAttrNameIsUtf8) ? plat::text::utf8_to_wide(raw)
                      : m_nCodePage == 1252                ? plat::text::cp1252_to_wide(raw)
                                                           : plat::text::utf8_to_wide(raw);
  // Must come before SafeName: "../x" holds no '\', so it would otherwise pass as one
  // harmless-looking component.
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  if (!SafeName(name)) return false;
  const size_t cut = name.rfind(L'\\');
  info->sPath = name;
  info->sSubFolder = cut == std::wstring::npos ? std::wstring() : name.substr(0, cut + 1);
  info->sFile = cut == std::wstring::npos ? name : name.substr(cut + 1);
  info->sTargetFolder = m_sDestFolder + info->sSubFolder;
  info->sFullPath = info->sTargetFolder + info->sFile;
  info->nFileSize = n->cb;
  info->nAttributes = n->attribs;
  info->nDate = n->date;
  info->nTime = n->time;
  return !info->sFile.empty();
}

// The return value steers FDI: -1 stops the copy with an error. For a file to copy, 0 skips it and
// any other value is the handle to write to; for a file to close, 1 means carry on.
intptr_t CExtract::OnNotify(cab::notification_type type, cab::notification* n) {
  if (m_bAbort) return -1;
  switch (type) {
    case cab::fdintCABINET_INFO: {
      // psz1 names the following cabinet and is empty in the last one, which ends ExtractFile's
      // loop. A name already set is kept: if a file ran over from part 1 into part 2, part 2's own
      // notice naming part 3 must not make the loop skip part 2.
      if (m_sNextCabinet.empty()) m_sNextCabinet = Wide(n->psz1);
      if (m_kCallbacks.f_OnCabinetInfo) {
        kCabinetInfo info{Wide(n->psz1), Wide(n->psz2), Wide(n->psz3), n->set_id, n->cabinet};
        m_kCallbacks.f_OnCabinetInfo(&info, m_pParam);
      }
      return 0;
    }
    case cab::fdintCOPY_FILE: {
      kCabinetFileInfo info;
      if (!TargetOf(n, &info)) {
        // A name that would leave the destination is never written.
        m_kError.nErrorCode = cab::FDIERROR_TARGET_FILE;
        return -1;
      }
      // A handler that returns false skips this one file and the copy goes on; without a handler
      // every file is taken.
      if (m_kCallbacks.f_OnBeforeCopyFile && !m_kCallbacks.f_OnBeforeCopyFile(&info, m_pParam)) return 0;
      // Files of one folder come together: a folder made or found for the last file stands.
      if (info.sTargetFolder != m_sLastFolder && !CreateFolderChain(info.sTargetFolder)) {
        m_kError.nErrorCode = cab::FDIERROR_TARGET_FILE;
        m_kError.nSystemError = ws::last_error();
        return -1;
      }
      m_sLastFolder = info.sTargetFolder;
      const intptr_t hf = OnOpen(Narrow(info.sFullPath).c_str(),
                                 cab::kOpenBinary | cab::kOpenCreate | cab::kOpenTruncate | cab::kOpenSequential |
                                     cab::kOpenReadWrite,
                                 cab::kPermRead | cab::kPermWrite);
      if (hf == -1) {
        m_kError.nErrorCode = cab::FDIERROR_TARGET_FILE;
        return -1;
      }
      // From here OnWrite and OnClose recognise this handle as the output file, so it must be
      // recorded before FDI gets it back.
      m_hOutFile = hf;
      m_sOutPath = info.sFullPath;
      m_sOutCabPath = info.sPath;
      m_nOutSize = info.nFileSize;
      m_nOutWritten = 0;
      m_nOutStart = plat::clock::tick_ms();
      m_nLastProgress = 0;
      Progress(true);
      return hf;
    }
    case cab::fdintCLOSE_FILE_INFO: {
      kCabinetFileInfo info;
      // Worked out afresh from the notification, since OnClose clears the stored output path.
      const bool named = TargetOf(n, &info);
      // FDI leaves closing the output file to this notification.
      OnClose(n->hf);
      if (!named) return 1;
      // Reopened to set its times. This has to happen before the attributes are applied, because
      // Windows refuses to open a read-only file for writing.
      const ws::file_handle h = ws::open_file_for_read_write(info.sFullPath);
      if (!h) return 1;  // times and attributes stay as they are
      uint64_t time = 0;
      if (ws::dos_date_time_to_file_time(n->date, n->time, &time)) {
        uint64_t utc = time;
        // DOS times are local unless the cabinet marks them as UTC, in which case the value is
        // used as it is. If a conversion fails the times are left alone and the attributes are
        // still applied.
        if ((n->attribs & cab::kAttrTimeIsUtc) || ws::local_file_time_to_file_time(time, &utc)) {
          ws::set_file_time(h, &utc, nullptr, &utc);
        }
      }
      ws::close_file(h);
      // The file was made afresh, without attributes: only bits to set need a call.
      const uint32_t attributes =
          n->attribs & (cab::kAttrReadOnly | cab::kAttrHidden | cab::kAttrSystem | cab::kAttrArchive);
      // The mask keeps the four file attributes and drops the cabinet's own flags, such as the one
      // for UTF-8 names.
      if (attributes) ws::set_file_attributes(info.sFullPath, attributes);
      if (m_kCallbacks.f_OnAfterCopyFile) m_kCallbacks.f_OnAfterCopyFile(info.sFullPath, m_pParam);
      return 1;
    }
    case cab::fdintNEXT_CABINET: {
      m_sNextCabinet = Wide(n->psz1);
      // FDI asks again with an error set when the cabinet it opened was not the wanted one.
      // Returning 0 would only make it retry the same name, so the copy ends here with FDI's code.
      if (n->fdie != cab::FDIERROR_NONE) {
        m_kError.kFdi.oper = n->fdie;
        m_kError.kFdi.error = 1;
        return -1;
      }
      if (m_kCallbacks.f_OnNextCabinet) {
        kCabinetInfo info{Wide(n->psz1), Wide(n->psz2), Wide(n->psz3), n->set_id, n->cabinet};
        m_kCallbacks.f_OnNextCabinet(&info, n->fdie, m_pParam);
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace Cabinet

namespace {

// The installer lets every file through and ignores the other events.
bool LetEveryFileThrough(Cabinet::CExtract::kCabinetFileInfo*, void*) { return true; }

}  // namespace

// Returns kCabSetupFailed when no extraction was attempted, and tells a full disk from other
// failures by the last system error. The extractor is local, so each return path releases the
// thread's slot for the next package.
int COrvaCabPackageHelper::ExtractCabFile(const std::wstring& cabinet, const std::wstring& dest) {
  if (cabinet.empty() || dest.empty()) return kCabSetupFailed;
  Cabinet::CExtract extract;
  Cabinet::CExtract::kCallbacks callbacks;
  callbacks.f_OnBeforeCopyFile = LetEveryFileThrough;
  extract.SetCallbacks(callbacks);
  if (!extract.CreateFDIContext()) return kCabSetupFailed;
  if (!extract.IsCabinet(cabinet)) return kCabSetupFailed;
  if (extract.ExtractFile(cabinet, dest, this)) return kCabOk;
  const std::string text = extract.GetLastErrorText();
  // Only a failed extraction is logged; the setup failures above return without a message.
  if (!text.empty()) INSTALLER_LOG(INFO) << "[COrvaCabPackageHelper::ExtractCabFile] CAB error:" << text;
  return plat::winsys::last_error() == plat::winsys::ERROR_DISK_FULL ? kCabDiskFull : kCabExtractFailed;
}

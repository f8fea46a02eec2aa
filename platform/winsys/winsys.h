// plat::winsys - simulates a Windows machine (users, identity, folders) kept in files under one root folder.
//
// The machine lives under the root folder named by PLAT_WINSYS_ROOT, which processes started
// from a sandbox process inherit, so every sandbox process sees the same machine. Nothing
// outside the root is read as machine state or written.
//
//   <root>/machine.ini        the machine: computer name, console session, remote-session flag,
//                             the UAC answer, the administrator account a standard user's
//                             elevation runs as, the installer image, one [user.<key>] section
//                             per user (written by the builder in tools/sandbox)
//   <root>/<drive>/...        the machine's drives: "C:\a\b" is <root>/C/a/b
//   <root>/debug-output.txt   OutputDebugStringW
//
// A process's identity (user SID, elevated flag, session, image path, raw command line) comes
// from the environment a sandbox launcher set; a process started by hand is the console user,
// not elevated, running the configured installer image.
//
// Functions that fail return false or an empty string and set errno (EINVAL for a malformed
// path, EACCES for a path that leaves the root, ENOENT for an unknown user or missing root).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::process {
class process;
}
namespace plat::win {
struct icon_t;
}

namespace plat::winsys {

// Environment of a sandbox process.
inline constexpr const char* kRootEnv = "PLAT_WINSYS_ROOT";
inline constexpr const char* kRegistryRootEnv = "PLAT_REGISTRY_ROOT";
inline constexpr const char* kSidEnv = "PLAT_WINSYS_SID";
inline constexpr const char* kElevatedEnv = "PLAT_WINSYS_ELEVATED";
inline constexpr const char* kSessionEnv = "PLAT_WINSYS_SESSION";
inline constexpr const char* kImageEnv = "PLAT_WINSYS_IMAGE";
inline constexpr const char* kCommandLineEnv = "PLAT_WINSYS_COMMAND_LINE";

// A function, not a pointer constant: seam data would give every program a copy of its own.
inline const wchar_t* default_installer_image() { return L"C:\\Users\\Public\\Downloads\\Installer.exe"; }

// The root folder (PLAT_WINSYS_ROOT), "" when none is set.
std::string root();
// Makes `folder` (made absolute, created if missing) the root of this process and of the
// processes it starts: sets PLAT_WINSYS_ROOT, and PLAT_REGISTRY_ROOT to its "registry"
// subfolder. False when the folder cannot be made.
bool set_root(std::string_view folder);

struct user_t {
  std::string key;  // the section name after "user."
  std::wstring name;
  std::wstring domain;
  std::wstring sid;
  std::wstring profile;  // Windows path of the profile folder, e.g. "C:\Users\alice"
  bool administrator = false;
  bool logged_on = false;
  uint32_t session = 0;
  uint16_t ui_language = 0;
  // How the user's password is checked: a salted SHA-512 crypt hash, or a PAM account name.
  // Never the password itself.
  std::string password_hash;
  std::string pam_account;
};

struct machine_t {
  std::wstring computer_name;
  uint32_t console_session = 1;
  bool remote_session = false;
  bool uac_accept = true;
  std::string admin_account;  // user key of the account a standard user's elevation runs as
  std::wstring installer_image = default_installer_image();
  std::vector<user_t> users;

  const user_t* find_by_sid(std::wstring_view sid) const;
  const user_t* find_by_key(std::string_view key) const;
  // The logged-on user of the console session (the first such user), else null.
  const user_t* console_user() const;
};

// Reads <root>/machine.ini. False (errno ENOENT) without a root or machine file.
bool load_machine(machine_t* out);

struct identity_t {
  std::wstring sid;
  bool elevated = false;
  uint32_t session = 0;
  std::wstring image;  // Windows path of the process's image
};

// The calling process's identity (see the top of this file). False when there is no machine
// or the SID names no user.
bool current_identity(identity_t* out);
// The user record of the calling process.
bool current_user(user_t* out);

// GetModuleFileNameW(null): the process's simulated image path.
std::wstring module_file_name();
// GetCommandLineW: the raw line a sandbox launcher handed over; "" for a process started by
// hand (the caller then builds one from its arguments).
std::wstring command_line();

// ---- Paths ----
//
// A Windows path "X:\a\b" maps to <root>/X/a/b: '\' and '/' both separate; each component
// matches an existing entry without regard to case (the entry's spelling wins); "." and ".."
// are resolved in the text and refused above the drive; a symbolic link is followed only while
// its target stays inside the root. Relative paths and UNC paths are refused (EINVAL).
std::string map_path(std::wstring_view windows_path);

// ---- Folders ----
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001a;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
inline constexpr int CSIDL_INTERNET_CACHE = 0x0020;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002a;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;

// SHGetSpecialFolderPathW for the calling process's user: the folder's Windows path (no
// trailing backslash) in *out; with `create` the mapped folder is made when missing. False for
// an unknown CSIDL or without a machine.
bool sh_get_special_folder_path(std::wstring* out, int csidl, bool create);
// GetWindowsDirectoryW: "C:\Windows".
std::wstring windows_directory();
// GetTempPathW: the user's "AppData\Local\Temp\" (with the trailing backslash); "" on failure.
std::wstring temp_path();
// GetTempFileNameW: path + "\" + the prefix's first three characters + the number in upper-case
// hexadecimal + ".tmp". With unique 0 a free number is chosen and the (empty) file created;
// otherwise the name is only made. Returns the number used, 0 on failure.
uint32_t temp_file_name(std::wstring_view path, std::wstring_view prefix, uint32_t unique,
                        std::wstring* out);

// ---- Processes ----
//
// <root>/proc/<pid> holds one record per live sandbox process, written at the process's first
// call into this section (or current_identity) and dropped once its pid's start time no longer
// matches. Only these processes are listed, opened or ended: nothing outside the sandbox.

inline constexpr uint32_t STILL_ACTIVE = 259;

struct process_record {
  uint32_t pid = 0;
  uint64_t start_time = 0;  // clock ticks since boot, from /proc
  std::wstring sid;
  bool elevated = false;
  uint32_t session = 0;
  std::wstring image;
  bool exit_recorded = false;
  uint32_t exit_code = 0;
};

// Writes the calling process's record (once per process); false without a machine.
bool register_current_process();
// Writes a record as given (the launcher's record of its child; tests). False on failure.
bool write_process_record(const process_record& r);
// EnumProcesses: the System Idle entry (id 0) first, then the live records by id.
std::vector<uint32_t> enum_processes();
// The live record of a sandbox process; false (errno ESRCH) for any other id.
bool query_process(uint32_t pid, process_record* out);
// GetExitCodeProcess: STILL_ACTIVE while it runs, then the code recorded by terminate_process
// (or 0 when it ended by itself without one). False for a process outside the sandbox.
bool exit_code_process(uint32_t pid, uint32_t* code);
// TerminateProcess: records the exit code, then SIGKILL through a plat::process handle. False
// (errno ESRCH) outside the sandbox.
bool terminate_process(uint32_t pid, uint32_t exit_code);
// The start time of a process (field 22 of /proc/<pid>/stat), 0 when it does not exist.
uint64_t process_start_time(uint32_t pid);
// Test hook: whether a record is live, in place of the start-time check (null: the check).
void set_liveness_for_testing(bool (*alive)(uint32_t pid, uint64_t start_time));

// ---- Tokens and accounts ----
//
// Tokens live in this process's handle table with generations: a closed or stale handle fails
// with ERROR_INVALID_HANDLE. An elevated token holds SeDebug, SeRestore and SeBackup; an
// administrator's elevated token is a member of Administrators (S-1-5-32-544).

inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_NOT_ALL_ASSIGNED = 1300;
inline constexpr uint32_t ERROR_NO_SUCH_PRIVILEGE = 1313;
inline constexpr uint32_t ERROR_NONE_MAPPED = 1332;
inline constexpr const wchar_t* kAdministratorsSid = L"S-1-5-32-544";

using token_handle = uint32_t;  // 0 is none
enum token_type : int { TokenPrimary = 1, TokenImpersonation = 2 };

// GetLastError after the calls of this section that fail.
uint32_t last_error();

// OpenProcessToken: the token of a sandbox process (0: the calling process).
bool open_process_token(uint32_t pid, token_handle* out);
// DuplicateTokenEx: the same user, elevation and session, of the type asked.
bool duplicate_token_ex(token_handle h, int type, token_handle* out);
// A token of a user of the machine (the launcher's and the log-on code's way to one).
bool token_for_user(std::wstring_view sid, bool elevated, token_handle* out);
// GetTokenInformation: TokenUser, TokenPrivileges (names of the privileges held, with whether
// each is enabled), the elevation, the session and the type.
bool token_user(token_handle h, std::wstring* sid);
struct privilege_t {
  std::wstring name;
  bool enabled = false;
};
bool token_privileges(token_handle h, std::vector<privilege_t>* out);
bool token_elevated(token_handle h, bool* elevated);
bool token_session(token_handle h, uint32_t* session);
bool token_kind(token_handle h, int* type);
// CheckTokenMembership.
bool check_token_membership(token_handle h, std::wstring_view group_sid, bool* member);
// AdjustTokenPrivileges for one privilege: true with last error 0, or ERROR_NOT_ALL_ASSIGNED
// (1300) when the token does not hold it (the call itself succeeds, as on Windows).
bool adjust_token_privilege(token_handle h, std::wstring_view name, bool enable);
// LookupPrivilegeValueW / LookupPrivilegeNameW.
bool lookup_privilege_value(std::wstring_view name, uint64_t* luid);
bool lookup_privilege_name(uint64_t luid, std::wstring* name);
// ConvertSidToStringSidW: SIDs are kept as their string form; checks the form.
bool convert_sid_to_string_sid(std::wstring_view sid, std::wstring* out);
// LookupAccountSidW / LookupAccountNameW from the users of the machine (ERROR_NONE_MAPPED).
bool lookup_account_sid(std::wstring_view sid, std::wstring* name, std::wstring* domain);
bool lookup_account_name(std::wstring_view name, std::wstring* sid, std::wstring* domain);
// CloseHandle for a token.
bool close_handle(token_handle h);

// ---- Launches ----
//
// Program files are Windows paths mapped into the root. An ELF file or a "#!" script runs as
// itself (given the execute bit Windows files lack); a PE image whose bytes hold
// "sandbox-program:<name>" runs <name> from PLAT_WINSYS_PROGRAMS (default: the calling
// program's folder; names of letters, digits, '_' and '-' only); anything else fails with
// ERROR_BAD_EXE_FORMAT. The child gets the root, its identity, its image path and the raw
// command line through its environment, and the arguments split_command_line gives. Every
// launch appends one line to <root>/launch.log:
//   way <TAB> program <TAB> command line <TAB> owner SID <TAB> elevated <TAB> session <TAB> pid

inline constexpr const char* kProgramsEnv = "PLAT_WINSYS_PROGRAMS";
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;

struct launched_process {
  uint32_t pid = 0;  // 0 for a URL that was only recorded
  std::shared_ptr<plat::process::process> handle;
};

// CreateProcessW: as the calling process's user, elevated as it is. application may be empty
// (then the command line's first argument names the program).
bool create_process(std::wstring_view application, std::wstring_view command_line, launched_process* out);
// CreateProcessAsUserW / CreateProcessWithTokenW: as the token's user, elevated only when the
// token is.
bool create_process_as_user(token_handle token, std::wstring_view application, std::wstring_view command_line,
                            launched_process* out);
bool create_process_with_token(token_handle token, std::wstring_view application, std::wstring_view command_line,
                               launched_process* out);
// ShellExecute(Ex)W: "runas" starts the program elevated, as the same user when it is an
// administrator, else as the machine's administrator account; a refusing UAC answer fails with
// ERROR_ACCESS_DENIED and starts nothing. "open" starts a program as the caller; a URL is
// recorded, never opened.
bool shell_execute(std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                   launched_process* out);

// OutputDebugStringW: appends the text (UTF-8, one line) to <root>/debug-output.txt.
void output_debug_string(std::wstring_view text);

// ---- Files ----
//
// Windows file semantics over the mapped paths, with the thread's last error (last_error())
// mapped from errno: ENOSPC 112, EACCES 5, ENOENT 2 (3 when the parent folder is missing too).
// Attributes: read-only is the file's write bits; hidden, system and archive live in a sidecar
// table "<root>/attributes" (lines: path below the root, tab, hexadecimal bits). A sandbox
// process holds a file "in use" (open without delete sharing) through hold_file: while it
// lives, DeleteFileW and MoveFileExW of that file fail with 32 (table "<root>/open-files").

inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr uint32_t MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr uint32_t MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

// SetLastError.
void set_last_error(uint32_t code);

// CreateDirectoryW, one level: 183 when it exists, 3 without its parent.
bool create_directory(std::wstring_view path);
// RemoveDirectoryW: 145 when not empty.
bool remove_directory(std::wstring_view path);
// DeleteFileW: 5 for a read-only file or a folder, 32 in use, 2 missing.
bool delete_file(std::wstring_view path);
// CopyFileW: 80 with fail_if_exists when the target exists, 5 for a read-only target.
bool copy_file(std::wstring_view from, std::wstring_view to, bool fail_if_exists);
// MoveFileExW. MOVEFILE_DELAY_UNTIL_REBOOT moves nothing now: it appends "\??\<from>" and
// "\??\<to>" (or "" to delete) to the REG_MULTI_SZ value PendingFileRenameOperations of HKLM
// "SYSTEM\CurrentControlSet\Control\Session Manager", as Windows does (an elevated caller only:
// 5 otherwise). An empty `to` deletes.
bool move_file_ex(std::wstring_view from, std::wstring_view to, uint32_t flags);
// Test hook "restart": carries out the pending renames and deletes, then clears the list.
// Returns how many entries were carried out.
int restart_machine();
// GetFileAttributesW: INVALID_FILE_ATTRIBUTES (last error 2 or 3) when missing.
uint32_t get_file_attributes(std::wstring_view path);
// SetFileAttributesW: read-only, hidden, system and archive; the others are ignored.
bool set_file_attributes(std::wstring_view path, uint32_t attributes);
// GetShortPathNameW / GetLongPathNameW: no 8.3 names, the path itself; 2 when missing.
bool get_long_path_name(std::wstring_view path, std::wstring* out);
bool get_short_path_name(std::wstring_view path, std::wstring* out);

struct find_data {
  uint32_t attributes = 0;
  uint64_t size = 0;
  std::wstring name;
};
using find_handle = uint32_t;  // 0 is INVALID_HANDLE_VALUE here
// FindFirstFileW / FindNextFileW / FindClose: the folder's entries whose names match the last
// component ('*' any run, '?' one character, without regard to case), "." and ".." included
// for a folder below the drive, as Windows lists them. 2 when nothing matches, 3 when the
// folder is missing; FindNextFileW ends with 18.
find_handle find_first_file(std::wstring_view pattern, find_data* out);
bool find_next_file(find_handle h, find_data* out);
bool find_close(find_handle h);

// CreateFileW / ReadFile / WriteFile / SetFilePointerEx / CloseHandle for plain files of the
// machine. open_file_for_read opens an existing file (2 or 3 when missing); create_file_for_write
// creates or replaces one (CREATE_ALWAYS: 5 for a read-only or folder target, 32 in use). The
// writes set last_error() from errno (112 for a full disk).
using file_handle = uint32_t;  // 0 is INVALID_HANDLE_VALUE here
file_handle open_file_for_read(std::wstring_view path);
file_handle create_file_for_write(std::wstring_view path);
bool read_file(file_handle h, void* data, uint32_t size, uint32_t* done);
bool write_file(file_handle h, const void* data, uint32_t size, uint32_t* done);
// whence: 0 begin, 1 current, 2 end. The new position in *position.
bool set_file_pointer(file_handle h, int64_t offset, int whence, int64_t* position);
bool close_file(file_handle h);
// CreateFileW with read and write access of an existing file (OPEN_EXISTING): 2 or 3 when
// missing, 5 for a read-only file or a folder.
file_handle open_file_for_read_write(std::wstring_view path);

// GetFileTime / SetFileTime on an open handle, as FILETIME values (100-ns intervals since
// 1601-01-01 UTC). The last write and last access are the file's own times; the creation time is
// an extended attribute of the file ("user.winsys.creation", or the attribute sidecar's third field
// where the file system has none), else the file's birth time.
// A null or zero time is left as it is.
bool get_file_time(file_handle h, uint64_t* creation, uint64_t* last_access, uint64_t* last_write);
bool set_file_time(file_handle h, const uint64_t* creation, const uint64_t* last_access, const uint64_t* last_write);
// DosDateTimeToFileTime (the fields as they are, no zone), LocalFileTimeToFileTime and
// FileTimeToLocalFileTime in the process's time zone, daylight saving as in effect at that time.
bool dos_date_time_to_file_time(uint16_t date, uint16_t time, uint64_t* out);
bool local_file_time_to_file_time(uint64_t local, uint64_t* utc);
bool file_time_to_local_file_time(uint64_t utc, uint64_t* local);

// The calling sandbox process holds the file open without delete sharing until it ends or
// releases it. False when the file is missing.
bool hold_file(std::wstring_view path);
bool release_file(std::wstring_view path);

// File owners: every file and folder made through these functions (and a profile file a write
// creates) records its owner SID as the extended attribute "user.winsys.owner": the
// Administrators group for an elevated administrator's process, as Windows gives it, LocalSystem
// for a system process, else the process's user.
inline const wchar_t* local_system_sid() { return L"S-1-5-18"; }
// The owner a file made now by the calling process gets ("" without a machine).
std::wstring creation_owner();
// GetNamedSecurityInfoW / GetSecurityInfo with OWNER_SECURITY_INFORMATION: the owner's SID.
// 2 or 3 when the file is missing; 1332 for a file made outside the machine (no owner recorded).
bool get_file_owner(std::wstring_view path, std::wstring* sid);
// Test helper: records another owner.
bool set_file_owner_for_testing(std::wstring_view path, std::wstring_view sid);

// GetPrivateProfileStringW / WritePrivateProfileStringW on a file of the machine (a Windows
// path), through plat::profile; a write that creates the file records its owner.
uint32_t get_private_profile_string(std::wstring_view section, std::wstring_view key, std::wstring_view def,
                                    std::wstring* out, uint32_t size, std::wstring_view file);
bool write_private_profile_string(std::wstring_view section, std::optional<std::wstring_view> key,
                                  std::optional<std::wstring_view> value, std::wstring_view file);

// SHFileOperationW with FO_DELETE for one path: removes it with everything below (a link is
// removed, never followed; read-only entries too). Result 0; 2 when the path is missing (1026
// when its folder is missing too); else the error of the first entry that stayed, with
// *aborted set when anything remains.
inline constexpr uint32_t FO_DELETE = 3;
inline constexpr uint32_t FOF_SILENT = 0x4;
inline constexpr uint32_t FOF_NOCONFIRMATION = 0x10;
inline constexpr uint32_t FOF_ALLOWUNDO = 0x40;
inline constexpr uint32_t FOF_NOERRORUI = 0x400;
int sh_file_operation_delete(std::wstring_view path, uint32_t flags, bool* aborted);
// SHChangeNotify: one line (event, flags, path) in <root>/shell-notify.log.
void sh_change_notify(uint32_t event, uint32_t flags, std::wstring_view path);

// ---- Built-in system modules ----
//
// "ntdll.dll" (RtlGetVersion, from plat::os), "Advapi32.dll" (CreateProcessWithTokenW, the launch
// above, and RegDeleteKeyExW, plat::registry's) and "Cabinet.dll" (plat::cabinet) as plat::module
// built-ins, so run-time look-ups of these exports find them.

struct rtl_os_version_info {
  uint32_t size = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platform_id = 0;
  wchar_t csd_version[128] = {};
  uint16_t service_pack_major = 0;
  uint16_t service_pack_minor = 0;
  uint16_t suite_mask = 0;
  uint8_t product_type = 0;
  uint8_t reserved = 0;
};
using rtl_get_version_fn = int32_t (*)(rtl_os_version_info* info);

struct process_information {
  uint32_t process_id = 0;
  uint32_t thread_id = 0;
};
inline constexpr uint32_t LOGON_WITH_PROFILE = 0x1;
// Returns nonzero on success, as the Windows call does; the last error otherwise.
using create_process_with_token_w_fn = int (*)(token_handle token, uint32_t logon_flags, const wchar_t* application,
                                               wchar_t* command_line, uint32_t creation_flags, void* environment,
                                               const wchar_t* current_directory, const void* startup_info,
                                               process_information* info);

// Registers the built-ins (once per process; later calls do nothing).
void register_system_modules();

// ---- COM basics and the shell-link object ----
//
// COM without a runtime: per-thread initialisation as CoInitializeEx counts it, and the
// shell-link object (CLSID_ShellLink with IShellLinkW, IPersistFile and IPropertyStore), which
// saves a real shortcut file in the MS-SHLLINK format: header (show command, icon index),
// LinkInfo with the local path, string data (description, working folder, arguments, icon
// location; an empty text is not stored, as the shell does) and a property-store block for
// PKEY_AppUserModel_ID.

using hresult = int32_t;
inline constexpr hresult S_OK = 0;
inline constexpr hresult S_FALSE = 1;
inline constexpr hresult E_INVALIDARG = static_cast<hresult>(0x80070057u);
inline constexpr hresult E_FAIL = static_cast<hresult>(0x80004005u);
inline constexpr hresult RPC_E_CHANGED_MODE = static_cast<hresult>(0x80010106u);
inline constexpr hresult RPC_E_TOO_LATE = static_cast<hresult>(0x80010119u);
inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;
inline bool SUCCEEDED(hresult hr) { return hr >= 0; }
inline bool FAILED(hresult hr) { return hr < 0; }
// HRESULT_FROM_WIN32.
inline hresult hresult_from_win32(uint32_t code) {
  return code == 0 ? S_OK : static_cast<hresult>((code & 0xFFFFu) | 0x80070000u);
}

// CoInitializeEx: S_OK the first time on a thread, S_FALSE again in the same mode,
// RPC_E_CHANGED_MODE in the other one (which counts for nothing).
hresult co_initialize_ex(uint32_t mode);
// CoUninitialize: undoes one successful CoInitializeEx of the thread.
void co_uninitialize();
// CoInitializeSecurity: S_OK once per process, RPC_E_TOO_LATE after.
hresult co_initialize_security();

// More HRESULTs the COM users meet.
inline constexpr hresult E_NOTIMPL = static_cast<hresult>(0x80004001u);
inline constexpr hresult E_NOINTERFACE = static_cast<hresult>(0x80004002u);
inline constexpr hresult E_POINTER = static_cast<hresult>(0x80004003u);
inline constexpr hresult E_ABORT = static_cast<hresult>(0x80004004u);
inline constexpr hresult E_UNEXPECTED = static_cast<hresult>(0x8000FFFFu);
inline constexpr hresult E_ACCESSDENIED = static_cast<hresult>(0x80070005u);
inline constexpr hresult E_OUTOFMEMORY = static_cast<hresult>(0x8007000Eu);
inline constexpr hresult DISP_E_TYPEMISMATCH = static_cast<hresult>(0x80020005u);
inline constexpr hresult DISP_E_BADVARTYPE = static_cast<hresult>(0x80020008u);
inline constexpr hresult DISP_E_BADINDEX = static_cast<hresult>(0x8002000Bu);
inline constexpr hresult DISP_E_ARRAYISLOCKED = static_cast<hresult>(0x8002000Du);
inline constexpr hresult CO_E_NOTINITIALIZED = static_cast<hresult>(0x800401F0u);
inline constexpr hresult WBEM_S_FALSE = 1;
inline constexpr hresult WBEM_E_NOT_FOUND = static_cast<hresult>(0x80041002u);

// SetErrorInfo / GetErrorInfo: the thread's error information object (IErrorInfo's fields).
// GetErrorInfo hands the object over and clears the thread's record; S_FALSE when there is none.
struct error_info {
  std::wstring description;
  std::wstring source;
  std::wstring help_file;
  uint32_t help_context = 0;
  std::wstring guid;  // the interface that raised it, "{...}" ("" for none)
};
hresult set_error_info(uint32_t reserved, std::shared_ptr<const error_info> info);
hresult get_error_info(uint32_t reserved, std::shared_ptr<const error_info>* out);

// BSTR: a length-prefixed, terminated wide text, allocated by these functions only. The prefix
// (the four bytes before the text) holds the length in bytes; null is the empty text.
using bstr = wchar_t*;
bstr sys_alloc_string(const wchar_t* text);
bstr sys_alloc_string_len(const wchar_t* text, uint32_t length);  // text may be null: zeroed
void sys_free_string(bstr s);
uint32_t sys_string_len(bstr s);
uint32_t sys_string_byte_len(bstr s);

// VARIANT and SAFEARRAY value types.
enum : uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
};
inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

struct safearray;

// A VARIANT: the type tag and one value. A VT_BSTR value and a VT_ARRAY array belong to the
// variant: VariantClear frees them and VariantCopy copies them deeply. VT_UNKNOWN pointers are
// only carried (there is no reference counting without a runtime).
struct variant {
  uint16_t vt = VT_EMPTY;
  uint16_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
  union {
    int8_t cVal;
    uint8_t bVal;
    int16_t iVal;
    uint16_t uiVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    uint64_t ullVal;
    float fltVal;
    double dblVal;
    int16_t boolVal;
    hresult scode;
    bstr bstrVal;
    void* punkVal;
    safearray* parray;
  };
  variant() : ullVal(0) {}
};
void variant_init(variant* v);
hresult variant_clear(variant* v);
hresult variant_copy(variant* dest, const variant* src);

// SAFEARRAY: one or more dimensions of elements of one VARTYPE (VT_BSTR, VT_VARIANT and the
// numbers), data in one block, the first dimension varying fastest as on Windows.
struct safearray_bound {
  uint32_t elements = 0;
  int32_t lower = 0;
};
struct safearray {
  uint16_t dims = 0;
  uint16_t features = 0;
  uint32_t element_size = 0;
  uint32_t locks = 0;
  void* data = nullptr;
  uint16_t vt = VT_EMPTY;
  std::vector<safearray_bound> bounds;  // bounds[0] is the first dimension
};
safearray* safe_array_create(uint16_t vt, uint32_t dims, const safearray_bound* bounds);
safearray* safe_array_create_vector(uint16_t vt, int32_t lower, uint32_t elements);
// Frees the array and what its elements own; DISP_E_ARRAYISLOCKED while it is accessed.
hresult safe_array_destroy(safearray* a);
hresult safe_array_get_vartype(const safearray* a, uint16_t* vt);
uint32_t safe_array_get_dim(const safearray* a);
hresult safe_array_get_lbound(const safearray* a, uint32_t dim, int32_t* out);  // dim from 1
hresult safe_array_get_ubound(const safearray* a, uint32_t dim, int32_t* out);
// Elements by index (one per dimension): put copies the value in (a BSTR or VARIANT deeply), get
// copies it out (the caller frees a BSTR or clears a VARIANT). DISP_E_BADINDEX outside the bounds.
hresult safe_array_put_element(safearray* a, const int32_t* indices, const void* value);
hresult safe_array_get_element(const safearray* a, const int32_t* indices, void* out);
hresult safe_array_access_data(safearray* a, void** data);
hresult safe_array_unaccess_data(safearray* a);

class shell_link {
 public:
  // IShellLinkW
  hresult SetPath(std::wstring_view path);
  hresult SetArguments(std::wstring_view args);
  hresult SetDescription(std::wstring_view text);
  hresult SetWorkingDirectory(std::wstring_view folder);
  hresult SetIconLocation(std::wstring_view file, int index);
  hresult SetShowCmd(int show);
  // IPropertyStore: the one property kept, PKEY_AppUserModel_ID, then Commit.
  hresult SetAppUserModelID(std::wstring_view id);
  hresult Commit();
  // IPersistFile::Save: writes the shortcut file at a Windows path.
  hresult Save(std::wstring_view path, bool remember);

  // The file's bytes as Save writes them.
  std::vector<uint8_t> Serialize() const;

 private:
  std::wstring path_, args_, description_, folder_, icon_, app_id_, pending_app_id_, current_file_;
  int icon_index_ = 0;
  int show_ = 1;  // SW_SHOWNORMAL
  bool has_args_ = false, has_description_ = false, has_folder_ = false, has_icon_ = false;
};

// ---- Resources of a module ----
//
// A module's resources are a table of (type, name, bytes) that the module registers under its
// handle, made from generated C++ arrays; the table's memory stays the module's. The null
// module is the executable, as for FindResourceW(NULL, ...). Names and types are numbers
// (MAKEINTRESOURCE) or texts, texts matched without regard to case. Failures set last_error():
// 1813 for a type the module lacks, 1814 for a name, 1812 for a bad handle.

inline constexpr uint16_t RT_ICON = 3;
inline constexpr uint16_t RT_STRING = 6;
inline constexpr uint16_t RT_RCDATA = 10;
inline constexpr uint16_t RT_GROUP_ICON = 14;
inline constexpr uint32_t ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// A resource name or type: a number, or a text when `text` is set.
struct res_name {
  uint16_t id = 0;
  const wchar_t* text = nullptr;
  constexpr res_name(uint16_t n) : id(n) {}  // NOLINT: as MAKEINTRESOURCE
  constexpr res_name(const wchar_t* t) : text(t) {}  // NOLINT
};

struct resource_t {
  res_name type;
  res_name name;
  const uint8_t* data;
  uint32_t size;
};

using hrsrc = const resource_t*;

// GetModuleHandleW(NULL): the executable's handle (never null), which the null module means too.
void* module_handle();
// Registers (or replaces) the resource table of a module; `count` entries at `table`.
void register_resources(const void* module, const resource_t* table, size_t count);
// FindResourceW.
hrsrc find_resource(const void* module, res_name name, res_name type);
// LoadResource: the handle of the resource's bytes; LockResource gives the bytes themselves.
const void* load_resource(const void* module, hrsrc r);
const void* lock_resource(const void* loaded);
// SizeofResource: 0 (last error 1812) for a null resource.
uint32_t sizeof_resource(const void* module, hrsrc r);
// LoadIconW: the icon of the icon group `name` whose size is nearest the system icon size
// (32 x 32, else the smallest larger, else the largest), made with plat::win's CreateIcon from
// its 32-bit image and mask. Null when the group or its image is missing or malformed. Icons are
// shared as on Windows: the same group gives the same icon, which the caller never destroys.
win::icon_t* load_icon(const void* module, res_name name);
// The icon size LoadIconW loads (SM_CXICON, SM_CYICON).
inline int32_t system_icon_size() { return 32; }

}  // namespace plat::winsys

PLAT_API_END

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
// The start-up record's show command (STARTF_USESHOWWINDOW's wShowWindow) a launch gave.
inline constexpr const char* kShowEnv = "PLAT_WINSYS_SHOW";
// The Windows variables of an environment block a launch gave (CreateProcessAsUserW with
// CREATE_UNICODE_ENVIRONMENT): "PLAT_WINSYS_ENV_<NAME>=value", kept apart from the Linux
// process's own variables, which the process still needs as they are.
inline constexpr const char* kEnvironmentPrefix = "PLAT_WINSYS_ENV_";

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
  // NetUserEnum lists the account (a normal local account); false for a profile that only
  // the profile list of WMI knows.
  bool account = true;
  // Win32_UserProfile lists the profile; `special` marks a system service's profile.
  bool wmi_profile = true;
  bool special = false;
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
  // A protected process opens for query and reading only (ERROR_ACCESS_DENIED otherwise).
  bool protected_process = false;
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
// Test hook: marks a sandbox process protected (see process_record). False outside the sandbox.
bool mark_process_protected_for_testing(uint32_t pid);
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
// Whether the calling process's own token has the privilege enabled: a handle that
// open_process_token(0) gave is the process's token, so adjusting it changes the process, as
// on Windows (duplicates are independent).
bool process_privilege_enabled(std::wstring_view name);

// ---- Impersonation and process access ----
//
// ImpersonateLoggedOnUser makes the calling thread act as the token's user (thread-local);
// RevertToSelf ends it. Calls that ask for the caller's identity (user_default_ui_language)
// see the impersonated user; everything else (launches, HKCU) keeps the process's identity.

inline constexpr uint32_t PROCESS_TERMINATE = 0x0001;
inline constexpr uint32_t PROCESS_VM_READ = 0x0010;
inline constexpr uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr uint32_t PROCESS_ALL_ACCESS = 0x1FFFFF;
inline constexpr uint16_t kDefaultUiLanguage = 1033;

bool impersonate_logged_on_user(token_handle h);
bool revert_to_self();
// The SID the calling thread impersonates; false when it acts as the process.
bool thread_impersonation(std::wstring* sid);
// OpenThreadToken: the token the calling thread impersonates (an impersonation token of that
// user, elevation and session); ERROR_NO_TOKEN (1008) when the thread acts as the process.
inline constexpr uint32_t ERROR_NO_TOKEN = 1008;
bool open_thread_token(token_handle* out);
// WTSGetActiveConsoleSessionId: the machine's console session (0xFFFFFFFF without one).
uint32_t wts_get_active_console_session_id();
// WTSQueryUserToken: a primary token of the user logged on in the session, not elevated. Only an
// elevated caller may ask (ERROR_PRIVILEGE_NOT_HELD, 1314); ERROR_NO_TOKEN (1008) when nobody is
// logged on there.
bool wts_query_user_token(uint32_t session, token_handle* out);
// CreateEnvironmentBlock / DestroyEnvironmentBlock: the token user's variables ("NAME=value"
// texts: USERNAME, USERDOMAIN, USERPROFILE, APPDATA, LOCALAPPDATA, SystemRoot), never the
// caller's. The block belongs to the caller until destroyed.
bool create_environment_block(void** block, token_handle token, bool inherit);
bool destroy_environment_block(void* block);
// The variables of a block (test helper).
std::vector<std::wstring> environment_block_variables(const void* block);
// GetEnvironmentVariableW: the variable of the block the process was started with, else the
// process's own; false (ERROR_ENVVAR_NOT_FOUND, 203) when neither has it.
inline constexpr uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
bool get_environment_variable(std::wstring_view name, std::wstring* value);
// The Windows variables of the block the process was started with ("NAME=value"), empty when
// it was started without one.
std::vector<std::wstring> started_environment_variables();
// GetUserDefaultUILanguage: the language of the impersonated user, else of the process's user.
uint16_t user_default_ui_language();
// OpenProcess access check for a sandbox process: ERROR_INVALID_PARAMETER for any other id;
// ERROR_ACCESS_DENIED for rights beyond query and reading on another user's process unless
// the caller is elevated. The process id serves as the handle.
bool open_process(uint32_t pid, uint32_t access);
// ExpandEnvironmentStringsW over the process's variables (get_environment_variable): "%NAME%"
// becomes the variable's value; an unknown name, or a lone '%', stays as written.
std::wstring expand_environment_strings(std::wstring_view text);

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
// token is. An environment block (create_environment_block) gives the child its variables in
// place of the ones the caller's would pass on; the caller keeps and destroys the block.
bool create_process_as_user(token_handle token, std::wstring_view application, std::wstring_view command_line,
                            launched_process* out, const void* environment = nullptr);
bool create_process_with_token(token_handle token, std::wstring_view application, std::wstring_view command_line,
                               launched_process* out);
// ShellExecute(Ex)W: "runas" starts the program elevated, as the same user when it is an
// administrator, else as the machine's administrator account; a refusing UAC answer fails with
// ERROR_ACCESS_DENIED and starts nothing. "open" starts a program as the caller; a URL is
// recorded, never opened. The show command reaches the program's start-up record
// (startup_show_command).
inline constexpr int kShowNormal = 1;   // SW_SHOWNORMAL
inline constexpr int kShowDefault = 10;  // SW_SHOWDEFAULT: a start-up record without a show command
bool shell_execute(std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                   launched_process* out, int show_command = kShowNormal);
// GetStartupInfoW's show command: what ShellExecute was given (SW_HIDE 0 for a hidden start),
// kShowDefault for a process started without one.
int startup_show_command();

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
// A symbolic link (lstat's view: the link itself, never its target).
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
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
// A private folder: CreateDirectoryW with a descriptor that lets only Administrators and SYSTEM
// write. Only an elevated process may make one (5 otherwise). It is 0700 on disk and recorded in
// <root>/private-folders; while it is recorded, every create, write, attribute change, rename or
// delete at or below it by a process whose token is not elevated fails with 5 (reads stay
// allowed). Removing the folder drops the record.
bool create_private_directory(std::wstring_view path);
// The recorded private folders, as paths below the root ("/C/Windows/Temp/x"; test helper).
std::vector<std::string> private_folders();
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

// LoadStringW: string `id` of the module's RT_STRING table (block id / 16 + 1 holds sixteen
// texts, each a 16-bit count of UTF-16 units and the units). False (last error 1814) when the
// module has no such text; an empty text reads as none, as LoadStringW's result 0 says.
bool load_string(const void* module, uint32_t id, std::wstring* out);

// Menus: LoadMenuW reads a RT_MENU resource in the standard template (a 4-byte header, then per
// item a 16-bit flags word, the 16-bit id unless MF_POPUP, the NUL-terminated UTF-16 text; a
// popup's items follow it; MF_END marks the last item of a level). The menu belongs to the
// caller (destroy_menu); its submenus belong to it.
inline constexpr uint16_t RT_MENU = 4;
inline constexpr uint32_t MF_BYCOMMAND = 0x0;
inline constexpr uint32_t MF_STRING = 0x0;
inline constexpr uint32_t MF_POPUP = 0x10;
inline constexpr uint32_t MF_END = 0x80;
inline constexpr uint32_t MF_BYPOSITION = 0x400;
struct menu_t;
using hmenu = menu_t*;
// Null (1814, 1813, or 1812 for a malformed template) when the menu cannot be loaded.
hmenu load_menu(const void* module, res_name name);
bool destroy_menu(hmenu menu);
// GetMenuItemCount: -1 for a null menu.
int get_menu_item_count(hmenu menu);
// GetMenuItemID: the item's id; 0xFFFFFFFF for a popup or a position outside the menu.
uint32_t get_menu_item_id(hmenu menu, int position);
// GetSubMenu: the popup's menu, null for a plain item or a position outside the menu.
hmenu get_sub_menu(hmenu menu, int position);
// ModifyMenuW with MF_BYPOSITION (MF_STRING): the item's text and id; a popup keeps its menu
// when `flags` has MF_POPUP and `id` is that menu. False for MF_BYCOMMAND or a bad position.
bool modify_menu(hmenu menu, uint32_t position, uint32_t flags, uintptr_t id, const wchar_t* text);
// GetMenuStringW by position: the item's text; false outside the menu.
bool get_menu_string(hmenu menu, uint32_t position, std::wstring* out);


// ---- System facets: LSA secrets, log-on, sessions, power, group policy, services ----
//
// Each facet keeps its state in a file under the root, changed under an flock, so every sandbox
// process sees one machine:
//   <root>/lsa/<name>      an LSA secret's bytes (0600; never logged)
//   <root>/power.ini       the power schemes, the active one and their AC and DC values
//   <root>/services.ini    the service table
//   <root>/gpo.log         one line per IGroupPolicyObject::Save
// The group policy's two sections are registry trees of HKEY_LOCAL_MACHINE (64-bit view) below
// gpo_section_path(), so handles, ".reg" exports and the elevation check work as for any key.

// Failure injection for tests: every later call of `call` (the Windows function's name, e.g.
// "OpenLocalMachineGPO", "CoCreateInstance", "PowerGetActiveScheme", "LsaOpenPolicy",
// "OpenServiceW") in this process fails with `code` (an HRESULT, NTSTATUS or Windows error as
// the call reports), until cleared with code 0.
void inject_failure_for_testing(std::string_view call, uint32_t code);
// The injected code of a call, 0 when none.
uint32_t injected_failure(std::string_view call);

// GUIDs, as the Windows structure: fields, serialised field by field where they leave the process.
struct guid_t {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const guid_t& o) const;
  bool operator!=(const guid_t& o) const { return !(*this == o); }
};
// CLSIDFromString: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (any letter case); E_INVALIDARG
// (CO_E_CLASSSTRING on Windows) for any other text.
inline constexpr hresult CO_E_CLASSSTRING = static_cast<hresult>(0x800401F3u);
hresult clsid_from_string(std::wstring_view text, guid_t* out);
// The braced upper-case form StringFromGUID2 writes.
std::wstring string_from_guid(const guid_t& g);
// LocalFree for the memory these functions hand out (scheme GUIDs, WTS texts).
void* local_free(void* p);

// -- LSA private data --
using ntstatus = int32_t;
using lsa_handle = uint32_t;  // 0 is none
inline constexpr ntstatus STATUS_SUCCESS = 0;
inline constexpr ntstatus STATUS_ACCESS_DENIED = static_cast<ntstatus>(0xC0000022u);
inline constexpr ntstatus STATUS_INVALID_HANDLE = static_cast<ntstatus>(0xC0000008u);
inline constexpr ntstatus STATUS_INVALID_PARAMETER = static_cast<ntstatus>(0xC000000Du);
inline constexpr ntstatus STATUS_OBJECT_NAME_NOT_FOUND = static_cast<ntstatus>(0xC0000034u);
inline constexpr uint32_t POLICY_CREATE_SECRET = 0x20;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
// LSA_UNICODE_STRING: lengths in bytes of UTF-16 (2 per character), the text not terminated.
struct lsa_unicode_string {
  uint16_t length = 0;
  uint16_t maximum_length = 0;
  const wchar_t* buffer = nullptr;
};
// LsaOpenPolicy on the local system: POLICY_CREATE_SECRET needs an elevated process.
ntstatus lsa_open_policy(const wchar_t* system_name, uint32_t access, lsa_handle* out);
// LsaStorePrivateData: stores the data as UTF-16LE bytes under the name; null data deletes the
// secret (a missing one is no failure). Names are letters, digits, '$', '_', '-' and '.'.
ntstatus lsa_store_private_data(lsa_handle h, const lsa_unicode_string* name, const lsa_unicode_string* data);
ntstatus lsa_close(lsa_handle h);
// LsaNtStatusToWinError for the statuses above (317 ERROR_MR_MID_NOT_FOUND for others).
uint32_t lsa_nt_status_to_win_error(ntstatus status);
// Test helper: the stored bytes of a secret; false when there is none.
bool read_secret_for_testing(std::wstring_view name, std::vector<uint8_t>* bytes);

// -- Log-on --
inline constexpr uint32_t LOGON32_LOGON_INTERACTIVE = 2;
inline constexpr uint32_t LOGON32_PROVIDER_DEFAULT = 0;
inline constexpr uint32_t ERROR_LOGON_FAILURE = 1326;
inline constexpr uint32_t ERROR_ACCOUNT_RESTRICTION = 1327;
// LogonUserW: the domain "." , empty, the computer name or the user's domain names a user of the
// machine. A user with a PAM account is checked through PAM (service: the machine file's
// pam_service, default "login"), any other against its crypt hash; no check, no log-on (1326).
// A right blank password fails with 1327 while HKLM "SYSTEM\CurrentControlSet\Control\Lsa"
// LimitBlankPasswordUse (64-bit view) is 1. The token is the user's, not elevated.
bool logon_user(std::wstring_view user, std::wstring_view domain, std::wstring_view password, uint32_t type,
                uint32_t provider, token_handle* out);

// -- Sessions --
inline constexpr int SM_REMOTESESSION = 0x1000;
inline constexpr uint32_t WTS_CURRENT_SESSION = 0xFFFFFFFFu;
inline constexpr int WTSUserName = 5;
inline constexpr int WTSDomainName = 7;
// GetSystemMetrics for SM_REMOTESESSION (the machine file's remote_session flag); 0 for others.
int get_system_metrics(int index);
// ProcessIdToSessionId for a sandbox process (0: the calling one).
bool process_id_to_session_id(uint32_t pid, uint32_t* session);
// WTSQuerySessionInformationW on the current server: the session's logged-on user's name or
// domain, a terminated text the caller frees with wts_free_memory; *bytes counts the terminator.
bool wts_query_session_information(void* server, uint32_t session, int info_class, wchar_t** buffer,
                                   uint32_t* bytes);
void wts_free_memory(void* p);

// -- Power --
// Schemes: balanced (active at first), high performance and power saver, each with AC and DC
// values per (subgroup, setting). Results are Windows error codes (2 for an unknown scheme or
// setting).
inline guid_t balanced_scheme() { return {0x381B4222u, 0xF694, 0x41F0, {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}}; }
inline guid_t high_performance_scheme() {
  return {0x8C5E7FDAu, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};
}
inline guid_t power_saver_scheme() { return {0xA1841308u, 0x3541, 0x4FAB, {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}}; }
// PowerGetActiveScheme: a GUID the caller frees with local_free.
uint32_t power_get_active_scheme(void* root_power_key, guid_t** active);
uint32_t power_set_active_scheme(void* root_power_key, const guid_t* scheme);
uint32_t power_read_ac_value_index(void* root_power_key, const guid_t* scheme, const guid_t* subgroup,
                                   const guid_t* setting, uint32_t* value);
uint32_t power_write_ac_value_index(void* root_power_key, const guid_t* scheme, const guid_t* subgroup,
                                    const guid_t* setting, uint32_t value);
uint32_t power_read_dc_value_index(void* root_power_key, const guid_t* scheme, const guid_t* subgroup,
                                   const guid_t* setting, uint32_t* value);
// Test helper: the store's text (a snapshot to compare).
std::string power_store_text();
// The powercfg stand-in ("C:\Windows\System32\powercfg.exe" runs a sandbox program that calls
// this): appends its arguments to <root>/powercfg.log; "/hibernate on|off" from an elevated
// process writes HibernateEnabled 1 or 0 under HKLM "SYSTEM\CurrentControlSet\Control\Power"
// (64-bit view) and gives 0; anything else, or a standard process, gives 1.
int powercfg_main(const std::vector<std::string>& args);

// -- Local group policy object --
inline constexpr uint32_t GPO_OPEN_LOAD_REGISTRY = 1;
inline constexpr uint32_t GPO_SECTION_USER = 1;
inline constexpr uint32_t GPO_SECTION_MACHINE = 2;
// Below HKEY_LOCAL_MACHINE, 64-bit view.
inline const char* gpo_section_path(uint32_t section) {
  return section == GPO_SECTION_USER ? "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy Objects\\LocalUser"
                                     : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy Objects\\LocalMachine";
}
inline guid_t clsid_group_policy_object() { return {0xEA502722u, 0xA23D, 0x11D1, {0xA7, 0xD3, 0x00, 0x00, 0xF8, 0x75, 0x71, 0xE3}}; }
inline guid_t iid_group_policy_object() { return {0xEA502723u, 0xA23D, 0x11D1, {0xA7, 0xD3, 0x00, 0x00, 0xF8, 0x75, 0x71, 0xE3}}; }

// IGroupPolicyObject: made by co_create_group_policy_object, ended by Release.
class group_policy_object {
 public:
  // Needs an elevated process (E_ACCESSDENIED).
  hresult OpenLocalMachineGPO(uint32_t flags);
  // The section's root key (opened read and write, 64-bit view); E_INVALIDARG for another
  // section, E_UNEXPECTED before the object is open.
  hresult GetRegistryKey(uint32_t section, void* key /* plat::registry::key_t* */);
  // Appends "machine=<0|1> add=<0|1> extension=<guid> tool=<guid>" to <root>/gpo.log.
  hresult Save(bool machine, bool add, const guid_t* extension, const guid_t* tool);
  uint32_t Release();

 private:
  bool open_ = false;
};
// CoCreateInstance(CLSID_GroupPolicyObject, IID_IGroupPolicyObject): CO_E_NOTINITIALIZED when
// the thread has not initialised COM; E_NOINTERFACE for other identifiers.
hresult co_create_instance(const guid_t& clsid, const guid_t& iid, group_policy_object** out);

// -- Services --
using sc_handle = uint32_t;  // 0 is none
inline constexpr uint32_t SC_MANAGER_CONNECT = 0x1;
inline constexpr uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x4;
inline constexpr uint32_t SERVICE_QUERY_CONFIG = 0x1;
inline constexpr uint32_t SERVICE_QUERY_STATUS = 0x4;
inline constexpr uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_PAUSED = 7;
inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr uint32_t SERVICE_AUTO_START = 2;
inline constexpr uint32_t SERVICE_DEMAND_START = 3;
inline constexpr uint32_t SERVICE_DISABLED = 4;
inline constexpr uint32_t SERVICE_NO_CHANGE = 0xFFFFFFFFu;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr uint32_t ERROR_SERVICE_DISABLED = 1058;
inline constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
struct service_status {
  uint32_t service_type = 0;
  uint32_t current_state = 0;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_specific_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
};
// QUERY_SERVICE_CONFIGW: the texts point into the caller's buffer, after the record.
struct query_service_config_w {
  uint32_t service_type = 0;
  uint32_t start_type = 0;
  uint32_t error_control = 0;
  wchar_t* binary_path_name = nullptr;
  wchar_t* load_order_group = nullptr;
  uint32_t tag_id = 0;
  wchar_t* dependencies = nullptr;
  wchar_t* service_start_name = nullptr;
  wchar_t* display_name = nullptr;
};
// The table starts with "wuauserv" (running, automatic start). OpenServiceW with
// SERVICE_ALL_ACCESS needs an elevated process (5); the changes need the rights they use.
sc_handle open_sc_manager(const wchar_t* machine, const wchar_t* database, uint32_t access);
sc_handle open_service(sc_handle manager, std::wstring_view name, uint32_t access);
bool query_service_status(sc_handle service, service_status* out);
// A disabled service does not start (1058); a running one gives 1056.
bool start_service(sc_handle service, uint32_t argc, const wchar_t** argv);
bool control_service(sc_handle service, uint32_t control, service_status* out);
// With a buffer too small (or null): false, 122 and *needed.
bool query_service_config(sc_handle service, query_service_config_w* buffer, uint32_t size, uint32_t* needed);
bool change_service_config(sc_handle service, uint32_t service_type, uint32_t start_type, uint32_t error_control);
bool close_service_handle(sc_handle h);
// Test helper: the table's text (a snapshot to compare).
std::string service_table_text();


// ---- Accounts, profiles, WMI, Windows Installer, process snapshots ----
//
// The users of machine.ini are the machine's accounts and profiles: NetUserEnum lists those with
// `account`, Win32_UserProfile those with `wmi_profile`. The Windows Installer's product table
// is <root>/msi-products (lines: product code, upgrade code, state, per-user SID, tab-separated;
// written by the builder); every Msi* call appends one line to <root>/msi.log:
//   function <TAB> arguments (tab-separated) <TAB> result

inline constexpr uint32_t ERROR_BAD_LENGTH = 24;
inline constexpr uint32_t ERROR_MORE_DATA = 234;
inline constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr uint32_t ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr uint32_t ERROR_INSTALL_FAILURE = 1603;
inline constexpr uint32_t ERROR_UNKNOWN_PRODUCT = 1605;
inline constexpr uint32_t NERR_UserNotFound = 2221;
inline constexpr uint32_t NERR_Success = 0;

// -- Accounts --
inline constexpr uint32_t FILTER_NORMAL_ACCOUNT = 0x0002;
inline constexpr uint32_t MAX_PREFERRED_LENGTH = 0xFFFFFFFFu;
inline constexpr uint32_t USER_PRIV_GUEST = 0;
inline constexpr uint32_t USER_PRIV_USER = 1;
inline constexpr uint32_t USER_PRIV_ADMIN = 2;
struct user_info_0 {
  wchar_t* usri0_name = nullptr;
};
struct user_info_1 {
  wchar_t* usri1_name = nullptr;
  wchar_t* usri1_password = nullptr;
  uint32_t usri1_password_age = 0;
  uint32_t usri1_priv = 0;
  wchar_t* usri1_home_dir = nullptr;
  wchar_t* usri1_comment = nullptr;
  uint32_t usri1_flags = 0;
  wchar_t* usri1_script_path = nullptr;
};
// The SID is kept in its string form, as everywhere in this machine (ConvertSidToStringSidW
// checks and copies it).
struct user_info_23 {
  wchar_t* usri23_name = nullptr;
  wchar_t* usri23_full_name = nullptr;
  wchar_t* usri23_comment = nullptr;
  uint32_t usri23_flags = 0;
  wchar_t* usri23_user_sid = nullptr;
};
// NetUserEnum on the local machine (a null or empty server): level 0, FILTER_NORMAL_ACCOUNT; the
// accounts in machine order from *resume_handle on. ERROR_MORE_DATA (234) while entries remain
// (the resume handle then names the next); 87 for another level or filter. The buffer (one block
// of user_info_0 records and their names) is freed with net_api_buffer_free.
uint32_t net_user_enum(const wchar_t* server, uint32_t level, uint32_t filter, uint8_t** buffer,
                       uint32_t preferred_max_length, uint32_t* entries_read, uint32_t* total_entries,
                       uint32_t* resume_handle);
// Test knob: at most `n` entries per NetUserEnum call (0: no limit).
void set_net_user_enum_limit_for_testing(uint32_t n);
// NetUserGetInfo on the local machine, levels 1 (privilege level) and 23 (the SID).
// NERR_UserNotFound (2221) for an unknown name (matched without regard to case).
uint32_t net_user_get_info(const wchar_t* server, std::wstring_view name, uint32_t level, uint8_t** buffer);
uint32_t net_api_buffer_free(void* buffer);
// GetUserNameW: the account name of the impersonated user, else of the process's user.
bool get_user_name(std::wstring* out);
// PathUnquoteSpacesW: removes one pair of quotes around the whole text.
std::wstring path_unquote_spaces(std::wstring_view path);
// PathIsNetworkPathW: a UNC path ("\\server\share...").
bool path_is_network_path(std::wstring_view path);

// -- Registry hives of logged-off users --
// RegLoadKeyW / RegUnLoadKeyW below HKEY_USERS (plat::registry::load_key, unload_key) keep the
// mounted hives in <root>/hives: one line per key name, tab, the hive file's Windows path.
struct mounted_hive {
  std::wstring key;
  std::wstring file;
};
std::vector<mounted_hive> mounted_hives();
// Adds or removes an entry (under the table's lock); the registry's load and unload call these.
bool mount_hive(std::wstring_view key, std::wstring_view file);
bool unmount_hive(std::wstring_view key);

// -- WMI --
// The locator answers "SELECT * FROM Win32_UserProfile" (no other query) from the machine's
// profiles: one object per user with `wmi_profile`, in machine order, with the properties
// "SID", "LocalPath" (VT_BSTR) and "Special" (VT_BOOL). Each call named below fails when a test
// injected a failure for it ("CoCreateInstance", "ConnectServer", "CoSetProxyBlanket",
// "ExecQuery", "Next", "Get").
inline guid_t clsid_wbem_locator() { return {0x4590F811u, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}}; }
inline guid_t iid_wbem_locator() { return {0xDC12A687u, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}}; }
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr int32_t WBEM_INFINITE = -1;
inline constexpr int32_t WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr int32_t WBEM_FLAG_FORWARD_ONLY = 0x20;
inline constexpr hresult WBEM_E_INVALID_QUERY = static_cast<hresult>(0x80041017u);
inline constexpr hresult WBEM_E_INVALID_NAMESPACE = static_cast<hresult>(0x8004100Eu);
inline constexpr uint32_t RPC_C_AUTHN_WINNT = 10;
inline constexpr uint32_t RPC_C_AUTHZ_NONE = 0;
inline constexpr uint32_t RPC_C_AUTHN_LEVEL_DEFAULT = 0;
inline constexpr uint32_t RPC_C_AUTHN_LEVEL_CALL = 3;
inline constexpr uint32_t RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr uint32_t EOAC_NONE = 0;

struct wbem_property {
  std::wstring name;
  uint16_t vt = VT_EMPTY;
  int32_t cim_type = 0;
  std::wstring text;               // VT_BSTR
  int32_t number = 0;              // VT_I4, VT_BOOL
  std::vector<int32_t> numbers;    // VT_ARRAY | VT_I4
};
class wbem_class_object {
 public:
  // IWbemClassObject::Get: a copy of the property into *value (cleared by the caller);
  // WBEM_E_NOT_FOUND for another name.
  hresult Get(std::wstring_view name, int32_t flags, variant* value, int32_t* type, int32_t* flavor);
  // GetMethod on a class object: the method's input-parameter definition (out_signature is not
  // served and must be null); WBEM_E_NOT_FOUND for an unknown method.
  hresult GetMethod(std::wstring_view name, int32_t flags, wbem_class_object** in_signature,
                    wbem_class_object** out_signature);
  // SpawnInstance of a definition: an empty instance of it.
  hresult SpawnInstance(int32_t flags, wbem_class_object** out);
  // Put on an instance: VT_BSTR, VT_I4, VT_BOOL and VT_ARRAY | VT_I4 values (a copy is kept);
  // DISP_E_BADVARTYPE for others. Recorded in <root>/wmi.log with the value and both types.
  hresult Put(std::wstring_view name, int32_t flags, const variant* value, int32_t type);
  uint32_t Release();

  std::wstring sid, local_path;
  bool special = false;
  // Objects of the Shell Launcher's class: the class, a method's definition or an instance of
  // it, and the properties put or returned.
  std::wstring class_name, method;
  std::vector<wbem_property> properties;
};
// IWbemCallResult of a semi-synchronous method call.
class wbem_call_result {
 public:
  hresult GetCallStatus(int32_t timeout, hresult* status);
  uint32_t Release();
  hresult status = S_OK;
};
class enum_wbem_class_object {
 public:
  // IEnumWbemClassObject::Next, forward only: one object at most per call here; WBEM_S_FALSE and
  // *returned 0 at the end.
  hresult Next(int32_t timeout, uint32_t count, wbem_class_object** objects, uint32_t* returned);
  uint32_t Release();

  std::vector<wbem_class_object> rows;
  size_t next = 0;
};
class wbem_services {
 public:
  hresult ExecQuery(const wchar_t* language, const wchar_t* query, int32_t flags, void* context,
                    enum_wbem_class_object** out);
  // The Shell Launcher's namespace only: the class object "WESL_UserSetting".
  hresult GetObject(const wchar_t* path, int32_t flags, void* context, wbem_class_object** out, void* call_result);
  // A static method of "WESL_UserSetting": SetCustomShell, GetCustomShell, RemoveCustomShell,
  // GetDefaultShell, IsEnabled, SetEnabled (see shell_launcher_state). Recorded in wmi.log.
  hresult ExecMethod(const wchar_t* path, const wchar_t* method, int32_t flags, void* context,
                     wbem_class_object* in, wbem_class_object** out, wbem_call_result** call_result);
  uint32_t Release();
  std::wstring name_space;
};
class wbem_locator {
 public:
  // Only "ROOT\CIMV2" (any letter case) is served (WBEM_E_INVALID_NAMESPACE otherwise).
  hresult ConnectServer(const wchar_t* resource, const wchar_t* user, const wchar_t* password, const wchar_t* locale,
                        int32_t flags, const wchar_t* authority, void* context, wbem_services** out);
  uint32_t Release();
};
// CoCreateInstance(CLSID_WbemLocator, IID_IWbemLocator): CO_E_NOTINITIALIZED when the thread
// has not initialised COM; E_NOINTERFACE for other identifiers.
hresult co_create_instance(const guid_t& clsid, uint32_t context, const guid_t& iid, wbem_locator** out);
// The Shell Launcher (namespace "root\\standardcimv2\\embedded", served only while the machine
// has <root>/shell-launcher.ini): the feature flag SLGetWindowsInformationDWORD reads, the
// enabled flag and one custom shell with its default action per SID. Every WMI call of the
// namespace appends a line to <root>/wmi.log. A failure injected for a call ("GetObject",
// "GetMethod", "SpawnInstance", "Put", "ExecMethod" or "ExecMethod.<method>", "GetCallStatus",
// ...) also sets the thread's error information given here, when any.
struct shell_launcher_state {
  bool feature = false;  // "EmbeddedFeature-ShellLauncher-Enabled"
  bool enabled = false;
  struct shell_t {
    std::wstring sid, shell;
    int32_t default_action = 0;
  };
  std::vector<shell_t> shells;
};
bool read_shell_launcher(shell_launcher_state* out);
bool write_shell_launcher(const shell_launcher_state& state);
void set_wmi_error_info_for_testing(std::shared_ptr<const error_info> info);
// SLGetWindowsInformationDWORD: the feature flag for "EmbeddedFeature-ShellLauncher-Enabled"
// (0 without the state file); SL_E_VALUE_NOT_FOUND for any other name.
inline constexpr hresult SL_E_VALUE_NOT_FOUND = static_cast<hresult>(0xC004F012u);
hresult sl_get_windows_information_dword(const wchar_t* name, uint32_t* value);
inline constexpr int32_t CIM_SINT32 = 3;
inline constexpr int32_t CIM_BOOLEAN = 11;
inline constexpr int32_t CIM_FLAG_ARRAY = 0x2000;
inline constexpr uint32_t CLSCTX_ALL = 0x17;
// CoSetProxyBlanket on a WMI proxy (the call is checked and has no other effect).
hresult co_set_proxy_blanket(void* proxy, uint32_t authn, uint32_t authz, const wchar_t* principal, uint32_t level,
                             uint32_t impersonation, void* identity, uint32_t capabilities);

// ---- Windows Firewall ----
//
// NetFwPolicy2 and NetFwRule made by CoCreateInstance; the rules live in <root>/firewall.ini (one
// section "rule.<n>" per rule with its fields, in the order they were added), read and rewritten
// under a lock. Add and Remove need an elevated process (E_ACCESSDENIED). Each call fails when a
// test injected a failure for it ("CoCreateInstance", "get_Rules", "get_Count", "get__NewEnum",
// "Next", "Add", "Remove").
inline constexpr uint16_t VT_DISPATCH = 9;
inline constexpr int32_t NET_FW_RULE_DIR_IN = 1;
inline constexpr int32_t NET_FW_RULE_DIR_OUT = 2;
inline constexpr int32_t NET_FW_ACTION_BLOCK = 0;
inline constexpr int32_t NET_FW_ACTION_ALLOW = 1;
inline constexpr int32_t NET_FW_IP_PROTOCOL_TCP = 6;
inline constexpr int32_t NET_FW_IP_PROTOCOL_UDP = 17;
inline constexpr int32_t NET_FW_IP_PROTOCOL_ANY = 256;
inline constexpr int32_t NET_FW_PROFILE2_ALL = 0x7FFFFFFF;
// constant-folded at every optimisation level, so no library keeps a copy of its own
constexpr guid_t clsid_net_fw_policy2() { return {0xE2B3C97Fu, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}}; }
constexpr guid_t iid_net_fw_policy2() { return {0x98325047u, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}}; }
constexpr guid_t clsid_net_fw_rule() { return {0x2C5BC43Eu, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}}; }
constexpr guid_t iid_net_fw_rule() { return {0xAF230D27u, 0xBABA, 0x4E42, {0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2}}; }

// The fields of a rule as stored; a new NetFwRule has these defaults.
struct fw_rule_fields {
  std::wstring name, description, application, grouping;
  int32_t direction = NET_FW_RULE_DIR_IN;
  int32_t action = NET_FW_ACTION_ALLOW;
  int32_t protocol = NET_FW_IP_PROTOCOL_ANY;
  int32_t profiles = NET_FW_PROFILE2_ALL;
  bool enabled = false;
};

// INetFwRule: reference counted (a new object holds one reference). The get_ texts are BSTRs the
// caller frees; a field never set reads as null.
class net_fw_rule {
 public:
  uint32_t AddRef();
  uint32_t Release();
  hresult put_Name(bstr v);
  hresult put_Description(bstr v);
  hresult put_ApplicationName(bstr v);
  hresult put_Grouping(bstr v);
  hresult put_Direction(int32_t v);
  hresult put_Action(int32_t v);
  hresult put_Protocol(int32_t v);
  hresult put_Profiles(int32_t v);
  hresult put_Enabled(int16_t v);  // VARIANT_BOOL
  hresult get_Name(bstr* v);
  hresult get_ApplicationName(bstr* v);
  hresult get_Action(int32_t* v);
  hresult get_Enabled(int16_t* v);

  fw_rule_fields fields;
  bool has_application = false;

 private:
  uint32_t refs_ = 1;
};
// IEnumVARIANT over a snapshot of the rules: each element a VT_DISPATCH variant whose punkVal is
// a net_fw_rule the variant's owner releases (variant_clear does not: no runtime here).
class enum_variant {
 public:
  // S_OK with *fetched 1, S_FALSE and *fetched 0 at the end.
  hresult Next(uint32_t count, variant* out, uint32_t* fetched);
  uint32_t Release();
  std::vector<fw_rule_fields> rows;
  size_t next = 0;
};
// INetFwRules.
class net_fw_rules {
 public:
  hresult get_Count(int32_t* count);
  hresult get__NewEnum(enum_variant** out);
  // Appends the rule's fields (the rule stays the caller's).
  hresult Add(net_fw_rule* rule);
  // Removes every rule of that name (none is no failure).
  hresult Remove(bstr name);
  uint32_t Release();
};
// INetFwPolicy2.
class net_fw_policy2 {
 public:
  hresult get_Rules(net_fw_rules** out);
  uint32_t Release();
};
// CoCreateInstance of NetFwPolicy2 / NetFwRule: CO_E_NOTINITIALIZED when the thread has not
// initialised COM; E_NOINTERFACE for other identifiers.
hresult co_create_instance(const guid_t& clsid, void* outer, uint32_t context, const guid_t& iid,
                           net_fw_policy2** out);
hresult co_create_instance(const guid_t& clsid, void* outer, uint32_t context, const guid_t& iid, net_fw_rule** out);
// VariantChangeType to VT_DISPATCH: a VT_DISPATCH value is copied; anything else
// DISP_E_TYPEMISMATCH.
hresult variant_change_type(variant* dest, const variant* src, uint16_t flags, uint16_t vt);
// Test helpers: the stored rules, and a replacement of them.
std::vector<fw_rule_fields> firewall_rules();
bool write_firewall_rules(const std::vector<fw_rule_fields>& rules);

// -- Windows Installer --
inline constexpr int INSTALLUILEVEL_NOCHANGE = 0;
inline constexpr int INSTALLUILEVEL_PROGRESSONLY = 64;
inline constexpr int INSTALLLEVEL_DEFAULT = 0;
inline constexpr int INSTALLSTATE_UNKNOWN = -1;
inline constexpr int INSTALLSTATE_ABSENT = 2;
inline constexpr int INSTALLSTATE_DEFAULT = 5;
struct msi_product {
  std::wstring product_code;  // "{...}"
  std::wstring upgrade_code;
  int state = INSTALLSTATE_DEFAULT;
  std::wstring user_sid;  // "" for a per-machine installation
};
// The product table as stored (test helper and builder).
std::vector<msi_product> msi_products();
bool write_msi_products(const std::vector<msi_product>& products);
// MsiSetInternalUI: returns the previous level (INSTALLUILEVEL_NOCHANGE keeps it).
int msi_set_internal_ui(int level, void* window);
// MsiEnumRelatedProductsA/W: the index-th installed product (state not absent) of the upgrade
// code, in table order, as "{...}" into a buffer of 39 characters; 259 past the end, 87 for a
// malformed upgrade code or a null buffer.
uint32_t msi_enum_related_products_a(const char* upgrade_code, uint32_t reserved, uint32_t index, char* product);
uint32_t msi_enum_related_products_w(const wchar_t* upgrade_code, uint32_t reserved, uint32_t index,
                                     wchar_t* product);
// MsiQueryProductStateW: the product's state, INSTALLSTATE_UNKNOWN for an unknown code.
int msi_query_product_state_w(const wchar_t* product);
// MsiConfigureProductA: INSTALLSTATE_ABSENT removes the product (an elevated process only, 1603
// otherwise); 1605 for a code that is not installed.
uint32_t msi_configure_product_a(const char* product, int install_level, int install_state);

// -- Process snapshots --
inline constexpr uint32_t TH32CS_SNAPPROCESS = 0x2;
// The entry's size as Windows counts it (the caller sets dw_size to this before every call).
inline constexpr uint32_t kProcessEntry32WSize = 556;
struct process_entry32w {
  uint32_t dw_size = 0;
  uint32_t cnt_usage = 0;
  uint32_t th32_process_id = 0;
  uintptr_t th32_default_heap_id = 0;
  uint32_t th32_module_id = 0;
  uint32_t cnt_threads = 0;
  uint32_t th32_parent_process_id = 0;
  int32_t pc_pri_class_base = 0;
  uint32_t dw_flags = 0;
  wchar_t sz_exe_file[260] = {};
};
using snapshot_handle = uint32_t;  // 0 is INVALID_HANDLE_VALUE here
// CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS): "[System Process]" (id 0), then the live sandbox
// processes by id, each with its image's file name as written.
snapshot_handle create_toolhelp32_snapshot(uint32_t flags, uint32_t pid);
// Process32FirstW / Process32NextW: ERROR_BAD_LENGTH (24) unless dw_size is 556, 18 at the end.
bool process32_first_w(snapshot_handle h, process_entry32w* entry);
bool process32_next_w(snapshot_handle h, process_entry32w* entry);
bool close_snapshot(snapshot_handle h);

// ---- Modules ----
//
// LoadLibraryW of a Windows path: a PE image whose bytes hold "sandbox-module:<name>" loads
// lib<name>.so from PLAT_WINSYS_PROGRAMS (default: the calling program's folder; names of
// letters, digits, '_' and '-' only) through plat::module; null with ERROR_FILE_NOT_FOUND or
// ERROR_BAD_EXE_FORMAT otherwise. Symbols and unloading go through plat::module.
void* load_library(std::wstring_view path);
// SetDllDirectoryW: only recorded (nothing here loads through a search folder).
bool set_dll_directory(std::wstring_view folder);
std::wstring dll_directory();

}  // namespace plat::winsys

PLAT_API_END

// Launches on the sandbox machine (see winsys.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

extern char** environ;

namespace plat::winsys {
namespace detail {
void set_last_error(uint32_t code);  // winsys_linux.cc
}  // namespace detail
namespace {

// The sandbox identity a child gets. launch passes it on in environment variables, keeps it in the
// process record and writes it to the launch log.
struct who {
  std::wstring sid;
  bool elevated = false;
  uint32_t session = 0;
};

// The names of the block variables this process was started with.
std::vector<std::wstring> inherited_block_names() {
  std::vector<std::wstring> names;
  // The cut at the first '=' cannot miss, because started_environment_variables keeps only entries
  // with a non-empty name and an '='. The names keep their case.
  for (const std::wstring& entry : started_environment_variables()) names.push_back(entry.substr(0, entry.find(L'=')));
  return names;
}

// Sets the last error and errno together and returns false, so a caller can leave with `return
// fail_with(...)`. A code other than the two tested here, such as ERROR_BAD_EXE_FORMAT from
// resolve_program, becomes EINVAL.
bool fail_with(uint32_t code) {
  detail::set_last_error(code);
  errno = code == ERROR_FILE_NOT_FOUND ? ENOENT : code == ERROR_ACCESS_DENIED ? EACCES : EINVAL;
  return false;
}

// The name comes out of a file's bytes and is joined to a folder, so neither '/' nor '.' may pass:
// "../x" would otherwise lead out of the programs folder.
bool valid_program_name(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (char c : n) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The Linux program that runs for a mapped Windows program file; 0 or the error.
uint32_t resolve_program(const std::string& mapped, std::string* program) {
  int fd = ::open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ERROR_FILE_NOT_FOUND;
  // Only what one read of up to 1 MiB returns is examined, so the marker searched for below has to
  // lie that early in the file.
  std::string head(1u << 20, '\0');
  ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  if (n < 2) return ERROR_BAD_EXE_FORMAT;
  head.resize(static_cast<size_t>(n));
  if (head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "#!") == 0) {
    struct stat st;
    // Running the file needs its execute bit, which a file written as a Windows program may lack.
    // A failed chmod is not reported here; the spawn that follows then fails instead.
    if (::stat(mapped.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR)) ::chmod(mapped.c_str(), st.st_mode | S_IXUSR);
    *program = mapped;
    return 0;
  }
  if (head.compare(0, 2, "MZ") == 0) {
    // An MZ file is not run itself; it names the Linux program to run. With
    // "sandbox-program:setup-1" and a newline, b is the offset just past the colon, e stops at the
    // newline, and the name is "setup-1". A NUL, a space or the end of the bytes read ends it too.
    const std::string mark = "sandbox-program:";
    size_t at = head.find(mark);
    if (at == std::string::npos) return ERROR_BAD_EXE_FORMAT;
    size_t b = at + mark.size(), e = b;
    while (e < head.size() && head[e] != '\0' && head[e] != '\n' && head[e] != ' ') ++e;
    std::string name = head.substr(b, e - b);
    if (!valid_program_name(name)) return ERROR_BAD_EXE_FORMAT;
    const char* dir = std::getenv(kProgramsEnv);
    std::string folder = dir && *dir ? std::string(dir) : paths::program_dir();
    *program = paths::join(folder, name);
    if (::access(program->c_str(), X_OK) != 0) return ERROR_FILE_NOT_FOUND;
    return 0;
  }
  return ERROR_BAD_EXE_FORMAT;
}

// Launch lines carry the installer's and the room client's secrets as options; the log keeps
// the rest of the line as it was given.
std::wstring redact_launch_line(std::wstring_view line) {
  // The second pass works on the output of the first, so a query string inside an option that was
  // kept is still covered.
  std::wstring out = process::redact_option_values(line, {L"window.password", L"pwd", L"token", L"cred", L"tk"});
  return process::redact_query_values(out, {L"pwd", L"token", L"tk"});
}

void append_launch_log(const char* way, std::wstring_view program, std::wstring_view line, const who& w,
                       uint32_t pid) {
  // Tabs part the seven fields and a newline ends the entry, so one inside the program or the line
  // would shift the fields or split the entry. Each becomes a space.
  auto clean = [](std::string s) {
    for (char& c : s) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return s;
  };
  std::string entry = std::string(way) + "\t" + clean(text::wide_to_utf8(program)) + "\t" +
                      clean(text::wide_to_utf8(redact_launch_line(line))) + "\t" + text::wide_to_utf8(w.sid) + "\t" +
                      (w.elevated ? "1" : "0") + "\t" + std::to_string(w.session) + "\t" + std::to_string(pid) + "\n";
  // The exclusive lock, O_APPEND and a single write keep entries of several processes from mixing;
  // closing the descriptor drops the lock. A log that cannot be opened does not fail the launch.
  int fd = ::open(paths::join(root(), "launch.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  ssize_t unused = ::write(fd, entry.data(), entry.size());
  (void)unused;
  ::close(fd);
}

// What a launch hands the child besides its identity: the start-up record's show command
// (kShowDefault: none) and an environment block's variables.
struct start_record {
  int show_command = kShowDefault;
  const void* environment = nullptr;
};

// Shared end of the create and execute calls: finds the program, builds the child's arguments and
// environment, spawns it, then records and logs it. `out` must not be null, and it is written only
// once the child exists.
bool launch(const char* way, const who& w, std::wstring_view application, std::wstring_view command_line,
            launched_process* out, const start_record& start = {}) {
  if (root().empty()) return fail_with(ERROR_ACCESS_DENIED);
  std::vector<std::wstring> args = process::split_command_line(command_line);
  std::wstring image(application);
  // As with CreateProcess, the first word of the command line names the program when no
  // application is given. When both are given, the application decides what runs and the command
  // line alone supplies argv.
  if (image.empty()) {
    if (args.empty()) return fail_with(ERROR_FILE_NOT_FOUND);
    image = args[0];
  }
  std::string mapped = map_path(image);
  if (mapped.empty()) return fail_with(ERROR_FILE_NOT_FOUND);
  std::string program;
  if (uint32_t err = resolve_program(mapped, &program)) return fail_with(err);

  std::vector<std::string> argv;
  for (const std::wstring& a : args) argv.push_back(text::wide_to_utf8(a));
  if (argv.empty()) argv.push_back(text::wide_to_utf8(image));
  process::spawn_options opt;
  opt.env_set = {std::string(kRootEnv) + "=" + root(),
                 std::string(kSidEnv) + "=" + text::wide_to_utf8(w.sid),
                 std::string(kElevatedEnv) + "=" + (w.elevated ? "1" : "0"),
                 std::string(kSessionEnv) + "=" + std::to_string(w.session),
                 std::string(kImageEnv) + "=" + text::wide_to_utf8(image),
                 std::string(kCommandLineEnv) + "=" + text::wide_to_utf8(command_line)};
  const char* reg = std::getenv(kRegistryRootEnv);
  if (reg && *reg) opt.env_set.push_back(std::string(kRegistryRootEnv) + "=" + reg);
  if (start.show_command == kShowDefault) {
    // Unset explicitly, so the show command this process was itself started with does not reach
    // the child.
    opt.env_unset.push_back(kShowEnv);
  } else {
    opt.env_set.push_back(std::string(kShowEnv) + "=" + std::to_string(start.show_command));
  }
  if (start.environment) {
    // The block replaces what the caller's own block would pass on.
    std::vector<std::wstring> given;
    for (const std::wstring& entry : environment_block_variables(start.environment)) {
      size_t eq = entry.find(L'=');
      // Entries beginning with '=' are the hidden ones Windows blocks hold, such as "=C:=C:\dir".
      // They have no name to pass on.
      if (eq == std::wstring::npos || eq == 0) continue;
      given.push_back(entry.substr(0, eq));
      opt.env_set.push_back(kEnvironmentPrefix + text::wide_to_utf8(entry));
    }
    for (const std::wstring& name : inherited_block_names()) {
      // The comparison is exact because each spelling is a variable of its own here. If this
      // process started with A and B and the block holds only A=1, A is set to 1 and B is unset.
      if (std::find(given.begin(), given.end(), name) == given.end()) {
        opt.env_unset.push_back(kEnvironmentPrefix + text::wide_to_utf8(name));
      }
    }
  }
  int err = 0;
  std::unique_ptr<process::process> child = process::process::spawn(program, argv, opt, &err);
  // Only ENOENT is told apart; other spawn errors are reported as access denied.
  if (!child) return fail_with(err == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);

  process_record r;
  r.pid = child->id();
  r.start_time = process_start_time(r.pid);
  r.sid = w.sid;
  r.elevated = w.elevated;
  r.session = w.session;
  r.image = image;
  // A pid can be used again after its process ends, and the start time tells the two apart, so no
  // record is written when the time could not be read.
  if (r.start_time != 0) write_process_record(r);
  append_launch_log(way, image, command_line, w, r.pid);
  out->pid = r.pid;
  out->handle = std::shared_ptr<process::process>(std::move(child));
  detail::set_last_error(0);
  return true;
}

// Stops at the first query that fails, leaving `w` partly filled, so the callers use it only on
// true. They return without setting an error code of their own.
bool token_who(token_handle token, who* w) {
  return token_user(token, &w->sid) && token_elevated(token, &w->elevated) && token_session(token, &w->session);
}

}  // namespace

std::vector<std::wstring> started_environment_variables() {
  std::vector<std::wstring> out;
  const size_t prefix = std::strlen(kEnvironmentPrefix);
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, kEnvironmentPrefix, prefix) != 0) continue;
    const char* entry = *e + prefix;
    // Skips an entry with no name or no '=', which lets the readers of this list split at the
    // first '=' without checking.
    if (*entry == '\0' || *entry == '=' || !std::strchr(entry, '=')) continue;
    out.push_back(text::utf8_to_wide(entry));
  }
  return out;
}

// The start-up block is searched before the process environment, and its first match wins. An
// empty value still counts as found, `value` may be null, and an empty name or one with '=' is
// reported as not found.
bool get_environment_variable(std::wstring_view name, std::wstring* value) {
  if (!name.empty() && name.find(L'=') == std::wstring_view::npos) {
    // Windows names compare without regard to case.
    for (const std::wstring& entry : started_environment_variables()) {
      size_t eq = entry.find(L'=');
      if (text::equal_nocase(std::wstring_view(entry).substr(0, eq), name)) {
        if (value) *value = entry.substr(eq + 1);
        detail::set_last_error(0);
        return true;
      }
    }
    // Unlike the block above, this lookup depends on case.
    const char* v = std::getenv(text::wide_to_utf8(name).c_str());
    if (v) {
      if (value) *value = text::utf8_to_wide(v);
      detail::set_last_error(0);
      return true;
    }
  }
  detail::set_last_error(ERROR_ENVVAR_NOT_FOUND);
  return false;
}

int startup_show_command() {
  const char* v = std::getenv(kShowEnv);
  if (!v || !*v) return kShowDefault;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // The whole text must be a number from 0 to 11: "5" gives 5, while "12", "-1" and "5x" give
  // kShowDefault.
  return end && *end == '\0' && n >= 0 && n <= 11 ? static_cast<int>(n) : kShowDefault;
}

bool create_process(std::wstring_view application, std::wstring_view command_line, launched_process* out) {
  identity_t id;
  if (!current_identity(&id)) return fail_with(ERROR_ACCESS_DENIED);
  return launch("CreateProcessW", who{id.sid, id.elevated, id.session}, application, command_line, out);
}

bool create_process_as_user(token_handle token, std::wstring_view application, std::wstring_view command_line,
                            launched_process* out, const void* environment) {
  who w;
  if (!token_who(token, &w)) return false;
  start_record start;
  start.environment = environment;
  return launch("CreateProcessAsUserW", w, application, command_line, out, start);
}

bool create_process_with_token(token_handle token, std::wstring_view application, std::wstring_view command_line,
                               launched_process* out) {
  who w;
  if (!token_who(token, &w)) return false;
  return launch("CreateProcessWithTokenW", w, application, command_line, out);
}

bool shell_execute(std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                   launched_process* out, int show_command) {
  start_record start;
  start.show_command = show_command;
  identity_t id;
  machine_t m;
  if (!current_identity(&id) || !load_machine(&m)) return fail_with(ERROR_ACCESS_DENIED);
  // The file is quoted so a path with spaces stays one argument when launch splits the line; the
  // parameters are already command-line text and go in as given. `C:\a b.exe` with `/q` becomes
  // `"C:\a b.exe" /q`.
  std::wstring line = process::quote_argument(file);
  if (!parameters.empty()) line += L" " + std::wstring(parameters);
  if (text::equal_nocase(verb, L"runas")) {
    if (!m.uac_accept) return fail_with(ERROR_ACCESS_DENIED);
    const user_t* caller = m.find_by_sid(id.sid);
    // An administrator is elevated under their own account; another caller gets the machine's
    // admin account. The session remains the caller's in both cases.
    const user_t* as = caller && caller->administrator ? caller : m.find_by_key(m.admin_account);
    if (!as) return fail_with(ERROR_ACCESS_DENIED);
    return launch("ShellExecuteExW runas", who{as->sid, true, id.session}, file, line, out, start);
  }
  if (verb.empty() || text::equal_nocase(verb, L"open")) {
    // Opening a URL starts no process: the request is logged with pid 0, and success comes with an
    // empty handle, so callers must not assume there is one to wait on.
    if (file.find(L"://") != std::wstring_view::npos) {
      append_launch_log("ShellExecuteExW open url", file, parameters, who{id.sid, id.elevated, id.session}, 0);
      out->pid = 0;
      out->handle.reset();
      return true;
    }
    return launch("ShellExecuteExW open", who{id.sid, id.elevated, id.session}, file, line, out, start);
  }
  return fail_with(ERROR_INVALID_PARAMETER);
}

}  // namespace plat::winsys

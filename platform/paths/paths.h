// plat::paths - the folders the system asks Windows for, and path text.
//
// Paths are built with '/' through join(); names the system gives in Windows form (for
// example "logs\\share" or "\\Larkel\\data\\Larkel.ini") are split at their backslashes here,
// so product code can keep its own names. Folders:
//   app-data root   %APPDATA%: `APPDATA` from the environment when set, else $XDG_CONFIG_HOME,
//                   else ~/.config
//   program folder  the folder of /proc/self/exe
//   temp folder     $TMPDIR, else /tmp (shared: only unique names made by create_temp_file)
//   user temp       a per-user 0700 folder inside the temp folder, for files with fixed names
//   documents       $XDG_DOCUMENTS_DIR when absolute, else ~/Documents
//   desktop         $XDG_DESKTOP_DIR when absolute, else ~/Desktop
//   runtime folder  $XDG_RUNTIME_DIR when it is ours and private, else a per-user 0700 folder
//                   in the temp folder; home of sockets and other rendezvous points
// Functions that fail return an empty string or -1 and leave errno set.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::paths {

// '\\' becomes '/', and runs of separators collapse into one (a leading '/' is kept).
std::string to_native(std::string_view path);

// base + '/' + rest, with rest in native or Windows form; exactly one separator between them,
// an empty part adds nothing ("a" + "" = "a").
std::string join(std::string_view base, std::string_view rest);
// Inlined at every optimisation level, so a shared library never keeps (and exports) a copy of
// its own under the seam's names.
template <typename... More>
[[gnu::always_inline]] inline std::string join(std::string_view base, std::string_view rest, const More&... more) {
  return join(join(base, rest), more...);
}

// Everything before the last '/' ("" when there is none, "/" for a file in the root), and
// everything after it.
std::string dir_name(std::string_view path);
std::string file_name(std::string_view path);

// base joined with rest (native or Windows form), each component of rest matched to an existing
// entry of its folder without regard to case when no entry has exactly that name (Windows
// names ignore case: "\Orva\data" and "\orva\data" are one folder). Components from the
// first one that matches nothing on are kept as written.
std::string find_ignoring_case(std::string_view base, std::string_view rest);

std::string app_data_root();
std::string program_path();
std::string program_dir();
std::string temp_dir();
std::string user_temp_dir();
std::string runtime_dir();
// The user's documents and desktop folders (not created here).
std::string documents_dir();
std::string desktop_dir();

// Creates the folder (mode 0700) unless it exists, then checks that it is a real folder (not
// a link) owned by this user, taking group and other access away when it has any. False when
// it cannot be made or is someone else's.
bool ensure_private_dir(std::string_view path);

// Socket folders: a folder for Unix sockets must leave room for names of up to
// kSocketNameRoom bytes within sockaddr_un's 108-byte sun_path (folder + '/' + name + the
// terminating zero). False (errno ENAMETOOLONG) when it does not; checks the text only.
constexpr size_t kSocketNameRoom = 64;
bool socket_dir_fits(std::string_view dir);

// Creates every folder along the path: each prefix that ends before a separator (the first
// character is not taken as one), then the whole path. A step that fails (an existing file, no
// access) is skipped and the next is tried, as CreateDirectoryChain does. True when the whole
// path is a folder at the end.
bool create_directory_chain(std::string_view path, mode_t mode = 0777);

// A new file with a unique name dir/<prefix>XXXXXX<suffix> (mkstemp; close-on-exec, mode
// 0600). Returns the open descriptor and the path, or -1.
int create_temp_file(std::string_view dir, std::string_view prefix, std::string_view suffix,
                     std::string* path_out);

// Opens a fixed-name file in user_temp_dir() without following links (O_NOFOLLOW), mode 0600
// when created. The name must be one component (no '/', not "." or ".."). Returns -1 on error.
int open_user_temp_file(std::string_view name, int flags);

bool file_exists(std::string_view path);  // exists and is not a folder
bool dir_exists(std::string_view path);

}  // namespace plat::paths

PLAT_API_END

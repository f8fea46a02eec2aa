/*
 * Gives the library its system services: GUIDs, files and folders, the command line, child
 * processes, threads and locks. Most paths arrive as wide text and pass through split_windows_path
 * before a system call. Secrets reach a child through a pipe: StartRoomProcessWithSecrets encodes
 * them and names the read end in a switch, and CommandLine::Init in the child reads and merges
 * them. Shared state such as the command line, the secrets and the tracking code has its own
 * mutexes; Init takes the command-line lock before the secrets lock.
 */
#include "outside/jvt/services.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>

#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_path.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/net/adapters.h"
#include "platform/paths/paths.h"
#include "platform/pipe/pipe.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"
#include "platform/trust/chain.h"
#include "util/log_file.h"

namespace Jvt {
namespace {

std::mutex g_seed_mu;
std::unique_ptr<std::mt19937_64> g_seeded;  // guarded by g_seed_mu; null: OpenSSL's RAND

// With a seeded generator set, the bytes come from it, one draw per byte, so the same seed repeats
// the same sequence. The lock is released before OpenSSL is called.
void random_bytes(unsigned char* out, size_t n) {
  {
    std::lock_guard<std::mutex> g(g_seed_mu);
    if (g_seeded) {
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((*g_seeded)() & 0xFF);
      return;
    }
  }
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    // No randomness: a GUID must still be unique in this process.
    static std::atomic<uint64_t> counter{1};
    const uint64_t c = counter.fetch_add(1) ^ plat::clock::monotonic_us();
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(c >> ((i % 8) * 8));
  }
}

std::string u8(const wchar_t* w) { return w ? plat::text::wide_to_utf8(w) : std::string(); }
CStringW w(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s)); }

}  // namespace

// Sixteen random bytes with the version and variant bits forced: a b[6] of 0xAB becomes 0x4B, and
// a b[8] of 0xFF becomes 0xBF. The braced text is 38 characters, which fits the buffer with its
// terminator.
JvtGUID::JvtGUID() {
  unsigned char b[16];
  random_bytes(b, sizeof(b));
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  wchar_t text[40];
  std::swprintf(text, 40, L"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15]);
  text_ = text;
}

// --- folders and files ---

CStringW CFileName::GetModuleFolder() { return w(plat::paths::program_dir()); }

CStringW CFileName::GetSpecialFolder(int which) {
  switch (which) {
    case kAppData: return w(plat::paths::app_data_root());
    case kDocuments: return w(plat::paths::documents_dir());
    case kLogHome: return w(tqn::log_directory());
    case kDesktop: return w(plat::paths::desktop_dir());
    default: return CStringW();
  }
}

// The base and the relative part are converted separately. A null argument or a relative part that
// split_windows_path refuses gives an empty string.
CStringW CFileName::Join(const wchar_t* base, const wchar_t* relative) {
  std::string rel;
  if (base == nullptr || relative == nullptr || !split_windows_path(u8(relative), &rel)) return CStringW();
  return w(plat::paths::join(plat::paths::to_native(u8(base)), rel));
}

namespace {
// A negative value means that the file system is asked; zero or more is taken as the free space in
// bytes.
std::atomic<int64_t> g_free_disk_space{-1};
}  // namespace

bool CFileName::HasEnoughDiskSpace(const wchar_t* path, uint64_t size) {
  std::string native;
  if (path == nullptr || !split_windows_path(u8(path), &native) || native.empty()) return false;
  if (const int64_t fixed = g_free_disk_space.load(); fixed >= 0) return static_cast<uint64_t>(fixed) >= size;
  // The file itself need not exist yet, nor its folder: the download makes them.
  std::filesystem::path folder = std::filesystem::path(native).parent_path();
  // Climbs from the file's folder to the nearest ancestor that exists and measures the file system
  // there. Errors other than a missing folder end the search, as does reaching the root, whose
  // parent is itself.
  while (!folder.empty()) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0) {
      const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
      if (unit == 0) return false;
      const uint64_t blocks = fs.f_bavail;
      // Compares in blocks, rounding the need up, so no product can overflow: 4097 bytes at a unit
      // of 4096 need 1 + 1 = 2 blocks.
      return blocks >= size / unit + (size % unit != 0 ? 1 : 0);
    }
    if (errno != ENOENT || folder == folder.parent_path()) return false;
    folder = folder.parent_path();
  }
  return false;
}

// Writes the root certificates to a PEM file once and returns its path from then on; an existing
// file is returned without being rebuilt. The mutex keeps two threads from writing the temporary
// file together.
CStringW CFileName::GetAppPubCertPath() {
  static std::mutex mu;
  std::lock_guard<std::mutex> g(mu);
  const std::string data = JvtDataFolder();
  if (data.empty()) return CStringW();
  const std::string path = plat::paths::join(data, "qcacert.pem");
  if (plat::paths::file_exists(path)) return w(path);
  X509_STORE* store = plat::trust::new_root_store();
  if (store == nullptr) return CStringW();
  // The list is built under another name and renamed when complete, so a reader never finds a
  // half-written file at the final path.
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  bool ok = f != nullptr;
  if (f) {
    // The object list belongs to the store, so the store is freed only after the loop. Entries
    // that are not certificates give null and are skipped.
    STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(store);
    for (int i = 0; ok && i < sk_X509_OBJECT_num(objs); ++i) {
      X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objs, i));
      if (cert) ok = PEM_write_X509(f, cert) == 1;
    }
    // Buffered data may fail to reach the disk only at fclose, so its result counts too. It is
    // called even when a write has failed, to release the file.
    ok = (std::fclose(f) == 0) && ok;
  }
  X509_STORE_free(store);
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return CStringW();
  }
  return w(path);
}

CFile::~CFile() { Close(); }

// Closes a file opened earlier, even if the new open then fails. Append counts as writing, so
// kRead with kAppend opens for both; with neither reading nor writing asked for, the file is
// opened for reading.
bool CFile::Open(const wchar_t* path, int mode) {
  Close();
  std::string native;
  if (path == nullptr || !split_windows_path(u8(path), &native)) return false;
  int flags = O_CLOEXEC;
  const bool rd = mode & kRead, wr = mode & (kWrite | kAppend);
  flags |= rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  if (mode & kCreate) flags |= O_CREAT;
  if (mode & kTruncate) flags |= O_TRUNC;
  if (mode & kAppend) flags |= O_APPEND;
  fd_ = ::open(native.c_str(), flags, 0600);
  return fd_ >= 0;
}

void CFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Reset so that a second Close, or the destructor after it, does not close a descriptor number
  // that may since belong to another file.
  fd_ = -1;
}

// A single read: it may return fewer bytes than asked, 0 at the end of the file and -1 on error or
// when no file is open.
int64_t CFile::Read(void* buffer, size_t size) {
  if (fd_ < 0) return -1;
  return ::read(fd_, buffer, size);
}

// Repeats until the whole buffer is written. If a later write fails, the count so far is returned,
// so a caller must compare it with size: 4096 out of 10000 is a failure although it is not -1.
int64_t CFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, static_cast<const char*>(data) + done, size - done);
    if (n <= 0) return done ? static_cast<int64_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t CFile::GetLength() const {
  struct stat sb {};
  if (fd_ < 0 || ::fstat(fd_, &sb) != 0) return -1;
  return sb.st_size;
}

bool CFile::Seek(int64_t offset) { return fd_ >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset; }

bool CFile::Delete(const wchar_t* path) {
  std::string native;
  if (path == nullptr || !split_windows_path(u8(path), &native)) return false;
  return ::unlink(native.c_str()) == 0;
}

namespace {

// Removes everything inside the open folder dfd; never follows a link out of it.
bool remove_inside(int dfd, int depth) {
  if (depth > 256) return false;
  DIR* d = ::fdopendir(dfd);
  if (d == nullptr) {
    ::close(dfd);
    return false;
  }
  bool ok = true;
  // The names are collected before anything is removed, because deleting while readdir walks the
  // folder leaves it open which entries are still returned.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const auto& n : names) {
    struct stat sb {};
    // Names are resolved against the open folder, not through a full path, so a folder renamed or
    // replaced higher up cannot redirect the removal. A failed entry is noted and the others are
    // still tried.
    if (::fstatat(::dirfd(d), n.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(sb.st_mode)) {
      // The nested call takes over this descriptor: fdopendir adopts it and closedir closes it.
      // The emptied subfolder is then removed by name.
      const int sub = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !remove_inside(sub, depth + 1)) {
        ok = false;
        continue;
      }
      if (::unlinkat(::dirfd(d), n.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(::dirfd(d), n.c_str(), 0) != 0) {
      ok = false;  // a link is removed itself, never its target
    }
  }
  ::closedir(d);
  return ok;
}

}  // namespace

bool jvt_fs_rmdirs(const wchar_t* path) {
  std::string native;
  if (path == nullptr || !split_windows_path(u8(path), &native)) return false;
  struct stat sb {};
  // A folder that does not exist counts as removed, so the call can be repeated. lstat looks at a
  // link itself instead of its target.
  if (::lstat(native.c_str(), &sb) != 0) return errno == ENOENT;
  if (!S_ISDIR(sb.st_mode)) return false;  // a link or a file is not a folder to empty
  // O_NOFOLLOW makes the open fail if the last part of the path has turned into a link since the
  // check above.
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !remove_inside(fd, 0)) return false;
  return ::rmdir(native.c_str()) == 0;
}

namespace {
// The lock and the text are function-local statics, built on first use, so they also work when
// called while other globals are still being set up.
std::mutex& TrackingCodeLock() {
  static std::mutex mu;
  return mu;
}
CStringW& TrackingCode() {
  static CStringW code;
  return code;
}
}  // namespace

CStringW GetOrvaJoinMeetingTrackingCode() {
  std::lock_guard<std::mutex> lock(TrackingCodeLock());
  // Returned by value: the result is built before the lock is released, so the caller never holds
  // a reference into the shared text.
  return TrackingCode();
}

void UpdateOrvaJoinMeetingTrackingCode(const CStringW& code) {
  std::lock_guard<std::mutex> lock(TrackingCodeLock());
  TrackingCode() = code;
}

// Only builds the path and asks for its folder; true does not mean that the card exists. The path
// is emptied first, so a failure leaves no old value behind.
bool QMGetVCardFileName(int login_type, const wchar_t* user_id, int, CStringW* path) {
  if (path == nullptr) return false;
  path->Empty();
  const std::string data = JvtDataFolder();
  if (data.empty() || user_id == nullptr || *user_id == 0) return false;
  // Any id maps to one plain name: separators, dots of "..", NUL and control characters
  // are percent-encoded (as is '%' itself, so the mapping is one to one).
  const std::string id = plat::text::wide_to_utf8(user_id);
  std::string name;
  for (size_t i = 0; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    // A dot is encoded at the start or next to another dot: ".." becomes "%2E%2E" and "a..b"
    // becomes "a%2E%2Eb", while "a.b" stays as it is.
    const bool dot_run = c == '.' && (i == 0 || id[i - 1] == '.' || (i + 1 < id.size() && id[i + 1] == '.'));
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || dot_run) {
      char b[4];
      std::snprintf(b, sizeof(b), "%%%02X", c);
      name += b;
    } else {
      name += static_cast<char>(c);
    }
  }
  // The limit applies to the encoded name, where one byte can take three characters. Past 200 a
  // hash of the id stands in for it, which keeps the name within file system limits.
  if (name.size() > 200) name = std::string(QMMD5Hex(id).GetString()) + ".long";
  const std::string dir = plat::paths::join(data, "vcards", std::to_string(login_type));
  plat::paths::create_directory_chain(dir, 0700);
  *path = w(plat::paths::join(dir, name + ".vcf"));
  return true;
}

// --- command line ---

CommandLine::CommandLine(int argc, const char* const* argv) {
  std::vector<std::string> words;
  // A null argument becomes an empty word, so the positions of the others do not shift.
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
  Parse(words, true);
}

CommandLine CommandLine::FromString(const wchar_t* text) {
  CommandLine c;
  if (text == nullptr) return c;
  const std::string s = plat::text::wide_to_utf8(text);
  // Windows splitting: blanks separate, double quotes group.
  std::vector<std::string> words;
  std::string cur;
  // The second flag records that a quote was seen, so a quoted empty word is kept: a "b c" ""
  // gives three words, the last one empty. The quotes themselves are dropped, and a backslash is
  // an ordinary character.
  bool in_quotes = false, any = false;
  for (const char ch : s) {
    if (ch == '"') {
      in_quotes = !in_quotes;
      any = true;
    } else if ((ch == ' ' || ch == '\t') && !in_quotes) {
      if (any || !cur.empty()) words.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += ch;
    }
  }
  if (any || !cur.empty()) words.push_back(cur);
  // Without a program part the first word is a switch already.
  const bool has_program = !words.empty() && !words[0].empty() && words[0][0] != '-' && words[0][0] != '/';
  c.Parse(words, has_program);
  return c;
}

// Sorts words into switches and plain arguments. "--Name=a=b" is split at the first '=', giving
// the value "a=b"; a switch without '=' gets an empty value, and a lone "-" is a plain argument.
void CommandLine::Parse(const std::vector<std::string>& words, bool has_program) {
  size_t i = 0;
  if (has_program && !words.empty()) program_ = words[i++];
  for (; i < words.size(); ++i) {
    const std::string& wd = words[i];
    size_t skip = 0;
    if (wd.rfind("--", 0) == 0) skip = 2;
    else if (wd.size() > 1 && (wd[0] == '-' || wd[0] == '/')) skip = 1;
    if (skip == 0) {
      args_.push_back(wd);
      continue;
    }
    const size_t eq = wd.find('=', skip);
    std::string name = wd.substr(skip, eq == std::string::npos ? std::string::npos : eq - skip);
    std::string value = eq == std::string::npos ? std::string() : wd.substr(eq + 1);
    // Names are stored folded and the lookups fold theirs the same way, so case does not matter.
    // Values keep their case.
    name = plat::text::fold_case(std::string_view(name));
    switches_.emplace_back(std::move(name), std::move(value));
  }
}

namespace {
std::mutex g_cmd_mu;
std::unique_ptr<CommandLine> g_cmd;
}  // namespace

void CommandLine::Init(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> g(g_cmd_mu);
  // This destroys the previous object, so a pointer obtained from ForCurrentProcess before a
  // second Init must not be used afterwards.
  g_cmd = std::make_unique<CommandLine>(argc, argv);
  g_cmd->MergeSecrets();
}

namespace {

// Lowest byte first, whatever the machine's byte order: 0x0102 is written as 02 01 00 00. GetU32
// reads the same order.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Takes four bytes off the front of the view. With fewer than four left it fails and leaves both
// arguments untouched.
bool GetU32(std::string_view* in, uint32_t* v) {
  if (in->size() < 4) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>((*in)[i])) << (8 * i);
  in->remove_prefix(4);
  return true;
}

}  // namespace
static void KeepChild(std::unique_ptr<plat::process::process> p);
namespace {

// The secrets read from the inherited pipe: once per process, whatever Init is called again.
std::mutex g_secrets_mu;
bool g_secrets_read = false;
SecretItems g_secrets;

std::string g_room_program_for_testing;

}  // namespace

// The block is a body length followed by length-prefixed names and values. The item "qak" = "ab"
// gives a body of 4 + 3 + 4 + 2 = 13 bytes and a block of 17. An empty list still gives four
// bytes, so an empty result means that the block would exceed kMaxSecretsBlock.
std::string EncodeSecretsBlock(const SecretItems& items) {
  std::string body;
  for (const auto& [name, value] : items) {
    PutU32(&body, static_cast<uint32_t>(name.size()));
    body += name;
    PutU32(&body, static_cast<uint32_t>(value.size()));
    body += value;
  }
  if (body.size() + 4 > kMaxSecretsBlock) return {};
  std::string block;
  PutU32(&block, static_cast<uint32_t>(body.size()));
  return block + body;
}

bool DecodeSecretsBlock(std::string_view block, SecretItems* out) {
  uint32_t len = 0;
  // The stated length must match the remaining bytes exactly, so both a truncated block and one
  // with extra bytes are refused.
  if (out == nullptr || !GetU32(&block, &len) || block.size() != len) return false;
  // Items are gathered locally, so a block that breaks off in the middle leaves the caller's list
  // as it was.
  SecretItems items;
  while (!block.empty()) {
    uint32_t n = 0, v = 0;
    if (!GetU32(&block, &n) || block.size() < n) return false;
    std::string name(block.substr(0, n));
    block.remove_prefix(n);
    if (!GetU32(&block, &v) || block.size() < v) return false;
    items.emplace_back(std::move(name), std::string(block.substr(0, v)));
    block.remove_prefix(v);
  }
  *out = std::move(items);
  return true;
}

void CommandLine::MergeSecrets() {
  std::string fd_text;
  // There is no early exit here, so with several such switches the last one counts.
  for (const auto& sw : switches_)
    if (sw.first == "secrets-fd") fd_text = sw.second;
  if (fd_text.empty()) return;
  std::lock_guard<std::mutex> g(g_secrets_mu);
  if (!g_secrets_read) {
    // Set before the attempt, whatever its outcome: the descriptor is closed after reading and its
    // number may be reused, so a later Init must not read it again. It merges the stored items
    // instead.
    g_secrets_read = true;
    int fd = -1;
    const auto [end, ec] = std::from_chars(fd_text.data(), fd_text.data() + fd_text.size(), fd);
    std::error_code link_error;
    // Only a pipe is read: a number naming any other open file is left alone.
    const std::string target =
        ec == std::errc() && end == fd_text.data() + fd_text.size() && fd >= 0
            ? std::filesystem::read_symlink("/proc/self/fd/" + fd_text, link_error).string()
            : std::string();
    if (!link_error && target.rfind("pipe:", 0) == 0) {
      std::string block;
      char buf[4096];
      // Reading ends at end of data, which comes once no write end is open, or as soon as the
      // block has outgrown the limit.
      while (block.size() <= kMaxSecretsBlock) {
        const ssize_t got = plat::pipe::read(fd, buf, sizeof buf);
        if (got <= 0) break;
        block.append(buf, static_cast<size_t>(got));
      }
      plat::pipe::close(fd);
      if (!DecodeSecretsBlock(block, &g_secrets)) {
        JVT_LOG(3) << "[Jvt::CommandLine] malformed secrets block, size:" << block.size();
        g_secrets.clear();
      }
    }
  }
  // Only these four names are taken over. A value from the pipe replaces that of each switch with
  // the same name, so it wins over one given on the command line.
  for (const auto& [name, value] : g_secrets) {
    if (name != "url" && name != "qak" && name != "orvacred" && name != "orvacred_expire")
      continue;
    bool present = false;
    for (auto& sw : switches_) {
      if (sw.first == name) {
        sw.second = value;
        present = true;
      }
    }
    if (!present) switches_.emplace_back(name, value);
  }
}

void SetRoomProgramForTesting(const std::string& path) { g_room_program_for_testing = path; }

int32_t StartRoomProcessWithSecrets(const std::vector<CStringW>& args, const SecretItems& secrets) {
  // Encoded before anything is created, so secrets that are too large leave no pipe or process to
  // clean up.
  const std::string block = EncodeSecretsBlock(secrets);
  if (block.empty()) {
    JVT_LOG(3) << "[Jvt::StartRoomProcessWithSecrets] secrets too large, not started";
    return 0;
  }
  const std::string path =
      g_room_program_for_testing.empty() ? plat::paths::program_path() : g_room_program_for_testing;
  if (path.empty()) return 0;
  std::vector<std::string> a{path};
  // The child must load the same module.
  const CommandLine* self = CommandLine::ForCurrentProcess();
  for (const auto& sw : self->GetSwitches())
    if (sw.first == "parlane") a.push_back("--parlane=" + sw.second);
  for (const auto& s : args) a.push_back(plat::text::wide_to_utf8(s.view()));
  plat::pipe::handle_t ends[2];
  if (!plat::pipe::create(ends, false, false)) return 0;
  // The block fits the pipe: written whole and the write end closed before the start, so
  // neither side ever waits on the other.
  const bool written =
      plat::pipe::write(ends[1], block.data(), block.size()) == static_cast<ssize_t>(block.size());
  // Closing the write end is what lets the child see end of data after the block.
  plat::pipe::close(ends[1]);
  if (!written) {
    plat::pipe::close(ends[0]);
    return 0;
  }
  // The switch carries just the descriptor number; MergeSecrets in the child looks for it under
  // this name.
  a.push_back("--secrets-fd=" + std::to_string(ends[0]));
  plat::process::spawn_options options;
  options.inherit_fds.push_back(ends[0]);
  int err = 0;
  auto p = plat::process::process::spawn(path, a, options, &err);
  // The child has its own copy of the read end by now, so this one is closed whether or not the
  // start worked.
  plat::pipe::close(ends[0]);
  if (!p) {
    JVT_LOG(3) << "[Jvt::StartRoomProcessWithSecrets] cannot start the process, error: " << err;
    return 0;
  }
  // The id is read before the handle is moved away, since p is null afterwards.
  const int32_t pid = static_cast<int32_t>(p->id());
  KeepChild(std::move(p));
  return pid;
}

// Without an earlier Init the command line is built from /proc, where words are separated by NUL.
// MergeSecrets is not called on this path. The returned object stays owned by g_cmd.
const CommandLine* CommandLine::ForCurrentProcess() {
  std::lock_guard<std::mutex> g(g_cmd_mu);
  if (!g_cmd) {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    std::string wd;
    while (std::getline(f, wd, '\0')) words.push_back(wd);
    // These pointers refer into words, which must outlive the constructor call below; the
    // constructor copies the texts.
    std::vector<const char*> argv;
    for (const auto& s : words) argv.push_back(s.c_str());
    g_cmd = std::make_unique<CommandLine>(static_cast<int>(argv.size()), argv.data());
  }
  return g_cmd.get();
}

bool CommandLine::HasSwitch(const char* name) const {
  if (name == nullptr) return false;
  const std::string n = plat::text::fold_case(std::string_view(name));
  for (const auto& s : switches_)
    if (s.first == n) return true;
  return false;
}

// Returns the first match. A missing switch, one without a value and one with non-ASCII text all
// give an empty string; HasSwitch tells the first case apart, and GetSwitchValueNative returns the
// text in full.
std::string CommandLine::GetSwitchValueASCII(const char* name) const {
  if (name == nullptr) return {};
  const std::string n = plat::text::fold_case(std::string_view(name));
  for (const auto& s : switches_)
    if (s.first == n) {
      for (const char c : s.second)
        if (static_cast<unsigned char>(c) >= 0x80) return {};  // not ASCII
      return s.second;
    }
  return {};
}

CStringW CommandLine::GetSwitchValueNative(const char* name) const {
  if (name == nullptr) return {};
  const std::string n = plat::text::fold_case(std::string_view(name));
  for (const auto& s : switches_)
    if (s.first == n) return w(s.second);
  return {};
}

// --- processes, versions, identity ---

// The handles stay for the process's life: the child is reaped through them.
static void KeepChild(std::unique_ptr<plat::process::process> p) {
  static std::mutex mu;
  // Allocated once and never destroyed, so no handle is torn down while the process exits. Ended
  // children are collected at the next start, by a wait of zero milliseconds that does not block.
  static auto* children = new std::vector<std::unique_ptr<plat::process::process>>;
  std::lock_guard<std::mutex> g(mu);
  // Children that ended are reaped and dropped.
  std::erase_if(*children,
                [](const auto& c) { return c->wait(0) == plat::sync::wait_object_0; });
  children->push_back(std::move(p));
}

// Returns the child's id, or 0 when the path is refused or the start fails.
int32_t StartRoomProcess(const wchar_t* program, const std::vector<CStringW>& args) {
  std::string path;
  if (program == nullptr || !split_windows_path(u8(program), &path)) return 0;
  std::vector<std::string> a{path};
  for (const auto& s : args) a.push_back(plat::text::wide_to_utf8(s.view()));
  int err = 0;
  auto p = plat::process::process::spawn(path, a, {}, &err);
  if (!p) {
    JVT_LOG(3) << "[Jvt::StartRoomProcess] Error! cannot start the process, error: " << err;
    return 0;
  }
  const int32_t pid = static_cast<int32_t>(p->id());
  KeepChild(std::move(p));
  return pid;
}

void OrvaVideoProcess_ExitCorrectly() {
  JVT_LOG(1) << "[Jvt::OrvaVideoProcess_ExitCorrectly]";
  if (IOrvaAppPropData* props = GetOrvaAppPropData()) {
    props->SetStringValue(L"videoprocess.exit.state", L"0", L"OrvaChat", 0);
  }
}

CStringW GetCurrentVersion() { return CStringW(L"4.5.5375.1116"); }

// Compares part by part as numbers, so "4.10" is newer than "4.9". Missing parts count as 0: "4.5"
// and "4.5.0" are equal, and equal versions give false. A null text has no parts and compares as
// zeros.
bool IsNewerVersion(const wchar_t* a, const wchar_t* b) {
  auto parts = [](const wchar_t* s) {
    std::vector<int64_t> v;
    if (s == nullptr) return v;
    std::wstring cur;
    auto flush = [&] {
      int64_t n = 0;
      StringToInt64(std::wstring_view(cur), &n);
      v.push_back(n);
      cur.clear();
    };
    for (; *s; ++s) {
      if (*s == L'.') flush();
      else cur += *s;
    }
    flush();
    return v;
  };
  const auto pa = parts(a), pb = parts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const int64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

// A text in SID form whose last part is the effective user id, so user 1000 gets
// "S-1-5-21-0-0-0-1000".
CStringW GetUserSID() {
  return CStringW(L"S-1-5-21-0-0-0-" + std::to_wstring(static_cast<unsigned long>(::geteuid())));
}

CStringW GetMacAddress() {
  std::vector<plat::net::adapter_t> list;
  if (!plat::net::enum_adapters(&list)) return CStringW();
  for (const auto& a : list) {
    // The first adapter that is not loopback and has a 6-byte address is used, so the result
    // depends on the order of enumeration. Without one the text is empty.
    if (a.type == plat::net::kIfLoopback || a.mac_len != 6) continue;
    wchar_t b[32];
    std::swprintf(b, 32, L"%02X-%02X-%02X-%02X-%02X-%02X", a.mac[0], a.mac[1], a.mac[2], a.mac[3],
                  a.mac[4], a.mac[5]);
    return CStringW(b);
  }
  return CStringW();
}

// Reads "audio:video", so "46:34" gives 46 and 34. Both outputs are zeroed first and set together
// at the end: "46:64" fails and leaves 0 and 0. The limit is 63 because a DSCP value has six bits.
bool ParseCustomDSCPValue(const wchar_t* text, int* audio, int* video) {
  if (audio) *audio = 0;
  if (video) *video = 0;
  if (text == nullptr) return false;
  const std::wstring s(text);
  const size_t colon = s.find(L':');
  if (colon == std::wstring::npos) return false;
  int a = 0, v = 0;
  const std::wstring as = s.substr(0, colon), vs = s.substr(colon + 1);
  // One or two plain digits, which rules out signs, blanks and a second colon: "1:2:3" leaves
  // "2:3" as the video part and fails.
  auto digits = [](const std::wstring& t) {
    if (t.empty() || t.size() > 2) return false;
    for (const wchar_t c : t)
      if (c < L'0' || c > L'9') return false;
    return true;
  };
  if (!digits(as) || !digits(vs) || !StringToInt(std::wstring_view(as), &a) ||
      !StringToInt(std::wstring_view(vs), &v) || a > 63 || v > 63)
    return false;
  if (audio) *audio = a;
  if (video) *video = v;
  return true;
}

namespace {
std::mutex& LogChannelsMutex() {
  static std::mutex mu;
  return mu;
}
std::vector<std::pair<int32_t, int32_t>>& LogChannels() {
  static std::vector<std::pair<int32_t, int32_t>> channels;
  return channels;
}
}  // namespace

// Records the pair, repeats included. An id of 0 is what the start functions above return on
// failure, so it is refused.
bool OpenLogChannelForProcess(int32_t pid, int32_t kind) {
  if (pid == 0) return false;
  std::lock_guard<std::mutex> lock(LogChannelsMutex());
  LogChannels().emplace_back(pid, kind);
  return true;
}

std::vector<std::pair<int32_t, int32_t>> OpenedLogChannels() {
  std::lock_guard<std::mutex> lock(LogChannelsMutex());
  return LogChannels();
}

CLogService::CLogService(const wchar_t* name) : name_(name ? name : L"") {}
// Lines are kept in call order without a lock here, so threads sharing one object must take turns.
void CLogService::Log(const wchar_t* line) { lines_.emplace_back(line ? line : L""); }

// --- threads and locks ---

struct CThread::impl {
  plat::thread::thread t;
};

CThread::CThread() : impl_(std::make_unique<impl>()) {}
CThread::~CThread() {
  // Waits without a time limit, so the body must be able to finish before the object is destroyed.
  if (impl_->t.started()) impl_->t.join();
}

// Only the raw pointer is captured, so the body must live until the thread has ended. An object
// whose thread counts as started refuses a second Create.
bool CThread::Create(IThread* body, const char* name) {
  if (body == nullptr || impl_->t.started()) return false;
  return impl_->t.start([body] { body->Run(); }, name ? name : "jvt.thread");
}

bool CThread::IsValid() const { return impl_->t.started(); }

// False when the thread was never started, as well as when the join does not succeed within the
// time given.
bool CThread::Join(uint32_t timeout_ms) { return impl_->t.started() && impl_->t.join(timeout_ms); }

void CThread::Sleep(uint32_t ms) { plat::clock::sleep_ms(ms); }

struct CCritical::impl {
  plat::sync::critical_section cs;
};

CCritical::CCritical() : impl_(std::make_unique<impl>()) {}
// Defaulted here, where impl is a complete type and can be deleted.
CCritical::~CCritical() = default;
void CCritical::Lock() { impl_->cs.enter(); }
void CCritical::Unlock() { impl_->cs.leave(); }

}  // namespace Jvt

namespace outside::jvt::testing {
// A negative number switches back to asking the file system.
void set_free_disk_space(int64_t bytes) { Jvt::g_free_disk_space.store(bytes); }
void set_random_seed(uint64_t seed) {
  std::lock_guard<std::mutex> g(Jvt::g_seed_mu);
  // Seed 0 is not a seed: it drops the generator, and random_bytes goes back to OpenSSL.
  if (seed == 0)
    Jvt::g_seeded.reset();
  else
    Jvt::g_seeded = std::make_unique<std::mt19937_64>(seed);
}
}  // namespace outside::jvt::testing

// The user's clipboard: contents in a file of the runtime folder, the open state as a lock.
#include "platform/win/clipboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/win/win_internal.h"

namespace plat::win {

namespace {

// What an hglobal points to. The handle is cast straight back, so only pointers obtained from this
// clipboard code are valid handles.
struct block {
  std::vector<uint8_t> bytes;
  // Serves only the answer of global_unlock; the bytes don't move whether locked or not.
  int locks = 0;
};

// A data file that doesn't begin with these eight bytes is read as having no entries.
constexpr char kMagic[8] = {'T', 'Q', 'N', 'C', 'L', 'I', 'P', '1'};
// A clipboard file larger than this is taken as damaged and read as empty.
constexpr uint32_t kMaxEntry = 64u << 20;

// State of this process's side of the clipboard, guarded by mu. The mutex is not recursive, so the
// helpers ending in _locked expect the caller to hold it and must not take it again.
struct clip_state {
  std::mutex mu;
  std::string folder_override;
  hwnd owner = 0;
  bool open = false;
  // -1 while closed. The flock belongs to this descriptor, so the kernel drops it if the process
  // dies with the clipboard open.
  int lock_fd = -1;
  // Blocks handed out by get_clipboard_data, freed when the clipboard closes.
  std::vector<block*> handed_out;
};

clip_state& cs() {
  static auto* s = new clip_state;
  return *s;
}

std::string folder_locked() {
  if (!cs().folder_override.empty()) return cs().folder_override;
  return plat::paths::runtime_dir() + "/tqn-clipboard";
}

void free_handed_out_locked() {
  for (block* b : cs().handed_out) delete b;
  cs().handed_out.clear();
}

// The stored entries: format -> bytes (CF_UNICODETEXT as UTF-16LE without a terminator).
using entries = std::map<uint32_t, std::string>;

void put_u32(std::string* out, uint32_t v) {
  // Lowest byte first, whatever the machine's order: 13 is written as 0D 00 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool get_u32(const std::string& in, size_t* at, uint32_t* v) {
  // Testing the position first keeps the unsigned subtraction from wrapping. On failure neither
  // the position nor the value is touched.
  if (*at > in.size() || in.size() - *at < 4) return false;
  *v = 0;
  // Goes through uint8_t because a signed char of 0xFF would sign-extend and set all the higher
  // bits.
  for (int i = 0; i < 4; ++i) *v |= uint32_t(static_cast<uint8_t>(in[*at + i])) << (8 * i);
  *at += 4;
  return true;
}

// Parses the magic bytes, then for each entry a format, a size and that many bytes. A missing file
// gives an empty map. The lock file isn't needed for reading, since writers replace the data file
// by rename.
entries read_entries_locked() {
  entries out;
  const std::string path = folder_locked() + "/data";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return out;
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxEntry) break;
  }
  ::close(fd);
  if (bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return out;
  size_t at = sizeof(kMagic);
  while (at < bytes.size()) {
    uint32_t format = 0, size = 0;
    if (!get_u32(bytes, &at, &format) || !get_u32(bytes, &at, &size)) break;
    // Compared with what is left, so a large size can't overflow the sum: size 10 with 6 bytes
    // left stops here, and the entries before it are kept.
    if (size > bytes.size() - at) break;  // a cut entry ends the list
    out[format] = bytes.substr(at, size);
    at += size;
  }
  return out;
}

bool write_entries_locked(const entries& e) {
  const std::string folder = folder_locked();
  if (!plat::paths::ensure_private_dir(folder)) return false;
  std::string bytes(kMagic, sizeof(kMagic));
  for (const auto& [format, data] : e) {
    put_u32(&bytes, format);
    put_u32(&bytes, static_cast<uint32_t>(data.size()));
    bytes += data;
  }
  // In the same folder because rename replaces a file atomically only within one file system. The
  // pid keeps processes apart, and the mutex does so for threads.
  const std::string tmp = folder + "/data." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the data, so the loop goes on from where it stopped; an error
    // leaves done short and fails the check below.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that after a crash the final name doesn't stand for contents
  // that never reached the disk.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), (folder + "/data").c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// What a block of a format holds, as the clipboard stores it. Text ends at its first zero
// character or at the block's end, whichever comes first; nothing past the block is read.
std::string stored_of(uint32_t format, const block& b) {
  if (format == CF_UNICODETEXT) {
    // Rounds down to whole characters: with the 4-byte wchar_t of Linux, a 10-byte block holds 2
    // and its last 2 bytes are ignored.
    const size_t n = b.bytes.size() / sizeof(wchar_t);
    std::wstring text(n, L'\0');
    if (n) std::memcpy(text.data(), b.bytes.data(), n * sizeof(wchar_t));
    // A block with "ab", a zero and "cd" is stored as "ab"; without a zero, the whole text stays.
    text.resize(std::find(text.begin(), text.end(), L'\0') - text.begin());
    return plat::text::wide_to_utf16le(text);
  }
  if (format == CF_TEXT) {
    std::string text(b.bytes.begin(), b.bytes.end());
    text.resize(std::find(text.begin(), text.end(), '\0') - text.begin());
    return text;
  }
  return std::string(b.bytes.begin(), b.bytes.end());
}

// A new block with the stored entry, terminated for the text formats.
block* block_of(uint32_t format, const std::string& stored) {
  auto* b = new block;
  if (format == CF_UNICODETEXT) {
    const std::wstring text = plat::text::utf16le_to_wide(stored);
    // One character more than the text, left zero as the terminator: "ab" gives 3 * 4 = 12 bytes,
    // which is also what global_size reports.
    b->bytes.resize((text.size() + 1) * sizeof(wchar_t), 0);
    if (!text.empty()) std::memcpy(b->bytes.data(), text.data(), text.size() * sizeof(wchar_t));
  } else if (format == CF_TEXT) {
    b->bytes.assign(stored.begin(), stored.end());
    b->bytes.push_back(0);
  } else {
    b->bytes.assign(stored.begin(), stored.end());
  }
  return b;
}

}  // namespace

// The flags are ignored: each block is zeroed and stays at one address.
hglobal global_alloc(uint32_t, size_t bytes) {
  auto* b = new (std::nothrow) block;
  if (!b) return nullptr;
  b->bytes.assign(bytes, 0);
  return b;
}

void* global_lock(hglobal h) {
  if (!h) return nullptr;
  auto* b = static_cast<block*>(h);
  ++b->locks;
  // A block of no bytes still locks to a valid address.
  return b->bytes.empty() ? static_cast<void*>(b) : b->bytes.data();
}

bool global_unlock(hglobal h) {
  if (!h) return false;
  auto* b = static_cast<block*>(h);
  if (b->locks > 0) --b->locks;
  // True means still locked: after two locks, the first unlock answers true and the second false.
  // False therefore also covers a block just fully unlocked.
  return b->locks > 0;
}

size_t global_size(hglobal h) { return h ? static_cast<block*>(h)->bytes.size() : 0; }

hglobal global_free(hglobal h) {
  if (!h) return nullptr;
  {
    std::lock_guard<std::mutex> lk(cs().mu);
    // The clipboard's own blocks are freed by the clipboard.
    if (std::find(cs().handed_out.begin(), cs().handed_out.end(), h) != cs().handed_out.end()) return h;
  }
  delete static_cast<block*>(h);
  return nullptr;
}

bool open_clipboard(hwnd owner) {
  std::lock_guard<std::mutex> lk(cs().mu);
  if (cs().open) {
    // Opening again is not counted, so a single close_clipboard ends it however often the owner
    // opened it.
    if (cs().owner == owner) return true;
    detail::set_last_error(ERROR_ACCESS_DENIED);
    return false;
  }
  const std::string folder = folder_locked();
  if (!plat::paths::ensure_private_dir(folder)) {
    detail::set_last_error(ERROR_ACCESS_DENIED);
    return false;
  }
  const int fd = ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    detail::set_last_error(ERROR_ACCESS_DENIED);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // another process has it open
    ::close(fd);
    detail::set_last_error(ERROR_ACCESS_DENIED);
    return false;
  }
  // State changes only once the lock is held, so each failure above leaves the clipboard closed.
  cs().lock_fd = fd;
  cs().owner = owner;
  cs().open = true;
  return true;
}

bool close_clipboard() {
  std::lock_guard<std::mutex> lk(cs().mu);
  if (!cs().open) return false;
  // Pointers from get_clipboard_data, and blocks given to set_clipboard_data, are dangling from
  // here on.
  free_handed_out_locked();
  ::flock(cs().lock_fd, LOCK_UN);
  ::close(cs().lock_fd);
  cs().lock_fd = -1;
  cs().owner = 0;
  cs().open = false;
  return true;
}

bool empty_clipboard() {
  std::lock_guard<std::mutex> lk(cs().mu);
  if (!cs().open) return false;
  free_handed_out_locked();
  // Replaces the file with one that holds just the magic bytes, which reads back as no entries.
  return write_entries_locked(entries{});
}

hglobal set_clipboard_data(uint32_t format, hglobal data) {
  std::lock_guard<std::mutex> lk(cs().mu);
  if (!cs().open || !data) return nullptr;
  // Reads, changes and rewrites the whole set, so other formats survive. The lock held since
  // open_clipboard keeps another process from opening the clipboard and writing in between.
  entries e = read_entries_locked();
  e[format] = stored_of(format, *static_cast<block*>(data));
  // Returns before the block is recorded, so after a failed write it still belongs to the caller.
  if (!write_entries_locked(e)) return nullptr;
  // The clipboard owns the block now; it goes when the clipboard closes.
  cs().handed_out.push_back(static_cast<block*>(data));
  return data;
}

hglobal get_clipboard_data(uint32_t format) {
  std::lock_guard<std::mutex> lk(cs().mu);
  if (!cs().open) return nullptr;
  const entries e = read_entries_locked();
  auto it = e.find(format);
  if (it == e.end()) return nullptr;
  // Built anew for each call, so changing the block's bytes doesn't alter the stored contents.
  block* b = block_of(format, it->second);
  cs().handed_out.push_back(b);
  return b;
}

bool is_clipboard_format_available(uint32_t format) {
  std::lock_guard<std::mutex> lk(cs().mu);
  return read_entries_locked().count(format) != 0;
}

void set_clipboard_folder_for_testing(const std::string& folder) {
  std::lock_guard<std::mutex> lk(cs().mu);
  // Choose the folder before opening: the lock file is opened in the folder of that moment, while
  // the data path is worked out anew at each read and write.
  cs().folder_override = folder;
}

}  // namespace plat::win

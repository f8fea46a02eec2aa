/*
 * Each call loads the whole file into a doc_t, one line_t per line, and works on that copy;
 * nothing is cached between calls. Reads find the section's range of lines, then a key or the list
 * of lines in it, and cut the result to the caller's size. Writes check their arguments, lock the
 * folder, load, edit the line vector and hand it to save, in that order. Matching is done in
 * UTF-8, and the wide overloads convert at the edges and share the same code.
 */
#include "platform/profile/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace plat::profile {
namespace {

namespace pt = plat::text;

// Larger files are not profile files; they are refused rather than read into memory.
constexpr off_t kMaxFileBytes = 32 << 20;

constexpr std::string_view kBlanks = " \t\v\f";

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// Searches use kind, name and value, while save writes raw alone. A change to name or value by
// itself would never reach the file, so an edit replaces the whole line with a fresh parse_line
// result.
struct line_t {
  enum kind_t { blank, comment, section, entry, bare } kind = blank;
  std::string raw;    // the line as read (UTF-8), written back unchanged unless edited
  std::string name;   // section or key name, trimmed
  std::string value;  // entry value, trimmed (quotes kept)
};

// The first non-blank character decides the kind, so "  ;x=1" is a comment. An entry splits at its
// first "=": " k = a=b " gives the name "k" and the value "a=b".
line_t parse_line(std::string raw) {
  line_t l;
  // A NUL ends the line's text, as it ends a string on Windows; the bytes stay in the file.
  const std::string_view t = trim(std::string_view(raw).substr(0, raw.find('\0')));
  if (t.empty()) {
    l.kind = line_t::blank;
  } else if (t[0] == ';') {
    l.kind = line_t::comment;
  } else if (t[0] == '[') {
    l.kind = line_t::section;
    std::string_view inner = t.substr(1);
    // The last "]" closes the name: "[a]b]" is named "a]b", and the tail of "[a] x" is ignored.
    // Without any "]", "[a" is still a section named "a".
    const size_t close = inner.rfind(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    l.name = std::string(trim(inner));
  } else {
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
      l.kind = line_t::bare;
      l.name = std::string(t);
    } else {
      l.kind = line_t::entry;
      l.name = std::string(trim(t.substr(0, eq)));
      l.value = std::string(trim(t.substr(eq + 1)));
    }
  }
  // t points into raw, so raw is moved only now that name and value hold their own copies.
  l.raw = std::move(raw);
  return l;
}

// The initial values describe a file that does not exist yet: load leaves them alone when it finds
// nothing, and save then creates the file from them, open to its owner only.
struct doc_t {
  pt::encoding enc = pt::encoding::ansi;
  std::string eol = "\r\n";
  std::vector<line_t> lines;
  mode_t mode = 0600;
  bool exists = false;
};

// Reads and parses a file. A missing file is an empty document (exists = false); any other
// failure returns false with errno set.
bool load(const std::string& path, doc_t* doc) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? (errno = 0, true) : false;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    ::close(fd);
    errno = S_ISREG(st.st_mode) ? EFBIG : EISDIR;
    return false;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // The file may have grown since fstat, so the limit is checked again on the bytes really read.
    if (bytes.size() > static_cast<size_t>(kMaxFileBytes)) {
      ::close(fd);
      errno = EFBIG;
      return false;
    }
  }
  ::close(fd);
  doc->exists = true;
  doc->mode = st.st_mode & 07777;
  const std::string text = pt::decode_file_text(bytes, &doc->enc);
  const size_t first_break = text.find_first_of("\r\n");
  if (first_break != std::string::npos) {
    doc->eol = text.compare(first_break, 2, "\r\n") == 0 ? "\r\n"
               : text[first_break] == '\n'              ? "\n"
                                                        : "\r";
  }
  size_t pos = 0;
  // The lines are stored without their breaks. "a\r\n\r\nb" gives "a", "" and "b"; a break at the
  // very end adds no empty line, so "a\n" is one line.
  while (pos < text.size()) {
    const size_t br = text.find_first_of("\r\n", pos);
    if (br == std::string::npos) {
      doc->lines.push_back(parse_line(text.substr(pos)));
      break;
    }
    doc->lines.push_back(parse_line(text.substr(pos, br - pos)));
    pos = br + ((text[br] == '\r' && br + 1 < text.size() && text[br + 1] == '\n') ? 2 : 1);
  }
  return true;
}

// [begin, end) line indexes of a section's body; begin-1 is its header. Lines before the
// first header form the nameless section "".
struct range_t {
  size_t header = SIZE_MAX;  // SIZE_MAX for the nameless section
  size_t begin = 0, end = 0;
};

// The range holds indexes into doc.lines, valid only until a line is inserted or erased. For the
// lines ";c", "[A]", "x=1", "[B]", the name "a" gives header 1, begin 2, end 3.
std::optional<range_t> find_section(const doc_t& doc, std::string_view name) {
  const size_t n = doc.lines.size();
  auto body_end = [&](size_t from) {
    while (from < n && doc.lines[from].kind != line_t::section) ++from;
    return from;
  };
  if (name.empty()) {
    // The nameless section needs at least one line, even a blank one, before the first header.
    // When there is none, the loop below runs and the empty name can match a "[]" header.
    const size_t e = body_end(0);
    if (e > 0) return range_t{SIZE_MAX, 0, e};
  }
  for (size_t i = 0; i < n; ++i) {
    if (doc.lines[i].kind == line_t::section && pt::equal_nocase(doc.lines[i].name, name)) {
      return range_t{i, i + 1, body_end(i + 1)};
    }
  }
  return std::nullopt;
}

// Index of the first key line (entry or bare) of the range with that name.
std::optional<size_t> find_key(const doc_t& doc, const range_t& r, std::string_view key) {
  for (size_t i = r.begin; i < r.end; ++i) {
    const line_t& l = doc.lines[i];
    if ((l.kind == line_t::entry || l.kind == line_t::bare) && pt::equal_nocase(l.name, key)) return i;
  }
  return std::nullopt;
}

std::string strip_quotes(std::string_view v) {
  // One pair at most is removed. The length test keeps a lone quote, which would otherwise match
  // itself as both first and last character.
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// The value of section/key with quotes removed; nullopt when missing (or a bare key line).
std::optional<std::string> lookup(std::string_view section, std::string_view key,
                                  std::string_view file) {
  doc_t doc;
  if (!load(paths::to_native(file), &doc)) return std::nullopt;
  const auto r = find_section(doc, section);
  if (!r) return std::nullopt;
  const auto k = find_key(doc, *r, key);
  // The first match decides: when a bare "k" stands above "k=1", the bare line is found and the
  // caller gets its default.
  if (!k || doc.lines[*k].kind != line_t::entry) return std::nullopt;
  return strip_quotes(doc.lines[*k].value);
}

std::vector<std::string> section_lines(std::string_view section, std::string_view file,
                                       bool names_only) {
  std::vector<std::string> out;
  doc_t doc;
  if (!load(paths::to_native(file), &doc)) return out;
  const auto r = find_section(doc, section);
  if (!r) return out;
  for (size_t i = r->begin; i < r->end; ++i) {
    const line_t& l = doc.lines[i];
    if (l.kind == line_t::entry) out.push_back(names_only ? l.name : l.name + "=" + l.value);
    if (l.kind == line_t::bare) out.push_back(l.name);
  }
  return out;
}

std::vector<std::string> section_names(std::string_view file) {
  std::vector<std::string> out;
  doc_t doc;
  if (!load(paths::to_native(file), &doc)) return out;
  for (const auto& l : doc.lines)
    if (l.kind == line_t::section) out.push_back(l.name);
  return out;
}

// Character-unit helpers for the two string widths: how many units of `s` may be kept when at
// most `limit` fit, without cutting a character.
size_t fit(const std::string& s, size_t limit) {
  // s[limit] is the first byte left out. If it is a UTF-8 continuation byte (10xxxxxx), limit
  // moves back to the character's lead byte: for "aé" (61 C3 A9) and limit 2, s[2] is A9, so 1
  // byte is kept.
  if (s.size() <= limit) return s.size();
  while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}
size_t fit(const std::wstring& s, size_t limit) { return s.size() <= limit ? s.size() : limit; }

// The pointer is never read; its type picks the overload, so a template passes its out and gets
// the matching string width.
std::string widen_as(const std::string& s, const std::string*) { return s; }
std::wstring widen_as(const std::string& s, const std::wstring*) { return pt::utf8_to_wide(s); }

template <typename S>
uint32_t copy_value(const S& value, S* out, uint32_t size) {
  out->clear();
  // Has to come first, as size - 1 would wrap round to the largest uint32_t.
  if (size == 0) return 0;
  out->assign(value, 0, fit(value, size - 1));
  return static_cast<uint32_t>(out->size());
}

template <typename S>
uint32_t get_string_impl(std::string_view section, std::string_view key, const S& def, S* out,
                         uint32_t size, std::string_view file) {
  const auto v = lookup(section, key, file);
  if (v) return copy_value(widen_as(*v, out), out, size);
  // The default loses its trailing blanks, as Windows does.
  S d = def;
  while (!d.empty() && d.back() == ' ') d.pop_back();
  return copy_value(d, out, size);
}

template <typename S>
uint32_t make_list(const std::vector<std::string>& items, S* out, uint32_t size) {
  out->clear();
  S all;
  for (const auto& i : items) {
    all += widen_as(i, out);
    all.push_back(0);
  }
  // The items a=1 and b=2 take 8 characters with their NULs. Size 9 holds them and 8 is returned;
  // size 8 has no room for the final NUL, so the first 6 characters are kept and 6 is returned.
  if (all.size() + 1 <= size) {
    *out = std::move(all);
    return static_cast<uint32_t>(out->size());
  }
  if (size < 2) return 0;
  out->assign(all, 0, fit(all, size - 2));
  return size - 2;
}

// Unsigned arithmetic keeps overflow well defined: "4294967297" wraps to 1, and "-2147483648" is
// reached without a signed overflow. "12ab" gives 12; "ab" and "-" give 0.
int32_t parse_int(std::string_view v) {
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
  uint32_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10u + static_cast<uint32_t>(v[i] - '0');
  if (neg) n = 0u - n;
  return static_cast<int32_t>(n);
}

// The explicit length 3 brings the NUL into the set; a view made from the literal alone would end
// before it.
bool has_break(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool valid_write(std::string_view section, std::optional<std::string_view> key,
                 std::optional<std::string_view> value) {
  const std::string_view sec = trim(section);
  if (sec.empty() || has_break(section) || section.find(']') != std::string_view::npos) return false;
  if (key) {
    // The first character is tested after trimming, just as parse_line will see it, so " [x" is
    // refused too.
    const std::string_view k = trim(*key);
    if (k.empty() || has_break(*key) || key->find('=') != std::string_view::npos || k[0] == '[' ||
        k[0] == ';') {
      return false;
    }
  }
  return !(value && has_break(*value));
}

// The lock is on the folder because save replaces the file by rename: a lock on the old file would
// not hold back a writer that opens the new one. flock belongs to the open file description and
// each object opens its own, so threads of one process exclude each other as well.
class dir_lock {
 public:
  explicit dir_lock(const std::string& dir) {
    fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~dir_lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  dir_lock(const dir_lock&) = delete;
  dir_lock& operator=(const dir_lock&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

bool write_all(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Writes the document over `path`: a temporary file in the same folder, synced, renamed over.
bool save(const doc_t& doc, const std::string& path, int dir_fd) {
  std::string text;
  for (const auto& l : doc.lines) {
    text += l.raw;
    text += doc.eol;
  }
  const std::string bytes = pt::encode_file_text(text, doc.enc);
  std::string tmp;
  const int fd = paths::create_temp_file(paths::dir_name(path).empty() ? "." : paths::dir_name(path),
                                         "." + paths::file_name(path) + ".", ".tmp", &tmp);
  if (fd < 0) return false;
  // The data is synced before the rename; otherwise a crash could leave the name on a file whose
  // contents never reached the disk.
  bool ok = ::fchmod(fd, doc.mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  // Kept aside because close and unlink can change errno.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
  ::fsync(dir_fd);  // the rename itself survives a crash
  return true;
}

// The file a write goes to: a link is followed to the file it names, so the link stays.
std::string write_target(std::string_view file) {
  std::string path = paths::to_native(file);
  struct stat st{};
  // A rename over the link would replace the link itself. Resolving it first also makes writers
  // that come through the link lock the same folder as those that name the file directly.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real) {
      path = real;
      std::free(real);
    }
  }
  return path;
}

bool write_impl(std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value, std::string_view file) {
  if (!valid_write(section, key, value)) {
    errno = EINVAL;
    return false;
  }
  const std::string path = write_target(file);
  const std::string dir = paths::dir_name(path);
  // Held from before load until save is done: a copy loaded earlier could overwrite a change
  // another writer made in between.
  dir_lock lock(dir);
  if (!lock.ok()) return false;
  doc_t doc;
  if (!load(path, &doc)) return false;
  const std::string sec(trim(section));
  const auto r = find_section(doc, sec);
  if (!key) {  // delete the section
    // Nothing to delete counts as success, and the file is neither rewritten nor created.
    if (!r) return true;
    const size_t from = r->header == SIZE_MAX ? r->begin : r->header;
    doc.lines.erase(doc.lines.begin() + static_cast<ptrdiff_t>(from),
                    doc.lines.begin() + static_cast<ptrdiff_t>(r->end));
    return save(doc, path, lock.fd());
  }
  const std::string k(trim(*key));
  if (!value) {  // delete the key
    if (!r) return true;
    const auto at = find_key(doc, *r, k);
    if (!at) return true;
    // Only the first match goes; a later duplicate of the key then becomes the one reads find.
    doc.lines.erase(doc.lines.begin() + static_cast<ptrdiff_t>(*at));
    return save(doc, path, lock.fd());
  }
  if (r) {
    if (const auto at = find_key(doc, *r, k)) {
      // Keep the key's own spelling; replace the value.
      line_t& l = doc.lines[*at];
      // The new text is complete before l is overwritten, so l.name can be read here. "  Key =
      // old" set to new becomes "Key=new", and a bare key line turns into an entry.
      l = parse_line(l.name + "=" + std::string(*value));
    } else {
      // After the section's last non-blank line (or right after its header).
      size_t pos = r->end;
      while (pos > r->begin && doc.lines[pos - 1].kind == line_t::blank) --pos;
      // In "[a]", "x=1", "", "[b]" the range ends at 3 and pos moves back to 2, so the key lands
      // under x=1 and the blank line still separates the sections.
      doc.lines.insert(doc.lines.begin() + static_cast<ptrdiff_t>(pos),
                       parse_line(k + "=" + std::string(*value)));
    }
  } else {
    if (!doc.lines.empty() && doc.lines.back().kind != line_t::blank) doc.lines.push_back(parse_line(""));
    doc.lines.push_back(parse_line("[" + sec + "]"));
    doc.lines.push_back(parse_line(k + "=" + std::string(*value)));
  }
  return save(doc, path, lock.fd());
}

std::string narrow(std::wstring_view w) { return pt::wide_to_utf8(w); }

// A missing key or value has to stay missing, since write_impl takes it as a request to delete,
// unlike an empty string.
std::optional<std::string> narrow(std::optional<std::wstring_view> w) {
  if (!w) return std::nullopt;
  return pt::wide_to_utf8(*w);
}

}  // namespace

uint32_t get_string(std::string_view section, std::string_view key, std::string_view def,
                    std::string* out, uint32_t size, std::string_view file) {
  return get_string_impl(section, key, std::string(def), out, size, file);
}

uint32_t get_string(std::wstring_view section, std::wstring_view key, std::wstring_view def,
                    std::wstring* out, uint32_t size, std::string_view file) {
  return get_string_impl(narrow(section), narrow(key), std::wstring(def), out, size, file);
}

int32_t get_int(std::string_view section, std::string_view key, int32_t def, std::string_view file) {
  const auto v = lookup(section, key, file);
  // lookup has already removed the quotes, so a value of just "" counts as empty here and gives
  // def.
  if (!v || v->empty()) return def;
  return parse_int(*v);
}

int32_t get_int(std::wstring_view section, std::wstring_view key, int32_t def, std::string_view file) {
  return get_int(narrow(section), narrow(key), def, file);
}

uint32_t get_section(std::string_view section, std::string* out, uint32_t size, std::string_view file) {
  return make_list(section_lines(section, file, false), out, size);
}

// The items stay UTF-8 until make_list widens them, so size is measured in wchar_t units.
uint32_t get_section(std::wstring_view section, std::wstring* out, uint32_t size, std::string_view file) {
  return make_list(section_lines(narrow(section), file, false), out, size);
}

uint32_t get_section_names(std::string* out, uint32_t size, std::string_view file) {
  return make_list(section_names(file), out, size);
}

uint32_t get_section_names(std::wstring* out, uint32_t size, std::string_view file) {
  return make_list(section_names(file), out, size);
}

uint32_t get_key_names(std::string_view section, std::string* out, uint32_t size, std::string_view file) {
  return make_list(section_lines(section, file, true), out, size);
}

uint32_t get_key_names(std::wstring_view section, std::wstring* out, uint32_t size, std::string_view file) {
  return make_list(section_lines(narrow(section), file, true), out, size);
}

bool write_string(std::string_view section, std::optional<std::string_view> key,
                  std::optional<std::string_view> value, std::string_view file) {
  return write_impl(section, key, value, file);
}

bool write_string(std::wstring_view section, std::optional<std::wstring_view> key,
                  std::optional<std::wstring_view> value, std::string_view file) {
  // k and v own the converted text and must outlive the call, as the optionals passed on only view
  // it.
  const auto k = narrow(key);
  const auto v = narrow(value);
  return write_impl(narrow(section), k ? std::optional<std::string_view>(*k) : std::nullopt,
                    v ? std::optional<std::string_view>(*v) : std::nullopt, file);
}

}  // namespace plat::profile

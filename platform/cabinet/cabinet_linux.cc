// "Cabinet.dll": FDI over libarchive's CAB reader (see cabinet.h).
#include "platform/cabinet/cabinet.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/module/module.h"

namespace plat::cabinet {
namespace {

constexpr uint32_t kFailed = UINT32_MAX;  // a read or write callback's failure (-1)
// The part of the header that is present in every cabinet; the optional fields that the flags
// announce come after it.
constexpr size_t kHeaderSize = 36;
constexpr uint16_t kFlagPrev = 0x1;
constexpr uint16_t kFlagNext = 0x2;
constexpr uint16_t kFlagReserve = 0x4;

// Lives in memory from the caller's own allocator and goes back through the matching free
// callback. The error record stays the caller's, may be null, and must outlive the context.
struct context_t {
  alloc_fn alloc;
  free_fn free;
  open_fn open;
  read_fn read;
  write_fn write;
  close_fn close;
  seek_fn seek;
  erf_t* erf;
};

// Without an error record the code is dropped and the caller sees just the 0 result. Successful
// calls do not touch the record, so an earlier error stays in it.
void set_error(context_t* c, int32_t code, int32_t crt = 0) {
  if (!c->erf) return;
  c->erf->oper = code;
  c->erf->type = crt;
  c->erf->error = 1;
}

// Reads up to `n` bytes through the caller's callback; false when it fails or the file ends first.
bool read_exact(context_t* c, intptr_t hf, void* out, uint32_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n) {
    const uint32_t got = c->read(hf, p, n);
    // A short read is continued, but 0 means the end of the file. A count above n would move p
    // past the buffer and wrap n around, so it counts as a failure.
    if (got == kFailed || got == 0 || got > n) return false;
    p += got;
    n -= got;
  }
  return true;
}

// Cabinet integers are little-endian whatever the host's byte order: the bytes 0x40 0x06 give
// 0x0640, 1600.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Filled in two stages: read_fixed_header sets info and flags, read_folders adds the compression
// types. After the first stage alone the list is empty.
struct header_t {
  cabinet_info info;
  uint16_t flags = 0;
  std::vector<uint16_t> compression;  // each folder's type (low four bits)
};

// The fixed header: 2 when the signature is wrong, 3 for another version, 0 when it is read.
int32_t read_fixed_header(context_t* c, intptr_t hf, header_t* h) {
  uint8_t b[kHeaderSize];
  // A file shorter than 36 bytes or a failing read callback gives the same answer as a wrong
  // signature.
  if (!read_exact(c, hf, b, sizeof b) || std::memcmp(b, "MSCF", 4) != 0) return FDIERROR_NOT_A_CABINET;
  // Byte 25 is the major and byte 24 the minor version, so 1.3 is the one version accepted.
  if (b[25] != 1 || b[24] != 3) return FDIERROR_UNKNOWN_CABINET_VERSION;
  h->info.size = static_cast<int32_t>(u32(b + 8));
  h->info.folders = u16(b + 26);
  h->info.files = u16(b + 28);
  h->flags = u16(b + 30);
  h->info.set_id = u16(b + 32);
  h->info.index = u16(b + 34);
  // These three fields become plain 0 or 1 answers; the size of the reserved area is not reported.
  h->info.reserve = (h->flags & kFlagReserve) ? 1 : 0;
  h->info.has_prev = (h->flags & kFlagPrev) ? 1 : 0;
  h->info.has_next = (h->flags & kFlagNext) ? 1 : 0;
  return FDIERROR_NONE;
}

// Reads byte by byte so that the handle stops right after the terminating zero, where the next
// field starts. A text may have 255 bytes plus its zero; a longer one fails, which bounds the loop
// on damaged input.
bool skip_text(context_t* c, intptr_t hf) {
  for (int i = 0; i < 256; ++i) {
    uint8_t ch = 0;
    if (!read_exact(c, hf, &ch, 1)) return false;
    if (ch == 0) return true;
  }
  return false;
}

// The rest of the header up to the folder records, which tell each folder's compression.
int32_t read_folders(context_t* c, intptr_t hf, header_t* h) {
  uint8_t folder_reserve = 0;
  if (h->flags & kFlagReserve) {
    // The first two bytes give the length of the header's reserved area, the third the reserved
    // bytes after each folder record. The fourth is not needed here.
    uint8_t r[4];
    if (!read_exact(c, hf, r, 4)) return FDIERROR_CORRUPT_CABINET;
    folder_reserve = r[2];
    std::vector<uint8_t> skip(u16(r));
    if (!skip.empty() && !read_exact(c, hf, skip.data(), static_cast<uint32_t>(skip.size())))
      return FDIERROR_CORRUPT_CABINET;
  }
  // Each neighbouring cabinet is named by two texts, its file and its disk, so a cabinet in the
  // middle of a set has four to skip.
  const int texts = ((h->flags & kFlagPrev) ? 2 : 0) + ((h->flags & kFlagNext) ? 2 : 0);
  for (int i = 0; i < texts; ++i)
    if (!skip_text(c, hf)) return FDIERROR_CORRUPT_CABINET;
  for (uint16_t i = 0; i < h->info.folders; ++i) {
    // Sized for the largest reserve one byte can state, so no value of folder_reserve can overrun
    // it.
    uint8_t f[8 + 255];
    if (!read_exact(c, hf, f, 8u + folder_reserve)) return FDIERROR_CORRUPT_CABINET;
    // The higher bits hold parameters of the method: 0x1503 is LZX with its window size and is
    // kept as 3.
    h->compression.push_back(u16(f + 6) & 0x000F);
  }
  return FDIERROR_NONE;
}

// libarchive reads the cabinet through the caller's callbacks.
struct source_t {
  // The buffer is lent to libarchive by source_read and must live until the archive is freed.
  context_t* c;
  intptr_t hf;
  std::vector<uint8_t> buffer;
};

la_ssize_t source_read(struct archive*, void* data, const void** out) {
  auto* s = static_cast<source_t*>(data);
  const uint32_t n = s->c->read(s->hf, s->buffer.data(), static_cast<uint32_t>(s->buffer.size()));
  // A count of 0 passes through and tells libarchive that the file has ended; a count larger than
  // the buffer is treated as a failed read.
  if (n == kFailed || n > s->buffer.size()) return -1;
  *out = s->buffer.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t source_seek(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<source_t*>(data);
  // The caller's seek callback takes a long, so an offset that does not fit is refused instead of
  // being cut short.
  if (offset > LONG_MAX || offset < LONG_MIN) return ARCHIVE_FATAL;
  const long r = s->c->seek(s->hf, static_cast<long>(offset), whence);
  return r < 0 ? ARCHIVE_FATAL : r;
}

// Reports how far the handle really moved: from 1000 to 1500 is 500. On failure it answers 0, and
// libarchive then reads through the bytes instead.
la_int64_t source_skip(struct archive* a, void* data, la_int64_t request) {
  const la_int64_t before = source_seek(a, data, 0, SEEK_CUR);
  if (before < 0) return 0;
  const la_int64_t after = source_seek(a, data, request, SEEK_CUR);
  return after < 0 ? 0 : after - before;
}

// Names reach the caller in UTF-8 whatever the process's locale: libarchive converts through
// the thread's locale.
class utf8_locale {
 public:
  utf8_locale() {
    loc_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // uselocale changes the calling thread alone. If the locale cannot be made, the thread keeps
    // its own and the destructor has nothing to undo.
    if (loc_) old_ = uselocale(loc_);
  }
  ~utf8_locale() {
    if (loc_) {
      // The old locale goes back first, because a locale still in use by the thread must not be
      // freed.
      uselocale(old_);
      freelocale(loc_);
    }
  }
  utf8_locale(const utf8_locale&) = delete;
  utf8_locale& operator=(const utf8_locale&) = delete;

 private:
  locale_t loc_ = static_cast<locale_t>(0);
  locale_t old_ = static_cast<locale_t>(0);
};

// The FDI code of a libarchive failure while reading headers (`data` false) or file data.
int32_t classify(struct archive* a, const header_t& h, bool data) {
  if (archive_errno(a) == ENOMEM) return FDIERROR_ALLOC_FAIL;
  // A folder type outside the known four decides the code before the message is looked at,
  // whichever folder the failure came from.
  for (uint16_t type : h.compression)
    if (type > 3) return FDIERROR_BAD_COMPR_TYPE;  // 0 none, 1 MSZIP, 2 Quantum, 3 LZX
  const char* text = archive_error_string(a);
  const std::string msg = text ? text : "";
  // The first letter is left out so that the match holds for both "Multivolume" and "multivolume".
  if (msg.find("ultivolume") != std::string::npos) return FDIERROR_CORRUPT_CABINET;
  if (msg.find("Unsupported CAB compression") != std::string::npos) return FDIERROR_BAD_COMPR_TYPE;
  return data ? FDIERROR_MDI_FAIL : FDIERROR_CORRUPT_CABINET;
}

// libarchive gives the time as a time_t made from the record's local date and time.
void dos_time(int64_t seconds, uint16_t* date, uint16_t* time) {
  clock::local_time_t t{};
  *date = 0x21;  // 1980-01-01
  *time = 0;
  // The year has seven bits, hence 1980 to 2107; other times keep the defaults set above. Seconds
  // are stored halved. For example, 2024-03-15 13:45:30 gives date 0x586F and time 0x6DAF.
  if (!clock::to_local(seconds * 1000000, &t) || t.year < 1980 || t.year > 2107) return;
  *date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  *time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

// Runs one cabinet after its header was checked; the FDI code of the failure, 0 on success.
int32_t copy_files(context_t* c, intptr_t hf, const header_t& h, notify_fn notify, void* user) {
  // Checking the header moved the handle past the folder records, but libarchive has to see the
  // file from its first byte.
  if (c->seek(hf, 0, SEEK_SET) != 0) return FDIERROR_CORRUPT_CABINET;
  // Declared before the archive's closer, so it is destroyed after it: the archive holds a pointer
  // to src.
  source_t src{c, hf, std::vector<uint8_t>(64 * 1024)};
  utf8_locale utf8;
  struct archive* a = archive_read_new();
  if (!a) return FDIERROR_ALLOC_FAIL;
  // Frees the archive on each return below. The caller's handle is not closed here, as no close
  // callback is set; fdi_copy does that.
  struct closer {
    struct archive* a;
    ~closer() { archive_read_free(a); }
  } close_archive{a};
  archive_read_support_format_cab(a);
  // Names the cabinet does not mark as UTF-8 are in code page 1252.
  archive_read_set_format_option(a, "cab", "hdrcharset", "CP1252");
  archive_read_set_callback_data(a, &src);
  archive_read_set_read_callback(a, source_read);
  archive_read_set_seek_callback(a, source_seek);
  archive_read_set_skip_callback(a, source_skip);
  if (archive_read_open1(a) != ARCHIVE_OK) return classify(a, h, false);

  std::vector<uint8_t> block(64 * 1024);
  for (;;) {
    struct archive_entry* e = nullptr;
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return FDIERROR_NONE;
    // libarchive's codes are negative and fall with severity, so an entry that comes with a mere
    // warning is still extracted.
    if (r < ARCHIVE_WARN) return classify(a, h, false);
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    const char* path = archive_entry_pathname_utf8(e);
    if (!path) path = archive_entry_pathname(e);
    // A copy of its own, because psz1 is a writable pointer and the name is needed again for the
    // closing notification.
    std::string name = path ? path : "";
    notification n;
    n.psz1 = name.data();
    n.cb = static_cast<int32_t>(archive_entry_size(e));
    dos_time(archive_entry_mtime(e), &n.date, &n.time);
    n.attribs = kAttrNameIsUtf8;
    // Read-only means no write bit for anyone: mode 0444 sets the attribute, 0644 does not.
    if ((archive_entry_mode(e) & 0222) == 0) n.attribs |= kAttrReadOnly;
    n.pv = user;
    const intptr_t out = notify(fdintCOPY_FILE, &n);
    if (out == -1) return FDIERROR_USER_ABORT;
    if (out == 0) {
      if (archive_read_data_skip(a) != ARCHIVE_OK) return classify(a, h, true);
      continue;
    }
    for (;;) {
      const la_ssize_t got = archive_read_data(a, block.data(), block.size());
      if (got < 0) return classify(a, h, true);
      if (got == 0) break;
      // A short write fails the whole copy; it is not retried with the remaining bytes.
      if (c->write(out, block.data(), static_cast<uint32_t>(got)) != static_cast<uint32_t>(got))
        return FDIERROR_TARGET_FILE;
    }
    notification done;
    done.psz1 = name.data();
    done.hf = out;
    done.date = n.date;
    done.time = n.time;
    done.attribs = n.attribs;
    done.pv = user;
    // Unlike fdintCOPY_FILE, where 0 means skip, here 0 stops the copy as well; a positive answer
    // goes on to the next file.
    if (notify(fdintCLOSE_FILE_INFO, &done) <= 0) return FDIERROR_USER_ABORT;
  }
}

hfdi fdi_create(alloc_fn alloc, free_fn release, open_fn open, read_fn read, write_fn write, close_fn close,
                seek_fn seek, int /*cpu*/, erf_t* erf) {
  if (!alloc || !release || !open || !read || !write || !close || !seek) {
    // There is no context yet, so set_error cannot be used. A missing callback leaves type at 0,
    // while a failed allocation sets ENOMEM.
    if (erf) *erf = erf_t{FDIERROR_ALLOC_FAIL, 0, 1};
    return nullptr;
  }
  void* memory = alloc(sizeof(context_t));
  if (!memory) {
    if (erf) *erf = erf_t{FDIERROR_ALLOC_FAIL, ENOMEM, 1};
    return nullptr;
  }
  return new (memory) context_t{alloc, release, open, read, write, close, seek, erf};
}

// Reads from the handle's present position and leaves it after the fixed header, so the caller
// positions it before and after. The info record is written on success alone.
int fdi_is_cabinet(hfdi context, intptr_t handle, cabinet_info* info) {
  auto* c = static_cast<context_t*>(context);
  if (!c) return 0;
  header_t h;
  if (const int32_t r = read_fixed_header(c, handle, &h); r != FDIERROR_NONE) {
    set_error(c, r);
    return 0;
  }
  if (info) *info = h.info;
  return 1;
}

// Opens the cabinet, checks its header, announces it with fdintCABINET_INFO and then extracts. A
// failing step sets r, which skips the later steps but not the close.
int fdi_copy(hfdi context, char* cabinet_name, char* cabinet_path, int /*flags*/, notify_fn notify,
             decrypt_fn /*decrypt*/, void* user) {
  auto* c = static_cast<context_t*>(context);
  if (!c) return 0;
  if (!notify || !cabinet_name) {
    set_error(c, FDIERROR_CABINET_NOT_FOUND);
    return 0;
  }
  // The two parts are joined as they are, so cabinet_path must end with its separator.
  std::string full = std::string(cabinet_path ? cabinet_path : "") + cabinet_name;
  const intptr_t hf = c->open(full.data(), kOpenReadOnly | kOpenBinary, 0);
  if (hf == -1) {
    set_error(c, FDIERROR_CABINET_NOT_FOUND);
    return 0;
  }
  header_t h;
  int32_t r = read_fixed_header(c, hf, &h);
  if (r == FDIERROR_NONE) r = read_folders(c, hf, &h);
  if (r == FDIERROR_NONE) {
    std::string none;
    std::string path = cabinet_path ? cabinet_path : "";
    notification info;
    info.psz1 = none.data();  // no next cabinet: spanned sets are not read
    info.psz2 = none.data();
    info.psz3 = path.data();
    info.set_id = h.info.set_id;
    info.cabinet = h.info.index;
    info.pv = user;
    // Sent before spanned cabinets are refused, so the caller learns the set id and number even of
    // those. Answers other than -1 let the copy go on.
    if (notify(fdintCABINET_INFO, &info) == -1) r = FDIERROR_USER_ABORT;
  }
  // libarchive reads no spanned set: a cabinet that continues another or goes on in the next
  // one holds files split between them.
  if (r == FDIERROR_NONE && (h.flags & (kFlagPrev | kFlagNext))) r = FDIERROR_CORRUPT_CABINET;
  if (r == FDIERROR_NONE) r = copy_files(c, hf, h, notify, user);
  c->close(hf);
  if (r != FDIERROR_NONE) {
    set_error(c, r);
    return 0;
  }
  return 1;
}

int fdi_destroy(hfdi context) {
  auto* c = static_cast<context_t*>(context);
  if (!c) return 0;
  // Copied out first, because the pointer is stored in the very memory it is about to free.
  free_fn release = c->free;
  c->~context_t();
  release(c);
  return 1;
}

}  // namespace

// The casts to void* hide the signatures from the compiler, so a changed function must be matched
// by hand with its _fn alias in cabinet.h.
void register_module() {
  module::register_builtin("Cabinet.dll", {
                                              {"FDICreate", reinterpret_cast<void*>(&fdi_create)},
                                              {"FDIIsCabinet", reinterpret_cast<void*>(&fdi_is_cabinet)},
                                              {"FDICopy", reinterpret_cast<void*>(&fdi_copy)},
                                              {"FDIDestroy", reinterpret_cast<void*>(&fdi_destroy)},
                                          });
}

}  // namespace plat::cabinet

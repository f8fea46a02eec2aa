/*
 * Reads OLE compound files from memory through libgsf, to take out the signature stream or to feed
 * the signed contents to a callback. Both entry points open the buffer afresh through open_ole,
 * which checks the magic before libgsf sees the data. msi_digest_input walks the storages
 * recursively, and the order of its callbacks is the order of the digest. Bytes may already have
 * been passed on when a walk fails, so the caller must drop the digest on every status but ok.
 */
#include "platform/trust/msi_image.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace plat::trust {
namespace {

constexpr uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The literal is split because a hex escape takes in every hex digit that follows: joined, \x05D
// would be the single character 0x5D.
constexpr char kSignatureStream[] = "\x05" "DigitalSignature";
constexpr char kSignatureExStream[] = "\x05" "MsiDigitalSignatureEx";
constexpr int kMaxDepth = 32;  // storages nest far less; a deeper file is refused

template <typename T>
struct unref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
using input_ptr = std::unique_ptr<GsfInput, unref<GsfInput>>;
using infile_ptr = std::unique_ptr<GsfInfile, unref<GsfInfile>>;

void init_gsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

infile_ptr open_ole(const uint8_t* data, size_t size) {
  if (!is_compound_file(data, size)) return nullptr;
  init_gsf();
  // FALSE leaves the buffer with the caller: libgsf does not free it, so data must stay valid
  // while the returned infile is in use.
  input_ptr mem(gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
  if (!mem) return nullptr;
  GError* err = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(mem.get(), &err);
  if (err) g_error_free(err);
  return infile_ptr(ole);
}

// The name as the directory stores it: UTF-16 little endian, without the terminator.
std::string utf16le_name(const char* utf8) {
  std::string out;
  if (!utf8) return out;
  glong n = 0;
  gunichar2* w = g_utf8_to_utf16(utf8, -1, nullptr, &n, nullptr);
  if (!w) return out;
  for (glong i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(w[i] & 0xFF));
    out.push_back(static_cast<char>(w[i] >> 8));
  }
  g_free(w);
  return out;
}

// Low bytes compare first, so this is not code point order: U+0100 is stored as 00 01 and sorts
// before A, 41 00.
bool name_before(const std::string& a, const std::string& b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c < 0 : a.size() < b.size();
}

// An empty stream succeeds without a call to update; one of 5009 bytes arrives as 4096 and then
// 913.
bool read_all(GsfInput* in, const std::function<void(const uint8_t*, size_t)>& update) {
  guint8 buf[4096];
  gsf_off_t left = gsf_input_size(in);
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<gsf_off_t>(left, sizeof buf));
    if (!gsf_input_read(in, n, buf)) return false;
    update(buf, n);
    left -= static_cast<gsf_off_t>(n);
  }
  return true;
}

bool digest_storage(GsfInfile* dir, bool root, int depth,
                    const std::function<void(const uint8_t*, size_t)>& update) {
  if (depth > kMaxDepth) return false;
  struct child {
    std::string key;
    int index;
  };
  std::vector<child> children;
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(dir, i);
    if (!name) return false;
    // The signature cannot be part of what it signs. Only the root is filtered: a stream of the
    // same name in a nested storage is digested.
    if (root && (std::strcmp(name, kSignatureStream) == 0 || std::strcmp(name, kSignatureExStream) == 0)) {
      continue;
    }
    children.push_back({utf16le_name(name), i});
  }
  std::sort(children.begin(), children.end(),
            [](const child& a, const child& b) { return name_before(a.key, b.key); });
  for (const child& c : children) {
    input_ptr in(gsf_infile_child_by_index(dir, c.index));
    if (!in) return false;
    GsfInfile* sub = GSF_IS_INFILE(in.get()) ? GSF_INFILE(in.get()) : nullptr;
    // A stream can be an infile object too; a count of -1 marks one that cannot have children and
    // is read as data, while an empty storage, 0, still adds its class identifier.
    if (sub && gsf_infile_num_children(sub) >= 0) {
      if (!digest_storage(sub, false, depth + 1, update)) return false;
    } else if (!read_all(in.get(), update)) {
      return false;
    }
  }
  guint8 clsid[16] = {};
  if (GSF_IS_INFILE_MSOLE(dir)) gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), clsid);
  update(clsid, sizeof clsid);
  return true;
}

}  // namespace

bool is_compound_file(const uint8_t* data, size_t size) {
  return data && size >= 512 && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

msi_status msi_signature(const uint8_t* data, size_t size, std::vector<uint8_t>* blob) {
  infile_ptr ole = open_ole(data, size);
  if (!ole) return msi_status::not_msi;
  input_ptr sig(gsf_infile_child_by_name(ole.get(), kSignatureStream));
  if (!sig) return msi_status::no_signature;
  blob->clear();
  if (!read_all(sig.get(), [&](const uint8_t* p, size_t n) { blob->insert(blob->end(), p, p + n); })) {
    return msi_status::no_signature;
  }
  return blob->empty() ? msi_status::no_signature : msi_status::ok;
}

msi_status msi_digest_input(const uint8_t* data, size_t size,
                            const std::function<void(const uint8_t*, size_t)>& update) {
  infile_ptr ole = open_ole(data, size);
  if (!ole) return msi_status::not_msi;
  input_ptr ex(gsf_infile_child_by_name(ole.get(), kSignatureExStream));
  if (ex) return msi_status::unsupported;
  return digest_storage(ole.get(), true, 0, update) ? msi_status::ok : msi_status::not_msi;
}

}  // namespace plat::trust

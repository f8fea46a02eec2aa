/*
 * Extracts the fixed file and product version numbers from a PE image, held in memory or loaded
 * from a path. read_headers collects the section table and the resource directory's address;
 * version_block then goes down three directory levels with find_entry, and read_fixed_version
 * checks the block it finds before copying the numbers out. Resource addresses are virtual, so
 * each step of the walk goes through image::map, which depends on the sections read_headers
 * stored.
 */
#include "platform/trust/pe_version.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/trust/le_read.h"

namespace plat::trust {
namespace {

using le::rd16;
using le::rd32;

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint16_t kResourceTypeVersion = 16;
constexpr size_t kMaxFile = size_t{256} << 20;

struct section {
  uint32_t va, vsize, raw_ptr, raw_size;
};

struct image {
  const uint8_t* d;
  size_t n;
  std::vector<section> sections;

  // The file offset of `size` bytes at the address, when they lie inside one section's raw
  // data and inside the file.
  bool map(uint32_t rva, uint32_t size, size_t* off) const {
    for (const section& s : sections) {
      // The larger size decides which section owns the address. The bytes must still come from raw
      // data, so an address in a part that exists only in memory is refused.
      const uint64_t span = s.vsize > s.raw_size ? s.vsize : s.raw_size;
      if (rva < s.va || rva - s.va >= span) continue;
      const uint64_t in = rva - s.va;
      // With va 0x1000, raw_ptr 0x400 and raw_size 0x200, 16 bytes at 0x1010 map to 0x410, while
      // 16 bytes at 0x11F8 would end 0x208 into the section and are refused.
      if (in + size > s.raw_size) return false;
      const uint64_t at = uint64_t{s.raw_ptr} + in;
      if (at > n || n - at < size) return false;
      *off = static_cast<size_t>(at);
      return true;
    }
    return false;
  }
};

// The headers: the resource directory's address and the section table.
bool read_headers(const uint8_t* d, size_t n, image* img, uint32_t* res_rva) {
  if (n < 64 || d[0] != 'M' || d[1] != 'Z') return false;
  uint32_t pe_off;
  if (!rd32(d, n, 0x3C, &pe_off) || pe_off > n || n - pe_off < 24) return false;
  if (d[pe_off] != 'P' || d[pe_off + 1] != 'E' || d[pe_off + 2] != 0 || d[pe_off + 3] != 0) {
    return false;
  }
  const size_t coff = size_t{pe_off} + 4;
  uint16_t nsections, opt_size, magic;
  if (!rd16(d, n, coff + 2, &nsections) || !rd16(d, n, coff + 16, &opt_size)) return false;
  const size_t opt = coff + 20;
  if (!rd16(d, n, opt, &magic)) return false;
  size_t count_at, dirs_at;
  if (magic == 0x10B) {
    count_at = 92, dirs_at = 96;
  } else if (magic == 0x20B) {
    count_at = 108, dirs_at = 112;
  } else {
    return false;
  }
  uint32_t ndirs;
  if (!rd32(d, n, opt + count_at, &ndirs) || ndirs < 3) return false;
  if (dirs_at + 3 * 8 > opt_size) return false;  // the entry lies outside the optional header
  uint32_t res_size;
  if (!rd32(d, n, opt + dirs_at + 16, res_rva) || !rd32(d, n, opt + dirs_at + 20, &res_size) ||
      *res_rva == 0 || res_size == 0) {
    return false;
  }
  const size_t table = opt + opt_size;
  // Section headers are 40 bytes each and start where the declared optional header size ends. The
  // count comes from the file, but the first header whose fields lie outside the input ends the
  // loop with a failure.
  for (size_t i = 0; i < nsections; ++i) {
    const size_t at = table + i * 40;
    section s{};
    if (!rd32(d, n, at + 8, &s.vsize) || !rd32(d, n, at + 12, &s.va) ||
        !rd32(d, n, at + 16, &s.raw_size) || !rd32(d, n, at + 20, &s.raw_ptr)) {
      return false;
    }
    img->sections.push_back(s);
  }
  img->d = d;
  img->n = n;
  return true;
}

// One entry of the resource directory at `dir_rva`: the entry with the id `want`, or the first
// entry when want < 0. Its raw data word (high bit: a subdirectory).
bool find_entry(const image& img, uint32_t dir_rva, int want, uint32_t* data_word) {
  size_t head;
  if (!img.map(dir_rva, 16, &head)) return false;
  uint16_t named, ids;
  if (!rd16(img.d, img.n, head + 12, &named) || !rd16(img.d, img.n, head + 14, &ids)) return false;
  const uint32_t total = uint32_t{named} + ids;
  for (uint32_t i = 0; i < total; ++i) {
    size_t at;
    if (!img.map(dir_rva + 16 + i * 8, 8, &at)) return false;
    uint32_t name, word;
    if (!rd32(img.d, img.n, at, &name) || !rd32(img.d, img.n, at + 4, &word)) return false;
    // The high bit of name marks an entry named by a string, so only an entry without it can match
    // an id.
    if (want < 0 || ((name & 0x80000000u) == 0 && name == static_cast<uint32_t>(want))) {
      *data_word = word;
      return true;
    }
  }
  return false;
}

bool version_block(const image& img, uint32_t res_rva, size_t* off, uint32_t* size) {
  uint32_t word;
  // Type 16, then its first name, then its first language.
  if (!find_entry(img, res_rva, kResourceTypeVersion, &word) || !(word & 0x80000000u)) return false;
  // Offsets in the tree count from res_rva, not from the directory that holds them: a word of
  // 0x80000020 leads to the directory at res_rva + 0x20.
  if (!find_entry(img, res_rva + (word & 0x7FFFFFFFu), -1, &word) || !(word & 0x80000000u)) {
    return false;
  }
  if (!find_entry(img, res_rva + (word & 0x7FFFFFFFu), -1, &word) || (word & 0x80000000u)) {
    return false;
  }
  size_t entry;
  // The leaf word leads to a 16-byte data entry, again counted from res_rva, but the address
  // inside that entry is relative to the image and is mapped as it stands.
  if (!img.map(res_rva + word, 16, &entry)) return false;
  uint32_t data_rva;
  if (!rd32(img.d, img.n, entry, &data_rva) || !rd32(img.d, img.n, entry + 4, size)) return false;
  return img.map(data_rva, *size, off);
}

}  // namespace

bool read_fixed_version(const uint8_t* d, size_t n, fixed_file_version* out) {
  image img{};
  uint32_t res_rva;
  if (d == nullptr || out == nullptr || !read_headers(d, n, &img, &res_rva)) return false;
  size_t block;
  uint32_t block_size;
  if (!version_block(img, res_rva, &block, &block_size)) return false;
  // VS_VERSIONINFO: length, value length, type, "VS_VERSION_INFO" with its terminator, padding
  // to 32 bits, then the fixed information when the value length holds it.
  const uint8_t* b = d + block;
  uint16_t length, value_length;
  if (!rd16(b, block_size, 0, &length) || !rd16(b, block_size, 2, &value_length)) return false;
  static const char kKey[] = "VS_VERSION_INFO";
  for (size_t i = 0; i < sizeof kKey; ++i) {
    uint16_t c;
    if (!rd16(b, block_size, 6 + i * 2, &c) || c != static_cast<uint8_t>(kKey[i])) return false;
  }
  // The key takes 32 bytes after the 6 before it, so it ends at 38, rounded up to 40; with 52
  // bytes of fixed information, length must be at least 92.
  const size_t fixed = (6 + sizeof kKey * 2 + 3) & ~size_t{3};
  if (length > block_size || value_length < 52 || fixed + 52 > length) return false;
  uint32_t signature;
  // Filled first and copied out last, so that a failed read leaves the caller's value alone.
  fixed_file_version v;
  if (!rd32(b, length, fixed, &signature) || signature != kFixedSignature ||
      !rd32(b, length, fixed + 8, &v.file_ms) || !rd32(b, length, fixed + 12, &v.file_ls) ||
      !rd32(b, length, fixed + 16, &v.product_ms) || !rd32(b, length, fixed + 20, &v.product_ls)) {
    return false;
  }
  *out = v;
  return true;
}

bool read_fixed_version_file(const std::string& path, fixed_file_version* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  const std::streamoff end = f.tellg();
  // tellg gives -1 on failure, so this refuses that case along with an empty file.
  if (end <= 0 || static_cast<uint64_t>(end) > kMaxFile) return false;
  f.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  if (!f.read(reinterpret_cast<char*>(bytes.data()), end)) return false;
  return read_fixed_version(bytes.data(), bytes.size(), out);
}

}  // namespace plat::trust

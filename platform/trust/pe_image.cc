/*
 * Locates the header fields and the certificate table that an Authenticode check needs, and works
 * out which bytes of the image are hashed. parse_pe must succeed first: its layout is the input of
 * parse_cert_table and digest_ranges, and digest_ranges subtracts offsets without checks because
 * parse_pe has established their order. A cert_table_size of 0 carries the unsigned case through
 * all three.
 */
#include "platform/trust/pe_image.h"

#include "platform/trust/le_read.h"

namespace plat::trust {
namespace {

using le::rd16;
using le::rd32;

bool fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool parse_pe(const uint8_t* d, size_t n, pe_layout* out, std::string* why) {
  *out = pe_layout{};
  if (n < 64 || d[0] != 'M' || d[1] != 'Z') return fail(why, "no DOS header");
  uint32_t pe_off;
  if (!rd32(d, n, 0x3C, &pe_off) || pe_off < 4 || pe_off > n || n - pe_off < 24) {
    return fail(why, "PE header outside the file");
  }
  if (d[pe_off] != 'P' || d[pe_off + 1] != 'E' || d[pe_off + 2] != 0 || d[pe_off + 3] != 0) {
    return fail(why, "no PE signature");
  }
  const size_t coff = pe_off + 4;
  uint16_t opt_size;
  if (!rd16(d, n, coff + 16, &opt_size)) return fail(why, "truncated COFF header");
  const size_t opt = coff + 20;
  uint16_t magic;
  if (!rd16(d, n, opt, &magic)) return fail(why, "truncated optional header");
  size_t rva_count_off, dirs_off;
  if (magic == 0x10B) {
    rva_count_off = opt + 92;
    dirs_off = opt + 96;
  } else if (magic == 0x20B) {
    out->pe32_plus = true;
    rva_count_off = opt + 108;
    dirs_off = opt + 112;
  } else {
    return fail(why, "unknown optional header magic");
  }
  uint32_t rva_count;
  if (!rd32(d, n, rva_count_off, &rva_count)) return fail(why, "truncated optional header");
  // The certificate table is data directory 4; both it and the optional header's declared
  // size must reach past it.
  const size_t sec_entry = dirs_off + 4 * 8;
  // With pe_off 0x80 the optional header starts at 0x98, which puts sec_entry at 0x118 for PE32
  // and at 0x128 for PE32+.
  if (rva_count < 5 || sec_entry + 8 > opt + opt_size || sec_entry + 8 > n) {
    return fail(why, "no certificate-table directory");
  }
  out->checksum_offset = opt + 64;
  out->security_dir_offset = sec_entry;
  uint32_t table_off, table_size;
  rd32(d, n, sec_entry, &table_off);
  rd32(d, n, sec_entry + 4, &table_size);
  // Two zeros mean an unsigned image, which is a success; a zero in just one of the fields is
  // refused below.
  if (table_off == 0 && table_size == 0) return true;
  if (table_size < 8 || table_off < sec_entry + 8 || table_off > n || n - table_off < table_size) {
    return fail(why, "certificate table outside the file");
  }
  // The digest stops where the table starts, so bytes after the table would be covered by no hash.
  if (static_cast<size_t>(table_off) + table_size != n) {
    return fail(why, "data after the certificate table");
  }
  out->cert_table_offset = table_off;
  out->cert_table_size = table_size;
  return true;
}

bool parse_cert_table(const uint8_t* d, size_t n, const pe_layout& pe,
                      std::vector<win_certificate>* out) {
  out->clear();
  if (pe.cert_table_size == 0) return true;
  size_t pos = pe.cert_table_offset;
  const size_t end = pe.cert_table_offset + pe.cert_table_size;
  if (end > n) return false;
  while (pos < end) {
    uint32_t len;
    uint16_t rev, type;
    if (end - pos < 8 || !rd32(d, n, pos, &len) || !rd16(d, n, pos + 4, &rev) ||
        !rd16(d, n, pos + 6, &type)) {
      return false;
    }
    if (len < 8 || len > end - pos) return false;
    win_certificate c;
    c.revision = rev;
    c.type = type;
    c.data_offset = pos + 8;
    c.data_size = len - 8;
    out->push_back(c);
    // Entries start at multiples of 8 from the table's start: a len of 13 advances by 16. If only
    // those 13 bytes are left, the entry has already been kept and the loop ends.
    const size_t step = (static_cast<size_t>(len) + 7) & ~static_cast<size_t>(7);
    if (step > end - pos) break;  // the last entry may be unpadded
    pos += step;
  }
  return !out->empty();
}

std::vector<digest_range> digest_ranges(const pe_layout& pe, size_t file_size, size_t* pad) {
  // An unsigned image is hashed to the end of the file. An end of 1003 gives a pad of 5, an end of
  // 1000 gives 0.
  const size_t end = pe.cert_table_size ? pe.cert_table_offset : file_size;
  std::vector<digest_range> r;
  r.push_back({0, pe.checksum_offset});
  r.push_back({pe.checksum_offset + 4, pe.security_dir_offset - (pe.checksum_offset + 4)});
  r.push_back({pe.security_dir_offset + 8, end - (pe.security_dir_offset + 8)});
  *pad = (8 - end % 8) % 8;
  return r;
}

}  // namespace plat::trust

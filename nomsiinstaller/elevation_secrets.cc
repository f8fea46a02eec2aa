#include "nomsiinstaller/elevation_secrets.h"

#include <openssl/evp.h>

#include <cstddef>

#include "platform/pipe/pipe.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace {

// A password and a digest need far less; anything larger is not a block a parent wrote.
constexpr size_t kMaxWireBytes = 16 * 1024;
// How long the reader waits for the next bytes. The parent writes the whole block before it
// starts the child, so this only guards against a descriptor that is not the parent's pipe.
constexpr int kReadWaitMs = 10000;

void AppendField(std::string* wire, uint8_t kind, const std::string& bytes) {
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  wire->push_back(static_cast<char>(kind));
  for (int shift = 0; shift < 32; shift += 8) wire->push_back(static_cast<char>((n >> shift) & 0xff));
  wire->append(bytes);
}

bool IsHexDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Where the block's end marker ends, when `wire` holds a whole block: 0 while more is needed,
// npos when the bytes cannot be a block.
size_t BlockEnd(const std::string& wire) {
  size_t at = 0;
  for (;;) {
    if (wire.size() - at < 5) return 0;
    const uint8_t kind = static_cast<uint8_t>(wire[at]);
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(wire[at + 1 + i])) << (8 * i);
    if (n > kMaxWireBytes) return std::string::npos;
    if (kind == ElevationSecrets::kEnd) return n == 0 ? at + 5 : std::string::npos;
    if (wire.size() - at - 5 < n) return 0;
    at += 5 + n;
  }
}

}  // namespace

std::string SerializeElevationSecrets(const ElevationSecrets& secrets) {
  std::string wire;
  if (!secrets.window_password.empty()) {
    AppendField(&wire, ElevationSecrets::kWindowPassword, plat::text::wide_to_utf8(secrets.window_password));
  }
  if (!secrets.package_sha256.empty()) AppendField(&wire, ElevationSecrets::kPackageDigest, secrets.package_sha256);
  AppendField(&wire, ElevationSecrets::kEnd, std::string());
  return wire;
}

bool ParseElevationSecrets(const std::string& wire, ElevationSecrets* out) {
  if (!out) return false;
  *out = ElevationSecrets();
  if (wire.size() > kMaxWireBytes) return false;
  const size_t end = BlockEnd(wire);
  // Nothing may follow the end marker: a block is read whole or not at all.
  if (end == 0 || end == std::string::npos || end != wire.size()) return false;
  ElevationSecrets parsed;
  bool have_password = false, have_digest = false;
  for (size_t at = 0;;) {
    const uint8_t kind = static_cast<uint8_t>(wire[at]);
    if (kind == ElevationSecrets::kEnd) break;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(wire[at + 1 + i])) << (8 * i);
    std::string bytes = wire.substr(at + 5, n);
    at += 5 + n;
    switch (kind) {
      case ElevationSecrets::kWindowPassword:
        if (have_password || bytes.empty()) return false;
        parsed.window_password = plat::text::utf8_to_wide(bytes);
        have_password = true;
        break;
      case ElevationSecrets::kPackageDigest:
        if (have_digest || !IsHexDigest(bytes)) return false;
        parsed.package_sha256 = bytes;
        have_digest = true;
        break;
      default:
        break;  // a kind of a later version: skipped
    }
  }
  parsed.received = true;
  *out = std::move(parsed);
  return true;
}

bool WriteElevationSecrets(int fd, const ElevationSecrets& secrets) {
  const std::string wire = SerializeElevationSecrets(secrets);
  bool ok = wire.size() <= kMaxWireBytes;
  for (size_t done = 0; ok && done < wire.size();) {
    ssize_t n = plat::pipe::write(fd, wire.data() + done, wire.size() - done);
    // A full pipe is a failure, never a wait: the reader starts only after this returns.
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  plat::pipe::close(fd);
  return ok;
}

bool ReadElevationSecrets(int fd, ElevationSecrets* out) {
  if (out) *out = ElevationSecrets();
  if (fd < 0 || !out) {
    if (fd >= 0) plat::pipe::close(fd);
    return false;
  }
  std::string wire;
  bool ok = false;
  for (;;) {
    const size_t end = BlockEnd(wire);
    if (end == std::string::npos) break;
    if (end != 0) {
      // Bytes after the end marker are not part of any block the parent writes.
      wire.resize(end);
      ok = ParseElevationSecrets(wire, out);
      break;
    }
    if (wire.size() >= kMaxWireBytes) break;
    const int ready = plat::pipe::wait_readable(fd, kReadWaitMs);
    if (ready == plat::pipe::kInterrupted) continue;
    if (ready != 1) break;
    char buf[512];
    const size_t room = kMaxWireBytes + 1 - wire.size();
    const ssize_t n = plat::pipe::read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n == plat::pipe::kWouldBlock) continue;
    if (n <= 0) break;  // the pipe ended before the block did
    wire.append(buf, static_cast<size_t>(n));
  }
  plat::pipe::close(fd);
  return ok;
}

bool FileSha256(const std::wstring& windows_path, std::string* hex) {
  namespace ws = plat::winsys;
  if (hex) hex->clear();
  if (!hex) return false;
  ws::file_handle h = ws::open_file_for_read(windows_path);
  if (!h) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  std::string buf(1 << 16, '\0');
  while (ok) {
    uint32_t done = 0;
    if (!ws::read_file(h, buf.data(), static_cast<uint32_t>(buf.size()), &done)) ok = false;
    else if (done == 0) break;
    else ok = EVP_DigestUpdate(ctx, buf.data(), done) == 1;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (ok) ok = EVP_DigestFinal_ex(ctx, md, &len) == 1 && len == 32;
  EVP_MD_CTX_free(ctx);
  ws::close_file(h);
  if (!ok) return false;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < len; ++i) {
    hex->push_back(kHex[md[i] >> 4]);
    hex->push_back(kHex[md[i] & 15]);
  }
  return true;
}

}  // namespace installer

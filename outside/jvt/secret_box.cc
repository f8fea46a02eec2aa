/*
 * Encrypts and authenticates texts for storage. seal packs a new random nonce, the ciphertext and
 * the tag into one string; open splits that string by the same fixed sizes and hands out the text
 * once the tag has matched. Both take the key from load_key, which reads it through load_key_file
 * on first use and then keeps it in memory. The aad is covered by the tag but not stored in the
 * box, so open needs the same aad that seal was given.
 */
#include "outside/jvt/secret_box.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "platform/paths/paths.h"

namespace Jvt::secret {
namespace {

constexpr size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;

// One read may return fewer bytes than asked, so this loops until n are in. End of file before
// that counts as failure, so a partial key is never used.
bool read_all(int fd, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The key: made once per user, read afterwards.
bool load_key(unsigned char key[kKeyBytes]) {
  // The mutex guards both the cached key and the flag. After a failed load the flag stays false,
  // so the next call tries the file again.
  static std::mutex mu;
  static unsigned char cached[kKeyBytes];
  static bool have = false;
  std::lock_guard<std::mutex> g(mu);
  if (!have) {
    std::string bytes;
    if (!load_key_file("jvtmain.key", kKeyBytes, &bytes)) {
      JVT_LOG(3) << "[Jvt::secret] Error! the key file is not usable";
      return false;
    }
    std::memcpy(cached, bytes.data(), kKeyBytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    have = true;
  }
  std::memcpy(key, cached, kKeyBytes);
  return true;
}

struct ctx_free {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

// Tries to create the file first, then reads it back from disk whether or not this call made it,
// so a new key passes the same checks as an old one.
bool load_key_file(const char* name, size_t length, std::string* out) {
  if (name == nullptr || out == nullptr || length == 0) return false;
  const std::string data = JvtDataFolder();
  if (data.empty() || !plat::paths::ensure_private_dir(data)) return false;
  const std::string path = plat::paths::join(data, name);
  // O_EXCL: of two processes making the file at once, one writes it and both read that one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    std::string fresh(length, '\0');
    bool ok = RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), static_cast<int>(length)) == 1 &&
              ::write(fd, fresh.data(), length) == static_cast<ssize_t>(length) && ::fsync(fd) == 0;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    ::close(fd);
    // A file left with part of a key would fail the size check on each later call, so it is
    // removed and the next call can start afresh.
    if (!ok) {
      ::unlink(path.c_str());
      return false;
    }
  }
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat sb {};
  // The checks look at the open descriptor, not the path, so they apply to the very file that is
  // read. Mode 0600 passes the mask; 0640 leaves 040 and is refused.
  const bool mine = ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_uid == ::geteuid() &&
                    (sb.st_mode & 077) == 0 && sb.st_size == static_cast<off_t>(length);
  std::string bytes(length, '\0');
  // A key file still being written by another process is short: wait for its whole key.
  const bool ok = mine && read_all(fd, reinterpret_cast<unsigned char*>(bytes.data()), length);
  ::close(fd);
  if (!ok) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return false;
  }
  *out = std::move(bytes);
  return true;
}

std::string seal(std::string_view plain, std::string_view aad) {
  unsigned char key[kKeyBytes];
  if (!load_key(key)) return {};
  // A 5-byte text gives 12 + 5 + 16 = 33 bytes. An empty text still gives 28, so an empty result
  // can only mean failure.
  std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
  if (RAND_bytes(o, kNonceBytes) != 1) return {};
  std::unique_ptr<EVP_CIPHER_CTX, ctx_free> c(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order is fixed: the aad goes in first with a null output, then the text, and the tag can
  // be fetched only after the final step.
  if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key, o) != 1 ||
      EVP_EncryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(c.get(), o + kNonceBytes, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.get(), o + kNonceBytes + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + kNonceBytes + plain.size()) != 1)
    return {};
  OPENSSL_cleanse(key, sizeof(key));
  return out;
}

bool open(std::string_view box, std::string_view aad, std::string* plain) {
  if (box.size() < kNonceBytes + kTagBytes || plain == nullptr) return false;
  unsigned char key[kKeyBytes];
  if (!load_key(key)) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(box.data());
  // What remains between nonce and tag is the ciphertext; a box of exactly 28 bytes holds an empty
  // text.
  const size_t n = box.size() - kNonceBytes - kTagBytes;
  std::string out(n, '\0');
  unsigned char tag[kTagBytes];
  std::memcpy(tag, b + kNonceBytes + n, kTagBytes);
  std::unique_ptr<EVP_CIPHER_CTX, ctx_free> c(EVP_CIPHER_CTX_new());
  int len = 0;
  // The final step compares the tag, so the tag must be set before it. Until then the decrypted
  // bytes are unverified, which is why they stay in a local string.
  const bool ok =
      c && EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key, b) == 1 &&
      EVP_DecryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                        b + kNonceBytes, static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
      EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
  OPENSSL_cleanse(key, sizeof(key));
  if (!ok) return false;
  *plain = std::move(out);
  return true;
}

}  // namespace Jvt::secret

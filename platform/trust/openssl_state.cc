// The process's OpenSSL state: initialised without OpenSSL's exit handler, freed only once no
// thread of ours can still be using it.
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>

#include "platform/thread/thread.h"
#include "platform/trust/trust.h"

namespace plat::trust {
namespace {

std::atomic<bool> g_released{false};

void release_at_exit() {
  // Threads left running (a library never stopped, a thread given up) keep the state: the
  // process ends without freeing it rather than freeing it under them.
  release_openssl_state();
}

// OpenSSL registers its exit handler at its first initialisation, whoever asks: this must be
// the first. Libraries are initialised before the code that links them, and this constructor
// runs before the other constructors of this library. Our own handler is registered here, so
// it runs after every static destructor registered later (those free their OpenSSL objects
// first).
__attribute__((constructor(101))) void init_openssl_without_exit_handler() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  std::atexit(&release_at_exit);
}

}  // namespace

bool release_openssl_state() {
  if (g_released.load(std::memory_order_acquire)) return true;
  if (plat::thread::unjoined_count() != 0) return false;
  if (g_released.exchange(true, std::memory_order_acq_rel)) return true;
  OPENSSL_cleanup();
  return true;
}

}  // namespace plat::trust

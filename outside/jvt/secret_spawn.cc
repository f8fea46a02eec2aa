// A program started with secrets that must not show on its command line.
#include <atomic>
#include <cerrno>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/pipe/pipe.h"
#include "platform/process/process.h"

namespace Jvt {

// Without secrets: a plain start, no pipe and no switch.
std::unique_ptr<plat::process::process> SpawnWithSecrets(const std::string& path,
                                                         std::vector<std::string> argv,
                                                         const SecretItems& secrets, int* error) {
  int unused = 0;
  int& err = error != nullptr ? *error : unused;
  err = 0;
  if (secrets.empty()) return plat::process::process::spawn(path, argv, {}, &err);
  const std::string block = EncodeSecretsBlock(secrets);
  if (block.empty()) {
    JVT_LOG(3) << "[Jvt::SpawnWithSecrets] secrets too large, not started";
    err = E2BIG;
    return nullptr;
  }
  plat::pipe::handle_t ends[2];
  if (!plat::pipe::create(ends, false, false)) {
    err = errno != 0 ? errno : EMFILE;
    return nullptr;
  }
  // The block fits the pipe: written whole and the write end closed before the start, so
  // neither side ever waits on the other.
  const bool written =
      plat::pipe::write(ends[1], block.data(), block.size()) == static_cast<ssize_t>(block.size());
  plat::pipe::close(ends[1]);
  if (!written) {
    err = EPIPE;
    plat::pipe::close(ends[0]);
    return nullptr;
  }
  argv.push_back("--secrets-fd=" + std::to_string(ends[0]));
  plat::process::spawn_options options;
  options.inherit_fds.push_back(ends[0]);
  auto p = plat::process::process::spawn(path, argv, options, &err);
  plat::pipe::close(ends[0]);
  return p;
}

}  // namespace Jvt

namespace Jvt {

namespace {
std::atomic<int32_t> g_normal_starts{0};
}  // namespace

void OrvaVideoProcess_NormalStart() { g_normal_starts.fetch_add(1); }
int32_t OrvaVideoProcessNormalStarts() { return g_normal_starts.load(); }

}  // namespace Jvt

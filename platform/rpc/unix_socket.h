// Internal helpers of the local socket transports (plat::rpc and the host library's IPC
// channel): the name rule, per-user socket folders, names held under flock, the peer check and
// whole-buffer reads and writes. Not a public interface of the seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::rpc::detail {

// 1 to max_len characters of [A-Za-z0-9._-], not starting with a dot.
bool name_ok(const std::string& name, size_t max_len);

// <runtime_dir>/<sub>, made 0700 and checked (owned by this user, not a link, no group or
// other access); empty when it cannot be made safe.
std::string private_runtime_folder(const char* sub);

// The longest socket path (bytes) an address can hold; longer paths are refused.
size_t max_socket_path();

// A socket name held for the server's life: the lock file (<path>.lock) is under flock, so a
// socket whose lock is free belongs to a dead server and is replaced, and a live server's is
// never touched.
struct held_socket {
  int listen_fd = -1;
  int lock_fd = -1;
};
enum class hold_result { ok, busy, failed };
// Takes the name, removes a stale socket, binds and listens (mode 0600, or 0666 when
// permissive). busy: another live server holds it.
hold_result hold_and_listen(const std::string& path, bool permissive, int backlog, held_socket* out);
// Unlinks the socket, closes it and releases the name.
void release_held(const std::string& path, held_socket* s);

// A connected stream socket to path (close-on-exec), or -1.
int connect_socket(const std::string& path);

// The peer's credentials (SO_PEERCRED); false when they cannot be read.
bool peer_credentials(int fd, int32_t* pid, uint32_t* uid);

// Writes all n bytes (no SIGPIPE); false on error.
bool write_all(int fd, const uint8_t* p, size_t n);
// Reads exactly n bytes; gives up when wake_fd (>= 0) becomes readable. 1 done, 0 clean end of
// stream before the first byte, -1 error or interrupted.
int read_all(int fd, uint8_t* p, size_t n, int wake_fd);

}  // namespace plat::rpc::detail

PLAT_API_END

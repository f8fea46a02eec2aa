// Between this process and a child of it (the same program started with --child):
//   a 1 KiB WM_COPYDATA round trip to the child's window beside a plain ping-pong of 1 KiB over
//     a Unix stream socket pair (the child answers 8 bytes);
//   64 posts, the child posting one back once it took the last, beside 64 one-way writes of
//     the same size and one ping-pong on the plain socket.
// After the table, the ratios (window time / plain socket time) are printed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "platform/win/win.h"

extern char** environ;

namespace {

namespace pw = plat::win;

constexpr size_t kPayload = 1024;
constexpr int kPosts = 64;
constexpr uint32_t kPing = pw::WM_USER + 1;
constexpr uint32_t kPost = pw::WM_USER + 2;
constexpr uint32_t kDone = pw::WM_USER + 3;

pid_t g_child = -1;
pw::hwnd g_window = 0;
pw::hwnd g_parent = 0;  // this process's window (kDone arrives there)
int g_sock = -1;

bool read_full(int fd, void* p, size_t n) {
  auto* b = static_cast<char*>(p);
  while (n) {
    const ssize_t r = ::read(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= size_t(r);
  }
  return true;
}

bool write_full(int fd, const void* p, size_t n) {
  const auto* b = static_cast<const char*>(p);
  while (n) {
    const ssize_t r = ::write(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= size_t(r);
  }
  return true;
}

intptr_t child_proc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == pw::WM_COPYDATA) return static_cast<intptr_t>(reinterpret_cast<pw::copy_data_struct*>(lparam)->size);
  if (message == kPost && wparam == kPosts - 1) pw::post_message(static_cast<pw::hwnd>(lparam), kDone, 0, 0);
  if (message == kPing || message == kPost) return 1;
  if (message == pw::WM_CLOSE) {
    pw::post_quit_message(0);
    return 0;
  }
  return pw::def_window_proc(w, message, wparam, lparam);
}

// The child: a window on its main thread, the plain socket (fd 3) echoed on another thread.
int child_main() {
  std::thread echo([] {
    std::vector<char> buf(4 + kPayload);
    for (;;) {
      uint32_t len = 0;
      if (!read_full(3, &len, 4) || len > buf.size() || !read_full(3, buf.data(), len)) return;
      if (buf[0] == 'P') {  // a ping wants an answer; posts ('O') do not
        const uint64_t answer = len;
        if (!write_full(3, &answer, sizeof answer)) return;
      }
    }
  });
  pw::wnd_class wc;
  wc.proc = child_proc;
  wc.class_name = L"XprocBenchChild";
  pw::register_class(wc);
  const pw::hwnd w = pw::create_window_ex(0, L"XprocBenchChild", L"", pw::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
  std::printf("%llu\n", static_cast<unsigned long long>(w));
  std::fflush(stdout);
  pw::msg m;
  while (pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
  ::shutdown(3, SHUT_RDWR);
  echo.join();
  return 0;
}

bool start_child(const char* self) {
  int sv[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 3);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--child"), nullptr};
  const int rc = posix_spawn(&g_child, self, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(sv[1]);
  ::close(out[1]);
  if (rc != 0) return false;
  g_sock = sv[0];
  char line[64] = {};
  size_t n = 0;
  while (n + 1 < sizeof line && ::read(out[0], line + n, 1) == 1 && line[n] != '\n') ++n;
  ::close(out[0]);
  g_window = static_cast<pw::hwnd>(std::strtoull(line, nullptr, 10));
  return g_window != 0;
}

void BM_CopyData1KiB(benchmark::State& state) {
  std::vector<char> payload(kPayload, 'x');
  pw::copy_data_struct cds{1, static_cast<uint32_t>(payload.size()), payload.data()};
  for (auto _ : state) {
    if (pw::send_message(g_window, pw::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds)) != intptr_t(kPayload))
      state.SkipWithError("copy failed");
  }
}

void BM_PlainSocketPingPong1KiB(benchmark::State& state) {
  std::vector<char> frame(4 + kPayload, 'x');
  const uint32_t len = kPayload;
  std::memcpy(frame.data(), &len, 4);
  frame[4] = 'P';
  for (auto _ : state) {
    uint64_t answer = 0;
    if (!write_full(g_sock, frame.data(), frame.size()) || !read_full(g_sock, &answer, sizeof answer))
      state.SkipWithError("socket failed");
  }
}

void BM_Posts(benchmark::State& state) {
  // The child posts kDone back to this thread's window once it has taken the last post.
  for (auto _ : state) {
    for (int i = 0; i < kPosts; ++i) pw::post_message(g_window, kPost, i, static_cast<intptr_t>(g_parent));
    pw::msg m;
    while (pw::get_message(&m, 0, 0, 0) > 0 && m.message != kDone) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
}

void BM_PlainSocketPosts(benchmark::State& state) {
  std::vector<char> post(4 + 24, 'O');
  const uint32_t len = 24;
  std::memcpy(post.data(), &len, 4);
  std::vector<char> ping(4 + 8, 'P');
  const uint32_t plen = 8;
  std::memcpy(ping.data(), &plen, 4);
  for (auto _ : state) {
    for (int i = 0; i < kPosts; ++i) write_full(g_sock, post.data(), post.size());
    uint64_t answer = 0;
    write_full(g_sock, ping.data(), ping.size());
    read_full(g_sock, &answer, sizeof answer);
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
}

BENCHMARK(BM_CopyData1KiB);
BENCHMARK(BM_PlainSocketPingPong1KiB);
BENCHMARK(BM_Posts);
BENCHMARK(BM_PlainSocketPosts);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child_main();
  pw::wnd_class wc;
  wc.proc = pw::def_window_proc;
  wc.class_name = L"XprocBenchParent";
  pw::register_class(wc);
  g_parent = pw::create_window_ex(0, L"XprocBenchParent", L"", pw::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
  if (!g_parent || !start_child(argv[0])) {
    std::fprintf(stderr, "the child process did not start\n");
    return 1;
  }
  const int rc = bench::run_and_print_ratios(argc, argv,
                                             {{"WM_COPYDATA 1 KiB round trip", "BM_CopyData1KiB",
                                               "BM_PlainSocketPingPong1KiB"},
                                              {"64 posts and one back", "BM_Posts", "BM_PlainSocketPosts"}},
                                             "window");
  pw::post_message(g_window, pw::WM_CLOSE, 0, 0);
  ::close(g_sock);
  int status = 0;
  ::waitpid(g_child, &status, 0);
  return rc;
}

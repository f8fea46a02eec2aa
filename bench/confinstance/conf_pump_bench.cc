// The meeting listener's pump: 1,000 key/value messages (10027) queued as the channel thread
// queues them, then handed to a meeting instance by one PumpMessage. The anchor is a plain
// socketpair ping-pong of the same 1,000 payloads with an echo thread: the aim is a pump cost per
// message below one socket round trip.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/websvc/launch_param.h"

namespace {

constexpr int kMessages = 1000;

std::vector<uint8_t> Payload() {
  Jvt::Archive::CKVMBMessage_UpdateKeyValueInfo m;
  m.Set_Key(Jvt::CStringW(L"com.orva.bench.key"));
  m.Set_Value(Jvt::CStringW(L"a value of a typical length"));
  Jvt::JvtMQ_Msg* msg = m.FlatternToMsg();
  std::vector<uint8_t> bytes(msg->GetData(), msg->GetData() + msg->GetSize());
  msg->Release();
  return bytes;
}

void BM_PumpDrain(benchmark::State& state) {
  const std::vector<uint8_t> payload = Payload();
  std::vector<std::string> log;
  conf_test::RecordingSink sink(&log);
  auto* param = new outside::websvc::LaunchConfParam();
  param->SetLaunchType(2);
  CTQNConfInstance inst(param, &sink);
  ConfProcessInfo info;
  info.processId = 0x7ffff000u + static_cast<uint32_t>(::getpid() & 0xfff);
  inst.BindProcessInfo(std::move(info));
  CTQNPTIPCListener* listener = inst.GetListener();
  for (auto _ : state) {
    state.PauseTiming();
    log.clear();
    for (int i = 0; i < kMessages; ++i) {
      listener->OnMessageReceived(
          Jvt::JvtMQ_Msg::Create(10027, payload.data(), payload.size()), 10027);
    }
    state.ResumeTiming();
    listener->PumpMessage();
  }
  if (log.size() != static_cast<size_t>(kMessages)) state.SkipWithError("messages lost");
}
BENCHMARK(BM_PumpDrain)->Unit(benchmark::kMicrosecond);

void BM_SocketPingPong(benchmark::State& state) {
  const std::vector<uint8_t> payload = Payload();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread echo([fd = fds[1], size = payload.size()] {
    std::vector<uint8_t> buf(size);
    for (;;) {
      size_t got = 0;
      while (got < size) {
        const ssize_t n = ::read(fd, buf.data() + got, size - got);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      if (::write(fd, buf.data(), size) != static_cast<ssize_t>(size)) return;
    }
  });
  std::vector<uint8_t> back(payload.size());
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      if (::write(fds[0], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) {
        state.SkipWithError("write");
        break;
      }
      size_t got = 0;
      while (got < back.size()) {
        const ssize_t n = ::read(fds[0], back.data() + got, back.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    }
    benchmark::DoNotOptimize(back.data());
  }
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_SocketPingPong)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"pump of 1,000 / 1,000 socket round trips", "BM_PumpDrain", "BM_SocketPingPong"}},
      "pump");
}

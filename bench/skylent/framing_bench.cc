// Request framing of the receiver's transports: a 16 MiB body arriving in 2047-byte reads, and
// reads of 64 KiB full of small pipelined requests, against the anchor of appending the same
// reads to one buffer (the one copy a transport that keeps bytes cannot avoid). A transport that
// copied its buffer per read would grow with the square of the body.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "skylent/base/transport.h"

namespace {

class upper_t : public tqn::base_transport_t, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)
  void* query_it(uint32_t iid, int version) override {
    return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
  }
  void on_connect(int32_t, tqn::transport_t*) override {}
  void on_send(int32_t, tqn::transport_t*) override {}
  void on_close(int32_t, tqn::transport_t*) override {}
  int32_t on_data_indicate(const char*, int32_t length, tqn::transport_t* t) override {
    bytes += static_cast<uint64_t>(length);
    ++requests;
    t->reset();
    return 0;
  }
  uint64_t bytes = 0;
  uint64_t requests = 0;
};

std::vector<tqn::msg_db_t*> reads_of(const std::string& stream, size_t read) {
  std::vector<tqn::msg_db_t*> out;
  for (size_t at = 0; at < stream.size(); at += read) {
    const size_t n = std::min(read, stream.size() - at);
    tqn::msg_db_t* m = tqn::msg_db_t::new_instance(static_cast<uint32_t>(n));
    m->_write(stream.data() + at, static_cast<uint32_t>(n), nullptr);
    out.push_back(m);
  }
  return out;
}

const std::string& big_body() {
  static const std::string s = [] {
    const size_t n = 16u << 20;
    return "POST /stream RTSP/1.0\r\nCSeq: 1\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" +
           std::string(n, 'b');
  }();
  return s;
}

const std::string& pipelined() {
  static const std::string s = [] {
    std::string out;
    for (int i = 0; out.size() < (16u << 20); ++i)
      out += "SET_PARAMETER rtsp://10.0.0.2/1 RTSP/1.0\r\nCSeq: " + std::to_string(i) +
             "\r\nContent-Length: 8\r\n\r\nvolume:0";
    return out;
  }();
  return s;
}

void run_transport(benchmark::State& state, const std::string& stream, size_t read) {
  std::vector<tqn::msg_db_t*> reads = reads_of(stream, read);
  for (auto _ : state) {
    tqn::ref_auto_ptr<upper_t> upper(new upper_t);
    tqn::ref_auto_ptr<tqn::transport_t> t(new tqn::airtune_protocol_transport_t(upper.get()));
    for (tqn::msg_db_t* m : reads) t->on_data_indicate(m, nullptr, nullptr);
    benchmark::DoNotOptimize(upper->bytes);
    t->close(0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  for (tqn::msg_db_t* m : reads) m->release();
}

void run_anchor(benchmark::State& state, const std::string& stream, size_t read) {
  std::vector<tqn::msg_db_t*> reads = reads_of(stream, read);
  for (auto _ : state) {
    std::string buffer;
    buffer.reserve(10240);
    for (tqn::msg_db_t* m : reads) buffer.append(m->rd(), m->length());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  for (tqn::msg_db_t* m : reads) m->release();
}

void BM_BigBody(benchmark::State& s) { run_transport(s, big_body(), 2047); }
void BM_BigBodyAnchor(benchmark::State& s) { run_anchor(s, big_body(), 2047); }
void BM_Pipelined(benchmark::State& s) { run_transport(s, pipelined(), 65536); }
void BM_PipelinedAnchor(benchmark::State& s) { run_anchor(s, pipelined(), 65536); }
BENCHMARK(BM_BigBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigBodyAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipelined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelinedAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"16 MiB body in 2047-byte reads", "BM_BigBody", "BM_BigBodyAnchor"},
       {"pipelined requests in 64 KiB reads", "BM_Pipelined", "BM_PipelinedAnchor"}},
      "transport");
}

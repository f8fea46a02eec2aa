/*
 * Records what a transport delivers and how it uses its socket, so tests can compare the outcome
 * afterwards. The upper layer sorts deliveries into framed requests or stream bytes under one
 * mutex, then runs the test's hook with the mutex released. Kept transports hold on to the upper
 * layer until they are closed without a socket, so a test that keeps them ends with
 * drop_transports(). The socket side collects accepted bytes in one string and logs close reasons.
 */
#include "skylent/server/tests/upper_sink.h"

#include "tools/testing/chains.h"

namespace skylent_test {

// Leaves out connects and closes, which equality ignores too. One request without a body prints as
// "[GET /b HTTP/1.1 | 2 | ] stream=".
std::string describe(const seen_t& s) {
  std::string out;
  for (const auto& r : s.requests) out += "[" + r.line + " | " + r.cseq + " | " + r.body + "]";
  out += " stream=" + s.stream;
  return out;
}

void* recording_upper::query_it(uint32_t iid, int version) {
  return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
}

void recording_upper::on_connect(int32_t result, tqn::transport_t* transport) {
  std::lock_guard<std::mutex> hold(mu_);
  connect_results_.push_back(result);
  ++seen_.connects;
  if (result == 0 && transport && keep_transports) kept_.emplace_back(transport);
}

void recording_upper::on_send(int32_t, tqn::transport_t*) {}

void recording_upper::on_close(int32_t reason, tqn::transport_t*) {
  std::lock_guard<std::mutex> hold(mu_);
  close_reasons_.push_back(reason);
  ++seen_.closes;
}

int32_t recording_upper::on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) {
  std::unique_lock<std::mutex> hold(mu_);
  if (!data || length < 0) {
    seen_.stream += "<bad delivery>";
    return 0;
  }
  tqn::header_map_t* headers = nullptr;
  // Once streaming, the header map is not consulted, so bytes that look like a request still land
  // in the stream.
  if (!streaming_) transport->get_opt(0, &headers);
  if (streaming_ || !headers) {
    // A stream, or a raw transport (no header map): the bytes as they come.
    seen_.stream.append(data, static_cast<size_t>(length));
  } else {
    request_t r;
    auto it = headers->find("MOTHEDS");
    if (it != headers->end()) r.line = it->second;
    it = headers->find("CSeq");
    if (it != headers->end()) r.cseq = it->second;
    r.body.assign(data, static_cast<size_t>(length));
    if (r.line.empty()) {
      seen_.stream += "<unframed>" + r.body;  // never expected
    } else {
      seen_.requests.push_back(r);
      if (r.line.rfind("POST /stream", 0) == 0) {
        streaming_ = true;  // as the mirroring server: no reset, a stream follows
      } else if (reset_requests) {
        // Line, CSeq and body are already copied into r, because reset() empties the map behind
        // headers. It runs with mu_ held, so it must not call back into this object.
        transport->reset();
      }
    }
  }
  // The hook is copied and run after the unlock: it may close the transport, and a callback
  // locking mu_ again would deadlock, as std::mutex is not recursive.
  auto hook = on_delivery;
  hold.unlock();
  if (hook) hook(transport);
  return 0;
}

seen_t recording_upper::seen() {
  std::lock_guard<std::mutex> hold(mu_);
  return seen_;
}
std::vector<int> recording_upper::connect_results() {
  std::lock_guard<std::mutex> hold(mu_);
  return connect_results_;
}
std::vector<int> recording_upper::close_reasons() {
  std::lock_guard<std::mutex> hold(mu_);
  return close_reasons_;
}
std::vector<tqn::ref_auto_ptr<tqn::transport_t>> recording_upper::transports() {
  std::lock_guard<std::mutex> hold(mu_);
  return kept_;
}
void recording_upper::drop_transports() {
  std::vector<tqn::ref_auto_ptr<tqn::transport_t>> kept;
  {
    std::lock_guard<std::mutex> hold(mu_);
    // Swapping empties the table under the lock, so the closes below run without it and may
    // reenter on_close().
    kept.swap(kept_);
  }
  for (auto& t : kept) {
    t->close(0);
    t->close(0);  // now without socket: drops its hold on us
  }
}

void* fake_socket::query_it(uint32_t iid, int version) {
  if (iid == tqn::kIidAsyncSocket && version == 0) return static_cast<tqn::async_socket_it*>(this);
  return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
}

int fake_socket::send_post(tqn::msg_db_t* data, tqn::postpone_it* postpone, tqn::async_socket_param_t*) {
  // The postpone is disposed of on refusal too, while sent grows only on acceptance.
  if (postpone) postpone->dispose();
  if (refuse) return refuse;
  sent += tqn::test::bytes_of(data);
  return 0;
}

int fake_socket::close(int reason) {
  closes.push_back(reason);
  sink_.reset();
  return 0;
}

int fake_socket::set_opt(int option, void* value) {
  if (value) options[option] = *static_cast<uint32_t*>(value);
  return 0;
}

int fake_socket::get_opt(int option, void* out) {
  auto it = options.find(option);
  if (it == options.end() || !out) return 2;
  *static_cast<uint32_t*>(out) = it->second;
  return 0;
}

}  // namespace skylent_test

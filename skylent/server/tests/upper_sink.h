// Test doubles of the transports' neighbours: a recording upper layer that behaves as the
// servers do (it resets the transport inside each request delivery, except after
// "POST /stream", where the connection turns into a stream), and a socket double that records
// what is sent and can refuse sends as a busy socket does.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "skylent/base/transport.h"

namespace skylent_test {

struct request_t {
  std::string line;      // the request line ("MOTHEDS")
  std::string cseq;      // its "CSeq" field
  std::string body;
  bool operator==(const request_t& o) const { return line == o.line && cseq == o.cseq && body == o.body; }
};

// What an upper layer saw: requests, then the bytes of the stream that followed (if any).
struct seen_t {
  std::vector<request_t> requests;
  std::string stream;
  int connects = 0;
  int closes = 0;
  bool operator==(const seen_t& o) const { return requests == o.requests && stream == o.stream; }
};
std::string describe(const seen_t& s);

class recording_upper : public tqn::base_transport_t, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)
  void* query_it(uint32_t iid, int version) override;
  void on_connect(int32_t result, tqn::transport_t* transport) override;
  void on_send(int32_t result, tqn::transport_t* transport) override;
  void on_close(int32_t reason, tqn::transport_t* transport) override;
  int32_t on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) override;

  // Reset inside a request delivery (as the servers do).
  bool reset_requests = true;
  // Keep the transports reported by on_connect (as a server's connection table does).
  bool keep_transports = true;
  // Before each delivery returns (tests).
  std::function<void(tqn::transport_t*)> on_delivery;

  seen_t seen();
  std::vector<int> connect_results();
  std::vector<int> close_reasons();
  std::vector<tqn::ref_auto_ptr<tqn::transport_t>> transports();
  // Releases the kept transports: close without socket first (505 drops their hold on us).
  void drop_transports();

 private:
  std::mutex mu_;
  seen_t seen_;
  bool streaming_ = false;
  std::vector<int> connect_results_;
  std::vector<int> close_reasons_;
  std::vector<tqn::ref_auto_ptr<tqn::transport_t>> kept_;
};

class fake_socket : public tqn::async_socket_it, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)
  void* query_it(uint32_t iid, int version) override;
  int connect(tqn::socket_ctx_t*, tqn::async_socket_sink_it*, unsigned, tqn::proxy_ctx_t*) override { return 12; }
  int listen(tqn::async_socket_sink_it*, int) override { return 12; }
  int send_post(tqn::msg_db_t* data, tqn::postpone_it* postpone, tqn::async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(tqn::async_socket_sink_it* sink) override { sink_ = sink; }
  tqn::async_socket_sink_it* get_sink() override { return sink_.get(); }

  // While set, send_post answers it and takes nothing.
  int refuse = 0;
  std::string sent;
  std::vector<int> closes;
  std::map<int, uint32_t> options;

 private:
  tqn::sink_ref sink_;
};

}  // namespace skylent_test

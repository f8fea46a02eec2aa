// The reliable link against an in-memory double of the packet layer, on one adopted thread
// driven pass by pass on the fake clock. The double carries whole packets between a client link
// and a server link with seeded loss, reordering and duplication, can refuse or half-take sends,
// and can cut and re-make the connection the way the packet layer resumes a channel.
#include "tp/rlb.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/chains.h"
#include "tp/pdu.h"
#include "util/msg_db.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace tqn {
namespace rlb_link_test_cases {
namespace {

using test::bytes_of;
using test::chain_of;

// Declared ahead because net_t and its packets point at this class. The bodies of send() and
// pump() come after the class, since they call its members.
class mem_lower_t;

// Both directions of one connection, with seeded impairment. Packets are delivered on pump().
struct net_t {
  explicit net_t(uint32_t seed) : rng(seed) {}
  std::mt19937 rng;
  // Probabilities from 0 to 1. A zero draws no random number, so switching an impairment on or off
  // also shifts the sequence the others get from the same seed.
  double loss = 0, dup = 0, reorder = 0;
  // Certain loss for one direction, checked before the random draws, so a test can silence one
  // side without depending on the seed.
  bool drop_to_client = false, drop_to_server = false;
  // The destination is a bare pointer with no reference held. Packets must be cleared from
  // in_flight before their destination goes away, or pump() would call into a dead object.
  struct packet_t {
    mem_lower_t* to;
    std::string bytes;
    uint32_t due;
  };
  std::deque<packet_t> in_flight;
  void send(mem_lower_t* to, const std::string& bytes);
  void pump();
  // The draw lies in [0, 1), so a probability of 1 always hits and 0 never does.
  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < p; }
};

class mem_lower_t final : public async_socket_it, public rlb_reconnect_it, public ref_count_t<null_lock> {
 public:
  // One size serves as both the receive and the send size in the context that the link reads
  // through get_opt(). The net is not owned and must outlive this object.
  mem_lower_t(net_t* net, bool client, bool datagram, uint16_t version, uint16_t size)
      : net_(net), client_(client), datagram_(datagram) {
    ctx_ = socket_ctx_t::from_text(datagram ? "RLB://127.0.0.1:1" : "RLB://127.0.0.1:1", 0, 0);
    ctx_->m_version = version;
    ctx_->m_rlb_rcv_size = size;
    ctx_->m_rlb_snd_size = size;
  }
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  // The caller keeps its chain whatever the answer, as nothing is released here. A closed
  // connection (9) is tested before a busy one (17), and neither answer records or carries
  // anything.
  int send_post(msg_db_t* data, postpone_it*, async_socket_param_t* param) override {
    if (!connected) return 9;
    if (busy) return 17;
    std::string b = bytes_of(data);
    if (take_limit > 0 && b.size() > take_limit) {
      // Takes part of the packet; the rest must come with the next offer.
      partial += b.substr(0, take_limit);
      // Tells the link how far it got. With a limit of 5, the first five bytes wait in partial and
      // the next offer has to start at byte six. Clearing the limit afterwards makes the refusal
      // happen once.
      param->m_send_len = take_limit;
      take_limit = 0;
      return 11;
    }
    // Joins the kept bytes with the rest, so the log and the peer see whole packets and never a
    // fragment.
    b = partial + b;
    partial.clear();
    // Logged before the net decides about loss, so the tests can count and time attempts that
    // never arrive.
    sends.push_back({get_tick(), b});
    if (peer) net_->send(peer, b);
    return 0;
  }
  // Keeps the reason for the checks and marks the connection down. Packets still in flight to this
  // end are then discarded by deliver().
  int close(int reason) override {
    closes.push_back(reason);
    connected = false;
    return 0;
  }
  int set_opt(int option, void*) override {
    set_opts.push_back(option);
    return 0;
  }
  int get_opt(int option, void* out) override {
    switch (option) {
      case 2:
      // Both options hand out the context without adding a reference; it stays owned by this
      // object.
      case 3:
        *static_cast<socket_ctx_t**>(out) = ctx_.get();
        return 0;
      case 10:
        *static_cast<uint32_t*>(out) = 77;
        return 0;
      case 11:
        *static_cast<uint8_t*>(out) = datagram_ ? 1 : 0;
        return 0;
      case 22:
        *static_cast<uint8_t*>(out) = 0;
        return 0;
      default:
        return 999;
    }
  }
  void set_sink(async_socket_sink_it* sink) override { sink_ = sink; }
  async_socket_sink_it* get_sink() override { return sink_.get(); }
  bool is_client() const { return client_; }
  // Counts the request and runs the hook, but restores nothing itself. The hook or the test has to
  // bring the connection back.
  int reconnect() override {
    ++reconnects;
    if (on_reconnect) on_reconnect();
    return 0;
  }

  // Gives one packet straight to the link above. Tests also call it directly to choose which
  // packets arrive and in what order, past the net's drops and delays. Without a connection or a
  // sink the packet vanishes silently.
  void deliver(const std::string& b) {
    if (!connected || !sink_) return;
    sink_->on_data_indicate(chain_of(b), this, nullptr);
  }

  struct sent_t {
    uint32_t tick;
    std::string bytes;
  };
  mem_lower_t* peer = nullptr;
  bool connected = true;
  bool busy = false;
  uint32_t take_limit = 0;
  std::string partial;
  std::vector<sent_t> sends;
  std::vector<int> closes;
  std::vector<int> set_opts;
  int reconnects = 0;
  std::function<void()> on_reconnect;
  socket_ctx_ptr ctx_;

 private:
  // A private destructor rules out stack instances and outside deletes, so the object ends through
  // its reference count.
  ~mem_lower_t() override = default;
  net_t* net_;
  bool client_;
  bool datagram_;
  sink_ref sink_;
};

// The draws come in a fixed order (loss, delay, duplicate), which makes a run repeatable for one
// seed and one order of sends. A lost packet gets no duplicate.
void net_t::send(mem_lower_t* to, const std::string& bytes) {
  if (to->peer == nullptr) return;
  const bool to_client = to->is_client();
  if ((to_client && drop_to_client) || (!to_client && drop_to_server)) return;
  if (chance(loss)) return;
  const uint32_t now = get_tick();
  // A delay of 10 to 49 ms lets later packets overtake this one; without it the packet is due at
  // the next pump.
  const uint32_t delay = chance(reorder) ? 10 + static_cast<uint32_t>(rng() % 40) : 0;
  in_flight.push_back({to, bytes, now + delay});
  // The copy has its own delay of 5 to 34 ms, so it can arrive before an original that was held
  // back for longer.
  if (chance(dup)) in_flight.push_back({to, bytes, now + 5 + static_cast<uint32_t>(rng() % 30)});
}

void net_t::pump() {
  const uint32_t now = get_tick();
  std::deque<packet_t> due, later;
  // A difference in the lower half of the 32-bit range counts as due, which keeps the comparison
  // right when the tick counter wraps.
  for (auto& p : in_flight) (tick_diff(now, p.due) < 0x80000000u ? due : later).push_back(p);
  // The queue is settled before anything is delivered, because a link may answer from inside
  // deliver() and so append to in_flight. Such answers wait for the next pump.
  in_flight = std::move(later);
  for (auto& p : due) p.to->deliver(p.bytes);
}

struct event_t {
  char kind;  // c connect, d data, s send, x close, e error
  int code;
  std::string bytes;
};

// Owned by the fixture and not reference counted, so the links must be gone before it is. Its log
// survives a second make() unless the test clears it.
class app_sink_t final : public async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int r, async_socket_it*, thread_wrapper_t*) override { events.push_back({'c', r, {}}); }
  void on_connect_ex(int r, async_socket_it*, thread_wrapper_t*, socket_ctx_t*) override {
    events.push_back({'c', r, {}});
  }
  // The chain belongs to this sink once delivered, so its bytes are copied first and it is then
  // released.
  int on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) override {
    events.push_back({'d', 0, bytes_of(data)});
    data->release();
    return 0;
  }
  void on_send(int code, async_socket_it*) override {
    events.push_back({'s', code, {}});
    // Runs after the event is logged, so a hook that counts events already sees this one.
    if (on_send_hook) on_send_hook(code);
  }
  void on_close(int r, async_socket_it*) override { events.push_back({'x', r, {}}); }
  void on_error(int, int u, async_socket_it*) override { events.push_back({'e', u, {}}); }
  std::vector<std::string> data() const {
    std::vector<std::string> out;
    for (auto& e : events)
      if (e.kind == 'd') out.push_back(e.bytes);
    return out;
  }
  int count(char kind, int code) const {
    int n = 0;
    for (auto& e : events) n += e.kind == kind && e.code == code;
    return n;
  }
  std::vector<event_t> events;
  std::function<void(int)> on_send_hook;
};

// The number makes each message unique and the tail varies its length: message(7) has no tail,
// message(8) ends in one x.
std::string message(int i) { return "message-" + std::to_string(i) + std::string(i % 7, 'x'); }

// One client link and one server link joined by a net_t.
class RlbLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
  }
  // The links are closed and released before the sockets below them. The queue is emptied before
  // the last passes because its packets point at those sockets and step() pumps the net.
  void TearDown() override {
    if (cli_) cli_->close(0);
    if (svr_) svr_->close(0);
    cli_.reset();
    svr_.reset();
    cli_low_.reset();
    svr_low_.reset();
    if (net_) net_->in_flight.clear();
    step(30);  // references handed to later passes go now
    thread_->stop();
    thread_.reset();
  }

  // Builds a connected pair, and must run before step(), which uses net_. It may be called again
  // within a test: the old links are closed first, while the net their sockets point at still
  // exists.
  void make(bool datagram, uint32_t retries, uint16_t version = 3, uint16_t size = 64,
            uint32_t seed = 1) {
    if (cli_) cli_->close(0);
    if (svr_) svr_->close(0);
    datagram_ = datagram;
    version_ = version;
    size_ = size;
    net_ = std::make_unique<net_t>(seed);
    cli_low_ = new mem_lower_t(net_.get(), true, datagram, version, size);
    svr_low_ = new mem_lower_t(net_.get(), false, datagram, version, size);
    cli_low_->peer = svr_low_.get();
    svr_low_->peer = cli_low_.get();
    uuid_t id{0x1122334455667788ull, 0x99AABBCCDDEEFF00ull};
    cli_ = new rlb_cli_t(retries, cli_low_.get(), 0, &cli_app_, id);
    svr_ = new rlb_svr_t(retries, svr_low_.get(), 77, &svr_app_, nullptr, id);
    // The sink must be set before traffic starts, since deliver() discards packets without one.
    // The connect results are then fed in by hand, because the double's connect() does not
    // connect.
    cli_low_->set_sink(cli_.get());
    svr_low_->set_sink(svr_.get());
    cli_->on_connect_ex(0, cli_low_.get(), thread_.get(), nullptr);
    svr_->on_connect_ex(0, svr_low_.get(), thread_.get(), nullptr);
  }

  // A new server-side connection for the channel, the way the packet layers resume it: the
  // client's acknowledgement packet travels in the request, the server link takes the new
  // socket, then the client learns that it resumed.
  void resume() {
    ref_auto_ptr<mem_lower_t> fresh(new mem_lower_t(net_.get(), false, datagram_, version_, size_));
    // The old socket is kept alive so that the link can still close it and a test can read the
    // reason.
    old_svr_lows_.push_back(svr_low_);
    svr_low_ = fresh;
    cli_low_->connected = true;
    cli_low_->peer = fresh.get();
    fresh->peer = cli_low_.get();
    msg_db_t* ack = nullptr;
    // Option 12 may succeed and still give no packet, hence the null check. The server gets the
    // acknowledgement before it hears of the new connection, so it knows what arrived before it
    // resumes sending.
    ASSERT_EQ(cli_->get_opt(12, &ack), 0);
    if (ack) {
      EXPECT_EQ(svr_->on_data_indicate(ack, fresh.get(), nullptr), 0);
    }
    // No set_sink() is called for the new socket here: the server link has to attach itself, or
    // whatever is sent to it would be discarded.
    svr_->on_connect_ex(510, fresh.get(), thread_.get(), nullptr);
    cli_->on_send(510, cli_low_.get());
  }

  // Cuts the connection: bytes in flight are lost and both ends see their transport go.
  void cut() {
    // Both ends are down and unpaired before either link is told, so a send made from inside these
    // callbacks is answered with 9 and cannot slip through.
    net_->in_flight.clear();
    cli_low_->connected = false;
    svr_low_->connected = false;
    cli_low_->peer = nullptr;
    svr_low_->peer = nullptr;
    svr_->on_send(509, svr_low_.get());
    cli_->on_close(509, cli_low_.get());
  }

  // Time moves in steps of 10 ms, rounded up: step(15) advances 20 ms. In each one the timers run
  // before the packets are delivered.
  void step(uint32_t ms = 10) {
    for (uint32_t t = 0; t < ms; t += 10) {
      fake_.advance_ms(10);
      thread_->loop_pass();
      net_->pump();
    }
  }
  // The limit is simulated time. The condition is tested before the first step and again after the
  // last, so it may run many times; several tests use it to send more messages as the window
  // opens.
  bool run_until(const std::function<bool()>& done, uint32_t max_ms = 600000) {
    for (uint32_t t = 0; t < max_ms; t += 10) {
      if (done()) return true;
      step();
    }
    return done();
  }
  int send(rlb_t* link, const std::string& s) {
    msg_db_t* m = chain_of(s);
    async_socket_param_t p;
    p.m_send_len = m->total_length();
    // With 19 the link has taken the chain over; after any other answer, 0 included, it is still
    // ours to release.
    const int r = link->send_post(m, nullptr, &p);
    if (r != 19) m->release();
    return r;
  }
  // The messages from `from` up to but not including n.
  std::vector<std::string> expected(int n, int from = 0) {
    std::vector<std::string> v;
    for (int i = from; i < n; ++i) v.push_back(message(i));
    return v;
  }

  plat::clock::fake_clock fake_;
  ref_auto_ptr<thread_wrapper_t> thread_;
  std::unique_ptr<net_t> net_;
  ref_auto_ptr<mem_lower_t> cli_low_, svr_low_;
  std::vector<ref_auto_ptr<mem_lower_t>> old_svr_lows_;
  ref_auto_ptr<rlb_t> cli_, svr_;
  app_sink_t cli_app_, svr_app_;
  bool datagram_ = true;
  uint16_t version_ = 3;
  uint16_t size_ = 64;
};

TEST_F(RlbLinkTest, ConnectSizesBuffersAndReportsUp) {
  make(true, 100, 3, 128);
  uint32_t cap = 0;
  EXPECT_EQ(cli_->get_opt(13, &cap), 0);
  EXPECT_EQ(cap, 128u);
  EXPECT_EQ(svr_->get_opt(15, &cap), 0);
  EXPECT_EQ(cap, 128u);
  EXPECT_TRUE(cli_->extended_header());
  EXPECT_EQ(cli_app_.count('c', 0), 1);
  EXPECT_EQ(svr_app_.count('c', 0), 1);
  uuid_t id;
  EXPECT_EQ(svr_->get_opt(35, &id), 0);
  EXPECT_EQ(id.first, 0x1122334455667788ull);
  EXPECT_EQ(svr_->channel_id(), 77u);
}

TEST_F(RlbLinkTest, VersionTwoPeerGetsWindowsOf64AndNoSendTime) {
  make(true, 100, 2, 1024);
  uint32_t cap = 0;
  cli_->get_opt(13, &cap);
  EXPECT_EQ(cap, 64u);
  EXPECT_FALSE(cli_->extended_header());
  ASSERT_EQ(send(cli_.get(), "abc"), 19);
  // kind, u16 sequence 0, u8 0 ranges, payload: no send-time field.
  ASSERT_EQ(cli_low_->sends.size(), 1u);
  // The literal is split because a, b and c are hex digits and would extend the last escape. The
  // explicit length of 7 keeps the zero bytes.
  EXPECT_EQ(cli_low_->sends[0].bytes, std::string("\x0D\x00\x00\x00" "abc", 7));
}

// Every message arrives once and in order over loss, reordering and duplication, for several
// seeds, in both directions at once.
TEST_F(RlbLinkTest, DatagramModeDeliversEveryMessageOnceInOrderOverImpairment) {
  for (uint32_t seed : {1u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    // The sinks outlive each pair of links, so the previous seed's messages would otherwise be
    // counted again.
    cli_app_.events.clear();
    svr_app_.events.clear();
    make(true, 1000, 3, 64, seed);
    net_->loss = 0.2;
    net_->dup = 0.1;
    net_->reorder = 0.3;
    const int n = 300;
    int sent_c = 0, sent_s = 0;
    ASSERT_TRUE(run_until([&] {
      while (sent_c < n && send(cli_.get(), message(sent_c)) == 19) ++sent_c;
      while (sent_s < n && send(svr_.get(), message(sent_s)) == 19) ++sent_s;
      // Waiting for nothing outstanding as well means the acknowledgements also got through, not
      // just the data.
      return svr_app_.data().size() >= static_cast<size_t>(n) &&
             cli_app_.data().size() >= static_cast<size_t>(n) && cli_->outstanding() == 0 &&
             svr_->outstanding() == 0;
    }));
    EXPECT_EQ(svr_app_.data(), expected(n));
    EXPECT_EQ(cli_app_.data(), expected(n));
    EXPECT_EQ(cli_app_.count('x', 517), 0);
    cli_->close(0);
    svr_->close(0);
  }
}

TEST_F(RlbLinkTest, SequenceNumbersWrapWithoutLossOfOrder) {
  make(true, 1000, 3, 16, 3);
  // The first number is the link's next to send, the second the next it expects, so the two ends
  // mirror each other. Messages 0 to 5 take 65530 to 65535, message 6 takes 0 and the last takes
  // 33.
  cli_->set_next_sequences(65530, 0);
  svr_->set_next_sequences(0, 65530);
  net_->loss = 0.15;
  net_->reorder = 0.3;
  const int n = 40;
  int sent = 0;
  ASSERT_TRUE(run_until([&] {
    while (sent < n && send(cli_.get(), message(sent)) == 19) ++sent;
    return svr_app_.data().size() >= static_cast<size_t>(n) && cli_->outstanding() == 0;
  }));
  EXPECT_EQ(svr_app_.data(), expected(n));
}

// A range that crosses 65535 -> 0 acknowledges exactly the packets inside it.
TEST_F(RlbLinkTest, AckRangeAcrossTheWrapAcknowledgesItsPackets) {
  make(true, 1000, 3, 16);
  net_->drop_to_server = true;
  cli_->set_next_sequences(65532, 0);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(send(cli_.get(), message(i)), 19);  // 65532 .. 3
  EXPECT_EQ(cli_->outstanding(), 8u);
  // (65534, 1): four packets.
  const std::string ack("\x0A\x02\xFF\xFE\x00\x01", 6);
  EXPECT_EQ(cli_->on_data_indicate(chain_of(ack), cli_low_.get(), nullptr), 0);
  // 65534, 65535, 0 and 1 are gone; 65532, 65533, 2 and 3 remain.
  EXPECT_EQ(cli_->outstanding(), 4u);
  // A receiver's list across the wrap: 65535, 0, 1 received (65534 missing) gives one range.
  make(true, 1000, 3, 16);
  net_->drop_to_client = true;
  svr_->set_next_sequences(0, 65534);
  cli_->set_next_sequences(65534, 0);
  net_->drop_to_server = true;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(send(cli_.get(), message(i)), 19);
  // Hands over 65535, 0 and 1 directly, as the net drops this direction. No time has passed, so
  // the log holds just the four first sends.
  for (int i = 1; i < 4; ++i) svr_low_->deliver(cli_low_->sends[i].bytes);
  EXPECT_TRUE(svr_app_.data().empty());  // 65534 is missing
  msg_db_t* packet = nullptr;
  ASSERT_EQ(svr_->get_opt(12, &packet), 0);
  ASSERT_NE(packet, nullptr);
  // The second byte counts 16-bit numbers, two to a range, so a single range gives 2.
  EXPECT_EQ(bytes_of(packet), std::string("\x0A\x02\xFF\xFF\x00\x01", 6));
  packet->release();
  svr_low_->deliver(cli_low_->sends[0].bytes);
  // The late first packet fills the gap and releases the three held behind it, in order.
  EXPECT_EQ(svr_app_.data(), expected(4));
}

TEST_F(RlbLinkTest, StreamModeAckIsCumulativeFromTheOldest) {
  make(false, 1000);
  net_->drop_to_server = true;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(send(cli_.get(), message(i)), 19);
  // (3, 3) acknowledges 0..3.
  const std::string ack("\x0A\x02\x00\x03\x00\x03", 6);
  cli_->on_data_indicate(chain_of(ack), cli_low_.get(), nullptr);
  // In datagram mode (3, 3) would name one packet; here it covers the four up to 3, leaving one of
  // five.
  EXPECT_EQ(cli_->outstanding(), 1u);
}

// The window of C packets: the next send answers 11, and on_send(0) follows the
// acknowledgement of the packet in the way.
TEST_F(RlbLinkTest, FullWindowAnswers11ThenOnSend0) {
  make(true, 1000, 3, 16);
  net_->drop_to_client = true;  // no acknowledgements
  for (int i = 0; i < 16; ++i) ASSERT_EQ(send(cli_.get(), message(i)), 19);
  msg_db_t* m = chain_of("over");
  async_socket_param_t p;
  p.m_send_len = 4;
  EXPECT_EQ(cli_->send_post(m, nullptr, &p), 11);
  // Zero says that nothing was taken, so the test still owns the chain and releases it.
  EXPECT_EQ(p.m_send_len, 0u);
  m->release();
  EXPECT_EQ(cli_app_.count('s', 0), 0);
  net_->drop_to_client = false;
  ASSERT_TRUE(run_until([&] { return cli_app_.count('s', 0) > 0; }, 10000));
  EXPECT_EQ(cli_app_.count('s', 0), 1);
  EXPECT_EQ(send(cli_.get(), "over"), 19);
}

TEST_F(RlbLinkTest, PendingPacketGives17AndIsOfferedAgainByTheTimer) {
  make(true, 1000);
  cli_low_->take_limit = 5;
  // The application gets 19 although the layer below took just five bytes: the link holds the rest
  // and refuses another packet until it is gone.
  ASSERT_EQ(send(cli_.get(), "0123456789"), 19);
  EXPECT_EQ(send(cli_.get(), "next"), 17);
  step(10);
  // The double logs a packet once it is whole, so an entry here shows that the remainder was
  // offered.
  ASSERT_FALSE(cli_low_->sends.empty());
  EXPECT_TRUE(run_until([&] { return svr_app_.data().size() == 1; }, 1000));
  EXPECT_EQ(svr_app_.data()[0], "0123456789");
  EXPECT_EQ(send(cli_.get(), "next"), 19);
}

// Retransmission in datagram mode: 150 ms after the first send, then +200, +250 ...
TEST_F(RlbLinkTest, RetransmissionTimeoutGrowsByTheStep) {
  make(true, 1000);
  net_->drop_to_server = true;
  ASSERT_EQ(send(cli_.get(), "x"), 19);
  // Sends fall near 0, 150, 350, 600, 900 and 1250 ms, so 3000 ms leaves ample room for the six
  // needed.
  step(3000);
  std::vector<uint32_t> ticks;
  // Data packets start with 0x0D, or 0x52 when the payload is inverted. Other packets must not
  // enter the gaps.
  for (auto& s : cli_low_->sends)
    if (s.bytes[0] == 0x0D || s.bytes[0] == 0x52) ticks.push_back(s.tick);
  ASSERT_GE(ticks.size(), 6u);
  const uint32_t want[] = {150, 200, 250, 300, 350};
  for (size_t i = 0; i < 5; ++i) {
    const uint32_t gap = ticks[i + 1] - ticks[i];
    EXPECT_GE(gap, want[i]) << i;
    // The allowance is one step of the clock, as timers are looked at every 10 ms.
    EXPECT_LE(gap, want[i] + 10) << i;
  }
}

// Mended: a packet sent as often as the retry limit allows and still unacknowledged closes the
// link with 517 (to the application and to the peer) instead of leaving a hole.
TEST_F(RlbLinkTest, RetryLimitReachedGivesUpWith517) {
  make(true, 5);
  net_->drop_to_server = true;
  ASSERT_EQ(send(cli_.get(), "lost"), 19);
  ASSERT_TRUE(run_until([&] { return cli_app_.count('x', 517) > 0; }, 20000));
  int data_sends = 0;
  for (auto& s : cli_low_->sends) data_sends += s.bytes[0] == 0x0D;
  // The limit counts the first send too: one original and four repeats.
  EXPECT_EQ(data_sends, 5);
  ASSERT_EQ(cli_low_->closes.size(), 1u);
  EXPECT_EQ(cli_low_->closes[0], 517);
  EXPECT_FALSE(cli_->timer_running());
  EXPECT_EQ(cli_app_.count('x', 517), 1);
}

// Sixty sends of one packet stall the link (509, reconnect) up to three times, then give up.
TEST_F(RlbLinkTest, StalledPacketForcesReconnectionsThenGivesUp) {
  // A retry limit this high is out of reach here, so the stall rule has to end the link.
  make(true, 0xFFFFFFFFu);
  uint32_t max_timeout = 2000;
  cli_->set_opt(17, &max_timeout);
  net_->drop_to_server = true;
  // Resumes at once from inside reconnect(). The connection is marked up first, so resends made
  // during on_send(510) are not answered with 9. The server needs no part in it, as nothing
  // reaches it.
  cli_low_->on_reconnect = [&] { cli_low_->connected = true; cli_->on_send(510, cli_low_.get()); };
  ASSERT_EQ(send(cli_.get(), "stuck"), 19);
  ASSERT_TRUE(run_until([&] { return cli_app_.count('x', 517) > 0; }, 3600000));
  EXPECT_EQ(cli_low_->reconnects, 3);
  EXPECT_EQ(cli_app_.count('s', 509), 3);
  EXPECT_EQ(cli_app_.count('s', 510), 3);
}

// Stream mode: the connection is cut mid-transfer; the client resumes on a new connection,
// reports 510, resends from the cursor and nothing arrives twice.
TEST_F(RlbLinkTest, StreamModeResumesAfterCutWithoutDuplicates) {
  make(false, 1000);
  cli_low_->on_reconnect = [&] {};
  const int n = 200;
  int sent = 0;
  ASSERT_TRUE(run_until([&] {
    while (sent < n && send(cli_.get(), message(sent)) == 19) ++sent;
    return svr_app_.data().size() >= 50;
  }));
  // Some packets are in flight, some delivered but not acknowledged.
  net_->drop_to_client = true;
  for (int i = 0; i < 10 && sent < n; ++i)
    if (send(cli_.get(), message(sent)) == 19) ++sent;
  step(10);
  net_->drop_to_client = false;
  // No step follows before the cut, so these packets are still in flight and are thrown away
  // undelivered.
  for (int i = 0; i < 5 && sent < n; ++i)
    if (send(cli_.get(), message(sent)) == 19) ++sent;
  cut();
  EXPECT_EQ(cli_low_->reconnects, 1);
  EXPECT_EQ(cli_app_.count('s', 509), 1);
  EXPECT_EQ(svr_app_.count('s', 509), 1);
  resume();
  EXPECT_EQ(cli_app_.count('s', 510), 1);
  ASSERT_TRUE(run_until([&] {
    while (sent < n && send(cli_.get(), message(sent)) == 19) ++sent;
    return svr_app_.data().size() >= static_cast<size_t>(n) && cli_->outstanding() == 0;
  }));
  // Comparing the whole list catches a hole, a repeat and a wrong order alike.
  EXPECT_EQ(svr_app_.data(), expected(n));
  EXPECT_EQ(old_svr_lows_[0]->closes, std::vector<int>({510}));
}

TEST_F(RlbLinkTest, ClientResumingFourTimesWithinTenSecondsReports519Once) {
  make(false, 1000);
  cli_low_->on_reconnect = [&] {};
  for (int i = 0; i < 4; ++i) {
    cut();
    resume();
    // The four rounds take 400 ms of simulated time together, well inside the ten seconds.
    step(100);
  }
  EXPECT_EQ(cli_app_.count('s', 519), 1);
}

TEST_F(RlbLinkTest, StreamModeMalformedPacketClosesWith524) {
  make(false, 1000);
  EXPECT_EQ(svr_->on_data_indicate(chain_of("\x77zz"), svr_low_.get(), nullptr), 524);
  EXPECT_EQ(svr_low_->closes, std::vector<int>({524}));
  EXPECT_EQ(svr_app_.count('e', 524), 1);
  EXPECT_EQ(svr_app_.count('x', 524), 1);
}

TEST_F(RlbLinkTest, DatagramModeDropsMalformedPackets) {
  make(true, 1000);
  const char* bad[] = {"\x77", "\x0D\x00", "\x0A\x03\x00\x01\x00\x02\x00\x03", "\x0D\x00\x01\x00\x00\x05"};
  for (const char* b : bad) EXPECT_EQ(svr_->on_data_indicate(chain_of(b), svr_low_.get(), nullptr), 524);
  // The return code is the same 524 as in stream mode, but here the connection stays open and the
  // application hears of no close.
  EXPECT_TRUE(svr_low_->closes.empty());
  EXPECT_EQ(svr_app_.count('x', 524), 0);
}

TEST_F(RlbLinkTest, InvertedPayloadAndEmptyMessageAndTrailingAckBytes) {
  make(true, 1000, 2);
  // 'R' packet, sequence 0, no ranges, payload ~"hi".
  std::string r("\x52\x00\x00\x00", 4);
  // The complement is computed as an int and has to be cut back to one byte.
  r += static_cast<char>(~'h');
  r += static_cast<char>(~'i');
  svr_->on_data_indicate(chain_of(r), svr_low_.get(), nullptr);
  // Empty data packet, sequence 1.
  svr_->on_data_indicate(chain_of(std::string("\x0D\x00\x01\x00", 4)), svr_low_.get(), nullptr);
  // Ack with no ranges and trailing bytes.
  svr_->on_data_indicate(chain_of(std::string("\x0A\x00tail", 6)), svr_low_.get(), nullptr);
  // An empty payload still counts as a message, and bytes behind an acknowledgement's ranges are
  // delivered as one.
  EXPECT_EQ(svr_app_.data(), std::vector<std::string>({"hi", "", "tail"}));
}

TEST_F(RlbLinkTest, EachPacketIsReportedInAtMostNineAcks) {
  make(true, 1000, 2);
  // The acknowledgements are lost after the double has logged them, so they can still be counted.
  net_->drop_to_client = true;
  svr_->on_data_indicate(chain_of(std::string("\x0D\x00\x00\x00x", 5)), svr_low_.get(), nullptr);
  // No more data arrives, so the repeats come from the link's own timer.
  step(2000);
  int acks = 0;
  for (auto& s : svr_low_->sends) {
    if (s.bytes[0] != 0x0A) continue;
    // The 6 in the second byte stands for three pairs, which makes 2 + 12 = 14 bytes.
    ++acks;
    // At least three ranges, all (0, 0).
    EXPECT_EQ(s.bytes, std::string("\x0A\x06\0\0\0\0\0\0\0\0\0\0\0\0", 14));
  }
  EXPECT_EQ(acks, 9);
}

TEST_F(RlbLinkTest, PassThroughWithRetryLimitZero) {
  make(true, 0);
  // The answer is 0 and not 19: the link keeps no copy to resend, and the payload goes out without
  // a header.
  ASSERT_EQ(send(cli_.get(), "plain"), 0);
  ASSERT_EQ(cli_low_->sends.size(), 1u);
  EXPECT_EQ(cli_low_->sends[0].bytes, "plain");
  svr_->on_data_indicate(chain_of("raw"), svr_low_.get(), nullptr);
  EXPECT_EQ(svr_app_.data(), std::vector<std::string>({"raw"}));
  step(50);
  EXPECT_FALSE(cli_->timer_running());
}

TEST_F(RlbLinkTest, OptionTables) {
  make(true, 1000);
  uint32_t v = 10;
  EXPECT_EQ(cli_->set_opt(9, &v), 0);  // clamped to 30, below 50: (30 + 50) / 2
  EXPECT_EQ(cli_->step(), 40u);
  v = 400;
  cli_->set_opt(9, &v);
  // At 50 or more the value is taken as given; the averaging applies below that.
  EXPECT_EQ(cli_->step(), 400u);
  EXPECT_EQ(cli_->set_opt(9, nullptr), 2);
  ASSERT_EQ(send(cli_.get(), "held"), 19);
  v = 256;
  // Refused because a packet is still unacknowledged; no step has run since the send.
  EXPECT_EQ(cli_->set_opt(14, &v), 12);
  uint32_t rec[4] = {1, 2, 3, 4};
  EXPECT_EQ(cli_->set_opt(21, rec), 0);
  // The record is passed on to the socket below, whose log shows the option.
  EXPECT_EQ(cli_low_->set_opts.back(), 21);
}

}  // namespace
}  // namespace rlb_link_test_cases
}  // namespace tqn

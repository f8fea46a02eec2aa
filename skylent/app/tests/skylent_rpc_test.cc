// The receiver interface end to end over local RPC in one process: the room's callback server,
// Skylent's receiver server with a recording instance, and a room-side client binding.
#include "skylent/app/skylent_rpc.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/dwx_settings.h"
#include "Common/rpc_impl.h"
#include "Common/skylent_wire.h"
#include "Common/tests/problem_log.h"
#include "platform/process/process_query.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "skylent/app/if_skylent.h"
#include "skylent/app/rpc_dwx_client.h"
#include "skylent/app/tests/callback_recorder.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

namespace wire = skylent_wire;
using plat::rpc::block;
using plat::rpc::context_handle;

// What the recording instances saw, shared by all of them.
struct journal {
  // Guards both vectors, because instances run on the server's threads while the test reads. The
  // mutex is not recursive and add, take and ends_with lock it themselves, so none of them may be
  // called with it held.
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<if_skylent_sink*> sinks;
  void add(std::string s) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(std::move(s));
  }
  // Swaps in an empty list under the lock, so no call is lost between reading and clearing, and
  // the next take returns only what came after this one.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(lock);
    return std::exchange(calls, {});
  }
  // A destroy takes the instance out of the registry before it calls the instance: the count
  // drops a moment before "destroy" is written here, so a test waits for both.
  bool ends_with(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    return !calls.empty() && calls.back() == s;
  }
};
journal& J() {
  static journal j;
  return j;
}

// A receiver double that writes each call into the shared journal. Its return values are chosen so
// that both answers, 1 and 0, can be seen on the wire.
class recording_instance : public if_skylent {
 public:
  bool create(if_skylent_sink* sink) override {
    J().add("create");
    // Taken only after add has returned, since add locks the same mutex and would deadlock here.
    std::lock_guard<std::mutex> g(J().lock);
    J().sinks.push_back(sink);
    return true;
  }
  bool destroy() override {
    J().add("destroy");
    return true;
  }
  bool start(int32_t flags) override {
    // Written before the hold, so the journal shows the start even while the call is still
    // blocked.
    J().add("start " + std::to_string(flags));
    // A held start: the double keeps the call until the test releases it.
    if (flags == kHeldStart) {
      held_start_entered().set();
      held_start_release().wait(plat::sync::kInfinite);
    }
    return true;
  }
  // 16384 in the journal's decimal text. The other tests start with 0 or 2, so their calls return
  // at once.
  static constexpr int32_t kHeldStart = 0x4000;
  // Static, like the release event below, so the test can reach it without a pointer to the
  // instance. The state outlives a test, which is why the held-start test resets both first.
  static plat::sync::event& held_start_entered() {
    static plat::sync::event e(true, false);
    return e;
  }
  static plat::sync::event& held_start_release() {
    static plat::sync::event e(true, false);
    return e;
  }
  bool stop() override {
    J().add("stop");
    return true;
  }
  bool publish(bool p) override {
    J().add(std::string("publish ") + (p ? "1" : "0"));
    return true;
  }
  bool show(int32_t mode) override {
    J().add("show " + std::to_string(mode));
    return mode != 99;
  }
  // Takes a block of exactly 24 bytes with the operation in bytes 0 to 3. Operation 1 writes 7
  // into bytes 20 to 23; anything else returns false and leaves the block untouched. Nothing goes
  // into the journal, so the expected call lists have no entry for it.
  bool operate_render_window(uint8_t* block, int32_t length) override {
    if (length != 24) return false;
    int32_t op = 0;
    std::memcpy(&op, block, 4);
    if (op != 1) return false;
    const int32_t id = 7;
    std::memcpy(block + 20, &id, 4);
    return true;
  }
  // The length counts bytes, so a terminating zero in the data is kept in the journal text. Absent
  // data arrives as null, is written as "<null>" and is refused.
  bool set_caps(int32_t code, const uint8_t* data, int32_t length) override {
    J().add("caps " + std::to_string(code) + " " +
            (data ? std::string(reinterpret_cast<const char*>(data), length) : "<null>"));
    return data != nullptr;
  }
};

using skylent_test::callback_server_spec;
skylent_test::callback_log& CB() { return skylent_test::callbacks(); }

// Joins prefix, session and process id without separators: session 1 and pid 4321 give
// "skylent14321". Receiver and room live in this one process, so both endpoints use the same pid
// and differ only in the prefix.
std::wstring own_endpoint(const wchar_t* prefix) {
  return prefix + std::to_wstring(plat::process::session_id(0)) + std::to_wstring(::getpid());
}

class SkylentRpc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests read the problem log: each starts with an empty one.
    common_test::fresh_larkel();
    dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
    // Set before the server starts, so that no create can run without it. Each create gets a new
    // instance, which is why the calls are kept in a journal outside them.
    skylent_rpc::set_instance_factory([] { return new dwx_object<recording_instance>(); });
    ASSERT_EQ(server_.start_server(&skylent_rpc::receiver_spec(), own_endpoint(L"skylent")), 0);
    // The journal and the callback log are shared by the whole process, so what an earlier test
    // left is dropped here. The list of sinks is kept.
    J().take();
    std::lock_guard<std::mutex> g(CB().lock);
    CB().messages.clear();
    CB().blocks.clear();
    CB().answer = 0;
  }
  // Stops both servers, then empties the exit event slot so that a later test's rundown cannot set
  // this test's event. A test must have destroyed or run down its instances by now, or the count
  // check fails it.
  void TearDown() override {
    server_.stop();
    room_.stop();
    plat::rpc::stop_all_endpoints();
    skylent_rpc::take_exit_event();
    EXPECT_EQ(skylent_rpc::instance_count(), 0u);
  }
  // Not part of SetUp, because one test needs a create with no callback endpoint to reach, and
  // another has the room program in the room's place.
  void serve_callbacks() {
    ASSERT_EQ(room_.start_server(&callback_server_spec(), own_endpoint(L"dwxhostsink")), 0);
  }
  // Each call gives a separate client connection; resetting the pointer closes it and makes the
  // server run down what that client left open. EXPECT is used since a fatal ASSERT needs a
  // function returning void.
  std::unique_ptr<plat::rpc::binding> bind() {
    std::unique_ptr<plat::rpc::binding> b;
    EXPECT_EQ(plat::rpc::binding::compose(plat::text::wide_to_utf8(own_endpoint(L"skylent")), &b),
              0);
    return b;
  }
  // Returns the status of the call itself. What the routine answered is in the out blocks, so a
  // refused operation still has status 0 here.
  plat::rpc::status_t call(plat::rpc::binding& b, uint32_t proc, context_handle* ctx, block arg,
                           std::vector<block>* out) {
    return b.call(wire::receiver_interface(), proc, ctx, {std::move(arg)}, out);
  }
  // Gives the routine's one-byte answer, taken from the last out block because a changed argument
  // block comes before it. A failed call or an empty reply gives 0xff, so it cannot pass for a
  // refusal, which is 0.
  uint8_t small(plat::rpc::binding& b, uint32_t proc, context_handle* ctx, block arg) {
    std::vector<block> out;
    if (call(b, proc, ctx, std::move(arg), &out) != 0 || out.empty()) return 0xff;
    uint8_t v = 0xff;
    wire::decode_small(out.back(), &v);
    return v;
  }
  rpc_impl server_;
  rpc_impl room_;
};


using common_test::problem_log;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(SkylentRpc, CreateDriveAndDestroyOverTheWire) {
  serve_callbacks();
  auto b = bind();
  context_handle ctx;
  std::vector<block> out;
  ASSERT_EQ(call(*b, wire::proc_create, &ctx, wire::encode_long(42), &out), 0);
  ASSERT_FALSE(ctx.is_null());
  EXPECT_EQ(skylent_rpc::instance_count(), 1u);
  {
    // No wait is needed: the create sends its 769 message, with the receiver's pid as the value,
    // before it returns.
    std::lock_guard<std::mutex> g(CB().lock);
    ASSERT_EQ(CB().messages.size(), 1u);
    EXPECT_EQ(CB().messages[0].instance, 42);
    EXPECT_EQ(CB().messages[0].message, 769);
    EXPECT_EQ(CB().messages[0].value, ::getpid());
    EXPECT_FALSE(CB().messages[0].data.present);
  }
  EXPECT_EQ(small(*b, wire::proc_start, &ctx, wire::encode_long(2)), 1);
  // Any nonzero value counts as true: 5 goes out and the journal shows "publish 1".
  EXPECT_EQ(small(*b, wire::proc_publish, &ctx, wire::encode_long(5)), 1);
  EXPECT_EQ(small(*b, wire::proc_show, &ctx, wire::encode_long(99)), 0);
  EXPECT_EQ(small(*b, wire::proc_stop, &ctx, wire::encode_empty()), 1);

  wire::set_caps_args caps;
  caps.code = 49;
  caps.data.present = true;
  const std::string secret = "Zq7#pw";
  caps.data.data.assign(secret.begin(), secret.end());
  caps.data.data.push_back(0);
  // The six characters and the added zero give a length of 7, which must match the array.
  caps.length = static_cast<int32_t>(caps.data.data.size());
  EXPECT_EQ(small(*b, wire::proc_set_caps, &ctx, wire::encode_set_caps(caps)), 1);
  wire::set_caps_args none;
  none.code = 49;
  EXPECT_EQ(small(*b, wire::proc_set_caps, &ctx, wire::encode_set_caps(none)), 0);

  // The block goes back changed; a refused operation answers 0 and logs nothing.
  wire::render_window_args rw;
  rw.block.assign(24, 0);
  // The lowest byte of a little-endian integer, so the instance reads operation 1. The 7 it writes
  // comes back in byte 20 for the same reason.
  rw.block[0] = 1;
  rw.length = 24;
  out.clear();
  ASSERT_EQ(call(*b, wire::proc_operate_render_window, &ctx, wire::encode_render_window(rw), &out), 0);
  // The changed block comes first, the one-byte answer second.
  ASSERT_EQ(out.size(), 2u);
  wire::render_window_args back;
  ASSERT_TRUE(wire::decode_render_window(out[0], &back));
  EXPECT_EQ(back.block[20], 7);
  // The block was sent with zeros after the operation, so the 7 in this line shows that it is
  // logged after the instance has run.
  EXPECT_NE(problem_log().find("operate render window: 1, 7, 24,(0, 0, 0, 0)"), std::string::npos);
  rw.block[0] = 3;
  EXPECT_EQ(small(*b, wire::proc_operate_render_window, &ctx, wire::encode_render_window(rw)), 0);
  EXPECT_EQ(problem_log().find("operate render window: 3,"), std::string::npos);

  EXPECT_EQ(small(*b, wire::proc_destroy, &ctx, wire::encode_empty()), 1);
  EXPECT_TRUE(ctx.is_null());
  EXPECT_EQ(skylent_rpc::instance_count(), 0u);
  // The destroy follows the last call directly: an explicit destroy adds no stop of its own.
  const std::vector<std::string> want = {"create", "start 2", "publish 1", "show 99", "stop",
                                         "caps 49 " + secret + std::string(1, '\0'),
                                         "caps 49 <null>", "destroy"};
  EXPECT_EQ(J().take(), want);
  // A handle the destroy removed is refused by the run time.
  EXPECT_EQ(call(*b, wire::proc_stop, &ctx, wire::encode_empty(), &out), plat::rpc::status_null_context);
  const std::string log = problem_log();
  EXPECT_FALSE(has(log, secret)) << "no secret in the log";
  EXPECT_TRUE(has(log, "skylent create end: "));
  EXPECT_TRUE(has(log, "destroy skylent: "));
}

TEST_F(SkylentRpc, BadArgumentsGive1783AndServingGoesOn) {
  serve_callbacks();
  auto b = bind();
  context_handle ctx;
  std::vector<block> out;
  ASSERT_EQ(call(*b, wire::proc_create, &ctx, wire::encode_long(1), &out), 0);
  wire::set_caps_args caps;
  caps.code = 48;
  caps.data.present = true;
  caps.data.data = {'a', 0, 0, 0};
  caps.length = 6;  // the array holds 4
  EXPECT_EQ(call(*b, wire::proc_set_caps, &ctx, wire::encode_set_caps(caps), &out),
            plat::rpc::status_bad_stub_data);
  // Too short, empty and overlong. Each goes to two procedures with different argument layouts, so
  // both decoders are tried.
  const std::vector<block> undecodable = {block{1, 2}, block{}, block(40, 0xff)};
  for (const block& bad : undecodable) {
    EXPECT_EQ(call(*b, wire::proc_start, &ctx, bad, &out), plat::rpc::status_bad_stub_data);
    EXPECT_EQ(call(*b, wire::proc_set_caps, &ctx, bad, &out), plat::rpc::status_bad_stub_data);
  }
  wire::render_window_args rw;
  rw.block.assign(24, 0);
  // One less than the array holds. Had it reached the instance, the call would have given status 0
  // and answer 0 instead of an error status.
  rw.length = 23;
  EXPECT_EQ(call(*b, wire::proc_operate_render_window, &ctx, wire::encode_render_window(rw), &out),
            plat::rpc::status_bad_stub_data);
  EXPECT_EQ(J().take(), std::vector<std::string>{"create"}) << "no routine ran";
  // The same connection and handle still work after the refused calls.
  EXPECT_EQ(small(*b, wire::proc_start, &ctx, wire::encode_long(0)), 1);
  EXPECT_EQ(small(*b, wire::proc_destroy, &ctx, wire::encode_empty()), 1);
}

TEST_F(SkylentRpc, NoCallbackEndpointFailsTheCreate) {
  auto b = bind();
  context_handle ctx;
  std::vector<block> out;
  // The call itself succeeds; the failed create shows only in the null handle, and no instance
  // stays registered.
  ASSERT_EQ(call(*b, wire::proc_create, &ctx, wire::encode_long(5), &out), 0);
  EXPECT_TRUE(ctx.is_null());
  EXPECT_EQ(skylent_rpc::instance_count(), 0u);
  EXPECT_TRUE(has(problem_log(), "fail to send back: -9999"));
  EXPECT_TRUE(has(problem_log(), "rpc exception happens: 6ba"));  // 1722: nobody serves
}

TEST_F(SkylentRpc, InstanceIdZeroCreatesAndItsCallbacksAnswerOne) {
  serve_callbacks();
  auto b = bind();
  context_handle ctx;
  std::vector<block> out;
  ASSERT_EQ(call(*b, wire::proc_create, &ctx, wire::encode_long(0), &out), 0);
  ASSERT_FALSE(ctx.is_null());
  if_skylent_sink* sink = nullptr;
  {
    std::lock_guard<std::mutex> g(J().lock);
    ASSERT_FALSE(J().sinks.empty());
    // The newest entry belongs to this test's create, since sinks of earlier tests are still in
    // the list.
    sink = J().sinks.back();
  }
  EXPECT_EQ(sink->on_message(771, 0, nullptr, 0), 1);
  const uint8_t bytes[3] = {0, 0, 0x10};
  EXPECT_EQ(sink->send_data(bytes, 3), 1);
  {
    std::lock_guard<std::mutex> g(CB().lock);
    // Also covers the 769 message, which a create with a nonzero id would have sent.
    EXPECT_TRUE(CB().messages.empty()) << "no call was made";
  }
  EXPECT_EQ(small(*b, wire::proc_destroy, &ctx, wire::encode_empty()), 1);
}

TEST_F(SkylentRpc, CallbacksCarryDataAndAnswers) {
  serve_callbacks();
  // Used directly, without a receiver instance: the pid leads it to the callback endpoint served
  // above.
  rpc_dwx_client client(::getpid());
  client.set_instance_id(9);
  const uint8_t name[4] = {'a', 0, 0, 0};
  {
    std::lock_guard<std::mutex> g(CB().lock);
    CB().answer = 1;
  }
  EXPECT_EQ(client.on_message(1000, 0, name, 4), 1);
  {
    std::lock_guard<std::mutex> g(CB().lock);
    // A second, unusual answer shows that the result is the room's own and not a fixed 1.
    CB().answer = 17;
  }
  EXPECT_EQ(client.send_data(name, 4), 17);
  std::lock_guard<std::mutex> g(CB().lock);
  ASSERT_EQ(CB().messages.size(), 1u);
  EXPECT_EQ(CB().messages[0].instance, 9);
  EXPECT_TRUE(CB().messages[0].data.present);
  EXPECT_EQ(CB().messages[0].length, 4u);
  ASSERT_EQ(CB().blocks.size(), 1u);
  EXPECT_EQ(CB().blocks[0].data, std::vector<uint8_t>(name, name + 4));
  EXPECT_TRUE(has(problem_log(), "sink on message: 0x3e8, 0, "));
}

TEST_F(SkylentRpc, ExplicitDestroyTwiceAndRundownOfTheLastInstanceSetsTheExitEvent) {
  serve_callbacks();
  // Called directly and not through a connection, so no rundown would ever clean this instance up.
  if_skylent* h = skylent_rpc::if_skylent_create(::getpid(), 3);
  ASSERT_NE(h, nullptr);
  // Keeps the old pointer value, which the test passes on but never dereferences.
  if_skylent* copy = h;
  EXPECT_EQ(skylent_rpc::if_skylent_destroy(&h), 1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(skylent_rpc::if_skylent_destroy(&h), 0);
  EXPECT_EQ(skylent_rpc::if_skylent_destroy(&copy), 0) << "no longer registered";
  EXPECT_NE(copy, nullptr) << "an unknown handle is left as it is";

  const std::string name = "skylent_exit_" + std::to_string(::getpid());
  auto ev = plat::sync::named_event::create(name, true, false);
  ASSERT_TRUE(ev);
  // The slot gets its own handle to the event; ev stays with the test to watch it.
  skylent_rpc::store_exit_event(plat::sync::named_event::open(name));
  EXPECT_FALSE(ev->is_set()) << "an explicit destroy of the last instance ends nothing";

  // Two clients: the first one's connection ends, only its instance is run down.
  auto first = bind();
  auto second = bind();
  context_handle c1, c2;
  std::vector<block> out;
  ASSERT_EQ(call(*first, wire::proc_create, &c1, wire::encode_long(1), &out), 0);
  ASSERT_EQ(call(*second, wire::proc_create, &c2, wire::encode_long(2), &out), 0);
  J().take();
  // Closing the connection starts the rundown on the server's side, so the result has to be waited
  // for.
  first.reset();
  ASSERT_TRUE(tqn::test::wait_until([] { return skylent_rpc::instance_count() == 1 && J().ends_with("destroy"); }, 60));
  // Unlike an explicit destroy, a rundown stops the instance first.
  EXPECT_EQ(J().take(), (std::vector<std::string>{"stop", "destroy"}));
  EXPECT_FALSE(ev->is_set());
  EXPECT_TRUE(has(problem_log(), "rundown: "));
  EXPECT_EQ(small(*second, wire::proc_start, &c2, wire::encode_long(0)), 1);
  second.reset();
  EXPECT_EQ(ev->wait(60000), plat::sync::wait_object_0);
  EXPECT_EQ(skylent_rpc::instance_count(), 0u);

  // Once taken from its slot, nothing sets it again.
  ev->reset();
  // Clearing the event first makes the last check meaningful, as the rundown above had set it.
  auto taken = skylent_rpc::take_exit_event();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(skylent_rpc::set_exit_event());
  EXPECT_FALSE(ev->is_set());
}

// A client (the room program, attached to this process) dies while its start is held inside
// the instance: its calls run one at a time, so the rundown comes only after that start returns,
// and then stops and destroys the instance.
TEST_F(SkylentRpc, AClientKilledWhileItsStartIsHeldIsRunDownAfterTheCallReturns) {
  recording_instance::held_start_entered().reset();
  recording_instance::held_start_release().reset();
  const std::string out = tqn::test::peer_dir("room") + "/room.out";
  tqn::test::peer_t room(ROOM_PROGRAM, {"--attach=" + std::to_string(::getpid()), "--instance=6",
                                        "--flags=" + std::to_string(recording_instance::kHeldStart)},
                         out, out + ".err");
  ASSERT_TRUE(room.started());
  // Also ends when the room program exits, so a failed start is reported at once and not after 120
  // seconds.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    return recording_instance::held_start_entered().is_set() || !room.running();
  }, 120));
  ASSERT_TRUE(recording_instance::held_start_entered().is_set())
      << tqn::test::read_file(out) << tqn::test::read_file(out + ".err");
  EXPECT_TRUE(room.wait_output("room: 769 created: skylent pid " + std::to_string(::getpid())));
  // SIGKILL leaves the room no chance to stop or destroy its instance, so only the rundown can.
  ASSERT_TRUE(room.signal(SIGKILL));
  ASSERT_TRUE(room.wait_exit(60));
  // The connection is gone, but its start still runs: the instance stays.
  EXPECT_EQ(skylent_rpc::instance_count(), 1u);
  EXPECT_FALSE(has(problem_log(), "rundown: "));
  recording_instance::held_start_release().set();
  ASSERT_TRUE(tqn::test::wait_until([] { return skylent_rpc::instance_count() == 0 && J().ends_with("destroy"); }, 60));
  EXPECT_EQ(J().take(), (std::vector<std::string>{"create", "start " + std::to_string(recording_instance::kHeldStart),
                                                  "stop", "destroy"}));
  EXPECT_TRUE(has(problem_log(), "rundown: "));
}

}  // namespace

// The share proxy's data connection without sockets, on the fake clock: the receive pipeline's
// build and teardown orders against the doubles, a failure at each step, render attachment,
// the audio queue and the audio/video synchronisation rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "skylent/server/asproxy_server.h"
#include "skylent/server/tests/asproxy_doubles.h"
#include "tools/testing/clock_thread.h"
#include "tools/testing/hex.h"

namespace {

using asproxy_test::log_copy;

// Type 5: a QoS header of media index 1, then an RTP packet of payload type 113 with 10 bytes.
std::vector<uint8_t> audio_message(uint16_t seq, uint32_t ts) {
  char hex[128];
  std::snprintf(hex, sizeof hex, "05" "0400%04x0000000000" "80f1%04x%08x00004321" "00112233445566778899", seq, seq, ts);
  return tqn::test::from_hex(hex);
}
// Type 6: a sender report (NTP 1 s, RTP time stamp ts).
std::vector<uint8_t> sender_report(uint32_t ts) {
  char hex[128];
  std::snprintf(hex, sizeof hex, "06" "80c8000600004321" "0000000100000000" "%08x" "0000000000000000", ts);
  return tqn::test::from_hex(hex);
}

std::vector<std::string> only(const std::vector<std::string>& log, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    for (const std::string& p : prefixes)
      if (l.rfind(p, 0) == 0) {
        out.push_back(l);
        break;
      }
  return out;
}

class AsproxyPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    asproxy_test::reset_log();
    asproxy_test::g_fail.clear();
    Pelam::SetDSSessionCreator(&asproxy_test::create_session);
    asproxy::set_playout_factory(&asproxy_test::create_engine, &asproxy_test::destroy_engine);
    server_ = new asproxy_server(clock_.thread());
    data_ = new asproxy_data_adaptor(server_.get());
  }
  void TearDown() override {
    data_->teardown_pipeline();
    data_.reset();
    server_.reset();
    asproxy::set_playout_factory(nullptr, nullptr);
    Pelam::SetDSSessionCreator(nullptr);
    EXPECT_EQ(asproxy_test::g_live.load(), 0);
  }
  void feed(const std::vector<uint8_t>& m) { data_->dispatch(m.data(), m.size()); }

  tqn::test::clock_thread clock_;
  tqn::ref_auto_ptr<asproxy_server> server_;
  tqn::ref_auto_ptr<asproxy_data_adaptor> data_;
};

TEST_F(AsproxyPipeline, BuildAndTeardownOrders) {
  server_->set_audio_device_idx(3);
  ASSERT_TRUE(data_->build_pipeline(1, 1));
  EXPECT_EQ(only(log_copy(), {"session", "channel", "engine"}),
            (std::vector<std::string>{"session.create", "channel.create 4660 0", "channel.fec 2 110", "channel.connect",
                                      "engine.create", "engine.init 0", "engine.mode 1", "engine.delay 300 1000",
                                      "engine.device 3", "engine.start"}));
  asproxy_test::reset_log();
  data_->teardown_pipeline();
  EXPECT_EQ(only(log_copy(), {"session", "channel", "engine"}),
            (std::vector<std::string>{"engine.stop", "engine.terminate", "engine.destroy", "channel.release",
                                      "session.release"}));
  asproxy_test::reset_log();
  data_->teardown_pipeline();  // twice: nothing
  EXPECT_TRUE(log_copy().empty());
  // Push mode (not played locally): the engine is silent and no device is chosen.
  ASSERT_TRUE(data_->build_pipeline(1, 0));
  EXPECT_EQ(only(log_copy(), {"engine.init", "engine.device"}), std::vector<std::string>{"engine.init 1"});
}

TEST_F(AsproxyPipeline, WithoutShareAudioNoEngine) {
  ASSERT_TRUE(data_->build_pipeline(0, 1));
  EXPECT_EQ(asproxy_test::log_count("engine"), 0u);
  feed(audio_message(1, 960));
  EXPECT_EQ(data_->audio_queue_length(), 0u);
}

class AsproxyPipelineFailure : public AsproxyPipeline, public ::testing::WithParamInterface<const char*> {};

TEST_P(AsproxyPipelineFailure, AStepThatFailsLeavesNothing) {
  asproxy_test::g_fail = GetParam();
  EXPECT_FALSE(data_->build_pipeline(1, 1));
  EXPECT_FALSE(data_->has_pipeline());
  EXPECT_EQ(asproxy_test::g_live.load(), 0);
  // Packets find no node and are dropped.
  feed(audio_message(1, 960));
  const std::vector<uint8_t> cursor = tqn::test::from_hex("030102");
  feed(cursor);
  EXPECT_EQ(asproxy_test::log_count("cursor"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, AsproxyPipelineFailure, ::testing::Values("session", "channel", "fec", "engine"));

TEST_F(AsproxyPipeline, AudioQueueDropsTheOldestBeyondItsBound) {
  ASSERT_TRUE(data_->build_pipeline(1, 1));
  for (uint16_t i = 0; i < 501; ++i) feed(audio_message(i, i * 960u));
  EXPECT_EQ(data_->audio_queue_length(), 500u);
  data_->on_lack_of_data();
  EXPECT_EQ(data_->audio_queue_length(), 0u);
  const std::vector<std::string> inserts = only(log_copy(), {"insert"});
  ASSERT_EQ(inserts.size(), 500u);
  EXPECT_EQ(inserts.front(), "insert 1 0 113 10");  // the oldest went; no report yet: time 0
}

// The synchronisation rules, pull by pull on the fake clock: {ms since the previous pull,
// engine active, expected sync-ready, expected segments, expected disabled flag}.
struct pull_step {
  uint32_t advance;
  uint32_t active;
  uint8_t ready;
  uint32_t segments;
  uint8_t disabled;
};

TEST_F(AsproxyPipeline, AudioVideoSynchronisationRules) {
  ASSERT_TRUE(data_->build_pipeline(1, 1));
  asproxy_test::engine_double* engine = asproxy_test::g_engine;
  ASSERT_NE(engine, nullptr);
  // Before a report: capture time 0, and no rule runs.
  feed(audio_message(1, 960));
  EXPECT_EQ(data_->on_lack_of_data(), -1);
  feed(sender_report(960));
  feed(audio_message(2, 1920));
  asproxy_test::reset_log();
  data_->on_lack_of_data();
  EXPECT_EQ(only(log_copy(), {"tomillis", "insert"}),
            (std::vector<std::string>{"tomillis 1000 960 113", "insert 2 1020 113 10"}));
  engine->position = 1500;
  const std::vector<pull_step> steps = {
      {5000, 1, 0, 0, 1},  // exactly 5000 ms after the report: not yet ready
      {1, 1, 1, 3, 1},     // ready: the first run sets 3 segments
      {300, 1, 1, 3, 1},   // 300 ms is not more than 300
      {1, 1, 1, 4, 1},
      {301, 1, 1, 5, 1},
      {301, 1, 1, 6, 0},   // above 5: enabled
      {701, 0, 1, 0, 0},   // more than 700 ms without activity: count back to 0
      {2299, 0, 1, 0, 0},  // 3000 ms without activity: not yet disabled
      {1, 0, 1, 0, 1},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    clock_.clock().advance_ms(steps[i].advance);
    engine->active = steps[i].active;
    feed(audio_message(static_cast<uint16_t>(10 + i), 960u * static_cast<uint32_t>(10 + i)));
    asproxy_test::reset_log();
    EXPECT_EQ(data_->on_lack_of_data(), -1);
    EXPECT_EQ(data_->audio_queue_length(), 0u) << i;
    EXPECT_EQ(data_->sync_ready(), steps[i].ready) << i;
    EXPECT_EQ(data_->active_audio_segments(), steps[i].segments) << i;
    EXPECT_EQ(data_->av_sync_disabled(), steps[i].disabled) << i;
    if (steps[i].ready) {
      // 1500 ms as a 64-bit NTP value: 1 s and 0.5 x 2^32.
      EXPECT_EQ(only(log_copy(), {"clock"}), std::vector<std::string>{"clock " + std::to_string((1ull << 32) + (1ull << 31))})
          << i;
    }
  }
}

TEST_F(AsproxyPipeline, RendersAttachToTheTee) {
  class render_double final : public Pelam::IVideoInput {
   public:
    Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override {
      if (!ppv) return PELAM_E_POINTER;
      if (iid == Pelam::IVideoInput::kIID || iid == Pelam::ITqnUnknown::kIID) {
        *ppv = static_cast<Pelam::IVideoInput*>(this);
        return PELAM_OK;
      }
      *ppv = nullptr;
      return PELAM_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    Pelam::HRESULT Receive(Pelam::IVideoFrame*, uint32_t, const Pelam::VideoFrameExtraInfo*) override { return PELAM_OK; }
  } render;
  // Without a tee an attach only logs; with one the render joins the tee.
  data_->attach_render(&render);
  ASSERT_TRUE(data_->build_pipeline(0, 1));
  data_->attach_render(&render);
  data_->detach_render(&render);
  data_->attach_render(&render);
  data_->teardown_pipeline();
  data_->detach_render(&render);
}

}  // namespace

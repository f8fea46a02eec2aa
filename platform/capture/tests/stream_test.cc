// Streaming through capture graphs: connection and allocator negotiation, the run state, the
// streaming thread of test-pattern devices, RenderStream with the system Motion JPEG decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/capture/filters.h"
#include "platform/capture/testing/v4l2_scripted.h"

namespace cap = plat::capture;

namespace {

// A renderer that keeps a copy of each sample it gets, taking the types of one subtype.
class Recorder final : public cap::video_renderer_base {
 public:
  Recorder(cap::guid major, cap::guid subtype) : video_renderer_base(cap::guid{}), major_(major), subtype_(subtype) {}
  // A default guid as the wanted subtype accepts every subtype; the major type must match in any
  // case.
  cap::hresult check_media_type(const cap::am_media_type* type) override {
    return type->majortype == major_ && (subtype_ == cap::guid{} || type->subtype == subtype_) ? cap::s_ok
                                                                                                : cap::vfw_e_type_not_accepted;
  }
  cap::hresult do_render_sample(cap::media_sample* sample) override {
    uint8_t* data = nullptr;
    sample->get_pointer(&data);
    int64_t start = 0, end = 0;
    sample->get_time(&start, &end);
    std::lock_guard<std::mutex> lock(m_);
    // The bytes are copied because the sample goes back to its allocator after this call and its
    // memory is used again. The actual data length counts, not the buffer's full size.
    samples_.emplace_back(data, data + sample->get_actual_data_length());
    times_.push_back(start);
    cv_.notify_all();
    return cap::s_ok;
  }
  // Returns true once at least n samples have arrived, at once if they already have, and false
  // after 20 seconds. More than n may be there by the time the caller looks.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return samples_.size() >= n; });
  }
  // Returns a copy, so the caller can walk through it without holding the lock. Samples and Times
  // lock separately: stop the graph first if the two lists must have the same length.
  std::vector<std::vector<uint8_t>> Samples() {
    std::lock_guard<std::mutex> lock(m_);
    return samples_;
  }
  std::vector<int64_t> Times() {
    std::lock_guard<std::mutex> lock(m_);
    return times_;
  }
  cap::mem_allocator* Allocator() { return input_ ? input_->allocator() : nullptr; }

 private:
  cap::guid major_, subtype_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> samples_;
  std::vector<int64_t> times_;
};

class PlatCaptureStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());
    cap::set_alsa_listing_for_testing(false);
    cap::clear_test_devices();
    cap::clear_injections();
    // Read last, so the baseline is free of leftovers from earlier tests.
    live_ = cap::live_objects();
  }
  void TearDown() override {
    cap::clear_test_devices();
    cap::clear_injections();
    EXPECT_EQ(cap::live_objects(), live_);
  }
  // The first device of a category bound as a filter, added to a fresh graph.
  void Build(const cap::guid& category) {
    ASSERT_EQ(cap::co_create_instance(cap::clsid_filter_graph, nullptr, cap::clsctx_inproc_server, cap::iid_filter_graph,
                                      reinterpret_cast<void**>(&graph_)),
              cap::s_ok);
    ASSERT_EQ(cap::co_create_instance(cap::clsid_capture_graph_builder2, nullptr, cap::clsctx_inproc_server,
                                      cap::iid_capture_graph_builder2, reinterpret_cast<void**>(&builder_)),
              cap::s_ok);
    // The builder needs its graph before it can render or connect anything.
    builder_->set_filtergraph(graph_);
    cap::create_dev_enum* devices = nullptr;
    ASSERT_EQ(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server,
                                      cap::iid_create_dev_enum, reinterpret_cast<void**>(&devices)),
              cap::s_ok);
    cap::enum_moniker* monikers = nullptr;
    // Demands s_ok because a category without devices answers s_false with a null enumerator, so
    // the device must be registered before Build is called.
    ASSERT_EQ(devices->create_class_enumerator(category, &monikers, 0), cap::s_ok);
    cap::moniker* m = nullptr;
    uint32_t got = 0;
    ASSERT_EQ(monikers->next(1, &m, &got), cap::s_ok);
    ASSERT_EQ(m->bind_to_object(nullptr, nullptr, cap::iid_base_filter, reinterpret_cast<void**>(&source_)), cap::s_ok);
    // The filter has its own reference in source_, so the objects that led to it can go.
    m->release();
    monikers->release();
    devices->release();
    // Audio sources get this name too; it is the one that appears in the graph listings.
    ASSERT_EQ(graph_->add_filter(source_, u"Camera"), cap::s_ok);
  }
  // Every test that calls Build must end with this, since the fixture's TearDown expects all
  // objects to be gone. Streaming stops before anything is released. Stopping again after a test's
  // own stop does no harm, and pointers that were never set are skipped.
  void TearDownGraph() {
    if (control_) control_->stop(), control_->release();
    if (source_) source_->release();
    if (builder_) builder_->release();
    if (graph_) graph_->release();
    control_ = nullptr, source_ = nullptr, builder_ = nullptr, graph_ = nullptr;
  }
  // Call it once for each graph: control_ holds the queried reference until TearDownGraph, and a
  // second call would overwrite it. To run again, use control_->run().
  void Run() {
    ASSERT_EQ(graph_->query_interface(cap::iid_media_control, reinterpret_cast<void**>(&control_)), cap::s_ok);
    ASSERT_EQ(control_->run(), cap::s_ok);
  }
  int live_ = 0;
  cap::filter_graph* graph_ = nullptr;
  cap::capture_graph_builder2* builder_ = nullptr;
  cap::base_filter* source_ = nullptr;
  cap::media_control* control_ = nullptr;
};

// A camera with a single type, so the connection has no other format to fall back on. The interval
// is 333333 units of 100 ns, about 30 frames a second.
cap::test_device CameraOf(cap::guid subtype, int w, int h) {
  cap::test_device d;
  d.friendly_name = u"Pattern";
  d.device_path = u"\\\\?\\usb#vid_046d&pid_0853#1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  d.media_types.push_back({subtype, w, h, 333333, false, 0, std::nullopt});
  return d;
}

TEST_F(PlatCaptureStreamTest, PatternFramesReachTheRendererInOrderWithTheirTimes) {
  cap::add_test_device(CameraOf(cap::mediasubtype_yuy2, 640, 480));
  Build(cap::clsid_video_input_device_category);
  // The test keeps the reference from new beside the graph's own, so the samples stay readable
  // after the stop until recorder->release().
  auto* recorder = new Recorder(cap::mediatype_video, cap::mediasubtype_yuy2);
  ASSERT_EQ(graph_->add_filter(recorder, u"Recorder"), cap::s_ok);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, nullptr, recorder),
            cap::s_ok);
  const auto listing = cap::list_graph(graph_);
  EXPECT_EQ(listing.connections, std::vector<std::string>{"Camera.Capture -> Recorder.In YUY2 640x480"});
  Run();
  ASSERT_TRUE(recorder->WaitFor(4));
  // Stopping first keeps the two lists below from growing between the two calls.
  control_->stop();
  const auto samples = recorder->Samples();
  const auto times = recorder->Times();
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i].size(), 640u * 480 * 2);
    std::vector<uint8_t> luma(640 * 16);
    // YUY2 stores Y U Y V, so the brightness of pixel x is at byte 2 * x. The first 16 rows are
    // enough to read the number.
    for (size_t x = 0; x < luma.size(); ++x) luma[x] = samples[i][2 * x];
    // The number drawn in the picture must equal the position, which shows that no frame was lost,
    // repeated or swapped.
    EXPECT_EQ(cap::read_test_pattern_number(luma.data(), 640, 640), i);
    // Times start at zero and follow the nominal interval: frame 3 starts at exactly 999999, in
    // units of 100 ns.
    EXPECT_EQ(times[i], int64_t(i) * 333333);
  }
  recorder->release();
  TearDownGraph();
}

TEST_F(PlatCaptureStreamTest, RenderStreamPutsTheSystemDecoderBeforeAnRgbRenderer) {
  auto camera = CameraOf(cap::mediasubtype_mjpg, 320, 240);
  camera.media_types[0].jpeg_subsampling = 2;
  cap::add_test_device(camera);
  Build(cap::clsid_video_input_device_category);
  // The renderer takes only RGB24 and the camera gives only Motion JPEG, so they can't connect
  // directly and render_stream has to find a decoder.
  auto* recorder = new Recorder(cap::mediatype_video, cap::mediasubtype_rgb24);
  ASSERT_EQ(graph_->add_filter(recorder, u"Recorder"), cap::s_ok);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, nullptr, recorder),
            cap::s_ok);
  const auto listing = cap::list_graph(graph_);
  // The decoder comes last because render_stream added it after the two filters of the test.
  EXPECT_EQ(listing.filters, (std::vector<std::u16string>{u"Camera", u"Recorder", u"MJPEG Decompressor"}));
  EXPECT_EQ(listing.connections, (std::vector<std::string>{"Camera.Capture -> MJPEG Decompressor.XForm In MJPG 320x240",
                                                           "MJPEG Decompressor.XForm Out -> Recorder.In RGB24 320x240"}));
  Run();
  ASSERT_TRUE(recorder->WaitFor(3));
  control_->stop();
  const auto samples = recorder->Samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    // A row is 320 * 3 = 960 bytes, already a multiple of four, so there is no padding between
    // rows.
    ASSERT_EQ(samples[i].size(), 320u * 240 * 3);
    // Bottom-up: picture row y is memory row 239 - y.
    std::vector<uint8_t> luma(320 * 16);
    // The + 1 picks the middle byte of each B, G, R triple, and green serves as brightness here.
    // The top left pixel is read from byte 239 * 960 + 1 = 229441.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 320; ++x) luma[size_t(y * 320 + x)] = samples[i][size_t((239 - y) * 960 + 3 * x + 1)];
    EXPECT_EQ(cap::read_test_pattern_number(luma.data(), 320, 320), i);
  }
  recorder->release();
  TearDownGraph();
}

TEST_F(PlatCaptureStreamTest, StoppingAndRunningAgainStartsANewStream) {
  cap::add_test_device(CameraOf(cap::mediasubtype_i420, 160, 120));
  Build(cap::clsid_video_input_device_category);
  cap::base_filter* renderer = nullptr;
  ASSERT_EQ(cap::co_create_instance(cap::clsid_null_renderer, nullptr, cap::clsctx_inproc_server, cap::iid_base_filter,
                                    reinterpret_cast<void**>(&renderer)),
            cap::s_ok);
  ASSERT_EQ(graph_->add_filter(renderer, u"NULL Renderer"), cap::s_ok);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, nullptr, renderer),
            cap::s_ok);
  Run();
  cap::filter_state state;
  // A timeout of zero asks for the state without waiting, so the graph must already be running
  // when run() returns.
  EXPECT_EQ(control_->get_state(0, &state), cap::s_ok);
  EXPECT_EQ(state, cap::state_running);
  EXPECT_EQ(control_->stop(), cap::s_ok);
  // The same connected graph must run a second time without being built anew.
  EXPECT_EQ(control_->run(), cap::s_ok);
  EXPECT_EQ(control_->stop(), cap::s_ok);
  renderer->release();
  TearDownGraph();
}

TEST_F(PlatCaptureStreamTest, ToneMicrophoneSendsBuffersOfTheSuggestedSize) {
  cap::test_device mic;
  mic.audio = true;
  mic.friendly_name = u"Tone";
  mic.audio_formats = {{2, 48000, 16}};
  cap::add_test_device(mic);
  Build(cap::clsid_audio_input_device_category);
  cap::pin* capture = nullptr;
  ASSERT_EQ(builder_->find_pin(source_, cap::pindir_output, &cap::pin_category_capture, &cap::mediatype_audio, 1, 0,
                               &capture),
            cap::s_ok);
  cap::am_buffer_negotiation* negotiation = nullptr;
  ASSERT_EQ(capture->query_interface(cap::iid_am_buffer_negotiation, reinterpret_cast<void**>(&negotiation)), cap::s_ok);
  // Negative values leave the choice to the filters. 1920 bytes are 10 ms of sound: 48000 frames *
  // 4 bytes / 100.
  const cap::allocator_properties suggestion{-1, 1920, 4, -1};
  // The suggestion must come before the connection, because the allocator's properties are settled
  // while the pins connect.
  ASSERT_EQ(negotiation->suggest_allocator_properties(&suggestion), cap::s_ok);
  auto* recorder = new Recorder(cap::mediatype_audio, cap::guid{});
  ASSERT_EQ(graph_->add_filter(recorder, u"Recorder"), cap::s_ok);
  // The source is the pin itself, so no category or type is needed to look for one.
  ASSERT_EQ(builder_->render_stream(nullptr, nullptr, capture, nullptr, recorder), cap::s_ok);
  cap::allocator_properties agreed{};
  // There are agreed properties to read only now that the pin is connected.
  ASSERT_EQ(negotiation->get_allocator_properties(&agreed), cap::s_ok);
  EXPECT_EQ(agreed.buffer_size, 1920);
  EXPECT_EQ(agreed.align, 4);
  Run();
  ASSERT_TRUE(recorder->WaitFor(10));
  control_->stop();
  // 1 kHz: two sign changes a millisecond in the left channel.
  std::vector<int16_t> left;
  for (const auto& s : recorder->Samples()) {
    // A stereo frame is four bytes, low byte first: bytes 0 and 1 are the left sample, 2 and 3 the
    // right one, which is skipped. The bound leaves out an incomplete frame at the end.
    for (size_t i = 0; i + 3 < s.size(); i += 4) left.push_back(int16_t(s[i] | s[i + 1] << 8));
  }
  int changes = 0;
  // Zero counts as positive, so a sample that is exactly zero does not add a second change to one
  // crossing.
  for (size_t i = 1; i < left.size(); ++i) changes += (left[i - 1] < 0) != (left[i] < 0);
  // 48 samples make a millisecond. Ten buffers of 480 frames are 4800 samples or 100 ms, in which
  // about 200 changes are expected; the tolerance allows 5 more or fewer.
  const double ms = double(left.size()) / 48.0;
  EXPECT_NEAR(changes / ms, 2.0, 0.05);
  const auto times = recorder->Times();
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
  negotiation->release();
  capture->release();
  recorder->release();
  TearDownGraph();
}

// An allocator refuses new properties while committed and hands out nothing once decommitted.
TEST_F(PlatCaptureStreamTest, AllocatorStates) {
  // Adds nothing to the base; it only gives the test a concrete allocator to create without any
  // pins.
  struct Owner final : cap::memory_allocator {};
  auto* a = new Owner;
  // Two buffers of 100 bytes, with alignment 1 and no prefix.
  cap::allocator_properties want{2, 100, 1, 0}, got{};
  cap::media_sample* s = nullptr;
  // Without properties there is no size to allocate, so commit must refuse.
  EXPECT_EQ(a->commit(), cap::vfw_e_size_not_set);
  // Zero is no valid alignment; 1 is the value for none.
  const cap::allocator_properties zero_align{2, 100, 0, 0};
  EXPECT_EQ(a->set_properties(&zero_align, &got), cap::vfw_e_badalign);
  ASSERT_EQ(a->set_properties(&want, &got), cap::s_ok);
  ASSERT_EQ(a->commit(), cap::s_ok);
  EXPECT_EQ(a->set_properties(&want, &got), cap::vfw_e_already_committed);
  ASSERT_EQ(a->get_buffer(&s, nullptr, nullptr, 0), cap::s_ok);
  EXPECT_EQ(s->get_size(), 100);
  // The data length may not go beyond the 100 bytes of the buffer.
  EXPECT_EQ(s->set_actual_data_length(101), cap::vfw_e_buffer_overflow);
  a->decommit();
  // One sample is still out, so the memory can't be replaced yet. The error differs from the one
  // given while committed.
  EXPECT_EQ(a->set_properties(&want, &got), cap::vfw_e_buffers_outstanding);
  s->release();
  // A decommitted allocator must answer with an error at once instead of waiting for a free
  // buffer.
  EXPECT_EQ(a->get_buffer(&s, nullptr, nullptr, 0), cap::vfw_e_not_committed);
  a->release();
}

// A V4L2 camera streams its queued driver buffers: each filled buffer becomes one sample, in the
// driver's order, and the mapped buffers are given back when the graph stops.
TEST_F(PlatCaptureStreamTest, V4l2CameraBuffersBecomeSamples) {
  // Must come before Build, which enumerates the devices through these calls.
  cap::set_v4l2_calls_for_testing(&cap::fixtures::scripted_uvc_camera());
  Build(cap::clsid_video_input_device_category);
  cap::am_stream_config* config = nullptr;
  ASSERT_EQ(builder_->find_interface(&cap::pin_category_capture, &cap::mediatype_video, source_,
                                     cap::iid_am_stream_config, reinterpret_cast<void**>(&config)),
            cap::s_ok);
  cap::test_media_type yuyv;
  yuyv.subtype = cap::mediasubtype_yuy2;
  yuyv.width = 640;
  yuyv.height = 480;
  cap::am_media_type* type = nullptr;
  // The camera's first type is YUYV 640x480 at 30 frames a second.
  ASSERT_EQ(config->get_format(&type), cap::s_ok);
  ASSERT_EQ(type->subtype, cap::mediasubtype_yuy2);
  // Setting the type just read fixes 640x480 YUYV on the pin before it is connected. The local
  // copy can then be deleted.
  ASSERT_EQ(config->set_format(type), cap::s_ok);
  cap::delete_media_type(type);
  config->release();
  auto* recorder = new Recorder(cap::mediatype_video, cap::mediasubtype_yuy2);
  ASSERT_EQ(graph_->add_filter(recorder, u"Recorder"), cap::s_ok);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, nullptr, recorder),
            cap::s_ok);
  // The scripted kernel never restarts its counter, so the number of the first buffer is whatever
  // has been reached by now. It must be read before Run, under the lock that the streaming calls
  // use.
  const uint32_t first = [] {
    std::lock_guard<std::mutex> lock(cap::fixtures::scripted_stream().lock);
    return cap::fixtures::scripted_stream().sequence;
  }();
  Run();
  ASSERT_TRUE(recorder->WaitFor(4));
  control_->stop();
  const auto samples = recorder->Samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i].size(), 640u * 480 * 2);
    uint32_t sequence = 0;
    std::memcpy(&sequence, samples[i].data(), sizeof sequence);
    // Consecutive numbers show that no buffer was dropped or delivered twice.
    EXPECT_EQ(sequence, first + i);
    // The last byte holds the low byte of the number, for example 2 for 258, which shows that the
    // sample was copied to its end.
    EXPECT_EQ(samples[i].back(), uint8_t((first + i) & 0xFF));
  }
  {
    std::lock_guard<std::mutex> lock(cap::fixtures::scripted_stream().lock);
    // Checked before TearDownGraph, so it is the stop alone that must have unmapped the buffers
    // and switched the stream off.
    EXPECT_EQ(cap::fixtures::scripted_stream().mapped, 0);
    EXPECT_FALSE(cap::fixtures::scripted_stream().on);
  }
  recorder->release();
  TearDownGraph();
  // The table of calls is shared by the whole process, so the scripted camera is taken out again.
  cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());
}

// A microphone backed by an ALSA PCM reads its frames from it (ALSA's null PCM gives silence).
TEST_F(PlatCaptureStreamTest, AlsaMicrophoneReadsItsPcm) {
  cap::test_device mic;
  mic.audio = true;
  mic.friendly_name = u"Null PCM";
  mic.alsa_pcm = "null";
  mic.audio_formats = {{2, 48000, 16}};
  cap::add_test_device(mic);
  Build(cap::clsid_audio_input_device_category);
  // A default guid takes any audio subtype.
  auto* recorder = new Recorder(cap::mediatype_audio, cap::guid{});
  ASSERT_EQ(graph_->add_filter(recorder, u"Recorder"), cap::s_ok);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_audio, source_, nullptr, recorder),
            cap::s_ok);
  Run();
  ASSERT_TRUE(recorder->WaitFor(3));
  control_->stop();
  const auto samples = recorder->Samples();
  const auto times = recorder->Times();
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].size(), 1920u);  // 10 ms of 48000 Hz stereo 16-bit
    // 10 ms are 100000 units of 100 ns, so buffer 2 starts at 200000. Exact multiples hold only if
    // time is counted from the frames read and not taken from a clock.
    EXPECT_EQ(times[i], int64_t(i) * 100000);
  }
  recorder->release();
  TearDownGraph();
}

}  // namespace

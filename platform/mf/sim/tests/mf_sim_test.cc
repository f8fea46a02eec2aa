// The simulated media platform module as a caller of the seam sees it.
#include "platform/mf/sim/mf_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "platform/module/module.h"
#include "tools/testing/wait.h"

namespace {

namespace mf = plat::mf;

// The entry points stay null until load fills them in. The caller owns the module handle and
// unloads it.
struct entry_points {
  mf::mf_startup_fn startup = nullptr;
  mf::mf_shutdown_fn shutdown = nullptr;
  mf::mft_enum_ex_fn enum_ex = nullptr;
  mf::mf_create_media_type_fn create_media_type = nullptr;
  mf::mf_create_memory_buffer_fn create_memory_buffer = nullptr;
  mf::mf_create_sample_fn create_sample = nullptr;
  plat::module::module_handle module = nullptr;
};

// Succeeds only when the module loads and all six names resolve. A module that loads with a name
// missing still returns false, and the handle is left in e->module, so the caller has to unload it
// after that kind of failure too.
bool load(entry_points* e) {
  e->module = plat::module::load("mfplat");
  if (e->module == nullptr) return false;
  auto get = [&](const char* n) { return plat::module::symbol(e->module, n); };
  e->startup = reinterpret_cast<mf::mf_startup_fn>(get(mf::mf_startup_name()));
  e->shutdown = reinterpret_cast<mf::mf_shutdown_fn>(get(mf::mf_shutdown_name()));
  e->enum_ex = reinterpret_cast<mf::mft_enum_ex_fn>(get(mf::mft_enum_ex_name()));
  e->create_media_type = reinterpret_cast<mf::mf_create_media_type_fn>(get(mf::mf_create_media_type_name()));
  e->create_memory_buffer = reinterpret_cast<mf::mf_create_memory_buffer_fn>(get(mf::mf_create_memory_buffer_name()));
  e->create_sample = reinterpret_cast<mf::mf_create_sample_fn>(get(mf::mf_create_sample_name()));
  return e->startup && e->shutdown && e->enum_ex && e->create_media_type && e->create_memory_buffer &&
         e->create_sample;
}

// Counts the transform's events as a caller's callback does.
class counting_callback final : public mf::async_callback {
 public:
  // The generator is borrowed: no reference is taken here, so the owner has to keep it alive for
  // as long as events can arrive.
  explicit counting_callback(mf::media_event_generator* g) : gen_(g) {}
  mf::hresult query_interface(const mf::guid&, void**) override { return mf::e_notimpl; }
  // The count is a constant because the fixture's unique_ptr owns the object. References taken by
  // the simulation therefore do not extend its life.
  uint32_t add_ref() override { return 1; }
  uint32_t release() override { return 1; }
  mf::hresult get_parameters(uint32_t* flags, uint32_t* queue) override {
    *flags = 2;
    *queue = mf::mfasync_callback_queue_io;
    return mf::s_ok;
  }
  // Runs on the simulation's work-queue thread while the test thread waits in take. A result that
  // fails or carries no event changes neither counter.
  mf::hresult invoke(mf::async_result* result) override {
    mf::media_event* e = nullptr;
    if (mf::succeeded(gen_->end_get_event(result, &e)) && e != nullptr) {
      uint32_t type = 0;
      e->get_type(&type);
      // end_get_event hands over a reference, which is dropped once the type has been read.
      e->release();
      std::lock_guard<std::mutex> l(mu_);
      if (type == mf::me_transform_need_input) ++need_input;
      if (type == mf::me_transform_have_output) ++have_output;
      // Both counters share one condition variable, so every waiter is woken and checks its own
      // count again.
      cv_.notify_all();
    }
    // One request delivers one event. Without asking again here, counting would stop after the
    // first event.
    return gen_->begin_get_event(this, nullptr);
  }
  // Waits (bounded, real time) until the count is positive and takes one.
  bool take(int* count) {
    std::unique_lock<std::mutex> l(mu_);
    // The count is tested under mu_, so an event that came before the wait is not lost. A missing
    // event fails after 20 seconds instead of hanging the test.
    if (!cv_.wait_for(l, std::chrono::seconds(20), [&] { return *count > 0; })) return false;
    --*count;
    return true;
  }
  int peek(const int* count) {
    std::lock_guard<std::mutex> l(mu_);
    return *count;
  }
  // Events counted but not yet consumed by take. The queue thread writes these, so tests read them
  // through take or peek, which hold mu_.
  int need_input = 0, have_output = 0;

 private:
  mf::media_event_generator* gen_;
  std::mutex mu_;
  std::condition_variable cv_;
};

// Splits an Annex B byte stream at its start codes. For {0, 0, 1, 0x65, 0x88} the 1 at index 2
// follows two zeros, so the result is one unit {5, 3}, as 0x65 & 0x1F is 5, and the longest start
// code is 3.
std::vector<std::pair<int, size_t>> units(const std::vector<uint8_t>& au, int* start_code_len_max) {
  // (nal type, offset of its header) for each unit; the longest start code seen.
  std::vector<std::pair<int, size_t>> out;
  *start_code_len_max = 0;
  // Length of the current run of zeros, which also takes in zeros that end the previous unit. The
  // bytes 0, 0, 0, 1 thus count as a start code of length 4.
  size_t zeros = 0;
  for (size_t i = 0; i < au.size(); ++i) {
    if (au[i] == 0) {
      ++zeros;
      continue;
    }
    // A start code that is the last thing in the data has no header byte after it and yields no
    // unit.
    if (au[i] == 1 && zeros >= 2 && i + 1 < au.size()) {
      *start_code_len_max = std::max<int>(*start_code_len_max, static_cast<int>(zeros) + 1);
      out.push_back({au[i + 1] & 0x1F, i + 1});
    }
    zeros = 0;
  }
  return out;
}

// Drives one transform the way an event-based caller does. SetUp loads and starts the module, Open
// brings a transform to streaming, Set changes codec values, and Frame trades a need-input and a
// have-output event for one access unit. Tests that only enumerate leave out Open.
class MfSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the script and the record, so nothing carries over from an earlier test. Scripts are
    // set after this, in the test body.
    mfsim::install();
    ASSERT_TRUE(load(&ep_));
    ASSERT_EQ(ep_.startup(mf::mf_version, mf::mfstartup_full), mf::s_ok);
  }
  void TearDown() override {
    if (cb_ != nullptr && gen_ != nullptr) {
      // A typed null pointer, so that query knows which interface pointer it fills.
      auto* sd = static_cast<mf::shutdown_iface*>(nullptr);
      if (mf::succeeded(mf::query(t_, mf::iid_shutdown(), &sd))) {
        // The transform is shut down while the callback still exists, since the references the
        // simulation takes on the callback do not keep it alive.
        sd->shutdown();
        sd->release();
      }
    }
    mf::safe_release(&api_);
    mf::safe_release(&gen_);
    mf::safe_release(&t_);
    cb_.reset();
    ep_.shutdown();
    plat::module::unload(ep_.module);
  }

  // Enumerates, activates the first transform and makes it stream w x h.
  void Open(uint32_t w, uint32_t h, uint32_t profile = 100) {
    // Puts a transform into streaming in a fixed order: activate, unlock asynchronous use, start
    // listening for events, set the types, flush, start the stream.
    mf::register_type_info out{mf::mf_media_type_video(), mf::mf_video_format_h264()};
    mf::activate** acts = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(ep_.enum_ex(mf::mft_category_video_encoder(), mf::mft_enum_flag_hardware, nullptr, &out, &acts, &n),
              mf::s_ok);
    ASSERT_GE(n, 1u);
    ASSERT_EQ(acts[0]->activate_object(mf::iid_transform(), reinterpret_cast<void**>(&t_)), mf::s_ok);
    for (uint32_t i = 0; i < n; ++i) acts[i]->release();
    // The array is a separate allocation from the objects in it, so it is freed after each of them
    // has been released.
    mf::free_memory(acts);
    mf::attributes* a = nullptr;
    ASSERT_EQ(t_->get_attributes(&a), mf::s_ok);
    // A Media Foundation asynchronous transform has to be unlocked by its caller before it will
    // stream.
    a->set_uint32(mf::mf_transform_async_unlock(), 1);
    a->release();
    ASSERT_EQ(mf::query(t_, mf::iid_codec_api(), &api_), mf::s_ok);
    ASSERT_EQ(mf::query(t_, mf::iid_media_event_generator(), &gen_), mf::s_ok);
    cb_ = std::make_unique<counting_callback>(gen_);
    // Requested before the stream starts, so the callback is already waiting when the first
    // need-input event is raised.
    ASSERT_EQ(gen_->begin_get_event(cb_.get(), nullptr), mf::s_ok);
    // The size has to be stored before SetTypes, which builds both media types from w_ and h_.
    w_ = w;
    h_ = h;
    SetTypes(profile);
    ASSERT_EQ(t_->process_message(mf::mft_message_command_flush, 0), mf::s_ok);
    ASSERT_EQ(t_->process_message(mf::mft_message_notify_start_of_stream, 0), mf::s_ok);
  }
  // Also called in mid-stream, to answer a stream change and to reconfigure. The output type goes
  // first, as encoder transforms expect it before the input type.
  void SetTypes(uint32_t profile = 100) {
    mf::media_type* o = nullptr;
    ASSERT_EQ(ep_.create_media_type(&o), mf::s_ok);
    o->set_guid(mf::mf_mt_major_type(), mf::mf_media_type_video());
    o->set_guid(mf::mf_mt_subtype(), mf::mf_video_format_h264());
    o->set_uint32(mf::mf_mt_mpeg2_profile(), profile);
    mf::set_attribute_size(o, mf::mf_mt_frame_size(), w_, h_);
    ASSERT_EQ(t_->set_output_type(0, o, 0), mf::s_ok);
    o->release();
    mf::media_type* i = nullptr;
    ASSERT_EQ(ep_.create_media_type(&i), mf::s_ok);
    i->set_guid(mf::mf_mt_major_type(), mf::mf_media_type_video());
    i->set_guid(mf::mf_mt_subtype(), mf::mf_video_format_nv12());
    mf::set_attribute_size(i, mf::mf_mt_frame_size(), w_, h_);
    ASSERT_EQ(t_->set_input_type(0, i, 0), mf::s_ok);
    i->release();
  }
  // The variant type is part of the value: most settings here use the 32-bit default, while CABAC
  // passes vt_bool and the QP passes vt_ui8.
  void Set(const mf::guid& k, uint64_t v, uint16_t vt = mf::vt_ui4) {
    mf::variant var;
    var.vt = vt;
    var.value = v;
    ASSERT_EQ(api_->set_value(k, &var), mf::s_ok);
  }
  // One frame through the events; the access unit, or the failing result.
  mf::hresult Frame(std::vector<uint8_t>* au, uint8_t luma = 128) {
    mf::media_buffer* b = nullptr;
    // NV12 holds a full luma plane and a half-size interleaved chroma plane: 160 x 128 gives 20480
    // + 10240 = 30720 bytes.
    mf::hresult hr = ep_.create_memory_buffer(w_ * h_ * 3 / 2, &b);
    if (mf::failed(hr)) return hr;
    uint8_t* p = nullptr;
    b->lock(&p, nullptr, nullptr);
    std::memset(p, luma, w_ * h_);
    // Chroma at 128 is neutral, so the picture is a flat grey whose brightness is luma.
    std::memset(p + w_ * h_, 128, w_ * h_ / 2);
    b->unlock();
    // A new Media Foundation buffer reports a current length of zero, so the filled size has to be
    // stated.
    b->set_current_length(w_ * h_ * 3 / 2);
    mf::sample* s = nullptr;
    ep_.create_sample(&s);
    s->add_buffer(b);
    // The sample keeps its own reference to the buffer.
    b->release();
    if (!cb_->take(&cb_->need_input)) hr = mf::e_fail;
    if (mf::succeeded(hr)) hr = t_->process_input(0, s, 0);
    s->release();
    if (mf::failed(hr) && hr != mf::mf_e_notaccepting) return hr;
    if (!cb_->take(&cb_->have_output)) return mf::e_fail;
    mf::output_data_buffer ob;
    uint32_t status = 0;
    // A stream change leaves the finished output in the transform. Setting the types again lets
    // the next process_output fetch it, with no second have-output event to wait for.
    for (;;) {
      hr = t_->process_output(0, 1, &ob, &status);
      if (hr != mf::mf_e_transform_stream_change) break;
      if ((ob.status & mf::mft_output_data_buffer_format_change) == 0) return mf::e_fail;
      SetTypes();
    }
    if (mf::failed(hr)) return hr;
    mf::media_buffer* out = nullptr;
    ob.out_sample->convert_to_contiguous_buffer(&out);
    uint32_t len = 0;
    out->lock(&p, nullptr, &len);
    // Copied before unlock, after which the pointer is no longer valid.
    au->assign(p, p + len);
    out->unlock();
    out->release();
    ob.out_sample->release();
    return mf::s_ok;
  }

  entry_points ep_;
  // Open fills this and the next two. Each is a separate reference and is released separately in
  // TearDown.
  mf::transform* t_ = nullptr;
  mf::codec_api* api_ = nullptr;
  mf::media_event_generator* gen_ = nullptr;
  std::unique_ptr<counting_callback> cb_;
  uint32_t w_ = 0, h_ = 0;
};

// Does without the fixture, because it installs and uninstalls the module itself.
TEST(MfSimModule, LoadsOnlyWhileInstalled) {
  mfsim::install();
  entry_points ep;
  ASSERT_TRUE(load(&ep));
  plat::module::unload(ep.module);
  mfsim::uninstall();
  EXPECT_FALSE(load(&ep));
  // load has overwritten the handle released above, so this one belongs to the failed attempt. It
  // is set when the module still loads but its names are gone.
  if (ep.module != nullptr) plat::module::unload(ep.module);
  mfsim::install();
}

TEST_F(MfSim, EnumeratesTheScriptedTransformsByName) {
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().transforms = {{"Intel Quick H.264 Encoder MFT"}, {"NVIDIA H.264 Encoder MFT"}};
  }
  mf::register_type_info out{mf::mf_media_type_video(), mf::mf_video_format_h264()};
  mf::activate** acts = nullptr;
  uint32_t n = 0;
  // Software transforms only: none.
  ASSERT_EQ(ep_.enum_ex(mf::mft_category_video_encoder(), 0, nullptr, &out, &acts, &n), mf::s_ok);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(ep_.enum_ex(mf::mft_category_video_encoder(), mf::mft_enum_flag_hardware, nullptr, &out, &acts, &n),
            mf::s_ok);
  ASSERT_EQ(n, 2u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < n; ++i) {
    char* s = nullptr;
    ASSERT_EQ(acts[i]->get_allocated_string(mf::mft_friendly_name_attribute(), &s, nullptr), mf::s_ok);
    names.emplace_back(s);
    mf::free_memory(s);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Intel Quick H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"}));
  mf::transform* a = nullptr;
  mf::transform* b = nullptr;
  ASSERT_EQ(acts[1]->activate_object(mf::iid_transform(), reinterpret_cast<void**>(&a)), mf::s_ok);
  ASSERT_EQ(acts[1]->activate_object(mf::iid_transform(), reinterpret_cast<void**>(&b)), mf::s_ok);
  // Both calls return the same object, yet each adds a reference, hence the two releases below.
  EXPECT_EQ(a, b);  // one object per activation
  a->release();
  b->release();
  for (uint32_t i = 0; i < n; ++i) acts[i]->release();
  mf::free_memory(acts);
  std::lock_guard<std::mutex> l(mfsim::lock());
  // The second activate_object call adds no entry, and the transform that was only enumerated does
  // not appear.
  EXPECT_EQ(mfsim::last().activated, (std::vector<std::string>{"NVIDIA H.264 Encoder MFT"}));
}

TEST_F(MfSim, EncodesWithDelimitersThreeByteStartCodesAndTheSettings) {
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().prefix_units = true;
  }
  Open(320, 240);
  Set(mf::codecapi_av_enc_video_temporal_layer_count(), 2);
  Set(mf::codecapi_av_enc_slice_control_mode(), 2);
  Set(mf::codecapi_av_enc_slice_control_size(), 5);  // 15 MB rows: 3 slices
  Set(mf::codecapi_av_enc_h264_cabac_enable(), static_cast<uint16_t>(mf::variant_false), mf::vt_bool);
  Set(mf::codecapi_av_enc_common_rate_control_mode(), 3);
  Set(mf::codecapi_av_enc_video_encode_qp(), 30, mf::vt_ui8);
  std::vector<std::vector<uint8_t>> aus(4);
  for (int i = 0; i < 4; ++i) {
    // Forces a key frame in mid-stream, where the two-layer pattern would otherwise put temporal
    // id 1.
    if (i == 3) Set(mf::codecapi_av_enc_video_force_key_frame(), 1);
    ASSERT_EQ(Frame(&aus[i], static_cast<uint8_t>(60 + i * 40)), mf::s_ok) << i;
  }
  EXPECT_TRUE(cb_->take(&cb_->need_input));  // ready for the next frame
  for (int i = 0; i < 4; ++i) {
    int longest = 0;
    auto u = units(aus[i], &longest);
    ASSERT_FALSE(u.empty());
    EXPECT_EQ(longest, 3) << i;
    EXPECT_EQ(u[0].first, 9) << i;  // the delimiter first
    int slices = 0, idr = 0, prefixes = 0;
    for (size_t k = 0; k < u.size(); ++k) {
      const int type = u[k].first;
      if (type == 1 || type == 5) {
        ++slices;
        idr += type == 5;
        // Guards the look back at u[k - 1].
        ASSERT_GE(k, 1u);
        ASSERT_EQ(u[k - 1].first, 14) << "a prefix unit before every slice";
      }
      if (type == 14) {
        ++prefixes;
        const uint8_t tid = aus[i][u[k].second + 1] & 3;
        EXPECT_EQ(tid, i == 3 ? 0 : i % 2) << "frame " << i;  // the pattern restarts at an IDR
      }
      if (type == 8) {
        // Type 8 is a picture parameter set. When its two leading ids are 0 they take one bit
        // each, which makes the entropy coding flag the third bit from the top, bit 5.
        EXPECT_EQ((aus[i][u[k].second + 1] >> 5) & 1, 0) << "CAVLC";
      }
    }
    EXPECT_EQ(slices, 3) << i;
    EXPECT_EQ(prefixes, 3) << i;
    EXPECT_EQ(idr != 0, i == 0 || i == 3) << i;
  }
  std::lock_guard<std::mutex> l(mfsim::lock());
  const mfsim::record& r = mfsim::last();
  EXPECT_TRUE(r.callbacks_on_queue_thread);
  // Four frames take four need-input and four have-output events.
  EXPECT_GE(r.callbacks_invoked, 8);
  EXPECT_EQ(r.rate_control_mode, 3u);
  EXPECT_EQ(r.qp, 30u);
  EXPECT_EQ(r.slice_rows, 5u);
  EXPECT_FALSE(r.cabac);
  EXPECT_EQ(r.idr_frames, 2);
}

TEST_F(MfSim, ScriptedRefusalsStreamChangesAndRawOutput) {
  Open(160, 128);
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().not_accepting = 1;
    mfsim::settings().stream_changes = 1;
    // Replaces one access unit only. The queue is then empty, so the second frame is encoded
    // normally.
    mfsim::settings().raw_outputs.push_back({0, 0, 1, 0x65, 0x88});
  }
  std::vector<uint8_t> au;
  ASSERT_EQ(Frame(&au), mf::s_ok);
  EXPECT_EQ(au, (std::vector<uint8_t>{0, 0, 1, 0x65, 0x88}));
  ASSERT_EQ(Frame(&au), mf::s_ok);
  std::lock_guard<std::mutex> l(mfsim::lock());
  EXPECT_EQ(mfsim::last().not_accepting_answers, 1);
  EXPECT_EQ(mfsim::last().stream_change_answers, 1);
  // The stream-change answer does not count as a frame handed out.
  EXPECT_EQ(mfsim::last().frames_out, 2);
}

// The first frames can be answered without encoding (the cores' probes); the next is libx264's,
// a fresh stream that starts with its key frame.
TEST_F(MfSim, FirstFramesAnsweredWithoutEncodingWhenScripted) {
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    // Set before Open, because the count applies to the first frames of a transform.
    mfsim::settings().unencoded_first_frames = 2;
  }
  Open(320, 240);
  // Two units: 0x09 is type 9, the delimiter, and 0x65 is type 5, an IDR slice.
  const std::vector<uint8_t> fixed{0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x65, 0x88, 0x80};
  std::vector<uint8_t> au;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Frame(&au), mf::s_ok) << i;
    EXPECT_EQ(au, fixed) << i;
  }
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    // Answering with the fixed unit opens no encoder; the first frame that is really encoded does.
    EXPECT_EQ(mfsim::last().encoders_opened, 0);
    EXPECT_EQ(mfsim::last().frames_out, 2);
  }
  ASSERT_EQ(Frame(&au), mf::s_ok);
  int longest = 0;
  bool sps = false, idr = false;
  for (const auto& u : units(au, &longest)) {
    sps |= u.first == 7;
    idr |= u.first == 5;
  }
  EXPECT_TRUE(sps);
  EXPECT_TRUE(idr);
  std::lock_guard<std::mutex> l(mfsim::lock());
  EXPECT_EQ(mfsim::last().encoders_opened, 1);
  EXPECT_EQ(mfsim::last().frames_out, 3);
}

TEST_F(MfSim, StallsAdvanceTheFakeClockAndThrowsReachTheCaller) {
  plat::clock::fake_clock clock;
  Open(160, 128);
  // Taken after Open, so the expected times below add up from here: 2,000,000, then 2,250,000,
  // then 7,250,000 microseconds.
  const uint64_t t0 = clock.now_us();
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().clock = &clock;
    mfsim::settings().reconfigure_stall_us = 2'000'000;
  }
  SetTypes();
  EXPECT_EQ(clock.now_us() - t0, 2'000'000u);
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().slow_frame_us = 250'000;
  }
  std::vector<uint8_t> au;
  ASSERT_EQ(Frame(&au), mf::s_ok);
  EXPECT_EQ(clock.now_us() - t0, 2'250'000u);
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    // The slow-frame delay applies to every frame until cleared, and would add to the stall
    // measured next.
    mfsim::settings().slow_frame_us = 0;
    mfsim::settings().event_stall_us = 5'000'000;
  }
  // The stalled frame is taken but never announced.
  ASSERT_TRUE(cb_->take(&cb_->need_input));
  mf::sample* s = nullptr;
  mf::media_buffer* b = nullptr;
  ep_.create_sample(&s);
  ep_.create_memory_buffer(160 * 128 * 3 / 2, &b);
  s->add_buffer(b);
  b->release();
  EXPECT_EQ(t_->process_input(0, s, 0), mf::s_ok);
  EXPECT_EQ(clock.now_us() - t0, 7'250'000u);
  ASSERT_TRUE(cb_->take(&cb_->need_input));  // the need-input after it still comes
  // peek is used because take would wait its full 20 seconds for an event that must not come.
  EXPECT_EQ(cb_->peek(&cb_->have_output), 0);
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    mfsim::settings().throw_in = mfsim::call::process_input;
  }
  EXPECT_THROW(t_->process_input(0, s, 0), std::runtime_error);
  s->release();
  std::lock_guard<std::mutex> l(mfsim::lock());
  // The clock is a local that dies when the test body returns, while TearDown still calls into the
  // simulation afterwards.
  mfsim::settings().clock = nullptr;
}

TEST_F(MfSim, KeepsItsStateAcrossARestartAndIgnoresForcedKeyFramesWhenScripted) {
  Open(160, 128);
  std::vector<uint8_t> au;
  ASSERT_EQ(Frame(&au), mf::s_ok);  // IDR
  {
    std::lock_guard<std::mutex> l(mfsim::lock());
    // Set before the restart, as it takes effect at the next start of stream.
    mfsim::settings().non_idr_after_restart = 3;
  }
  ASSERT_EQ(t_->process_message(mf::mft_message_notify_end_of_stream, 0), mf::s_ok);
  SetTypes();
  ASSERT_EQ(t_->process_message(mf::mft_message_command_flush, 0), mf::s_ok);
  ASSERT_EQ(t_->process_message(mf::mft_message_notify_start_of_stream, 0), mf::s_ok);
  std::vector<int> idr;
  for (int i = 0; i < 5; ++i) {
    Set(mf::codecapi_av_enc_video_force_key_frame(), 1);
    ASSERT_EQ(Frame(&au), mf::s_ok);
    int longest = 0;
    bool has_idr = false;
    for (auto& [type, at] : units(au, &longest)) has_idr |= type == 5;
    idr.push_back(has_idr);
  }
  // Every frame asks for a key frame. The first three come out as P frames against the state kept
  // from before the restart, and the last two obey.
  EXPECT_EQ(idr, (std::vector<int>{0, 0, 0, 1, 1}));
  std::lock_guard<std::mutex> l(mfsim::lock());
  // Setting the same types again did not reopen the encoder, which is how its reference survived.
  EXPECT_EQ(mfsim::last().encoders_opened, 1);
}

}  // namespace

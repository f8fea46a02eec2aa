// The engine's own capture filters in graphs of test-pattern cameras.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "media/capture/capture_test_support.h"
#include "media/capture/ds_filters.h"

namespace Pelam {
namespace {

// What the grabber's callback saw.
struct Grabbed {
  std::mutex m;
  std::condition_variable cv;
  std::vector<VideoGrabberSample> samples;
  std::vector<uint32_t> numbers;
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return samples.size() >= n; });
  }
};
void RecordGrabbed(VideoGrabberSample* s) {
  auto* g = static_cast<Grabbed*>(s->context);
  uint8_t* data = static_cast<uint8_t*>(s->frameOrData);
  if (s->kind == 1) static_cast<IVideoFrame*>(s->frameOrData)->GetData(&data);
  // The luma of the top rows: every byte for planar types, every second one for YUY2.
  const int step = s->subtype == cap::mediasubtype_yuy2 ? 2 : 1;
  std::vector<uint8_t> luma(size_t(s->width) * 16);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = data[i * step];
  std::lock_guard<std::mutex> lock(g->m);
  g->samples.push_back(*s);
  g->numbers.push_back(cap::read_test_pattern_number(luma.data(), s->width, s->width));
  g->cv.notify_all();
}

// A renderer counting what reaches it.
class CountingRenderer final : public cap::video_renderer_base {
 public:
  CountingRenderer() : video_renderer_base(cap::guid{}) {}
  cap::hresult check_media_type(const cap::am_media_type*) override { return cap::s_ok; }
  cap::hresult do_render_sample(cap::media_sample*) override {
    ++rendered;
    return cap::s_ok;
  }
  std::atomic<int> rendered{0};
};

cap::am_media_type Rgb24(int width, int height) {
  cap::am_media_type t{};
  t.majortype = cap::mediatype_video;
  t.subtype = cap::mediasubtype_rgb24;
  t.formattype = cap::format_videoinfo;
  auto* v = static_cast<cap::video_info_header*>(cap::co_task_mem_alloc(sizeof(cap::video_info_header)));
  std::memset(v, 0, sizeof *v);
  v->bmi_header.bi_width = width;
  v->bmi_header.bi_height = height;
  v->bmi_header.bi_bit_count = 24;
  t.pb_format = reinterpret_cast<uint8_t*>(v);
  t.cb_format = sizeof *v;
  return t;
}

template <class T>
T* As(cap::unknown* object, const cap::guid& iid) {
  T* out = nullptr;
  EXPECT_EQ(object->query_interface(iid, reinterpret_cast<void**>(&out)), cap::s_ok);
  return out;
}

cap::pin* PinOf(cap::base_filter* f, int index) {
  cap::enum_pins* pins = nullptr;
  f->enum_pins(&pins);
  cap::pin* p = nullptr;
  for (int i = 0; i <= index; ++i) {
    if (p) p->release();
    p = nullptr;
    pins->next(1, &p, nullptr);
  }
  pins->release();
  return p;
}

class DsFiltersTest : public CaptureDeviceFixture {
 protected:
  void SetUp() override {
    CaptureDeviceFixture::SetUp();
    ASSERT_GE(CreateVideoFrameAllocator(16, frames_.Receive()), 0);
  }
  void TearDown() override {
    if (control_) control_->stop(), control_->release();
    for (cap::base_filter* f : {source_, grabber_, renderer_, transformer_})
      if (f) f->release();
    if (builder_) builder_->release();
    if (graph_) graph_->release();
    frames_.Release();
    CaptureDeviceFixture::TearDown();
  }
  void Build(const cap::test_device& camera) {
    cap::add_test_device(camera);
    ASSERT_EQ(cap::co_create_instance(cap::clsid_filter_graph, nullptr, cap::clsctx_inproc_server, cap::iid_filter_graph,
                                      reinterpret_cast<void**>(&graph_)),
              cap::s_ok);
    ASSERT_EQ(cap::co_create_instance(cap::clsid_capture_graph_builder2, nullptr, cap::clsctx_inproc_server,
                                      cap::iid_capture_graph_builder2, reinterpret_cast<void**>(&builder_)),
              cap::s_ok);
    builder_->set_filtergraph(graph_);
    cap::create_dev_enum* devices = nullptr;
    cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server, cap::iid_create_dev_enum,
                            reinterpret_cast<void**>(&devices));
    cap::enum_moniker* monikers = nullptr;
    ASSERT_EQ(devices->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_ok);
    cap::moniker* m = nullptr;
    ASSERT_EQ(monikers->next(1, &m, nullptr), cap::s_ok);
    ASSERT_EQ(m->bind_to_object(nullptr, nullptr, cap::iid_base_filter, reinterpret_cast<void**>(&source_)), cap::s_ok);
    m->release();
    monikers->release();
    devices->release();
    ASSERT_EQ(graph_->add_filter(source_, u"Camera"), cap::s_ok);
    ASSERT_EQ(CreateTeskVideoSampleGrabber(graph_, &grabber_), cap::s_ok);
    ASSERT_EQ(CreateTeskNullVideoRenderer(graph_, &renderer_), cap::s_ok);
  }
  ITeskVideoSampleGrabber* Grabber() {
    auto* g = As<ITeskVideoSampleGrabber>(grabber_, IID_ITeskVideoSampleGrabber);
    g->release();  // the filter holds it
    return g;
  }
  void Run() {
    ASSERT_EQ(graph_->query_interface(cap::iid_media_control, reinterpret_cast<void**>(&control_)), cap::s_ok);
    ASSERT_EQ(control_->run(), cap::s_ok);
  }
  CTqnPtr<IVideoFrameAllocator> frames_;
  cap::filter_graph* graph_ = nullptr;
  cap::capture_graph_builder2* builder_ = nullptr;
  cap::base_filter* source_ = nullptr;
  cap::base_filter* grabber_ = nullptr;
  cap::base_filter* renderer_ = nullptr;
  cap::base_filter* transformer_ = nullptr;
  cap::media_control* control_ = nullptr;
};

TEST_F(DsFiltersTest, GrabberWithANegativeHeightTakesOnlyTheTopDownPicture) {
  cap::base_filter* f = nullptr;
  ASSERT_EQ(CreateTeskVideoSampleGrabber(nullptr, &f), cap::s_ok);
  auto* g = As<ITeskVideoSampleGrabber>(f, IID_ITeskVideoSampleGrabber);
  ASSERT_EQ(g->SetAcceptedFormats(640, -480, &cap::mediasubtype_rgb24, 1), cap::s_ok);
  cap::pin* in = PinOf(f, 0);
  struct Case {
    int height;
    cap::hresult accepted;
  };
  for (const Case& c : {Case{-480, cap::s_ok}, Case{480, cap::s_false}}) {
    cap::am_media_type t = Rgb24(640, c.height);
    EXPECT_EQ(in->query_accept(&t), c.accepted) << c.height;
    cap::free_media_type(&t);
  }
  int w = 0;
  EXPECT_EQ(g->GetCurrentFormat(&w, nullptr, nullptr, nullptr), cap::e_fail);  // not connected
  in->release();
  g->release();
  f->release();
}

TEST_F(DsFiltersTest, PicturesReachTheCallbackInEngineFramesWithoutACopy) {
  Build(UsbCamera(u"Pattern", 0x046d, 0x0853));
  Grabbed grabbed;
  ASSERT_EQ(Grabber()->SetFrameAllocator(frames_.get()), cap::s_ok);
  ASSERT_EQ(Grabber()->SetCallback(RecordGrabbed, &grabbed), cap::s_ok);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, grabber_, renderer_),
            cap::s_ok);
  EXPECT_EQ(cap::list_graph(graph_).connections,
            (std::vector<std::string>{"Camera.Capture -> Tesk Video Sample Grabber.Input YUY2 640x480",
                                      "Tesk Video Sample Grabber.Output -> Tesk Null Video Renderer.In YUY2 640x480"}));
  int w = 0, h = 0;
  int64_t interval = 0;
  cap::guid subtype{};
  ASSERT_EQ(Grabber()->GetCurrentFormat(&w, &h, &interval, &subtype), cap::s_ok);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(interval, 333333);
  EXPECT_EQ(subtype, cap::mediasubtype_yuy2);
  Run();
  EXPECT_EQ(Grabber()->SetAcceptedFormats(0, 0, nullptr, 0), cap::e_fail);  // only while stopped
  ASSERT_TRUE(grabbed.WaitFor(3));
  control_->stop();
  std::lock_guard<std::mutex> lock(grabbed.m);
  for (size_t i = 0; i < grabbed.samples.size(); ++i) {
    EXPECT_EQ(grabbed.samples[i].kind, 1);
    EXPECT_EQ(grabbed.samples[i].length, 640 * 480 * 2);
    EXPECT_EQ(grabbed.numbers[i], i);
  }
}

TEST_F(DsFiltersTest, MotionJpegGoesThroughTheTransformerToI420) {
  auto camera = UsbCamera(u"Pattern", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_mjpg, 320, 240, 333333, false, 0, std::nullopt}};
  camera.media_types[0].jpeg_subsampling = 1;  // 4:2:2
  Build(camera);
  ASSERT_EQ(CreateTeskVideoTransformer(graph_, &transformer_), cap::s_ok);
  Grabbed grabbed;
  Grabber()->SetFrameAllocator(frames_.get());
  Grabber()->SetAcceptedFormats(320, 240, &cap::mediasubtype_i420, 1);
  Grabber()->SetCallback(RecordGrabbed, &grabbed);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, grabber_, renderer_),
            cap::s_ok);
  EXPECT_EQ(cap::list_graph(graph_).connections,
            (std::vector<std::string>{
                "Camera.Capture -> Tesk Video Transformer.XForm In MJPG 320x240",
                "Tesk Video Sample Grabber.Output -> Tesk Null Video Renderer.In I420 320x240",
                "Tesk Video Transformer.XForm Out -> Tesk Video Sample Grabber.Input I420 320x240"}));
  auto* t = As<ITeskVideoTransformer>(transformer_, IID_ITeskVideoTransformer);
  EXPECT_EQ(t->PrepareDecoder(), cap::s_ok);
  t->release();
  Run();
  ASSERT_TRUE(grabbed.WaitFor(3));
  control_->stop();
  std::lock_guard<std::mutex> lock(grabbed.m);
  for (size_t i = 0; i < grabbed.samples.size(); ++i) {
    EXPECT_EQ(grabbed.samples[i].kind, 1);
    EXPECT_EQ(grabbed.samples[i].length, 320 * 240 * 3 / 2);
    EXPECT_EQ(grabbed.numbers[i], i);
  }
}

TEST_F(DsFiltersTest, TransformerOffersOneI420Type) {
  cap::base_filter* f = nullptr;
  ASSERT_EQ(CreateTeskVideoTransformer(nullptr, &f), cap::s_ok);
  auto* transformer = static_cast<CTeskVideoTransformer*>(static_cast<cap::filter_base*>(f));
  cap::am_media_type t{};
  EXPECT_EQ(transformer->get_media_type(0, &t), cap::e_unexpected);  // input not connected
  f->release();

  auto camera = UsbCamera(u"Pattern", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_mjpg, 1280, 720, 0, false, 0, std::nullopt}};
  Build(camera);
  ASSERT_EQ(CreateTeskVideoTransformer(graph_, &transformer_), cap::s_ok);
  cap::pin* out = nullptr;
  ASSERT_EQ(builder_->find_pin(source_, cap::pindir_output, &cap::pin_category_capture, &cap::mediatype_video, 1, 0,
                               &out),
            cap::s_ok);
  cap::pin* in = PinOf(transformer_, 0);
  ASSERT_EQ(out->connect(in, nullptr), cap::s_ok);
  transformer = static_cast<CTeskVideoTransformer*>(static_cast<cap::filter_base*>(transformer_));
  EXPECT_EQ(transformer->get_media_type(1, &t), cap::vfw_s_no_more_items);
  EXPECT_EQ(t.pb_format, nullptr);
  EXPECT_EQ(transformer->get_media_type(-1, &t), cap::e_invalidarg);
  ASSERT_EQ(transformer->get_media_type(0, &t), cap::s_ok);
  EXPECT_EQ(t.subtype, cap::mediasubtype_i420);
  const auto* v = reinterpret_cast<const cap::video_info_header*>(t.pb_format);
  EXPECT_EQ(v->bmi_header.bi_size_image, 1280u * 720 * 3 / 2);
  EXPECT_EQ(v->bmi_header.bi_bit_count, 12);
  EXPECT_EQ(v->avg_time_per_frame, 333333);
  EXPECT_EQ(v->dw_bit_rate, 30u * 1382400 * 8);
  EXPECT_EQ(t.sample_size, 1280u * 720 * 3 / 2);
  cap::free_media_type(&t);
  in->release();
  out->release();
}

TEST_F(DsFiltersTest, NullRendererOnlyTakesTheUpstreamAllocator) {
  Build(UsbCamera(u"Pattern", 0x046d, 0x0853));
  cap::pin* in = PinOf(renderer_, 0);
  auto* input = As<cap::mem_input_pin>(in, cap::iid_mem_input_pin);
  cap::mem_allocator* a = nullptr;
  EXPECT_EQ(input->get_allocator(&a), cap::vfw_e_no_allocator);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, nullptr, renderer_),
            cap::s_ok);
  ASSERT_EQ(input->get_allocator(&a), cap::s_ok);
  cap::allocator_properties props{};
  a->get_properties(&props);
  EXPECT_EQ(props.buffer_size, 640 * 480 * 2);  // as the camera decided it
  a->release();
  input->release();
  in->release();
}

TEST_F(DsFiltersTest, AnEmptySampleIsDeliveredWithoutTheCallback) {
  Build(UsbCamera(u"Pattern", 0x046d, 0x0853));
  auto* counter = new CountingRenderer;
  ASSERT_EQ(graph_->add_filter(counter, u"Counter"), cap::s_ok);
  Grabbed grabbed;
  Grabber()->SetFrameAllocator(frames_.get());
  Grabber()->SetCallback(RecordGrabbed, &grabbed);
  ASSERT_EQ(builder_->render_stream(&cap::pin_category_capture, &cap::mediatype_video, source_, grabber_, counter),
            cap::s_ok);
  ASSERT_EQ(graph_->query_interface(cap::iid_media_control, reinterpret_cast<void**>(&control_)), cap::s_ok);
  ASSERT_EQ(control_->pause(), cap::s_ok);  // no streaming thread while paused
  cap::pin* in = PinOf(grabber_, 0);
  auto* input = As<cap::mem_input_pin>(in, cap::iid_mem_input_pin);
  cap::mem_allocator* a = nullptr;
  ASSERT_EQ(input->get_allocator(&a), cap::s_ok);
  cap::media_sample* s = nullptr;
  ASSERT_EQ(a->get_buffer(&s, nullptr, nullptr, 0), cap::s_ok);
  s->set_actual_data_length(0);
  EXPECT_EQ(input->receive(s), cap::s_ok);
  EXPECT_EQ(counter->rendered.load(), 1);
  EXPECT_TRUE(grabbed.samples.empty());
  s->release();
  a->release();
  input->release();
  in->release();
  counter->release();
}

TEST_F(DsFiltersTest, FrameAllocatorPropertiesFollowTheFramePool) {
  auto* a = new CGrabberMediaSampleAllocator(frames_.get());  // pool alignment 16
  struct Case {
    cap::allocator_properties request;
    int max;
    cap::hresult result;
    int32_t size, prefix;
  };
  const Case cases[] = {
      {{2, 1000, 0, 0}, 0, cap::vfw_e_badalign, 0, 0},
      {{2, 1000, 32, 0}, 0, cap::vfw_e_badalign, 0, 0},
      {{2, 1000, 3, 0}, 0, cap::vfw_e_badalign, 0, 0},
      {{2, 1001, 8, 0}, 0, cap::s_ok, 1008, 0},
      {{2, 1001, 8, 5}, 0, cap::s_ok, 1003, 5},
      {{2, 1001, 1, 0}, 500, cap::s_ok, 500, 0},
  };
  for (const Case& c : cases) {
    a->SetMaxBufferSize(c.max);
    cap::allocator_properties got{};
    EXPECT_EQ(a->set_properties(&c.request, &got), c.result);
    if (c.result == cap::s_ok) {
      EXPECT_EQ(got.buffer_size, c.size);
      EXPECT_EQ(got.prefix, c.prefix);
    }
  }
  ASSERT_EQ(a->commit(), cap::s_ok);
  cap::media_sample* s = nullptr;
  ASSERT_EQ(a->get_buffer(&s, nullptr, nullptr, 0), cap::s_ok);
  auto* holder = As<IVideoFrameHolder>(s, IID_IVideoFrameHolder);
  IVideoFrame* frame = nullptr;
  ASSERT_EQ(holder->GetFrame(&frame), cap::s_ok);
  uint8_t* data = nullptr;
  uint8_t* pointer = nullptr;
  frame->GetData(&data);
  s->get_pointer(&pointer);
  EXPECT_EQ(pointer, data);
  uint32_t length = 0;
  frame->GetLength(&length);
  EXPECT_EQ(length, 500u);
  frame->Release();
  holder->release();
  s->release();
  a->decommit();
  a->release();
}

}  // namespace
}  // namespace Pelam

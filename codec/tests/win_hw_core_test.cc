// The Windows hardware decode core over the simulated DXVA2 and Direct3D 11 video decoder
// (simulation only: no GPU is used). x264 streams are decoded by the core with every picture
// submitted to the simulated device, which rebuilds the parameter sets from what the core sent
// and decodes with libavcodec; the pictures read back must equal the software decode of the same
// units. Then the surface description, device and decoder creation, the read-back layouts, the
// faults on the fake clock, and the decoder object through the pool's product table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/avc/picture.h"
#include "codec/hw/hw_dec_pool.h"
#include "codec/hw/lite_parse.h"
#include "codec/hw/win_hw_checks.h"
#include "codec/hw/win_hw_decode_core.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/stream_edit.h"
#include "codec/util/yuv_picture.h"
#include "platform/clock/clock.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/video.h"
#include "platform/gpu/video_sim/video_sim.h"
#include "platform/os/os.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using codec_test::AccessUnit;
using ns_avc::hvqCWinHwDecodeCore;
using ns_avc::hvqNalSlot;

constexpr uint32_t kDevice = 0xFFCD, kException = 0xFFC9, kTimeOut = 0xFBCB, kNoSurface = 0xFF4E;

struct Stream {
  std::vector<AccessUnit> aus;
};

Stream Encode(const std::string& name, int width, int height, int frames, const std::string& x264_args) {
  Stream st;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string src = tqn::test::tmp_path(name + ".yuv");
  const std::string out = tqn::test::tmp_path(name + ".264");
  if (tqn::test::sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                    ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo " + src) != 0 ||
      tqn::test::sh(std::string(X264) + " --quiet --scenecut 0 --bframes 0 --qp 28 " + x264_args +
                    " --input-res " + size + " --fps 25 -o " + out + " " + src + " 2>/dev/null") != 0) {
    ADD_FAILURE() << "encoding failed: " << name;
    return st;
  }
  st.aus = codec_test::SplitAccessUnits(tqn::test::read_bytes(out));
  std::remove(src.c_str());
  return st;
}

std::vector<hvqNalSlot> Slots(const AccessUnit& au) {
  std::vector<hvqNalSlot> s;
  for (const auto& n : au.nals) s.push_back({n.data(), static_cast<int>(n.size())});
  return s;
}

// A picture as NV12 bytes of its coded size (rows of exactly the width).
using Nv12 = std::vector<uint8_t>;

Nv12 FromRecord(const hvqPictureRecord& r, int w, int h) {
  Nv12 out;
  for (int y = 0; y < h; ++y) out.insert(out.end(), r.plane[0] + y * r.stride[0], r.plane[0] + y * r.stride[0] + w);
  for (int y = 0; y < h / 2; ++y) out.insert(out.end(), r.plane[1] + y * r.stride[1], r.plane[1] + y * r.stride[1] + w);
  return out;
}

Nv12 FromSoftware(const ns_avc::hvqCYuvPicture& p, int w, int h) {
  hvqPictureRecord r{};
  ns_util::PictureToRecord(&r, p);
  Nv12 out;
  for (int y = 0; y < h; ++y) out.insert(out.end(), r.plane[0] + y * r.stride[0], r.plane[0] + y * r.stride[0] + w);
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      out.push_back(r.plane[1][y * r.stride[1] + x]);
      out.push_back(r.plane[2][y * r.stride[2] + x]);
    }
  }
  return out;
}

// The software decode of every access unit.
std::vector<Nv12> SoftwareDecode(const Stream& s, int w, int h) {
  ns_avc::hvqCDecodeCore core;
  std::vector<Nv12> out;
  for (const AccessUnit& au : s.aus) {
    const auto slots = Slots(au);
    const ns_avc::hvqCYuvPicture* p = nullptr;
    EXPECT_EQ(core.Decode(slots.data(), static_cast<int>(slots.size()), &p), 0u);
    out.push_back(p != nullptr ? FromSoftware(*p, w, h) : Nv12{});
    if (p != nullptr) core.ReleasePicture();
  }
  return out;
}

plat::gpu::adapter_config Intel() {
  plat::gpu::adapter_config a;
  a.desc.description = "Intel(R) UHD Graphics 620";
  a.desc.vendor_id = 0x8086;
  a.desc.device_id = 0x5917;
  a.desc.luid = 0x0000000100002345ull;
  a.monitors = {1};
  a.driver_version = (uint64_t{26} << 48) | (uint64_t{20} << 32) | (uint64_t{100} << 16) | 7323;
  return a;
}

plat::os::identity_t Windows10() {
  plat::os::identity_t id;
  id.version = {10, 0, 19045};
  id.reported = id.version;
  return id;
}

class WinHwCore : public ::testing::Test {
 protected:
  plat::os::scoped_identity os_{Windows10()};  // the pool's probe asks for more than 5.x

  void SetUp() override {
    gpusim::install();
    plat::gpu::set_adapters_for_testing({Intel()});
    ns_avc::UnloadHwDecodeLibraries();
    ASSERT_EQ(ns_avc::LoadDxva2(), 0u);
    ASSERT_EQ(ns_avc::LoadD3d9(), 0u);
    ASSERT_EQ(ns_avc::LoadDxgi(), 0u);
    ASSERT_EQ(ns_avc::LoadD3d11(), 0u);
  }
  void TearDown() override {
    plat::gpu::set_call_hook_for_testing(nullptr);
    plat::gpu::clear_injections();
    plat::gpu::set_query_busy_for_testing(0);
    plat::gpu::set_nv12_pitch_alignment_for_testing(0);
    ns_avc::UnloadHwDecodeLibraries();
    gpusim::uninstall();
    plat::gpu::set_adapters_for_testing({});
  }

  // A core with its device (type asked for) and its decoder for the stream's size.
  std::unique_ptr<hvqCWinHwDecodeCore> MakeCore(int type, bool read_back, const Stream& s, int* obtained = nullptr) {
    auto core = std::make_unique<hvqCWinHwDecodeCore>(0);
    EXPECT_EQ(core->Init(), 0u);
    int got = 0;
    EXPECT_EQ(core->CreateDevice(type, &got), 0u) << std::hex << core->last_platform_error();
    if (obtained != nullptr) *obtained = got;
    core->SetReadBack(read_back ? 1 : 0);
    ns_avc::hvqCLiteParse parse;
    EXPECT_EQ(parse.Init(), 0u);
    const auto slots = Slots(s.aus.at(0));
    ns_avc::hvqHwStreamInfo info;
    EXPECT_EQ(parse.Parse(slots.data(), static_cast<int>(slots.size()), &info), 0u);
    EXPECT_EQ(core->Configure(&info), 0u);
    core->SetDecodeParams(&block_);
    return core;
  }
  hvq::Result DecodeOne(hvqCWinHwDecodeCore* core, const AccessUnit& au, hvqPictureRecord** picture,
                        int* platform_error = nullptr) {
    const auto slots = Slots(au);
    int err = 0;
    const hvq::Result r = core->DecodeFrame(nullptr, slots.data(), static_cast<int>(slots.size()), picture, &err);
    core->EndAccessUnit();
    if (platform_error != nullptr) *platform_error = err;
    return r;
  }
  ns_avc::hvqDecodeBlock block_{};
};

const Stream& Cavlc() {
  static const Stream s = Encode("cavlc", 640, 360, 10, "--profile baseline --keyint 5 --ref 2");
  return s;
}
const Stream& Rich() {
  // CABAC, 8x8 transform, the JVT matrices, weighted prediction, four slices, 16 references.
  static const Stream s = Encode("rich", 640, 360, 24,
                                 "--profile high --level 5.1 --keyint 24 --cqm jvt --weightp 2 --slices 4 --ref 16");
  return s;
}
const Stream& CavlcHigh() {
  static const Stream s = Encode("cavlc_high", 640, 360, 10, "--profile high --no-cabac --8x8dct --weightp 1 --ref 4 "
                                                             "--keyint 10");
  return s;
}

TEST_F(WinHwCore, ReadBackEqualsTheSoftwareDecode) {
  struct Case {
    const char* name;
    const Stream* stream;
    int type;
    std::vector<uint32_t> raws;
    uint32_t entry;
  } cases[] = {
      {"cavlc d3d9 short", &Cavlc(), 16, {1, 2}, 10},
      {"cavlc d3d11 long", &Cavlc(), 32, {1}, 864},
      {"rich d3d9 long", &Rich(), 16, {1}, 864},
      {"rich d3d11 short", &Rich(), 32, {2}, 10},
      {"cavlc high d3d11 long", &CavlcHigh(), 32, {1}, 864},
      {"cavlc high d3d9 short", &CavlcHigh(), 16, {2, 1}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.stream->aus.empty());
    gpusim::install();
    gpusim::settings().raw_configs = c.raws;
    int obtained = 0;
    auto core = MakeCore(c.type, true, *c.stream, &obtained);
    EXPECT_EQ(obtained, c.type);
    const int w = core->decoder_width(), h = core->decoder_height();
    const std::vector<Nv12> expected = SoftwareDecode(*c.stream, w, h);
    for (size_t i = 0; i < c.stream->aus.size(); ++i) {
      SCOPED_TRACE(i);
      hvqPictureRecord* pic = nullptr;
      ASSERT_EQ(DecodeOne(core.get(), c.stream->aus[i], &pic), 0u) << gpusim::last().last_error;
      ASSERT_NE(pic, nullptr);
      EXPECT_EQ(pic->format, ns_avc::kHwNv12Format);
      EXPECT_TRUE(FromRecord(*pic, w, h) == expected[i]);
    }
    EXPECT_EQ(gpusim::last().decoded, static_cast<int>(c.stream->aus.size()));
    EXPECT_EQ(gpusim::last().last_slice_entry_size, c.entry);
    // The buffers go in the order parameters, matrices, bitstream, slice control.
    EXPECT_EQ(gpusim::last().buffer_types, (std::vector<uint32_t>{0, 4, 6, 5}));
    EXPECT_EQ(gpusim::last().status_calls, c.type == 16 ? static_cast<int>(c.stream->aus.size()) : 0);
    EXPECT_EQ(core->failures(), 0);
  }
}

// The crafted marking streams: a frame_num gap before an I picture, MMCO 1/2/3/4/6 with a
// long-term IDR picture, MMCO 5.
Stream Crafted(const std::string& name, const std::string& options, int frames,
               const std::function<void(codec_test::StreamEditor*)>& edit) {
  Encode(name, 352, 288, frames, "--profile baseline " + options);
  codec_test::StreamEditor e(tqn::test::read_bytes(tqn::test::tmp_path(name + ".264")));
  EXPECT_TRUE(e.ok());
  edit(&e);
  return Stream{codec_test::SplitAccessUnits(e.AnnexB())};
}

TEST_F(WinHwCore, CraftedMarkingStreams) {
  using codec_test::Mmco;
  using codec_test::SliceHeader;
  auto set = [](codec_test::StreamEditor* e, int p, const std::function<void(SliceHeader&)>& change) {
    SliceHeader h = e->Header(p);
    change(h);
    e->SetHeader(p, h);
  };
  const Stream gap = Crafted("gap", "--ref 1 --keyint 4 --min-keyint 4", 12, [&](codec_test::StreamEditor* e) {
    e->AllowGaps();
    for (int p = 4; p < 8; ++p) {
      set(e, p, [p](SliceHeader& h) {
        if (p == 4) {
          h.nal_type = 1;
          h.adaptive = false;
        }
        h.frame_num = static_cast<uint32_t>(9 + p - 4);
      });
    }
  });
  const Stream mmco = Crafted("mmco", "--ref 3 --keyint 250", 24, [&](codec_test::StreamEditor* e) {
    set(e, 0, [](SliceHeader& h) { h.long_term_reference = true; });
    auto adaptive = [&](int p, std::vector<Mmco> ops) {
      set(e, p, [&](SliceHeader& h) {
        h.adaptive = true;
        h.mmco = ops;
      });
    };
    adaptive(5, {{1, 0}});
    adaptive(8, {{4, 0}});
    adaptive(10, {{1, 1}, {4, 2}, {6, 1}});
    adaptive(13, {{1, 1}, {3, 0, 0}});
    adaptive(15, {{2, 1}});
  });
  const Stream mmco5 = Crafted("mmco5", "--ref 1 --keyint 250", 12, [&](codec_test::StreamEditor* e) {
    for (int p = 6; p < 12; ++p) {
      set(e, p, [p](SliceHeader& h) {
        if (p == 6) {
          h.adaptive = true;
          h.mmco = {{5}};
        } else {
          h.frame_num = static_cast<uint32_t>(p - 6);
        }
      });
    }
  });
  struct Case {
    const char* name;
    const Stream* stream;
  } cases[] = {{"gap", &gap}, {"mmco 1/2/3/4/6", &mmco}, {"mmco 5", &mmco5}};
  for (const Case& c : cases) {
    for (uint32_t raw : {1u, 2u}) {
      for (int type : {16, 32}) {
        SCOPED_TRACE(std::string(c.name) + " raw " + std::to_string(raw) + " type " + std::to_string(type));
        ASSERT_FALSE(c.stream->aus.empty());
        gpusim::settings().raw_configs = {raw};
        const int long_terms = gpusim::last().long_terms_in_lists;
        auto core = MakeCore(type, true, *c.stream);
        const int w = core->decoder_width(), h = core->decoder_height();
        const std::vector<Nv12> expected = SoftwareDecode(*c.stream, w, h);
        for (size_t i = 0; i < c.stream->aus.size(); ++i) {
          SCOPED_TRACE(i);
          hvqPictureRecord* pic = nullptr;
          ASSERT_EQ(DecodeOne(core.get(), c.stream->aus[i], &pic), 0u) << gpusim::last().last_error;
          ASSERT_NE(pic, nullptr);
          EXPECT_TRUE(FromRecord(*pic, w, h) == expected[i]);
        }
        // The long-term picture reached the lists the device checked.
        if (raw == 1 && c.stream == &mmco) {
          EXPECT_GT(gpusim::last().long_terms_in_lists, long_terms);
        }
      }
    }
  }
}

// The slice headers of a stream as ffmpeg's trace_headers shows them: the fields by name and the
// bit after the header (counted from the NAL header byte, CABAC alignment included).
struct TracedSlice {
  std::map<std::string, int64_t> fields;
  int64_t end_bit = 0;
};
std::vector<TracedSlice> TraceSlices(const std::string& stream) {
  const std::string out = tqn::test::tmp_path("slices_trace.txt");
  EXPECT_EQ(tqn::test::sh(std::string(FFMPEG) + " -hide_banner -loglevel info -i " + stream +
                          " -c:v copy -bsf:v trace_headers -f null - 2> " + out),
            0);
  std::ifstream f(out);
  std::vector<TracedSlice> slices;
  bool in_slice = false;
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("[trace_headers @ ", 0) != 0) continue;
    const std::string body = line.substr(line.find("] ") + 2);
    if (body.empty()) continue;
    if (!std::isdigit(static_cast<unsigned char>(body[0]))) {
      in_slice = body == "Slice Header";
      if (in_slice) slices.emplace_back();
      continue;
    }
    if (!in_slice) continue;
    std::istringstream words(body);
    int64_t pos = 0;
    std::string name, bits, eq;
    int64_t value = 0;
    words >> pos >> name >> bits >> eq >> value;
    slices.back().fields[name] = value;
    slices.back().end_bit = std::max<int64_t>(slices.back().end_bit, pos + static_cast<int64_t>(bits.size()));
  }
  return slices;
}

// What the core sends for each slice agrees with ffmpeg's reading of the same headers: frame_num,
// BitOffsetToSliceData, the reference count and list, the weights.
TEST_F(WinHwCore, SliceEntriesAgreeWithTraceHeaders) {
  for (const char* name : {"rich", "cavlc_high"}) {
    SCOPED_TRACE(name);
    const Stream& s = std::string(name) == "rich" ? Rich() : CavlcHigh();
    const std::vector<TracedSlice> traced = TraceSlices(tqn::test::tmp_path(std::string(name) + ".264"));
    gpusim::settings().raw_configs = {1};
    auto core = MakeCore(32, true, s);
    size_t next = 0;
    int weighted = 0;
    for (size_t i = 0; i < s.aus.size(); ++i) {
      SCOPED_TRACE(i);
      hvqPictureRecord* pic = nullptr;
      const auto slots = Slots(s.aus[i]);
      ASSERT_EQ(core->DecodeFrame(nullptr, slots.data(), static_cast<int>(slots.size()), &pic, nullptr), 0u)
          << gpusim::last().last_error;
      const ns_avc::DXVA_PicParams_H264& pp = core->dxva().pic_params();
      for (int j = 0; j < core->dxva().unit_count(); ++j, ++next) {
        ASSERT_LT(next, traced.size());
        const auto& t = traced[next].fields;
        const ns_avc::DXVA_Slice_H264_Long& l = core->dxva().long_slices()[j];
        EXPECT_EQ(pp.frame_num, t.at("frame_num"));
        EXPECT_EQ(l.first_mb_in_slice, t.at("first_mb_in_slice"));
        EXPECT_EQ(l.slice_type, t.at("slice_type") % 5);
        EXPECT_EQ(l.BitOffsetToSliceData, traced[next].end_bit - 8);
        EXPECT_EQ(l.slice_qp_delta, t.at("slice_qp_delta"));
        if (l.slice_type != 0) continue;
        const int count = t.count("num_ref_idx_l0_active_minus1") ? static_cast<int>(t.at("num_ref_idx_l0_active_minus1")) + 1
                                                                  : pp.num_ref_idx_l0_active_minus1 + 1;
        EXPECT_EQ(l.num_ref_idx_l0_active_minus1 + 1, count);
        for (int k = 0; k < 32; ++k) {
          if (k < count) {
            ASSERT_LT(l.RefPicList[0][k], 16);
            EXPECT_NE(pp.RefFrameList[l.RefPicList[0][k]], 0xFF);
          } else {
            EXPECT_EQ(l.RefPicList[0][k], 0xFF);
          }
        }
        if (t.count("luma_log2_weight_denom") == 0) continue;
        EXPECT_EQ(l.luma_log2_weight_denom, t.at("luma_log2_weight_denom"));
        for (int k = 0; k < count; ++k) {
          const std::string at = "[" + std::to_string(k) + "]";
          if (t.count("luma_weight_l0_flag" + at) && t.at("luma_weight_l0_flag" + at)) {
            ++weighted;
            EXPECT_EQ(l.Weights[0][k][0][0], t.at("luma_weight_l0" + at));
            EXPECT_EQ(l.Weights[0][k][0][1], t.at("luma_offset_l0" + at));
          } else {
            EXPECT_EQ(l.Weights[0][k][0][0], 1 << l.luma_log2_weight_denom);
          }
        }
      }
      core->EndAccessUnit();
    }
    EXPECT_EQ(next, traced.size());
    if (std::string(name) == "rich") {
      EXPECT_GT(weighted, 0);
    }
  }
}

TEST_F(WinHwCore, SurfaceDescriptionWithoutReadBack) {
  for (int type : {16, 32}) {
    SCOPED_TRACE(type);
    auto core = MakeCore(type, false, Cavlc());
    hvqPictureRecord* pic = nullptr;
    ASSERT_EQ(DecodeOne(core.get(), Cavlc().aus[0], &pic), 0u);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->format, ns_avc::kHwSurfaceFormat);
    const ns_avc::hvqHwSurfaceDesc* d = hvqCWinHwDecodeCore::DescOf(*pic);
    ASSERT_EQ(d, &core->surface_desc());
    EXPECT_EQ(d->device_type, type);
    EXPECT_EQ(d->format, 2048);
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->height, 368);
    EXPECT_EQ(d->crop_width, 640);
    EXPECT_EQ(d->crop_height, 360);
    if (type == 32) {
      EXPECT_NE(d->d3d11_device, nullptr);
      EXPECT_NE(d->d3d11_context, nullptr);
      EXPECT_NE(d->d3d11_query, nullptr);
      EXPECT_NE(d->d3d11_texture_array, nullptr);
      EXPECT_EQ(d->d3d11_array_slice, core->dxva().surface());
      EXPECT_EQ(d->d3d9_device, nullptr);
    } else {
      EXPECT_NE(d->d3d9_device, nullptr);
      EXPECT_NE(d->d3d9_query, nullptr);
      EXPECT_NE(d->d3d9_surface, nullptr);
      EXPECT_EQ(d->d3d11_device, nullptr);
    }
    // The side words travel in front of the address.
    EXPECT_EQ(std::memcmp(pic->paramBlock, core->extension(), 24), 0);
  }
}

TEST_F(WinHwCore, DevicesAndDecodersPerSize) {
  // Direct3D 11 without profile E falls back to Direct3D 9.
  gpusim::settings().d3d11_profile = false;
  int obtained = 0;
  auto core = MakeCore(32, true, Cavlc(), &obtained);
  EXPECT_EQ(obtained, 16);
  EXPECT_EQ(core->device_type(), 16);
  EXPECT_EQ(core->adapter_luid(), Intel().desc.luid);
  EXPECT_EQ(core->config().bitstream_raw, 2u);  // raw 2 preferred
  // Neither family: the core has no device.
  gpusim::settings().d3d9_profile = false;
  auto none = std::make_unique<hvqCWinHwDecodeCore>(1);
  ASSERT_EQ(none->Init(), 0u);
  EXPECT_EQ(hvq::KindOf(none->CreateDevice(32, &obtained)), kDevice);
  EXPECT_NE(none->last_platform_error(), 0);
  gpusim::settings().d3d9_profile = true;
  gpusim::settings().d3d11_profile = true;

  // A new height makes a new decoder; the same size keeps it.
  const int created = gpusim::last().decoders_created;
  ns_avc::hvqHwStreamInfo info = core->stream_info();
  EXPECT_EQ(core->Configure(&info), 0u);
  EXPECT_EQ(gpusim::last().decoders_created, created);
  info.height = 240;
  info.crop_height = 240;
  EXPECT_EQ(core->Configure(&info), 0u);
  EXPECT_EQ(gpusim::last().decoders_created, created + 1);
  EXPECT_EQ(core->decoder_height(), 240);
  EXPECT_EQ(core->mb_count(), 40 * 15);
  // A decoder that cannot be made: size 0 x 0, one failure, the HRESULT kept.
  plat::gpu::inject_call_result("CreateVideoDecoder", plat::gpu::e_outofmemory);
  info.height = 160;
  EXPECT_EQ(hvq::KindOf(core->Configure(&info)), kDevice);
  EXPECT_EQ(core->decoder_width(), 0);
  EXPECT_EQ(core->failures(), 1);
  EXPECT_EQ(core->last_platform_error(), plat::gpu::e_outofmemory);
  // An exception while the decoder is made retires the core.
  plat::gpu::inject_call_fault("CreateSurface");
  info.height = 128;
  EXPECT_EQ(hvq::KindOf(core->Configure(&info)), kException);
  EXPECT_EQ(core->IsUsable(), 0);
}

TEST_F(WinHwCore, PitchedReadBackIsOneBlock) {
  plat::gpu::set_nv12_pitch_alignment_for_testing(2048);
  static const Stream s = Encode("hd", 1920, 1080, 2, "--preset ultrafast --keyint 2");
  ASSERT_FALSE(s.aus.empty());
  for (int type : {16, 32}) {
    SCOPED_TRACE(type);
    auto core = MakeCore(type, true, s);
    ASSERT_EQ(core->decoder_width(), 1920);
    hvqPictureRecord* pic = nullptr;
    ASSERT_EQ(DecodeOne(core.get(), s.aus[0], &pic), 0u) << gpusim::last().last_error;
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->stride[0], 2048);
    EXPECT_EQ(pic->stride[1], 2048);
    EXPECT_EQ(pic->plane[1], pic->plane[0] + 2048 * core->decoder_height());
    const std::vector<Nv12> expected = SoftwareDecode(Stream{{s.aus[0]}}, 1920, core->decoder_height());
    EXPECT_TRUE(FromRecord(*pic, 1920, core->decoder_height()) == expected[0]);
  }
}

// Moves the fake clock by step_ms each time the worker sleeps, `sleeps` times.
template <class Fn>
void OnFakeClock(plat::clock::fake_clock* clock, std::atomic<int>* calls, int sleeps, uint64_t step_ms, Fn fn) {
  std::thread worker(fn);
  for (int i = 0; i < sleeps; ++i) {
    while (calls->load() < i + 1) std::this_thread::yield();
    clock->wait_for_waiters(1);
    clock->advance_ms(step_ms);
  }
  worker.join();
}

TEST_F(WinHwCore, FaultsOnTheFakeClock) {
  std::atomic<int> begins{0}, polls{0};
  plat::gpu::set_call_hook_for_testing([&](const char* call) {
    if (std::strcmp(call, "BeginFrame") == 0) ++begins;
    if (std::strcmp(call, "GetData") == 0) ++polls;
  });
  for (int type : {16, 32}) {
    SCOPED_TRACE(type);
    auto core = MakeCore(type, true, Cavlc());
    hvqPictureRecord* pic = nullptr;
    ASSERT_EQ(DecodeOne(core.get(), Cavlc().aus[0], &pic), 0u);
    // Four E_PENDING answers are waited out (4 x 10 ms); five fail the picture.
    for (int pending : {4, 5}) {
      plat::clock::fake_clock clock;
      const uint64_t start = plat::clock::monotonic_us();
      begins = 0;
      gpusim::settings().pending = pending;
      hvq::Result r = 0;
      int err = 0;
      OnFakeClock(&clock, &begins, 4, 10, [&] { r = DecodeOne(core.get(), Cavlc().aus[pending - 3], &pic, &err); });
      EXPECT_EQ(plat::clock::monotonic_us() - start, 40000u);
      EXPECT_EQ(hvq::KindOf(r), pending == 4 ? 0u : kDevice);
      if (pending == 5) {
        EXPECT_EQ(err, plat::gpu::e_pending);
        EXPECT_EQ(core->failures(), 1);
      }
    }
    // The GPU's event query: 99 busy answers are waited out, the 100th gives up.
    for (int busy : {99, 100}) {
      plat::clock::fake_clock clock;
      polls = 0;
      plat::gpu::set_query_busy_for_testing(busy);
      hvq::Result r = 0;
      OnFakeClock(&clock, &polls, 99, 1, [&] { r = core->WaitIdle(); });
      EXPECT_EQ(polls.load(), busy == 99 ? 100 : 100);
      EXPECT_EQ(hvq::KindOf(r), busy == 99 ? 0u : kTimeOut);
    }
    EXPECT_EQ(core->failures(), 2);
    EXPECT_EQ(core->IsUsable(), 0);
    plat::gpu::set_query_busy_for_testing(0);
  }
}

TEST_F(WinHwCore, LockExceptionAndUntaggedReferences) {
  // A failed lock of the picture's surface.
  auto core = MakeCore(16, true, Cavlc());
  hvqPictureRecord* pic = nullptr;
  ASSERT_EQ(DecodeOne(core.get(), Cavlc().aus[0], &pic), 0u);
  // (after the device's own decoding, which writes the surface through a lock too)
  plat::gpu::set_call_hook_for_testing([](const char* call) {
    if (std::strcmp(call, "EndFrame") == 0) plat::gpu::inject_call_result("LockRect", plat::gpu::d3derr_invalidcall);
  });
  int err = 0;
  EXPECT_EQ(hvq::KindOf(DecodeOne(core.get(), Cavlc().aus[1], &pic, &err)), kDevice);
  EXPECT_EQ(pic, nullptr);
  EXPECT_EQ(err, plat::gpu::d3derr_invalidcall);
  plat::gpu::set_call_hook_for_testing(nullptr);
  plat::gpu::clear_injections();
  // A map failure on Direct3D 11 likewise.
  auto core11 = MakeCore(32, true, Cavlc());
  ASSERT_EQ(DecodeOne(core11.get(), Cavlc().aus[0], &pic), 0u);
  plat::gpu::inject_call_result("Map", plat::gpu::e_fail);
  EXPECT_EQ(hvq::KindOf(DecodeOne(core11.get(), Cavlc().aus[1], &pic)), kDevice);

  // An exception inside the submission retires the core.
  auto thrown = MakeCore(32, true, Cavlc());
  plat::gpu::inject_call_fault("Execute");
  EXPECT_EQ(hvq::KindOf(DecodeOne(thrown.get(), Cavlc().aus[0], &pic)), kException);
  EXPECT_EQ(thrown->IsUsable(), 0);

  // A picture the device never decoded keeps no surface: a P slice referring to it is refused
  // with 0xff4e before anything is sent.
  auto untagged = MakeCore(16, true, Cavlc());
  plat::gpu::inject_call_result("Execute", plat::gpu::e_fail);
  EXPECT_EQ(hvq::KindOf(DecodeOne(untagged.get(), Cavlc().aus[0], &pic)), kDevice);
  const int executes = gpusim::last().executes;
  EXPECT_EQ(hvq::KindOf(DecodeOne(untagged.get(), Cavlc().aus[1], &pic)), kNoSurface);
  EXPECT_EQ(gpusim::last().executes, executes);
}

// ---- the decoder object through the pool's product table ---------------------------------------

// The visible window (w x h from the crop origin) of a described picture as planar I420, read
// from its surface through the description's device objects, as a renderer would reach it.
std::vector<uint8_t> ReadDescribed(const ns_avc::hvqHwSurfaceDesc& d, int w, int h) {
  namespace gpu = plat::gpu;
  const uint8_t* bits = nullptr;
  int64_t pitch = 0;
  gpu::locked_rect lr;
  gpu::mapped_subresource mapped;
  gpu::d3d11_texture2d* staging = nullptr;
  if (d.device_type == 16) {
    if (d.d3d9_surface == nullptr || gpu::failed(d.d3d9_surface->lock_rect(&lr, 16))) return {};
    bits = static_cast<const uint8_t*>(lr.bits);
    pitch = lr.pitch;
  } else {
    gpu::texture2d_desc td;
    td.width = static_cast<uint32_t>(d.width);
    td.height = static_cast<uint32_t>(d.height);
    td.format = gpu::dxgi_format_nv12;
    td.usage = gpu::d3d11_usage_staging;
    td.cpu_access_flags = gpu::d3d11_cpu_access_read;
    if (d.d3d11_device == nullptr || gpu::failed(d.d3d11_device->create_texture2d(td, nullptr, &staging))) return {};
    d.d3d11_context->copy_subresource_region(staging, 0, 0, 0, 0, d.d3d11_texture_array,
                                             static_cast<uint32_t>(d.d3d11_array_slice), nullptr);
    if (gpu::failed(d.d3d11_context->map(staging, 0, gpu::d3d11_map_read, 0, &mapped))) {
      staging->release();
      return {};
    }
    bits = static_cast<const uint8_t*>(mapped.data);
    pitch = mapped.row_pitch;
  }
  std::vector<uint8_t> out;
  const uint8_t* luma = bits + d.crop_y * pitch + d.crop_x;
  const uint8_t* chroma = bits + d.height * pitch + d.crop_y / 2 * pitch + d.crop_x;
  for (int y = 0; y < h; ++y) out.insert(out.end(), luma + y * pitch, luma + y * pitch + w);
  for (int c = 0; c < 2; ++c) {
    for (int y = 0; y < h / 2; ++y) {
      for (int x = 0; x < w / 2; ++x) out.push_back(chroma[y * pitch + 2 * x + c]);
    }
  }
  if (d.device_type == 16) {
    d.d3d9_surface->unlock_rect();
  } else {
    d.d3d11_context->unmap(staging, 0);
    staging->release();
  }
  return out;
}

// What a run of the decoder handed its caller besides the frames.
struct DecodeRun {
  bool offer_described = false;  // the output's side block has room for a description's address
  uint64_t adapter = 0;           // the caller's adapter (parameter 19) when not 0
  std::vector<uint32_t> formats;
  std::vector<const ns_avc::hvqHwSurfaceDesc*> descs;  // of described pictures (gone with the pool)
  std::vector<int> device_types;                       // of their descriptions
  std::vector<ns_avc::hvqDecSideBlock> colours;
  size_t pool_outstanding = 0;  // caller's buffers still held once every picture went back
};

std::vector<std::vector<uint8_t>> DecodeWith(const Stream& s, ns_util::hvqDecodeSettings settings,
                                             codec_test::RecordingSink* sink, bool* hardware,
                                             const std::function<void(size_t)>& before = nullptr,
                                             std::vector<int32_t>* results = nullptr, DecodeRun* run = nullptr) {
  codec_test::CountingPool pool;
  codec_test::PublicDecoder d(0, &pool, sink);
  EXPECT_EQ(d.Init(), 0);
  EXPECT_EQ(d.Set(settings), 0);
  if (run != nullptr) d.OfferDescribedBlock(run->offer_described);
  if (run != nullptr && run->adapter != 0) {
    int luid[2] = {static_cast<int>(run->adapter & 0xFFFFFFFFu), static_cast<int>(run->adapter >> 32)};
    EXPECT_EQ(d.get()->SetParam(19, luid), 0);
  }
  std::vector<std::vector<uint8_t>> frames;
  if (hardware != nullptr) *hardware = true;
  for (size_t i = 0; i < s.aus.size(); ++i) {
    if (before) before(i);
    const int32_t r = d.DecodeBytes(codec_test::ToAnnexB(s.aus[i].nals));
    if (results != nullptr) {
      results->push_back(r);
    } else {
      EXPECT_EQ(r, 0) << i;
    }
    if (hardware != nullptr && !d.wrapper()->hw_active()) *hardware = false;
    const hvqPictureRecord& o = d.output();
    if (run != nullptr) {
      run->formats.push_back(o.format);
      run->colours.push_back(d.side_block());
    }
    if (o.format == ns_avc::kHwSurfaceFormat) {
      const ns_avc::hvqHwSurfaceDesc* desc = hvqCWinHwDecodeCore::DescOf(o);
      if (run != nullptr) {
        run->descs.push_back(desc);
        run->device_types.push_back(desc != nullptr ? desc->device_type : 0);
      }
      frames.push_back(desc != nullptr ? ReadDescribed(*desc, o.regionWidth, o.regionHeight) : std::vector<uint8_t>{});
      d.ReleaseOutput();
    } else {
      frames.push_back(d.TakeFrame());
    }
    d.get()->Configure(12, nullptr, nullptr);  // the caller is done with the picture
  }
  if (run != nullptr) run->pool_outstanding = pool.outstanding();
  return frames;
}

TEST_F(WinHwCore, DecoderThroughThePool) {
  using ns_avc::HwDecPool;
  ns_avc::UnloadHwDecodeLibraries();
  HwDecPool().ResetForTest();
  ns_avc::hvqCHwDecManager::SetPlatform(nullptr);
  for (const Stream* s : {&Cavlc(), &Rich()}) {
    codec_test::RecordingSink plain_sink;
    const auto expected = DecodeWith(*s, codec_test::Settings(2, 0, 2), &plain_sink, nullptr);
    for (int mode : {0x11, 0x21}) {
      SCOPED_TRACE(mode);
      codec_test::RecordingSink sink;
      bool hardware = false;
      const int decoded = gpusim::last().decoded;
      int cores = 0;
      const auto frames = DecodeWith(*s, codec_test::Settings(2, 0, 2, 0, 1, mode), &sink, &hardware, [&](size_t i) {
        if (i != 1) return;  // the pool lives while the decoder does
        for (int e = 0; e < 4; ++e) cores += dynamic_cast<hvqCWinHwDecodeCore*>(HwDecPool().entry(e).core) != nullptr;
      });
      EXPECT_EQ(cores, 4);
      EXPECT_TRUE(hardware);
      EXPECT_EQ(gpusim::last().decoded - decoded, static_cast<int>(s->aus.size()));
      EXPECT_TRUE(frames == expected);
      EXPECT_EQ(sink.Count("[hwD-is]=0"), 1);
      EXPECT_EQ(sink.Count("[hwD-ws]=" + std::to_string(mode & 0xF0) + ",0"), 1);
    }
  }
  // Two failed submissions retire the core (each failed unit is refused and the decoder waits
  // for the next IDR picture); from there the decoder goes on in software with the same pictures.
  static const Stream three = Encode("three_idr", 640, 360, 15, "--profile baseline --keyint 5 --ref 2");
  codec_test::RecordingSink sink;
  const auto expected = DecodeWith(three, codec_test::Settings(2, 0, 2), &sink, nullptr);
  std::vector<int32_t> results;
  int failures_after = -1;
  const auto frames = DecodeWith(
      three, codec_test::Settings(2, 0, 2, 0, 1, 0x11), &sink, nullptr,
      [&](size_t i) {
        if (i == 2 || i == 5) plat::gpu::inject_call_result("Execute", plat::gpu::e_fail);
        if (i == 10) {
          for (int e = 0; e < 4; ++e) {
            auto* core = HwDecPool().entry(e).core;
            if (core != nullptr && core->failures() > 0) failures_after = core->failures() * 10 + core->IsUsable();
          }
        }
      },
      &results);
  EXPECT_EQ(failures_after, 20);  // two failures, unusable
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const bool refused = i >= 2 && i < 10;
    EXPECT_EQ(results[i] != 0, refused);
    if (!refused) {
      EXPECT_TRUE(frames[i] == expected[i]);
    }
  }
  HwDecPool().ResetForTest();
}

// Read-back off through the decoder object: every picture stays on the GPU; the caller's side
// block carries the colour words and the address of the description, whose surface holds the
// software decode's picture; each picture takes one buffer of the caller's pool, and every one
// comes back. A caller whose side block has no room for the address gets software pictures.
TEST_F(WinHwCore, DescribedPicturesThroughTheDecoder) {
  using ns_avc::HwDecPool;
  ns_avc::UnloadHwDecodeLibraries();
  HwDecPool().ResetForTest();
  ns_avc::hvqCHwDecManager::SetPlatform(nullptr);
  for (const Stream* s : {&Cavlc(), &Rich()}) {
    codec_test::RecordingSink plain_sink;
    DecodeRun plain;
    plain.offer_described = true;  // software pictures fill the colour words of the larger block too
    const auto expected = DecodeWith(*s, codec_test::Settings(2, 0, 2), &plain_sink, nullptr, nullptr, nullptr, &plain);
    for (int mode : {0x10, 0x20}) {
      SCOPED_TRACE(mode);
      codec_test::RecordingSink sink;
      bool hardware = false;
      const int decoded = gpusim::last().decoded;
      std::vector<const ns_avc::hvqHwSurfaceDesc*> core_descs;
      DecodeRun run;
      run.offer_described = true;
      run.adapter = Intel().desc.luid;  // a described picture must live on the caller's adapter
      const auto frames = DecodeWith(
          *s, codec_test::Settings(2, 0, 2, 0, 1, mode), &sink, &hardware,
          [&](size_t i) {
            if (i != 1) return;
            for (int e = 0; e < 4; ++e) {
              if (auto* c = dynamic_cast<hvqCWinHwDecodeCore*>(HwDecPool().entry(e).core)) {
                core_descs.push_back(&c->surface_desc());
              }
            }
          },
          nullptr, &run);
      EXPECT_TRUE(hardware);
      EXPECT_EQ(gpusim::last().decoded - decoded, static_cast<int>(s->aus.size()));
      ASSERT_EQ(frames.size(), expected.size());
      ASSERT_EQ(run.descs.size(), s->aus.size());
      for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.formats[i], ns_avc::kHwSurfaceFormat);
        ASSERT_NE(run.descs[i], nullptr);
        EXPECT_NE(std::find(core_descs.begin(), core_descs.end(), run.descs[i]), core_descs.end());
        const ns_avc::hvqDecSideBlock& c = run.colours[i];
        const ns_avc::hvqDecSideBlock& p = plain.colours[i];
        EXPECT_EQ(std::vector<int>({c.sarWidth, c.sarHeight, c.darWidth, c.darHeight, c.range}),
                  std::vector<int>({p.sarWidth, p.sarHeight, p.darWidth, p.darHeight, p.range}));
        EXPECT_NE(p.darWidth, 0);
        EXPECT_TRUE(frames[i] == expected[i]);
      }
      EXPECT_EQ(run.device_types, std::vector<int>(s->aus.size(), mode & 0xF0));
      EXPECT_EQ(run.pool_outstanding, plain.pool_outstanding);
    }
    // No room for the address: the software decoder's pictures, nothing sent to the device.
    const int decoded = gpusim::last().decoded;
    codec_test::RecordingSink sink;
    DecodeRun small;
    small.adapter = Intel().desc.luid;
    EXPECT_TRUE(DecodeWith(*s, codec_test::Settings(2, 0, 2, 0, 1, 0x10), &sink, nullptr, nullptr, nullptr, &small) ==
                expected);
    EXPECT_EQ(gpusim::last().decoded, decoded);
    EXPECT_EQ(std::count(small.formats.begin(), small.formats.end(), ns_avc::kHwSurfaceFormat), 0);
    EXPECT_EQ(std::memcmp(small.colours.data(), plain.colours.data(), small.colours.size() * sizeof small.colours[0]), 0);
  }
  HwDecPool().ResetForTest();
}

// The device builds list 0 of every long slice entry itself (short-term references by PicNum,
// then long-term ones, then the slice's modification commands) and refuses entries that name
// the right references in another order, as a GPU would decode wrong pictures from them.
TEST_F(WinHwCore, RefPicListOrderIsChecked) {
  // The lists of the x264 streams agree with the device's (modification commands included).
  const int modifications = gpusim::last().list_modifications;
  {
    gpusim::settings().raw_configs = {1};
    auto core = MakeCore(32, true, Rich());
    for (const AccessUnit& au : Rich().aus) {
      hvqPictureRecord* pic = nullptr;
      ASSERT_EQ(DecodeOne(core.get(), au, &pic), 0u) << gpusim::last().last_error;
    }
    EXPECT_GT(gpusim::last().lists_checked, 0);
    EXPECT_GT(gpusim::last().list_modifications, modifications);
  }
  struct Case {
    const char* name;
    std::function<void(uint8_t* list, int count)> change;
  } cases[] = {
      {"first two swapped", [](uint8_t* l, int) { std::swap(l[0], l[1]); }},
      {"rotated", [](uint8_t* l, int n) { std::rotate(l, l + 1, l + n); }},
      {"a held reference twice", [](uint8_t* l, int) { l[1] = l[0]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpusim::settings().raw_configs = {1};
    auto core = MakeCore(16, true, CavlcHigh());
    bool changed = false;
    gpusim::settings().tamper = [&](uint32_t type, uint8_t* data, uint32_t size) {
      if (type != 5 || changed || size < sizeof(ns_avc::DXVA_Slice_H264_Long)) return;
      auto* e = reinterpret_cast<ns_avc::DXVA_Slice_H264_Long*>(data);
      int n = 0;
      while (n < 32 && e->RefPicList[0][n] != 0xFF) ++n;
      if (n < 2 || e->RefPicList[0][0] == e->RefPicList[0][1]) return;
      c.change(e->RefPicList[0], n);
      changed = true;
    };
    hvq::Result r = 0;
    for (size_t i = 0; i < CavlcHigh().aus.size() && !changed; ++i) {
      hvqPictureRecord* pic = nullptr;
      r = DecodeOne(core.get(), CavlcHigh().aus[i], &pic);
      if (!changed) {
        ASSERT_EQ(r, 0u) << gpusim::last().last_error;
      }
    }
    gpusim::settings().tamper = nullptr;
    ASSERT_TRUE(changed);
    EXPECT_EQ(hvq::KindOf(r), kDevice);
    EXPECT_EQ(gpusim::last().last_error.rfind("RefPicList", 0), 0u) << gpusim::last().last_error;
  }
}

// Hardware decoding switched on in the middle of a sequence whose next unit repeats the
// parameter sets before a P picture: that picture refers to pictures only the software decoder
// holds, so the software decoder goes on with the same pictures and the hardware core takes over
// at the next IDR picture. (A picture the device holds no surface for is refused by the core
// with 0xff4e: LockExceptionAndUntaggedReferences.)
TEST_F(WinHwCore, PictureBeforeTheHardwareCoreTookOver) {
  using ns_avc::HwDecPool;
  ns_avc::UnloadHwDecodeLibraries();
  HwDecPool().ResetForTest();
  ns_avc::hvqCHwDecManager::SetPlatform(nullptr);
  Stream s = Cavlc();
  ASSERT_GE(s.aus.size(), 5u);
  // Unit 3 (a P picture) carries the sequence and picture parameter sets again.
  std::vector<std::vector<uint8_t>> sets;
  for (const auto& n : s.aus[0].nals) {
    if ((n[0] & 0x1F) == 7 || (n[0] & 0x1F) == 8) sets.push_back(n);
  }
  ASSERT_EQ(sets.size(), 2u);
  s.aus[3].nals.insert(s.aus[3].nals.begin(), sets.begin(), sets.end());
  codec_test::RecordingSink plain_sink;
  const auto expected = DecodeWith(s, codec_test::Settings(2, 0, 2), &plain_sink, nullptr);
  codec_test::CountingPool pool;
  codec_test::RecordingSink sink;
  codec_test::PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(codec_test::Settings(2, 0, 2)), 0);
  const int decoded = gpusim::last().decoded;
  for (size_t i = 0; i < s.aus.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 3) {
      ASSERT_EQ(d.Set(codec_test::Settings(2, 0, 2, 0, 1, 0x11)), 0);
    }
    EXPECT_EQ(d.DecodeBytes(codec_test::ToAnnexB(s.aus[i].nals)), 0);
    EXPECT_EQ(d.wrapper()->hw_active(), i >= 5);  // the next IDR picture is unit 5
    EXPECT_TRUE(d.TakeFrame() == expected[i]);
    d.get()->Configure(12, nullptr, nullptr);
  }
  EXPECT_EQ(gpusim::last().decoded - decoded, static_cast<int>(s.aus.size()) - 5);
  EXPECT_EQ(sink.Count("[hwD]="), 0);
  HwDecPool().ResetForTest();
}

TEST_F(WinHwCore, WithoutTheStandInNoDevice) {
  gpusim::uninstall();
  ns_avc::UnloadHwDecodeLibraries();
  EXPECT_NE(ns_avc::LoadDxva2(), 0u);
  ASSERT_EQ(ns_avc::LoadD3d9(), 0u);
  ASSERT_EQ(ns_avc::LoadDxgi(), 0u);
  ASSERT_EQ(ns_avc::LoadD3d11(), 0u);
  hvqCWinHwDecodeCore core(0);
  ASSERT_EQ(core.Init(), 0u);
  int obtained = 0;
  // Direct3D 11 has no video device (E_NOINTERFACE), and DXVA2 is not loaded.
  EXPECT_NE(core.CreateDevice(32, &obtained), 0u);
  EXPECT_EQ(core.device_type(), 0);
}

}  // namespace

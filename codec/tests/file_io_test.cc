// The codec's file I/O: picture files in every pixel format, the memory reader, the Annex-B
// splitter (against ffmpeg's trace of an x264 stream) and the two test routines with fixed
// file names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/tests/ffmpeg_trace.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/file_io.h"
#include "codec/util/yuv_picture.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using namespace ns_util;
using tqn::test::read_bytes;
using tqn::test::sh;
using tqn::test::tmp_path;
using tqn::test::write_file;

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// A record of the format laid out compactly over a patterned buffer.
struct PatternPicture {
  PatternPicture(uint32_t format, int w, int h) {
    const size_t size = static_cast<size_t>(BytesPerPixel(format) * w * h);
    frame.resize(size);
    for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
    record = {};
    record.format = format;
    record.width = w;
    record.height = h;
    ok = SetRecordLayout(&record, frame.data()) == 1;
  }
  std::vector<uint8_t> frame;
  hvqPictureRecord record;
  bool ok = false;
};

std::unique_ptr<hvqCAllocator> NativeAllocator() {
  std::unique_ptr<hvqCAllocator> a(hvqCAllocator::Create(nullptr));
  a->SetMaxBuffers(2);
  a->SetBatch(1);
  return a;
}

// Every format the file layer writes, with the file size of a 6x4 picture.
const struct {
  uint32_t format;
  size_t bytes;
} kFormats[] = {
    {RGB565, 48}, {RGB555, 48}, {RGB444, 48}, {BGR24, 72},  {BGRX32, 96}, {XRGB32, 96},
    {BGR565, 48}, {BGR555, 48}, {RGB24, 72},  {RGBX32, 96}, {XBGR32, 96}, {BGR444, 48},
    {RGBP, 72},   {YUY2, 48},   {YVYU, 48},   {UYVY, 48},   {I420, 36},   {I444, 72},
    {YUYV, 48},   {NV12, 36},   {NV21, 36},   {YV12, 36},
};

TEST(CodecFileIo, WritePictureSizes) {
  struct Case {
    uint32_t format;
    int result;
    size_t bytes;
  } cases[] = {{I420, 1, 8 + 2 + 2}, {YUY2, 1, 16}, {I422, 0, 0}, {OVERLAY, 0, 0}, {XYUV, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<uint8_t> frame(64, 9);
    hvqPictureRecord r{};
    r.format = c.format;
    r.width = 4;
    r.height = 2;
    for (int i = 0; i < 3; ++i) {
      r.plane[i] = frame.data() + 16 * i;
      r.stride[i] = 8;
    }
    const std::string path = tmp_path("w.yuv");
    {
      hvqCIO io(1, path.c_str());
      ASSERT_EQ(io.IsOpen(), 1);
      EXPECT_EQ(io.WritePicture(r), c.result);
    }
    EXPECT_EQ(read_bytes(path).size(), c.bytes);
  }
}

TEST(CodecFileIo, RoundTripEveryFormat) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.format);
    PatternPicture src(f.format, 6, 4);
    ASSERT_TRUE(src.ok);
    const std::string path = tmp_path("rt.raw");
    {
      hvqCPictureWriter w(path.c_str());
      EXPECT_EQ(w.WriteFrame(src.record), 1);
      EXPECT_EQ(w.WriteFrame(src.record), 1);
    }
    EXPECT_EQ(read_bytes(path).size(), 2 * f.bytes);
    hvqCPictureReader reader(path.c_str());
    for (int frame = 0; frame < 2; ++frame) {
      hvqPictureRecord r{};
      r.format = f.format;
      r.width = 6;
      r.height = 4;
      ASSERT_EQ(reader.ReadFrame(&r), 1);
      // The same layout over the reader's buffer: the bytes the file holds come back.
      EXPECT_EQ(0, std::memcmp(r.plane[0], src.record.plane[0], f.bytes));
    }
    hvqPictureRecord r{};
    r.format = f.format;
    r.width = 6;
    r.height = 4;
    EXPECT_EQ(reader.ReadFrame(&r), 0);  // end of file

    // The memory reader reads the same picture.
    hvqCMemReadIO mem(path.c_str(), 0);
    std::vector<uint8_t> back(src.frame.size(), 0);
    hvqPictureRecord m{};
    m.format = f.format;
    m.width = 6;
    m.height = 4;
    ASSERT_EQ(SetRecordLayout(&m, back.data()), 1);
    EXPECT_EQ(mem.ReadPicture(&m), 1);
    EXPECT_EQ(0, std::memcmp(back.data(), src.frame.data(), f.bytes));
  }
}

// A picture with strides larger than its width leaves only its visible samples in the file, and
// a codec picture writes through its record (crop window aside, the whole picture).
TEST(CodecFileIo, StridedAndCodecPictures) {
  std::vector<uint8_t> y(10 * 4, 1), u(6 * 2, 2), v(6 * 2, 3);
  hvqPictureRecord r{};
  r.format = I420;
  r.width = 4;
  r.height = 4;
  r.plane[0] = y.data();
  r.plane[1] = u.data();
  r.plane[2] = v.data();
  r.stride[0] = 10;
  r.stride[1] = r.stride[2] = 6;
  const std::string path = tmp_path("s.yuv");
  {
    hvqCPictureWriter w(path.c_str());
    ASSERT_EQ(w.WriteFrame(r), 1);
  }
  std::vector<uint8_t> want(16, 1);
  want.insert(want.end(), 4, 2);
  want.insert(want.end(), 4, 3);
  EXPECT_EQ(read_bytes(path), want);

  std::unique_ptr<hvqCAllocator> alloc(NativeAllocator());
  hvq::Result status = 0;
  hvqCYuvPicBase pic(alloc.get(), 16, 8, 8, I420, kPictureBorder, &status);
  ASSERT_EQ(status, 0u);
  for (int row = 0; row < 8; ++row) std::memset(pic.y() + row * pic.luma_stride(), row, 16);
  for (int row = 0; row < 4; ++row) {
    std::memset(pic.u() + row * pic.chroma_stride(), 100 + row, 8);
    std::memset(pic.v() + row * pic.chroma_stride(), 200 + row, 8);
  }
  {
    hvqCIO io(1, path.c_str());
    ASSERT_EQ(io.WritePictureOf(pic), 1);
  }
  const std::vector<uint8_t> got = read_bytes(path);
  ASSERT_EQ(got.size(), 16u * 8 * 3 / 2);
  EXPECT_EQ(got[16 * 7], 7);
  EXPECT_EQ(got[128], 100);
  EXPECT_EQ(got[128 + 8 * 3], 103);
  EXPECT_EQ(got[128 + 32], 200);
  ASSERT_EQ(pic.ReleaseBuffer(), 0u);
}

TEST(CodecFileIo, ClosedFilesAndFailedWrites) {
  hvqCIO closed(nullptr);
  const uint8_t data[4] = {1, 2, 3, 4};
  uint8_t buf[4];
  EXPECT_EQ(closed.IsOpen(), 0);
  EXPECT_EQ(closed.Write(data, 4), 0);
  EXPECT_EQ(closed.Read(buf, 4), 0);
  EXPECT_EQ(closed.GetSize(), 0);
  hvqCIO missing(0, tmp_path("no-such-file").c_str());
  EXPECT_EQ(missing.IsOpen(), 0);
  hvqCIO other_mode(2, tmp_path("mode2").c_str());
  EXPECT_EQ(other_mode.IsOpen(), 0);
  EXPECT_NE(access(tmp_path("mode2").c_str(), F_OK), 0);

  // A full device: the write or its flush fails and the answer says so.
  hvqCIO full(1, "/dev/full");
  ASSERT_EQ(full.IsOpen(), 1);
  EXPECT_EQ(full.Write(data, 4), 0);
  PatternPicture p(I420, 4, 2);
  EXPECT_EQ(full.WritePicture(p.record), 0);
  hvqBufferDesc d{const_cast<uint8_t*>(data), 0, 4};
  EXPECT_EQ(full.WriteBuffer(d), 0);

  const std::string path = tmp_path("io.bin");
  hvqCIO out(1, path.c_str());
  EXPECT_EQ(out.Write(data, 0), 0);
  EXPECT_EQ(out.Write(nullptr, 4), 0);
  EXPECT_EQ(out.Write(data, -1), 0);
  EXPECT_EQ(out.WriteBuffer(d), 1);
  hvqCBitstreamWriter bw(tmp_path("bs.264").c_str());
  EXPECT_EQ(bw.WriteData(d), 1);
  EXPECT_EQ(read_bytes(tmp_path("bs.264")).size(), 4u);
  hvqCBitstreamWriter bad(tmp_path("no/such/folder/bs.264").c_str());
  EXPECT_EQ(bad.WriteData(d), 0);
  hvqCPictureWriter badp(tmp_path("no/such/folder/p.yuv").c_str());
  EXPECT_EQ(badp.WriteFrame(p.record), 0);
}

// GetSize reports the size and puts the read position back to the start.
TEST(CodecFileIo, GetSizeRewinds) {
  const std::string path = tmp_path("g.bin");
  ASSERT_TRUE(write_file(path, Bytes({1, 2, 3, 4, 5})));
  hvqCIO in(0, path.c_str());
  uint8_t b[2];
  ASSERT_EQ(in.Read(b, 2), 1);
  EXPECT_EQ(in.GetSize(), 5);
  ASSERT_EQ(in.Read(b, 2), 1);
  EXPECT_EQ(b[0], 1);
  uint8_t rest[4];
  EXPECT_EQ(in.Read(rest, 4), 0);  // only 3 left: not exactly length
}

TEST(CodecFileIo, MemoryReaderReadsExactlyTheRest) {
  const std::string path = tmp_path("m.bin");
  ASSERT_TRUE(write_file(path, Bytes({10, 11, 12, 13, 14, 15})));
  hvqCMemReadIO mem(path.c_str(), 0);
  ASSERT_EQ(mem.IsOpen(), 1);
  EXPECT_EQ(mem.GetSize(), 6);
  uint8_t b[8] = {};
  ASSERT_EQ(mem.Read(b, 2), 1);
  EXPECT_EQ(mem.Read(b, 5), 0);  // one more than remains: refused
  ASSERT_EQ(mem.Read(b, 4), 1);  // the position did not move
  EXPECT_EQ(b[0], 12);
  EXPECT_EQ(b[3], 15);
  EXPECT_EQ(mem.Read(b, 1), 0);
  EXPECT_EQ(mem.Read(b, -1), 0);
  EXPECT_EQ(mem.Write(b, 1), 0);
  hvqBufferDesc d{b, 0, 1};
  EXPECT_EQ(mem.WriteBuffer(d), 0);
  PatternPicture p(I420, 4, 2);
  EXPECT_EQ(mem.WritePicture(p.record), 0);

  // A missing file is a closed file and is not created by the read.
  const std::string absent = tmp_path("absent.bin");
  hvqCMemReadIO none(absent.c_str(), 0);
  EXPECT_EQ(none.IsOpen(), 0);
  EXPECT_EQ(none.GetSize(), 0);
  EXPECT_EQ(none.Read(b, 1), 0);
  EXPECT_NE(access(absent.c_str(), F_OK), 0);
  // Mode 1 opens for writing through the base, and serves no reads.
  hvqCMemReadIO writer(tmp_path("w.bin").c_str(), 1);
  EXPECT_EQ(writer.IsOpen(), 0);
  EXPECT_EQ(writer.Write(b, 1), 0);
}

std::vector<std::vector<uint8_t>> AllNals(hvqCBitstreamReader* r) {
  std::vector<std::vector<uint8_t>> out;
  hvqNalDesc nal{};
  while (r->ReadNal(&nal) == 1) out.emplace_back(nal.data, nal.data + nal.length);
  EXPECT_EQ(r->ReadNal(&nal), 0);
  return out;
}

TEST(CodecFileIo, ReadNalSplitPoints) {
  struct Case {
    std::vector<uint8_t> data;
    std::vector<size_t> lengths;
  } cases[] = {
      {Bytes({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB}), {6, 5}},
      // A 3-byte start code after a zero byte is part of a 4-byte one.
      {Bytes({0, 0, 1, 0x65, 0, 0, 0, 1, 0x41}), {4, 5}},
      {Bytes({0, 0, 1, 0x65, 0, 0, 1, 0x41, 0, 0, 1}), {4, 4, 3}},
      {Bytes({0xAA, 0, 0, 0, 1, 0x41, 0, 0}), {1, 7}},
      {Bytes({0, 0, 0, 0, 1, 0x09}), {1, 5}},
      {Bytes({0x41}), {1}},
      {Bytes({0, 0, 1}), {3}},
  };
  for (const Case& c : cases) {
    const std::string path = tmp_path("nal.264");
    ASSERT_TRUE(write_file(path, c.data));
    hvqCBitstreamReader file(path.c_str());
    hvqCBitstreamReader mem(c.data.data(), static_cast<int>(c.data.size()));
    for (hvqCBitstreamReader* r : {&file, &mem}) {
      const auto nals = AllNals(r);
      ASSERT_EQ(nals.size(), c.lengths.size());
      size_t offset = 0;
      for (size_t i = 0; i < nals.size(); ++i) {
        EXPECT_EQ(nals[i].size(), c.lengths[i]) << i;
        EXPECT_EQ(0, std::memcmp(nals[i].data(), c.data.data() + offset, nals[i].size()));
        offset += nals[i].size();
      }
    }
  }
  hvqCBitstreamReader empty(nullptr, 0);
  hvqNalDesc nal{};
  EXPECT_EQ(empty.ReadNal(&nal), 0);
  hvqCBitstreamReader missing(tmp_path("none.264").c_str());
  EXPECT_EQ(missing.ReadNal(&nal), 0);
  ASSERT_TRUE(write_file(tmp_path("zero.264"), std::string()));
  hvqCBitstreamReader zero(tmp_path("zero.264").c_str());
  EXPECT_EQ(zero.ReadNal(&nal), 0);
}

// An x264 stream split from its file and from memory: the units follow ffmpeg's NAL list, each
// starts with a start code, and together they are the file.
TEST(CodecFileIo, ReadNalMatchesFfmpegTrace) {
  const int w = 176, h = 144, frames = 6;
  std::vector<uint8_t> yuv(static_cast<size_t>(w * h * 3 / 2 * frames));
  for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7));
  const std::string raw = tmp_path("in.yuv"), stream = tmp_path("x.264");
  ASSERT_TRUE(write_file(raw, yuv));
  const std::string cmd = std::string(X264) +
                          " --quiet --input-res 176x144 --fps 25 --bframes 0 --slices 2"
                          " --keyint 3 -o " + stream + " " + raw + " 2>/dev/null";
  ASSERT_EQ(sh(cmd), 0) << cmd;
  const std::vector<int> want = codec_test::TraceNalTypes(codec_test::Trace(FFMPEG, stream));
  ASSERT_GT(want.size(), 8u);
  const std::vector<uint8_t> file = read_bytes(stream);

  hvqCBitstreamReader from_file(stream.c_str());
  hvqCBitstreamReader from_memory(file.data(), static_cast<int>(file.size()));
  for (hvqCBitstreamReader* r : {&from_file, &from_memory}) {
    const auto nals = AllNals(r);
    std::vector<int> types;
    std::vector<uint8_t> joined;
    for (const auto& n : nals) {
      ASSERT_GE(n.size(), 4u);
      const bool four = n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 1;
      const bool three = n[0] == 0 && n[1] == 0 && n[2] == 1;
      ASSERT_TRUE(four || three);
      types.push_back(n[four ? 4 : 3] & 0x1F);
      joined.insert(joined.end(), n.begin(), n.end());
    }
    EXPECT_EQ(types, want);
    EXPECT_EQ(joined, file);
  }
}

// Runs a test routine in the test process's private temporary folder (its file names are fixed
// and relative).
class InTmpDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
    old_ = buf;
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_NE(tmp, nullptr);
    ASSERT_EQ(chdir(tmp), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_.c_str()), 0); }
  std::string old_;
};

// A 40x20 picture has two whole 16x16 blocks; the rest of the map stays 0.
TEST_F(InTmpDir, DiffMapWriter) {
  const int w = 40, h = 20;
  std::vector<uint8_t> ref(static_cast<size_t>(w * h), 10);
  std::vector<uint8_t> reference_file = ref;                            // picture 1
  reference_file.insert(reference_file.end(), ref.begin(), ref.end());  // picture 2
  reference_file.insert(reference_file.end(), ref.begin(), ref.begin() + 100);  // short
  ASSERT_TRUE(write_file(DiffMapWriter::kReferenceName, reference_file));
  ::unlink(DiffMapWriter::kOutputName);

  // Picture 1: block 0 off by 2 (SAD 512), block 1 off by 1 (SAD 256), outside the blocks
  // off by 50 (ignored). Stride 48.
  const int stride = 48;
  std::vector<uint8_t> pic(static_cast<size_t>(stride * h), 60);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) pic[y * stride + x] = 12;
    for (int x = 16; x < 32; ++x) pic[y * stride + x] = 9;
  }
  hvqPictureRecord r{};
  r.format = I420;
  r.width = w;
  r.height = h;
  r.plane[0] = pic.data();
  r.stride[0] = stride;
  std::vector<uint8_t> same(static_cast<size_t>(stride * h), 10);
  hvqPictureRecord r2 = r;
  r2.plane[0] = same.data();
  {
    DiffMapWriter writer;
    writer.Process(r);
    writer.Process(r2);
    writer.Process(r);  // the reference has no whole picture left: skipped
  }
  const std::vector<uint8_t> out = read_bytes(DiffMapWriter::kOutputName);
  const size_t picture = static_cast<size_t>(w * h * 3 / 2);
  ASSERT_EQ(out.size(), 2 * picture);
  std::vector<uint8_t> want(static_cast<size_t>(w * h), 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) want[y * w + x] = 255;
    for (int x = 16; x < 32; ++x) want[y * w + x] = 127;
  }
  want.insert(want.end(), static_cast<size_t>(w * h / 2), 128);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + picture), want);
  // Equal pictures: every sum 0, the map is all 0.
  std::vector<uint8_t> zero(static_cast<size_t>(w * h), 0);
  zero.insert(zero.end(), static_cast<size_t>(w * h / 2), 128);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + picture, out.end()), zero);

  // Without the reference file nothing is written.
  ASSERT_EQ(::unlink(DiffMapWriter::kReferenceName), 0);
  ASSERT_EQ(::unlink(DiffMapWriter::kOutputName), 0);
  {
    DiffMapWriter writer;
    writer.Process(r);
  }
  EXPECT_NE(access(DiffMapWriter::kOutputName, F_OK), 0);
}

TEST_F(InTmpDir, LoadReferenceFrame) {
  std::unique_ptr<hvqCAllocator> alloc(NativeAllocator());
  hvq::Result status = 0;
  hvqCYuvPicBase pic(alloc.get(), 16, 8, 8, I420, kPictureBorder, &status);
  ASSERT_EQ(status, 0u);
  ::unlink(kReferenceFrameName);
  EXPECT_EQ(LoadReferenceFrame(&pic), 0xfb85fff5u);

  std::vector<uint8_t> file;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) file.push_back(static_cast<uint8_t>(y * 16 + x));
  }
  file.insert(file.end(), 32, 77);
  file.insert(file.end(), 32, 99);
  ASSERT_TRUE(write_file(kReferenceFrameName, file));
  ASSERT_EQ(LoadReferenceFrame(&pic), 0u);
  EXPECT_EQ(pic.y()[pic.luma_stride() * 3 + 5], 3 * 16 + 5);
  EXPECT_EQ(pic.y()[-1], 0);                                  // left border
  EXPECT_EQ(pic.y()[-pic.luma_stride() * 2 + 4], 4);          // top border
  EXPECT_EQ(pic.y()[pic.luma_stride() * 9 + 15], 7 * 16 + 15);  // bottom-right border
  EXPECT_EQ(pic.u()[pic.chroma_stride() * 3 + 7], 77);
  EXPECT_EQ(pic.v()[pic.chroma_stride() * 3 + 8], 99);        // right border
  EXPECT_NE(pic.flags() & hvqCYuvPicBase::kBordersExtended, 0u);

  // A short file is not a loaded frame.
  file.resize(file.size() - 1);
  ASSERT_TRUE(write_file(kReferenceFrameName, file));
  EXPECT_TRUE(hvq::Failed(LoadReferenceFrame(&pic)));
  ASSERT_EQ(pic.ReleaseBuffer(), 0u);
}

}  // namespace

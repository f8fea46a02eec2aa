// The decode core's collector mode on x264 streams: the info block, the reference record and
// the per-macroblock records against the stream and against what full decoding writes through its
// collector hook (collection switched on by hand in a plain core), the collector value, and the
// collection switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/avc/dec_collector.h"
#include "codec/avc/decode_core.h"
#include "codec/transcode/parse_decoder.h"
#include "codec/tests/collector_compare.h"
#include "codec/tests/decode_driver.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using tqn::test::read_bytes;
using tqn::test::sh;
using tqn::test::tmp_path;

constexpr int kQp = 28;
constexpr int kMbW = 11, kMbH = 9;  // 176x144

std::vector<uint8_t> Encode(const std::string& name, const std::string& options, const std::string& size = "176x144",
                            int frames = 8) {
  // Weighted prediction off unless a variant asks for it: its duplicated references would
  // repeat frame_nums in list 0.
  const std::string yuv = tmp_path("col_" + size + ".yuv"), stream = tmp_path(name + ".264");
  EXPECT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=" + size +
               ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo " + yuv),
            0);
  EXPECT_EQ(sh(std::string(X264) + " --quiet --bframes 0 --qp " + std::to_string(kQp) +
               " --ipratio 1 --pbratio 1 --weightp 0 " + options + " --input-res " + size + " --fps 25 -o " + stream +
               " " + yuv + " 2>/dev/null"),
            0);
  return read_bytes(stream);
}

std::unique_ptr<ns_avc::hvqCDecodeCore> CollectorCore(uint32_t flags) {
  hvq::Result r = 0;
  auto* core = dynamic_cast<ns_avc::hvqCDecodeCore*>(ns_avc::CreateDecoderCore(flags, 0, &r));
  EXPECT_EQ(r, 0u);
  return std::unique_ptr<ns_avc::hvqCDecodeCore>(core);
}

int SliceBytes(const codec_test::AccessUnit& au) {
  int n = 0;
  for (const auto& nal : au.nals) {
    const int type = nal[0] & 31;
    if (type == 1 || type == 5) n += static_cast<int>(nal.size());
  }
  return n;
}

struct Variant {
  const char* name;
  const char* options;
  int slices;
};

// Names the variant in test names (its bytes would hold addresses).
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class CollectorX264 : public testing::TestWithParam<Variant> {};

// Collector mode parses what plain decoding decodes, and describes every picture and macroblock
// as plain decoding does.
TEST_P(CollectorX264, InfoBlockReferenceRecordAndMacroblockRecords) {
  const Variant v = GetParam();
  const std::vector<uint8_t> stream = Encode(v.name, v.options);
  ASSERT_FALSE(stream.empty());
  std::unique_ptr<ns_avc::hvqCDecodeCore> col = CollectorCore(ns_avc::kCoreCollector);
  ASSERT_NE(col, nullptr);
  EXPECT_TRUE(col->collector_mode());
  // Its workers are the parse-only decoders.
  EXPECT_NE(dynamic_cast<const ns_avc::hvqCParseDecSliceData*>(col->slice_data(0)), nullptr);
  EXPECT_NE(dynamic_cast<const ns_avc::hvqCParseMbDecoder*>(col->slice_data(0)->mb_decoder()), nullptr);
  ASSERT_EQ(col->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ns_avc::hvqCollectorInfo* info = nullptr;
  ASSERT_EQ(col->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
  ASSERT_NE(info, nullptr);
  ns_avc::hvqCDecodeCore plain;
  ASSERT_EQ(plain.Param(ns_avc::kParamCollect, 1, nullptr), 0u);

  int picture = 0;
  for (const auto& au : codec_test::SplitAccessUnits(stream)) {
    SCOPED_TRACE("picture " + std::to_string(picture));
    // Side information bytes 0-1: the collector value, which numbers the picture.
    ASSERT_EQ(col->Param(ns_avc::kParamSideInfo, 0x1000 + picture, nullptr), 0u);
    ASSERT_EQ(codec_test::DecodeAu(col.get(), au), 0u);
    ASSERT_EQ(codec_test::DecodeAu(&plain, au), 0u);
    ASSERT_NE(col->output(), nullptr);
    EXPECT_EQ(col->output()->decode_number, 0x1000 + picture);
    codec_test::ExpectSameCollection(*plain.collector()->info(), *info);

    ASSERT_NE(info->mb_buffer, nullptr);
    ASSERT_NE(info->ref_record, nullptr);
    EXPECT_EQ(info->frame_num, picture);  // every picture is a reference after the IDR picture
    EXPECT_EQ(info->slice_class, picture == 0 ? 2 : 0);
    EXPECT_EQ(info->mb_count, kMbW * kMbH);
    EXPECT_EQ(info->data_length, SliceBytes(au));
    const ns_avc::hvqCollectorRefRecord& rr = *info->ref_record;
    EXPECT_EQ(rr.reference, 1);
    if (picture == 0) {
      EXPECT_EQ(rr.entry_count, 0);
    } else {
      ASSERT_GE(rr.entry_count, 1);
      // List 0 in descending frame_num: the newest reference first.
      for (int k = 0; k < rr.entry_count && k < picture; ++k) EXPECT_EQ(rr.frame_num[k], picture - 1 - k) << k;
    }

    ns_avc::hvqPictureInfo pi{};
    ASSERT_EQ(col->Param(ns_avc::kParamPictureInfo, 0, &pi), 0u);
    EXPECT_EQ(pi.average_qp, kQp);
    // Intra pictures carry their own collector value, the others their first reference's.
    EXPECT_EQ(pi.collector_value, picture == 0 ? 0x1000 : 0x1000 + picture - 1);

    ns_avc::hvqFrameInfo fi{};
    ASSERT_EQ(col->Param(ns_avc::kParamFrameInfo, 0, &fi), 0u);
    int qp_sum = 0, last_slice = 0;
    for (int mb = 0; mb < kMbW * kMbH; ++mb) {
      const ns_avc::hvqCollectorRecord& r = *info->record(mb);
      ASSERT_EQ(r.address, mb);
      ASSERT_EQ(r.mb_x, mb % kMbW);
      ASSERT_EQ(r.mb_y, mb / kMbW);
      ASSERT_EQ(r.mb_type, fi.mb_type[mb]) << mb;
      ASSERT_EQ(r.qp, fi.qp[mb]) << mb;
      ASSERT_LE(r.qp_chroma, r.qp + 12) << mb;
      ASSERT_GE(r.slice_number, last_slice) << mb;
      last_slice = r.slice_number;
      qp_sum += r.qp;
      if (ns_avc::IsIntraMb(r.mb_type)) {
        for (int q = 0; q < 4; ++q) ASSERT_EQ(r.ref_idx[q], -1) << mb;
      }
    }
    EXPECT_EQ(qp_sum, kQp * kMbW * kMbH);
    EXPECT_EQ(last_slice, v.slices);
    col->ReleasePicture();
    plain.ReleasePicture();
    ++picture;
  }
  EXPECT_EQ(picture, 8);
}

// The records streamed past the caches hold what plain stores of their fields hold.
TEST_P(CollectorX264, StreamedRecordsHoldThePlainStoresBytes) {
  const std::vector<uint8_t> stream = Encode(GetParam().name, GetParam().options);
  ASSERT_FALSE(stream.empty());
  codec_test::ExpectStreamedRecordsAsPlain(ns_avc::kCoreCollector, codec_test::SplitAccessUnits(stream));
}

// Damaged pictures give the results, kinds and records of full decoding: a byte of each slice
// inverted (refusals inside skip runs and coded macroblocks), the slices in reverse order (each
// slice entered after a later one's macroblocks), the first slice once more at the end (its
// macroblocks decoded already).
TEST_P(CollectorX264, DamagedPicturesAsFullDecoding) {
  const std::vector<uint8_t> stream = Encode(GetParam().name, GetParam().options);
  ASSERT_FALSE(stream.empty());
  const std::vector<codec_test::AccessUnit> aus = codec_test::SplitAccessUnits(stream);
  auto is_slice = [](const std::vector<uint8_t>& nal) { return (nal[0] & 31) == 1 || (nal[0] & 31) == 5; };
  using Damage = void (*)(codec_test::AccessUnit&, size_t);
  const struct {
    const char* name;
    Damage damage;
    bool refused;  // some picture is refused
  } kDamages[] = {
      {"flipped", [](codec_test::AccessUnit& au, size_t i) {
         for (auto& nal : au.nals) {
           if (((nal[0] & 31) == 1 || (nal[0] & 31) == 5) && nal.size() > 16) nal[nal.size() * (3 + i % 4) / 8] ^= 0xFF;
         }
       },
       true},
      {"reversed", [](codec_test::AccessUnit& au, size_t) {
         auto first = std::find_if(au.nals.begin(), au.nals.end(), [](const std::vector<uint8_t>& n) {
           return (n[0] & 31) == 1 || (n[0] & 31) == 5;
         });
         std::reverse(first, au.nals.end());
       },
       false},
      {"repeated", [](codec_test::AccessUnit& au, size_t) {
         for (const auto& nal : au.nals) {
           if ((nal[0] & 31) == 1 || (nal[0] & 31) == 5) {
             const std::vector<uint8_t> copy = nal;
             au.nals.push_back(copy);
             break;
           }
         }
       },
       true},
  };
  for (const auto& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::unique_ptr<ns_avc::hvqCDecodeCore> col = CollectorCore(ns_avc::kCoreCollector);
    ASSERT_NE(col, nullptr);
    ASSERT_EQ(col->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    ns_avc::hvqCollectorInfo* info = nullptr;
    ASSERT_EQ(col->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
    ns_avc::hvqCDecodeCore plain;
    ASSERT_EQ(plain.Param(ns_avc::kParamCollect, 1, nullptr), 0u);
    int refused = 0;
    for (size_t i = 0; i < aus.size(); ++i) {
      SCOPED_TRACE("picture " + std::to_string(i));
      codec_test::AccessUnit au = aus[i];
      ASSERT_TRUE(std::any_of(au.nals.begin(), au.nals.end(), is_slice));
      if (i > 0) d.damage(au, i);
      const hvq::Result want = codec_test::DecodeAu(&plain, au);
      const hvq::Result got = codec_test::DecodeAu(col.get(), au);
      EXPECT_EQ(hvq::KindOf(got), hvq::KindOf(want));
      refused += hvq::Failed(want);
      const ns_avc::hvqCollectorInfo& full = *plain.collector()->info();
      if (full.mb_buffer != nullptr) codec_test::ExpectSameCollection(full, *info);
      col->ReleasePicture();
      plain.ReleasePicture();
    }
    if (d.refused) EXPECT_GT(refused, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, CollectorX264,
                         testing::Values(Variant{"cavlc", "--no-cabac", 1}, Variant{"cabac", "", 1},
                                         Variant{"dct8", "--8x8dct", 1}, Variant{"weightp", "--weightp 1", 1},
                                         Variant{"slices", "--slices 4", 4}, Variant{"ref4", "--ref 4", 1},
                                         Variant{"ref16", "--ref 16", 1}),
                         [](const testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

// A 720p picture's records (7 MiB, a buffer of large pages) in slices on four workers: streamed
// as plain stores write them, and as full decoding describes the macroblocks.
TEST(Collector, LargePictureRecordsOnWorkersAsPlainStoresAndFullDecoding) {
  const std::vector<uint8_t> stream = Encode("large", "--slices 6", "1280x720", 3);
  ASSERT_FALSE(stream.empty());
  const auto aus = codec_test::SplitAccessUnits(stream);
  codec_test::ExpectStreamedRecordsAsPlain(ns_avc::kCoreCollector, aus);
  std::unique_ptr<ns_avc::hvqCDecodeCore> col = CollectorCore(ns_avc::kCoreCollector);
  ASSERT_NE(col, nullptr);
  col->set_threads(4);
  ASSERT_EQ(col->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ns_avc::hvqCollectorInfo* info = nullptr;
  ASSERT_EQ(col->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
  ns_avc::hvqCDecodeCore plain;
  ASSERT_EQ(plain.Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  for (const auto& au : aus) {
    ASSERT_EQ(codec_test::DecodeAu(col.get(), au), 0u);
    ASSERT_EQ(codec_test::DecodeAu(&plain, au), 0u);
    ASSERT_EQ(info->mb_count, 80 * 45);
    codec_test::ExpectSameCollection(*plain.collector()->info(), *info);
    col->ReleasePicture();
    plain.ReleasePicture();
  }
}

// The switch frees the buffers; off, the pictures still decode and no record is written; a
// core outside collector mode has no info block and keeps its side information out of its
// pictures' numbers.
TEST(Collector, SwitchFreesTheBuffersAndPlainCoresHaveNone) {
  const std::vector<uint8_t> stream = Encode("switch", "--no-cabac");
  const auto aus = codec_test::SplitAccessUnits(stream);
  ASSERT_GE(aus.size(), 3u);
  std::unique_ptr<ns_avc::hvqCDecodeCore> col = CollectorCore(ns_avc::kCoreCollector);
  ASSERT_NE(col, nullptr);
  ns_avc::hvqCollectorInfo* info = nullptr;
  ASSERT_EQ(col->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(col->Param(ns_avc::kParamCollectorInfo, 0, nullptr) & 0xFFFFu, 0xFFBFu);  // null argument
  ASSERT_EQ(codec_test::DecodeAu(col.get(), aus[0]), 0u);
  EXPECT_EQ(info->mb_buffer, nullptr);  // collection is off until switched on
  ASSERT_EQ(col->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ASSERT_EQ(codec_test::DecodeAu(col.get(), aus[1]), 0u);
  ASSERT_NE(info->mb_buffer, nullptr);
  EXPECT_EQ(info->frame_num, 1);
  ASSERT_EQ(col->Param(ns_avc::kParamCollect, 0, nullptr), 0u);
  EXPECT_EQ(info->mb_buffer, nullptr);
  EXPECT_EQ(info->ref_record, nullptr);
  ASSERT_EQ(codec_test::DecodeAu(col.get(), aus[2]), 0u);
  EXPECT_EQ(info->mb_buffer, nullptr);
  ASSERT_NE(col->output(), nullptr);
  // The pictures of collector mode have no pixel memory: their buffer is the parse-only pool's,
  // which lives inside the core.
  const auto buffer = reinterpret_cast<uintptr_t>(col->output()->buffer());
  EXPECT_GE(buffer, reinterpret_cast<uintptr_t>(col.get()));
  EXPECT_LT(buffer, reinterpret_cast<uintptr_t>(col.get()) + sizeof(ns_avc::hvqCDecodeCore));

  ns_avc::hvqCDecodeCore plain;
  ASSERT_EQ(plain.Param(ns_avc::kParamSideInfo, 0x4321, nullptr), 0u);
  ASSERT_EQ(plain.Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ns_avc::hvqCollectorInfo* none = info;
  ASSERT_EQ(plain.Param(ns_avc::kParamCollectorInfo, 0, &none), 0u);
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(codec_test::DecodeAu(&plain, aus[0]), 0u);
  EXPECT_NE(plain.output()->decode_number, 0x4321);
  ns_avc::hvqPictureInfo pi{};
  ASSERT_EQ(plain.Param(ns_avc::kParamPictureInfo, 0, &pi), 0u);
  EXPECT_EQ(pi.collector_value, 0);
}

// Parse level 1 (headers only): the info block and the reference record are filled, no
// macroblock is read, and the average QP is the slices' QP.
TEST(Collector, HeadersOnlyFillTheInfoBlockWithoutMacroblocks) {
  const std::vector<uint8_t> stream = Encode("headers", "--slices 2");
  std::unique_ptr<ns_avc::hvqCDecodeCore> col = CollectorCore(ns_avc::kCoreCollector);
  ASSERT_NE(col, nullptr);
  ASSERT_EQ(col->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ASSERT_EQ(col->Param(ns_avc::kParamParseOnly, 1, nullptr), 0u);
  ns_avc::hvqCollectorInfo* info = nullptr;
  ASSERT_EQ(col->Param(ns_avc::kParamCollectorInfo, 0, &info), 0u);
  int picture = 0;
  for (const auto& au : codec_test::SplitAccessUnits(stream)) {
    SCOPED_TRACE("picture " + std::to_string(picture));
    ASSERT_EQ(codec_test::DecodeAu(col.get(), au), 0u);
    EXPECT_EQ(col->mbs_to_decode(), 0);
    ASSERT_NE(info->mb_buffer, nullptr);
    EXPECT_EQ(info->frame_num, picture);
    EXPECT_EQ(info->data_length, SliceBytes(au));
    if (picture > 0) {
      EXPECT_EQ(info->ref_record->frame_num[0], picture - 1);
    }
    for (int mb = 0; mb < kMbW * kMbH; ++mb) ASSERT_EQ(info->record(mb)->address, 0) << mb;  // none written
    ns_avc::hvqPictureInfo pi{};
    ASSERT_EQ(col->Param(ns_avc::kParamPictureInfo, 0, &pi), 0u);
    EXPECT_EQ(pi.average_qp, kQp);
    col->ReleasePicture();
    ++picture;
  }
  EXPECT_EQ(picture, 8);
}

// The parse-only pool: every request succeeds with one handle inside the pool, nothing counted.
TEST(Collector, FakePoolHandsOutItsOwnAddress) {
  ns_avc::hvqCFakePool pool;
  uintptr_t a = 0, b = 0;
  EXPECT_EQ(pool.GetBuffer(&a, 1 << 20, 32), 0u);
  EXPECT_EQ(pool.GetBuffer(&b, 16, 32), 0u);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_GE(a, reinterpret_cast<uintptr_t>(&pool));
  EXPECT_LT(a, reinterpret_cast<uintptr_t>(&pool) + sizeof(pool));
  EXPECT_EQ(pool.AddRef(a), 0u);
  EXPECT_EQ(pool.Release(a), 0u);
}

}  // namespace

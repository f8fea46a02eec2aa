// The decode core on streams that are not handed over as made: slices out of order, slices on
// several workers, damaged streams. Streams are generated in the test with x264.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using tqn::test::read_bytes;
using tqn::test::sh;
using tqn::test::tmp_path;

// x264 stream of `frames` frames of size w x h with the options.
std::vector<uint8_t> Encode(const std::string& name, int w, int h, int frames, const std::string& options) {
  const std::string yuv = tmp_path(name + ".yuv"), stream = tmp_path(name + ".264");
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  EXPECT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                  ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo " + yuv),
            0);
  EXPECT_EQ(sh(std::string(X264) + " --quiet --bframes 0 " + options + " --input-res " + size +
                  " --fps 25 -o " + stream + " " + yuv + " 2>/dev/null"),
            0);
  return read_bytes(stream);
}

// Every frame of the stream decoded with the given worker count and slice order.
std::vector<std::vector<uint8_t>> DecodeAll(const std::vector<uint8_t>& stream, int threads, bool reverse_slices,
                                          bool expect_ok = true) {
  ns_avc::hvqDecodeBlock block;
  block.threads = threads;
  ns_avc::hvqCDecodeCore core(block);
  std::vector<std::vector<uint8_t>> frames;
  for (auto au : codec_test::SplitAccessUnits(stream)) {
    if (reverse_slices) {
      std::vector<std::vector<uint8_t>> others, slices;
      for (auto& n : au.nals) ((n[0] & 31) == 1 || (n[0] & 31) == 5 ? slices : others).push_back(n);
      au.nals = others;
      au.nals.insert(au.nals.end(), slices.rbegin(), slices.rend());
    }
    const hvq::Result r = codec_test::DecodeAu(&core, au);
    if (expect_ok) {
      EXPECT_EQ(r, 0u);
    }
    frames.push_back(codec_test::OutputFrame(core));
  }
  return frames;
}

// Entropy modes the tests run in: CAVLC and CABAC.
class DecodeRobust : public ::testing::TestWithParam<const char*> {};

TEST_P(DecodeRobust, FourSlicesOnFourWorkersMatchOneWorker) {
  const auto stream = Encode(std::string("par720_") + GetParam(), 1280, 720, 6,
                             std::string("--profile high ") + GetParam() + " --8x8dct --slices 4 --ref 2 --weightp 0");
  const auto one = DecodeAll(stream, 1, false);
  const auto four = DecodeAll(stream, 4, false);
  ASSERT_EQ(one.size(), 6u);
  ASSERT_EQ(one.size(), four.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(one[i] == four[i]) << "frame " << i;
}

// Slices that start in the middle of a macroblock row, on four workers: the edges between
// slices are filtered with strengths computed after the join.
TEST_P(DecodeRobust, SlicesStartingMidRowOnFourWorkers) {
  const auto stream = Encode(std::string("midrow_") + GetParam(), 352, 288, 5,
                             std::string("--profile main ") + GetParam() + " --slice-max-mbs 37 --ref 2 --weightp 0");
  const auto one = DecodeAll(stream, 1, false);
  const auto four = DecodeAll(stream, 4, false);
  ASSERT_EQ(one.size(), 5u);
  for (size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(one[i] == four[i]) << "frame " << i;
}

TEST_P(DecodeRobust, SlicesArrivingInReverseOrderDecodeTheSame) {
  const auto stream = Encode(std::string("order_") + GetParam(), 352, 288, 5,
                             std::string("--profile main ") + GetParam() + " --slices 4 --ref 2 --weightp 0");
  const auto in_order = DecodeAll(stream, 1, false);
  const auto reversed = DecodeAll(stream, 1, true);
  ASSERT_EQ(in_order.size(), 5u);
  ASSERT_EQ(in_order.size(), reversed.size());
  for (size_t i = 0; i < in_order.size(); ++i) EXPECT_TRUE(in_order[i] == reversed[i]) << "frame " << i;
}

// One slice per call (input mode 1) in the order 3, 1, 4, 2: rows whose slices come later are
// filtered once they and the row below them are complete, and the picture is the same.
TEST_P(DecodeRobust, SlicesOneCallEachInShuffledOrderDecodeTheSame) {
  const auto stream = Encode(std::string("shuffle_") + GetParam(), 352, 288, 5,
                             std::string("--profile main ") + GetParam() + " --slices 4 --ref 2 --weightp 0");
  const auto in_order = DecodeAll(stream, 1, false);
  ns_avc::hvqDecodeBlock block;
  block.input_mode = 1;
  ns_avc::hvqCDecodeCore core(block);
  std::vector<std::vector<uint8_t>> frames;
  for (auto au : codec_test::SplitAccessUnits(stream)) {
    std::vector<std::vector<uint8_t>> others, slices;
    for (auto& n : au.nals) ((n[0] & 31) == 1 || (n[0] & 31) == 5 ? slices : others).push_back(n);
    ASSERT_EQ(slices.size(), 4u);
    for (int k : {2, 0, 3, 1}) others.push_back(slices[k]);
    for (auto& call : codec_test::DecodeCalls({codec_test::AccessUnit{others}}, 1)) {
      ASSERT_EQ(codec_test::DecodeAu(&core, call), 0u);
    }
    EXPECT_EQ(core.mbs_to_decode(), 0);
    frames.push_back(codec_test::OutputFrame(core));
  }
  ASSERT_EQ(in_order.size(), 5u);
  ASSERT_EQ(frames.size(), in_order.size());
  for (size_t i = 0; i < in_order.size(); ++i) EXPECT_TRUE(in_order[i] == frames[i]) << "frame " << i;
}

// Sequences of different sizes back to back on one core, smaller then larger and the other way
// round, with slices that start mid-row: each picture is the one its sequence gives alone (the
// per-macroblock state that runs on from one macroblock to the next starts anew with each size).
TEST_P(DecodeRobust, SequencesOfDifferentSizesDecodeAsAlone) {
  const auto small = Encode(std::string("seq_small_") + GetParam(), 176, 144, 4,
                            std::string("--profile main ") + GetParam() + " --slice-max-mbs 23 --ref 2 --weightp 0");
  const auto large = Encode(std::string("seq_large_") + GetParam(), 352, 288, 4,
                            std::string("--profile main ") + GetParam() + " --slice-max-mbs 61 --ref 2 --weightp 0");
  const auto small_alone = DecodeAll(small, 1, false);
  const auto large_alone = DecodeAll(large, 1, false);
  ASSERT_EQ(small_alone.size(), 4u);
  ASSERT_EQ(large_alone.size(), 4u);
  struct Case {
    const std::vector<uint8_t>* first;
    const std::vector<uint8_t>* second;
    const std::vector<std::vector<uint8_t>>* first_alone;
    const std::vector<std::vector<uint8_t>>* second_alone;
  };
  for (const Case& c : {Case{&small, &large, &small_alone, &large_alone}, Case{&large, &small, &large_alone, &small_alone},
                        Case{&small, &small, &small_alone, &small_alone}}) {
    std::vector<uint8_t> both = *c.first;
    both.insert(both.end(), c.second->begin(), c.second->end());
    const auto frames = DecodeAll(both, 1, false);
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(frames[i] == (*c.first_alone)[i]) << "first sequence, frame " << i;
      EXPECT_TRUE(frames[4 + i] == (*c.second_alone)[i]) << "second sequence, frame " << i;
    }
  }
}

// Damaged streams: every call returns (success or a code); the sanitizers see no fault.
TEST_P(DecodeRobust, TruncatedAndBitFlippedStreamsNeverCrash) {
  const auto stream = Encode(std::string("damage_") + GetParam(), 176, 144, 6,
                             std::string("--profile high ") + GetParam() + " --8x8dct --slices 2 --ref 3 --weightp 1");
  ASSERT_GT(stream.size(), 1000u);
  std::mt19937 rng(1234);
  for (size_t cut : {stream.size() / 7, stream.size() / 3, stream.size() / 2, stream.size() - 5}) {
    std::vector<uint8_t> s(stream.begin(), stream.begin() + static_cast<long>(cut));
    DecodeAll(s, 1, false, false);
  }
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> s = stream;
    const int flips = 1 + round % 8;
    for (int f = 0; f < flips; ++f) {
      const size_t at = 700 + rng() % (s.size() - 700);  // past the headers most of the time
      s[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    ns_avc::hvqDecodeBlock block;
    block.threads = 1 + round % 2 * 3;
    block.input_mode = round / 2 % 2;  // every other pair NAL unit by NAL unit
    ns_avc::hvqCDecodeCore core(block);
    for (const auto& call : codec_test::DecodeCalls(codec_test::SplitAccessUnits(s), block.input_mode)) {
      codec_test::DecodeAu(&core, call);
      codec_test::OutputFrame(core);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entropy, DecodeRobust, ::testing::Values("--no-cabac", "--cabac"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[2] == 'n' ? "Cavlc" : "Cabac");
                         });

}  // namespace

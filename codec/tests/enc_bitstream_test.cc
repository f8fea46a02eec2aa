// The encoder's bit writer, packers, NAL header writer and own SEI: against the tests' bit
// writer, codec I's emulation-prevention removal and SEI parser, and at their capacities.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/tests/bit_writer.h"

namespace codec_test {
namespace {

using ns_avc::hvqCEncBitstream;

struct Writer {
  std::vector<uint8_t> buf;
  // bs writes through a raw pointer into buf, so buf must not be resized and a Writer must not be
  // copied: both copies would delete bs.
  hvqCEncBitstream* bs;
  // The 0xEE fill lets a test see which bytes were left untouched.
  explicit Writer(int size = 256) : buf(static_cast<size_t>(size), 0xEE) {
    bs = hvqCEncBitstream::Create(buf.data(), size, nullptr);
  }
  ~Writer() { delete bs; }
  // The pending bits reach buf only in a flush, which also moves cur to the next whole byte, so
  // call this after the last write.
  std::vector<uint8_t> Bytes() {
    bs->Flush();
    return std::vector<uint8_t>(buf.begin(), buf.begin() + (bs->cur - bs->begin));
  }
};

TEST(EncBitstream, WordsFlushAndPositions) {
  Writer w;
  w.bs->WriteBits(16, 0xABCD);
  w.bs->WriteBits(16, 0x1234);  // completes the word
  EXPECT_EQ(w.bs->free, 32);
  w.bs->WriteBits(32, 0xDEADBEEF);
  EXPECT_EQ(w.bs->BitPosition(), 64u);
  EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0xAB, 0xCD, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF}));
  const uint8_t* before = w.bs->cur;
  w.bs->Flush();  // nothing pending: nothing written
  EXPECT_EQ(w.bs->cur, before);
  EXPECT_EQ(w.buf[8], 0xEE);
  w.bs->WriteBits(3, 5);
  w.bs->Flush();
  // 5 is 101, padded with zeros to 1010 0000. Only the byte in use is stored, so byte 9 keeps its
  // fill.
  EXPECT_EQ(w.buf[8], 0xA0);
  EXPECT_EQ(w.bs->cur - w.bs->begin, 9);
  EXPECT_EQ(w.buf[9], 0xEE);
}

TEST(EncBitstream, ExpGolombLengthsAndCodes) {
  struct Row {
    uint32_t k;
    int bits;
    bool long_form;
  };
  // A code has 2 * floor(log2(k + 1)) + 1 bits, so the length jumps at 255 (k + 1 = 256: 17 bits)
  // and at 65535 (65536: 33 bits). From there on a code is longer than a 32-bit word, and these
  // rows go through WriteUeLong.
  const Row rows[] = {{0, 1, false},     {1, 3, false},      {254, 15, false},
                      {255, 17, false},  {65534, 31, false}, {65535, 33, true},
                      {1u << 20, 41, true}, {0xFFFFFFFEu, 63, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.k);
    Writer w;
    if (row.long_form) {
      w.bs->WriteUeLong(row.k);
    } else {
      w.bs->WriteUe(row.k);
    }
    EXPECT_EQ(static_cast<int>(w.bs->BitPosition()), row.bits);
    EXPECT_EQ(hvqCEncBitstream::UeLength(row.k), row.bits);
    BitWriter ref;
    ref.ue(row.k);
    EXPECT_EQ(w.Bytes(), ref.bytes());
  }
  // te with maxValue 1 is one inverted bit.
  Writer t;
  t.bs->WriteTe(0, 1);
  t.bs->WriteTe(1, 1);
  t.bs->WriteTe(2, 2);  // otherwise ue
  EXPECT_EQ(t.bs->BitPosition(), 2u + 3u);
  EXPECT_EQ(t.Bytes(), (std::vector<uint8_t>{0x98}));  // 1 0 011
  // TeLength takes the maximum first, WriteTe the value first: with maximum 1 even the value 7
  // counts as one bit.
  EXPECT_EQ(hvqCEncBitstream::TeLength(1, 7), 1);
  // -2 maps to code number 4, written 00101.
  EXPECT_EQ(hvqCEncBitstream::SeLength(-2), 5);
}

TEST(EncBitstream, RandomSequencesMatchTheReferenceWriter) {
  std::mt19937 rng(67);
  for (int run = 0; run < 200; ++run) {
    Writer w(4096);
    BitWriter ref;
    for (int op = 0; op < 150; ++op) {
      switch (rng() % 4) {
        case 0: {
          const int n = static_cast<int>(rng() % 33);
          // A shift by 32 is undefined for a 32-bit value, so the full width takes the random
          // number unmasked; n = 0 gives v = 0.
          const uint32_t v = n == 32 ? rng() : rng() & ((1u << n) - 1);
          w.bs->WriteBits(n, v);
          ref.u(n, v);
          break;
        }
        case 1: {
          const uint32_t k = rng() % 70000;
          w.bs->WriteUe(k);
          ref.ue(k);
          break;
        }
        case 2: {
          const int32_t v = static_cast<int32_t>(rng()) >> (rng() % 31);
          w.bs->WriteSe(v);
          ref.se(v);
          break;
        }
        default: {
          const uint32_t k = rng();
          w.bs->WriteUeLong(k);
          ref.ue(k);
          break;
        }
      }
      // Compared after each operation, so a mismatch stops at the call that caused it, not at the
      // end of the run.
      ASSERT_EQ(static_cast<int>(w.bs->BitPosition()), ref.bit_count());
    }
    ASSERT_EQ(w.Bytes(), ref.bytes()) << run;
  }
}

TEST(EncBitstream, AlignmentsRewindAndPositionList) {
  // Three zeros and five ones give 0x1F, two zeros and six more give 0x00, and a 1 with the stop
  // bit and six zeros gives 0xC0.
  Writer a;
  a.bs->WriteBits(3, 0);
  a.bs->AlignWithOnes();
  a.bs->WriteBits(2, 0);
  a.bs->AlignWithZeros();
  a.bs->WriteBits(1, 1);
  a.bs->AlignWithStop();
  a.bs->AlignWithStop();  // aligned: nothing
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x1F, 0x00, 0xC0}));

  // Rewind inside the pending word and behind it.
  Writer r;
  r.bs->WriteBits(32, 0x12345678);
  r.bs->WriteBits(12, 0xABC);
  r.bs->Rewind(40);  // inside the pending bits: drops the last 4
  EXPECT_EQ(r.bs->BitPosition(), 40u);
  r.bs->WriteBits(4, 0xF);
  // Position 12 leaves 0x123, and the eight ones follow directly: 0x123FF, padded to 12 3F F0.
  // Leftovers of the old 0x45678 must not show in the padding.
  r.bs->Rewind(12);  // into the stored word
  EXPECT_EQ(r.bs->BitPosition(), 12u);
  r.bs->WriteBits(8, 0xFF);
  EXPECT_EQ(r.Bytes(), (std::vector<uint8_t>{0x12, 0x3F, 0xF0}));

  EXPECT_EQ(hvq::KindOf(r.bs->RemoveBitPos(8)), 0xFFBFu);  // empty list
  r.bs->Reset(r.buf.data(), 64);
  for (int i = 0; i < 40; ++i) {  // grows past its first size
    r.bs->WriteBits(8, static_cast<uint32_t>(i));
    ASSERT_EQ(r.bs->PushBitPos(), 0u);
  }
  EXPECT_EQ(r.bs->bit_position_count(), 40u);
  // The argument is a position, not an index: the list holds 8, 16, 24 and so on, and once 16 is
  // gone 24 moves up to index 1.
  EXPECT_EQ(r.bs->RemoveBitPos(16), 0u);
  EXPECT_EQ(r.bs->bit_position_count(), 39u);
  EXPECT_EQ(r.bs->bit_positions()[1], 24u);
  r.bs->ClearBitPos();
  EXPECT_EQ(r.bs->bit_position_count(), 0u);
  hvq::Result res = 0;
  EXPECT_EQ(hvqCEncBitstream::Create(nullptr, 4, &res), nullptr);
  EXPECT_EQ(hvq::KindOf(res), 0xFFBFu);
}

TEST(EncBitstream, WriterStopsAtItsCapacity) {
  // Sizes at and between multiples of the 4-byte word, since the last word may fit only in part.
  for (int cap : {0, 1, 3, 4, 7, 8}) {
    SCOPED_TRACE(cap);
    std::vector<uint8_t> buf(static_cast<size_t>(cap) + 8, 0xEE);
    hvqCEncBitstream* bs = hvqCEncBitstream::Create(buf.data(), cap, nullptr);
    // 260 bits, about 33 bytes, exceed the largest capacity of 8.
    for (int i = 0; i < 20; ++i) bs->WriteBits(13, 0x1555);
    bs->Flush();
    EXPECT_TRUE(bs->overflow());
    EXPECT_LE(bs->cur - bs->begin, cap);
    for (size_t i = static_cast<size_t>(cap); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << i;
    delete bs;
  }
  // Exactly full is no overflow.
  std::vector<uint8_t> buf(5, 0);
  hvqCEncBitstream* bs = hvqCEncBitstream::Create(buf.data(), 5, nullptr);
  bs->WriteBits(32, 1);
  bs->WriteBits(8, 2);
  bs->Flush();
  EXPECT_FALSE(bs->overflow());
  EXPECT_EQ(buf[4], 2);
  delete bs;
}

// ---- packers ----

std::vector<uint8_t> Pack(const std::vector<std::vector<uint8_t>>& units, int* result_kind,
                          int capacity = 1024, ns_avc::hvqEncNalList* list = nullptr) {
  std::vector<uint8_t> src;
  std::vector<uint32_t> positions;
  for (const auto& u : units) {
    src.insert(src.end(), u.begin(), u.end());
    // Each position is the end of its unit in bits, counted from the start of src: units of 2 and
    // 3 bytes give 16 and 40.
    positions.push_back(static_cast<uint32_t>(src.size() * 8));
  }
  std::vector<uint8_t> dst(static_cast<size_t>(capacity) + 16, 0xEE);
  // PackNalUnits has to set the size on failure too: left at -1, it would become a huge length in
  // the resize below.
  int size = -1;
  const hvq::Result r =
      ns_avc::PackNalUnits(list, positions.data(), static_cast<int>(positions.size()), dst.data(),
                           capacity, src.data(), &size);
  *result_kind = static_cast<int>(hvq::KindOf(r));
  for (size_t i = static_cast<size_t>(capacity); i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xEE);
  dst.resize(static_cast<size_t>(size));
  return dst;
}

TEST(EncPacker, EmulationPreventionCases) {
  struct Row {
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> packed;
  };
  // After two zeros a byte of 0 to 3 gets a 3 in front of it, a 4 doesn't. The inserted byte
  // restarts the zero count, so five zeros become 0 0 3 0 0 3 0.
  const Row rows[] = {
      {{{0x65, 0, 0, 0}}, {0, 0, 0, 1, 0x65, 0, 0, 3, 0}},
      {{{0x65, 0, 0, 1}}, {0, 0, 0, 1, 0x65, 0, 0, 3, 1}},
      {{{0x65, 0, 0, 2}}, {0, 0, 0, 1, 0x65, 0, 0, 3, 2}},
      {{{0x65, 0, 0, 3}}, {0, 0, 0, 1, 0x65, 0, 0, 3, 3}},
      {{{0x65, 0, 0, 4}}, {0, 0, 0, 1, 0x65, 0, 0, 4}},
      {{{0x65, 0, 0, 0, 0, 0}}, {0, 0, 0, 1, 0x65, 0, 0, 3, 0, 0, 3, 0}},
      // A zero run across two units: the count restarts at each unit.
      {{{0x65, 0, 0}, {0, 0x41}}, {0, 0, 0, 1, 0x65, 0, 0, 0, 0, 0, 1, 0, 0x41}},
  };
  for (const Row& row : rows) {
    int kind = -1;
    EXPECT_EQ(Pack(row.units, &kind), row.packed);
    EXPECT_EQ(kind, 0);
  }
  int size = -1;
  uint8_t b[8] = {};
  uint32_t pos[1] = {8};
  EXPECT_EQ(hvq::KindOf(ns_avc::PackNalUnits(nullptr, pos, 1, nullptr, 8, b, &size)), 0xFFBFu);
  EXPECT_EQ(hvq::KindOf(ns_avc::PackNalUnits(nullptr, nullptr, 1, b, 8, b, &size)), 0xFFBDu);
  EXPECT_EQ(ns_avc::PackNalUnits(nullptr, pos, 0, b, 8, b, &size), 0u);
  EXPECT_EQ(size, 0);
  uint8_t one[3] = {0x68, 0, 0};
  uint8_t out[16] = {};
  EXPECT_EQ(ns_avc::PackSingleNalUnit(3, one, out, 16, &size), 0u);
  // Four bytes of start code and three of payload: the zeros at the end get no inserted byte. A
  // capacity of 6 is one too few.
  EXPECT_EQ(size, 7);
  EXPECT_EQ(hvq::KindOf(ns_avc::PackSingleNalUnit(0, one, out, 16, &size)), 0xFFBDu);
  EXPECT_EQ(hvq::KindOf(ns_avc::PackSingleNalUnit(3, nullptr, out, 16, &size)), 0xFFBFu);
  EXPECT_EQ(hvq::KindOf(ns_avc::PackSingleNalUnit(3, one, out, 6, &size)), 0xFF80u);
}

TEST(EncPacker, ListEntriesAndCapacities) {
  hvqEncNalItem items[3] = {};
  ns_avc::hvqEncNalList list{items, 3, 0};
  int kind = -1;
  const auto packed = Pack({{0x67, 1}, {0x68, 2, 3}, {0x65, 4}}, &kind, 1024, &list);
  // Filling the last item already reports an error, though count reaches 3; a list needs one item
  // more than the units packed.
  EXPECT_EQ(kind, 0xFFBD);  // the third unit reaches the capacity
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(items[1].size, 3);
  EXPECT_EQ(items[1].size_copy, 3);
  EXPECT_EQ(items[1].data[0], 0x68);
  ns_avc::hvqEncNalList roomy{items, 3, 0};
  const auto two = Pack({{0x67, 1}, {0x68, 2, 3}}, &kind, 1024, &roomy);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(roomy.count, 2);
  EXPECT_EQ(two.size(), 13u);
  // The destination's capacity: every size up to the packed length stops exactly at it.
  const std::vector<std::vector<uint8_t>> units = {{0x65, 0, 0, 0, 0, 0, 1}, {0x41, 0, 0, 2}};
  const auto full = Pack(units, &kind);
  // The packed length is 22: 4 + 9 for the first unit with two inserted bytes, 4 + 5 for the
  // second with one. The cuts from 0 to 21 thus fall in start codes, payload and inserted bytes
  // alike.
  for (int cap = 0; cap < static_cast<int>(full.size()); ++cap) {
    Pack(units, &kind, cap);
    EXPECT_EQ(kind, 0xFF80) << cap;
  }
  Pack(units, &kind, static_cast<int>(full.size()));
  EXPECT_EQ(kind, 0);
}

TEST(EncPacker, AssistInfoSeiRoundTrip) {
  Writer w;
  ns_avc::hvqCVideoAssistInfoSEIWriter sei;
  EXPECT_EQ(sei.nal_unit_type, 6);
  sei.value[0] = 1280;
  sei.value[1] = 720;
  sei.value[2] = 1280;
  sei.value[3] = 720;
  sei.hint[0] = 1;  // 00 00 00 01: needs an emulation-prevention byte
  sei.hint[1] = 2;
  ASSERT_EQ(ns_avc::WriteAssistInfoNal(&sei, w.bs), 0u);
  ASSERT_EQ(w.bs->bit_position_count(), 1u);
  EXPECT_EQ(w.bs->bit_positions()[0], 24u * 8);
  std::vector<uint8_t> packed(64);
  int size = 0;
  ASSERT_EQ(ns_avc::PackNalUnits(nullptr, w.bs->bit_positions(), 1, packed.data(), 64,
                                 w.buf.data(), &size),
            0u);
  EXPECT_GT(size, 4 + 24);  // emulation prevention added bytes
  std::vector<uint8_t> rbsp(64);
  int length = 0;
  // The 4 skips the start code, which isn't part of the unit.
  ASSERT_EQ(ns_avc::RemoveEmulationPrevention(packed.data() + 4, rbsp.data(), &length, size - 4, 0),
            0u);
  ASSERT_EQ(length, 24);
  EXPECT_EQ(rbsp[0], 0x06);
  ns_avc::hvqCDecBitstream bs;
  // The parser starts behind the NAL header byte checked above, at the SEI payload.
  bs.Init(rbsp.data() + 1, length - 1);
  ns_avc::hvqCVideoAssistInfoSEIParser in;
  ASSERT_EQ(in.Process(&bs), 0u);
  EXPECT_EQ(in.value[0], 1280);
  EXPECT_EQ(in.value[3], 720);
  EXPECT_EQ(in.hint[0], 1u);
  EXPECT_EQ(in.hint[1], 2u);
  EXPECT_EQ(hvq::KindOf(sei.Write(nullptr)), 0xFFBFu);

  ns_avc::hvqCNalHdrWriter hdr;
  hdr.nal_ref_idc = 3;
  hdr.nal_unit_type = 7;
  Writer h;
  ASSERT_EQ(hdr.Write(h.bs), 0u);
  // nal_ref_idc 3 shifted by 5 is 0x60; with type 7 it makes 0x67.
  EXPECT_EQ(h.Bytes(), (std::vector<uint8_t>{0x67}));
  EXPECT_EQ(hvq::KindOf(hdr.Write(nullptr)), 0xFFBFu);
}

}  // namespace
}  // namespace codec_test

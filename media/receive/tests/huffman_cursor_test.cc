// Huffman coding of share messages and the cursor shape decoder with its cache.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "media/receive/cursor_shape.h"
#include "media/receive/huffman.h"
#include "media/receive/receive_test_support.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "tools/testing/alloc_count.h"

namespace Pelam {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the encoder's malloc'd buffer into a vector and frees it. The check is EXPECT because
// gtest's ASSERT macros return void and cannot be used in a function that returns a value.
Bytes Encode(const Bytes& plain) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(HuffmanEncodeMemory(plain.data(), uint32_t(plain.size()), &out, &n), 0);
  Bytes r(out, out + n);
  std::free(out);
  return r;
}

// 0 with the message, or the decoder's result.
int Decode(const Bytes& stream, Bytes* plain) {
  // The buffer is read and freed only on result 0. On any other result plain keeps its earlier
  // contents, so a caller must look at the result first.
  uint8_t* out = nullptr;
  uint32_t n = 0;
  const int r = HuffmanDecodeMemory(stream.data(), uint32_t(stream.size()), &out, &n);
  if (r == 0) {
    plain->assign(out, out + n);
    std::free(out);
  }
  return r;
}

// Reads four bytes, high byte first: 0, 0, 0, 3 gives 3. The caller must make sure that at + 3 is
// inside the vector. The cast on the first byte keeps a value of 0x80 or more from being shifted
// into the sign bit of an int.
uint32_t U32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }

TEST(Huffman, RandomMessagesRoundTrip) {
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    Bytes plain(1 + rng() % 5000);
    const uint32_t alphabet = 2 + rng() % 255;
    // The product keeps a random value in about one byte in three and makes the rest 0. The counts
    // are therefore uneven, which gives codes of different lengths. The alphabet size runs from 2
    // to 256, so the cast loses nothing.
    for (uint8_t& b : plain) b = uint8_t(rng() % alphabet * (rng() % 3 == 0 ? 1 : 0));
    plain[0] = 1;  // at least two values
    plain.back() = 0;
    Bytes back;
    ASSERT_EQ(Decode(Encode(plain), &back), 0) << round;
    EXPECT_EQ(back, plain) << round;
  }
}

TEST(Huffman, ThreeSymbols) {
  const Bytes stream = Encode({'a', 'b', 'c'});
  // The stream opens with two big-endian words, the number of table entries and then the plain
  // length. Both happen to be 3 here.
  EXPECT_EQ(U32(stream, 0), 3u);
  EXPECT_EQ(U32(stream, 4), 3u);
  std::vector<int> lengths;
  size_t at = 8;
  // An entry is the symbol, its code length in bits, then the code padded to whole bytes. Lengths
  // 1 and 2 both round up to one byte, so three entries take 9 bytes and at ends at 17.
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(stream[at], 'a' + e);
    lengths.push_back(stream[at + 1]);
    at += 2 + (stream[at + 1] + 7) / 8;
  }
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<int>{1, 2, 2}));
  // Lengths 1 + 2 + 2 make five bits, which fit in the single byte after the table, 18 bytes in
  // all.
  EXPECT_EQ(stream.size(), at + 1);  // five bits of code
  Bytes back;
  ASSERT_EQ(Decode(stream, &back), 0);
  EXPECT_EQ(back, (Bytes{'a', 'b', 'c'}));
}

TEST(Huffman, MalformedStreams) {
  Bytes stream = Encode({'a', 'b', 'c', 'a', 'a'});
  Bytes back;
  // Cut short: fewer bytes, no error.
  Bytes text(400, 'x');
  for (size_t i = 0; i < text.size(); i += 3) text[i] = 'y';
  Bytes longer = Encode(text);
  // Two values get one-bit codes, so the 400 symbols take 50 bytes. Dropping ten leaves bits for
  // 320 symbols, which must still match the start of the text.
  longer.resize(longer.size() - 10);
  ASSERT_EQ(Decode(longer, &back), 0);
  EXPECT_LT(back.size(), text.size());
  EXPECT_EQ(back, Bytes(text.begin(), text.begin() + long(back.size())));
  // A table that ends at the last byte of the input.
  const size_t tableEnd = stream.size() - 1;
  // The codes for a, b, c, a, a take 1 + 2 + 2 + 1 + 1 = 7 bits, a single byte. Removing it leaves
  // a complete table with no data, which is an error, unlike data that is merely cut short.
  EXPECT_EQ(Decode(Bytes(stream.begin(), stream.begin() + long(tableEnd)), &back), 1);
  // A one-symbol message: one entry of length 0 and no coded data.
  const Bytes one = Encode({'z', 'z', 'z'});
  EXPECT_EQ(U32(one, 0), 1u);
  EXPECT_EQ(one.size(), 10u);
  EXPECT_EQ(one[9], 0);
  // The encoder accepts a message of one repeated value, but its stream does not decode. A round
  // trip therefore needs at least two different values.
  EXPECT_EQ(Decode(one, &back), 1);
  // Coded data that leaves the tree: codes 0 and 10 only, data 11.
  const Bytes offTree = {0, 0, 0, 2, 0, 0, 0, 4, 'a', 1, 0x00, 'b', 2, 0x01, 0x03};
  EXPECT_EQ(Decode(offTree, &back), 1);
  // The same code twice, and a code that is a prefix of another.
  EXPECT_EQ(Decode({0, 0, 0, 2, 0, 0, 0, 1, 'a', 1, 0, 'b', 1, 0, 0}, &back), 1);
  // Here 'a' is 00 and 'b' is 0. The longer code comes first in the table, so the clash appears
  // only when the shorter one is added.
  EXPECT_EQ(Decode({0, 0, 0, 2, 0, 0, 0, 1, 'a', 2, 0, 'b', 1, 0, 0}, &back), 1);
  // Five bytes cannot hold even the two words of the header.
  EXPECT_EQ(Decode({0, 0, 0, 1, 0}, &back), 1);
  uint8_t* out = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(HuffmanEncodeMemory(nullptr, 0, &out, &n), 1);
  EXPECT_EQ(HuffmanEncodeMemory(stream.data(), 3, nullptr, &n), 1);
}

TEST(Huffman, AllocationFollowsTheCodedBytes) {
  // Claims 4 GiB from a few coded bytes.
  const Bytes stream = {0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 1, 0x00, 'b', 1, 0x01, 0x5A, 0xA5, 0x0F};
  tqn::test::allocation_count count;
  ASSERT_TRUE(count.sees_allocations());
  uint8_t* out = nullptr;
  uint32_t n = 0;
  // Counting covers the decode call alone, so the vector built above and the checks below do not
  // add to it.
  count.start();
  ASSERT_EQ(HuffmanDecodeMemory(stream.data(), uint32_t(stream.size()), &out, &n), 0);
  const long allocations = count.stop();
  EXPECT_GE(allocations, 1);
  // The claimed length is only an upper limit: decoding ends with the data, at 3 x 8 = 24 symbols,
  // and still returns 0.
  EXPECT_EQ(n, 24u);  // three coded bytes of one-bit codes
  // The allocator may round a request up, hence the 16 bytes of slack. A buffer sized from the
  // header's claim would be far beyond 40.
  EXPECT_LE(malloc_usable_size(out), 24u + 16u);
  std::free(out);
}

TEST(Huffman, FileForm) {
  std::mt19937 rng(6);
  Bytes plain(20000);
  for (uint8_t& b : plain) b = uint8_t(rng() % 17);
  FILE* in = std::tmpfile();
  FILE* coded = std::tmpfile();
  FILE* back = std::tmpfile();
  std::fwrite(plain.data(), 1, plain.size(), in);
  // C requires a reposition between writing and reading the same stream, and the reader has to
  // start at the first byte. The same holds for the other two files.
  std::rewind(in);
  ASSERT_EQ(HuffmanEncodeFile(in, coded), 0);
  std::rewind(coded);
  ASSERT_EQ(HuffmanDecodeFile(coded, back), 0);
  std::rewind(back);
  // The ten spare bytes let surplus output show up as a size mismatch instead of being cut off
  // unseen.
  Bytes got(plain.size() + 10);
  got.resize(std::fread(got.data(), 1, got.size(), back));
  EXPECT_EQ(got, plain);
  // The file form writes what the memory form writes.
  std::rewind(coded);
  Bytes stream(200000);
  stream.resize(std::fread(stream.data(), 1, stream.size(), coded));
  EXPECT_EQ(stream, Encode(plain));
  std::fclose(in), std::fclose(coded), std::fclose(back);
}

// The first byte of a message selects its form: 0 for plain, 1 for Huffman coded, and other values
// are refused. The result covers only what follows that byte, after decoding.
TEST(Huffman, MarkedMessages) {
  const std::string dump = plat::paths::user_temp_dir() + "/huffman_decode_error.dat";
  plat::clock::fake_clock clock;
  clock.advance_ms(3600000);
  ::unlink(dump.c_str());
  MarkedMessage m;
  EXPECT_FALSE(DecodeMarkedMessage(nullptr, 0, &m));
  const uint8_t plain[] = {0, 'h', 'i'};
  ASSERT_TRUE(DecodeMarkedMessage(plain, 3, &m));
  EXPECT_EQ(Bytes(m.data, m.data + m.length), (Bytes{'h', 'i'}));
  Bytes coded = Encode({'h', 'i', 'h'});
  coded.insert(coded.begin(), 1);
  ASSERT_TRUE(DecodeMarkedMessage(coded.data(), uint32_t(coded.size()), &m));
  EXPECT_EQ(Bytes(m.data, m.data + m.length), (Bytes{'h', 'i', 'h'}));
  const uint8_t two[] = {2, 'x'};
  EXPECT_FALSE(DecodeMarkedMessage(two, 2, &m));
  // An unknown marker fails without leaving a dump. Only a coded message that does not decode
  // writes one.
  EXPECT_NE(::access(dump.c_str(), F_OK), 0);
  // Marker 1, one table entry, plain length 1, then 'a' with code length 0 and one data byte. This
  // is the one-symbol table that the decoder refuses.
  const uint8_t corrupt[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 'a', 0, 0};
  EXPECT_FALSE(DecodeMarkedMessage(corrupt, sizeof corrupt, &m));
  EXPECT_EQ(::access(dump.c_str(), F_OK), 0);
  ::unlink(dump.c_str());
  clock.advance_ms(59000);
  EXPECT_FALSE(DecodeMarkedMessage(corrupt, sizeof corrupt, &m));
  EXPECT_NE(::access(dump.c_str(), F_OK), 0);  // once a minute
  // 59000 + 1001 = 60001 ms since the first dump, just over a minute. The failure at 59000 wrote
  // nothing and must not restart the minute, or this one would be held back too.
  clock.advance_ms(1001);
  EXPECT_FALSE(DecodeMarkedMessage(corrupt, sizeof corrupt, &m));
  EXPECT_EQ(::access(dump.c_str(), F_OK), 0);
}

// ---- cursor messages ----

void Put32(Bytes& b, uint32_t v) {
  // Writes the high byte first, the order U32 reads. The counter is signed so that it can drop to
  // -8 and end the loop.
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

using rxtest::ShapeMessage;

// Marker 0, the type, then x = 30, y = 40 and the id, 14 bytes in all. Type 1 is the AS position
// message and type 3 the DS one.
Bytes PositionMessage(uint8_t type, uint32_t id) {
  Bytes m{0, type};
  Put32(m, 30), Put32(m, 40), Put32(m, id);
  return m;
}

uint32_t Row(const uint8_t* rows, int r) { return U32(Bytes(rows + r * 4, rows + r * 4 + 4), 0); }

TEST(CursorShapeDecoder, BuiltInArrowBeforeAnyShape) {
  CursorShapeDecoder d;
  const Bytes m = PositionMessage(1, 77);
  PelamPoint at{};
  uint32_t id = 0;
  CursorImage shape{};
  ASSERT_TRUE(d.DecodeAs(m.data(), uint32_t(m.size()), &at, &id, &shape));
  // The id 77 from the message is not passed on. With no shape cached, the built-in arrow is
  // reported under 0xFFFFFFFF.
  EXPECT_EQ(id, 0xFFFFFFFFu);
  EXPECT_EQ(at.x, 30);
  EXPECT_EQ(at.y, 40);
  EXPECT_EQ(shape.width, 32);
  EXPECT_EQ(shape.height, 32);
  EXPECT_EQ(shape.stride, 4);
  EXPECT_EQ(shape.bitsPerPixel, 1);
  EXPECT_EQ(shape.reserved, 1);
  EXPECT_EQ(shape.hotX, 0);
  EXPECT_TRUE(IsValidCursorImage(&shape));
  const uint32_t mask[] = {0x3FFFFFFF, 0x1FFFFFFF, 0x0FFFFFFF, 0x07FFFFFF, 0x03FFFFFF, 0x01FFFFFF, 0x00FFFFFF,
                           0x007FFFFF, 0x003FFFFF, 0x001FFFFF, 0x000FFFFF, 0x000FFFFF, 0x000FFFFF, 0x007FFFFF,
                           0x007FFFFF, 0x083FFFFF, 0x183FFFFF, 0xFC3FFFFF, 0xFC3FFFFF};
  const uint32_t color[] = {0,          0,          0x40000000, 0x60000000, 0x70000000, 0x78000000,
                            0x7C000000, 0x7E000000, 0x7F000000, 0x7F800000, 0x7FC00000, 0x7FE00000,
                            0x7E000000, 0x76000000, 0x63000000, 0x43000000, 0x01800000, 0x01800000};
  // The tables list only the rows the arrow touches, 19 for the mask and 18 for the colour. Below
  // them the mask is all ones and the colour all zeros.
  for (int r = 0; r < 32; ++r) {
    EXPECT_EQ(Row(shape.mask, r), r < 19 ? mask[r] : 0xFFFFFFFFu) << r;
    EXPECT_EQ(Row(shape.color, r), r < 18 ? color[r] : 0u) << r;
  }
  uint32_t extra[2] = {};
  const Bytes ds = PositionMessage(3, 5);
  ASSERT_TRUE(d.DecodeDs(ds.data(), uint32_t(ds.size()), &at, &id, &shape, extra));
  // A position message carries no such pair, so with the built-in arrow both values are its own
  // size, 32.
  EXPECT_EQ(extra[0], 32u);
  EXPECT_EQ(extra[1], 32u);
}

TEST(CursorShapeDecoder, PositionAfterShapeServesTheCache) {
  CursorShapeDecoder d;
  const Bytes mask(8, 0xF0), color(32, 0x11);
  const Bytes shapeMessage = ShapeMessage(2, 9, mask, color);
  PelamPoint at{};
  uint32_t id = 0, extra[2] = {};
  CursorImage shape{};
  ASSERT_TRUE(d.DecodeDs(shapeMessage.data(), uint32_t(shapeMessage.size()), &at, &id, &shape, extra));
  EXPECT_EQ(id, 9u);
  EXPECT_EQ(extra[0], 640u);
  EXPECT_EQ(shape.width, 8);
  EXPECT_EQ(Bytes(shape.mask, shape.mask + shape.maskLength), mask);
  EXPECT_EQ(Bytes(shape.color, shape.color + shape.colorLength), color);
  const Bytes pos = PositionMessage(3, 5);
  CursorImage again{};
  ASSERT_TRUE(d.DecodeDs(pos.data(), uint32_t(pos.size()), &at, &id, &again, extra));
  EXPECT_EQ(id, 9u);
  // Equal pointers show that both images refer to the same cached bytes, not to a copy made for
  // each call.
  EXPECT_EQ(again.mask, shape.mask);
  EXPECT_EQ(extra[1], 480u);
  // The position comes from the new message, while the id, image and extra values come from the
  // cached shape.
  EXPECT_EQ(at.x, 30);
}

TEST(CursorShapeDecoder, MalformedMessagesLeaveTheCache) {
  CursorShapeDecoder d;
  const Bytes good = ShapeMessage(2, 9, Bytes(8, 1), Bytes(32, 2));
  PelamPoint at{};
  uint32_t id = 0, extra[2] = {};
  CursorImage shape{};
  ASSERT_TRUE(d.DecodeDs(good.data(), uint32_t(good.size()), &at, &id, &shape, extra));
  Bytes fifty = ShapeMessage(2, 10, {}, {});
  ASSERT_EQ(fifty.size(), 52u);  // marker + 51
  fifty.resize(51);              // marker + 50
  Bytes pastEnd = ShapeMessage(2, 11, Bytes(8, 1), Bytes(4, 2));
  // The mask length is a big-endian word 43 bytes after the marker, so + 3 reaches its low byte.
  // The message is far shorter than the 200 bytes now claimed.
  pastEnd[1 + 43 + 3] = 200;  // mask length beyond the message
  Bytes colorPastEnd = ShapeMessage(2, 12, Bytes(8, 1), Bytes(4, 2));
  // The colour length follows the 8 mask bytes, at 47 + 8 after the marker. Claiming 5 where 4
  // bytes remain runs past the end by one.
  colorPastEnd[1 + 47 + 8 + 3] = 5;
  const Bytes asShape = ShapeMessage(0, 13, Bytes(8, 1), Bytes(4, 2));
  const Bytes shortPosition = Bytes{0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  for (const Bytes* bad : std::vector<const Bytes*>{&fifty, &pastEnd, &colorPastEnd, &asShape, &shortPosition}) {
    EXPECT_FALSE(d.DecodeDs(bad->data(), uint32_t(bad->size()), &at, &id, &shape, extra));
  }
  const Bytes pos = PositionMessage(3, 1);
  ASSERT_TRUE(d.DecodeDs(pos.data(), uint32_t(pos.size()), &at, &id, &shape, extra));
  // Id 9 is still served, so none of the refused shapes, 10 to 13, replaced the cached one.
  EXPECT_EQ(id, 9u);
  // The AS decoder refuses the DS types and the DS decoder the AS ones.
  EXPECT_FALSE(d.DecodeAs(good.data(), uint32_t(good.size()), &at, &id, &shape));
  EXPECT_FALSE(d.DecodeDs(asShape.data(), uint32_t(asShape.size()), &at, &id, &shape, extra));
  // As long as a valid position message, 14 bytes, so it is the type 7 that gets it refused and
  // not its length.
  const Bytes unknown = {0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_FALSE(d.DecodeAs(unknown.data(), uint32_t(unknown.size()), &at, &id, &shape));
  const Bytes badMarker = {5, 1};
  EXPECT_FALSE(d.DecodeAs(badMarker.data(), uint32_t(badMarker.size()), &at, &id, &shape));
  d.Clear();
  EXPECT_FALSE(d.HasCachedShape());
}

TEST(CursorShapeDecoder, CompressedShapeDecodesAsThePlainOne) {
  // Separate decoders, so that a shape cached by one cannot stand in for a failed decode in the
  // other.
  CursorShapeDecoder plainDecoder, codedDecoder;
  Bytes mask(128), color(32 * 32 * 4);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i % 5 == 0 ? 0xFF : 0);
  for (size_t i = 0; i < color.size(); ++i) color[i] = uint8_t(i % 7);
  const Bytes plain = ShapeMessage(0, 4, mask, color, 32, 32);
  // The marker stays outside the coding: it is stripped before encoding, and a 1 is put in front
  // of the result.
  Bytes coded = Encode(Bytes(plain.begin() + 1, plain.end()));
  coded.insert(coded.begin(), 1);
  EXPECT_LT(coded.size(), plain.size());
  PelamPoint a{}, b{};
  uint32_t ia = 0, ib = 0;
  CursorImage sa{}, sb{};
  ASSERT_TRUE(plainDecoder.DecodeAs(plain.data(), uint32_t(plain.size()), &a, &ia, &sa));
  ASSERT_TRUE(codedDecoder.DecodeAs(coded.data(), uint32_t(coded.size()), &b, &ib, &sb));
  EXPECT_EQ(ia, ib);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(sa.width, sb.width);
  EXPECT_EQ(sa.stride, sb.stride);
  EXPECT_EQ(Bytes(sa.mask, sa.mask + sa.maskLength), Bytes(sb.mask, sb.mask + sb.maskLength));
  EXPECT_EQ(Bytes(sa.color, sa.color + sa.colorLength), Bytes(sb.color, sb.color + sb.colorLength));
  // The AS layout's minimum: more than 42 bytes after the marker.
  Bytes tooShort = ShapeMessage(0, 4, {}, {});
  ASSERT_EQ(tooShort.size(), 44u);
  EXPECT_TRUE(plainDecoder.DecodeAs(tooShort.data(), uint32_t(tooShort.size()), &a, &ia, &sa));
  tooShort.pop_back();
  EXPECT_FALSE(plainDecoder.DecodeAs(tooShort.data(), uint32_t(tooShort.size()), &a, &ia, &sa));
}

}  // namespace
}  // namespace Pelam

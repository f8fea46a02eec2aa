// The RTP and RTCP byte layer: validity, writer sizes and padding, the one-byte extension,
// compound walks and dispatch, receive statistics, the packet holder and rtpdump files.
#include "media/send/rtp_rtcp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/send/rtp_dump.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"

namespace Pelam {
namespace rtp_rtcp_test_cases {
namespace {

using Bytes = std::vector<uint8_t>;
using tqn::test::from_hex;
using tqn::test::to_hex;

// Adjacent literals such as "bede0001" "7001" are one string by the time they arrive here. The
// tests split their hex that way to show the field borders.
Bytes Hex(const std::string& h) { return from_hex(h); }
std::string HexOf(const uint8_t* p, size_t n) { return to_hex(p, n); }
std::string HexOf(const Bytes& b) { return to_hex(b.data(), b.size()); }

// Records every callback of the walker.
struct Recorder final : IRtcpProcessCallback {
  // One text entry per callback in arrival order, holding a name and its numbers, so a whole walk
  // can be compared as a list of strings.
  std::vector<std::string> calls;
  // This and the fields below keep the values of the latest callback that sets them, so a test
  // that reuses one recorder must check them before the next walk overwrites them.
  RtcpSenderInfo info{};
  std::vector<RtcpReportBlock> blocks;
  // Shared by OnBye, OnNack and OnPsfbList: each replaces the whole content.
  std::vector<uint32_t> list;
  std::string reason;
  // Tells a null reason from an empty one, since both leave reason as an empty string.
  bool hadReason = false;
  Bytes appData;
  void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* i, const RtcpReportBlock* b, uint32_t n) override {
    calls.push_back("SR " + std::to_string(ssrc) + " " + std::to_string(n));
    info = *i;
    // A deep copy, so the recorded blocks do not depend on how long the walker's array lives. With
    // n = 0 it empties the list left by an earlier report.
    blocks.assign(b, b + n);
  }
  void OnReceiverReport(uint32_t ssrc, const RtcpReportBlock* b, uint32_t n) override {
    calls.push_back("RR " + std::to_string(ssrc) + " " + std::to_string(n));
    blocks.assign(b, b + n);
  }
  // None of the expected lists holds "unused", so a call to this shows up as a mismatch.
  void OnUnused() override { calls.push_back("unused"); }
  void OnBye(const uint32_t* ssrcs, uint32_t n, const char* r) override {
    calls.push_back("BYE " + std::to_string(n));
    list.assign(ssrcs, ssrcs + n);
    hadReason = r != nullptr;
    reason = r != nullptr ? r : "";
  }
  void OnApp(uint32_t ssrc, uint8_t subtype, const uint8_t* name, const uint8_t* data, uint32_t n) override {
    // The name is four bytes without a terminating zero, so the string is built with an explicit
    // length.
    calls.push_back("APP " + std::to_string(ssrc) + " " + std::to_string(subtype) + " " +
                    std::string(reinterpret_cast<const char*>(name), 4) + " " + std::to_string(n));
    appData.assign(data, data + n);
  }
  void OnFir(uint32_t ssrc) override { calls.push_back("FIR " + std::to_string(ssrc)); }
  void OnNack(uint32_t s, uint32_t m, const uint32_t* l, uint32_t n) override {
    calls.push_back("NACK " + std::to_string(s) + " " + std::to_string(m) + " " + std::to_string(n));
    list.assign(l, l + n);
  }
  void OnPli(uint32_t s, uint32_t m) override { calls.push_back("PLI " + std::to_string(s) + " " + std::to_string(m)); }
  void OnPsfbList(uint32_t s, uint32_t m, const uint32_t* l, uint32_t n) override {
    calls.push_back("PSFB " + std::to_string(s) + " " + std::to_string(m) + " " + std::to_string(n));
    list.assign(l, l + n);
  }
};

// A new recorder per walk, so the result holds the calls of this compound alone. The values behind
// the calls are dropped; tests that need them keep a Recorder of their own.
std::vector<std::string> Walk(const Bytes& b) {
  Recorder r;
  RtcpProcessCompound(b.data(), uint32_t(b.size()), &r);
  return r.calls;
}

// ---- RTP ----

TEST(RtpPacket, Validity) {
  // With P set the last byte counts the padding, itself included, and the header plus that count
  // must fit: 4 of 16 bytes leaves exactly 12 and passes, 1 of 12 does not. With X set, 4 more
  // bytes are needed to read L and then 4 * L: L 1 needs 12 + 4 + 4 = 20.
  struct Case {
    const char* what;
    std::string hex;
    bool valid;
  } cases[] = {
      {"12 bytes, no CC, X or P", "80600001000000020000000 3", true},
      {"11 bytes", "8060000100000002000000", false},
      {"version 1", "406000010000000200000003", false},
      {"P with last byte 1: 12 < 12 + 1", "a0600001000000020000000 1", false},
      {"P with last byte 0", "a06000010000000200000000", true},
      {"P with 4 padding bytes of 16", "a060000100000002000000030000 0004", true},
      {"CC 1 needs 16 bytes", "816000010000000200000003", false},
      {"CC 1 in 16 bytes", "8160000100000002000000030000000 9", true},
      {"X needs 16 bytes before the length is read", "9060000100000002000000030000", false},
      {"X with L 0 in 16 bytes", "90600001000000020000000 3bede0000", true},
      {"X with L 1 in 16 bytes", "90600001000000020000000 3bede0001", false},
      {"X with L 1 in 20 bytes", "90600001000000020000000 3bede000110000000", true},
  };
  for (const Case& c : cases) {
    std::string h;
    // The hex in the table may contain blanks, which are dropped before decoding.
    for (char ch : std::string(c.hex))
      if (ch != ' ') h += ch;
    const Bytes b = Hex(h);
    EXPECT_EQ(RtpIsValid(uint32_t(b.size()), b.data()), c.valid) << c.what;
  }
  // The length alone would be enough for a header, so this refusal comes from the null pointer.
  EXPECT_FALSE(RtpIsValid(20, nullptr));
}

TEST(RtpPacket, HeaderWriterAndReaders) {
  RtpHeaderTemplate t{};
  t.timestamp = 0x01020304;
  t.ssrc = 0xA1B2C3D4;
  t.csrcCount = 2;
  t.csrc[0] = 7;
  t.csrc[1] = 8;
  // The template keeps the marker in bit 0 and the type above it, while the wire has the marker on
  // top. The writer moves them: 98 << 1 | 1 is 0xC5 here and 0xE2 in the packet.
  t.markerAndType = uint8_t(98 << 1 | 1);
  t.sequence = 0xFFFE;
  // Id 7 in the high nibble, then length nibble 0, which stands for one data byte, then the value
  // 5.
  const Bytes e7 = Hex("7005");
  const uint8_t* elements[] = {e7.data()};
  uint8_t ext[8];
  uint32_t extSize = 0;
  // 4 bytes of block header and the 2-byte element make 6, filled with zeros to the next multiple
  // of 4.
  ASSERT_TRUE(RtpBuildOneByteExt(ext, sizeof ext, elements, 1, &extSize));
  ASSERT_EQ(extSize, 8u);
  const uint8_t payload[5] = {1, 2, 3, 4, 5};
  uint32_t total = 0;
  // A null buffer asks for the size alone, so the capacity of 0 does not matter. The total
  // includes the payload.
  ASSERT_TRUE(RtpWriteHeader(nullptr, &t, 0, ext, payload, 5, &total));
  EXPECT_EQ(total, 12u + 8 + 8 + 5);
  Bytes p(total);
  // One byte too little capacity is refused.
  EXPECT_FALSE(RtpWriteHeader(p.data(), &t, total - 1, ext, payload, 5, &total));
  ASSERT_TRUE(RtpWriteHeader(p.data(), &t, total, ext, payload, 5, &total));
  // The first byte 0x92 is version 2, P clear, X set and CC 2. The two zero bytes after 7005 fill
  // the extension to a whole word.
  EXPECT_EQ(HexOf(p), "92e2fffe01020304a1b2c3d40000000700000008bede0001700500000102030405");
  ASSERT_TRUE(RtpIsValid(total, p.data()));
  EXPECT_EQ(RtpGetVersion(p.data()), 2);
  EXPECT_TRUE(RtpGetMarker(p.data()));
  EXPECT_EQ(RtpGetPayloadType(p.data()), 98);
  EXPECT_EQ(RtpGetSequence(p.data()), 0xFFFE);
  EXPECT_EQ(RtpGetTimestamp(p.data()), 0x01020304u);
  EXPECT_EQ(RtpGetSsrc(p.data()), 0xA1B2C3D4u);
  // 12 fixed bytes, 2 * 4 for the CSRC list and 8 for the extension block, header word included.
  EXPECT_EQ(RtpGetPayloadOffset(p.data()), 28u);
  EXPECT_EQ(RtpGetPayload(p.data())[0], 1);
  EXPECT_EQ(RtpGetPayloadLength(p.data(), total), 5u);
  uint32_t csrcs[15];
  EXPECT_EQ(RtpReadCsrcList(p.data(), csrcs), 2u);
  EXPECT_EQ(csrcs[1], 8u);
  const uint32_t others[2] = {9, 10};
  EXPECT_FALSE(RtpSetCsrcList(p.data(), others, 1));  // count must equal CC
  EXPECT_TRUE(RtpSetCsrcList(p.data(), others, 2));
  EXPECT_EQ(RtpReadCsrcList(p.data(), csrcs), 2u);
  EXPECT_EQ(csrcs[0], 9u);
  uint32_t blockLength = 0;
  // The block starts right after the CSRC list, at 12 + 2 * 4.
  EXPECT_EQ(RtpGetExtBlock(p.data(), &blockLength), p.data() + 20);
  EXPECT_EQ(blockLength, 8u);
  EXPECT_EQ(RtpGetExtHeader(p.data()), p.data() + 20);
  // Replacing the block needs the same length.
  const Bytes same = Hex("bede000170060000"), longer = Hex("bede00027006000000000000");
  // The new block has L 2, 12 bytes, where the packet has room for 8; a longer block would run
  // over the payload.
  EXPECT_FALSE(RtpReplaceExtBlock(p.data(), longer.data()));
  EXPECT_TRUE(RtpReplaceExtBlock(p.data(), same.data()));
  // Offset 25 is the block at 20, its 4-byte header and the element's id byte, so this is the
  // element's value.
  EXPECT_EQ(p[25], 6);
  RtpSetPayloadType(p.data(), 0xFF);
  EXPECT_EQ(p[1], 0xFF);
  RtpSetSequence(p.data(), 1);
  RtpSetTimestamp(p.data(), 2);
  RtpSetSsrc(p.data(), 3);
  EXPECT_EQ(RtpGetSequence(p.data()), 1);
  EXPECT_EQ(RtpGetTimestamp(p.data()), 2u);
  EXPECT_EQ(RtpGetSsrc(p.data()), 3u);
  // 0x12 is version 0 with X and CC 2. The setter must change the top two bits and keep the rest,
  // which gives 0x92.
  p[0] = 0x12;
  RtpSetVersion(p.data());
  EXPECT_EQ(p[0], 0x92);
  // Without an extension: X clear, no block.
  uint8_t plain[12];
  // With the old count of 2 the header would need 20 bytes and not fit in plain.
  t.csrcCount = 0;
  ASSERT_TRUE(RtpWriteHeader(plain, &t, 12, nullptr, nullptr, 0, &total));
  EXPECT_EQ(plain[0], 0x80);
  EXPECT_EQ(RtpGetExtHeader(plain), nullptr);
  EXPECT_EQ(RtpGetExtBlock(plain, &blockLength), nullptr);
  // A missing block sets the length to 0, so the 8 from the earlier call does not survive.
  EXPECT_EQ(blockLength, 0u);
  // CC is a four-bit field, so 15 is the highest count. The size query refuses 16 as well, without
  // a buffer.
  t.csrcCount = 16;
  EXPECT_FALSE(RtpWriteHeader(nullptr, &t, 0, nullptr, nullptr, 0, &total));
}

TEST(RtpPacket, PaddedWriter) {
  RtpHeaderTemplate t{};
  t.markerAndType = 96 << 1;
  // The size is 12 plus the payload, rounded up to a multiple of the alignment, where 0 and 1 mean
  // no padding. A payload of 5 at 4 goes from 17 to 20 with 3 padding bytes, and 1 at 32 goes from
  // 13 to 32 with 19. Alignment 3 shows that it need not be a power of two.
  struct Case {
    uint32_t payload;
    uint8_t alignment;
    uint32_t size;
    uint8_t pad;
  } cases[] = {{5, 0, 17, 0}, {5, 1, 17, 0}, {5, 4, 20, 3}, {4, 4, 16, 0}, {5, 3, 18, 1}, {1, 32, 32, 19}};
  for (const Case& c : cases) {
    uint32_t size = 0;
    ASSERT_TRUE(RtpWriteHeaderPadded(nullptr, &t, 0, nullptr, nullptr, c.payload, c.alignment, &size));
    EXPECT_EQ(size, c.size) << c.payload << "/" << int(c.alignment);
    // The 0xEE filling makes sure that the padding count read below was written by the call and
    // was not there before.
    Bytes p(size, 0xEE);
    const Bytes payload(c.payload, 0x42);
    ASSERT_TRUE(RtpWriteHeaderPadded(p.data(), &t, size, nullptr, payload.data(), c.payload, c.alignment, &size));
    // A packet that is already aligned, such as 12 + 4 at 4, keeps P clear and gets no padding at
    // all.
    EXPECT_EQ(RtpGetPaddingBit(p.data()), c.pad != 0);
    if (c.pad != 0) {
      EXPECT_EQ(p.back(), c.pad);
    }
    ASSERT_TRUE(RtpIsValid(size, p.data()));
    // The reader takes the padding off again, so the length is that of the payload as passed in.
    EXPECT_EQ(RtpGetPayloadLength(p.data(), size), c.payload);
  }
}

TEST(RtpPacket, HolderCopiesOrRefers) {
  uint8_t bytes[16] = {0x80, 96, 0, 7, 0, 0, 0, 9, 0, 0, 0, 11, 1, 2, 3, 4};
  RtpPacketHolder h;
  // The last argument chooses between a copy of the bytes (1) and a reference to them (0).
  ASSERT_TRUE(h.Init(16, bytes, 1));
  EXPECT_TRUE(h.OwnsCopy());
  EXPECT_NE(h.Data(), bytes);
  // Changing the caller's sequence byte after Init is what tells the two modes apart: a copy still
  // reads 7, a reference reads 8.
  bytes[3] = 8;
  EXPECT_EQ(h.GetSequence(), 7);  // a copy
  EXPECT_EQ(h.GetTimestamp(), 9u);
  EXPECT_EQ(h.GetSsrc(), 11u);
  EXPECT_EQ(h.GetPayloadLength(), 4u);
  EXPECT_EQ(h.GetPayload()[0], 1);
  // A referring holder: Release empties it and leaves the caller's bytes alone.
  ASSERT_TRUE(h.Init(16, bytes, 0));
  EXPECT_FALSE(h.OwnsCopy());
  EXPECT_EQ(h.Data(), bytes);
  EXPECT_EQ(h.GetSequence(), 8);
  h.Release();
  // After Release the holder has neither data nor length, so the getters that read the packet must
  // not be used until the next Init.
  EXPECT_EQ(h.Data(), nullptr);
  EXPECT_EQ(h.Length(), 0u);
  EXPECT_EQ(bytes[0], 0x80);
  // Too long: empty.
  std::vector<uint8_t> big(RtpPacketHolder::kMaxLength + 1);
  // A refused Init does not keep the previous packet: the holder ends up empty.
  EXPECT_FALSE(h.Init(uint32_t(big.size()), big.data(), 1));
  EXPECT_EQ(h.Data(), nullptr);
  // The longest allowed length is accepted. The bytes are all zero, which is version 0, so Init
  // tests the length and not whether the packet is valid RTP.
  EXPECT_TRUE(h.Init(RtpPacketHolder::kMaxLength, big.data(), 1));
}

// ---- one-byte extension ----

TEST(RtpExtension, BlockOfElements1467) {
  // Nine bytes hold the largest element built here: one id byte and 8 data bytes.
  uint8_t e1[9], e4[9], e6[9], e7[9];
  uint32_t n1 = 0, n4 = 0, n6 = 0, n7 = 0;
  const uint8_t values[1] = {5};
  ASSERT_TRUE(RtpBuildExt1(e1, values, 1, &n1));
  RtpExtFrameFields f{};
  f.level = 3;
  f.frameFirst = 1;
  f.kind = 2;
  // words[1] stays 0 and is written all the same, as the 0000 between 1234 and ffff in the block
  // below.
  f.words[0] = 0x1234;
  f.words[2] = 0xFFFF;
  ASSERT_TRUE(RtpBuildExt4(e4, f, &n4));
  // The arguments come in the opposite order to the wire: the first, 1080, goes into the last two
  // bytes and the second, 1920, into the first two.
  ASSERT_TRUE(RtpBuildExt6(e6, 1080, 1920, &n6));
  ASSERT_TRUE(RtpBuildExt7(e7, 0xAB, &n7));
  EXPECT_EQ(n1 + n4 + n6 + n7, 18u);
  EXPECT_EQ(n1, 2u);
  EXPECT_EQ(n4, 9u);
  EXPECT_EQ(n6, 5u);
  EXPECT_EQ(n7, 2u);
  const uint8_t* elements[] = {e1, e4, e6, e7};
  uint32_t size = 0;
  ASSERT_TRUE(RtpBuildOneByteExt(nullptr, 0, elements, 4, &size));
  // 4 header bytes and 18 of elements make 22, rounded up to 24.
  EXPECT_EQ(size, 24u);
  uint8_t block[24];
  // With this filling the two zeros at the end of the block can be there only if the builder wrote
  // them.
  std::memset(block, 0xEE, sizeof block);
  EXPECT_FALSE(RtpBuildOneByteExt(block, 23, elements, 4, &size));
  ASSERT_TRUE(RtpBuildOneByteExt(block, 24, elements, 4, &size));
  // L is 5, the 20 bytes after the header word. In 1015 the second byte is a count nibble of 1 and
  // then the value 5. In element 4, 0x30 is level 3, and 0x88 holds the frame-first flag on top
  // and kind 2 in bits 2 and 3.
  EXPECT_EQ(HexOf(block, 24), "bede0005" "1015" "47308812340000ffff" "6307800438" "70ab" "0000");
  EXPECT_TRUE(RtpIsOneByteExt(block, 24));
  // The block's own length field asks for 24 bytes, so 20 are too few even though the header
  // itself can be read.
  EXPECT_FALSE(RtpIsOneByteExt(block, 20));
  EXPECT_FALSE(RtpIsOneByteExt(nullptr, 24));
  // Each element is found with its size and reads back.
  uint32_t found = 0;
  const uint8_t* at = RtpFindExtElement(block, 6, &found);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(found, 5u);
  EXPECT_TRUE(RtpIsExtElement(at, found, 6));
  // The shared picture-size vector: bytes 1-2 the width, 3-4 the height.
  EXPECT_EQ(HexOf(at, 5), "6307800438");
  EXPECT_EQ(RtpExtGetField(at, rtp_ext::kSizeSecond), 1920u);
  EXPECT_EQ(RtpExtGetField(at, rtp_ext::kSizeFirst), 1080u);
  at = RtpFindExtElement(block, 4, &found);
  ASSERT_NE(at, nullptr);
  EXPECT_TRUE(RtpIsExtElement(at, found, 4));
  EXPECT_EQ(RtpExtGetField(at, rtp_ext::kLevel4), 3u);
  EXPECT_EQ(RtpExtGetField(at, rtp_ext::kFrameFirst4), 1u);
  EXPECT_EQ(RtpExtGetField(at, rtp_ext::kFrameKind4), 2u);
  EXPECT_EQ(RtpExtGetField(at, rtp_ext::kWord1Of4), 0x1234u);
  EXPECT_EQ(RtpExtGetField(at, rtp_ext::kWord3Of4), 0xFFFFu);
  at = RtpFindExtElement(block, 1, &found);
  ASSERT_NE(at, nullptr);
  EXPECT_TRUE(RtpIsExtElement(at, found, 1));
  // The count sits in a nibble, so a reader's array needs room for 15 values whatever the element
  // was built with.
  uint8_t read[15] = {};
  EXPECT_EQ(RtpReadExt1(at, read), 1u);
  EXPECT_EQ(read[0], 5);
  EXPECT_EQ(RtpFindExtElement(block, 3, &found), nullptr);
  // A search that finds nothing also resets the size, so a stale 2 from the previous element is
  // not mistaken for a result.
  EXPECT_EQ(found, 0u);
}

TEST(RtpExtension, BlockRefusals) {
  const Bytes a = Hex("7001"), b = Hex("7002"), id14 = Hex("e001"), id15 = Hex("f001"), two = Hex("2010");
  // Ids must be unique within a block, and 14 and 15 are both refused. The repeated id is found
  // even with another element between the two.
  struct Case {
    const char* what;
    std::vector<const uint8_t*> elements;
    bool ok;
  } cases[] = {
      {"repeated id", {a.data(), two.data(), b.data()}, false},
      {"id 14", {two.data(), id14.data()}, false},
      {"id 15", {id15.data()}, false},
      {"null element", {two.data(), nullptr}, false},
      {"distinct ids", {a.data(), two.data()}, true},
      {"no element: an empty area", {}, true},
  };
  for (const Case& c : cases) {
    uint32_t size = 0;
    // Sixteen bytes are enough for each case: three 2-byte elements need 4 + 6, rounded to 12. The
    // refusals therefore come from the elements and not from the capacity.
    uint8_t out[16] = {};
    EXPECT_EQ(RtpBuildOneByteExt(out, sizeof out, c.elements.data(), uint32_t(c.elements.size()), &size), c.ok)
        << c.what;
  }
}

TEST(RtpExtension, FindStopsAtTheAreaEnd) {
  struct Case {
    const char* what;
    std::string block;
    // The search walks the area byte by byte. A zero byte is padding and is skipped; an element
    // takes 2 bytes plus its length nibble. 0x47 therefore needs 9 bytes, and with 2 left in the
    // area it is not returned.
    uint8_t id;
    // Counted from the start of the block, header word included: two padding bytes put the element
    // at 4 + 2 = 6.
    int at;  // -1: none
    uint32_t size;
  } cases[] = {
      {"padding bytes are skipped", "bede0002" "0000" "7001" "00000000", 7, 6, 2},
      {"an element whose size runs past the area is not returned", "bede0001" "000047ff", 4, -1, 0},
      {"nor one after it", "bede0001" "00350000" "70010000", 7, -1, 0},
      {"an element after one that fits, running past the end", "bede0001" "00207000", 7, -1, 0},
      {"the last byte as an element that runs past", "bede0001" "00000070", 7, -1, 0},
      {"an element that ends exactly at the area end", "bede0001" "00007000", 7, 6, 2},
      {"two-byte element at the end", "bede0001" "00007001", 7, 6, 2},
      {"empty area", "bede0000", 7, -1, 0},
  };
  for (const Case& c : cases) {
    const Bytes b = Hex(c.block);
    // A value that is in none of the cases, so a miss must really write 0.
    uint32_t size = 99;
    const uint8_t* at = RtpFindExtElement(b.data(), c.id, &size);
    EXPECT_EQ(at == nullptr ? -1 : int(at - b.data()), c.at) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
  }
}

TEST(RtpExtension, ElementsRefuseValuesWiderThanTheirFields) {
  uint8_t e[9];
  uint32_t n = 0;
  // Values are packed as nibbles, so 15 is the largest that fits.
  const uint8_t sixteen[1] = {16}, fifteen[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_FALSE(RtpBuildExt1(e, sixteen, 1, &n));
  EXPECT_FALSE(RtpBuildExt1(e, fifteen, 16, &n));
  ASSERT_TRUE(RtpBuildExt1(e, fifteen, 15, &n));
  EXPECT_EQ(n, 9u);
  // 16 nibbles, the count and 15 values, make 8 data bytes, for which the length nibble is 7. The
  // first data byte f1 is the count 15 and the value 1.
  EXPECT_EQ(HexOf(e, 9), "17f1" "23" "45" "67" "89" "ab" "cd" "ef");
  EXPECT_TRUE(RtpIsExtElement(e, 9, 1));
  uint8_t values[15];
  EXPECT_EQ(RtpReadExt1(e, values), 15u);
  EXPECT_EQ(values[14], 15);
  // The index must lie below the stored count: 14 is the last of 15 values. A write changes one
  // nibble and leaves the count alone.
  EXPECT_TRUE(RtpSetExt1Value(e, 14, 0));
  EXPECT_FALSE(RtpSetExt1Value(e, 15, 0));
  EXPECT_FALSE(RtpSetExt1Value(e, 3, 16));
  EXPECT_EQ(RtpReadExt1(e, values), 15u);
  EXPECT_EQ(values[14], 0);
  // Count and two values are three nibbles, so the element is 1 + 2 bytes long.
  ASSERT_TRUE(RtpBuildExt1(e, fifteen, 2, &n));  // n even: the last low nibble is 0
  EXPECT_EQ(HexOf(e, 3), "112120");
  // The id byte 0x11 announces 3 bytes, so a size of 2 does not match.
  EXPECT_FALSE(RtpIsExtElement(e, 2, 1));

  EXPECT_FALSE(RtpBuildExt2(e, 16, &n));
  ASSERT_TRUE(RtpBuildExt2(e, 15, &n));
  // The four-bit value sits in the high nibble of the data byte. Element 5 below puts its two-bit
  // value in the top two bits, so 3 becomes c0.
  EXPECT_EQ(HexOf(e, 2), "20f0");
  EXPECT_FALSE(RtpBuildExt5(e, 4, &n));
  ASSERT_TRUE(RtpBuildExt5(e, 3, &n));
  EXPECT_EQ(HexOf(e, 2), "50c0");
  EXPECT_TRUE(RtpIsExtElement(e, 2, 5));
  EXPECT_FALSE(RtpIsExtElement(e, 2, 2));

  // Each case sets one field, chosen through a member pointer, and leaves the others 0. three and
  // four tell whether element 3 and element 4 accept it: a field that an element does not carry is
  // not checked by its builder, so kind 4 passes in element 3.
  struct Case {
    const char* what;
    uint8_t RtpExtFrameFields::*field;
    uint8_t value;
    bool three, four;
  } cases[] = {
      {"level 8", &RtpExtFrameFields::level, 8, false, false},
      {"two-bit value 4", &RtpExtFrameFields::value2, 4, false, false},
      {"group flag 2", &RtpExtFrameFields::group, 2, false, false},
      {"frame-last flag 2", &RtpExtFrameFields::frameLast, 2, false, false},
      {"three-bit value 8 (element 3 only)", &RtpExtFrameFields::value3, 8, false, true},
      {"flag C 2 (element 3 only)", &RtpExtFrameFields::flagC, 2, false, true},
      {"kind 4 (element 4 only)", &RtpExtFrameFields::kind, 4, true, false},
      {"temporal 3", &RtpExtFrameFields::temporal, 3, true, true},
  };
  for (const Case& c : cases) {
    RtpExtFrameFields f{};
    f.*c.field = c.value;
    // The marker in the first byte shows that a refused build leaves the output untouched: the
    // fields are checked before anything is written.
    uint8_t out[9] = {0xEE};
    EXPECT_EQ(RtpBuildExt3(out, f, &n), c.three) << c.what;
    if (!c.three) {
      EXPECT_EQ(out[0], 0xEE) << c.what;  // nothing written
    }
    EXPECT_EQ(RtpBuildExt4(out, f, &n), c.four) << c.what;
  }
  // Each bit field at its highest value, so that a field with a wrong shift or width would leave a
  // gap in the ff bytes.
  const RtpExtFrameFields all{1, 7, 1, 1, 3, 1, 1, 1, 1, 1, 7, 3, 3, {0xAAAA, 0x5555, 0x0102}};
  ASSERT_TRUE(RtpBuildExt3(e, all, &n));
  // Element 3 carries two of the words and is 7 bytes long; element 4 carries all three and is 9.
  EXPECT_EQ(HexOf(e, 7), "35" "ff" "ff" "aaaa" "5555");
  ASSERT_TRUE(RtpBuildExt4(e, all, &n));
  EXPECT_EQ(HexOf(e, 9), "47" "ff" "ff" "aaaa" "5555" "0102");
  // Setters refuse wide values and elements of another id.
  EXPECT_FALSE(RtpExtSetField(e, rtp_ext::kFrameKind4, 4));
  // A field belongs to one element id: element 3's level is refused on element 4, although the
  // value 1 would fit.
  EXPECT_FALSE(RtpExtSetField(e, rtp_ext::kLevel3, 1));
  EXPECT_TRUE(RtpExtSetField(e, rtp_ext::kFrameKind4, 1));
  // Kind goes from 3 to 1 in bits 2 and 3, so 0xFF becomes 0xF7. The neighbouring temporal field
  // must still read 3.
  EXPECT_EQ(e[2], 0xF7);
  EXPECT_EQ(RtpExtGetField(e, rtp_ext::kTemporal4), 3u);
  ASSERT_TRUE(RtpBuildExt6(e, 0, 0, &n));
  EXPECT_FALSE(RtpExtSetField(e, rtp_ext::kSizeFirst, 0x10000));
  ASSERT_TRUE(RtpBuildExt7(e, 255, &n));
  EXPECT_FALSE(RtpExtSetField(e, rtp_ext::kStreamId, 256));
  // The refused 256 has left the old value in place.
  EXPECT_EQ(RtpExtGetField(e, rtp_ext::kStreamId), 255u);
  uint32_t only = 0;
  // Like the block builder, the element builders report the size when there is no output.
  EXPECT_TRUE(RtpBuildExt7(nullptr, 1, &only));
  EXPECT_EQ(only, 2u);
}

// ---- RTCP writers ----

TEST(RtcpWriters, SizesAndPadding) {
  // The block count is a five-bit field, so 31 is the most a report can hold. The 32nd block is
  // there to be refused.
  std::vector<RtcpReportBlock> blocks(32);
  const RtcpSenderInfo info{};
  const uint32_t ssrcs[2] = {1, 2};
  const uint8_t item5[5] = {'a', 'b', 'c', 'd', 'e'}, item6[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  const RtcpSdesItem i5{1, 5, item5}, i6{1, 6, item6};
  const RtcpSdesChunk c5{7, &i5, 1}, c6{7, &i6, 1};
  const uint8_t name[4] = {'n', 'a', 'm', 'e'}, data[8] = {};
  struct Case {
    const char* what;
    // The writers take their arguments in different orders; each lambda maps them to buffer,
    // capacity and size, so one loop can drive them all.
    std::function<bool(uint8_t*, uint32_t, uint32_t*)> write;
    bool ok;
    // Sizes are whole 32-bit words. An SR is 28 + 24 per block, so 31 blocks give 772. A 5-byte
    // SDES item takes 4 + 4 + 2 + 5 and an ending zero, exactly 16; one byte more goes to 20. A
    // BYE reason has a length byte in front, so 3 bytes fit in one word and 4 do not.
    uint32_t size;
  } cases[] = {
      {"SR 0 blocks", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSR(1, s, b, c, &info, blocks.data(), 0); }, true, 28},
      {"SR 31 blocks", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSR(1, s, b, c, &info, blocks.data(), 31); }, true, 772},
      {"SR 32 blocks", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSR(1, s, b, c, &info, blocks.data(), 32); }, false, 0},
      {"SR alignment 6", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSRAligned(&info, b, c, 1, nullptr, 0, 6, s); }, false, 0},
      {"SR alignment 8", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSRAligned(&info, b, c, 1, nullptr, 0, 8, s); }, true, 32},
      {"SR alignment 1", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSRAligned(&info, b, c, 1, nullptr, 0, 1, s); }, true, 28},
      {"RR 1 block", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteRR(b, 1, c, blocks.data(), 1, s); }, true, 32},
      {"RR 32 blocks", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteRR(b, 1, c, blocks.data(), 32, s); }, false, 0},
      {"RR alignment 16", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteRRAligned(s, b, c, 1, nullptr, 0, 16); }, true, 16},
      {"SDES 5-byte item", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSdes(b, s, c, &c5, 1, 0); }, true, 16},
      {"SDES 6-byte item", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSdes(b, s, c, &c6, 1, 0); }, true, 20},
      {"SDES no chunk", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSdes(b, s, c, nullptr, 0, 0); }, true, 4},
      {"BYE 3-byte reason", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteBye(b, s, c, ssrcs, 2, "bye", 3, 0); }, true, 16},
      {"BYE 4-byte reason", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteBye(b, s, c, ssrcs, 2, "byes", 4, 0); }, true, 20},
      {"BYE no reason", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteBye(b, s, c, ssrcs, 2, nullptr, 0, 0); }, true, 12},
      {"BYE 256-byte reason", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteBye(b, s, c, ssrcs, 2, std::string(256, 'x').c_str(), 256, 0); }, false, 0},
      {"APP 8 data bytes", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteApp(b, c, 1, 31, name, data, 8, 0, s); }, true, 20},
      {"APP subtype 32", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteApp(b, c, 1, 32, name, data, 8, 0, s); }, false, 0},
      {"APP 6 data bytes", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteApp(b, c, 1, 0, name, data, 6, 0, s); }, false, 0},
      {"APP without name", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteApp(b, c, 1, 0, nullptr, data, 8, 0, s); }, false, 0},
      {"NACK 2 words", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteRtpfb(b, s, c, 1, 1, 2, data, 8, 0); }, true, 20},
      {"feedback type 204", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteFeedback(b, s, c, 204, 1, 1, 2, nullptr, 0, 0); }, false, 0},
      {"feedback format 32", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteFeedback(b, s, c, 206, 32, 1, 2, nullptr, 0, 0); }, false, 0},
      {"feedback FCI missing", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteFeedback(b, s, c, 206, 2, 1, 2, nullptr, 4, 0); }, false, 0},
      {"PLI", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWritePli(b, s, c, 1, 2, 0); }, true, 12},
      {"PLI alignment 8", [&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWritePli(b, s, c, 1, 2, 8); }, true, 16},
  };
  for (const Case& c : cases) {
    uint32_t size = 0;
    EXPECT_EQ(c.write(nullptr, 0, &size), c.ok) << c.what;
    // Refused cases end here, so their size of 0 in the table is not compared.
    if (!c.ok) continue;
    EXPECT_EQ(size, c.size) << c.what;
    // One byte more than needed, as a guard: it must still be 0xEE after the write.
    Bytes b(size + 1, 0xEE);
    uint32_t written = 0;
    // The capacity check comes before the first write, so a buffer that is one byte short stays as
    // it was.
    EXPECT_FALSE(c.write(b.data(), size - 1, &written)) << c.what;
    EXPECT_EQ(b[0], 0xEE) << c.what << ": nothing written";
    ASSERT_TRUE(c.write(b.data(), size, &written)) << c.what;
    EXPECT_EQ(written, size) << c.what;
    // Read back from the packet's own length field, which counts the padding too.
    EXPECT_EQ(RtcpGetPacketLength(b.data()), size) << c.what;
    EXPECT_EQ(b[size], 0xEE) << c.what << ": nothing past the size";
    EXPECT_TRUE(RtcpHasValidHeader(b.data(), size)) << c.what;
  }
}

TEST(RtcpWriters, LayoutOfReports) {
  std::vector<RtcpReportBlock> blocks(31);
  // lost holds the fraction in its low byte and the cumulative loss in the 24 bits above.
  // 0xFFFFFF00 | i is a loss of -1 with fraction i.
  for (uint32_t i = 0; i < 31; ++i) blocks[i] = {i, 0xFFFFFF00u | i, 0x10000 + i, 5, 6, 7};
  const RtcpSenderInfo info{0x0102030405060708ull, 9, 10, 11};
  Bytes b(772);
  uint32_t size = 0;
  ASSERT_TRUE(RtcpWriteSR(0xCAFE, &size, b.data(), 772, &info, blocks.data(), 31));
  EXPECT_EQ(b[0], 0x9F);
  EXPECT_EQ(b[1], 200);
  // The length field counts words minus one: 772 / 4 - 1 = 192.
  EXPECT_EQ((b[2] << 8) | b[3], 192);
  EXPECT_EQ(HexOf(b.data() + 4, 24), "0000cafe0102030405060708000000090000000a0000000b");
  // The loss word on the wire: fraction byte, then the 24-bit cumulative loss.
  EXPECT_EQ(HexOf(b.data() + 52, 8), "00000001" "01ffffff");
  RtcpSenderInfo back{};
  RtcpReadSenderInfo(b.data(), &back);
  EXPECT_EQ(back.ntp, info.ntp);
  EXPECT_EQ(back.octets, 11u);
  std::vector<RtcpReportBlock> read(31);
  // Without an output array the reader just returns the count, which lets a caller size the array
  // first.
  EXPECT_EQ(RtcpReadSRBlocks(b.data(), nullptr), 31u);
  ASSERT_EQ(RtcpReadSRBlocks(b.data(), read.data()), 31u);
  EXPECT_EQ(read[30].lost, blocks[30].lost);
  EXPECT_EQ(read[30].highestSeq, blocks[30].highestSeq);
  EXPECT_EQ(read[30].dlsr, 7u);
  // Alignment 8 on a 28-byte report: 4 padding bytes, P, last byte 4, length field 7.
  Bytes p(32, 0);
  ASSERT_TRUE(RtcpWriteSRAligned(&info, p.data(), 32, 1, nullptr, 0, 8, &size));
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(p[0], 0xA0);
  EXPECT_EQ(p[3], 7);
  EXPECT_EQ(p[31], 4);
  // The last byte's 4 is taken off the 32 bytes of the length field.
  EXPECT_EQ(RtcpGetUnpaddedLength(p.data()), 28u);
}

TEST(RtcpWriters, SdesAndByeBytes) {
  const uint8_t cname[5] = {'h', 'o', 's', 't', 'a'};
  const RtcpSdesItem item{1, 5, cname};
  const RtcpSdesChunk chunk{0x11223344, &item, 1};
  Bytes b(16, 0xEE);
  uint32_t size = 0;
  ASSERT_TRUE(RtcpWriteSdes(b.data(), &size, 16, &chunk, 1, 0));
  // One chunk, length 3 for 16 bytes, the SSRC, then type 1, length 5 and the text. The last 00
  // ends the item list and fills the word at the same time.
  EXPECT_EQ(HexOf(b), "81ca0003112233440105686f73746100");
  EXPECT_TRUE(RtcpIsValidSdes(b.data()));
  const uint32_t ssrcs[2] = {5, 6};
  b.assign(16, 0xEE);
  ASSERT_TRUE(RtcpWriteBye(b.data(), &size, 16, ssrcs, 2, "end", 3, 0));
  EXPECT_EQ(HexOf(b), "82cb0003000000050000000603656e64");
  b.assign(20, 0xEE);
  ASSERT_TRUE(RtcpWriteBye(b.data(), &size, 20, ssrcs, 2, "ends", 4, 0));
  // Length byte and text take 5 bytes, so three zeros complete the second word.
  EXPECT_EQ(HexOf(b), "82cb00040000000500000006" "04656e6473000000");
  EXPECT_EQ(RtcpReadByeSsrcs(b.data(), nullptr), 2u);
}

// RtcpIsValidSdes gets no size and goes by the packet's length field, so the buffer must hold at
// least as many bytes as that field claims. Item length 6 in the missing-zero case swallows the
// final 00, which leaves nothing to end the chunk.
TEST(RtcpReaders, SdesCheck) {
  struct Case {
    const char* what;
    std::string hex;
    bool valid;
  } cases[] = {
      {"one chunk, one item", "81ca0003112233440105686f73746100", true},
      {"no chunk", "80ca0000", true},
      {"item longer than the packet", "81ca00031122334401096 86f73746100", false},
      {"no terminating zero", "81ca000311223344010668 6f73746100", false},
      {"chunk count beyond the packet", "82ca0003112233440105686f73746100", false},
      {"only an SSRC and its end", "81ca00021122334400000000", true},
      {"wrong type", "81cb0003112233440105686f73746100", false},
      {"padding count larger than the packet", "a1ca000311223344010568 6f73746140", false},
      {"bytes after the last chunk", "81ca0004112233440105686f7374610000000000", true},
  };
  for (const Case& c : cases) {
    std::string h;
    for (char ch : c.hex)
      if (ch != ' ') h += ch;
    const Bytes b = Hex(h);
    EXPECT_EQ(RtcpIsValidSdes(b.data()), c.valid) << c.what;
  }
}

TEST(RtcpReaders, FeedbackLists) {
  // NACK words: PID then BLP.
  const Bytes nack = Hex("81cd0004000000010000000200640003ffff8000");
  uint16_t pairs[4];
  ASSERT_TRUE(RtcpIsValidFeedback(nack.data()));
  // The return value counts words, while the array receives two entries for each, PID and BLP. It
  // must have room for twice the count.
  ASSERT_EQ(RtcpReadNackList(nack.data(), pairs), 2u);
  EXPECT_EQ(pairs[0], 100);
  EXPECT_EQ(pairs[1], 3);
  EXPECT_EQ(pairs[2], 0xFFFF);
  EXPECT_EQ(pairs[3], 0x8000);
  // SLI: First 13 bits, Number all 13 bits, PictureID 6 bits.
  const uint32_t first = 0x1ABC, number = 0x1FFF, picture = 0x2A;
  const uint32_t w = first << 19 | number << 6 | picture;
  const Bytes sli = Hex("82ce0003000000010000000" "2" + HexOf(Bytes{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)}));
  uint32_t out[1];
  ASSERT_EQ(RtcpReadSliList(sli.data(), out), 1u);
  // The reader turns the order around: First, on top on the wire, lands in the low 13 bits, Number
  // above it, and PictureID in the top 6.
  EXPECT_EQ(out[0] & 0x1FFF, first);
  EXPECT_EQ((out[0] >> 13) & 0x1FFF, number);
  EXPECT_EQ(out[0] >> 26, picture);
  // 12 bytes are the header and the two SSRCs; a NACK needs at least one word after them.
  EXPECT_FALSE(RtcpIsValidFeedback(Hex("81cd00020000000100000002").data()));
}

// ---- walk and dispatch ----

Bytes Sr(uint32_t ssrc, uint32_t blocks, uint8_t alignment = 0) {
  std::vector<RtcpReportBlock> b(blocks, RtcpReportBlock{9, 0x000101FF, 3, 4, 5, 6});
  const RtcpSenderInfo info{0xE0000001'80000000ull, 90000, 10, 1000};
  uint32_t size = 0;
  RtcpWriteSRAligned(&info, nullptr, 0, ssrc, b.data(), blocks, alignment, &size);
  Bytes out(size, 0);
  EXPECT_TRUE(RtcpWriteSRAligned(&info, out.data(), size, ssrc, b.data(), blocks, alignment, &size));
  return out;
}
// A null reason is passed on as null with length 0, which leaves the reason out of the packet.
Bytes Bye(const char* reason, uint8_t alignment = 0) {
  const uint32_t ssrcs[2] = {5, 6};
  uint32_t size = 0;
  const uint32_t n = reason != nullptr ? uint32_t(strlen(reason)) : 0;
  RtcpWriteBye(nullptr, &size, 0, ssrcs, 2, reason, n, alignment);
  Bytes out(size, 0);
  EXPECT_TRUE(RtcpWriteBye(out.data(), &size, size, ssrcs, 2, reason, n, alignment));
  return out;
}
// Sender 1 and media source 2 are fixed, which is where the "1 2" in the expected calls comes
// from. The FCI bytes count up from 1 and wrap at 256, so each word can be predicted from its
// index.
Bytes Fb(uint8_t type, uint8_t format, uint32_t words, uint8_t alignment = 0) {
  Bytes fci(4 * words);
  for (size_t i = 0; i < fci.size(); ++i) fci[i] = uint8_t(i + 1);
  uint32_t size = 0;
  RtcpWriteFeedback(nullptr, &size, 0, type, format, 1, 2, fci.data(), uint32_t(fci.size()), alignment);
  Bytes out(size, 0);
  EXPECT_TRUE(RtcpWriteFeedback(out.data(), &size, size, type, format, 1, 2, fci.data(), uint32_t(fci.size()), alignment));
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(RtcpWalk, DispatchByType) {
  using V = std::vector<std::string>;
  const uint8_t name[4] = {'a', 'b', 'c', 'd'}, data[4] = {9, 8, 7, 6};
  Bytes app(16);
  uint32_t size = 0;
  ASSERT_TRUE(RtcpWriteApp(app.data(), 16, 77, 3, name, data, 4, 0, &size));
  Bytes appPadded(24);
  ASSERT_TRUE(RtcpWriteApp(appPadded.data(), 24, 77, 3, name, data, 4, 8, &size));
  Bytes rr(32);
  const RtcpReportBlock block{9, 1, 2, 3, 4, 5};
  ASSERT_TRUE(RtcpWriteRR(rr.data(), 8, 32, &block, 1, &size));
  const Bytes fir = Hex("80c0000100000063");
  // The last packet, an SR, cut by 4 bytes.
  Bytes clipped = Cat({fir, Sr(4, 1)});
  // The SR is now 48 bytes long but its length field still claims 52. The FIR in front of it must
  // be dispatched all the same.
  clipped.resize(clipped.size() - 4);
  struct Case {
    const char* what;
    Bytes compound;
    // The complete sequence for the compound; an empty list means that the walker made no
    // callback. In the SR + SDES + BYE case the BYE must still arrive, so a type that is not
    // dispatched is stepped over and does not end the walk.
    V calls;
  } cases[] = {
      {"SR with 2 blocks", Sr(4, 2), {"SR 4 2"}},
      {"SR padded to 8", Sr(4, 0, 8), {"SR 4 0"}},
      {"RR", rr, {"RR 8 1"}},
      {"FIR", fir, {"FIR 99"}},
      {"FIR of 12 bytes", Cat({Hex("80c0000200000063"), Hex("00000000")}), {}},
      {"SDES is not dispatched", Hex("81ca0003112233440105686f73746100"), {}},
      {"APP", app, {"APP 77 3 abcd 4"}},
      {"APP padded: data without the padding", appPadded, {"APP 77 3 abcd 4"}},
      {"NACK", Fb(205, 1, 2), {"NACK 1 2 2"}},
      {"NACK padded", Fb(205, 1, 2, 8), {"NACK 1 2 2"}},
      {"NACK without words", Fb(205, 1, 0), {}},
      {"transport feedback format 3", Fb(205, 3, 1), {}},
      {"PLI", Fb(206, 1, 0), {"PLI 1 2"}},
      {"PLI padded", Fb(206, 1, 0, 8), {"PLI 1 2"}},
      {"payload-specific format 2", Fb(206, 2, 3), {"PSFB 1 2 3"}},
      {"payload-specific format 2 without words", Fb(206, 2, 0), {}},
      {"payload-specific format 15", Fb(206, 15, 1), {}},
      {"BYE with reason", Bye("done"), {"BYE 2"}},
      {"BYE padded to 8", Bye("done", 8), {"BYE 2"}},
      {"BYE without reason", Bye(nullptr), {"BYE 2"}},
      {"type 191", Hex("80bf000100000001"), {}},
      {"type 207", Hex("80cf000100000001"), {}},
      {"version 1", Hex("40c0000100000063"), {}},
      {"SR + SDES + BYE", Cat({Sr(4, 1), Hex("81ca0003112233440105686f73746100"), Bye("x")}), {"SR 4 1", "BYE 2"}},
      {"a last packet claiming more than is left is ignored", clipped, {"FIR 99"}},
      {"padding count not a multiple of 4", Hex("a0c00002000000630000000" "3"), {}},
      {"padding count past the packet", Hex("a0c00001000000" "0c"), {}},
      {"3 bytes", Hex("80c000"), {}},
      {"SR of 31 blocks", Sr(4, 31), {"SR 4 31"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.compound), c.calls) << c.what;
}

TEST(RtcpWalk, ValuesReachTheCallback) {
  Recorder r;
  const Bytes sr = Sr(4, 2);
  RtcpProcessCompound(sr.data(), uint32_t(sr.size()), &r);
  EXPECT_EQ(r.info.ntp, 0xE0000001'80000000ull);
  EXPECT_EQ(r.info.rtp, 90000u);
  EXPECT_EQ(r.info.packets, 10u);
  EXPECT_EQ(r.info.octets, 1000u);
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[1].ssrc, 9u);
  EXPECT_EQ(r.blocks[1].lost, 0x000101FFu);
  EXPECT_EQ(r.blocks[1].dlsr, 6u);
  const Bytes bye = Bye("done", 8);
  RtcpProcessCompound(bye.data(), uint32_t(bye.size()), &r);
  EXPECT_EQ(r.list, (std::vector<uint32_t>{5, 6}));
  EXPECT_TRUE(r.hadReason);
  EXPECT_EQ(r.reason, "done");
  // A reason whose length byte runs past the packet: ignored.
  Bytes bad = Bye("done");
  // Offset 12 is the length byte of the reason, after the header and two SSRCs. The packet has 20
  // bytes, so 7 remain where 9 are claimed. The whole BYE is dropped, not just its reason.
  bad[12] = 9;
  Recorder r2;
  RtcpProcessCompound(bad.data(), uint32_t(bad.size()), &r2);
  EXPECT_TRUE(r2.calls.empty());
  const Bytes nack = Fb(205, 1, 2);
  RtcpProcessCompound(nack.data(), uint32_t(nack.size()), &r);
  EXPECT_EQ(r.list, (std::vector<uint32_t>{0x01020304, 0x05060708}));
  // More feedback words than the small list holds.
  const Bytes many = Fb(206, 2, 300);
  RtcpProcessCompound(many.data(), uint32_t(many.size()), &r);
  ASSERT_EQ(r.list.size(), 300u);
  // Word 299 starts at byte 1196, whose value is 1197 mod 256 = 0xAD.
  EXPECT_EQ(r.list[299], 0xADAEAFB0u);
}

TEST(RtcpWalk, SplitClipsTheLastPacket) {
  struct Seen final : IRtcpPacketHandler {
    std::vector<uint32_t> lengths;
    // The split also hands over pieces shorter than a 4-byte RTCP header, so a handler must check
    // the length before it reads. This is unlike the walk, which ignores a last packet that claims
    // too much.
    void OnRtcpPacket(const uint8_t*, uint32_t length) override { lengths.push_back(length); }
  };
  struct Case {
    const char* what;
    Bytes data;
    // The second packet of the second case claims 24 bytes and has 8 left, so it is delivered with
    // length 8.
    std::vector<uint32_t> lengths;
  } cases[] = {
      {"two whole packets", Cat({Hex("80c0000100000063"), Hex("80c0000100000063")}), {8, 8}},
      {"second claims more than is left", Cat({Hex("80c0000100000063"), Hex("80c0000500000063")}), {8, 8}},
      {"three bytes", Hex("80c000"), {3}},
      {"a tail of two bytes", Cat({Hex("80c0000100000063"), Hex("80c0")}), {8, 2}},
  };
  for (const Case& c : cases) {
    Seen s;
    RtcpSplitCompound(c.data.data(), uint32_t(c.data.size()), &s);
    EXPECT_EQ(s.lengths, c.lengths) << c.what;
  }
  Seen none;
  RtcpSplitCompound(nullptr, 8, &none);
  EXPECT_TRUE(none.lengths.empty());
}

// ---- receive statistics ----

TEST(RtpStats, WrapOldPacketsAndDuplicates) {
  RtpSourceStats s;
  RtcpReportBlock b{};
  // Without a packet there is nothing to report, so no block is made.
  EXPECT_FALSE(s.MakeReportBlock(&b));
  // The arguments are arrival time, sequence number and RTP timestamp. The first packet fixes the
  // base for the expected count.
  s.Update(1000, 65534, 0);
  s.Update(1001, 65535, 90);
  s.Update(1002, 0, 180);  // wraps: one cycle
  EXPECT_EQ(s.cycles, 0x10000u);
  EXPECT_EQ(s.maxSeq, 0);
  s.Update(1003, 65533, 270);  // older: counted, the highest stays
  EXPECT_EQ(s.maxSeq, 0);
  EXPECT_EQ(s.received, 4u);
  ASSERT_TRUE(s.MakeReportBlock(&b));
  // The cycles go above the 16-bit sequence number: 0x10000 + 0.
  EXPECT_EQ(b.highestSeq, 0x10000u);
  // Expected = 65536 - 65534 + 1 = 3, received 4: cumulative loss -1 as 24 bits, fraction 0.
  EXPECT_EQ(b.lost, 0xFFFFFF00u);

  // Many duplicates: never below -0x800000.
  RtpSourceStats d;
  // One packet is expected and 0x800005 have arrived, a loss of -0x800004. Cut to 24 bits that
  // would read as 0x7FFFFC, a huge positive loss, so the value is held at -0x800000.
  for (uint32_t i = 0; i < 0x800005; ++i) d.Update(0, 7, 0);
  ASSERT_TRUE(d.MakeReportBlock(&b));
  EXPECT_EQ(b.lost, 0x80000000u);
}

TEST(RtpStats, FirstJitterSampleIsThatOfTheFirstTwoPackets) {
  // Constant transit: no jitter at all, whatever the first transit is.
  RtpSourceStats s;
  // 20 ms per step at 90 ticks per ms is 1800, so arrival and timestamp advance together. Were the
  // first packet compared with a transit of 0, the large starting values would show up as jitter.
  for (uint32_t i = 0; i < 10; ++i) s.Update(5000000 + 20 * i, uint16_t(i), 123456789 + 1800 * i);
  RtcpReportBlock b{};
  ASSERT_TRUE(s.MakeReportBlock(&b));
  EXPECT_EQ(b.jitter, 0u);
  EXPECT_EQ(b.lost & 0xFF, 0u);
}

// ---- rtpdump ----

TEST(RtpDump, HeaderRecordsAndLinks) {
  const std::string path = tqn::test::tmp_path("a.rtpdump");
  RtpDumpWriter w;
  EXPECT_FALSE(w.WriteRtp(0, nullptr, 0));  // not open
  ASSERT_TRUE(w.open(path.c_str()));
  const uint8_t rtp[12] = {0x80, 96, 0, 1};
  const uint8_t rtcp[8] = {0x80, 192, 0, 1};
  ASSERT_TRUE(w.WriteRtp(1700000000123ull, rtp, 12));
  ASSERT_TRUE(w.WriteRtcp(1700000000200ull, rtcp, 8));
  // A record adds 8 bytes to the packet and stores its length in 16 bits, and 0xFFF8 + 8 no longer
  // fits. The refusal has to come before the bytes are read, since rtp holds just 12.
  EXPECT_FALSE(w.WriteRtp(1700000000300ull, rtp, 0xFFF8));  // too long for a record
  w.close();
  // Read after close, when everything written is in the file.
  const std::string f = tqn::test::read_file(path);
  const std::string line = "#!rtpplay1.0 0.0.0.0/0\n";
  ASSERT_EQ(f.substr(0, line.size()), line);
  // The start time comes from the first packet: 1700000000 seconds and 123 ms as 123000
  // microseconds, then address, port and filler as zeros.
  EXPECT_EQ(to_hex(f.substr(line.size(), 16)), "6553f100" "0001e078" "00000000" "0000" "0000");
  // Record length 12 + 8 = 20, packet length 12, and an offset of 0 ms from the start.
  EXPECT_EQ(to_hex(f.substr(line.size() + 16, 8)), "0014000c00000000");
  // The packet length is 0 for RTCP, which is how a reader tells the two kinds apart. The record
  // length still gives the size, 8 + 8, and 0x4d is the 77 ms between the packets.
  EXPECT_EQ(to_hex(f.substr(line.size() + 36, 8)), "001000000000004d");
  // Text line, file header and two records: the refused packet has left no partial record behind.
  EXPECT_EQ(f.size(), line.size() + 16 + 20 + 16);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Read and write for the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link is never followed, and a reopened writer starts over.
  const std::string link = tqn::test::tmp_path("link.rtpdump");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(w.open(link.c_str()));
  // The refused open must not have emptied the file behind the link either.
  EXPECT_EQ(tqn::test::read_file(path), f);
  ASSERT_TRUE(w.open(path.c_str()));
  ASSERT_TRUE(w.WriteRtcp(5000, rtcp, 8));
  w.close();
  // One 16-byte record after the header: opening an existing file drops the earlier records
  // instead of adding to them.
  EXPECT_EQ(tqn::test::read_file(path).size(), line.size() + 16 + 16);
}

TEST(RtpDump, Names) {
  RtpDumpRecord r;
  EXPECT_EQ(r.handle, 0u);
  EXPECT_EQ(r.payloadType, 98);
  FormatDumpName(&r, "ssrc_1234.rtpdump");
  EXPECT_STREQ(r.name, "ssrc_1234.rtpdump");
  FormatDumpName(&r, "%s%n");  // copied, not interpreted
  EXPECT_STREQ(r.name, "%s%n");
  const std::string longName(2000, 'n');
  FormatDumpName(&r, longName.c_str());
  // The name has room for 1023 characters and the terminating zero; a longer one is cut, not
  // refused.
  EXPECT_EQ(std::string(r.name), longName.substr(0, 1023));
}

}  // namespace
}  // namespace rtp_rtcp_test_cases
}  // namespace Pelam

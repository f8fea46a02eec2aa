// The frame on the engine's own root: engine creation ends in 0x80000001 with the root's
// start-up balanced, the argument checks, the graph-helper entry points, and the text
// conversions against the bytes Python's codecs write for the same input.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/engine/content.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_testing.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace veneer_frame_test {
namespace {

constexpr Pelam::HRESULT kFail = PELAM_E_FAIL;
constexpr Pelam::HRESULT kNull = PELAM_E_INVALIDARG;
constexpr Pelam::HRESULT kNoInterface = PELAM_E_NOTIMPL;

// The engine's root: balanced when its Uninit finds nothing to drop.
void ExpectRootBalanced() { EXPECT_EQ(Pelam::GetContent(0)->Uninit(), PELAM_E_NOTINIT); }

TEST(VeneerFrame, EveryEngineCreationFailsOnTheEngineRootWithItsStartUpBalanced) {
  {
    Veneer::ASEngine* engine = reinterpret_cast<Veneer::ASEngine*>(1);
    EXPECT_EQ(Veneer_CreateASEngine(nullptr, &engine), kFail);
    EXPECT_EQ(engine, nullptr);
    ExpectRootBalanced();
  }
  {
    Veneer::WCLASEngine* engine = reinterpret_cast<Veneer::WCLASEngine*>(1);
    EXPECT_EQ(Veneer_CreateWCLASEngine(nullptr, &engine), kFail);
    EXPECT_EQ(engine, nullptr);
    ExpectRootBalanced();
  }
  {
    Veneer::VideoEngine* engine = reinterpret_cast<Veneer::VideoEngine*>(1);
    EXPECT_EQ(Veneer_CreateVideoEngine(nullptr, &engine), kFail);
    EXPECT_EQ(engine, nullptr);
    ExpectRootBalanced();
  }
  {
    Veneer::VideoEngine2* engine = reinterpret_cast<Veneer::VideoEngine2*>(1);
    EXPECT_EQ(Veneer_CreateVideoEngine2(nullptr, &engine), kFail);
    EXPECT_EQ(engine, nullptr);
    ExpectRootBalanced();
  }
  {
    Veneer::WCLVideoEngine* engine = reinterpret_cast<Veneer::WCLVideoEngine*>(1);
    EXPECT_EQ(Veneer_CreateWCLVideoEngine(nullptr, &engine), kFail);
    EXPECT_EQ(engine, nullptr);
    ExpectRootBalanced();
  }
}

TEST(VeneerFrame, ANullOutPointerIsRefusedBeforeAnythingIsAllocated) {
  // With every allocation failing, an answer other than 0x80000002 shows nothing was asked for.
  Veneer::detail::FailAllocationsForTesting(true);
  EXPECT_EQ(Veneer_CreateASEngine(nullptr, nullptr), kNull);
  EXPECT_EQ(Veneer_CreateWCLASEngine(nullptr, nullptr), kNull);
  EXPECT_EQ(Veneer_CreateVideoEngine(nullptr, nullptr), kNull);
  EXPECT_EQ(Veneer_CreateVideoEngine2(nullptr, nullptr), kNull);
  EXPECT_EQ(Veneer_CreateWCLVideoEngine(nullptr, nullptr), kNull);
  Veneer::ASEngine* engine = nullptr;
  EXPECT_EQ(Veneer_CreateASEngine(nullptr, &engine), PELAM_E_OUTOFMEMORY);
  Veneer::detail::FailAllocationsForTesting(false);
  ExpectRootBalanced();
}

TEST(VeneerFrame, DestroyingANullEngineIsRefused) {
  EXPECT_EQ(Veneer_DestroyASEngine(nullptr), kNull);
  EXPECT_EQ(Veneer_DestroyWCLASEngine(nullptr), kNull);
  EXPECT_EQ(Veneer_DestroyVideoEngine(nullptr), kNull);
  EXPECT_EQ(Veneer_DestroyVideoEngine2(nullptr), kNull);
  EXPECT_EQ(Veneer_DestroyWCLVideoEngine(nullptr), kNull);
}

TEST(VeneerFrame, TheGraphHelperEntryPointsAreStubsOfTheRoot) {
  const uint32_t rows[][6] = {{0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}, {0xFFFFFFFFu, 7, 0x80000000u, 9, 0, 1}};
  for (const auto& v : rows) {
    EXPECT_EQ(Veneer_HelperOp0(v[0], v[1], v[2], v[3], v[4], v[5]), kNoInterface);
    EXPECT_EQ(Veneer_HelperOp1(v[0], v[1], v[2], v[3], v[4], v[5]), kNoInterface);
  }
}

// ---- Text conversion ----

struct TextCase {
  const char* name;
  bool fromUtf16;     // UTF-16 to UTF-8, else UTF-8 to UTF-16
  const char* input;  // hex: UTF-16LE code units or UTF-8 bytes, without the terminator
};

const TextCase kTextCases[] = {
    {"ascii16", true, "480065006c006c006f00"},
    {"two_byte16", true, "e9006100"},
    {"three_byte16", true, "ac20"},
    {"pair16", true, "3dd800de"},
    {"empty16", true, ""},
    {"lone_high16", true, "00d8"},
    {"lone_low16", true, "00dc4100"},
    {"high_then_letter16", true, "3dd84100"},
    {"swapped_pair16", true, "00de3dd8"},
    {"ascii8", false, "48656c6c6f"},
    {"two_byte8", false, "c3a961"},
    {"three_byte8", false, "e282ac"},
    {"four_byte8", false, "f09f9880"},
    {"empty8", false, ""},
    {"lone_lead8", false, "c341"},
    {"lone_continuation8", false, "80"},
    {"truncated_three8", false, "e282"},
    {"truncated_four8", false, "f09f98"},
    {"invalid_byte8", false, "ff41"},
    {"encoded_surrogate8", false, "eda080"},
    {"overlong8", false, "c0af"},
    {"too_large8", false, "f4908080"},
};

// What Python's codecs write for every case, terminator included (errors="replace").
std::vector<std::string> PythonExpectations() {
  const std::string script =
      "import sys\n"
      "for a in sys.argv[1:]:\n"
      "    d, h = a[0], a[1:]\n"
      "    b = bytes.fromhex(h)\n"
      "    if d == 'w':\n"
      "        out = b.decode('utf-16-le', 'replace').encode('utf-8') + b'\\0'\n"
      "    else:\n"
      "        out = b.decode('utf-8', 'replace').encode('utf-16-le') + b'\\0\\0'\n"
      "    print(out.hex())\n";
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  for (const TextCase& c : kTextCases) argv.push_back(std::string(c.fromUtf16 ? "w" : "n") + c.input);
  const std::string out_file = tqn::test::tmp_path("python_codecs.txt");
  EXPECT_EQ(tqn::test::run_program(argv, out_file), 0);
  std::vector<std::string> lines;
  std::string text = tqn::test::read_file(out_file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The converter under test on a buffer of `size` bytes (null for none).
int32_t Convert(const TextCase& c, const std::vector<uint8_t>& input, void* buffer, int32_t size) {
  if (c.fromUtf16) {
    std::u16string text(input.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), input.data(), text.size() * 2);
    return Veneer_Utf16ToUtf8(static_cast<char*>(buffer), size, text.c_str());
  }
  std::string text(input.begin(), input.end());
  return Veneer_Utf8ToUtf16(static_cast<char16_t*>(buffer), size, text.c_str());
}

TEST(VeneerFrame, TextConversionsWriteWhatPythonsCodecsWrite) {
  const std::vector<std::string> expected = PythonExpectations();
  ASSERT_EQ(expected.size(), std::size(kTextCases));
  for (size_t i = 0; i < std::size(kTextCases); ++i) {
    const TextCase& c = kTextCases[i];
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> input = tqn::test::from_hex(c.input);
    const std::vector<uint8_t> want = tqn::test::from_hex(expected[i]);
    const int32_t needed = static_cast<int32_t>(want.size());

    // The size needed: a null buffer, or a size of 0 or below.
    EXPECT_EQ(Convert(c, input, nullptr, 64), needed);
    uint8_t untouched[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(Convert(c, input, untouched, 0), needed);
    EXPECT_EQ(Convert(c, input, untouched, -1), needed);
    EXPECT_EQ(untouched[0], 0xAA);

    // An exactly sized heap buffer: ASan sees any byte written past it.
    auto exact = std::make_unique<uint8_t[]>(needed);
    EXPECT_EQ(Convert(c, input, exact.get(), needed), needed);
    EXPECT_EQ(tqn::test::to_hex(exact.get(), needed), expected[i]);

    // One byte short: 0 and nothing written. (A UTF-16 buffer of one byte holds no character:
    // like a size of 0 it asks for the size.)
    if (needed > 1) {
      auto shorter = std::make_unique<uint8_t[]>(needed - 1);
      std::memset(shorter.get(), 0x5C, needed - 1);
      const bool asks = !c.fromUtf16 && needed - 1 < 2;
      EXPECT_EQ(Convert(c, input, shorter.get(), needed - 1), asks ? needed : 0);
      for (int32_t k = 0; k < needed - 1; ++k) ASSERT_EQ(shorter[k], 0x5C) << k;
    }
  }
}

TEST(VeneerFrame, TextConversionsOfANullInputAnswerZero) {
  char narrow[8];
  char16_t wide[8];
  EXPECT_EQ(Veneer_Utf16ToUtf8(narrow, sizeof(narrow), nullptr), 0);
  EXPECT_EQ(Veneer_Utf16ToUtf8(nullptr, 0, nullptr), 0);
  EXPECT_EQ(Veneer_Utf8ToUtf16(wide, sizeof(wide), nullptr), 0);
  EXPECT_EQ(Veneer_Utf8ToUtf16(nullptr, 0, nullptr), 0);
}

TEST(VeneerFrame, Utf16OutputUsesWholeCharactersOfAnOddSizedBuffer) {
  // "ab" needs 6 bytes; 7 holds three characters, 5 only two.
  char16_t wide[4] = {1, 1, 1, 1};
  EXPECT_EQ(Veneer_Utf8ToUtf16(wide, 7, "ab"), 6);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[2], u'\0');
  EXPECT_EQ(wide[3], 1);
  EXPECT_EQ(Veneer_Utf8ToUtf16(wide, 5, "ab"), 0);
}

}  // namespace
}  // namespace veneer_frame_test

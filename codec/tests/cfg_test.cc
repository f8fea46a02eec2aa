// The codec's configuration files and test-program argument vectors: value kinds, defaults,
// the readers of decoder and encoder settings, and the option walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/util/cfg_parser.h"
#include "codec/util/yuv_picture.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace cfg_test_cases {

namespace {

using namespace ns_util;
using tqn::test::sh;
using tqn::test::tmp_path;
using tqn::test::write_file;

// The write is checked with EXPECT, not ASSERT, so a failed write marks the test failed but still
// returns the path, and the caller goes on to parse a file that may not exist.
std::string WriteCfg(const std::string& name, const std::string& text) {
  const std::string path = tmp_path(name);
  EXPECT_TRUE(write_file(path, text));
  return path;
}

// A parser of the given kind loaded from a text.
template <typename P>
void Load(P* p, const std::string& text) {
  // The new object is handed over to the parser: no test deletes it, including where a second Load
  // replaces it on the same parser. The path string is a temporary that lives until the end of
  // this statement, so its pointer is valid through the constructor and SetBasic but not after.
  p->SetBasic(new hvqCCfgParserBasic(WriteCfg("t.cfg", text).c_str()));
}

// Argument vectors from string lists (kept alive by the holder).
struct Argv {
  // The pointers are taken only after the strings have been moved into their final place. They
  // point into the strings' own buffers, so adding, growing or copying strings later would leave
  // ptrs stale.
  explicit Argv(std::vector<std::string> args) : strings(std::move(args)) {
    for (auto& s : strings) ptrs.push_back(s.data());
    // The closing null mirrors main's argv and is not counted by argc(), so code that reads
    // argv[argc] finds a null rather than running off the vector.
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> strings;
  // Borrowed pointers into strings, plus the final null; valid only while strings stays unchanged.
  std::vector<char*> ptrs;
};

// Each row gives a file text and the five settings expected from it; 2, 0, 0, 2, 0 is the full set
// of defaults. The fifth and sixth rows together fix the rule on case: section and key names match
// in either case, while values must match exactly, so decode_input_mode_nal in lower case falls
// back to 0. Keys with an empty value and an empty file also give the defaults.
TEST(CfgParser, DecoderFileTable) {
  struct Case {
    const char* text;
    uint16_t connect;
    int input, codec, level, flag;
  } cases[] = {
      {"[section_dec_common]\nconnect_mode = CONNECT_POINT_TO_DEVICE\n", 768, 0, 0, 2, 0},
      {"[section_dec_common]\nconnect_mode = CONNECT_POINT_TO_POINT\n", 2, 0, 0, 2, 0},
      // The encoder's spelling of a device is not the decoder's: a section mix-up gives defaults.
      {"[section_enc_common]\nconnect_mode = CONNECT_POINT_TO_DEVICE\n", 2, 0, 0, 2, 0},
      {"[section_dec_common]\nconnect_mode = CONNECT_POINT_TO_MULTIPOINT\n", 2, 0, 0, 2, 0},
      {"[SECTION_DEC_COMMON]\nDECODE_INPUT_MODE = DECODE_INPUT_MODE_NAL\nCodec_Mode = "
       "CODEC_MODE_HARDWARE\npostproc_level = PROC_LEVEL_LOW_QUALITY\npostproc_flag = 0x1\n",
       2, 1, 1, 0, 1},
      {"[section_dec_common]\ndecode_input_mode = decode_input_mode_nal\n"
       "postproc_level = proc_level_low_quality\n",
       2, 0, 0, 2, 0},
      {"[section_dec_common]\npostproc_flag =\nconnect_mode =\n", 2, 0, 0, 2, 0},
      {"", 2, 0, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hvqCDecParseConfig parser;
    hvqDecodeSettings s;
    // Filling the struct with 0x5a makes a skipped field visible: an unwritten field would hold a
    // repeated 0x5a pattern instead of its default. With zeroed memory, a default of 0 could not
    // be told from a field never written.
    std::memset(&s, 0x5a, sizeof(s));
    ReadDecoderConfigFile(&parser, &s, WriteCfg("dec.cfg", c.text).c_str());
    EXPECT_EQ(s.connectMode, c.connect);
    EXPECT_EQ(s.inputMode, c.input);
    EXPECT_EQ(s.codecMode, c.codec);
    EXPECT_EQ(s.postprocLevel, c.level);
    EXPECT_EQ(s.postprocFlag, c.flag);
    // No row sets this field, so the reader itself has to clear the 0x5a pattern in every case.
    EXPECT_EQ(s.outputOptions, 0);
  }
}

// Getters that take a second argument must hand back exactly that argument, and those without one
// have a built-in default. The fallbacks passed in differ from getter to getter, so one returning
// a neighbour's value or a fixed number would be noticed.
TEST(CfgParser, MissingFileGivesEveryDefault) {
  hvqCDecParseConfig dec;
  hvqDecodeSettings s{};
  ReadDecoderConfigFile(&dec, &s, tmp_path("absent.cfg").c_str());
  // A null dictionary is a normal state after a failed open: basic() is still usable, and the
  // getters below must all cope with it.
  EXPECT_EQ(dec.basic()->dictionary(), nullptr);
  EXPECT_EQ(s.connectMode, 2);
  EXPECT_EQ(s.postprocLevel, 2);
  EXPECT_EQ(GetOverrideBitfieldDec(dec), 0u);
  EXPECT_EQ(GetOverrideBitfieldPostproc(dec), 0u);
  EXPECT_EQ(GetDecInfoFileName(dec), nullptr);
  EXPECT_EQ(GetDecProfile(dec, 7), 7);
  EXPECT_EQ(GetWorkdir(dec), nullptr);
  EXPECT_EQ(GetInputFileName(dec), nullptr);
  EXPECT_EQ(GetOutputFileName(dec), nullptr);
  EXPECT_EQ(GetSourceWidth(dec), 0);
  EXPECT_EQ(GetSourceHeight(dec), 0);
  EXPECT_EQ(GetSourceFrameRate(dec, 12.5f), 12.5f);
  // 1280 is the same code that FormatNames expects for VIDEOFMT_I420, so a source without a format
  // is taken as I420.
  EXPECT_EQ(GetSourceFormat(dec), 1280u);
  EXPECT_EQ(GetSourceRotateAngle(dec, 9), 9);
  EXPECT_EQ(GetTargetWidth(dec, 11), 11);
  EXPECT_EQ(GetTargetHeight(dec, 12), 12);
  EXPECT_EQ(GetTargetFormat(dec, 2048), 2048u);
  EXPECT_EQ(GetStartFrameNum(dec, 3), 3);
  EXPECT_EQ(GetMaxFrameNumLimit(dec, 4), 4);
  EXPECT_EQ(GetCpuNum(dec, 5), 5);
  EXPECT_EQ(GetGpuFlag(dec, 6), 6);

  hvqCEncParseConfig enc;
  // -1 is a value the reader does not produce here, so entries it wrote (0) can be told from
  // entries it left alone.
  float rates[4] = {-1, -1, -1, -1};
  hvqEncLayerConfig layers[2]{};
  layers[0].temporalFrameRates = rates;
  // The caller owns the layer array and the rate arrays and must attach them before the read. The
  // two numbers passed to ReadEncoderConfigFile, 2 and 4, are the room in them: spatial layers,
  // then temporal layers per spatial layer.
  hvqEncConfig e{};
  e.layers = layers;
  ReadEncoderConfigFile(&enc, &e, tmp_path("absent.cfg").c_str(), 2, 4);
  EXPECT_EQ(e.inputFrameRate, 30.0f);
  EXPECT_EQ(e.outputFrameRate, 30.0f);
  EXPECT_EQ(e.connectMode, 3);
  EXPECT_EQ(e.sourceLevel, 0u);
  EXPECT_EQ(e.preprocLevel, 2);
  // With one spatial layer by default, only layers[0] is filled, which is why the checks below
  // look at that entry alone.
  EXPECT_EQ(e.spatialLayerNum, 1);
  const hvqEncLayerConfig& l = layers[0];
  EXPECT_EQ(l.targetWidth, 0);
  EXPECT_EQ(l.frameRate, 30.0f);
  EXPECT_EQ(l.codecMode, 0);
  EXPECT_EQ(l.profileIdx, 2);
  EXPECT_EQ(l.levelIdx, 255);
  EXPECT_EQ(l.temporalLayerNum, 1);
  EXPECT_EQ(l.bitrate, 0);
  EXPECT_EQ(l.fixedQp, 24);
  EXPECT_EQ(l.qosLevel, 2);
  EXPECT_EQ(l.complexityLevel, 2);
  EXPECT_EQ(l.entropyCodingMode, 0);
  EXPECT_EQ(l.randomAccessPeriod, 320);
  EXPECT_EQ(l.randomAccessType, 0);
  EXPECT_EQ(l.randomAccessFixedQp, 0);
  EXPECT_EQ(l.refFrameNum, 16);
  EXPECT_EQ(l.singleRefUsed, 0);
  EXPECT_EQ(l.longTermRefEnabled, 0);
  EXPECT_EQ(l.sliceBytes, 0);
  EXPECT_EQ(l.sliceNum, 0);
  EXPECT_EQ(rates[0], 0.0f);
  EXPECT_EQ(rates[1], -1.0f);  // one temporal layer: one entry written
  EXPECT_EQ(GetEncRecFileName(enc), nullptr);
  EXPECT_EQ(GetEncProfile(enc, 4), 4);
  EXPECT_EQ(GetOverrideBitfieldPreproc(enc), 0u);
  EXPECT_EQ(GetOverrideBitfieldAnalyze(enc, 0), 0u);
  EXPECT_EQ(GetOverrideBitfieldEnc(enc, 0), 0u);

  // This parser and the vpp one below are never given a file or arguments, so their getters must
  // also work on a freshly constructed object.
  hvqCTrcParseConfig trc;
  EXPECT_EQ(GetTrcSubPicFileName(trc), nullptr);
  EXPECT_EQ(GetTrcDecFileName(trc), nullptr);
  EXPECT_EQ(GetTrcRecFileName(trc), nullptr);
  EXPECT_EQ(GetTrcSubPicWidth(trc, 1), 1);
  EXPECT_EQ(GetTrcSubPicHeight(trc, 2), 2);
  EXPECT_EQ(GetTrcSubPicPositionX(trc, 3), 3);
  EXPECT_EQ(GetTrcSubPicPositionY(trc, 4), 4);
  EXPECT_EQ(GetTrcProfile(trc, 5), 5);
  EXPECT_EQ(GetTranscodeMode(trc, 6), 6);

  hvqCVppParseConfig vpp;
  EXPECT_EQ(GetVppPassNum(vpp, 3), 3);
  EXPECT_EQ(vpp.GetMethodId(0), 0);
  EXPECT_EQ(GetVppTargetWidth(vpp, 0, 8), 8);
  EXPECT_EQ(GetVppTargetHeight(vpp, 0, 9), 9);
  EXPECT_EQ(GetVppTargetFormat(vpp, 0, 2560), 2560u);
}

// Integers follow C's prefixes: 0x1A is 26, 010 is octal 8, and 12abc stops at the first non-digit
// and gives 12. Bitfields are read as binary digits instead, so the same kind of text means
// something else depending on the key.
TEST(CfgParser, ValueKinds) {
  hvqCEncParseConfig p;
  Load(&p,
       "[section_enc_spatial_0]\nfixqp = 0x1A\nbitrate = 010\nlevel_idx = 300\n"
       "[section_enc_spatial_1]\nfixqp = 010\nbitrate = -17\ntarget_width = 12abc\n"
       "[section_enc_spatial_0_bitfield]\noverride_bitfield_enc = 1011\n"
       "override_bitfield_analyze = 1021\n"
       "[section_enc_common]\noverride_bitfield_preproc = 0\nsource_level = "
       "SOURCE_LEVEL_HIGH_QUALITY_PROCESSED\nconnect_mode = CONNECT_POINT_TO_DEVICE\n"
       "profile = PROFILE_SCREEN_MOBILE\nspatial_layer_num = 2\n"
       "[section_basic]\nsource_frame_rate = 7.5\nsource_rotate_angle = ANGLE_270D\n"
       "workdir = some dir\n");
  hvqEncLayerConfig l[2]{};
  ReadLayerConfig(p, 0, &l[0]);
  ReadLayerConfig(p, 1, &l[1]);
  EXPECT_EQ(l[0].fixedQp, 26);
  EXPECT_EQ(l[0].bitrate, 8);
  // The level index keeps only the low byte: 300 is 256 + 44, so 44 is stored, with no clamping
  // and no error.
  EXPECT_EQ(l[0].levelIdx, 300 & 0xff);
  EXPECT_EQ(l[1].fixedQp, 8);
  EXPECT_EQ(l[1].bitrate, -17);
  EXPECT_EQ(l[1].targetWidth, 12);
  // Section 0 has no frame rate of its own, so layer 0 takes source_frame_rate from section_basic.
  EXPECT_EQ(l[0].frameRate, 7.5f);
  // Binary 1011 is 8 + 2 + 1 = 11.
  EXPECT_EQ(GetOverrideBitfieldEnc(p, 0), 11u);
  // Of 1021 only the leading 10 is used, which is 2.
  EXPECT_EQ(GetOverrideBitfieldAnalyze(p, 0), 2u);  // digits stop at the first non-binary one
  EXPECT_EQ(GetSourceRotateAngle(p, 0), 3);
  EXPECT_STREQ(GetWorkdir(p), "some dir");
  EXPECT_EQ(GetEncConnectMode(p), 0x3000);
  EXPECT_EQ(GetEncProfile(p, 0), 5);
  hvqEncLayerConfig layers[2]{};
  hvqEncConfig e{};
  e.layers = layers;
  ReadEncoderConfig(p, &e, 2, 0);
  // The source level is 64 bits wide with separate values in its two halves: 0x8000 above, 2
  // below. The uint64_t is needed before the shift, since shifting a 32-bit int by 32 is
  // undefined.
  EXPECT_EQ(e.sourceLevel, (uint64_t{0x8000} << 32) | 2u);
  EXPECT_EQ(e.connectMode, 0x3000);
  EXPECT_EQ(e.inputFrameRate, 7.5f);
}

// A format name is found anywhere inside the value, so xxVIDEOFMT_I420yy still gives 1280, but the
// match is case-sensitive and needs the VIDEOFMT_ prefix. Because VIDEOFMT_RGBA is also contained
// in VIDEOFMT_RGBA4444, the longer name has to win; a lookup that tried the short one first would
// give 10 instead of 12.
TEST(CfgParser, FormatNames) {
  struct Case {
    const char* value;
    uint32_t code;
  } cases[] = {
      {"VIDEOFMT_RGBA4444", 12}, {"VIDEOFMT_RGBA", 10},       {"xxVIDEOFMT_I420yy", 1280},
      {"I420", 1280 + 1},        {"VIDEOFMT_BGR565", 1},      {"VIDEOFMT_RGB565", 7},
      {"VIDEOFMT_YV12", 2560},   {"VIDEOFMT_NV21", 2304},     {"VIDEOFMT_RGB_PLANAR", 13},
      {"VIDEOFMT_YUYV", 1792},   {"videofmt_i420", 1280 + 1}, {"VIDEOFMT_NV12", 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The fallback 1281 is one more than the I420 code, so a miss cannot be mistaken for a real
    // I420 match. Rows written as 1280 + 1 are the misses.
    EXPECT_EQ(ParseFormatName(c.value, 1281), c.code);
    hvqCComParseConfig p;
    Load(&p, std::string("[section_basic]\ntarget_format = ") + c.value + "\nsource_format = " +
                 c.value + "\n");
    EXPECT_EQ(GetTargetFormat(p, 1281), c.code);
    // GetSourceFormat takes no fallback and uses 1280 for an unknown name, so the rows that expect
    // the fallback 1281 are mapped to 1280 here.
    EXPECT_EQ(GetSourceFormat(p), c.code == 1281 ? 1280u : c.code);
  }
  EXPECT_EQ(ParseFormatName(nullptr, 5), 5u);
}

// Only the first layer inherits size and frame rate from section_basic. The second gets 0 for
// these when its section is absent, while the remaining settings take the same defaults in both
// layers.
TEST(CfgParser, EncoderTwoLayersWithoutLayerSections) {
  hvqCEncParseConfig p;
  Load(&p,
       "[section_basic]\nsource_width = 640\nsource_height = 360\nsource_frame_rate = 15\n"
       "[section_enc_common]\nspatial_layer_num = 2\n");
  float r0[2] = {-1, -1}, r1[2] = {-1, -1};
  hvqEncLayerConfig layers[2]{};
  layers[0].temporalFrameRates = r0;
  layers[1].temporalFrameRates = r1;
  hvqEncConfig e{};
  e.layers = layers;
  ReadEncoderConfig(p, &e, 2, 2);
  EXPECT_EQ(e.spatialLayerNum, 2);
  EXPECT_EQ(layers[0].targetWidth, 640);
  EXPECT_EQ(layers[0].targetHeight, 360);
  EXPECT_EQ(layers[0].frameRate, 15.0f);
  EXPECT_EQ(layers[1].targetWidth, 0);
  EXPECT_EQ(layers[1].targetHeight, 0);
  EXPECT_EQ(layers[1].frameRate, 0.0f);
  for (const auto& l : layers) {
    EXPECT_EQ(l.fixedQp, 24);
    EXPECT_EQ(l.randomAccessPeriod, 320);
  }
  // Each layer defaults to one temporal layer, and its missing rate is written as 0 over the -1,
  // not left untouched.
  EXPECT_EQ(r0[0], 0.0f);
  EXPECT_EQ(r1[0], 0.0f);
}

// The file asks for 9 spatial and 200 temporal layers, while the caller has room for 2 and 3. The
// counts stored must be the clamped ones, because later code walks the arrays by them.
TEST(CfgParser, EncoderCountsClampToTheCallersArrays) {
  hvqCEncParseConfig p;
  Load(&p,
       "[section_enc_common]\nspatial_layer_num = 9\n"
       "[section_enc_spatial_0]\ntemporal_layer_num = 200\n"
       "[section_enc_spatial_0_temporal_0]\nframe_rate = 7.5\n"
       "[section_enc_spatial_0_temporal_2]\nframe_rate = 30\n"
       "[section_enc_spatial_0_temporal_3]\nframe_rate = 60\n"
       "[section_enc_spatial_1]\ntemporal_layer_num = 2\n");
  // The guard sits directly behind the two layers, so writing a third layer would land on it. Its
  // 77 differs from the default fixedQp of 24, which makes even a layer filled with defaults show
  // up.
  struct Guarded {
    hvqEncLayerConfig layers[2];
    hvqEncLayerConfig guard;
  } g{};
  float rates[2][4];
  // Each row has four entries although the limit passed is 3; the fourth is there to catch a write
  // past the limit.
  for (auto& row : rates) std::fill(std::begin(row), std::end(row), -1.0f);
  g.layers[0].temporalFrameRates = rates[0];
  g.layers[1].temporalFrameRates = nullptr;  // no array: no temporal layers written
  g.guard.fixedQp = 77;
  hvqEncConfig e{};
  e.layers = g.layers;
  ReadEncoderConfig(p, &e, 2, 3);
  EXPECT_EQ(e.spatialLayerNum, 2);
  EXPECT_EQ(g.guard.fixedQp, 77);
  EXPECT_EQ(g.layers[0].temporalLayerNum, 3);
  // The file asks for 2 temporal layers here, but with no rate array the count is stored as 0, so
  // the count never promises entries that do not exist.
  EXPECT_EQ(g.layers[1].temporalLayerNum, 0);
  EXPECT_EQ(rates[0][0], 7.5f);
  // Temporal layer 1 has no section of its own; it is written as 0 between two configured layers,
  // not skipped.
  EXPECT_EQ(rates[0][1], 0.0f);
  EXPECT_EQ(rates[0][2], 30.0f);
  // The file does hold a rate of 60 for temporal layer 3, yet the entry keeps its -1 because it
  // lies beyond the limit.
  EXPECT_EQ(rates[0][3], -1.0f);

  // A negative count reads no layer.
  Load(&p, "[section_enc_common]\nspatial_layer_num = -3\n");
  ReadEncoderConfig(p, &e, 2, 3);
  EXPECT_EQ(e.spatialLayerNum, 0);
  // The argument vector asks for as many.
  Argv a({"prog", "-spatial_layer_num", "5", "-tlyrn0", "9"});
  // The options replace the -3 loaded above. Read with room for 1 spatial and 2 temporal layers,
  // the requested 5 becomes 1 and 9 becomes 2.
  ASSERT_EQ(ParseCommandLine(&p, a.argc(), a.argv()), 1);
  ReadEncoderConfig(p, &e, 1, 2);
  EXPECT_EQ(e.spatialLayerNum, 1);
  EXPECT_EQ(g.layers[0].temporalLayerNum, 2);
}

TEST(CfgParser, CaseOfNamesAndValues) {
  hvqCVppParseConfig p;
  Load(&p,
       "[SECTION_VPP_PASS_0]\nMETHOD_NAME = dering\n[Section_Vpp_Pass_1]\nmethod_name = Dering\n"
       "[section_vpp_common]\nPass_Num = 2\n");
  // Section and key are in mixed case and still match; the value dering is in the exact case and
  // gives 18. In pass 1 the value Dering differs by one capital and gives 0, the result for an
  // unknown method.
  EXPECT_EQ(p.GetMethodId(0), 18);
  EXPECT_EQ(p.GetMethodId(1), 0);
  EXPECT_EQ(GetVppPassNum(p, 0), 2);
}

// Unlike format names, method names must match as a whole: deringing begins with dering but gives
// 0, and so does an empty name.
TEST(CfgParser, VppMethodNames) {
  const std::pair<const char*, int> names[] = {
      {"color_convert", 1},         {"rotate", 2},         {"downsample", 3},
      {"denoise", 4},               {"upsample", 5},       {"postdeblock", 8},
      {"contrast_enhance", 9},      {"sharpen", 10},       {"chroma_upsample", 12},
      {"background_extraction", 14}, {"face_beautification", 15}, {"dcc", 16},
      {"gv_downsample", 17},        {"dering", 18},        {"temporal_denoise", 20},
      {"deringing", 0},             {"", 0}};
  std::string text;
  for (size_t i = 0; i < std::size(names); ++i) {
    // The width depends on the pass number, so a value read from the wrong pass's section would
    // not match. Pass 0 gets width 0 while the getter's fallback is -1, which checks that a
    // configured 0 is returned as a value and not treated as absent.
    text += "[section_vpp_pass_" + std::to_string(i) + "]\nmethod_name = " + names[i].first +
            "\ntarget_width = " + std::to_string(i * 16) + "\ntarget_format = VIDEOFMT_NV12\n";
  }
  hvqCVppParseConfig p;
  Load(&p, text);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i].first);
    EXPECT_EQ(p.GetMethodId(static_cast<int>(i)), names[i].second);
    EXPECT_EQ(GetVppTargetWidth(p, static_cast<int>(i), -1), static_cast<int>(i * 16));
    EXPECT_EQ(GetVppTargetFormat(p, static_cast<int>(i), 0), 2048u);
  }
}

// A section header that looks like a key makes an entry without a value; iniparser's typed
// getters crash on it, ours give the default.
TEST(CfgParser, SectionHeaderNamedLikeAKey) {
  hvqCEncParseConfig p;
  // iniparser keeps everything in one dictionary under names of the form section:key. A header
  // such as [section_basic:source_width] therefore creates the very name a real key would use, but
  // with a null value, and the getters have to check for null as well as for a missing entry.
  Load(&p,
       "[section_basic:source_width]\n[section_enc_common:spatial_layer_num]\n"
       "[section_enc_spatial_0:fixqp]\n[section_basic:source_frame_rate]\n"
       "[section_enc_spatial_0_bitfield:override_bitfield_enc]\n");
  EXPECT_EQ(GetSourceWidth(p), 0);
  EXPECT_EQ(GetSourceFrameRate(p, 9.0f), 9.0f);
  EXPECT_EQ(GetSpatialLayerNum(p), 1);
  EXPECT_EQ(GetOverrideBitfieldEnc(p, 0), 0u);
  hvqEncLayerConfig l{};
  ReadLayerConfig(p, 0, &l);
  EXPECT_EQ(l.fixedQp, 24);
}

// Files written by Python's configparser (key = value, no interpolation) read the same.
TEST(CfgParser, PythonConfigparserFiles) {
  const std::string path = tmp_path("py.cfg");
  const std::string script = tmp_path("write.py");
  // Setting optionxform to str keeps the key names as written. Interpolation is turned off because
  // configparser would otherwise reject the lone percent sign in the input file name.
  ASSERT_TRUE(write_file(script,
                         "import configparser, sys\n"
                         "c = configparser.ConfigParser(interpolation=None)\n"
                         "c.optionxform = str\n"
                         "c['section_basic'] = {'source_width': '0x280', 'source_height': '360',"
                         " 'source_frame_rate': '29.97', 'input_file_name': 'in 100%.yuv',"
                         " 'source_format': 'VIDEOFMT_NV12'}\n"
                         "c['section_enc_common'] = {'spatial_layer_num': '1',"
                         " 'connect_mode': 'CONNECT_POINT_TO_RECORDING'}\n"
                         "c['section_enc_spatial_0'] = {'fixqp': '017', 'profile_idx':"
                         " 'PROFILE_IDX_MAIN', 'entropy_coding_mode': 'ENTROPY_CODE_CAVLC'}\n"
                         "c['section_dec_common'] = {'override_bitfield_dec': '110'}\n"
                         "with open(sys.argv[1], 'w') as f: c.write(f)\n"));
  // This needs python3 on the machine running the tests. The ASSERT ends the test if the script
  // fails, since every check after it depends on the file.
  ASSERT_EQ(sh("python3 " + script + " " + path), 0);
  hvqCEncParseConfig p;
  p.SetBasic(new hvqCCfgParserBasic(path.c_str()));
  EXPECT_EQ(p.basic()->from_file(), 1);
  // 0x280 is 2 * 256 + 128 = 640.
  EXPECT_EQ(GetSourceWidth(p), 640);
  EXPECT_EQ(GetSourceHeight(p), 360);
  // 29.97 has no exact binary form, so this compares within a few units in the last place; the
  // other rates in these tests, such as 7.5, are exact and use plain equality.
  EXPECT_FLOAT_EQ(GetSourceFrameRate(p, 0), 29.97f);
  EXPECT_STREQ(GetInputFileName(p), "in 100%.yuv");
  EXPECT_EQ(GetSourceFormat(p), 2048u);
  EXPECT_EQ(GetEncConnectMode(p), 0x2001);
  hvqEncLayerConfig l{};
  ReadLayerConfig(p, 0, &l);
  // The leading zero makes 017 octal: 8 + 7 = 15.
  EXPECT_EQ(l.fixedQp, 15);
  EXPECT_EQ(l.profileIdx, 1);
  EXPECT_EQ(l.entropyCodingMode, 1);
  // One file can serve several kinds of parser, each looking in its own sections. The decoder
  // parser gets its own hvqCCfgParserBasic instead of sharing the one already handed to the
  // encoder parser.
  hvqCDecParseConfig d;
  d.SetBasic(new hvqCCfgParserBasic(path.c_str()));
  EXPECT_EQ(GetOverrideBitfieldDec(d), 6u);
}

TEST(CfgParser, ParseCommandLineWithAndWithoutFile) {
  const std::string cfg = WriteCfg("run.cfg",
                                   "[section_basic]\nsource_width = 320\nsource_height = 180\n"
                                   "[section_dec_common]\npostproc_flag = 1\n");
  {
    hvqCDecParseConfig p;
    // A first argument that is a file name is loaded first, and the options after it are laid over
    // its values: the height goes from 180 to 200 and the flag from 1 to 0, while the width of 320
    // stays. 101 is read as binary, giving 5.
    Argv a({"prog", cfg, "-sh", "200", "-pflag", "0", "-obd", "101"});
    ASSERT_EQ(ParseCommandLine(&p, a.argc(), a.argv()), 1);
    EXPECT_EQ(p.basic()->from_file(), 1);
    EXPECT_EQ(GetSourceWidth(p), 320);
    EXPECT_EQ(GetSourceHeight(p), 200);
    EXPECT_EQ(GetPostprocFlag(p), 0);
    EXPECT_EQ(GetOverrideBitfieldDec(p), 5u);
  }
  {
    hvqCDecParseConfig p;
    // With an option in first place no file is loaded. The form -dsection:key sets any entry,
    // including ones no getter knows, and Section_X:Key is afterwards found under its lower-case
    // names.
    Argv a({"prog", "-sw", "64", "-dsection_dec_common:postproc_flag", "1",
            "-dSection_X:Key", "v", "-sh"});
    ASSERT_EQ(ParseCommandLine(&p, a.argc(), a.argv()), 1);
    EXPECT_EQ(p.basic()->from_file(), 0);
    EXPECT_EQ(GetSourceWidth(p), 64);
    EXPECT_EQ(GetSourceHeight(p), 0);  // trailing name without a value
    EXPECT_EQ(GetPostprocFlag(p), 1);
    EXPECT_STREQ(p.basic()->Lookup("section_x", "key"), "v");
  }
  {
    hvqCDecParseConfig p;
    Argv a({"prog"});
    // A program name alone leaves nothing to parse and returns 0. The same holds for an argc of 0,
    // where argv may be null and must not be touched.
    EXPECT_EQ(ParseCommandLine(&p, a.argc(), a.argv()), 0);
    EXPECT_EQ(ParseCommandLine(&p, 0, nullptr), 0);
  }
}

TEST(CfgParser, OptionWalkStopsAtAPlainName) {
  hvqCComParseConfig p;
  // ParseArgs starts at element 0, so its vector carries no program name, unlike the one given to
  // ParseCommandLine. The word input.yuv ends the walk, and the -sh 20 behind it is not applied.
  Argv a({"-sw", "10", "input.yuv", "-sh", "20"});
  p.ParseArgs(a.argc(), a.argv());
  EXPECT_EQ(GetSourceWidth(p), 10);
  EXPECT_EQ(GetSourceHeight(p), 0);
  // A value that would come from argv[argc] is never read (the vector is not null-terminated).
  std::string n1 = "-sw", v1 = "5", n2 = "-sh";
  // Exactly three entries with no closing null: looking for the value of -sh at index 3 would read
  // outside the array. The name without a value is dropped, so the height stays 0.
  char* vec[3] = {n1.data(), v1.data(), n2.data()};
  hvqCComParseConfig q;
  q.ParseArgs(3, vec);
  EXPECT_EQ(GetSourceWidth(q), 5);
  EXPECT_EQ(GetSourceHeight(q), 0);
}

// Each parser's own option names land in its own section; the base's in section_basic.
TEST(CfgParser, OptionNamesTable) {
  // Several options share a name but not a meaning: -profile goes to the encoder, decoder or
  // transcoder section, and -plevel sets preproc_level in the encoder but postproc_level in the
  // decoder. For the encoder, the digit at the end of a layer option selects the section, so
  // -bitrate4 lands in section_enc_spatial_4.
  struct Case {
    int kind;  // 0 base, 1 encoder, 2 decoder, 3 transcoder
    const char* option;
    const char* value;
    const char* section;
    const char* key;
  } cases[] = {
      {0, "-workdir", "w", "section_basic", "workdir"},
      {0, "-i", "in", "section_basic", "input_file_name"},
      {0, "-sw", "1", "section_basic", "source_width"},
      {0, "-sh", "2", "section_basic", "source_height"},
      {0, "-sf", "3", "section_basic", "source_frame_rate"},
      {0, "-sc", "VIDEOFMT_YV12", "section_basic", "source_format"},
      {0, "-sangle", "ANGLE_90D", "section_basic", "source_rotate_angle"},
      {0, "-o", "out", "section_basic", "output_file_name"},
      {0, "-tw", "4", "section_basic", "target_width"},
      {0, "-th", "5", "section_basic", "target_height"},
      {0, "-tc", "VIDEOFMT_NV12", "section_basic", "target_format"},
      {0, "-cpu_num", "6", "section_basic", "cpu_num"},
      {1, "-rec", "rec", "section_enc_common", "rec_file_name"},
      {1, "-profile", "PROFILE_MOVIE_MOBILE", "section_enc_common", "profile"},
      {1, "-connect_mode", "CONNECT_POINT_TO_POINT", "section_enc_common", "connect_mode"},
      {1, "-slevel", "SOURCE_LEVEL_HIGH_QUALITY", "section_enc_common", "source_level"},
      {1, "-plevel", "PROC_LEVEL_LOW_QUALITY", "section_enc_common", "preproc_level"},
      {1, "-spatial_layer_num", "3", "section_enc_common", "spatial_layer_num"},
      {1, "-obp0", "11", "section_enc_common", "override_bitfield_preproc"},
      {1, "-tw0", "7", "section_enc_spatial_0", "target_width"},
      {1, "-th1", "8", "section_enc_spatial_1", "target_height"},
      {1, "-fr2", "9", "section_enc_spatial_2", "frame_rate"},
      {1, "-pidx3", "PROFILE_IDX_MAIN", "section_enc_spatial_3", "profile_idx"},
      {1, "-tlyrn4", "2", "section_enc_spatial_4", "temporal_layer_num"},
      {1, "-bitrate0", "100", "section_enc_spatial_0", "bitrate"},
      {1, "-bitrate4", "400", "section_enc_spatial_4", "bitrate"},
      {1, "-qp0", "30", "section_enc_spatial_0", "fixqp"},
      {1, "-qp4", "31", "section_enc_spatial_4", "fixqp"},
      {1, "-ql1", "QOS_LEVEL_LOW_COMPLEXITY", "section_enc_spatial_1", "qos_level"},
      {1, "-cl2", "COMPLEXITY_LEVEL_LOW", "section_enc_spatial_2", "complexity_level"},
      {1, "-ec3", "ENTROPY_CODE_CAVLC", "section_enc_spatial_3", "entropy_coding_mode"},
      {1, "-oba0", "1", "section_enc_spatial_0_bitfield", "override_bitfield_analyze"},
      {1, "-obe2", "10", "section_enc_spatial_2_bitfield", "override_bitfield_enc"},
      {2, "-info", "info", "section_dec_common", "info_file_name"},
      {2, "-profile", "PROFILE_CAMERA_MOBILE", "section_dec_common", "profile"},
      {2, "-connect_mode", "CONNECT_POINT_TO_DEVICE", "section_dec_common", "connect_mode"},
      {2, "-decode_input_mode", "DECODE_INPUT_MODE_NAL", "section_dec_common",
       "decode_input_mode"},
      {2, "-codec_mode", "CODEC_MODE_HARDWARE", "section_dec_common", "codec_mode"},
      {2, "-plevel", "PROC_LEVEL_MEDIUM_QUALITY", "section_dec_common", "postproc_level"},
      {2, "-pflag", "1", "section_dec_common", "postproc_flag"},
      {2, "-obd", "1", "section_dec_common", "override_bitfield_dec"},
      {2, "-obp", "1", "section_dec_common", "override_bitfield_postproc"},
      {3, "-sub_f", "sub", "section_trc_common", "input_sub_pic_file_name"},
      {3, "-sub_w", "1", "section_trc_common", "source_sub_pic_width"},
      {3, "-sub_h", "2", "section_trc_common", "source_sub_pic_height"},
      {3, "-sub_x", "3", "section_trc_common", "source_sub_pic_position_x"},
      {3, "-sub_y", "4", "section_trc_common", "source_sub_pic_position_y"},
      {3, "-dec_o", "d", "section_trc_common", "dec_file_name"},
      {3, "-dec_t", "r", "section_trc_common", "rec_file_name"},
      {3, "-profile", "PROFILE_SCREEN_DESKTOP", "section_trc_common", "profile"},
      {3, "-trc_mode", "TRANSCODE_FAST_ENCODE", "section_trc_common", "transcode_mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    hvqCComParseConfig base;
    hvqCEncParseConfig enc;
    hvqCDecParseConfig dec;
    hvqCTrcParseConfig trc;
    hvqCComParseConfig* parsers[] = {&base, &enc, &dec, &trc};
    // The leading -cpu_num 99 shows that the walk gets through a base option in each parser,
    // whatever follows it. In the row that tests -cpu_num itself the name occurs twice, and the
    // later value, 6, must win.
    Argv a({"-cpu_num", "99", c.option, c.value});
    for (int k = 0; k < 4; ++k) {
      parsers[k]->ParseArgs(a.argc(), a.argv());
      // The raw text is looked up, not a typed getter, so the check covers where the option is
      // stored and not how its value is converted.
      const char* got = parsers[k]->basic()->Lookup(c.section, c.key);
      // Every parser runs the base's walk; only the owning kind knows its own names.
      if (c.kind == 0 || c.kind == k) {
        EXPECT_STREQ(got, c.value) << "parser " << k;
      } else {
        // A shared name such as -profile is also accepted by other kinds, but they store it in
        // their own sections, so the owning kind's section must still be empty for them.
        EXPECT_EQ(got, nullptr) << "parser " << k;
      }
      // The std::string makes this a comparison of text; comparing the two char pointers would
      // compare addresses. The row for -cpu_num is left out because its value is 6, not 99.
      if (std::string(c.option) != "-cpu_num") {
        EXPECT_EQ(GetCpuNum(*parsers[k], 0), 99);
      }
    }
  }
  // The typed getters see what the options set.
  hvqCTrcParseConfig trc;
  // Option values go through the same conversion as file values, so 0x10 is read as hexadecimal
  // 16.
  Argv a({"-trc_mode", "TRANSCODE_FAST_ENCODE", "-sub_w", "0x10", "-dec_o", "dec.264"});
  trc.ParseArgs(a.argc(), a.argv());
  EXPECT_EQ(GetTranscodeMode(trc, 0), 1);
  EXPECT_EQ(GetTrcSubPicWidth(trc, 0), 16);
  EXPECT_STREQ(GetTrcDecFileName(trc), "dec.264");
}

}  // namespace
}  // namespace cfg_test_cases

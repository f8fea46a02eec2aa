// The configuration readers over iniparser's dictionary. Values are read only as strings
// (iniparser_getstring) and converted here: the library's typed getters dereference the null
// value of an entry that is a section header.
#include "codec/util/cfg_parser.h"

#include <iniparser/iniparser.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/util/yuv_picture.h"

namespace ns_util {
namespace {

// One accepted spelling and its value. Enum compares the whole string with case, so the names are
// part of the configuration format.
struct EnumName {
  const char* name;
  int value;
};

constexpr EnumName kAngles[] = {
    {"ANGLE_ZeroD", 0}, {"ANGLE_90D", 1}, {"ANGLE_180D", 2}, {"ANGLE_270D", 3}};
constexpr EnumName kProfiles[] = {
    {"PROFILE_CAMERA_DESKTOP", 0}, {"PROFILE_CAMERA_MOBILE", 1}, {"PROFILE_MOVIE_DESKTOP", 2},
    {"PROFILE_MOVIE_MOBILE", 3},   {"PROFILE_SCREEN_DESKTOP", 4}, {"PROFILE_SCREEN_MOBILE", 5}};
// CONNECT_POINT_TO_DEVICE is 0x3000 here but 768 (0x300) in the decoder's table, so the two tables
// cannot share entries.
constexpr EnumName kEncConnectModes[] = {{"CONNECT_POINT_TO_DEVICE", 0x3000},
                                         {"CONNECT_POINT_TO_RECORDING", 0x2001},
                                         {"CONNECT_POINT_TO_POINT", 2},
                                         {"CONNECT_POINT_TO_MULTIPOINT", 3}};
constexpr EnumName kDecConnectModes[] = {{"CONNECT_POINT_TO_DEVICE", 768},
                                         {"CONNECT_POINT_TO_POINT", 2}};
// The processed high-quality source is level 2; its high word is added by the reader.
constexpr EnumName kSourceLevels[] = {{"SOURCE_LEVEL_LOW_QUALITY", 0},
                                      {"SOURCE_LEVEL_HIGH_QUALITY", 1},
                                      {"SOURCE_LEVEL_HIGH_QUALITY_PROCESSED", 2}};
constexpr EnumName kProcLevels[] = {
    {"PROC_LEVEL_LOW_QUALITY", 0}, {"PROC_LEVEL_MEDIUM_QUALITY", 1}, {"PROC_LEVEL_HIGH_QUALITY", 2}};
constexpr EnumName kCodecModes[] = {{"CODEC_MODE_SOFTWARE", 0}, {"CODEC_MODE_HARDWARE", 1}};
constexpr EnumName kProfileIdx[] = {
    {"PROFILE_IDX_BASELINE", 0}, {"PROFILE_IDX_MAIN", 1}, {"PROFILE_IDX_HIGH", 2}};
constexpr EnumName kQosLevels[] = {{"QOS_LEVEL_LOW_COMPLEXITY", 0},
                                   {"QOS_LEVEL_SMOOTH_BITRATES", 1},
                                   {"QOS_LEVEL_HIGH_QUALITY", 2}};
constexpr EnumName kComplexity[] = {
    {"COMPLEXITY_LEVEL_LOW", 0}, {"COMPLEXITY_LEVEL_MEDIUM", 1}, {"COMPLEXITY_LEVEL_HIGH", 2}};
constexpr EnumName kEntropy[] = {{"ENTROPY_CODE_CABAC", 0}, {"ENTROPY_CODE_CAVLC", 1}};
constexpr EnumName kDecodeInput[] = {{"DECODE_INPUT_MODE_FRAME", 0}, {"DECODE_INPUT_MODE_NAL", 1}};
constexpr EnumName kTranscodeModes[] = {{"TRANSCODE_FULL_ENCODE", 0}, {"TRANSCODE_FAST_ENCODE", 1}};
// The ids have gaps, and 0 must stay unused because GetMethodId returns it for a missing or
// unknown name.
constexpr EnumName kVppMethods[] = {
    {"color_convert", 1}, {"rotate", 2}, {"downsample", 3}, {"denoise", 4}, {"upsample", 5},
    {"postdeblock", 8}, {"contrast_enhance", 9}, {"sharpen", 10}, {"chroma_upsample", 12},
    {"background_extraction", 14}, {"face_beautification", 15}, {"dcc", 16},
    {"gv_downsample", 17}, {"dering", 18}, {"temporal_denoise", 20}};

// Pixel-format codes in the order their names are searched.
constexpr uint32_t kFormatOrder[] = {RGB565, RGB555, RGB444, BGR24, BGRX32, XRGB32, BGR565,
                                     BGR555, RGB24,  RGBX32, XBGR32, BGR444, RGBP,   YUY2,
                                     YVYU,   UYVY,   I422,   I420,   I444,   YUYV,   NV12,
                                     NV21,   YV12};

// These names are joined with a key as "section:key", so the option tables and the getters must
// use the same constants to meet at one entry.
constexpr const char kBasic[] = "section_basic";
constexpr const char kEncCommon[] = "section_enc_common";
constexpr const char kDecCommon[] = "section_dec_common";
constexpr const char kTrcCommon[] = "section_trc_common";
constexpr const char kVppCommon[] = "section_vpp_common";

// Numbered("section_enc_spatial_", 2, "_bitfield") gives "section_enc_spatial_2_bitfield".
std::string Numbered(const char* prefix, int n, const char* suffix = "") {
  return std::string(prefix) + std::to_string(n) + suffix;
}
std::string Spatial(int layer, const char* suffix = "") {
  return Numbered("section_enc_spatial_", layer, suffix);
}

// The value, or null when absent or empty.
const char* Value(const hvqCComParseConfig& p, const std::string& section, const char* key) {
  if (p.basic() == nullptr) return nullptr;
  // The pointer belongs to the dictionary. It is valid only until the entry is set again or the
  // parser's dictionary is replaced, so a caller that keeps the text must copy it.
  const char* v = p.basic()->Lookup(section.c_str(), key);
  return (v == nullptr || *v == '\0') ? nullptr : v;
}

// Base 0 lets the text choose its base: "0x10" reads as 16 and "010" as 8. The default stands in
// for a missing value only; text without a leading number reads as 0, and trailing text is
// ignored, so "30fps" is 30.
int Int(const hvqCComParseConfig& p, const std::string& section, const char* key, int def) {
  const char* v = Value(p, section, key);
  return v == nullptr ? def : static_cast<int>(std::strtol(v, nullptr, 0));
}

// As with Int, text that is no number gives 0 and not the default. strtod follows the process's C
// locale, so the accepted decimal point changes with it.
float Real(const hvqCComParseConfig& p, const std::string& section, const char* key, float def) {
  const char* v = Value(p, section, key);
  if (v == nullptr) return def;
  double d = std::strtod(v, nullptr);
  // A double outside float's range does not convert; such a value saturates.
  if (d > FLT_MAX) d = FLT_MAX;
  // The lower bound is -FLT_MAX, as FLT_MIN is the smallest positive normal value. A NaN fails
  // both comparisons and passes through unchanged.
  if (d < -FLT_MAX) d = -FLT_MAX;
  return static_cast<float>(d);
}

// Reads a string of binary digits: "1010" gives 10. Conversion stops at the first other character,
// so "12" reads as 1. A missing value gives 0, the same as no bit set.
uint32_t Bits(const hvqCComParseConfig& p, const std::string& section, const char* key) {
  const char* v = Value(p, section, key);
  return v == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(v, nullptr, 2));
}

// N comes from the table, so a new row needs no other change. An unknown name gives the default
// just like a missing one, and numbers are not accepted: "1" for qos_level yields the default.
template <size_t N>
int Enum(const hvqCComParseConfig& p, const std::string& section, const char* key,
         const EnumName (&names)[N], int def) {
  const char* v = Value(p, section, key);
  if (v == nullptr) return def;
  for (const EnumName& e : names) {
    if (std::strcmp(v, e.name) == 0) return e.value;
  }
  return def;
}

// A missing value reaches ParseFormatName as null, which it answers with the default.
uint32_t Format(const hvqCComParseConfig& p, const std::string& section, const char* key,
                uint32_t def) {
  return ParseFormatName(Value(p, section, key), def);
}

}  // namespace

// ---- dictionary ----------------------------------------------------------------------------

hvqCCfgParserBasic::hvqCCfgParserBasic() : dictionary_(dictionary_new(0)) {}

// iniparser_load returns null for a file it cannot read. The object then stays usable but empty:
// Lookup finds nothing, so getters give their defaults, and Set stores nothing.
hvqCCfgParserBasic::hvqCCfgParserBasic(const char* path) {
  if (path != nullptr) dictionary_ = iniparser_load(path);
  from_file_ = dictionary_ != nullptr ? 1 : 0;
}

hvqCCfgParserBasic::~hvqCCfgParserBasic() {
  if (dictionary_ != nullptr) iniparser_freedict(dictionary_);
}

const char* hvqCCfgParserBasic::Lookup(const char* section, const char* key) const {
  if (dictionary_ == nullptr || section == nullptr || key == nullptr) return nullptr;
  const std::string entry = std::string(section) + ":" + key;
  // The null default lets callers tell a missing key from one that is present.
  return iniparser_getstring(dictionary_, entry.c_str(), nullptr);
}

void hvqCCfgParserBasic::Set(const char* section, const char* key, const char* value) {
  if (dictionary_ == nullptr || section == nullptr || key == nullptr || value == nullptr) return;
  // Creates the section itself first, as an entry with a null value, which is how iniparser
  // represents a section header. Without it the section would be missing when iniparser lists or
  // dumps sections.
  iniparser_set(dictionary_, section, nullptr);
  const std::string entry = std::string(section) + ":" + key;
  // iniparser copies key and value, so the local string and the caller's buffers may go away
  // afterwards.
  iniparser_set(dictionary_, entry.c_str(), value);
}

// Splits "section:key" at the first colon; later colons stay in the key, so "a:b:c" sets key "b:c"
// in section "a". An entry without a colon is ignored.
void hvqCCfgParserBasic::SetEntry(const char* entry, const char* value) {
  if (entry == nullptr) return;
  const char* colon = std::strchr(entry, ':');
  if (colon == nullptr) return;
  const std::string section(entry, static_cast<size_t>(colon - entry));
  Set(section.c_str(), colon + 1, value);
}

// ---- argument vectors ----------------------------------------------------------------------

hvqCComParseConfig::hvqCComParseConfig() : basic_(new hvqCCfgParserBasic()) {}

hvqCComParseConfig::~hvqCComParseConfig() { delete basic_; }

// Takes ownership of basic and deletes the previous dictionary, along with every string pointer
// getters returned from it. Passing the current object must do nothing, or it would be deleted and
// then kept.
void hvqCComParseConfig::SetBasic(hvqCCfgParserBasic* basic) {
  if (basic == basic_) return;
  delete basic_;
  basic_ = basic;
}

// Reads name and value pairs and writes each known option into the dictionary. Unknown names are
// skipped together with their values, which lets several tables be run over the same arguments.
void hvqCComParseConfig::Walk(int argc, char** argv, const Option* options, int count,
                              bool with_d) {
  if (argv == nullptr || basic_ == nullptr) return;
  // A last name without a value is left out, because i + 1 must still be inside the vector.
  for (int i = 0; i + 1 < argc; i += 2) {
    const char* name = argv[i];
    const char* value = argv[i + 1];
    // A name without a leading dash ends the walk, as the pairs can no longer be told apart: in
    // "-sw 640 junk -sh 480" only the width is stored. The value is not checked for a dash, so
    // "-qp0 -5" is accepted.
    if (name == nullptr || name[0] != '-' || value == nullptr) return;
    // Handles the general form, such as "-dsection_basic:source_width 640". The colon is required
    // so that ordinary options starting with d, such as -dec_o or -decode_input_mode, go on to the
    // tables.
    if (with_d && name[1] == 'd' && std::strchr(name + 2, ':') != nullptr) {
      basic_->SetEntry(name + 2, value);
      continue;
    }
    for (int k = 0; k < count; ++k) {
      if (std::strcmp(name, options[k].name) == 0) {
        basic_->Set(options[k].section, options[k].key, value);
        break;
      }
    }
  }
}

// Only this walk accepts -d entries. The derived parsers call it first and then walk the same
// arguments with their own tables, so their named options overwrite a -d entry for the same key
// even when the -d entry comes later on the command line.
void hvqCComParseConfig::ParseArgs(int argc, char** argv) {
  static const Option options[] = {
      {"-workdir", kBasic, "workdir"},
      {"-i", kBasic, "input_file_name"},
      {"-sw", kBasic, "source_width"},
      {"-sh", kBasic, "source_height"},
      {"-sf", kBasic, "source_frame_rate"},
      {"-sc", kBasic, "source_format"},
      {"-sangle", kBasic, "source_rotate_angle"},
      {"-o", kBasic, "output_file_name"},
      {"-tw", kBasic, "target_width"},
      {"-th", kBasic, "target_height"},
      {"-tc", kBasic, "target_format"},
      {"-cpu_num", kBasic, "cpu_num"},
  };
  Walk(argc, argv, options, static_cast<int>(sizeof(options) / sizeof(options[0])), true);
}

// Adds the encoder's options after the common ones. Names are compared whole, so -tw sets
// target_width in section_basic while -tw0 sets it in section_enc_spatial_0.
void hvqCEncParseConfig::ParseArgs(int argc, char** argv) {
  hvqCComParseConfig::ParseArgs(argc, argv);
  // Per-layer options: the name with the layer digit appended (-qp0 .. -qp4).
  static const struct {
    const char* name;
    const char* suffix;
    const char* key;
  } kLayer[] = {
      {"-tw", "", "target_width"},       {"-th", "", "target_height"},
      {"-fr", "", "frame_rate"},         {"-pidx", "", "profile_idx"},
      {"-tlyrn", "", "temporal_layer_num"}, {"-bitrate", "", "bitrate"},
      {"-qp", "", "fixqp"},              {"-ql", "", "qos_level"},
      {"-cl", "", "complexity_level"},   {"-ec", "", "entropy_coding_mode"},
      {"-oba", "_bitfield", "override_bitfield_analyze"},
      {"-obe", "_bitfield", "override_bitfield_enc"},
  };
  std::vector<std::string> names, sections;
  constexpr int kLayers = 5;
  constexpr int kPerLayer = static_cast<int>(sizeof(kLayer) / sizeof(kLayer[0]));
  // The reserves are required, not an optimisation. options keeps c_str() pointers into these
  // strings, and a growing vector would move them; a short string stored inside its object would
  // then leave its pointer dangling. Five layers of 12 options need 60 places in each vector.
  names.reserve(kLayers * kPerLayer);
  sections.reserve(kLayers * kPerLayer);
  std::vector<Option> options = {
      {"-rec", kEncCommon, "rec_file_name"},
      {"-profile", kEncCommon, "profile"},
      {"-connect_mode", kEncCommon, "connect_mode"},
      {"-slevel", kEncCommon, "source_level"},
      {"-plevel", kEncCommon, "preproc_level"},
      {"-spatial_layer_num", kEncCommon, "spatial_layer_num"},
      {"-obp0", kEncCommon, "override_bitfield_preproc"},
  };
  for (int n = 0; n < kLayers; ++n) {
    for (const auto& o : kLayer) {
      // For n = 1, -oba1 goes to override_bitfield_analyze in section_enc_spatial_1_bitfield,
      // while -qp1 goes to fixqp in section_enc_spatial_1.
      names.push_back(Numbered(o.name, n));
      sections.push_back(Spatial(n, o.suffix));
      // options itself may grow freely, because moving an Option copies only its pointers.
      options.push_back({names.back().c_str(), sections.back().c_str(), o.key});
    }
  }
  // with_d is false because the common walk has already stored the -d entries. names and sections
  // must live until this returns.
  Walk(argc, argv, options.data(), static_cast<int>(options.size()), false);
}

// The same switch can name another key than in the encoder: -plevel sets postproc_level here and
// preproc_level there.
void hvqCDecParseConfig::ParseArgs(int argc, char** argv) {
  hvqCComParseConfig::ParseArgs(argc, argv);
  static const Option options[] = {
      {"-info", kDecCommon, "info_file_name"},
      {"-profile", kDecCommon, "profile"},
      {"-connect_mode", kDecCommon, "connect_mode"},
      {"-decode_input_mode", kDecCommon, "decode_input_mode"},
      {"-codec_mode", kDecCommon, "codec_mode"},
      {"-plevel", kDecCommon, "postproc_level"},
      {"-pflag", kDecCommon, "postproc_flag"},
      {"-obd", kDecCommon, "override_bitfield_dec"},
      {"-obp", kDecCommon, "override_bitfield_postproc"},
  };
  Walk(argc, argv, options, static_cast<int>(sizeof(options) / sizeof(options[0])), false);
}

// Runs the common options first, then the second picture's geometry, the extra file names and the
// mode, which all go to section_trc_common.
void hvqCTrcParseConfig::ParseArgs(int argc, char** argv) {
  hvqCComParseConfig::ParseArgs(argc, argv);
  static const Option options[] = {
      {"-sub_f", kTrcCommon, "input_sub_pic_file_name"},
      {"-sub_w", kTrcCommon, "source_sub_pic_width"},
      {"-sub_h", kTrcCommon, "source_sub_pic_height"},
      {"-sub_x", kTrcCommon, "source_sub_pic_position_x"},
      {"-sub_y", kTrcCommon, "source_sub_pic_position_y"},
      {"-dec_o", kTrcCommon, "dec_file_name"},
      {"-dec_t", kTrcCommon, "rec_file_name"},
      {"-profile", kTrcCommon, "profile"},
      {"-trc_mode", kTrcCommon, "transcode_mode"},
  };
  Walk(argc, argv, options, static_cast<int>(sizeof(options) / sizeof(options[0])), false);
}

// The pass number becomes part of the section name, so pass 0 reads section_vpp_pass_0. Here 0
// means no known method.
int hvqCVppParseConfig::GetMethodId(int pass) const {
  return Enum(*this, Numbered("section_vpp_pass_", pass), "method_name", kVppMethods, 0);
}

// Expects the program name in argv[0]. Returns 0 with the parser untouched when there are no
// arguments, else 1, even if the file could not be read. Each call starts from a new dictionary,
// so settings from an earlier call are lost.
int ParseCommandLine(hvqCComParseConfig* parser, int argc, char** argv) {
  if (parser == nullptr || argv == nullptr || argc < 2) return 0;
  int first = 1;
  // Only the first argument can name a file, and ".cfg" may stand anywhere in it. Options after it
  // are applied later and therefore override the file's values.
  if (argv[1] != nullptr && std::strstr(argv[1], ".cfg") != nullptr) {
    parser->SetBasic(new hvqCCfgParserBasic(argv[1]));
    first = 2;
  } else {
    parser->SetBasic(new hvqCCfgParserBasic());
  }
  // The count shrinks with the moved pointer, so that the first option name is at index 0, where
  // Walk expects it.
  parser->ParseArgs(argc - first, argv + first);
  return 1;
}

// ---- formats and records -------------------------------------------------------------------

uint32_t ParseFormatName(const char* value, uint32_t def) {
  if (value == nullptr) return def;
  // The first code whose name occurs anywhere in the value wins, so the order of kFormatOrder
  // decides whenever one value contains several names. Reordering that table can change how
  // existing files are read.
  for (uint32_t code : kFormatOrder) {
    const char* name = PixelFormatConfigName(code);
    if (name == nullptr || std::strstr(value, name) == nullptr) continue;
    // BGR444 comes after RGBX32 in the search order, so a value that contains both names has to be
    // settled here in favour of BGR444.
    if (code == RGBX32 && std::strstr(value, PixelFormatConfigName(BGR444)) != nullptr) {
      return BGR444;
    }
    return code;
  }
  return def;
}

// Keys that are missing get the getters' defaults: connect mode 2, frame input, software codec,
// post-processing level 2 and flag 0.
void ReadDecoderConfig(const hvqCDecParseConfig& parser, hvqDecodeSettings* record) {
  if (record == nullptr) return;
  record->connectMode = static_cast<uint16_t>(GetDecConnectMode(parser));
  record->inputMode = GetDecodeInputMode(parser);
  record->codecMode = static_cast<uint16_t>(GetDecCodecMode(parser));
  record->postprocLevel = GetPostprocLevel(parser);
  record->postprocFlag = GetPostprocFlag(parser);
  // Read from no key, so whatever the record held before is cleared.
  record->outputOptions = 0;
}

void ReadDecoderConfigFile(hvqCDecParseConfig* parser, hvqDecodeSettings* record,
                           const char* path) {
  if (parser == nullptr) return;
  // The parser takes over the new dictionary, and earlier settings are dropped even when record is
  // null. An unreadable path leaves the defaults in the record.
  parser->SetBasic(new hvqCCfgParserBasic(path));
  ReadDecoderConfig(*parser, record);
}

void ReadLayerConfig(const hvqCEncParseConfig& p, int n, hvqEncLayerConfig* r) {
  if (r == nullptr) return;
  const std::string s = Spatial(n);
  // Only layer 0 falls back to the source's size and frame rate. With source_width 1280 and no
  // target_width, layer 0 gets 1280 and layer 1 gets 0.
  const bool base = n == 0;
  r->targetWidth = Int(p, s, "target_width", base ? GetSourceWidth(p) : 0);
  r->targetHeight = Int(p, s, "target_height", base ? GetSourceHeight(p) : 0);
  r->frameRate = Real(p, s, "frame_rate", base ? GetSourceFrameRate(p, 30.0f) : 0.0f);
  if (base) (void)GetSourceFormat(p);  // read as well; it has no effect on the layers
  r->codecMode = static_cast<int16_t>(Enum(p, s, "codec_mode", kCodecModes, 0));
  r->profileIdx = static_cast<uint8_t>(Enum(p, s, "profile_idx", kProfileIdx, 2));
  // 255 is the default for a missing key, and also the largest value the cast to uint8_t can keep.
  r->levelIdx = static_cast<uint8_t>(Int(p, s, "level_idx", 255));
  r->temporalLayerNum = static_cast<uint8_t>(Int(p, s, "temporal_layer_num", 1));
  r->bitrate = Int(p, s, "bitrate", 0);
  r->fixedQp = Int(p, s, "fixqp", 24);
  r->qosLevel = Enum(p, s, "qos_level", kQosLevels, 2);
  r->complexityLevel = Enum(p, s, "complexity_level", kComplexity, 2);
  r->entropyCodingMode = Enum(p, s, "entropy_coding_mode", kEntropy, 0);
  // The settings below live in sections of their own, such as section_enc_spatial_0_random_access.
  // Its fixqp is therefore separate from the layer's fixqp above, and the defaults differ: 0 here,
  // 24 there.
  const std::string ra = Spatial(n, "_random_access");
  r->randomAccessPeriod = Int(p, ra, "period", 320);
  r->randomAccessType = static_cast<uint8_t>(Int(p, ra, "type", 0));
  r->randomAccessFixedQp = Int(p, ra, "fixqp", 0);
  const std::string rf = Spatial(n, "_reference_frame");
  r->refFrameNum = static_cast<uint8_t>(Int(p, rf, "ref_frame_num", 16));
  r->singleRefUsed = Int(p, rf, "single_ref_used", 0);
  r->longTermRefEnabled = Int(p, rf, "long_term_ref_enabled", 0);
  const std::string si = Spatial(n, "_slice_info");
  r->sliceBytes = Int(p, si, "slice_bytes", 0);
  r->sliceNum = Int(p, si, "slice_num", 0);
}

// The arrays belong to the caller: r->layers and each layer's temporalFrameRates must be set, or
// null, before the call. layer_capacity is the length of the first, and rate_capacity the length
// of each of the others.
void ReadEncoderConfig(const hvqCEncParseConfig& p, hvqEncConfig* r, int layer_capacity,
                       int rate_capacity) {
  if (r == nullptr) return;
  r->inputFrameRate = r->outputFrameRate = GetSourceFrameRate(p, 30.0f);
  r->connectMode = static_cast<int16_t>(GetEncConnectMode(p));
  const int level = GetSourceLevel(p);
  // Level 2 gives 0x0000800000000002. The constant is widened to 64 bits before the shift, since a
  // 32-bit operand cannot be shifted by 32.
  r->sourceLevel = static_cast<uint32_t>(level) | (level == 2 ? uint64_t{0x8000} << 32 : 0);
  r->preprocLevel = GetPreprocLevel(p);
  int layers = GetSpatialLayerNum(p);
  // Without an array the capacity is 0, so the loop below does not run and the count is stored as
  // 0.
  if (r->layers == nullptr || layer_capacity < 0) layer_capacity = 0;
  if (layers > layer_capacity) layers = layer_capacity;
  if (layers < 0) layers = 0;
  // Stores the limited count, so it matches the entries filled below: 3 configured layers with a
  // capacity of 2 give 2.
  r->spatialLayerNum = layers;
  if (rate_capacity < 0) rate_capacity = 0;
  for (int n = 0; n < layers; ++n) {
    hvqEncLayerConfig* layer = &r->layers[n];
    ReadLayerConfig(p, n, layer);
    // ReadLayerConfig leaves the temporalFrameRates pointer alone, so the caller's value is still
    // there to be tested.
    const int cap = layer->temporalFrameRates == nullptr ? 0 : rate_capacity;
    // The cast loses nothing: cap is used only when it is below a count that already fits in
    // uint8_t.
    if (layer->temporalLayerNum > cap) layer->temporalLayerNum = static_cast<uint8_t>(cap);
    for (int m = 0; m < layer->temporalLayerNum; ++m) {
      // Layer 1 with m = 0 reads frame_rate from section_enc_spatial_1_temporal_0. A missing rate
      // becomes 0 and is not derived from the layer's own rate.
      layer->temporalFrameRates[m] =
          Real(p, Numbered("section_enc_spatial_", n, ("_temporal_" + std::to_string(m)).c_str()),
               "frame_rate", 0.0f);
    }
  }
}

void ReadEncoderConfigFile(hvqCEncParseConfig* parser, hvqEncConfig* record, const char* path,
                           int layer_capacity, int rate_capacity) {
  if (parser == nullptr) return;
  parser->SetBasic(new hvqCCfgParserBasic(path));
  ReadEncoderConfig(*parser, record, layer_capacity, rate_capacity);
}

// ---- single-key getters --------------------------------------------------------------------

const char* GetWorkdir(const hvqCComParseConfig& p) { return Value(p, kBasic, "workdir"); }
// Null when the name is not configured; the pointer has the lifetime described at Value.
const char* GetInputFileName(const hvqCComParseConfig& p) {
  return Value(p, kBasic, "input_file_name");
}
int GetSourceWidth(const hvqCComParseConfig& p) { return Int(p, kBasic, "source_width", 0); }
int GetSourceHeight(const hvqCComParseConfig& p) { return Int(p, kBasic, "source_height", 0); }
float GetSourceFrameRate(const hvqCComParseConfig& p, float def) {
  return Real(p, kBasic, "source_frame_rate", def);
}
uint32_t GetSourceFormat(const hvqCComParseConfig& p) {
  return Format(p, kBasic, "source_format", I420);
}
// Takes names only: "ANGLE_90D" gives 1, while "90" gives def.
int GetSourceRotateAngle(const hvqCComParseConfig& p, int def) {
  return Enum(p, kBasic, "source_rotate_angle", kAngles, def);
}
const char* GetOutputFileName(const hvqCComParseConfig& p) {
  return Value(p, kBasic, "output_file_name");
}
// Reads the common target size. The encoder's layers have their own target_width and do not fall
// back to this one.
int GetTargetWidth(const hvqCComParseConfig& p, int def) {
  return Int(p, kBasic, "target_width", def);
}
int GetTargetHeight(const hvqCComParseConfig& p, int def) {
  return Int(p, kBasic, "target_height", def);
}
uint32_t GetTargetFormat(const hvqCComParseConfig& p, uint32_t def) {
  return Format(p, kBasic, "target_format", def);
}
int GetStartFrameNum(const hvqCComParseConfig& p, int def) {
  return Int(p, kBasic, "start_frame_num", def);
}
int GetMaxFrameNumLimit(const hvqCComParseConfig& p, int def) {
  return Int(p, kBasic, "max_frame_num_limit", def);
}
int GetCpuNum(const hvqCComParseConfig& p, int def) { return Int(p, kBasic, "cpu_num", def); }
int GetGpuFlag(const hvqCComParseConfig& p, int def) { return Int(p, kBasic, "gpu_flag", def); }

const char* GetEncRecFileName(const hvqCEncParseConfig& p) {
  return Value(p, kEncCommon, "rec_file_name");
}
int GetEncProfile(const hvqCEncParseConfig& p, int def) {
  return Enum(p, kEncCommon, "profile", kProfiles, def);
}
// A missing or unknown name gives 3, the multipoint mode.
int GetEncConnectMode(const hvqCEncParseConfig& p) {
  return Enum(p, kEncCommon, "connect_mode", kEncConnectModes, 3);
}
int GetSourceLevel(const hvqCEncParseConfig& p) {
  return Enum(p, kEncCommon, "source_level", kSourceLevels, 0);
}
int GetPreprocLevel(const hvqCEncParseConfig& p) {
  return Enum(p, kEncCommon, "preproc_level", kProcLevels, 2);
}
// Returned as configured, even if negative or too large; ReadEncoderConfig limits it to the
// caller's array.
int GetSpatialLayerNum(const hvqCEncParseConfig& p) {
  return Int(p, kEncCommon, "spatial_layer_num", 1);
}
uint32_t GetOverrideBitfieldPreproc(const hvqCEncParseConfig& p) {
  return Bits(p, kEncCommon, "override_bitfield_preproc");
}
// Shares its section with the encoder bitfield below; the two differ only in the key.
uint32_t GetOverrideBitfieldAnalyze(const hvqCEncParseConfig& p, int layer) {
  return Bits(p, Spatial(layer, "_bitfield"), "override_bitfield_analyze");
}
uint32_t GetOverrideBitfieldEnc(const hvqCEncParseConfig& p, int layer) {
  return Bits(p, Spatial(layer, "_bitfield"), "override_bitfield_enc");
}

const char* GetDecInfoFileName(const hvqCDecParseConfig& p) {
  return Value(p, kDecCommon, "info_file_name");
}
int GetDecProfile(const hvqCDecParseConfig& p, int def) {
  return Enum(p, kDecCommon, "profile", kProfiles, def);
}
// Names known only to the encoder's table, such as CONNECT_POINT_TO_MULTIPOINT, give the default 2
// here.
int GetDecConnectMode(const hvqCDecParseConfig& p) {
  return Enum(p, kDecCommon, "connect_mode", kDecConnectModes, 2);
}
int GetDecodeInputMode(const hvqCDecParseConfig& p) {
  return Enum(p, kDecCommon, "decode_input_mode", kDecodeInput, 0);
}
int GetDecCodecMode(const hvqCDecParseConfig& p) {
  return Enum(p, kDecCommon, "codec_mode", kCodecModes, 0);
}
int GetPostprocLevel(const hvqCDecParseConfig& p) {
  return Enum(p, kDecCommon, "postproc_level", kProcLevels, 2);
}
// Read with Int, so "0x3" works and "11" means eleven; in the override bitfields "11" is binary
// and means 3.
int GetPostprocFlag(const hvqCDecParseConfig& p) { return Int(p, kDecCommon, "postproc_flag", 0); }
uint32_t GetOverrideBitfieldDec(const hvqCDecParseConfig& p) {
  return Bits(p, kDecCommon, "override_bitfield_dec");
}
uint32_t GetOverrideBitfieldPostproc(const hvqCDecParseConfig& p) {
  return Bits(p, kDecCommon, "override_bitfield_postproc");
}

const char* GetTrcSubPicFileName(const hvqCTrcParseConfig& p) {
  return Value(p, kTrcCommon, "input_sub_pic_file_name");
}
int GetTrcSubPicWidth(const hvqCTrcParseConfig& p, int def) {
  return Int(p, kTrcCommon, "source_sub_pic_width", def);
}
int GetTrcSubPicHeight(const hvqCTrcParseConfig& p, int def) {
  return Int(p, kTrcCommon, "source_sub_pic_height", def);
}
// The sign is kept, so a negative position reaches the caller as it was written.
int GetTrcSubPicPositionX(const hvqCTrcParseConfig& p, int def) {
  return Int(p, kTrcCommon, "source_sub_pic_position_x", def);
}
int GetTrcSubPicPositionY(const hvqCTrcParseConfig& p, int def) {
  return Int(p, kTrcCommon, "source_sub_pic_position_y", def);
}
const char* GetTrcDecFileName(const hvqCTrcParseConfig& p) {
  return Value(p, kTrcCommon, "dec_file_name");
}
// The -dec_t option fills this key, and -dec_o fills the one for GetTrcDecFileName.
const char* GetTrcRecFileName(const hvqCTrcParseConfig& p) {
  return Value(p, kTrcCommon, "rec_file_name");
}
int GetTrcProfile(const hvqCTrcParseConfig& p, int def) {
  return Enum(p, kTrcCommon, "profile", kProfiles, def);
}
int GetTranscodeMode(const hvqCTrcParseConfig& p, int def) {
  return Enum(p, kTrcCommon, "transcode_mode", kTranscodeModes, def);
}

// Only a count: no getter here compares it with the pass number it is given.
int GetVppPassNum(const hvqCVppParseConfig& p, int def) {
  return Int(p, kVppCommon, "pass_num", def);
}
// The option tables above name no key of these sections; besides a file, a -d entry such as
// "-dsection_vpp_pass_0:target_width 640" can set one.
int GetVppTargetWidth(const hvqCVppParseConfig& p, int pass, int def) {
  return Int(p, Numbered("section_vpp_pass_", pass), "target_width", def);
}
int GetVppTargetHeight(const hvqCVppParseConfig& p, int pass, int def) {
  return Int(p, Numbered("section_vpp_pass_", pass), "target_height", def);
}
uint32_t GetVppTargetFormat(const hvqCVppParseConfig& p, int pass, uint32_t def) {
  return Format(p, Numbered("section_vpp_pass_", pass), "target_format", def);
}

}  // namespace ns_util

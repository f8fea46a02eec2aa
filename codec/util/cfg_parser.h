// The codec's ".cfg" configuration files (INI syntax) and the argument vectors of its test
// programs, read into decoder, encoder, transcoder and video-processing settings.
//
// Every value is addressed as section:key; names match without regard to case, values as
// written. Value kinds: integers in base 0 (decimal, 0x hexadecimal, leading-0 octal), reals
// (stored as float), strings (owned by the dictionary), bit fields (base-2 digits), enumerations
// (exact, case-sensitive names) and pixel-format names. An absent key, an empty value, an
// unknown enumeration name or a missing file gives the key's default; nothing reports an error.
#pragma once

#include <cstdint>

struct _dictionary_;  // iniparser's dictionary

namespace ns_util {

// The dictionary of section:key entries.
class hvqCCfgParserBasic {
 public:
  // An empty dictionary.
  hvqCCfgParserBasic();
  // The file's dictionary; null when the file cannot be loaded.
  explicit hvqCCfgParserBasic(const char* path);
  virtual ~hvqCCfgParserBasic();
  hvqCCfgParserBasic(const hvqCCfgParserBasic&) = delete;
  hvqCCfgParserBasic& operator=(const hvqCCfgParserBasic&) = delete;

  // The stored text of section:key; null when the dictionary, the key or its value is missing
  // (a section header named like a key has no value).
  const char* Lookup(const char* section, const char* key) const;
  // Creates the section, then the section:key entry. Nothing without a dictionary.
  void Set(const char* section, const char* key, const char* value);
  // Sets an entry named "section:key" as a whole (the -d option).
  void SetEntry(const char* entry, const char* value);

  _dictionary_* dictionary() const { return dictionary_; }
  int from_file() const { return from_file_; }

 private:
  _dictionary_* dictionary_ = nullptr;
  int from_file_ = 0;
};

// The base parser: section_basic and the generic -d section:key option.
class hvqCComParseConfig {
 public:
  // Starts with an empty dictionary.
  hvqCComParseConfig();
  virtual ~hvqCComParseConfig();
  hvqCComParseConfig(const hvqCComParseConfig&) = delete;
  hvqCComParseConfig& operator=(const hvqCComParseConfig&) = delete;

  // Walks (name, value) pairs from argv[0]; stops at the first name without a leading minus
  // sign and at a trailing name without a value (argv[argc] is never read).
  virtual void ParseArgs(int argc, char** argv);

  // Takes ownership of basic (deleting the previous one).
  void SetBasic(hvqCCfgParserBasic* basic);
  hvqCCfgParserBasic* basic() const { return basic_; }

 protected:
  struct Option {
    const char* name;
    const char* section;
    const char* key;
  };
  // One walk over the vector with an option table; -d section:key entries when with_d.
  void Walk(int argc, char** argv, const Option* options, int count, bool with_d);

 private:
  hvqCCfgParserBasic* basic_;
};

class hvqCEncParseConfig : public hvqCComParseConfig {
 public:
  void ParseArgs(int argc, char** argv) override;
};
class hvqCDecParseConfig : public hvqCComParseConfig {
 public:
  void ParseArgs(int argc, char** argv) override;
};
class hvqCTrcParseConfig : public hvqCComParseConfig {
 public:
  void ParseArgs(int argc, char** argv) override;
};
class hvqCVppParseConfig : public hvqCComParseConfig {
 public:
  // section_vpp_pass_<pass>:method_name as a video-processing method id; 0 when absent or
  // unknown.
  int GetMethodId(int pass) const;
};

// One spatial layer of the encoder's settings. Fields the readers do not write keep the
// caller's values.
struct hvqEncLayerConfig {
  int32_t targetWidth;
  int32_t targetHeight;
  float frameRate;
  int16_t codecMode;
  uint8_t profileIdx;
  uint8_t levelIdx;
  uint8_t reserved0[8];
  uint8_t temporalLayerNum;
  uint8_t reserved1[3];
  float* temporalFrameRates;  // the caller's array, one entry per temporal layer
  int32_t bitrate;
  int32_t fixedQp;
  int32_t qosLevel;
  int32_t complexityLevel;
  int32_t entropyCodingMode;
  int32_t randomAccessPeriod;
  int32_t randomAccessType;  // an 8-bit value
  int32_t randomAccessFixedQp;
  int32_t refFrameNum;  // an 8-bit value
  int32_t singleRefUsed;
  int32_t longTermRefEnabled;
  int32_t sliceBytes;
  int32_t sliceNum;
};

// The encoder's settings.
struct hvqEncConfig {
  float inputFrameRate;
  float outputFrameRate;
  int16_t connectMode;
  uint8_t reserved[6];
  // Low word the source level, high word 0x8000 for the processed high-quality source.
  uint64_t sourceLevel;
  int32_t preprocLevel;
  int32_t spatialLayerNum;
  hvqEncLayerConfig* layers;  // the caller's array
};

// The decoder's settings record (the value of the decoder's settings parameter): connect-mode
// word (low byte the connect mode, bits 8-11 the decoder sub-mode, 12-15 the encoder's), input
// mode, codec mode, post-processing level and flag, output options.
struct hvqDecodeSettings {
  uint16_t connectMode;
  int32_t inputMode;
  uint16_t codecMode;
  int32_t postprocLevel;
  int32_t postprocFlag;
  int32_t outputOptions;
};

// Format names: the first pixel-format name (in code order) contained in the value gives its
// code ("VIDEOFMT_RGBA4444" wins over "VIDEOFMT_RGBA"); a value without one gives def.
uint32_t ParseFormatName(const char* value, uint32_t def);

// Loads the file (a missing one leaves every value at its default) and reads the settings;
// outputOptions comes out 0.
void ReadDecoderConfigFile(hvqCDecParseConfig* parser, hvqDecodeSettings* record,
                           const char* path);
void ReadDecoderConfig(const hvqCDecParseConfig& parser, hvqDecodeSettings* record);
// layer_capacity: entries of record->layers; rate_capacity: entries of each layer's
// temporalFrameRates. The layer and temporal-layer counts read are clamped to them (and stored
// clamped), so a file never writes past the caller's arrays.
void ReadEncoderConfigFile(hvqCEncParseConfig* parser, hvqEncConfig* record, const char* path,
                           int layer_capacity, int rate_capacity);
void ReadEncoderConfig(const hvqCEncParseConfig& parser, hvqEncConfig* record,
                       int layer_capacity, int rate_capacity);
void ReadLayerConfig(const hvqCEncParseConfig& parser, int layer, hvqEncLayerConfig* record);
// argv[1] containing ".cfg" is loaded and the options start after it; otherwise the dictionary
// starts empty. 0 with fewer than 2 arguments, else 1.
int ParseCommandLine(hvqCComParseConfig* parser, int argc, char** argv);

// Single-key getters. Strings are null when absent; `def` is the caller's default.
// section_basic
const char* GetWorkdir(const hvqCComParseConfig& p);
const char* GetInputFileName(const hvqCComParseConfig& p);
int GetSourceWidth(const hvqCComParseConfig& p);
int GetSourceHeight(const hvqCComParseConfig& p);
float GetSourceFrameRate(const hvqCComParseConfig& p, float def);
uint32_t GetSourceFormat(const hvqCComParseConfig& p);
int GetSourceRotateAngle(const hvqCComParseConfig& p, int def);
const char* GetOutputFileName(const hvqCComParseConfig& p);
int GetTargetWidth(const hvqCComParseConfig& p, int def);
int GetTargetHeight(const hvqCComParseConfig& p, int def);
uint32_t GetTargetFormat(const hvqCComParseConfig& p, uint32_t def);
int GetStartFrameNum(const hvqCComParseConfig& p, int def);
int GetMaxFrameNumLimit(const hvqCComParseConfig& p, int def);
int GetCpuNum(const hvqCComParseConfig& p, int def);
int GetGpuFlag(const hvqCComParseConfig& p, int def);
// section_enc_common
const char* GetEncRecFileName(const hvqCEncParseConfig& p);
int GetEncProfile(const hvqCEncParseConfig& p, int def);
int GetEncConnectMode(const hvqCEncParseConfig& p);
int GetSourceLevel(const hvqCEncParseConfig& p);
int GetPreprocLevel(const hvqCEncParseConfig& p);
int GetSpatialLayerNum(const hvqCEncParseConfig& p);
uint32_t GetOverrideBitfieldPreproc(const hvqCEncParseConfig& p);
// section_enc_spatial_<layer>_bitfield
uint32_t GetOverrideBitfieldAnalyze(const hvqCEncParseConfig& p, int layer);
uint32_t GetOverrideBitfieldEnc(const hvqCEncParseConfig& p, int layer);
// section_dec_common
const char* GetDecInfoFileName(const hvqCDecParseConfig& p);
int GetDecProfile(const hvqCDecParseConfig& p, int def);
int GetDecConnectMode(const hvqCDecParseConfig& p);
int GetDecodeInputMode(const hvqCDecParseConfig& p);
int GetDecCodecMode(const hvqCDecParseConfig& p);
int GetPostprocLevel(const hvqCDecParseConfig& p);
int GetPostprocFlag(const hvqCDecParseConfig& p);
uint32_t GetOverrideBitfieldDec(const hvqCDecParseConfig& p);
uint32_t GetOverrideBitfieldPostproc(const hvqCDecParseConfig& p);
// section_trc_common
const char* GetTrcSubPicFileName(const hvqCTrcParseConfig& p);
int GetTrcSubPicWidth(const hvqCTrcParseConfig& p, int def);
int GetTrcSubPicHeight(const hvqCTrcParseConfig& p, int def);
int GetTrcSubPicPositionX(const hvqCTrcParseConfig& p, int def);
int GetTrcSubPicPositionY(const hvqCTrcParseConfig& p, int def);
const char* GetTrcDecFileName(const hvqCTrcParseConfig& p);
const char* GetTrcRecFileName(const hvqCTrcParseConfig& p);
int GetTrcProfile(const hvqCTrcParseConfig& p, int def);
int GetTranscodeMode(const hvqCTrcParseConfig& p, int def);
// section_vpp_common and section_vpp_pass_<pass>
int GetVppPassNum(const hvqCVppParseConfig& p, int def);
int GetVppTargetWidth(const hvqCVppParseConfig& p, int pass, int def);
int GetVppTargetHeight(const hvqCVppParseConfig& p, int pass, int def);
uint32_t GetVppTargetFormat(const hvqCVppParseConfig& p, int pass, uint32_t def);

}  // namespace ns_util

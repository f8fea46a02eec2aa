// The encoder's debug assistant: on the say-so of "hvqcodec.cfg" in the working folder it logs
// configuration changes (".ucfg"), appends the raw source pictures (".yuv" or ".rgb") and each
// spatial layer's bitstream (".264") into a dump folder. Nothing in the receiver creates it; the
// dumps hold raw shared screens, so the folder is private (0700) and every file 0600.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "codec/api/hvq_encoder.h"
#include "codec/util/timing.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

class hvqCEncAssit {
 public:
  static constexpr int kReloadMs = 3000;

  explicit hvqCEncAssit(int32_t profile);
  virtual ~hvqCEncAssit() = default;
  hvqCEncAssit(const hvqCEncAssit&) = delete;
  hvqCEncAssit& operator=(const hvqCEncAssit&) = delete;

  // Reads the configuration (the first call always, later calls when more than 3 s passed since
  // the previous test); returns configValid.
  int32_t ReloadConfig();
  // record: type 1 an hvqEncCommonParam, 2-5 and 20 the request records of SetParam (layer
  // first), 6 the frame-rate floats.
  void LogConfig(const void* record, int type);
  // The frame's source picture and every layer's access unit (layer sizes from the common
  // record); 0 when a bitstream dump failed, else 1.
  int DumpFrame(const hvqVideoPicture* input, const hvqEncLayerOutput* layers,
                const hvqEncCommonParam* sizes);
  int DumpBitstream(const hvqEncLayerOutput* layers, const hvqEncCommonParam* sizes);
  int DumpSource(const hvqVideoPicture* input);

  const std::string& dump_dir() const { return dump_dir_; }

  int32_t configValid = 0;
  int32_t firstReadPending = 1;
  int32_t profileFilter = 0;
  int32_t dumpConfig = 0;
  int32_t dumpSource = 0;
  int32_t dumpBitstream = 0;

 private:
  bool FilterMatches() const { return profileFilter == -1 || profileFilter == profile_; }
  bool MakeDumpDir() const;
  void ReadFile();

  std::map<int, std::string> layer_files_;
  ns_util::hvqCTimer timer_;
  uint64_t created_us_ = 0;
  std::string dump_dir_;
  std::string cfg_name_ = "hvqcodec.cfg";
  uint32_t config_count_ = 0;
  uint32_t frame_count_ = 0;
  int32_t profile_ = 0;
};

}  // namespace ns_avc

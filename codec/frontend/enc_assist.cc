/*
 * Appends diagnostic dumps of an encoder session to files: parameter records as text, coded layers
 * as raw bitstreams and input pictures as raw frames. A configuration file switches each kind of
 * dump on or off. Both entry points, LogConfig and DumpFrame, first call ReloadConfig, which
 * refreshes the switches and the profile filter that they test next. They then create the
 * session's dump folder, and each write opens its file for appending and closes it again. The
 * frame counter advanced by DumpFrame is printed in the header of every logged record, which ties
 * a parameter change to its place in the stream.
 */
#include "codec/frontend/enc_assist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/frontend/encoder_wrapper.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/file_io.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"

#define HVQ_SITE_BASE 0x7700

namespace ns_avc {
namespace {

// Opens a dump file for appending in binary, created private to the user.
std::FILE* OpenAppend(const std::string& path) {
  // The mode applies only when the file is created; an existing file keeps its permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "ab");
  // A failed fdopen leaves the descriptor with the caller, so it is closed here; after success,
  // fclose on the stream closes it.
  if (f == nullptr) ::close(fd);
  return f;
}

// The index counts 4-byte words, so index 2 reads bytes 8 to 11, and the record must reach that
// far. Copying the bytes avoids any alignment demand on the record.
int32_t Word(const void* record, int index) {
  int32_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * index, 4);
  return v;
}

// Base 0 lets the text choose its radix: "16", "0x10" and "020" all give 16. The fallback covers
// only a null pointer; text without digits gives 0.
int32_t Int(const char* text, int32_t fallback) {
  if (text == nullptr) return fallback;
  return static_cast<int32_t>(std::strtol(text, nullptr, 0));
}

}  // namespace

// The folder name is fixed here, so a session that runs past midnight stays in one folder. Numbers
// are not padded: month 3, day 7 and profile 66 end the name in "-3-7_pro66".
hvqCEncAssit::hvqCEncAssit(int32_t profile)
    : created_us_(plat::clock::tick_ms() * 1000), profile_(profile) {
  ns_util::hvqLocalTime t{};
  ns_util::GetLocalTimeFields(&t);
  dump_dir_ = "dump" + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
              std::to_string(t.day) + "_pro" + std::to_string(profile);
}

// A valid configuration means only that the file exists; null lookups take their fallbacks. If the
// file has gone, every switch is cleared, so settings from an earlier read do not linger.
void hvqCEncAssit::ReadFile() {
  configValid = 0;
  if (plat::paths::file_exists(cfg_name_)) {
    ns_util::hvqCCfgParserBasic parser(cfg_name_.c_str());
    profileFilter = Int(parser.Lookup("section_common", "profile_filter"), -1);
    dumpConfig = Int(parser.Lookup("section_encode", "enable_dump_cfg"), 0);
    dumpSource = Int(parser.Lookup("section_encode", "enable_dump_source"), 0);
    dumpBitstream = Int(parser.Lookup("section_encode", "enable_dump_bs"), 0);
    configValid = 1;
  } else {
    profileFilter = dumpConfig = dumpSource = dumpBitstream = 0;
  }
}

// The first call reads the file without asking the timer. Later calls read it again only when the
// timer reports the interval as elapsed and otherwise return the cached state, so an edit to the
// file can take effect with a delay.
int32_t hvqCEncAssit::ReloadConfig() {
  if (firstReadPending != 0) {
    firstReadPending = 0;
    ReadFile();
    return configValid;
  }
  if (timer_.Elapsed(kReloadMs)) ReadFile();
  return configValid;
}

bool hvqCEncAssit::MakeDumpDir() const {
  // Names may come with backslashes; the folders are made one by one at either separator.
  std::string path = dump_dir_;
  // Only the local copy is changed; dump_dir_ keeps its separators.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return plat::paths::create_directory_chain(path, 0700);
}

// The type decides how the untyped record is read, so the two must match. ReloadConfig has to stay
// first in the condition because it sets the fields tested after it.
void hvqCEncAssit::LogConfig(const void* record, int type) {
  if (ReloadConfig() != 1 || !FilterMatches() || dumpConfig == 0 || record == nullptr) return;
  if (!MakeDumpDir()) return;
  ns_util::hvqLocalTime t{};
  ns_util::GetLocalTimeFields(&t);
  // The name resolves to seconds, so records logged within the same second are appended to one
  // file.
  const std::string name = plat::paths::join(dump_dir_, std::to_string(t.hour) + "-" +
                                                            std::to_string(t.minute) + "-" +
                                                            std::to_string(t.second) + ".ucfg");
  std::string b;
  const auto line = [&b](const std::string& s) { b += s + "\n"; };
  const std::string sep = "# ========================================== #";
  // Counted before the file is opened, so a failed open leaves a gap in the numbering.
  ++config_count_;
  line(sep);
  line("[input] config num: " + std::to_string(config_count_) +
       ", frame num: " + std::to_string(frame_count_));
  line("time: " + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
       std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) +
       ":" + std::to_string(t.second) + ":" + std::to_string(t.milliseconds));
  line("type: " + std::to_string(type));
  line(sep);
  const auto f = [](float v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(v));
    return std::string(buf);
  };
  switch (type) {
    case 1: {
      const auto* c = static_cast<const hvqEncCommonParam*>(record);
      b += "\n nInputFrameRate:" + f(c->source_frame_rate);
      b += "\n nActualFrameRate:" + f(c->max_frame_rate);
      b += " nConnectMode:" + std::to_string(c->connect_mode);
      b += "\n nSourceLevel:" + std::to_string(c->source_level);
      b += "\n nPreprocLevel:" + std::to_string(c->preproc_level);
      b += "\n nSpatialLayerNum:" + std::to_string(c->spatial_layer_num);
      // A null layer array prints no layers, and the count is clamped: -1 gives 0 and 9 gives 5.
      const int n = c->layers != nullptr ? std::max(0, std::min(c->spatial_layer_num, 5)) : 0;
      for (int i = 0; i < n; ++i) {
        const hvqEncSpatialParam& s = c->layers[i];
        b += "-[spatial " + std::to_string(i) + "]:\n stSize:" + std::to_string(s.target_width) +
             " x " + std::to_string(s.target_height);
        b += "\n nFrameRate:" + f(s.frame_rate);
        b += "\n nCodecMode:" + std::to_string(s.codec_mode);
        b += "\n nProfileIdx:" + std::to_string(s.profile_idx);
        b += "\n nLevelIdx:" + std::to_string(s.level_idx);
        b += "\n nTemporalLayerNum:" + std::to_string(s.temporal_layer_num);
        const int tl = std::max(0, std::min<int>(s.temporal_layer_num, kEncMaxTemporalRates));
        for (int j = 0; j < tl; ++j) {
          b += "--[temporal " + std::to_string(j) + "]\n nTemporalFrameRate:" +
               f(s.temporal_rates != nullptr ? s.temporal_rates[j] : 0.0f);
        }
        b += " nBitrate:" + std::to_string(s.bitrate);
        b += "\n nFixQp:" + std::to_string(s.fixqp);
        b += " nLayerQosLevel:" + std::to_string(s.qos_level);
        b += "\n nLayerComplexityLevel:" + std::to_string(s.complexity_level);
        b += "\n nEntropyCodingMode:" + std::to_string(s.entropy_coding_mode);
        b += " stRandomAccessCtrl:" + std::to_string(s.random_access.period) + "/" +
             std::to_string(s.random_access.type) + "/" + std::to_string(s.random_access.fixqp);
        b += "\n stReferenceFrameCtrl:" + std::to_string(s.ref_frame_num) + "/" +
             std::to_string(s.single_ref_used) + "/" + std::to_string(s.long_term_ref_enabled);
        b += "\n stSliceInfoCtrl:" + std::to_string(s.slice_bytes) + "/" +
             std::to_string(s.slice_num);
      }
      break;
    }
    case 2:
      b += " nDependencyId:" + std::to_string(Word(record, 0));
      b += "\n nTemporalId:" + std::to_string(Word(record, 1));
      // Only the low 16 bits are printed, so a word of -1 appears as 65535.
      b += "\n nLastReceivedPicId:" + std::to_string(Word(record, 2) & 0xFFFF);
      break;
    case 3:
      b += " nDependencyId:" + std::to_string(Word(record, 0));
      b += "\n nUsedIPicId:" + std::to_string(Word(record, 1) & 0xFFFF);
      break;
    case 4:
      b += " nDependencyId:" + std::to_string(Word(record, 0));
      b += "\n nRequestNumber:" + std::to_string(Word(record, 1));
      break;
    case 5:
    case 20:
      b += " nDependencyId:" + std::to_string(Word(record, 0));
      break;
    case 6: {
      float rate = 0;
      std::memcpy(&rate, record, sizeof(rate));
      b += " FrameRate:" + f(rate);
      break;
    }
    // An unknown type still gets its header written, without any fields.
    default:
      break;
  }
  b += "\n";
  std::FILE* file = OpenAppend(name);
  if (file == nullptr) return;
  ns_util::hvqCIO io(file);
  (void)io.Write(b.data(), static_cast<int>(b.size()));
  std::fclose(file);
}

// Returns 0 only when the bitstream dump fails, which also skips the source dump. Having nothing
// to do, failing to make the folder and failing to write the source all return 1.
int hvqCEncAssit::DumpFrame(const hvqVideoPicture* input, const hvqEncLayerOutput* layers,
                            const hvqEncCommonParam* sizes) {
  if (ReloadConfig() != 1) return 1;
  if (!MakeDumpDir()) return 1;
  // Counted before the filter, so frames of a filtered-out profile are included.
  ++frame_count_;
  if (!FilterMatches()) return 1;
  if (dumpBitstream != 0 && DumpBitstream(layers, sizes) == 0) return 0;
  if (dumpSource != 0) (void)DumpSource(input);
  return 1;
}

// Layers are written in order and the first failure returns 0, leaving later layers unwritten;
// empty layers are skipped. The layers array must hold at least as many entries as the clamped
// count.
int hvqCEncAssit::DumpBitstream(const hvqEncLayerOutput* layers, const hvqEncCommonParam* sizes) {
  if (layers == nullptr || sizes == nullptr || sizes->layers == nullptr) return 0;
  const int n = std::max(0, std::min(sizes->spatial_layer_num, kEncMaxLayers));
  for (int i = 0; i < n; ++i) {
    const hvqEncLayerOutput& l = layers[i];
    const int w = sizes->layers[i].target_width, h = sizes->layers[i].target_height;
    const int key = w + h;
    if (l.buffer == nullptr || l.size <= 0) continue;
    // The first sequence parameter set of the access unit starts a new dump of the layer.
    int from = 0;
    bool sps = false;
    // The bound keeps the read at k + 4 inside the buffer: with 5 bytes only k = 0 is tried, with
    // 4 none.
    for (int k = 0; k + 4 < l.size; ++k) {
      if (l.buffer[k] == 0 && l.buffer[k + 1] == 0 && l.buffer[k + 2] == 0 &&
          l.buffer[k + 3] == 1 && l.buffer[k + 4] == 0x67) {
        // Bytes ahead of the parameter set are dropped: if it starts at offset 6, the write covers
        // size - 6 bytes from there.
        from = k;
        sps = true;
        break;
      }
    }
    if (sps) {
      ns_util::hvqLocalTime t{};
      ns_util::GetLocalTimeFields(&t);
      layer_files_[key] = plat::paths::join(
          dump_dir_, "bs" + std::to_string(i) + "_" + std::to_string(w) + "x" +
                         std::to_string(h) + "_h" + std::to_string(t.hour) + "-m" +
                         std::to_string(t.minute) + "-s" + std::to_string(t.second) + "-ms" +
                         std::to_string(t.milliseconds) + ".264");
    }
    // Without an earlier parameter set there is no file name yet, so the dump fails until one
    // arrives. This keeps a file from starting in the middle of a sequence.
    auto it = layer_files_.find(key);
    if (it == layer_files_.end() || it->second.empty()) return 0;
    std::FILE* file = OpenAppend(it->second);
    if (file == nullptr) return 0;
    ns_util::hvqCIO io(file);
    const int written = io.Write(l.buffer + from, l.size - from);
    std::fclose(file);
    if (written == 0) return 0;
  }
  return 1;
}

int hvqCEncAssit::DumpSource(const hvqVideoPicture* input) {
  if (input == nullptr) return 0;
  const std::string ext = (input->format & 0x0F00u) != 0 ? ".yuv" : ".rgb";
  // The name carries no time or counter, so successive pictures of the same size and format are
  // appended to one file, while a change of either selects another.
  const std::string name = plat::paths::join(
      dump_dir_, "src" + std::to_string(input->width) + "x" + std::to_string(input->height) +
                     "_f" + std::to_string(input->format) + ext);
  std::FILE* file = OpenAppend(name);
  if (file == nullptr) return 0;
  ns_util::hvqCIO io(file);
  (void)io.WritePicture(*input);
  std::fclose(file);
  return 1;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

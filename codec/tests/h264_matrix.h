// The H.264 stream matrix (h264_matrix.txt) as the decode suites read it: the manifest that
// tools/codec/h264_matrix.py writes into the build folder once per build (one case a line:
// suite, name, size, the encoder's full command), with each case's stream and ffmpeg's frame
// checksums beside it. Suites that include this header define X264, FFMPEG, GST_LAUNCH, PYTHON
// and H264_STREAMS (codec/tests/CMakeLists.txt: CODEC_MATRIX_DEFINITIONS).
#pragma once

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"

namespace codec_test {

struct MatrixCase {
  std::string suite;
  std::string name;
  int width = 352;
  int height = 288;
  std::string command;  // the encoder's command line that made the stream
  std::string key() const { return suite + "/" + name; }
  std::string base() const { return std::string(H264_STREAMS) + "/" + suite + "_" + name; }
  std::string stream() const { return base() + ".264"; }
  std::string checksums() const { return base() + ".framemd5"; }
};

// Test logs name the case instead of dumping its bytes.
inline void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.key() << " " << c.width << "x" << c.height;
}

// Every case of the manifest (empty when the build made none: the suites then fail on it).
inline std::vector<MatrixCase> LoadMatrix() {
  std::vector<MatrixCase> cases;
  std::ifstream f(std::string(H264_STREAMS) + "/manifest.txt");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    MatrixCase c;
    std::string size;
    if (!(words >> c.suite >> c.name >> size)) continue;
    std::sscanf(size.c_str(), "%dx%d", &c.width, &c.height);
    std::getline(words >> std::ws, c.command);
    cases.push_back(c);
  }
  return cases;
}

// The case of a key ("suite/name"); a case with an empty suite when the manifest lacks it.
inline MatrixCase FindMatrixCase(const std::string& key) {
  for (const MatrixCase& c : LoadMatrix()) {
    if (c.key() == key) return c;
  }
  return MatrixCase{};
}

// The stream the build made for a case; empty when it is missing (the command that makes it is
// then in *command for the caller's assertion).
inline std::string EncodeMatrixCase(const MatrixCase& c, std::string* command = nullptr) {
  if (command != nullptr) *command = c.command.empty() ? "no case " + c.key() + " in the manifest" : c.command;
  std::ifstream probe(c.stream());
  return probe.good() ? c.stream() : std::string();
}

// ffmpeg's per-frame MD5 checksums of a case's stream, in decode order (its framemd5 lines).
inline std::vector<std::string> MatrixChecksums(const MatrixCase& c) {
  std::vector<std::string> sums;
  std::ifstream f(c.checksums());
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    size_t at = comma + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    sums.push_back(line.substr(at));
  }
  return sums;
}

// Compares decoded frames (visible window, planar I420, decode order) with ffmpeg's checksums
// of the case made with the matrix; on a difference ffmpeg's raw frames are read as well, so the
// failure names the first differing byte. Returns the number of frames that matched, -1 after a
// reported failure.
inline int CompareWithMatrix(const MatrixCase& c, const std::vector<std::vector<uint8_t>>& frames,
                             const std::string& label) {
  const std::vector<std::string> sums = MatrixChecksums(c);
  bool same = !sums.empty() && sums.size() == frames.size();
  for (size_t i = 0; same && i < frames.size(); ++i) {
    same = tqn::test::md5_hex(frames[i].data(), frames[i].size()) == sums[i];
  }
  if (same) return static_cast<int>(frames.size());
  std::vector<uint8_t> expected;
  if (!FfmpegFrames(FFMPEG, c.stream(), &expected)) {
    ADD_FAILURE() << label << ": ffmpeg failed";
    return -1;
  }
  const int matched = CompareFrames(frames, expected, label, c.width, c.height);
  if (matched >= 0) ADD_FAILURE() << label << ": the frames differ from ffmpeg's checksums (" << sums.size() << ")";
  return -1;
}

// Whether the screen-content core may read a case's stream as a plain one: an SPS that sets
// any of the three bits after constraint_set4_flag carries the screen-content text bits for it
// (OpenH264's Main and High streams set constraint_set5_flag).
inline bool PlainForScreenContent(const MatrixCase& c) {
  for (const auto& nal : SplitAnnexB(tqn::test::read_bytes(c.stream()))) {
    if ((nal[0] & 31) == 7) return nal.size() > 2 && (nal[2] & 7) == 0;
  }
  return true;
}

inline std::string MatrixCaseName(const MatrixCase& c) { return c.suite + "_" + c.name; }

}  // namespace codec_test

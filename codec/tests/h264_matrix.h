// The H.264 stream matrix (h264_matrix.txt) as the decode suites read it: one case a line
// (suite, name, source with an optional size, encoder options), encoded on demand by
// tools/codec/h264_matrix.py. Suites that include this header define X264, FFMPEG, GST_LAUNCH,
// PYTHON, H264_MATRIX and H264_MATRIX_TOOL (codec/tests/CMakeLists.txt: CODEC_MATRIX_DEFINITIONS).
#pragma once

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {

struct MatrixCase {
  std::string suite;
  std::string name;
  int width = 352;
  int height = 288;
  std::string key() const { return suite + "/" + name; }
};

// Test logs name the case instead of dumping its bytes.
inline void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.key() << " " << c.width << "x" << c.height;
}

inline std::vector<MatrixCase> LoadMatrix() {
  std::vector<MatrixCase> cases;
  std::ifstream f(H264_MATRIX);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    MatrixCase c;
    std::string source;
    if (!(words >> c.suite >> c.name >> source) || c.suite[0] == '#') continue;
    const size_t colon = source.find(':');
    if (colon != std::string::npos) std::sscanf(source.c_str() + colon + 1, "%dx%d", &c.width, &c.height);
    cases.push_back(c);
  }
  return cases;
}

// Encodes a case into the test's temporary folder; empty after a failure (the command is in
// the returned error text of the caller's assertion).
inline std::string EncodeMatrixCase(const MatrixCase& c, std::string* command = nullptr) {
  const std::string stream = tqn::test::tmp_path(c.suite + "_" + c.name + ".264");
  const std::string cmd = std::string("X264=") + X264 + " FFMPEG=" + FFMPEG + " GST_LAUNCH=" + GST_LAUNCH + " " +
                          PYTHON + " " + H264_MATRIX_TOOL + " encode " + c.key() + " " + stream;
  if (command != nullptr) *command = cmd;
  return tqn::test::sh(cmd) == 0 ? stream : std::string();
}

inline std::string MatrixCaseName(const MatrixCase& c) { return c.suite + "_" + c.name; }

}  // namespace codec_test

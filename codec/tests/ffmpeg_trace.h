// ffmpeg's trace_headers output of a stream, parsed into sections of named fields, for the tests
// that compare the codec's readers with it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {

struct Field {
  std::string name;
  int64_t value;
};
struct Section {
  std::string title;
  std::vector<Field> fields;
};

// The sections of every packet in order (the extradata copy before the first packet is
// skipped). ffmpeg is the program to run.
inline std::vector<Section> Trace(const std::string& ffmpeg, const std::string& stream) {
  const std::string out = tqn::test::tmp_path("trace.txt");
  const std::string cmd = ffmpeg + " -hide_banner -loglevel info -i " + stream +
                          " -c:v copy -bsf:v trace_headers -f null - 2> " + out;
  EXPECT_EQ(tqn::test::sh(cmd), 0);
  std::ifstream f(out);
  std::string line;
  std::vector<Section> sections;
  bool in_packets = false;
  while (std::getline(f, line)) {
    if (line.rfind("[trace_headers @ ", 0) != 0) continue;
    const size_t close = line.find("] ");
    if (close == std::string::npos) continue;
    const std::string body = line.substr(close + 2);
    if (body.rfind("Packet:", 0) == 0) {
      in_packets = true;
      continue;
    }
    if (!in_packets) continue;
    if (!body.empty() && std::isdigit(static_cast<unsigned char>(body[0]))) {
      if (sections.empty()) continue;
      std::istringstream words(body);
      std::string pos, name;
      words >> pos >> name;
      const size_t eq = body.rfind("= ");
      if (eq == std::string::npos) continue;
      sections.back().fields.push_back({name, std::stoll(body.substr(eq + 2))});
    } else {
      sections.push_back({body, {}});
    }
  }
  return sections;
}

// The nal_unit_type of every NAL unit of the trace, in order.
inline std::vector<int> TraceNalTypes(const std::vector<Section>& sections) {
  std::vector<int> types;
  for (const Section& s : sections) {
    for (const Field& f : s.fields) {
      if (f.name == "nal_unit_type") types.push_back(static_cast<int>(f.value));
    }
  }
  return types;
}

}  // namespace codec_test

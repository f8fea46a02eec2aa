// One log capture over a whole E2E test program, and the secrets its tests handled (pass
// phrases, PEM bodies, message texts, key bytes): when the program ends, no line the host
// library logged, and no line of the process log, may hold any of them. Header only: it leans on
// gtest.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/testing.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager::testing {

class E2ESecretLogWatch : public ::testing::Environment {
 public:
  void SetUp() override {
    outside::jvt::testing::set_log_capture([this](int, const char* line) { log_ += line; });
  }
  void TearDown() override {
    JVT_LOG(1) << kLastLine;
    outside::jvt::testing::set_log_capture(nullptr);
    // The capture was still this one at the end: no test replaced or removed it on the way.
    EXPECT_NE(log_.find(kLastLine), std::string::npos) << "the program's log capture was taken over";
    const std::string processLog = tqn::test::memory_log();
    for (const auto& [text, label] : markers_) {
      EXPECT_EQ(log_.find(text), std::string::npos) << label << " in the host library's log";
      EXPECT_EQ(processLog.find(text), std::string::npos) << label << " in the process log";
    }
  }
  // A secret no line may hold; `label` names it in a failure. Each text once.
  void Note(const std::string& secret, const std::string& label) {
    if (!secret.empty()) markers_.emplace(secret, label + " #" + std::to_string(markers_.size()));
  }
  void NotePassPhrase(const std::string& pass) { Note(pass, "pass phrase"); }
  // The body lines of a PEM text (its armour lines are found by their dashes).
  void NotePem(const std::string& pem) {
    for (const std::string& line : tqn::test::log_lines(pem))
      if (line.size() >= 32 && line.find(':') == std::string::npos && line.rfind("-----", 0) != 0)
        Note(line, "PEM body line");
  }

 private:
  static constexpr const char* kLastLine = "[E2ESecretLogWatch] the program's tests ended";
  std::string log_;
  std::map<std::string, std::string> markers_{{"-----BEGIN", "PEM armour"}, {"-----END", "PEM armour"}};
};

}  // namespace ns_orva_messager::testing

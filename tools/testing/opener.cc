#include "tools/testing/opener.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace tqn::test {
namespace {

std::string make_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/opener-XXXXXX";
  return ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

}  // namespace

recording_opener::recording_opener()
    : dir_(make_dir()),
      script_(dir_ + "/opener.sh"),
      record_(dir_ + "/arguments"),
      hold_(dir_ + "/hold"),
      opener_("PLAT_URL_OPENER", script_.c_str()),
      record_pin_("TQN_OPENER_RECORD", record_.c_str()),
      hold_pin_("TQN_OPENER_HOLD", hold_.c_str()),
      exit_pin_("TQN_OPENER_EXIT", "0") {
  std::ofstream(script_) << "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$TQN_OPENER_RECORD\"; done\n"
                            "while [ -e \"$TQN_OPENER_HOLD\" ]; do sleep 0.05; done\n"
                            "exit \"$TQN_OPENER_EXIT\"\n";
  ::chmod(script_.c_str(), 0700);
}

recording_opener::~recording_opener() {
  release();
  ::unlink(record_.c_str());
  ::unlink(script_.c_str());
  ::rmdir(dir_.c_str());
}

void recording_opener::exit_with(int code) { exit_pin_.set(std::to_string(code).c_str()); }

void recording_opener::hold() { std::ofstream(hold_) << "held"; }

void recording_opener::release() { ::unlink(hold_.c_str()); }

std::vector<std::string> recording_opener::arguments() const {
  std::vector<std::string> out;
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace tqn::test

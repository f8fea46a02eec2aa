// A room driver process for the end-to-end suites: started with its own home (so that two
// drivers are two devices with two data folders, and a driver started again on the same home
// finds what the first one kept), commanded one line at a time, its output read as lines.
// Stopped and reaped with the object, however the test ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace room_driver_test {

class driver_process {
 public:
  // `home`: the folder the driver keeps its data in (made when missing); `args`: further
  // switches ("--xmpp-server=127.0.0.1:5223"); `env`: further environment for this driver.
  driver_process(const std::string& home, std::vector<std::string> args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    static int made = 0;
    out_ = home + "-out-" + std::to_string(++made) + ".txt";
    tqn::test::write_file(home + "/appdata/.keep", "");
    // The runtime folder (the window sockets' place, whose names need room: a short path,
    // closed to others) and the temporary folder.
    const std::string tmp = tqn::test::tmp_path("rd" + std::to_string(made));
    tqn::test::write_file(tmp + "/.keep", "");
    ::chmod(tmp.c_str(), 0700);
    std::vector<std::unique_ptr<tqn::test::env_pin>> pins;
    pins.push_back(std::make_unique<tqn::test::env_pin>("APPDATA", (home + "/appdata").c_str()));
    pins.push_back(std::make_unique<tqn::test::env_pin>("HOME", home.c_str()));
    pins.push_back(std::make_unique<tqn::test::env_pin>("XDG_CONFIG_HOME", (home + "/appdata").c_str()));
    pins.push_back(std::make_unique<tqn::test::env_pin>("XDG_RUNTIME_DIR", tmp.c_str()));
    pins.push_back(std::make_unique<tqn::test::env_pin>("TMPDIR", tmp.c_str()));
    // The leak check at the driver's exit is off: its thread scan crashes on the main thread's
    // dynamic-TLS records of a driver that sent a message and ended soon after ("Tracer caught
    // signal 11"), failing the row without naming a leak.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") +
                                "detect_leaks=0";
    pins.push_back(std::make_unique<tqn::test::env_pin>("ASAN_OPTIONS", options.c_str()));
    for (const auto& [name, value] : env)
      pins.push_back(std::make_unique<tqn::test::env_pin>(name.c_str(), value.c_str()));
    std::vector<std::string> argv{ROOM_DRIVER, std::string("--parlane=") + PARLANE_LIBRARY};
    argv.insert(argv.end(), args.begin(), args.end());
    peer_ = std::make_unique<tqn::test::peer_process>(argv, out_);
    ready_ = peer_->started() && wait_line("ready", 0) >= 0;
  }
  ~driver_process() { stop(); }
  driver_process(const driver_process&) = delete;
  driver_process& operator=(const driver_process&) = delete;

  bool ready() const { return ready_; }

  // Sends the command and waits for its answer: the line "ok <name>[ <answer>]" gives the
  // answer ("" for none); an error line, an ended driver or no answer within the bound give
  // "ERROR: <line>" (the test's assertion shows it).
  std::string cmd(const std::string& line, int seconds = 60) {
    const std::string name = line.substr(0, line.find(' '));
    const std::string marker = "mark m" + std::to_string(++marks_);
    if (!peer_->write_stdin(line + "\n" + marker + "\n")) return "ERROR: the driver is gone";
    const long at = wait_line("ok " + marker, seen_, seconds);
    if (at < 0) return "ERROR: no answer to " + line;
    const std::vector<std::string> got = lines();
    std::string answer = "ERROR: no answer line for " + line;
    for (size_t i = seen_; i < static_cast<size_t>(at); ++i) {
      const std::string& l = got[i];
      if (l == "ok " + name) answer = "";
      else if (l.rfind("ok " + name + " ", 0) == 0) answer = l.substr(name.size() + 4);
      else if (l.rfind("error " + name, 0) == 0) answer = "ERROR: " + l;
    }
    seen_ = static_cast<size_t>(at) + 1;
    return answer;
  }

  // The output's lines so far.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string text = tqn::test::read_file(out_);
    size_t at = 0;
    while (at < text.size()) {
      const size_t nl = text.find('\n', at);
      if (nl == std::string::npos) break;  // a line still being written
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  // Waits (bounded) for a line starting with `prefix` at index `from` or later; its index, -1.
  long wait_line(const std::string& prefix, size_t from, int seconds = 60) const {
    long found = -1;
    tqn::test::wait_until([&] {
      const std::vector<std::string> got = lines();
      for (size_t i = from; i < got.size(); ++i) {
        if (got[i].rfind(prefix, 0) == 0) {
          found = static_cast<long>(i);
          return true;
        }
      }
      return !peer_->running();
    }, seconds);
    return found;
  }
  // The same, and the line itself ("" when none came).
  std::string wait_for(const std::string& prefix, size_t from = 0, int seconds = 60) const {
    const long at = wait_line(prefix, from, seconds);
    return at < 0 ? std::string() : lines()[static_cast<size_t>(at)];
  }
  // How many lines have come so far (a starting point for waits on what follows).
  size_t line_count() const { return lines().size(); }
  std::string output() const { return tqn::test::read_file(out_); }

  // "quit", then the driver's own end (bounded); its exit code, -1 when it had to be killed.
  int quit() {
    if (!peer_ || !peer_->running()) return exit_code();
    peer_->write_stdin("quit\n");
    peer_->close_stdin();
    if (!peer_->wait_exit(60)) {
      peer_->stop();
      return -1;
    }
    return exit_code();
  }
  void stop() {
    if (peer_) peer_->stop();
  }

 private:
  int exit_code() const {
    const int st = peer_->exit_status();
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string out_;
  std::unique_ptr<tqn::test::peer_process> peer_;
  bool ready_ = false;
  size_t seen_ = 0;
  int marks_ = 0;
};

}  // namespace room_driver_test

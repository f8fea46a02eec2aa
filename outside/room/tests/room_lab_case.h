// A case of the suites that run the room with a real Skylent in the receiver's lab: the lab's
// private bus and avahi-daemon started, the case's own peer folder, and the waits and ffmpeg
// runs those suites share.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "skylent/server/tests/air_lab.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace room_test {

class lab_case : public ::testing::Test {
 protected:
  explicit lab_case(const char* peer) : peer_(peer) {}
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.start_bus()) << tqn::test::read_file(lab.dir() + "/bus.err");
    ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
    dir = tqn::test::peer_dir(peer_);
  }
  // Waits until the file holds the text.
  static bool saw(const std::string& file, const std::string& text, int seconds = 180) {
    return tqn::test::wait_until(
        [&] { return tqn::test::read_file(file).find(text) != std::string::npos; }, seconds);
  }
  // ffmpeg (FFMPEG_PATH of the suite) with the arguments, quiet; true when it succeeded.
  static bool ffmpeg(const std::string& args) {
    return tqn::test::run_program({"/bin/sh", "-c",
                                   std::string(FFMPEG_PATH) + " -hide_banner -loglevel error -y " + args}) == 0;
  }

  skylent_test::air_lab lab;
  std::string dir;

 private:
  const char* peer_;
};

}  // namespace room_test

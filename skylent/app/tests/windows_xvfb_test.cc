// The receiver's windows on Xvfb at 96 and 144 DPI: the resolution read, the X11 windows with
// their titles, classes and the "Skylent" property, and the windows' pictures (kept under the
// build's artifacts folder) with their sampled colours.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/xvfb.h"

namespace {

// The check sits in single quotes so that its own > and && reach the probe's std::system call and
// not this shell; it may hold double quotes but no single ones. The echo puts the probe's exit
// code into the returned text, for example rc=6 when the check fails.
std::string run_probe(const std::string& display, int mode, const std::string& prefix, const std::string& check) {
  return tqn::test::sh_out(std::string(WINDOWS_PROBE) + " " + display + " " + std::to_string(mode) + " '" + prefix +
                           "' '" + check + "'; echo \"rc=$?\"");
}

// mkdir fails when the folder is already there, so its result is ignored; it creates just the last
// level of the path.
std::string artifact(const std::string& name) {
  ::mkdir(ARTIFACT_DIR, 0755);
  return std::string(ARTIFACT_DIR) + "/" + name;
}

TEST(WindowsXvfb, Mode32AtBothResolutions) {
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    tqn::test::xvfb_options o;
    o.dpi = dpi;
    o.name = "windows" + std::to_string(dpi);
    tqn::test::xvfb_server x(XVFB, o);
    ASSERT_FALSE(x.display().empty()) << x.error();
    // The resolution is part of both file names, so the second round cannot read what the first
    // one left.
    const std::string tree = tqn::test::tmp_path("tree" + std::to_string(dpi));
    const std::string props = tqn::test::tmp_path("props" + std::to_string(dpi));
    // The && passes on a failure of either tool as the check's exit code, and the rc=0 expectation
    // then fails.
    const std::string check = std::string(XWININFO) + " -display " + x.display() + " -root -tree > " + tree +
                              " && " + XPROP + " -display " + x.display() +
                              " -name \"Share iPhone/iPad Screen\" Skylent WM_CLASS > " + props;
    const std::string prefix = artifact("mode32-" + std::to_string(dpi));
    const std::string out = run_probe(x.display(), 32, prefix, check);
    EXPECT_NE(out.find("dpi: " + std::to_string(dpi) + " " + std::to_string(dpi)), std::string::npos) << out;
    // The band's rgb(160, 225, 255) is a0e1ff in hex; the point (300, 20) lies just inside the 10
    // px frame.
    EXPECT_NE(out.find("sample band: a0e1ff"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const std::string t = tqn::test::read_file(tree);
    EXPECT_NE(t.find("\"air render\": (\"SkylentMainWindow\" \"SkylentMainWindow\")"), std::string::npos) << t;
    EXPECT_NE(t.find("\"Share iPhone/iPad Screen\": (\"SkylentInstruction\""), std::string::npos) << t;
    const std::string p = tqn::test::read_file(props);
    EXPECT_NE(p.find("Skylent(CARDINAL) = 1"), std::string::npos) << p;
    struct stat st{};
    EXPECT_EQ(::stat((prefix + "-instruction.png").c_str(), &st), 0);
    // st starts as zeros, so a failed stat fails here too.
    EXPECT_GT(st.st_size, 1000);
  }
}

// A refused show of the password window ends the probe with 5 before the check command runs, so
// rc=0 also proves that the window was shown.
TEST(WindowsXvfb, Mode33AndThePasswordWindow) {
  tqn::test::xvfb_options o;
  o.dpi = 96;
  o.name = "windows33";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  const std::string tree = tqn::test::tmp_path("tree33");
  const std::string check =
      std::string(XWININFO) + " -display " + x.display() + " -root -tree > " + tree + " && " + XPROP + " -display " +
      x.display() + " -name password Skylent > " + tqn::test::tmp_path("props33");
  const std::string prefix = artifact("mode33");
  const std::string out = run_probe(x.display(), 33, prefix, check);
  EXPECT_NE(out.find("sample white: ffffff"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  const std::string t = tqn::test::read_file(tree);
  EXPECT_NE(t.find("\"password\": (\"SkylentPassword\""), std::string::npos) << t;
  EXPECT_NE(t.find("1040x720"), std::string::npos) << t;
  // xprop picks the window by its title, so this reads the property that password_window::create
  // sets.
  EXPECT_NE(tqn::test::read_file(tqn::test::tmp_path("props33")).find("Skylent(CARDINAL) = 1"), std::string::npos);
  struct stat st{};
  EXPECT_EQ(::stat((prefix + "-password.png").c_str(), &st), 0);
}

}  // namespace

// The standalone cleaner: its switches, the product family's installer packages, and the
// stopping of the product's programs (real sandbox programs, the waits on the fake clock).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "nomsiinstaller/PureClean/orva_cleaner.h"
#include "nomsiinstaller/PureClean/profile_machine_test.h"
#include "nomsiinstaller/thread_util.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "tools/testing/wait.h"

namespace profile_test {
namespace {

constexpr const char* kFamily = "{C819B794-A45C-4F27-9860-0C86492A52CC}";
constexpr const char* kOutlook = "{02B6616D-7E5F-45F5-9B8D-6DD3913FF228}";
constexpr const char* kLync = "{5C1A9380-7ABA-4F8C-AC52-F6D625D93DC3}";
constexpr const char* kNotes = "{F0E050B9-7350-4C56-BF03-6FD6DD0F5647}";
constexpr const char* kF1 = "{11111111-1111-1111-1111-111111111111}";
constexpr const char* kF2 = "{22222222-2222-2222-2222-222222222222}";
constexpr const char* kO1 = "{33333333-3333-3333-3333-333333333333}";
constexpr const char* kL1 = "{44444444-4444-4444-4444-444444444444}";
constexpr const char* kN1 = "{55555555-5555-5555-5555-555555555555}";

class Standalone : public ProfileMachine {
 protected:
  void Shape(tqn::sandbox::machine_builder& b) override {
    b.msi_product(kF1, kFamily).msi_product(kO1, kOutlook).msi_product(kF2, kFamily);
    b.msi_product(kL1, kLync).msi_product(kN1, kNotes, kB);
  }
  void SetUp() override {
    ProfileMachine::SetUp();
    orva_cleaner::ReleaseMSICleaner();
  }
  void TearDown() override {
    orva_cleaner::ReleaseMSICleaner();
    for (auto& p : started_) {
      if (!p->ended()) p->send_signal(9);
      p->wait(5000);
    }
    ProfileMachine::TearDown();
  }
  // The product codes MsiConfigureProductA was asked to remove, in order, with their results.
  std::vector<std::string> Configured() {
    std::vector<std::string> out;
    const std::string log = tqn::test::read_file(root_ + "/msi.log");
    size_t pos = 0;
    while ((pos = log.find("MsiConfigureProductA\t", pos)) != std::string::npos) {
      pos += 21;
      const size_t end = log.find('\n', pos);
      const std::string line = log.substr(pos, end - pos);
      out.push_back(line.substr(0, 38) + " " + line.substr(line.rfind('\t') + 1));
    }
    return out;
  }
  // Starts the sandbox program as C:\Apps\<name> with one visible window.
  std::shared_ptr<plat::process::process> Start(const std::string& folder, const std::string& name, bool refuse) {
    const std::wstring path = W(folder + "\\" + name);
    EXPECT_TRUE(tqn::test::write_file(ws::map_path(path), tqn::test::read_file(SANDBOX_PROGRAM)));
    tqn::test::env_pin windows("SANDBOX_WINDOWS", "v:cleaner-test");
    tqn::test::env_pin close("SANDBOX_ON_CLOSE", refuse ? "ignore" : nullptr);
    tqn::test::env_pin query("SANDBOX_QUERY_END_SESSION", refuse ? "0" : nullptr);
    ws::launched_process lp;
    EXPECT_TRUE(ws::create_process(path, L"\"" + path + L"\"", &lp));
    if (lp.handle) started_.push_back(lp.handle);
    installer::CMainWindowIterator it(lp.pid);
    EXPECT_TRUE(tqn::test::wait_until([&] { return it.First() != 0; }));
    return lp.handle;
  }
  std::vector<std::shared_ptr<plat::process::process>> started_;
};

TEST_F(Standalone, SwitchesMatchAsPlainSubstrings) {
  struct Case {
    const wchar_t* line;
    bool lync, outlook, notes, data;
  } cases[] = {
      {nullptr, false, false, false, false},
      {L"/keep_lync_plugin", true, false, false, false},
      {L"/keep_outlook_plugin", false, true, false, false},
      {L"/keep_notes_plugin", false, false, true, false},
      {L"/keep_data", false, false, false, true},
      {L"x /keep_data_and_more", false, false, false, true},
      {L"/KEEP_DATA /Keep_Lync_Plugin", false, false, false, false},
      {L"/keep_notes_plugin/keep_outlook_plugin", false, true, true, false},
  };
  for (const Case& c : cases) {
    OrvaCleanerInstance cleaner;
    cleaner.InitWith(c.line);
    const std::string what = c.line ? plat::text::wide_to_utf8(c.line) : "null";
    EXPECT_EQ(cleaner.keep_lync_plugin(), c.lync) << what;
    EXPECT_EQ(cleaner.keep_outlook_plugin(), c.outlook) << what;
    EXPECT_EQ(cleaner.keep_notes_plugin(), c.notes) << what;
    EXPECT_EQ(cleaner.keep_data(), c.data) << what;
  }
  EXPECT_TRUE(Logged("[OrvaCleanerInstance::InitWith] Commandline is NA HasAdminPrivilege:1"));
  EXPECT_TRUE(Logged("[OrvaCleanerInstance::InitWith] Commandline is /keep_data HasAdminPrivilege:1"));
}

TEST_F(Standalone, KeptPluginsStayAndASecondRunTriesTheRemovedCodesAgain) {
  {
    OrvaCleanerInstance cleaner;
    cleaner.InitWith(L"/keep_outlook_plugin /keep_lync_plugin /keep_notes_plugin");
    cleaner.DoClean();
  }
  EXPECT_EQ(Configured(), (std::vector<std::string>{std::string(kF1) + " 0", std::string(kF2) + " 0"}));
  EXPECT_TRUE(Logged("[OrvaCleanerInstance::DoClean] UninstallMSI return:1"));
  for (const ws::msi_product& p : ws::msi_products()) {
    const bool family = p.upgrade_code == W(kFamily);
    EXPECT_EQ(p.state, family ? ws::INSTALLSTATE_ABSENT : ws::INSTALLSTATE_DEFAULT) << p.product_code;
  }
  {
    // The same process's list keeps the removed codes: they are tried again and fail.
    OrvaCleanerInstance cleaner;
    cleaner.InitWith(nullptr);
    cleaner.DoClean();
  }
  const std::vector<std::string> configured = Configured();
  ASSERT_EQ(configured.size(), 7u);
  EXPECT_EQ(configured[2], std::string(kF1) + " 1605");
  EXPECT_EQ(configured[3], std::string(kF2) + " 1605");
  EXPECT_EQ(configured[4], std::string(kO1) + " 0");
  EXPECT_EQ(configured[5], std::string(kL1) + " 0");
  EXPECT_EQ(configured[6], std::string(kN1) + " 0");
  EXPECT_TRUE(Logged("[OrvaCleanerInstance::DoClean] UninstallMSI return:0"));
}

TEST_F(Standalone, NoRelatedProductLeavesTheListEmpty) {
  ASSERT_TRUE(ws::write_msi_products({}));
  orva_cleaner::CMSICleaner msi;
  EXPECT_FALSE(msi.CollectProducts(false, false, false));
  EXPECT_TRUE(msi.products().empty());
  EXPECT_TRUE(msi.UninstallMSI());
  const std::string log = tqn::test::read_file(root_ + "/msi.log");
  EXPECT_NE(log.find(std::string("MsiEnumRelatedProductsA\t") + kNotes + "\t0\t259"), std::string::npos);
  EXPECT_NE(log.find("MsiSetInternalUI\t64\t"), std::string::npos);
}

TEST_F(Standalone, RefusingProgramIsClosedWaitedForAndEndedLowerCaseNameIsNot) {
  auto refusing = Start("C:\\Apps", "Larkel.exe", true);
  auto other = Start("C:\\Apps2", "larkel.exe", false);
  plat::clock::fake_clock clock;
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread t([&] {
    ok = KillOrvaProcesses();
    done = true;
  });
  // Time runs only once the program has taken its WM_CLOSE, so the 2 s wait never ends
  // before the close could be seen.
  const std::string close_record = "message\t" + std::to_string(refusing->id()) + "\t16\t";
  auto closed = [&] { return tqn::test::read_file(root_ + "/programs.log").find(close_record) != std::string::npos; };
  EXPECT_TRUE(tqn::test::wait_until([&] {
    if (!done && closed()) clock.advance_ms(100);
    return done.load();
  }, 60));
  t.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(tqn::test::wait_until([&] { return refusing->ended(); }));
  int code = -1;
  ASSERT_TRUE(refusing->exit_code(&code));
  EXPECT_EQ(code, 128 + 9);
  EXPECT_FALSE(other->ended());
  const std::string log = Log();
  EXPECT_NE(log.find("Doesn't want to quit."), std::string::npos);
  EXPECT_NE(log.find("EXE Name:Larkel.exe Kill Success:1"), std::string::npos);
  EXPECT_EQ(log.find("EXE Name:larkel.exe"), std::string::npos);
  // It was sent WM_CLOSE although it refused the end-session query.
  EXPECT_TRUE(closed());
}

}  // namespace
}  // namespace profile_test

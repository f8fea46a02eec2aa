// The module's system services: the version text for every branch of the identity, the idle
// time and its wrap, the auto-start value, the restart (never of this machine) and the desktop
// shortcut as a desktop entry.
#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kestrinptappmodule/PTApp/OrvaSystemUtil.h"
#include "media/engine/gpu_info.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"
#include "outside/media/media_module.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace reg = plat::registry;

namespace {

// Used under both current_user and local_machine, since the auto-start check looks in either root.
constexpr char kTestRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Stores the text as UTF-16LE with its two-byte terminator counted in the size, so "11111" takes
// 12 bytes. The ASSERTs need a void function, and a failed one leaves only this helper; the
// calling test runs on.
void SetText(reg::hive root, const char* path, const char* name, const std::string& utf8,
             uint32_t access = reg::key_all_access) {
  reg::key_t key;
  ASSERT_EQ(reg::create_key(root, path, access, &key, nullptr), reg::ok);
  const std::string bytes = plat::text::utf8_to_utf16le(utf8) + std::string(2, '\0');
  ASSERT_EQ(reg::set_value(key, name, reg::reg_sz, bytes.data(), bytes.size()), reg::ok);
  reg::close_key(&key);
}

// A key that can't be opened counts as nothing to remove, and the result of the delete is not
// looked at, so this may run whether or not a value was set.
void Remove(reg::hive root, const char* path, const char* name,
            uint32_t access = reg::key_all_access) {
  reg::key_t key;
  if (reg::open_key(root, path, access, &key) != reg::ok) return;
  reg::delete_value(key, name);
  reg::close_key(&key);
}

// The reported version starts equal to the real one; a test that needs the two to differ
// overwrites it afterwards.
plat::os::identity_t Identity(uint32_t major, uint32_t minor, uint32_t build, uint8_t product,
                              uint16_t arch) {
  plat::os::identity_t id;
  id.version = {major, minor, build};
  id.reported = id.version;
  id.product_type = product;
  id.architecture = arch;
  return id;
}

std::string W8(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.str()); }

class SystemUtilTest : public ::testing::Test {
 protected:
  // Clears the build values in the 64-bit view only. A test that writes one in the default view
  // has to remove it itself.
  void TearDown() override {
    Remove(reg::hive::local_machine, kVersionKey, "CurrentBuildNumber",
           reg::key_all_access | reg::key_wow64_64);
    Remove(reg::hive::local_machine, kVersionKey, "CurrentBuild",
           reg::key_all_access | reg::key_wow64_64);
    Remove(reg::hive::current_user, kTestRunKey, "Orva");
    Remove(reg::hive::local_machine, kTestRunKey, "Orva");
  }
};

// Each row pins an identity, sets at most one of the two build values and compares the whole text,
// including the space some names carry before the semicolon.
TEST_F(SystemUtilTest, VersionTextForEveryIdentity) {
  using plat::os::kArchAmd64;
  using plat::os::kServer;
  using plat::os::kWorkstation;
  struct Case {
    plat::os::identity_t id;
    std::string build_number, build;  // registry values (64-bit view); empty: none
    std::string want;
  };
  // The two versions differ on purpose: the row wants "Windows 10+ 9200", so the name follows the
  // real version 10.0, while the build without a registry value comes from the reported 6.2.9200.
  plat::os::identity_t reported_8 = Identity(10, 0, 19045, kWorkstation, kArchAmd64);
  reported_8.reported = {6, 2, 9200};
  // Same version, product and architecture as the plain Server 2003 row, so the flag alone
  // accounts for the added R2.
  plat::os::identity_t r2 = Identity(5, 2, 3790, kServer, plat::os::kArchX86);
  r2.server_r2 = true;
  // Platform 0 decides the name here, and no version or build appears in the text.
  plat::os::identity_t win32s = Identity(3, 1, 0, kWorkstation, plat::os::kArchX86);
  win32s.platform_id = 0;
  // The last two rows separate an architecture known as unknown, which prints "unknown", from a
  // number without a name, 7, which leaves nothing after the semicolon.
  const Case cases[] = {
      {Identity(10, 0, 19045, kWorkstation, kArchAmd64), "19045", "", "Windows 10+ 19045;amd64"},
      {Identity(10, 0, 19045, kWorkstation, kArchAmd64), "", "22631", "Windows 10+ 22631;amd64"},
      {reported_8, "", "", "Windows 10+ 9200;amd64"},
      {Identity(6, 3, 9600, kWorkstation, kArchAmd64), "", "", "Windows 9+;amd64"},
      {Identity(6, 1, 7601, kWorkstation, kArchAmd64), "", "", "Windows 7;amd64"},
      {Identity(6, 1, 7601, kServer, kArchAmd64), "", "", "Windows Server 2008 R2;amd64"},
      {Identity(6, 0, 6002, kServer, kArchAmd64), "", "", "Windows Server 2008;amd64"},
      {Identity(6, 2, 9200, kWorkstation, plat::os::kArchX86), "", "", "Windows 8;x86"},
      {r2, "", "", "Windows Server 2003 R2;x86"},
      {Identity(5, 2, 3790, kWorkstation, kArchAmd64), "", "",
       "Windows XP Professional x64 Edition ;amd64"},
      {Identity(5, 2, 3790, kServer, plat::os::kArchX86), "", "", "Windows Server 2003;x86"},
      {Identity(5, 1, 2600, kWorkstation, plat::os::kArchX86), "", "", "Microsoft Windows XP ;x86"},
      {win32s, "", "", "Microsoft Win32s ;x86"},
      {Identity(10, 0, 19045, kWorkstation, plat::os::kArchUnknown), "19045", "",
       "Windows 10+ 19045;unknown"},
      {Identity(10, 0, 19045, kWorkstation, 7), "19045", "", "Windows 10+ 19045;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Drops the build values of the row before. Without this the third row would find the second
    // row's 22631 instead of falling back to 9200.
    TearDown();
    // The flag selects the 64-bit view, the one the version text reads its build from.
    const uint32_t v64 = reg::key_all_access | reg::key_wow64_64;
    if (!c.build_number.empty()) {
      SetText(reg::hive::local_machine, kVersionKey, "CurrentBuildNumber", c.build_number, v64);
    }
    if (!c.build.empty()) SetText(reg::hive::local_machine, kVersionKey, "CurrentBuild", c.build, v64);
    // Lives until the end of this pass, so each row sees its own identity.
    plat::os::scoped_identity pin(c.id);
    Jvt::CStringW text;
    EXPECT_TRUE(GetOSVersionText(&text));
    EXPECT_EQ(W8(text), c.want);
  }
}

TEST_F(SystemUtilTest, BuildInTheDefaultViewIsNotRead) {
  // A 32-bit view value is not the system's build.
  SetText(reg::hive::local_machine, kVersionKey, "CurrentBuildNumber", "11111");
  // The pinned build 19045 differs from the stored 11111, so the text shows which of the two was
  // used.
  plat::os::identity_t id = Identity(10, 0, 19045, plat::os::kWorkstation, plat::os::kArchAmd64);
  plat::os::scoped_identity pin(id);
  Jvt::CStringW text;
  EXPECT_TRUE(GetOSVersionText(&text));
  EXPECT_EQ(W8(text), "Windows 10+ 19045;amd64");
  // TearDown clears this name only in the 64-bit view; left here, the value would outlive the
  // test.
  Remove(reg::hive::local_machine, kVersionKey, "CurrentBuildNumber");
}

TEST_F(SystemUtilTest, VersionTests) {
  {
    plat::os::scoped_identity pin(Identity(10, 0, 19045, plat::os::kWorkstation, 9));
    EXPECT_TRUE(IsWindows10OrLater());
    EXPECT_TRUE(IsWindowsVersionAtLeast(1));
  }
  {
    plat::os::scoped_identity pin(Identity(6, 0, 6002, plat::os::kWorkstation, 9));
    EXPECT_FALSE(IsWindows10OrLater());
    // The argument is not a major version number: 6.0 passes for 0 and fails for 1, while 10.0
    // passes for 1.
    EXPECT_TRUE(IsWindowsVersionAtLeast(0));
    EXPECT_FALSE(IsWindowsVersionAtLeast(1));
  }
}

TEST_F(SystemUtilTest, IdleTimeFromTheLastInput) {
  plat::clock::fake_clock clock(100000);
  {
    plat::os::scoped_last_input input(40000);
    // The result is the plain tick difference, 100000 - 40000 = 60000, with no division by 1000.
    EXPECT_EQ(GetSystemIdleSeconds(), 60000u);
  }
  {
    clock.set_tick_ms(0x100000005ull);  // the 32-bit tick wrapped to 5
    plat::os::scoped_last_input input(0xFFFFFFF0u);
    // 15 ticks from 0xFFFFFFF0 up to 0xFFFFFFFF plus the 5 after the wrap make 20. A plain
    // unsigned 32-bit subtraction would give 21, so replacing the calculation with one changes
    // this result.
    EXPECT_EQ(GetSystemIdleSeconds(), 20u);
  }
  {
    // The tick still ends in 5, so a last input of 0 taken as valid would not give 0. With false
    // as second argument the idle time is 0 whatever the clock says.
    plat::os::scoped_last_input input(0, false);
    EXPECT_EQ(GetSystemIdleSeconds(), 0u);
  }
}

TEST_F(SystemUtilTest, AutoStartValue) {
  EXPECT_FALSE(IsAutoStartRegistered());
  // The program name is found in any letter case, behind a folder and in front of arguments.
  SetText(reg::hive::current_user, kTestRunKey, "Orva", "C:\\PROGRAM FILES\\LARKEL.EXE -x");
  EXPECT_TRUE(IsAutoStartRegistered());
  // 255 characters are too long to count.
  SetText(reg::hive::current_user, kTestRunKey, "Orva", std::string(245, 'a') + "Larkel.exe");
  EXPECT_FALSE(IsAutoStartRegistered());
  // 244 characters and the 10 of the program name make 254, the longest value that still counts;
  // the row above has one more.
  SetText(reg::hive::current_user, kTestRunKey, "Orva", std::string(244, 'a') + "Larkel.exe");
  EXPECT_TRUE(IsAutoStartRegistered());
  SetText(reg::hive::current_user, kTestRunKey, "Orva", "other.exe");
  EXPECT_FALSE(IsAutoStartRegistered());

  // The machine's value is asked when the user has none.
  Remove(reg::hive::current_user, kTestRunKey, "Orva");
  SetText(reg::hive::local_machine, kTestRunKey, "Orva", "D:\\x\\larkel.exe");
  EXPECT_TRUE(IsAutoStartRegistered());
  // Has to go before RegisterAutoStart, or the next check could succeed on the machine's value
  // alone.
  Remove(reg::hive::local_machine, kTestRunKey, "Orva");

  ASSERT_TRUE(RegisterAutoStart());
  EXPECT_TRUE(IsAutoStartRegistered());
  reg::key_t key;
  // Reading from current_user shows that the registration is written for the user, not for the
  // machine.
  ASSERT_EQ(reg::open_key(reg::hive::current_user, kTestRunKey, reg::key_read, &key), reg::ok);
  std::string value;
  ASSERT_EQ(reg::query_string(key, "Orva", 4096, &value), reg::ok);
  reg::close_key(&key);
  // The value is the bare path, without quotes or arguments.
  EXPECT_EQ(value, plat::paths::program_dir() + "\\Larkel.exe");
}

TEST_F(SystemUtilTest, RestartIsRecordedAndNeverDone) {
  // The list of requests may already hold some from elsewhere in the process, so the test counts
  // from here.
  const size_t before = plat::os::restart_requests().size();
  EXPECT_FALSE(RestartComputer());  // refused by default
  {
    plat::os::scoped_restart_answer accept(true);
    EXPECT_TRUE(RestartComputer());
  }
  const auto requests = plat::os::restart_requests();
  // The refused request is recorded as well as the accepted one: the first lands at index before,
  // the second at the back.
  ASSERT_EQ(requests.size(), before + 2);
  EXPECT_TRUE(requests.back().force);
  EXPECT_TRUE(requests.back().accepted);
  EXPECT_FALSE(requests[before].accepted);
}

TEST_F(SystemUtilTest, DesktopShortcutIsADesktopEntry) {
  Jvt::CStringW path;
  ASSERT_TRUE(GetDesktopShortcutPath(&path));
  const std::string file = W8(path);
  // The file name is compared as UTF-8 bytes. A hex escape takes in every hex digit that follows
  // it, and the dot ends the last one here; a letter from a to f in its place would be swallowed.
  EXPECT_EQ(plat::paths::file_name(file), "Wenlor\xE8\xA7\x86\xE9\xA2\x91\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4.lnk");
  EXPECT_EQ(plat::paths::dir_name(file), W8(Jvt::CFileName::GetSpecialFolder(9)));
  ASSERT_TRUE(InstallDesktopShortcut());

  // Python's configparser reads the entry's group.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.RawConfigParser(interpolation=None)\nc.optionxform=str\n"
      "c.read(sys.argv[1],encoding='utf-8')\ng=c['Desktop Entry']\n"
      "print(g['Exec']);print(g['Name']);print(g['X-AppUserModelID'])\n";
  // The script turns interpolation off so that a percent sign is read as it stands, and keeps the
  // case of keys, so that an entry spelled "exec" would not pass for "Exec".
  const std::string py = tqn::test::tmp_path("read_entry.py");
  ASSERT_TRUE(tqn::test::write_file(py, script));
  const std::string out = tqn::test::tmp_path("entry.txt");
  // The single quotes keep the shell from splitting the shortcut's path; the output goes to a file
  // because system returns only a status.
  const std::string cmd = std::string(PARLANE_PYTHON) + " " + py + " '" + file + "' > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // One line for each print of the script: Exec holds the program path inside double quotes, then
  // come the name and the application ID.
  const std::string want = "\"" + plat::paths::program_path() + "\"\nLarkel\nDovena.Larkel\n";
  EXPECT_EQ(tqn::test::read_file(out), want);

  // Installing also leaves a mark in the user's registry, checked here by type and raw bytes.
  reg::key_t key;
  ASSERT_EQ(reg::open_key(reg::hive::current_user, "Software\\Larkel\\PerInstall", reg::key_read,
                          &key),
            reg::ok);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(reg::query_value(key, "InstalledShortcut", &type, &data), reg::ok);
  reg::close_key(&key);
  EXPECT_EQ(type, reg::reg_dword);
  // The number 1 as a little-endian DWORD.
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 0, 0, 0}));
}


// A media module with fixed answers; a brand may fill its whole buffer without a terminator.
class FixedMedia final : public Jvt::IJvtMessageQueueClient, public tqn_media_client_it {
 public:
  // Only the return value of GetSystemInfo depends on this. The numbers are filled in either way,
  // so a caller has to heed the result to fail.
  bool answers = true;
  std::string cpu = "Cpu X";
  void AsyncMessageReceived(const char*, void*, void*) override {}
  int SyncMessageReceived(const char*, void*, const Jvt::JvtMQ_Msg*, void*) override { return 0; }
  const char* GetModuleID() override { return outside::media::kMediaModuleId; }
  // The cast comes before the conversion to void*: with two base classes the media interface may
  // lie at another address than the object, and the caller gets back only an untyped pointer.
  void* QueryInterfaceByClassID(const char* id) override {
    return std::strcmp(id, outside::media::kMediaClientClassId) == 0
               ? static_cast<tqn_media_client_it*>(this)
               : nullptr;
  }
  bool GetSystemInfo(uint32_t* cores, float* ghz, uint32_t* mb) override {
    *cores = 8;
    *ghz = 2.5f;
    *mb = 16384;
    return answers;
  }
  bool GetCpuBrand(char* out, uint32_t size) override {
    std::memset(out, 'c', size);  // no terminator: the reader stops within the buffer
    // Copies the string's own terminator if it fits: "Cpu X" takes 6 bytes, while 300 characters
    // fill the buffer to its last byte and leave none.
    std::memcpy(out, cpu.data(), std::min<size_t>(cpu.size() + 1, size));
    return true;
  }
  bool GetGpuBrand(char* out, uint32_t size) override {
    std::snprintf(out, size, "%s", "Gpu Y");
    return true;
  }
};

TEST(MediaSystemInfo, TextOfTheMediaModule) {
  Jvt::CStringW text;
  EXPECT_FALSE(GetMediaSystemInfo(&text));  // no module
  FixedMedia media;
  // The service is given the address of a local object, so it must be unregistered before the test
  // returns. The checks after this are EXPECTs, which don't leave early.
  ASSERT_TRUE(JvtMQ_GetService()->RegisterModule(&media));
  EXPECT_TRUE(GetMediaSystemInfo(&text));
  EXPECT_EQ(text.str(), L"CPU Core:8 Frenquency:2.5 G Memory size:16384MB CPU Brand:Cpu X GPU "
                        L"Brand:Gpu Y clientType=OrvaRooms");
  media.cpu = std::string(300, 'z');
  EXPECT_TRUE(GetMediaSystemInfo(&text));
  // The labels on both sides pin the length: exactly 255 of the 300 characters, neither more nor
  // fewer.
  EXPECT_NE(text.Find((L" CPU Brand:" + std::wstring(255, L'z') + L" GPU Brand:").c_str()), -1)
      << plat::text::wide_to_utf8(text.str());
  media.answers = false;
  EXPECT_FALSE(GetMediaSystemInfo(&text));
  // Modules are removed by ID, which FixedMedia shares with the module of the next test.
  JvtMQ_GetService()->UnregisterModule(outside::media::kMediaModuleId);
}

TEST(MediaSystemInfo, StandInDescribesThisMachine) {
  // What the text must say, read here on its own: processors and the first frequency of
  // /proc/cpuinfo, sysinfo's memory, the engine's CPU brand and first adapter.
  std::ifstream f("/proc/cpuinfo");
  uint32_t cores = 0;
  // Negative means no frequency seen yet, so only the first "cpu MHz" line is taken; if there is
  // none, the text shows 0.
  double mhz = -1;
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("processor", 0) == 0) ++cores;
    if (line.rfind("cpu MHz", 0) == 0 && mhz < 0) mhz = std::stod(line.substr(line.find(':') + 1));
  }
  struct sysinfo si {};
  ASSERT_EQ(::sysinfo(&si), 0);
  std::string cpu;
  // A failed read must leave an empty brand in the expected text, not a partial one.
  if (!Pelam::ReadCpuBrand(&cpu)) cpu.clear();
  Pelam::CGpuInfo gpu;
  ASSERT_TRUE(gpu.StartGpuQuery());
  const std::string gpuName = gpu.Adapters().empty() ? "" : gpu.Adapters().front().description;
  // The frequency is streamed as a float in GHz, so 2400 MHz prints as 2.4. Memory is widened to
  // 64 bits before multiplying by the unit, and brands are cut to 255 bytes before they become
  // wide text.
  std::wostringstream want;
  want << L"CPU Core:" << cores << L" Frenquency:" << static_cast<float>(mhz < 0 ? 0 : mhz / 1000.0)
       << L" G Memory size:"
       << static_cast<uint32_t>(static_cast<uint64_t>(si.totalram) * si.mem_unit / (1024 * 1024))
       << L"MB CPU Brand:" << plat::text::utf8_to_wide(cpu.substr(0, 255)) << L" GPU Brand:"
       << plat::text::utf8_to_wide(gpuName.substr(0, 255)) << L" clientType=OrvaRooms";

  outside::media::MediaModule media;
  ASSERT_TRUE(JvtMQ_GetService()->RegisterModule(&media));
  Jvt::CStringW text;
  EXPECT_TRUE(GetMediaSystemInfo(&text));
  EXPECT_EQ(text.str(), want.str());
  JvtMQ_GetService()->UnregisterModule(outside::media::kMediaModuleId);
}

TEST(MediaSystemInfo, CpuInfoText) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t cores;
    float ghz;
  };
  // The first row has two frequencies and wants 2.4, from the first processor's 2400 MHz. Text
  // without a processor line fails, while a missing frequency does not.
  const Row rows[] = {
      {"processor\t: 0\ncpu MHz\t\t: 2400.000\nprocessor\t: 1\ncpu MHz\t\t: 3000.5\n", true, 2,
       2.4f},
      {"processor : 0\n", true, 1, 0.0f},  // no frequency line (some ARM kernels)
      {"model name : x\n", false, 0, 0.0f},
      {"", false, 0, 0.0f},
  };
  for (const Row& r : rows) {
    uint32_t cores = 0;
    // Starts at a value no row expects, so the 0 for a missing frequency must have been written by
    // the parser.
    float ghz = -1;
    EXPECT_EQ(outside::media::ParseCpuInfo(r.text, &cores, &ghz), r.ok) << r.text;
    // For text that fails, the outputs are left unchecked.
    if (r.ok) {
      EXPECT_EQ(cores, r.cores) << r.text;
      EXPECT_FLOAT_EQ(ghz, r.ghz) << r.text;
    }
  }
}

}  // namespace

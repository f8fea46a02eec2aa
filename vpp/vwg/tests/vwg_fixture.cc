/*
 * Gives the OpenCL suites their surroundings: the driver behind the module name "OpenCL", a log of
 * reported texts, the registry switch and a platform whose worker has finished. The choice of
 * driver is process-wide, and TearDown puts the system's back after each test. The switch is not
 * restored there, so a test that sets it has to remove it.
 */
#include "vpp/vwg/tests/vwg_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/module/module.h"
#include "platform/registry/registry.h"

// The OpenCL runtime and its compiler keep caches and pools for the life of the process; those
// are theirs, not leaks of the layer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpocl\nleak:libOpenCL\nleak:libLLVM\nleak:libclang-cpp\nleak:pocl\n";
}
// The runtime's threads change their signal stacks themselves.
extern "C" const char* __asan_default_options() { return "use_sigaltstack=0"; }
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpocl\nrace:libOpenCL\nrace:libLLVM\nrace:libclang-cpp\n"
         "deadlock:libpocl\nmutex:libpocl\nsignal:libpocl\nthread:libpocl\n"
         "called_from_lib:libpocl.so.2\ncalled_from_lib:libLLVM-15.so.1\n";
}

namespace vwg_test {

namespace {

// The runtime compiles each program once per build tree, not once per test process.
struct CacheDir {
  // Runs before main, so the variable is set before a test loads the runtime; the 1 overwrites a
  // value from the environment.
  CacheDir() { ::setenv("POCL_CACHE_DIR", VWG_POCL_CACHE, 1); }
} g_cache_dir;

}  // namespace

int32_t EventSink::OnEvent(int type, void* data) {
  if (type != kEventTypeText || data == nullptr) return 0;
  const auto* rec = static_cast<const hvqEventRecord*>(data);
  std::lock_guard<std::mutex> lock(mu_);
  // The length is bounded by the array, so a text that fills it without a terminator is not read
  // past its end.
  texts_.emplace_back(rec->text, strnlen(rec->text, sizeof rec->text));
  return 0;
}

// Returns a copy made under the lock, so the caller can walk it while more events arrive.
std::vector<std::string> EventSink::Texts() {
  std::lock_guard<std::mutex> lock(mu_);
  return texts_;
}

bool EventSink::Has(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& t : texts_) {
    if (t == text) return true;
  }
  return false;
}

std::string EventSink::Find(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& t : texts_) {
    // A text shorter than the prefix does not match; an empty prefix matches the first text.
    if (t.compare(0, prefix.size(), prefix) == 0) return t;
  }
  return "";
}

void EventSink::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  texts_.clear();
}

// The substitution is renewed on each call because TearDown removes it, while the instance is
// looked up once per process and a null result is kept too.
vwgPersona* UsePersona() {
  plat::module::testing::reset();
  plat::module::testing::substitute("OpenCL", VWG_PERSONA);
  static vwgPersona* persona = [] {
    // One reference of the suite's own keeps the driver (and its log) across platforms.
    plat::module::module_handle m = plat::module::load("OpenCL");
    if (m == nullptr) return static_cast<vwgPersona*>(nullptr);
    auto get = reinterpret_cast<vwgPersona* (*)()>(plat::module::symbol(m, "vwgPersonaInstance"));
    return get != nullptr ? get() : nullptr;
  }();
  if (persona != nullptr) persona->Reset();
  return persona;
}

void UseSystemOpenCL() { plat::module::testing::reset(); }

namespace {
plat::registry::key_t SwitchKey() {
  plat::registry::key_t key;
  bool created = false;
  plat::registry::create_key(plat::registry::hive::current_user, "Software\\orvanet",
                             plat::registry::key_all_access, &key, &created);
  return key;
}
}  // namespace

void SetSwitch(const char* text) {
  plat::registry::key_t key = SwitchKey();
  // The length counts the terminator: "0" is stored as 2 bytes.
  plat::registry::set_value(key, "VwgEnable", plat::registry::reg_sz, text, std::strlen(text) + 1);
}

void SetSwitchDword(uint32_t value) {
  plat::registry::key_t key = SwitchKey();
  plat::registry::set_value(key, "VwgEnable", plat::registry::reg_dword, &value, sizeof value);
}

void RemoveSwitch(bool remove_key) {
  if (remove_key) {
    plat::registry::delete_key(plat::registry::hive::current_user, "Software\\orvanet",
                               plat::registry::key_all_access);
    return;
  }
  plat::registry::key_t key = SwitchKey();
  plat::registry::delete_value(key, "VwgEnable");
}

// When platform is null no worker was waited for and worker keeps its initial 0, so a test checks
// platform first. Releasing the platform is left to the test.
Made MakePlatform(EventSink* sink) {
  Made m;
  vwgPlatformParams params;
  params.eventSink = sink;
  vwgPlatform* p = ns_vwg::CreatePlatform(&m.created, &params);
  m.platform = dynamic_cast<ns_vwg::vwgPlatformImp*>(p);
  if (m.platform != nullptr) m.worker = m.platform->WaitForWorker();
  return m;
}

void OpenClTest::TearDown() {
  if (HasFailure()) {
    const std::string command = std::string(VWG_CLINFO) + " 2>&1 | head -60";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "clinfo failed\n");
  }
  UseSystemOpenCL();
}

}  // namespace vwg_test

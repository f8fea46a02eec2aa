// Shared pieces of the OpenCL layer's suites: the event sink, the simulated GPU driver in place
// of "OpenCL", the switch in the registry and platform creation with the worker's result.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/opencl/persona.h"
#include "vpp/vwg/vwg_layer.h"

namespace vwg_test {

// Records the texts the layer reports (event type 1).
class EventSink : public hvqIEventCallBack {
 public:
  int32_t OnEvent(int type, void* data) override;
  std::vector<std::string> Texts();
  bool Has(const std::string& text);
  // The first text that begins with the prefix, or "".
  std::string Find(const std::string& prefix);
  void Clear();

 private:
  std::mutex mu_;
  std::vector<std::string> texts_;
};

// Puts the simulated driver in place of "OpenCL" (default answers, empty log) and returns it;
// it stays loaded for the rest of the process.
vwgPersona* UsePersona();
// Back to the system's loader and runtime.
void UseSystemOpenCL();
// "VwgEnable" under the current user's key: a REG_SZ text, a REG_DWORD, or removed.
void SetSwitch(const char* text);
void SetSwitchDword(uint32_t value);
void RemoveSwitch(bool remove_key);

struct Made {
  ns_vwg::vwgPlatformImp* platform = nullptr;
  hvq::Result created = 0;  // CreatePlatform's status
  hvq::Result worker = 0;   // the worker routine's result
};
// Creates a platform on the sink and waits for its worker.
Made MakePlatform(EventSink* sink);

// Every suite: prints clinfo when a test failed (what runtime the machine had).
class OpenClTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

}  // namespace vwg_test

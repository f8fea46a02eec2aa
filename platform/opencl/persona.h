// A simulated OpenCL driver for tests of the GPU path: a shared library that exports the OpenCL
// 1.2 entry points the layer resolves, forwards each to the system's OpenCL loader (on this
// machine the CPU runtime) and answers as an accepted GPU of the layer's list: a GPU device
// type, the vendor, name, driver version, compute units, extensions, OpenCL C version and
// address bits set below. It is never installed; suites load it in place of "OpenCL" through
// plat::module's test hooks and steer it through vwgPersonaInstance().
//
// Hooks: fail a named call with a code, replace a program image, script the build log, report a
// chosen profiling duration (so that the layer's watchdogs see simulated time, never the CPU's
// run times), call back at each enqueue, and record every call. At 32 address bits it records
// the images given to clCreateProgramWithBinary and fails that call (the CPU runtime could not
// build them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class vwgPersona {
 public:
  enum Text { kVendor, kDeviceName, kDriverVersion, kCVersion, kExtensions };
  enum Number { kComputeUnits, kAddressBits, kDurationNs };

  // The default answers, no hooks, an empty log.
  virtual void Reset() = 0;
  virtual void SetText(Text what, const std::string& text) = 0;
  virtual void SetNumber(Number what, uint64_t value) = 0;
  // The named entry fails with `code` (0 ends it) without reaching the runtime. A device query
  // alone is named "clGetDeviceInfo:0x<param>" (as the log shows it).
  virtual void FailCall(const std::string& name, int32_t code) = 0;
  // The image of the n-th clCreateProgramWithBinary call since Reset (from 0) is replaced.
  virtual void ReplaceImage(int n, std::vector<unsigned char> image) = 0;
  // CL_PROGRAM_BUILD_LOG answers this text (empty: the runtime's own log).
  virtual void SetBuildLog(const std::string& log) = 0;
  // Called before each clEnqueueNDRangeKernel is forwarded.
  virtual void SetEnqueueCallback(void (*callback)(void*), void* context) = 0;
  // Every call since Reset, in order: the entry name; for clSetKernelArg "clSetKernelArg:<i>",
  // for clGetDeviceInfo "clGetDeviceInfo:0x<param>".
  virtual std::vector<std::string> CallLog() = 0;
  virtual void ClearCallLog() = 0;
  // Images handed over at 32 address bits.
  virtual std::vector<std::vector<unsigned char>> RecordedImages() = 0;

 protected:
  ~vwgPersona() = default;
};

extern "C" vwgPersona* vwgPersonaInstance();

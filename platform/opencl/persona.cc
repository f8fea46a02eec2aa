// The simulated GPU driver of the OpenCL tests (see persona.h): every entry is logged, may be
// made to fail, and is otherwise forwarded to the system's OpenCL loader, with the answers of
// an accepted GPU put in place of the runtime's own.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/opencl/persona.h"

namespace {

class Persona final : public vwgPersona {
 public:
  Persona() { Reset(); }

  void Reset() override {
    std::lock_guard<std::mutex> lock(mu_);
    texts_[kVendor] = "Intel(R) Corporation";
    texts_[kDeviceName] = "Intel(R) HD Graphics 630";
    texts_[kDriverVersion] = "21.20.0.0";
    texts_[kCVersion] = "OpenCL C 1.2 ";
    texts_[kExtensions] = "";  // the runtime's own, with "cl_khr_spir" added
    numbers_[kComputeUnits] = 24;
    numbers_[kAddressBits] = 64;
    numbers_[kDurationNs] = 1000000;
    fail_.clear();
    images_.clear();
    build_log_.clear();
    callback_ = nullptr;
    callback_context_ = nullptr;
    log_.clear();
    recorded_.clear();
    image_calls_ = 0;
  }
  void SetText(Text what, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    texts_[what] = text;
  }
  void SetNumber(Number what, uint64_t value) override {
    std::lock_guard<std::mutex> lock(mu_);
    numbers_[what] = value;
  }
  void FailCall(const std::string& name, int32_t code) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (code == 0) fail_.erase(name);
    else fail_[name] = code;
  }
  void ReplaceImage(int n, std::vector<unsigned char> image) override {
    std::lock_guard<std::mutex> lock(mu_);
    images_[n] = std::move(image);
  }
  void SetBuildLog(const std::string& log) override {
    std::lock_guard<std::mutex> lock(mu_);
    build_log_ = log;
  }
  void SetEnqueueCallback(void (*callback)(void*), void* context) override {
    std::lock_guard<std::mutex> lock(mu_);
    callback_ = callback;
    callback_context_ = context;
  }
  std::vector<std::string> CallLog() override {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
  }
  void ClearCallLog() override {
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
  }
  std::vector<std::vector<unsigned char>> RecordedImages() override {
    std::lock_guard<std::mutex> lock(mu_);
    return recorded_;
  }

  // Logs the call; the code it must fail with, or 0.
  cl_int Enter(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back(name);
    auto it = fail_.find(name);
    if (it == fail_.end()) it = fail_.find(name.substr(0, name.find(':')));
    return it != fail_.end() ? it->second : 0;
  }
  std::string TextOf(Text what) {
    std::lock_guard<std::mutex> lock(mu_);
    return texts_[what];
  }
  uint64_t NumberOf(Number what) {
    std::lock_guard<std::mutex> lock(mu_);
    return numbers_[what];
  }
  std::string BuildLog() {
    std::lock_guard<std::mutex> lock(mu_);
    return build_log_;
  }
  void Callback() {
    void (*cb)(void*) = nullptr;
    void* ctx = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      cb = callback_;
      ctx = callback_context_;
    }
    if (cb != nullptr) cb(ctx);
  }
  // The image the n-th program creation uses (a replacement when one is set); at 32 address
  // bits the image is recorded and the call must fail.
  bool Image(const unsigned char** data, size_t* size, std::vector<unsigned char>* keep) {
    std::lock_guard<std::mutex> lock(mu_);
    const int n = image_calls_++;
    if (numbers_[kAddressBits] == 32) {
      recorded_.emplace_back(*data, *data + *size);
      return false;
    }
    if (auto it = images_.find(n); it != images_.end()) {
      *keep = it->second;
      *data = keep->data();
      *size = keep->size();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::map<int, std::string> texts_;
  std::map<int, uint64_t> numbers_;
  std::map<std::string, int32_t> fail_;
  std::map<int, std::vector<unsigned char>> images_;
  std::string build_log_;
  void (*callback_)(void*) = nullptr;
  void* callback_context_ = nullptr;
  std::vector<std::string> log_;
  std::vector<std::vector<unsigned char>> recorded_;
  int image_calls_ = 0;
};

Persona& P() {
  static Persona* p = new Persona;  // lives as long as the library
  return *p;
}

// The system's loader, opened by soname.
template <class F>
F Real(const char* name) {
  static void* loader = ::dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  return loader != nullptr ? reinterpret_cast<F>(::dlsym(loader, name)) : nullptr;
}

cl_int Answer(const void* value, size_t size, size_t room, void* out, size_t* size_ret) {
  if (size_ret != nullptr) *size_ret = size;
  if (out != nullptr) {
    if (room < size) return CL_INVALID_VALUE;
    std::memcpy(out, value, size);
  }
  return CL_SUCCESS;
}
cl_int AnswerText(const std::string& text, size_t room, void* out, size_t* size_ret) {
  return Answer(text.c_str(), text.size() + 1, room, out, size_ret);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vwgPersona* vwgPersonaInstance() { return &P(); }

#define FWD(name) Real<decltype(&::name)>(#name)
#define ENTER_INT(name)                                      \
  if (const cl_int code_ = P().Enter(#name); code_ != 0) return code_
#define ENTER_PTR(name, err)                                 \
  if (const cl_int code_ = P().Enter(#name); code_ != 0) {   \
    if ((err) != nullptr) *(err) = code_;                    \
    return nullptr;                                          \
  }

extern "C" {

cl_int clBuildProgram(cl_program p, cl_uint n, const cl_device_id* d, const char* o,
                      void(CL_CALLBACK* cb)(cl_program, void*), void* u) {
  ENTER_INT(clBuildProgram);
  return FWD(clBuildProgram)(p, n, d, o, cb, u);
}
cl_mem clCreateBuffer(cl_context c, cl_mem_flags f, size_t s, void* h, cl_int* e) {
  ENTER_PTR(clCreateBuffer, e);
  return FWD(clCreateBuffer)(c, f, s, h, e);
}
cl_command_queue clCreateCommandQueue(cl_context c, cl_device_id d,
                                      cl_command_queue_properties p, cl_int* e) {
  ENTER_PTR(clCreateCommandQueue, e);
  return FWD(clCreateCommandQueue)(c, d, p, e);
}
cl_context clCreateContextFromType(const cl_context_properties* p, cl_device_type t,
                                   void(CL_CALLBACK* cb)(const char*, const void*, size_t, void*),
                                   void* u, cl_int* e) {
  ENTER_PTR(clCreateContextFromType, e);
  if (t & CL_DEVICE_TYPE_GPU) t = CL_DEVICE_TYPE_ALL;
  return FWD(clCreateContextFromType)(p, t, cb, u, e);
}
cl_kernel clCreateKernel(cl_program p, const char* n, cl_int* e) {
  ENTER_PTR(clCreateKernel, e);
  return FWD(clCreateKernel)(p, n, e);
}
cl_program clCreateProgramWithBinary(cl_context c, cl_uint n, const cl_device_id* d,
                                     const size_t* lengths, const unsigned char** binaries,
                                     cl_int* status, cl_int* e) {
  ENTER_PTR(clCreateProgramWithBinary, e);
  if (n != 1 || lengths == nullptr || binaries == nullptr) {
    return FWD(clCreateProgramWithBinary)(c, n, d, lengths, binaries, status, e);
  }
  const unsigned char* data = binaries[0];
  size_t size = lengths[0];
  std::vector<unsigned char> keep;
  if (!P().Image(&data, &size, &keep)) {
    if (e != nullptr) *e = CL_INVALID_BINARY;
    return nullptr;
  }
  return FWD(clCreateProgramWithBinary)(c, 1, d, &size, &data, status, e);
}
cl_program clCreateProgramWithSource(cl_context c, cl_uint n, const char** s, const size_t* l,
                                     cl_int* e) {
  ENTER_PTR(clCreateProgramWithSource, e);
  return FWD(clCreateProgramWithSource)(c, n, s, l, e);
}
cl_int clEnqueueCopyBuffer(cl_command_queue q, cl_mem a, cl_mem b, size_t x, size_t y, size_t s,
                           cl_uint n, const cl_event* w, cl_event* ev) {
  ENTER_INT(clEnqueueCopyBuffer);
  return FWD(clEnqueueCopyBuffer)(q, a, b, x, y, s, n, w, ev);
}
void* clEnqueueMapBuffer(cl_command_queue q, cl_mem m, cl_bool b, cl_map_flags f, size_t o,
                         size_t s, cl_uint n, const cl_event* w, cl_event* ev, cl_int* e) {
  ENTER_PTR(clEnqueueMapBuffer, e);
  return FWD(clEnqueueMapBuffer)(q, m, b, f, o, s, n, w, ev, e);
}
cl_int clEnqueueNDRangeKernel(cl_command_queue q, cl_kernel k, cl_uint d, const size_t* o,
                              const size_t* g, const size_t* l, cl_uint n, const cl_event* w,
                              cl_event* ev) {
  ENTER_INT(clEnqueueNDRangeKernel);
  P().Callback();
  return FWD(clEnqueueNDRangeKernel)(q, k, d, o, g, l, n, w, ev);
}
cl_int clEnqueueReadBuffer(cl_command_queue q, cl_mem m, cl_bool b, size_t o, size_t s, void* p,
                           cl_uint n, const cl_event* w, cl_event* ev) {
  ENTER_INT(clEnqueueReadBuffer);
  return FWD(clEnqueueReadBuffer)(q, m, b, o, s, p, n, w, ev);
}
cl_int clEnqueueUnmapMemObject(cl_command_queue q, cl_mem m, void* p, cl_uint n,
                               const cl_event* w, cl_event* ev) {
  ENTER_INT(clEnqueueUnmapMemObject);
  return FWD(clEnqueueUnmapMemObject)(q, m, p, n, w, ev);
}
cl_int clEnqueueWriteBuffer(cl_command_queue q, cl_mem m, cl_bool b, size_t o, size_t s,
                            const void* p, cl_uint n, const cl_event* w, cl_event* ev) {
  ENTER_INT(clEnqueueWriteBuffer);
  return FWD(clEnqueueWriteBuffer)(q, m, b, o, s, p, n, w, ev);
}
cl_int clFlush(cl_command_queue q) {
  ENTER_INT(clFlush);
  return FWD(clFlush)(q);
}
cl_int clGetCommandQueueInfo(cl_command_queue q, cl_command_queue_info i, size_t s, void* v,
                             size_t* r) {
  ENTER_INT(clGetCommandQueueInfo);
  return FWD(clGetCommandQueueInfo)(q, i, s, v, r);
}
cl_int clGetContextInfo(cl_context c, cl_context_info i, size_t s, void* v, size_t* r) {
  ENTER_INT(clGetContextInfo);
  return FWD(clGetContextInfo)(c, i, s, v, r);
}
cl_int clGetDeviceIDs(cl_platform_id p, cl_device_type t, cl_uint n, cl_device_id* d,
                      cl_uint* r) {
  ENTER_INT(clGetDeviceIDs);
  // The runtime's device stands in for the GPU.
  if (t & CL_DEVICE_TYPE_GPU) t = CL_DEVICE_TYPE_ALL;
  return FWD(clGetDeviceIDs)(p, t, n, d, r);
}
cl_int clGetDeviceInfo(cl_device_id d, cl_device_info i, size_t s, void* v, size_t* r) {
  char key[40];
  std::snprintf(key, sizeof key, "clGetDeviceInfo:0x%x", static_cast<unsigned>(i));
  if (const cl_int code = P().Enter(key); code != 0) return code;
  Persona& p = P();
  switch (i) {
    case CL_DEVICE_TYPE: {
      const cl_device_type t = CL_DEVICE_TYPE_GPU;
      return Answer(&t, sizeof t, s, v, r);
    }
    case CL_DEVICE_NAME: return AnswerText(p.TextOf(vwgPersona::kDeviceName), s, v, r);
    case CL_DEVICE_VENDOR: return AnswerText(p.TextOf(vwgPersona::kVendor), s, v, r);
    case CL_DRIVER_VERSION: return AnswerText(p.TextOf(vwgPersona::kDriverVersion), s, v, r);
    case CL_DEVICE_OPENCL_C_VERSION: return AnswerText(p.TextOf(vwgPersona::kCVersion), s, v, r);
    case CL_DEVICE_MAX_COMPUTE_UNITS: {
      const cl_uint n = static_cast<cl_uint>(p.NumberOf(vwgPersona::kComputeUnits));
      return Answer(&n, sizeof n, s, v, r);
    }
    case CL_DEVICE_ADDRESS_BITS: {
      const cl_uint n = static_cast<cl_uint>(p.NumberOf(vwgPersona::kAddressBits));
      return Answer(&n, sizeof n, s, v, r);
    }
    case CL_DEVICE_EXTENSIONS: {
      std::string text = p.TextOf(vwgPersona::kExtensions);
      if (text.empty()) {
        size_t size = 0;
        cl_int rc = FWD(clGetDeviceInfo)(d, i, 0, nullptr, &size);
        if (rc != CL_SUCCESS) return rc;
        std::string own(size + 1, '\0');
        rc = FWD(clGetDeviceInfo)(d, i, size, own.data(), nullptr);
        if (rc != CL_SUCCESS) return rc;
        own.resize(std::strlen(own.c_str()));
        if (own.find("cl_khr_spir") == std::string::npos) own += " cl_khr_spir";
        text = own;
      }
      return AnswerText(text, s, v, r);
    }
    default: return FWD(clGetDeviceInfo)(d, i, s, v, r);
  }
}
cl_int clGetPlatformIDs(cl_uint n, cl_platform_id* p, cl_uint* r) {
  ENTER_INT(clGetPlatformIDs);
  return FWD(clGetPlatformIDs)(n, p, r);
}
cl_int clGetPlatformInfo(cl_platform_id p, cl_platform_info i, size_t s, void* v, size_t* r) {
  ENTER_INT(clGetPlatformInfo);
  if (i == CL_PLATFORM_VENDOR) return AnswerText(P().TextOf(vwgPersona::kVendor), s, v, r);
  return FWD(clGetPlatformInfo)(p, i, s, v, r);
}
cl_int clGetProgramBuildInfo(cl_program p, cl_device_id d, cl_program_build_info i, size_t s,
                             void* v, size_t* r) {
  ENTER_INT(clGetProgramBuildInfo);
  if (i == CL_PROGRAM_BUILD_LOG) {
    const std::string log = P().BuildLog();
    if (!log.empty()) return AnswerText(log, s, v, r);
  }
  return FWD(clGetProgramBuildInfo)(p, d, i, s, v, r);
}
cl_int clGetProgramInfo(cl_program p, cl_program_info i, size_t s, void* v, size_t* r) {
  ENTER_INT(clGetProgramInfo);
  return FWD(clGetProgramInfo)(p, i, s, v, r);
}
cl_int clReleaseCommandQueue(cl_command_queue q) {
  ENTER_INT(clReleaseCommandQueue);
  return FWD(clReleaseCommandQueue)(q);
}
cl_int clReleaseContext(cl_context c) {
  ENTER_INT(clReleaseContext);
  return FWD(clReleaseContext)(c);
}
cl_int clReleaseEvent(cl_event e) {
  ENTER_INT(clReleaseEvent);
  return FWD(clReleaseEvent)(e);
}
cl_int clReleaseKernel(cl_kernel k) {
  ENTER_INT(clReleaseKernel);
  return FWD(clReleaseKernel)(k);
}
cl_int clReleaseMemObject(cl_mem m) {
  ENTER_INT(clReleaseMemObject);
  return FWD(clReleaseMemObject)(m);
}
cl_int clReleaseProgram(cl_program p) {
  ENTER_INT(clReleaseProgram);
  return FWD(clReleaseProgram)(p);
}
cl_int clSetKernelArg(cl_kernel k, cl_uint i, size_t s, const void* v) {
  if (const cl_int code = P().Enter("clSetKernelArg:" + std::to_string(i)); code != 0) {
    return code;
  }
  return FWD(clSetKernelArg)(k, i, s, v);
}
cl_int clWaitForEvents(cl_uint n, const cl_event* e) {
  ENTER_INT(clWaitForEvents);
  return FWD(clWaitForEvents)(n, e);
}
cl_context clCreateContext(const cl_context_properties* p, cl_uint n, const cl_device_id* d,
                           void(CL_CALLBACK* cb)(const char*, const void*, size_t, void*),
                           void* u, cl_int* e) {
  ENTER_PTR(clCreateContext, e);
  return FWD(clCreateContext)(p, n, d, cb, u, e);
}
cl_int clGetKernelInfo(cl_kernel k, cl_kernel_info i, size_t s, void* v, size_t* r) {
  ENTER_INT(clGetKernelInfo);
  return FWD(clGetKernelInfo)(k, i, s, v, r);
}
cl_int clGetKernelWorkGroupInfo(cl_kernel k, cl_device_id d, cl_kernel_work_group_info i,
                                size_t s, void* v, size_t* r) {
  ENTER_INT(clGetKernelWorkGroupInfo);
  return FWD(clGetKernelWorkGroupInfo)(k, d, i, s, v, r);
}
cl_int clGetEventProfilingInfo(cl_event e, cl_profiling_info i, size_t s, void* v, size_t* r) {
  ENTER_INT(clGetEventProfilingInfo);
  if (i != CL_PROFILING_COMMAND_END) return FWD(clGetEventProfilingInfo)(e, i, s, v, r);
  // The simulated duration after the real start: the runtime's run times never show.
  cl_ulong start = 0;
  const cl_int rc = FWD(clGetEventProfilingInfo)(e, CL_PROFILING_COMMAND_START, sizeof start,
                                                 &start, nullptr);
  if (rc != CL_SUCCESS) return rc;
  const cl_ulong end = start + P().NumberOf(vwgPersona::kDurationNs);
  return Answer(&end, sizeof end, s, v, r);
}
cl_int clEnqueueFillBuffer(cl_command_queue q, cl_mem m, const void* p, size_t ps, size_t o,
                           size_t s, cl_uint n, const cl_event* w, cl_event* ev) {
  ENTER_INT(clEnqueueFillBuffer);
  return FWD(clEnqueueFillBuffer)(q, m, p, ps, o, s, n, w, ev);
}
cl_int clFinish(cl_command_queue q) {
  ENTER_INT(clFinish);
  return FWD(clFinish)(q);
}
cl_int clCreateKernelsInProgram(cl_program p, cl_uint n, cl_kernel* k, cl_uint* r) {
  ENTER_INT(clCreateKernelsInProgram);
  return FWD(clCreateKernelsInProgram)(p, n, k, r);
}
cl_int clCompileProgram(cl_program p, cl_uint n, const cl_device_id* d, const char* o,
                        cl_uint nh, const cl_program* h, const char** hn,
                        void(CL_CALLBACK* cb)(cl_program, void*), void* u) {
  ENTER_INT(clCompileProgram);
  return FWD(clCompileProgram)(p, n, d, o, nh, h, hn, cb, u);
}
cl_program clLinkProgram(cl_context c, cl_uint n, const cl_device_id* d, const char* o,
                         cl_uint np, const cl_program* ps,
                         void(CL_CALLBACK* cb)(cl_program, void*), void* u, cl_int* e) {
  ENTER_PTR(clLinkProgram, e);
  return FWD(clLinkProgram)(c, n, d, o, np, ps, cb, u, e);
}

}  // extern "C"

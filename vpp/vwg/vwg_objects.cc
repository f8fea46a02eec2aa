// Context, command queue, programs and kernels of the OpenCL layer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "vpp/vwg/vwg_internal.h"

namespace ns_vwg {

// The images built from the OpenCL C sources (generated at build time): group 0 element 0,
// group 1 elements 0-2, for 64-bit and for 32-bit device addressing.
extern const vwgImage kEmbeddedImages64[4];
extern const vwgImage kEmbeddedImages32[4];

// The position in this array is the kernel's index: vwgKernel::Create passes kKernelNames[index]
// to clCreateKernel, which matches the name exactly, including the mixed upper and lower case.
// Reordering entries also breaks the special treatment of indexes 8 and 9 (Kernel_6 and Kernel_7)
// in Create.
const char* const kKernelNames[kKernelCount] = {"Kernel_1b", "kernel_1m", "kernel_1s",
                                                "kernel_1r", "Kernel_2",  "Kernel_3",
                                                "Kernel_4",  "Kernel_5",  "Kernel_6",
                                                "Kernel_7"};

namespace {

// Guards the flag and both test vectors together, so a reader cannot see the flag set while the
// vectors are half written.
std::mutex g_images_mu;
bool g_images_replaced = false;
std::vector<vwgImage> g_test_group0, g_test_group1;

}  // namespace

// Hands out copies of the vectors, so a caller keeps its list even if the test images are swapped
// later. While replacements are active, is64 has no influence on the choice.
void GetProgramImages(bool is64, std::vector<vwgImage>* group0, std::vector<vwgImage>* group1) {
  std::lock_guard<std::mutex> lock(g_images_mu);
  if (g_images_replaced) {
    *group0 = g_test_group0;
    *group1 = g_test_group1;
    return;
  }
  const vwgImage* set = is64 ? kEmbeddedImages64 : kEmbeddedImages32;
  // The flat array is split by position: set[0] becomes group 0 and set[1] to set[3] become group
  // 1. The order inside group 1 carries over to the program list built in vwgProgram::Load.
  group0->assign(set, set + 1);
  group1->assign(set + 1, set + 4);
}

void SetProgramImagesForTesting(const std::vector<vwgImage>* group0,
                                const std::vector<vwgImage>* group1) {
  std::lock_guard<std::mutex> lock(g_images_mu);
  // Both pointers are needed to switch to test images. If either is null, the embedded images come
  // back and both test vectors are emptied.
  g_images_replaced = group0 != nullptr && group1 != nullptr;
  g_test_group0 = g_images_replaced ? *group0 : std::vector<vwgImage>{};
  g_test_group1 = g_images_replaced ? *group1 : std::vector<vwgImage>{};
}

// ---- context ----

hvq::Result vwgContext::Create(vwgOpenCLEntries* e) {
  if (e == nullptr) return 0xffd9ffbfu;
  entries = e;
  // An existing context is never replaced here; it has to be released first. The queue's Create
  // behaves differently and releases its old handle itself.
  if (context != nullptr) return 0xffd4ffbfu;
  if (device == nullptr || device->id == nullptr) return 0xffd0ffd0u;
  cl_int err = CL_SUCCESS;
  cl_context c = nullptr;
  // clCreateContext reports through err, not through its return value, so the lambda returns a
  // fixed CL_SUCCESS. Any other value therefore comes from Guard itself and takes precedence over
  // err below.
  const cl_int thrown = Guard(0xffcfffcfu, [&] {
    c = e->clCreateContext(nullptr, 1, &device->id, nullptr, nullptr, &err);
    return CL_SUCCESS;
  });
  if (thrown != CL_SUCCESS) err = thrown;
  // A null handle counts as a failure even when err says CL_SUCCESS, so a later non-null context
  // member can be relied on as the sign that creation worked.
  if (err != CL_SUCCESS || c == nullptr) {
    reporter->Report(false, "[G];E;%d;%d,%s", 49, err, Driver(device));
    return 0xffceffcfu;
  }
  context = c;
  return 0;
}

// Releasing a context that was never created is an error, not a no-op, and the platform destructor
// reacts to that. When clReleaseContext fails, the handle is kept, so the object still counts as
// holding a context.
hvq::Result vwgContext::Release() {
  if (context == nullptr) return 0xffc6ffbfu;
  const cl_int err = Guard(0xffc4ffcfu, [&] { return entries->clReleaseContext(context); });
  if (err != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 60, err, Driver(device));
    return 0xffc3ffcfu;
  }
  context = nullptr;
  return 0;
}

// ---- queue ----

hvq::Result vwgCommandQueue::Create(vwgOpenCLEntries* e) {
  if (e == nullptr) return 0xffd9ffc0u;
  entries = e;
  // A second Create first drops the old queue. If that release fails, the old handle stays in
  // place and no new queue is made.
  if (queue != nullptr) {
    const cl_int err = Guard(0xffd5ffcfu, [&] { return e->clReleaseCommandQueue(queue); });
    if (err != CL_SUCCESS) {
      reporter->Report(false, "[G];E;%d;%d,%s", 43, err, Driver(device));
      return 0xffd4ffcfu;
    }
    queue = nullptr;
  }
  if (context == nullptr || context->context == nullptr) return 0xffd0ffbfu;
  if (device == nullptr || device->id == nullptr) return 0xffcdffd0u;
  cl_int err = CL_SUCCESS;
  cl_command_queue q = nullptr;
  const cl_int thrown = Guard(0xffcbffcfu, [&] {
    // Profiling has to be enabled at creation, because vwgKernel::Run reads the start and end
    // times of its event. Without this property those queries fail and Run returns an error for
    // each kernel.
    q = e->clCreateCommandQueue(context->context, device->id, CL_QUEUE_PROFILING_ENABLE, &err);
    return CL_SUCCESS;
  });
  if (thrown != CL_SUCCESS) err = thrown;
  if (err != CL_SUCCESS || q == nullptr) {
    reporter->Report(false, "[G];E;%d;%d,%s", 53, err, Driver(device));
    return 0xffcaffcfu;
  }
  queue = q;
  return 0;
}

hvq::Result vwgCommandQueue::Release() {
  // As with the context, a queue that does not exist yields a failure code, which ends the release
  // chain in the platform destructor.
  if (queue == nullptr) return 0xffc2ffbfu;
  const cl_int err = Guard(0xffc1ffcfu, [&] { return entries->clReleaseCommandQueue(queue); });
  if (err != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 63, err, Driver(device));
    return 0xffc0ffcfu;
  }
  queue = nullptr;
  return 0;
}

// ---- programs ----

hvq::Result vwgProgram::Load(vwgOpenCLEntries* e) {
  if (e == nullptr) return 0xff20ffbfu;
  // A non-null entries means an earlier Load took place. Its programs are released through the old
  // table before the pointer is overwritten; if that fails, the reload is abandoned with the old
  // state intact.
  if (entries != nullptr) {
    const hvq::Result r = Release();
    if (hvq::Failed(r)) return r;
  }
  images[0].clear();
  images[1].clear();
  GetProgramImages(device != nullptr && device->is64Bit != 0, &images[0], &images[1]);
  entries = e;
  if (context == nullptr || context->context == nullptr) return 0xff14ffbfu;
  if (device == nullptr || device->id == nullptr) return 0xff11ffd0u;
  // Creates one program per image in the same order, so programs[g][i] belongs to images[g][i].
  // vwgKernel::Create picks programs by that position. If one fails, those already pushed stay in
  // the lists for Release to free.
  for (int g = 0; g < 2; ++g) {
    for (const vwgImage& image : images[g]) {
      cl_int err = CL_SUCCESS;
      cl_program p = nullptr;
      // The OpenCL call takes arrays of lengths and pointers, one entry per device. With a single
      // device, the addresses of these two locals serve as arrays of one.
      const unsigned char* data = image.data;
      size_t size = image.size;
      const cl_int thrown = Guard(0xff06ffcfu, [&] {
        p = e->clCreateProgramWithBinary(context->context, 1, &device->id, &size, &data,
                                         nullptr, &err);
        return CL_SUCCESS;
      });
      if (thrown != CL_SUCCESS) err = thrown;
      if (err != CL_SUCCESS || p == nullptr) {
        reporter->Report(false, "[G];E;%d;%d,%s", 250, err, Driver(device));
        return 0xff05ffcfu;
      }
      programs[g].push_back(p);
    }
  }
  char options[512] = {};
  // The relaxed math option lets the compiler assume that no NaN or infinity occurs and reorder
  // floating-point work, so kernel sources must not depend on exact IEEE results.
  std::snprintf(options, sizeof options, "%s", "-cl-std=CL1.2 -cl-mad-enable -cl-fast-relaxed-math");
  for (int g = 0; g < 2; ++g) {
    for (size_t i = 0; i < programs[g].size(); ++i) {
      cl_program p = programs[g][i];
      const cl_int err = Guard(0xfecbffcfu, [&] {
        return e->clBuildProgram(p, 1, &device->id, options, nullptr, nullptr);
      });
      if (err == CL_SUCCESS) continue;
      // Build failure path: ask for the log's length first, then for its text. If either query
      // fails, its own code is reported in place of the build error.
      size_t size = 0;
      cl_int rc = Guard(0xfec1ffcfu, [&] {
        return e->clGetProgramBuildInfo(p, device->id, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
      });
      if (rc != CL_SUCCESS) {
        reporter->Report(false, "[G];E;%d;%d,%s", 319, rc, Driver(device));
        return 0xfec0ffcfu;
      }
      // The extra byte guarantees a terminator even if the driver's size does not count one. The
      // strlen below then cuts the string at the first NUL, so trailing NULs do not take part in
      // the search.
      std::string log(size + 1, '\0');
      rc = Guard(0xfeb9ffcfu, [&] {
        return e->clGetProgramBuildInfo(p, device->id, CL_PROGRAM_BUILD_LOG, size, log.data(),
                                        nullptr);
      });
      if (rc != CL_SUCCESS) {
        reporter->Report(false, "[G];E;%d;%d,%s", 326, rc, Driver(device));
        return 0xfeb9ffcfu;
      }
      log[size] = '\0';
      log.resize(std::strlen(log.c_str()));
      const size_t at = log.find("error");
      std::string head;
      // Keeps what precedes the first "error", at most 31 characters. A log of "1:3: error: x" has
      // the word at offset 5 and gives "1:3: ". If the word is absent or comes first, head stays
      // empty.
      if (at != std::string::npos && at > 0) head = log.substr(0, std::min<size_t>(at, 31));
      reporter->Report(false, "[G];E;%d;%d,%s,%d %d,%s", 338, err, head.c_str(), g,
                       static_cast<int>(i), Driver(device));
      return 0xfeaaffcfu;
    }
  }
  return 0;
}

// With empty lists the loops never touch entries, so this succeeds even when Load was never
// called. Each program leaves its list only after a successful release, so after a failure the
// lists hold exactly what is still unreleased.
hvq::Result vwgProgram::Release() {
  for (int g = 0; g < 2; ++g) {
    while (!programs[g].empty()) {
      cl_program p = programs[g].front();
      const cl_int err = Guard(0xfe86ffcfu, [&] { return entries->clReleaseProgram(p); });
      if (err != CL_SUCCESS) {
        reporter->Report(false, "[G];E;%d;%d,%s", 378, err, Driver(device));
        return 0xfe85ffcfu;
      }
      programs[g].erase(programs[g].begin());
    }
  }
  return 0;
}

// ---- kernels ----

const char* vwgKernel::DriverVersion() const {
  return program != nullptr ? Driver(program->device) : "";
}

hvq::Result vwgKernel::Create() {
  // Indexes 8 and 9 live in the second program of their group, the others in the first. With the
  // embedded images group 0 has one program, so index 8 with group 0 fails the size check below (1
  // <= 1).
  const int element = (index == 8 || index == 9) ? 1 : 0;
  if (program == nullptr || group < 0 || group > 1 ||
      static_cast<int>(program->programs[group].size()) <= element) {
    return 0xffa5ffbfu;
  }
  cl_program p = program->programs[group][element];
  // The index is not range-checked here. GetOrCreate rejects values outside 0 to kKernelCount - 1
  // before it calls Create, and any other caller must do the same.
  const char* wanted = kKernelNames[index];
  cl_int err = CL_SUCCESS;
  cl_kernel k = nullptr;
  const cl_int thrown = Guard(0xffa2ffcfu, [&] {
    k = entries->clCreateKernel(p, wanted, &err);
    return CL_SUCCESS;
  });
  if (thrown != CL_SUCCESS) err = thrown;
  if (err == CL_SUCCESS && k != nullptr) {
    kernel = k;
    return 0;
  }
  // Which kernels the program does hold, for the log of whoever looks into this.
  cl_uint count = 0;
  cl_int rc = Guard(0xff9effcfu, [&] {
    return entries->clCreateKernelsInProgram(p, 0, nullptr, &count);
  });
  if (rc != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 98, rc, DriverVersion());
    return 0xff9dffcfu;
  }
  // clCreateKernelsInProgram makes a new kernel object for each slot, and each of them needs its
  // own release further down.
  std::vector<cl_kernel> all(count);
  rc = Guard(0xff9affcfu, [&] {
    return entries->clCreateKernelsInProgram(p, count, all.data(), nullptr);
  });
  if (rc != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 102, rc, DriverVersion());
    return 0xff99ffcfu;
  }
  hvq::Result result = 0;
  for (cl_kernel each : all) {
    char name[100] = {};
    rc = Guard(0xff95ffcfu, [&] {
      return entries->clGetKernelInfo(each, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name,
                                      nullptr);
    });
    // Only the first failed name query is reported and remembered. The loop does not return early,
    // because the kernels in all must still be released.
    if (rc != CL_SUCCESS && result == 0) {
      reporter->Report(false, "[G];E;%d;%d,%s", 107, rc, DriverVersion());
      result = 0xff94ffcfu;
    }
  }
  // Runs before either return below, so the temporary kernels are freed whether or not the name
  // queries worked. Errors from these releases are ignored.
  for (cl_kernel each : all) {
    if (each != nullptr) Guard(0, [&] { return entries->clReleaseKernel(each); });
  }
  if (result != 0) return result;
  reporter->Report(false, "[G];E;%d;%d,%s,%s", 111, 0, wanted, DriverVersion());
  return 0xff8fffcfu;
}

hvq::Result vwgKernel::SetArg(cl_uint i, const void* value, size_t size) {
  // A null value is passed on with size 0, whatever size the caller gave. The code used for a
  // throw tells the two cases apart.
  const hvq::Result on_throw = value != nullptr ? 0xff4dffcfu : 0xff51ffcfu;
  const cl_int err = Guard(on_throw, [&] {
    return entries->clSetKernelArg(kernel, i, value != nullptr ? size : 0, value);
  });
  if (err != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 180, err, DriverVersion());
    return 0xff4bffcfu;
  }
  return 0;
}

hvq::Result vwgKernel::SetWorkSize(const size_t* g, const size_t* l) {
  if (g == nullptr) return 0xff6bffbfu;
  // Copies as many elements as the member array holds, so g, and l when given, must point to at
  // least that many. Unused dimensions are marked with 0.
  std::memcpy(global, g, sizeof global);
  if (l != nullptr) {
    std::memcpy(local, l, sizeof local);
    hasLocal = 1;
  }
  dims = 0;
  // Counts the non-zero sizes: {1920, 1080, 0} gives 2. Positions are not checked, so the used
  // sizes must come first; OpenCL reads only the first dims entries.
  for (size_t v : global) dims += v != 0 ? 1 : 0;
  return 0;
}

// Runs the kernel synchronously: enqueue, wait, read the device times, then judge the speed.
// Arguments and work size must have been set before.
hvq::Result vwgKernel::Run() {
  if (queue == nullptr || queue->queue == nullptr) return 0xff40ffbfu;
  const hvq::Result on_throw = hasLocal ? 0xff38ffcfu : 0xff3cffcfu;
  cl_event ev = nullptr;
  const cl_int err = Guard(on_throw, [&] {
    // Passing null for the local size leaves the choice of work-group size to the OpenCL runtime.
    return entries->clEnqueueNDRangeKernel(queue->queue, kernel, dims, nullptr, global,
                                           hasLocal ? local : nullptr, 0, nullptr, &ev);
  });
  if (err != CL_SUCCESS) {
    char name[128] = {};
    // The function name is fetched only for the report. If this query fails too, its error is
    // reported and returned in place of the enqueue error.
    const cl_int rc = Guard(0xff31ffcfu, [&] {
      return entries->clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name,
                                      nullptr);
    });
    if (rc != CL_SUCCESS) {
      reporter->Report(false, "[G];E;%d;%d,%s", 207, rc, DriverVersion());
      return 0xff30ffcfu;
    }
    reporter->Report(false, "[G];E;%d;%d,%s,%s", 209, err, name, DriverVersion());
    return 0xff2dfff8u;
  }
  event = ev;
  bool failed = false;
  // Profiling times become available only once the command has completed, so the wait has to come
  // before the queries.
  Guard(0, [&] { return entries->clWaitForEvents(1, &event); });
  cl_ulong start = 0, end = 0;
  cl_int rc = Guard(0xff19ffcfu, [&] {
    return entries->clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_START, sizeof start,
                                            &start, nullptr);
  });
  if (rc != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 231, rc, DriverVersion());
    // Sets a flag where a return would skip clReleaseEvent below and leak the event.
    failed = true;
  } else {
    rc = Guard(0xff15ffcfu, [&] {
      return entries->clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_END, sizeof end, &end,
                                              nullptr);
    });
    if (rc != CL_SUCCESS) {
      reporter->Report(false, "[G];E;%d;%d,%s", 235, rc, DriverVersion());
      failed = true;
    }
  }
  rc = Guard(0xff23ffcfu, [&] { return entries->clReleaseEvent(event); });
  // A failed event release is reported but does not change the result of the run.
  if (rc != CL_SUCCESS) reporter->Report(false, "[G];E;%d;%d,%s", 221, rc, DriverVersion());
  event = nullptr;
  if (failed) return 0xff2affcfu;
  // Profiling counters are in nanoseconds: a difference of 20,000,000 becomes 20.0 ms.
  durationMs = static_cast<float>(static_cast<double>(end - start) * 0.000001);
  // A device that stays slow for 31 runs in a row makes the caller fall back to the CPU.
  if (durationMs < 15.0f) {
    slowFlag = 0;
    slowCount = 0;
  } else if (slowFlag) {
    ++slowCount;
  } else {
    // The first slow run starts the count at 1, and each further one adds 1, so the 31st in a row
    // reaches the limit below. A single run under 15 ms sets it back to 0.
    slowFlag = 1;
    slowCount = 1;
  }
  // The count is not reset here, so further slow runs keep failing until one finishes in under 15
  // ms.
  if (slowCount >= 31) {
    reporter->Report(false, "[G];E;%d;%d,%d", 259, static_cast<int>(0xfefcffcfu), slowCount);
    return 0xff2affcfu;
  }
  return 0;
}

hvq::Result vwgKernel::Release() {
  if (kernel == nullptr) return 0xff83ffc0u;
  const cl_int err = Guard(0xff81ffcfu, [&] { return entries->clReleaseKernel(kernel); });
  if (err != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 127, err, DriverVersion());
    return 0xff80ffcfu;
  }
  kernel = nullptr;
  return 0;
}

vwgKernel* vwgKernelList::GetOrCreate(vwgProgram* program, vwgCommandQueue* queue, int index,
                                      int group, int* created) {
  // Set before the search, so it stays 1 when creation fails and null is returned. Callers must
  // check the pointer before they trust the flag.
  if (created != nullptr) *created = 1;
  for (vwgKernel* k : kernels) {
    // The lookup goes by index alone: an existing kernel is returned with the program, queue and
    // group it was created with, whatever is passed now.
    if (k->index == index) {
      if (created != nullptr) *created = 0;
      return k;
    }
  }
  if (index < 0 || index >= kKernelCount) return nullptr;
  auto* k = new (std::nothrow) vwgKernel;
  if (k == nullptr) return nullptr;
  k->reporter = reporter;
  k->entries = entries;
  k->program = program;
  k->queue = queue;
  k->index = index;
  k->group = group;
  // After a failed Create the kernel member holds nothing to release, so deleting the object is
  // enough.
  if (hvq::Failed(k->Create())) {
    delete k;
    return nullptr;
  }
  // Slot 0 stands for group 0 and slot 1 for group 1. Remove takes the same number as its method.
  k->marks[group == 0 ? 0 : 1] = 1;
  kernels.push_back(k);
  return k;
}

void vwgKernelList::Remove(int method) {
  if (method < 0 || method > 1) return;
  for (size_t i = 0; i < kernels.size();) {
    vwgKernel* k = kernels[i];
    // A kernel is freed only when its last mark goes. With both marks set, Remove(0) just clears
    // the first and the kernel lives on until Remove(1).
    if (k->marks[method]) {
      k->marks[method] = 0;
      if (!k->marks[0] && !k->marks[1]) {
        k->Release();
        delete k;
        kernels.erase(kernels.begin() + static_cast<std::ptrdiff_t>(i));
        // The erase moved the next kernel into slot i, so i must not advance or that kernel would
        // be skipped.
        continue;
      }
    }
    ++i;
  }
}

// Frees the kernels regardless of their marks and ignores release errors. It has to run while the
// entry table still exists, because each release is called through it.
void vwgKernelList::Clear() {
  for (vwgKernel* k : kernels) {
    k->Release();
    delete k;
  }
  kernels.clear();
}

}  // namespace ns_vwg

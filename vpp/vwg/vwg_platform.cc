// The platform: the switch, loading OpenCL, choosing the device and building the shared objects on
// a worker of its own.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "codec/util/memory.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "vpp/vwg/vwg_internal.h"

namespace ns_vwg {

// The order here is the order of the pointers in vwgOpenCLEntries: LoadLibrary stores the address
// of name i in slot i. An entry added or moved on one side only would make calls land in the wrong
// function.
const char* const kEntryNames[kEntryCount] = {
    "clBuildProgram",          "clCreateBuffer",           "clCreateCommandQueue",
    "clCreateContextFromType", "clCreateKernel",           "clCreateProgramWithBinary",
    "clCreateProgramWithSource", "clEnqueueCopyBuffer",    "clEnqueueMapBuffer",
    "clEnqueueNDRangeKernel",  "clEnqueueReadBuffer",      "clEnqueueUnmapMemObject",
    "clEnqueueWriteBuffer",    "clFlush",                  "clGetCommandQueueInfo",
    "clGetContextInfo",        "clGetDeviceIDs",           "clGetDeviceInfo",
    "clGetPlatformIDs",        "clGetPlatformInfo",        "clGetProgramBuildInfo",
    "clGetProgramInfo",        "clReleaseCommandQueue",    "clReleaseContext",
    "clReleaseEvent",          "clReleaseKernel",          "clReleaseMemObject",
    "clReleaseProgram",        "clSetKernelArg",           "clWaitForEvents",
    "clCreateContext",         "clGetKernelInfo",          "clGetKernelWorkGroupInfo",
    "clGetEventProfilingInfo", "clEnqueueFillBuffer",      "clFinish",
    "clCreateKernelsInProgram", "clCompileProgram",        "clLinkProgram",
};
// Makes sure the slot writes in LoadLibrary stay inside the table. It checks the size only; a
// mismatch in order goes unnoticed by the compiler.
static_assert(sizeof(vwgOpenCLEntries) >= kEntryCount * sizeof(void*));

namespace {

constexpr uint32_t kEntryTag1 = 0x76776765;  // allocation tags of the entry table
constexpr uint32_t kEntryTag2 = 0x6e747279;

// The device names known to work: entries 0-12 outright, 13-16 with a new enough driver.
const char* const kDeviceIds[] = {"4600", "4700", "5000", "5100", "5200", "5300", "5500",
                                  "5600", "5700", "6000", "6100", "6200", "6300", "520",
                                  "530",  "620",  "630"};
// Index of "520", the first name that needs the driver check; it must move when names are inserted
// before it. The four-digit names have to stay in front, since "5200" also contains "520" and the
// first match decides.
constexpr int kFirstDriverChecked = 13;

// Pairs a flag with the text that Probe searches for in the device's extension string. The bits
// have to agree with the constants tested elsewhere, such as kExtSpir in CheckSuitable.
struct ExtensionBit {
  uint32_t bit;
  const char* text;
};
const ExtensionBit kExtensions[] = {
    {0x1, "cl_intel_advanced_motion_estimation"},
    {0x2, "cl_intel_motion_estimation"},
    {0x4, "cl_intel_d3d11_nv12_media_sharing"},
    {0x8, "cl_intel_dx9_media_sharing"},
    {0x10, "cl_khr_d3d10_sharing"},
    {0x20, "cl_khr_d3d11_sharing"},
    {0x40, "cl_khr_depth_images"},
    {0x80, "cl_khr_global_int32_base_atomics"},
    {0x100, "cl_khr_global_int32_extended_atomics"},
    {0x200, "cl_khr_local_int32_base_atomics"},
    {0x400, "cl_khr_local_int32_extended_atomics"},
    {0x800, "cl_khr_image2d_from_buffer"},
    {0x1000, "cl_khr_gl_sharing"},
    {0x2000, "cl_khr_gl_event"},
    {0x4000, "cl_khr_fp16"},
    {0x8000, "cl_khr_spir"},
    {0x10000, " cl_amd_device_persistent_memory"},
    {0x20000, " cl_amd_device_attribute_query"},
    {0x40000, " cl_amd_media_ops"},
    {0x80000, " cl_amd_predefined_macros"},
};

// The leading number of a driver version: the digits before its first '.' (others skipped);
// -1 when there is no '.' or it comes first.
int DriverLeadingNumber(const char* text) {
  const char* dot = std::strchr(text, '.');
  if (dot == nullptr || dot == text) return -1;
  int n = 0;
  for (const char* p = text; p < dot; ++p) {
    // For "21.20.16" the first dot is at offset 2, so the digits 2 and 1 give 21. Non-digits
    // before the dot are passed over, so "v21.5" gives 21 too.
    if (*p >= '0' && *p <= '9') n = n * 10 + (*p - '0');
    // Stops long digit runs before n can overflow: the largest value that can be multiplied again
    // is 100000.
    if (n > 100000) break;
  }
  return n;
}

// The switch: "VwgEnable" under the current user's key; only a REG_SZ value that reads as 0
// turns the GPU path off.
bool SwitchedOff() {
  plat::registry::key_t key;
  if (plat::registry::open_key(plat::registry::hive::current_user, "Software\\orvanet",
                               plat::registry::key_read, &key) != plat::registry::ok) {
    // A key that cannot be opened, for instance because it does not exist, leaves the GPU path on.
    return false;
  }
  char text[256] = {};
  uint32_t type = 0;
  // One less than the buffer, so the last byte is never part of the value and the text stays
  // terminated even if the stored string has no NUL.
  uint32_t size = 255;
  const long rc = plat::registry::query_value(key, "VwgEnable", &type, text, &size);
  plat::registry::close_key(&key);
  if (rc != plat::registry::ok || type != plat::registry::reg_sz) return false;
  text[255] = '\0';
  // atoi also yields 0 for text that does not start with a number, so "off" disables the path just
  // as "0" does, while "1" keeps it on.
  return std::atoi(text) == 0;
}

}  // namespace

// ---- device ----

hvq::Result vwgDevice::Select(vwgOpenCLEntries* e) {
  if (e == nullptr) return 0xffd4ffbfu;
  entries = e;
  cl_platform_id chosen = nullptr;
  cl_uint count = 0;
  // Starts as 3 and becomes 2 once an Intel platform is found. CheckSuitable applies its compute
  // unit minimum only to kind 2.
  vendorKind = 3;
  if (Guard(0xffcbffd0u, [&] { return e->clGetPlatformIDs(0, nullptr, &count); }) == CL_SUCCESS &&
      count > 0) {
    auto* ids = static_cast<cl_platform_id*>(
        ns_util::AlignedCalloc(static_cast<int64_t>(count) * sizeof(cl_platform_id), 0, 0));
    if (ids != nullptr &&
        Guard(0xffcbffd0u, [&] { return e->clGetPlatformIDs(count, ids, nullptr); }) ==
            CL_SUCCESS) {
      for (cl_uint i = 0; i < count; ++i) {
        size_t size = 0;
        if (Guard(0xffcbffd0u, [&] {
              return e->clGetPlatformInfo(ids[i], CL_PLATFORM_VENDOR, 0, nullptr, &size);
            }) != CL_SUCCESS) {
          // A failed query ends the whole search, so platforms after this one are not looked at
          // and Select fails with no platform chosen.
          break;
        }
        std::string vendor(size + 1, '\0');
        if (Guard(0xffcbffd0u, [&] {
              return e->clGetPlatformInfo(ids[i], CL_PLATFORM_VENDOR, size, vendor.data(),
                                          nullptr);
            }) != CL_SUCCESS) {
          break;
        }
        vendor.resize(std::strlen(vendor.c_str()));
        // Lower-casing makes the search independent of the vendor's spelling. The cast to unsigned
        // char is needed because tolower is undefined for negative char values other than EOF.
        for (char& c : vendor) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (vendor.find("intel") != std::string::npos) {
          // The first matching platform wins; later ones are not compared.
          chosen = ids[i];
          vendorKind = 2;
          break;
        }
      }
    }
    ns_util::AlignedFree(ids);
  }
  if (chosen == nullptr) return 0xffcbffd0u;

  cl_uint devices = 0;
  if (Guard(0xffc5ffd0u, [&] {
        return e->clGetDeviceIDs(chosen, CL_DEVICE_TYPE_GPU, 0, nullptr, &devices);
      }) != CL_SUCCESS ||
      devices == 0) {
    return 0xffc5ffd0u;
  }
  // The full list is fetched, but only the first GPU is used. If that one proves unsuitable,
  // Select fails without trying the others.
  std::vector<cl_device_id> ids(devices);
  if (Guard(0xffc5ffd0u, [&] {
        return e->clGetDeviceIDs(chosen, CL_DEVICE_TYPE_GPU, devices, ids.data(), nullptr);
      }) != CL_SUCCESS ||
      ids[0] == nullptr) {
    return 0xffc5ffd0u;
  }
  // Has to be set before Probe, which queries this id. It stays set when Probe or CheckSuitable
  // fails, so a non-null id alone does not mean that the device was accepted.
  id = ids[0];
  const hvq::Result r = Probe();
  if (hvq::Failed(r)) return r;
  return CheckSuitable();
}

// Fills the device's fields one query at a time and stops at the first failure, so after an error
// the earlier fields are set and the later ones are not. Each query has its own result code, which
// shows where it stopped.
hvq::Result vwgDevice::Probe() {
  if (id == nullptr) return 0xfed7ffd0u;
  vwgOpenCLEntries* e = entries;
  auto info = [&](cl_device_info what, size_t size, void* out, size_t* ret,
                  hvq::Result on_throw) {
    return Guard(on_throw, [&] { return e->clGetDeviceInfo(id, what, size, out, ret); });
  };
  // A text property: size first, then the text (the allocation holds one more byte).
  auto text = [&](cl_device_info what, hvq::Result size_fail, hvq::Result alloc_fail,
                  hvq::Result text_throw, bool own_code, std::string* out) -> hvq::Result {
    size_t size = 0;
    if (info(what, 0, nullptr, &size, size_fail) != CL_SUCCESS) return size_fail;
    std::string buf;
    try {
      buf.assign(size + 1, '\0');
    } catch (...) {
      // Turns an exception from the allocation, whose length comes from the driver, into a result
      // code, so it does not leave Probe.
      return alloc_fail;
    }
    const cl_int rc = info(what, size, buf.data(), nullptr, text_throw);
    // With own_code set, the caller gets the OpenCL error itself, otherwise the fixed code of this
    // query. If the call threw, both are the same value.
    if (rc != CL_SUCCESS) return own_code ? static_cast<hvq::Result>(rc) : text_throw;
    buf.resize(std::strlen(buf.c_str()));
    *out = std::move(buf);
    return 0;
  };
  auto u32 = [&](cl_device_info what, hvq::Result fail, uint32_t* out, int shift) -> bool {
    // Starts at zero because a 32-bit property fills only four of the eight bytes; on a
    // little-endian host those are the low ones, so v then holds the plain number.
    cl_ulong v = 0;
    size_t size = sizeof(cl_uint);
    // These properties are 64-bit in OpenCL, and a query with a smaller buffer is refused. Any
    // other 64-bit property read through u32 must be added to this list.
    if (what == CL_DEVICE_GLOBAL_MEM_SIZE || what == CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE ||
        what == CL_DEVICE_LOCAL_MEM_SIZE || what == CL_DEVICE_GLOBAL_MEM_CACHE_SIZE ||
        what == CL_DEVICE_MAX_MEM_ALLOC_SIZE) {
      size = sizeof(cl_ulong);
    }
    if (info(what, size, &v, nullptr, fail) != CL_SUCCESS) return false;
    *out = static_cast<uint32_t>(v >> shift);
    return true;
  };

  std::string version;
  hvq::Result r = text(CL_DEVICE_OPENCL_C_VERSION, 0xfed4ffcfu, 0xfecfffeeu, 0xfecdffcfu, true,
                       &version);
  if (hvq::Failed(r)) return r;
  const size_t dot = version.find('.');
  if (dot != std::string::npos && dot > 0) {
    // Reads a single digit before the dot: in "OpenCL C 1.2" the dot is at offset 10, so atoi
    // starts at offset 9 for the major 1 and at offset 11 for the minor 2.
    cMajor = std::atoi(version.c_str() + dot - 1);
    cMinor = std::atoi(version.c_str() + dot + 1);
    // 1.2 gives 2 and 2.0 gives 6, which also contains bit 2, while 1.1 sets nothing.
    // CheckSuitable asks for bit 2 and thereby for OpenCL C 1.2 or later.
    if (cMajor == 1 && cMinor > 1) cLevelBits = 2;
    if (cMajor > 1) cLevelBits = 6;
  }
  if (!u32(CL_DEVICE_MAX_COMPUTE_UNITS, 0xfeacffcfu, &computeUnits, 0)) return 0xfeacffcfu;
  if (!u32(CL_DEVICE_MAX_CLOCK_FREQUENCY, 0xfeaaffcfu, &maxClockMhz, 0)) return 0xfeaaffcfu;
  // The shift of 20 stores whole MiB, so 6442450944 bytes become 6144. This keeps large sizes
  // within 32 bits; the KiB fields use a shift of 10 in the same way.
  if (!u32(CL_DEVICE_GLOBAL_MEM_SIZE, 0xfea6ffcfu, &globalMemMiB, 20)) return 0xfea6ffcfu;
  if (!u32(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, 0xfea2ffcfu, &constantBufferKiB, 10)) {
    return 0xfea2ffcfu;
  }
  if (!u32(CL_DEVICE_LOCAL_MEM_SIZE, 0xfe9effcfu, &localMemKiB, 10)) return 0xfe9effcfu;
  // Work-group and work-item sizes are size_t on every device; narrowed after the query.
  size_t group_size = 0;
  if (info(CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof group_size, &group_size, nullptr,
           0xfe9affcfu) != CL_SUCCESS) {
    return 0xfe9affcfu;
  }
  maxWorkGroupSize = static_cast<uint32_t>(group_size);
  if (!u32(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, 0xfe96ffcfu, &maxWorkItemDims, 0)) {
    return 0xfe96ffcfu;
  }
  // The query needs room for every dimension the device reports, which may be more than three. The
  // minimum of three keeps the copy loop below within the vector.
  std::vector<size_t> item_sizes(maxWorkItemDims < 3 ? 3 : maxWorkItemDims, 0);
  if (info(CL_DEVICE_MAX_WORK_ITEM_SIZES, item_sizes.size() * sizeof(size_t), item_sizes.data(),
           nullptr, 0xfe92ffcfu) != CL_SUCCESS) {
    return 0xfe92ffcfu;
  }
  for (int i = 0; i < 3; ++i) maxWorkItemSizes[i] = static_cast<uint32_t>(item_sizes[i]);
  const cl_device_info widths[6] = {
      CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR,  CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT,
      CL_DEVICE_NATIVE_VECTOR_WIDTH_INT,   CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG,
      CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE};
  const hvq::Result width_fail[6] = {0xfe8bffcfu, 0xfe87ffcfu, 0xfe83ffcfu,
                                     0xfe7fffcfu, 0xfe7bffcfu, 0xfe77ffcfu};
  for (int i = 0; i < 6; ++i) {
    if (!u32(widths[i], width_fail[i], &nativeVectorWidth[i], 0)) return width_fail[i];
  }
  if (!u32(CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, 0xfe73ffcfu, &globalMemCacheType, 0)) {
    return 0xfe73ffcfu;
  }
  if (!u32(CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, 0xfe70ffcfu, &globalMemCacheKiB, 10)) {
    return 0xfe70ffcfu;
  }
  if (!u32(CL_DEVICE_HOST_UNIFIED_MEMORY, 0xfe6cffcfu, &hostUnifiedMemory, 0)) return 0xfe6cffcfu;
  if (!u32(CL_DEVICE_MAX_MEM_ALLOC_SIZE, 0xfe69ffcfu, &maxAllocMiB, 20)) return 0xfe69ffcfu;

  std::string s;
  r = text(CL_DEVICE_NAME, 0xfe65ffcfu, 0xfe60ffeeu, 0xfe5fffcfu, true, &s);
  if (hvq::Failed(r)) return r;
  // Names longer than the member array are cut off but still terminated. CheckSuitable searches
  // this stored copy, not the full string.
  std::snprintf(name, sizeof name, "%s", s.c_str());
  r = text(CL_DRIVER_VERSION, 0xfe54ffcfu, 0xfe4fffeeu, 0xfe4effcfu, true, &s);
  if (hvq::Failed(r)) return r;
  std::snprintf(driverVersion, sizeof driverVersion, "%s", s.c_str());
  r = text(CL_DEVICE_EXTENSIONS, 0xfe43ffcfu, 0xfe3effeeu, 0xfe39ffcfu, false, &s);
  if (hvq::Failed(r)) return r;
  // Cleared first, so that probing again does not keep bits from an earlier device.
  extensionFlags = 0;
  for (const ExtensionBit& x : kExtensions) {
    if (s.find(x.text) != std::string::npos) extensionFlags |= x.bit;
  }
  uint32_t bits = 0;
  if (!u32(CL_DEVICE_ADDRESS_BITS, 0xfde1ffcfu, &bits, 0)) return 0xfde1ffcfu;
  // Decides which set of images vwgProgram::Load takes, so Probe has to finish before the programs
  // are loaded.
  is64Bit = bits == 64 ? 1 : 0;
  return 0;
}

// Works only on fields filled in by Probe and makes no OpenCL calls. All the conditions must hold,
// and a name found in none of the table entries is refused.
hvq::Result vwgDevice::CheckSuitable() const {
  constexpr hvq::Result kUnsuitable = 0xffbbffd0u;
  if (id == nullptr) return kUnsuitable;
  if (vendorKind == 2 && computeUnits < 20) return kUnsuitable;
  if ((extensionFlags & kExtSpir) == 0) return kUnsuitable;
  if ((cLevelBits & 2) == 0) return kUnsuitable;
  for (int i = 0; i < static_cast<int>(sizeof kDeviceIds / sizeof kDeviceIds[0]); ++i) {
    // The first table entry contained in the device name decides. "Graphics 5200" matches "5200"
    // at index 4 and is accepted at once; "Graphics 530" gets to index 14 and goes on to the
    // driver check.
    if (std::strstr(name, kDeviceIds[i]) == nullptr) continue;
    if (i < kFirstDriverChecked) return 0;
    // Driver "21.20.16" gives 21 and passes, "20.19.15" gives 20 and does not. A version without a
    // leading number gives -1 and is refused as well.
    return DriverLeadingNumber(driverVersion) > 20 ? 0 : kUnsuitable;
  }
  return kUnsuitable;
}

// ---- platform ----

vwgPlatform* CreatePlatform(hvq::Result* result, void* params) {
  auto* p = new (std::nothrow) vwgPlatformImp;
  if (p == nullptr) return nullptr;
  // The reporter is exchanged before Init, because Init copies the pointer into the objects it
  // makes, and those copies would otherwise point to a deleted reporter.
  delete p->reporter;
  hvqIEventCallBack* sink =
      params != nullptr ? static_cast<vwgPlatformParams*>(params)->eventSink : nullptr;
  p->reporter = new (std::nothrow) ns_util::hvqCErrHelp(sink);
  if (p->reporter == nullptr) {
    if (result != nullptr) *result = 0xff3effeeu;
    delete p;
    return nullptr;
  }
  // Success here means only that the worker was started. Whether OpenCL can be used is known
  // later, through IsReady or WaitForWorker.
  const hvq::Result r = p->Init();
  if (result != nullptr) *result = r;
  if (hvq::Failed(r)) {
    // The destructor copes with a platform that Init left half built, so no other cleanup is
    // needed here.
    delete p;
    return nullptr;
  }
  return p;
}

hvq::Result vwgPlatformImp::Init() {
  // Checked before anything is allocated or loaded, so a switched-off platform never touches the
  // OpenCL library.
  if (SwitchedOff()) return 0xffa0ffffu;
  // Each object goes straight into its member, so on an early return the destructor finds and
  // frees what was made so far. The device comes first because the others keep a pointer to it.
  device = new (std::nothrow) vwgDevice;
  if (device == nullptr) return 0xff9bffeeu;
  device->reporter = reporter;
  context = new (std::nothrow) vwgContext(device);
  if (context == nullptr) return 0xff99ffeeu;
  context->reporter = reporter;
  queue = new (std::nothrow) vwgCommandQueue(device, context);
  if (queue == nullptr) return 0xff97ffeeu;
  queue->reporter = reporter;
  program = new (std::nothrow) vwgProgram(context, device);
  if (program == nullptr) return 0xff95ffeeu;
  program->reporter = reporter;
  library = new (std::nothrow) vwgOpenCLLibrary;
  if (library == nullptr) return 0xff93ffeeu;
  threadMgr = ns_util::hvqCThreadMgrWrapper::NewThreadMgr(1, 1);
  if (threadMgr == nullptr) return 0xff90ffeeu;
  // Must be the last step: the worker uses the device, context, queue, program and library objects
  // as soon as it starts.
  return threadMgr->Run(this, 0);
}

// The acquire load pairs with the release store at the end of Run: a thread that reads 1 here also
// sees the device, context, queue and programs the worker set up before it.
int vwgPlatformImp::IsReady() { return ready.load(std::memory_order_acquire); }

hvq::Result vwgPlatformImp::WaitForWorker() {
  if (threadMgr == nullptr) return 0;
  // Blocks until the worker is done; only then is its result collected. Without a thread manager
  // nothing was started, and the answer is 0.
  threadMgr->WaitAll();
  return static_cast<hvq::Result>(threadMgr->TakeResult());
}

hvq::Result vwgPlatformImp::LoadLibrary() {
  auto* table = static_cast<vwgOpenCLEntries*>(
      ns_util::AlignedCalloc(sizeof(vwgOpenCLEntries), kEntryTag1, kEntryTag2));
  if (table == nullptr) return 0xffbafff0u;
  // Stored before the next step that can fail, so that UnloadLibrary can free the table after an
  // early return.
  library->entries = table;
  // "OpenCL" is a system library: plat::module loads it by soname from the trusted paths only.
  plat::module::module_handle m = plat::module::load("OpenCL");
  if (m == nullptr) return 0xffb5fff8u;
  library->module = m;
  // From here the table is treated as a plain array of pointers, which is why its members must
  // follow the order of kEntryNames.
  auto** slots = reinterpret_cast<void**>(table);
  for (int i = 0; i < kEntryCount; ++i) {
    void* f = plat::module::symbol(m, kEntryNames[i]);
    // All names are required, so a runtime that lacks a single function is rejected. The upper
    // half of the code tells which one: index 3, clCreateContextFromType, gives 0xffb0fff8.
    if (f == nullptr) return static_cast<hvq::Result>(((0xffb3u - i) << 16) | 0xfff8u);
    slots[i] = f;
  }
  return 0;
}

void vwgPlatformImp::UnloadLibrary() {
  if (library == nullptr) return;
  if (library->module != nullptr) {
    plat::module::unload(static_cast<plat::module::module_handle>(library->module));
    // Nulled so that a second call, which the destructor makes, does not unload the module again.
    // After this function, any remaining copy of the entries pointer is dangling.
    library->module = nullptr;
  }
  ns_util::AlignedFree(library->entries);
  library->entries = nullptr;
}

// The worker's job. The order is fixed by dependency: Select supplies the device id and address
// width, the context needs the id, the queue needs the context, and the programs need both device
// and context.
hvq::Result vwgPlatformImp::Run(int) {
  hvq::Result r = LoadLibrary();
  if (hvq::Failed(r)) return r;
  entries = library->entries;
  if (entries == nullptr) return 0xff5affbfu;
  r = device->Select(entries);
  if (hvq::Failed(r)) return r;
  reporter->Report(false, "[G];S;%d;", 170);
  r = context->Create(entries);
  if (hvq::Failed(r)) return r;
  r = queue->Create(entries);
  if (hvq::Failed(r)) return r;
  r = program->Load(entries);
  // Published last and only when each step succeeded; after a failure ready stays 0 and the reason
  // is in the returned result.
  if (hvq::Succeeded(r)) ready.store(1, std::memory_order_release);
  return r;
}

vwgPlatformImp::~vwgPlatformImp() {
  if (threadMgr != nullptr) {
    // The worker may still be using the objects below, so nothing is released before it has
    // finished.
    threadMgr->WaitAll();
    delete threadMgr;
    threadMgr = nullptr;
  }
  ready.store(0, std::memory_order_release);
  // Programs, queue, context, then the library; the first failure stops the releases (a queue
  // or context never made counts as one), the library is unloaded in any case below.
  bool ok = program == nullptr || hvq::Succeeded(program->Release());
  ok = ok && (queue == nullptr || hvq::Succeeded(queue->Release()));
  ok = ok && (context == nullptr || hvq::Succeeded(context->Release()));
  // Unloads only after the releases have gone through, since they call into the library by way of
  // the table.
  if (ok) UnloadLibrary();
  delete program;
  delete queue;
  delete context;
  delete device;
  // Does the unloading when the chain above broke off. After a complete chain the module pointer
  // is already null and is not unloaded again.
  UnloadLibrary();
  delete library;
  entries = nullptr;
  // Goes last, because the releases above report their errors through it and the other objects
  // hold only borrowed pointers to it.
  delete reporter;
}

}  // namespace ns_vwg

// ns_vwg - the OpenCL layer of the video-processing library.
//
// One platform per process loads the system's OpenCL library on a worker thread of its own,
// picks an Intel GPU it knows to work, creates the context, the profiling queue and the programs
// (SPIR images built from vpp/vwg/opencl/kernel/cl at build time) and then reports ready.
// Wrappers made on a ready platform run two methods: colour conversion to planar RGB (id 1) and
// background extraction (id 0). Every OpenCL call goes through the entry table filled by name
// at run time; every failure comes back as a result of the codec's scheme and, where the call
// site says so, as a text "[G];E;<site>;..." through the platform's event reporter, so that the
// caller can fall back to its CPU path.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/util/err_help.h"
#include "codec/util/thread_pool.h"

namespace ns_vwg {

// The 39 OpenCL entry points, in this order (the order gives each missing entry its code).
struct alignas(32) vwgOpenCLEntries {
  decltype(&::clBuildProgram) clBuildProgram;
  decltype(&::clCreateBuffer) clCreateBuffer;
  decltype(&::clCreateCommandQueue) clCreateCommandQueue;
  decltype(&::clCreateContextFromType) clCreateContextFromType;
  decltype(&::clCreateKernel) clCreateKernel;
  decltype(&::clCreateProgramWithBinary) clCreateProgramWithBinary;
  decltype(&::clCreateProgramWithSource) clCreateProgramWithSource;
  decltype(&::clEnqueueCopyBuffer) clEnqueueCopyBuffer;
  decltype(&::clEnqueueMapBuffer) clEnqueueMapBuffer;
  decltype(&::clEnqueueNDRangeKernel) clEnqueueNDRangeKernel;
  decltype(&::clEnqueueReadBuffer) clEnqueueReadBuffer;
  decltype(&::clEnqueueUnmapMemObject) clEnqueueUnmapMemObject;
  decltype(&::clEnqueueWriteBuffer) clEnqueueWriteBuffer;
  decltype(&::clFlush) clFlush;
  decltype(&::clGetCommandQueueInfo) clGetCommandQueueInfo;
  decltype(&::clGetContextInfo) clGetContextInfo;
  decltype(&::clGetDeviceIDs) clGetDeviceIDs;
  decltype(&::clGetDeviceInfo) clGetDeviceInfo;
  decltype(&::clGetPlatformIDs) clGetPlatformIDs;
  decltype(&::clGetPlatformInfo) clGetPlatformInfo;
  decltype(&::clGetProgramBuildInfo) clGetProgramBuildInfo;
  decltype(&::clGetProgramInfo) clGetProgramInfo;
  decltype(&::clReleaseCommandQueue) clReleaseCommandQueue;
  decltype(&::clReleaseContext) clReleaseContext;
  decltype(&::clReleaseEvent) clReleaseEvent;
  decltype(&::clReleaseKernel) clReleaseKernel;
  decltype(&::clReleaseMemObject) clReleaseMemObject;
  decltype(&::clReleaseProgram) clReleaseProgram;
  decltype(&::clSetKernelArg) clSetKernelArg;
  decltype(&::clWaitForEvents) clWaitForEvents;
  decltype(&::clCreateContext) clCreateContext;
  decltype(&::clGetKernelInfo) clGetKernelInfo;
  decltype(&::clGetKernelWorkGroupInfo) clGetKernelWorkGroupInfo;
  decltype(&::clGetEventProfilingInfo) clGetEventProfilingInfo;
  decltype(&::clEnqueueFillBuffer) clEnqueueFillBuffer;
  decltype(&::clFinish) clFinish;
  decltype(&::clCreateKernelsInProgram) clCreateKernelsInProgram;
  decltype(&::clCompileProgram) clCompileProgram;
  decltype(&::clLinkProgram) clLinkProgram;
};
constexpr int kEntryCount = 39;
// The entry names in table order.
extern const char* const kEntryNames[kEntryCount];

struct vwgOpenCLLibrary {
  vwgOpenCLEntries* entries = nullptr;
  void* module = nullptr;  // plat::module handle
};

// Extension flags of the device.
constexpr uint32_t kExtSpir = 0x8000;

class vwgDevice {
 public:
  vwgDevice() = default;
  virtual ~vwgDevice() = default;

  // Platform and device search, probe and suitability.
  hvq::Result Select(vwgOpenCLEntries* entries);
  hvq::Result Probe();
  hvq::Result CheckSuitable() const;

  cl_device_id id = nullptr;
  char name[256] = {};
  char driverVersion[256] = {};
  int cMajor = 0, cMinor = 0;
  uint32_t computeUnits = 0;
  uint32_t maxClockMhz = 0;
  uint32_t globalMemMiB = 0;
  uint32_t constantBufferKiB = 0;
  uint32_t localMemKiB = 0;
  uint32_t maxAllocMiB = 0;
  uint32_t maxWorkGroupSize = 0;
  uint32_t maxWorkItemDims = 0;
  uint32_t maxWorkItemSizes[3] = {};
  uint32_t nativeVectorWidth[6] = {};
  uint32_t globalMemCacheType = 0;
  uint32_t globalMemCacheKiB = 0;
  uint32_t extensionFlags = 0;
  uint32_t hostUnifiedMemory = 0;
  int vendorKind = 0;
  int is64Bit = 0;
  int cLevelBits = 0;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;
};

class vwgContext {
 public:
  explicit vwgContext(vwgDevice* d) : device(d) {}
  virtual ~vwgContext() = default;
  hvq::Result Create(vwgOpenCLEntries* entries);
  hvq::Result Release();

  vwgDevice* device;
  cl_context context = nullptr;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;
};

class vwgCommandQueue {
 public:
  vwgCommandQueue(vwgDevice* d, vwgContext* c) : device(d), context(c) {}
  virtual ~vwgCommandQueue() = default;
  hvq::Result Create(vwgOpenCLEntries* entries);
  hvq::Result Release();

  vwgDevice* device;
  vwgContext* context;
  cl_command_queue queue = nullptr;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;
};

struct vwgImage {
  const unsigned char* data;
  size_t size;
};

class vwgProgram {
 public:
  vwgProgram(vwgContext* c, vwgDevice* d) : context(c), device(d) {}
  virtual ~vwgProgram() = default;
  hvq::Result Load(vwgOpenCLEntries* entries);
  hvq::Result Release();

  std::vector<cl_program> programs[2];
  std::vector<std::string> sources[2];  // kept empty: the programs come as binaries
  std::vector<vwgImage> images[2];
  vwgContext* context;
  vwgDevice* device;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;
};

// The embedded program images of one addressing width: group 0 one, group 1 three.
void GetProgramImages(bool is64, std::vector<vwgImage>* group0, std::vector<vwgImage>* group1);
// Tests replace the images (null restores the embedded ones).
void SetProgramImagesForTesting(const std::vector<vwgImage>* group0,
                                const std::vector<vwgImage>* group1);

// Kernel indexes 0-9 and their names.
constexpr int kKernelCount = 10;
extern const char* const kKernelNames[kKernelCount];

class vwgKernel {
 public:
  virtual ~vwgKernel() = default;
  hvq::Result Create();
  hvq::Result SetArg(cl_uint index, const void* value, size_t size);
  hvq::Result SetWorkSize(const size_t* global, const size_t* local);
  hvq::Result Run();
  hvq::Result Release();

  ns_util::hvqCErrHelp* reporter = nullptr;
  vwgProgram* program = nullptr;
  vwgCommandQueue* queue = nullptr;
  int index = 0;
  int group = 0;
  cl_kernel kernel = nullptr;
  int marks[2] = {};
  int hasLocal = 0;
  size_t global[3] = {};
  size_t local[3] = {};
  cl_uint dims = 0;
  cl_event event = nullptr;
  float durationMs = 0;
  vwgOpenCLEntries* entries = nullptr;
  int slowFlag = 0;
  int slowCount = 0;

 private:
  const char* DriverVersion() const;
};

class vwgKernelList {
 public:
  virtual ~vwgKernelList() { Clear(); }
  vwgKernel* GetOrCreate(vwgProgram* program, vwgCommandQueue* queue, int index, int group,
                         int* created);
  void Remove(int method);
  void Clear();

  std::vector<vwgKernel*> kernels;
  ns_util::hvqCErrHelp* reporter = nullptr;
  vwgOpenCLEntries* entries = nullptr;
};

// The picture record of the layer (host planes, optional device handle, sizes, format).
struct vwgPicture {
  uint8_t* planes[3];
  void* reserved[3];
  cl_mem device;
  int32_t width;
  int32_t height;
  // Carried into the buffer; [2] and [3] are compared as a width and a height by the methods.
  int32_t sizeInfo[4];
  int32_t planeSizes[3];
  int32_t strides[3];  // signed; negative on plane 0: bottom-up, plane pointers at the last row
  int32_t format;
};

// One host plane: kind 1 a single row, 2 a two-dimensional plane.
struct vwgPlaneDesc {
  uint8_t* host;
  void* reserved;
  cl_mem device;
  int32_t kind;
  int32_t width;
  int32_t height;
  int32_t stride;
};

// Picture formats of the layer.
constexpr int kFormatI420 = 1280;
constexpr int kFormatNV12 = 2048;
constexpr int kFormatNV21 = 2304;
constexpr int kFormatYUYV = 1792;
constexpr int kFormatRGBP = 13;

// Plane count and allocation size of a format (false: not a picture format of the layer).
bool FormatLayout(int format, int32_t size0, int* planes, int64_t* alloc);
// Rows of plane i of a picture of that format and height.
int PlaneRows(int format, int plane, int height);
// The address of plane i's top row in memory (a bottom-up picture's pointers are at the last).
uint8_t* PlaneTop(const vwgPicture& p, int plane);

class vwgBuffer {
 public:
  virtual ~vwgBuffer() { Release(); }
  hvq::Result CreateFromPicture(const vwgPicture* pic);
  hvq::Result UpdateFromPicture(const vwgPicture* pic, int* changed);
  hvq::Result CreateFromPlane(const vwgPlaneDesc* plane);
  hvq::Result Release();
  hvq::Result Map(cl_map_flags flags);
  hvq::Result Unmap();
  hvq::Result CopyPlanes(int direction);
  // Every plane lies inside the memory object (offset + size within the allocation).
  bool PlanesInside() const;

  uint8_t* host[3] = {};
  cl_mem mem = nullptr;
  uint8_t* mapped = nullptr;
  int32_t width = 0, height = 0;
  int32_t sizeInfo[4] = {};
  int32_t strides[3] = {};
  int32_t sizes[3] = {};
  int32_t offsets[3] = {};
  uint8_t kind = 0;
  int32_t format = 0;
  int planeCount = 1;
  int64_t allocSize = 0;
  vwgCommandQueue* queue = nullptr;
  vwgDevice* device = nullptr;
  vwgContext* context = nullptr;
  cl_map_flags mapFlags = 0;
  int marks[kKernelCount] = {};
  int noTransfer = 1;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;

 private:
  hvq::Result Describe(const vwgPicture* pic, uint32_t format_site, hvq::Result format_code);
  const char* DriverVersion() const;
};

class vwgBufferList {
 public:
  virtual ~vwgBufferList() { Clear(); }
  vwgBuffer* GetForPicture(const vwgPicture* pic, int kernel, int* changed);
  vwgBuffer* GetForPictureOrHandle(const vwgPicture* pic, int kernel, int* changed);
  vwgBuffer* GetForPlane(const vwgPlaneDesc* plane, int kernel, int* changed);
  vwgBuffer* FindByHost(const void* host) const;
  void Remove(int kernel);
  void Clear();

  std::vector<vwgBuffer*> buffers;
  vwgCommandQueue* queue = nullptr;
  vwgDevice* device = nullptr;
  vwgContext* context = nullptr;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;

 private:
  vwgBuffer* NewBuffer();
  // A new buffer made from the picture (or, without one, the plane), kept for the kernel.
  vwgBuffer* AddNew(const vwgPicture* pic, const vwgPlaneDesc* plane, int kernel);
};

class vwgPlatformImp : public vwgPlatform, public ns_util::hvqIThreadRoutine {
 public:
  vwgPlatformImp() = default;
  ~vwgPlatformImp() override;
  int IsReady() override;
  hvq::Result Run(int arg) override;
  hvq::Result Init();
  // Test hook: waits until the worker is idle and hands over its result.
  hvq::Result WaitForWorker();

  vwgDevice* device = nullptr;
  vwgContext* context = nullptr;
  vwgCommandQueue* queue = nullptr;
  vwgProgram* program = nullptr;
  vwgOpenCLLibrary* library = nullptr;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCThreadMgr* threadMgr = nullptr;
  std::atomic<int> ready{0};
  ns_util::hvqCErrHelp* reporter = nullptr;

 private:
  hvq::Result LoadLibrary();
  void UnloadLibrary();
};

// The C entry points' factories.
vwgPlatform* CreatePlatform(hvq::Result* result, void* params);
vwgInterface* CreateWrapper(vwgPlatform* platform, hvq::Result* result);

class vwgWrapper;

class vwgMethod {
 public:
  virtual ~vwgMethod() = default;
  virtual int Init(vwgWrapper*) { return 0; }
  virtual int Uninit() { return 0; }
  virtual int Process() { return 0; }
  virtual int SetParam(void*, int) { return 0; }
  virtual int GetParam(void*, int, int, int) { return 0; }
  virtual int Reserved1(int, int) { return 0; }
  virtual int Reserved2(int, int) { return 0; }

  int id = 0;
  vwgWrapper* wrapper = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;
};

class vwgMethodList {
 public:
  virtual ~vwgMethodList();
  vwgMethod* GetOrCreate(int id);
  vwgMethod* Find(int id) const;

  std::vector<vwgMethod*> methods;
};

// The query record of QueryMethod and the buffer answer it points to.
struct vwgBufferQuery {
  void* host;
  uint8_t* mapped;
  void* reserved;
  uint8_t* planes[3];
};
struct vwgQuery {
  void* reserved;
  vwgBufferQuery* buffer;
};

class vwgWrapper : public vwgInterface {
 public:
  vwgWrapper() = default;
  ~vwgWrapper() override;
  int InitMethod(int method) override;
  int RunMethod(int method) override;
  int RemoveMethod(int method) override;
  int SetMethodParam(int method, void* params, int count) override;
  int QueryMethod(int method, void* query, int a, int type, int b) override;

  vwgDevice* device = nullptr;
  vwgContext* context = nullptr;
  vwgCommandQueue* queue = nullptr;
  vwgProgram* program = nullptr;
  vwgOpenCLEntries* entries = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;
  vwgMethodList methods;
  vwgKernelList kernels;
  vwgBufferList buffers;
};

// The parameter record of colour conversion.
struct vwgCscParam {
  int32_t reserved0;
  vwgPicture* source;
  int32_t sourceNoTransfer;
  int32_t reserved3;
  vwgPicture* target;
  int32_t targetNoTransfer;
  int32_t reserved6;
  int32_t* rotation;  // 0 none, 1 quarter turn clockwise, 2 half turn, 3 counter-clockwise
};

class vwgColorSpaceCvt : public vwgMethod {
 public:
  vwgColorSpaceCvt();
  int Init(vwgWrapper* w) override;
  int Uninit() override;
  int Process() override;
  int SetParam(void* params, int count) override;
  int GetParam(void* query, int a, int type, int b) override;

  int srcWidth = 0, srcHeight = 0, srcStride0 = 0, srcStride1 = 0;
  vwgBuffer* source = nullptr;
  vwgBuffer* target = nullptr;
  vwgKernel* kernel = nullptr;
  int table[32][32];
  int transferMode = 2;
  int rotation = 4;
};

// One item of background extraction's SetParam.
struct vwgParamItem {
  int32_t type;
  void* value;
  int32_t noTransfer;
};

// Parameter blocks of background extraction.
struct vwgBsParams {
  float p[11];
  int32_t p11;
};
struct vwgRvParams {
  int32_t f0;
  int32_t f1;
  int32_t f2[2];
  int32_t f3[2];
  int32_t f4;
};

class vwgBackgroundExtracton : public vwgMethod {
 public:
  vwgBackgroundExtracton() = default;
  int Init(vwgWrapper* w) override;
  int Uninit() override;
  int Process() override;
  int SetParam(void* params, int count) override;

  vwgBuffer* input = nullptr;
  vwgBuffer* output = nullptr;
  vwgBuffer* background = nullptr;
  vwgBuffer* matte = nullptr;
  vwgBuffer* blockFlags = nullptr;
  vwgKernel* kernel = nullptr;
  vwgBsParams* bs = nullptr;
  vwgRvParams* rv = nullptr;
  int transferMode = 2;
  int inWidth = 0, inHeight = 0, inStride0 = 0;
  int outWidth = 0, outHeight = 0, outStride0 = 0, outStride1 = 0;
  int backgroundSet = 0;
  vwgBuffer* table = nullptr;
  int reconfigured = 0;
  int mode = 0;

 private:
  int CheckCovered() const;
};

}  // namespace ns_vwg

// The codec's public face: the abstract interfaces of its objects and of the caller's sinks, the
// flat entry points that create and release the objects, and the public result mapping.
//
// Every operation of these interfaces returns a result of the codec's 32-bit scheme
// (api/result.h); the flat entry points return either such a result (for a null out-pointer) or
// the short public code that hvqMapErrorCode makes of it. Nothing throws across them.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

struct hvqPictureRecord;  // codec/util/yuv_picture.h

// Common base of the objects made by the create entry points: slot 0 is the deleting
// destructor, which is what hvqRelease calls.
class hvqIObject {
 public:
  virtual ~hvqIObject() = default;
};

// The decoder (the object behind it is built by the decoder-object layer). Slot order is fixed.
class hvqIDecoder : public hvqIObject {
 public:
  virtual hvq::Result Init(void* params, int mode) = 0;
  virtual hvq::Result Uninit() = 0;
  // A null output gives the unmapped null-argument result; otherwise it runs Decode.
  virtual hvq::Result DecodeFrame(void* input, void* output) = 0;
  virtual hvq::Result Decode(void* input, void* output) = 0;
  virtual hvq::Result SetParam(int type, void* value) = 0;
  virtual hvq::Result GetParam(int type, void* value) = 0;
  virtual hvq::Result Reserved1() { return 0; }
  virtual hvq::Result Reserved2() { return 0; }
  virtual hvq::Result Configure(int type, void* value, void* extra) = 0;
};

// The encoder (codec/frontend; its records are in api/hvq_encoder.h). Slot order is fixed:
// destructor, Init, Uninit, Encode, SetParam, Reserved1, Reserved2, SetOption.
class hvqIEncoder : public hvqIObject {
 public:
  // params: the codec's initialisation record; the second word is not read.
  virtual hvq::Result Init(void* params, int word) = 0;
  virtual hvq::Result Uninit() = 0;
  // input: the codec's picture record; output: an hvqEncOutput.
  virtual hvq::Result Encode(void* input, void* output) = 0;
  virtual hvq::Result SetParam(uint32_t type, void* value) = 0;
  virtual hvq::Result Reserved1(int word) = 0;
  virtual hvq::Result Reserved2() = 0;
  virtual hvq::Result SetOption(int type, void* value, void* extra) = 0;
};

// Method ids of the video processor. 0, 19, negative ids and ids above 20 have no algorithm.
enum hvqVppMethod : int {
  kVppColourConvert = 1,
  kVppRotate = 2,
  kVppDownsample = 3,
  kVppDenoise = 4,
  kVppUpsample = 5,
  kVppScrollingDetect = 6,
  kVppBlending = 7,
  kVppPostDeblock = 8,
  kVppContrast = 9,
  kVppSharpen = 10,
  kVppDeinterlace = 11,
  kVppChromaUpsample = 12,
  kVppColourAdaption = 13,
  kVppBackground = 14,
  kVppBeautify = 15,
  kVppDcc = 16,
  kVppGvDownsample = 17,
  kVppDering = 18,
  kVppTemporalDenoise = 20,
};

// Records of method 14 (background extraction). The key colour of set parameter 1: uFlags bits
// 0-7 chroma tolerance, 8-15 largest luma difference above the key, 16-23 below it, bit 24 the
// mode (1 strongly coloured screen, 0 plain backdrop), bit 25 "mode given"; the start types 2
// and 3 give back a word of the same layout with bit 27 set when the background can be keyed.
struct hvqBgKeyColor {
  uint32_t uFlags;
  uint8_t u8Rgb[3];
};
// The 16-byte extra record of a reference picture (types 2 and 3): the seed point relative to
// the area of interest (type 2), the result word and the chosen key colour; the last byte is
// never written.
struct hvqBgSeedInfo {
  int32_t iX;
  int32_t iY;
  uint32_t uResult;
  uint8_t u8Rgb[3];
  uint8_t u8Spare;
};
static_assert(sizeof(hvqBgSeedInfo) == 16, "the seed record is 16 bytes");

// GetParam type: an algorithm that writes plane 0 only answers 1 (so that a target may share
// the source's chroma planes); others leave the out value unchanged.
constexpr int kVppRequestLumaOnly = 0x80001;

class hvqIEventCallBack;
class hvqIBufferCallBack;

// The codec's initialisation record, taken by the decoder, the encoder and the video processor
// at Init. The video processor reads only the event sink.
struct hvqInitRecord {
  int32_t reserved0;
  hvqIBufferCallBack* pool;     // pool for output pictures; null: the codec's native pool
  hvqIEventCallBack* eventSink;  // receives the reports; may be null
  int32_t reserved1;
  int32_t reserved2;
};

// The video processor. A packed id carries the method in its low 24 bits and the parameter
// type in its high 8 bits (0x400000e is type 4 of method 14). Every operation answers a result
// of the codec's scheme.
class hvqIVpp : public hvqIObject {
 public:
  // Reads the record's event sink; the second argument is not read.
  virtual hvq::Result Init(void* params, int reserved) = 0;
  virtual hvq::Result Uninit() = 0;
  virtual hvq::Result Process(int method, hvqPictureRecord* src, hvqPictureRecord* dst) = 0;
  virtual hvq::Result SetParam(int method, int type, void* value) = 0;
  virtual hvq::Result SetParam(int packed_id, void* value) = 0;
  virtual hvq::Result GetParam(int method, int type, void* out) = 0;
  virtual hvq::Result GetParam(int packed_id, void* out) = 0;
  virtual hvq::Result SetOption(int id, void* value, void* extra) = 0;
};

// The OpenCL platform of the video-processing library (vpp/vwg): it loads OpenCL and builds its
// programs on a worker of its own; IsReady answers 1 once that has succeeded. Deleted through
// its destructor (vwgReleasePlatform or hvqRelease).
class vwgPlatform : public hvqIObject {
 public:
  virtual int IsReady() = 0;
};

// A processing wrapper made on a ready platform. Method ids: 0 background extraction, 1 colour
// conversion. Deleted (hvqRelease) before its platform.
class vwgInterface : public hvqIObject {
 public:
  virtual int InitMethod(int method) = 0;
  virtual int RunMethod(int method) = 0;
  virtual int RemoveMethod(int method) = 0;
  virtual int SetMethodParam(int method, void* params, int count) = 0;
  virtual int QueryMethod(int method, void* query, int a, int type, int b) = 0;
  virtual int Reserved1(int, int, int) { return 0; }
  virtual int Reserved2(int, int, int) { return 0; }
};

// The creation record of vwgCreatePlatform: only the event sink is read; the others are 0.
struct vwgPlatformParams {
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  hvqIEventCallBack* eventSink = nullptr;
  int32_t reserved2 = 0;
  int32_t reserved3 = 0;
};

// Event record handed to hvqIEventCallBack::OnEvent with type 1: at most 62 characters of text,
// zero-terminated, then the length counting the terminator (0 when formatting failed).
struct hvqEventRecord {
  char text[64];
  int32_t length;
};
constexpr int kEventTypeText = 1;

class hvqIEventCallBack {
 public:
  virtual ~hvqIEventCallBack() = default;
  virtual int32_t OnEvent(int type, void* data) = 0;
};

// Trace levels: 1 debug, 2 information, 4 warning, 8 error, 16 server.
class hvqITraceCallBack {
 public:
  virtual ~hvqITraceCallBack() = default;
  virtual int32_t Trace(int level, const char* text, int length) = 0;
};

// Picture-buffer pool. Handles are buffer addresses held in pointer-sized values; the codec
// always asks for alignment 32, presets the handle to 0 and treats 0 after the call as no
// buffer.
class hvqIBufferCallBack {
 public:
  virtual ~hvqIBufferCallBack() = default;
  virtual hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) = 0;
  virtual hvq::Result AddRef(uintptr_t handle) = 0;
  virtual hvq::Result Release(uintptr_t handle) = 0;
};

// Usage modes (the configuration files' names): 0 "PROFILE_CAMERA_DESKTOP",
// 1 "PROFILE_CAMERA_MOBILE", 2 "PROFILE_MOVIE_DESKTOP", 3 "PROFILE_MOVIE_MOBILE",
// 4 "PROFILE_SCREEN_DESKTOP", 5 "PROFILE_SCREEN_MOBILE". 4 and 5 are screen content.
constexpr int kUsageModeCount = 6;
const char* hvqUsageModeName(int mode);  // null for a mode outside 0..5
inline bool hvqIsScreenContentMode(int mode) { return mode == 4 || mode == 5; }

// Flat entry points.
int32_t hvqCreateDecoder(hvqIDecoder** decoder, int mode);
int32_t hvqCreateEncoder(hvqIEncoder** encoder, int mode);
int32_t hvqCreateVpp(hvqIVpp** vpp);
// Deletes an object made by the create entry points (null is ignored); returns null.
void* hvqRelease(hvqIObject* object);
int32_t vwgCreatePlatform(vwgPlatform** platform, void* options);
// Deletes the platform (it waits for its worker first); null gives 0.
int32_t vwgReleasePlatform(vwgPlatform* platform);
// A null platform, or one vwgCreatePlatform did not make, gives a null-object result.
int32_t vwgCreateWrapper(vwgPlatform* platform, vwgInterface** wrapper);
// Installs the process-wide trace sink with every level enabled.
int32_t hvqSetTraceCallBack(hvqITraceCallBack* sink);
// Type 1 does what hvqSetTraceCallBack does; other types are ignored.
int32_t hvqSetCallBack(int type, void* object);
// The public code of an internal result: 0, or a negative class (-1, -8, -16, -48, -64, -128,
// -256), minus 512 more when the reference-picture flag is set.
int32_t hvqMapErrorCode(uint32_t code);

namespace hvq {

// The objects behind the create entry points are built by other layers of the codec and of the
// video-processing library; each installs its factory here once at start-up. Until a factory is
// installed, the entry point answers "not available" (public code -8); hvqCreateVpp makes the
// video processing library's facade then (its factory here is a test's replacement), and
// hvqCreateEncoder the codec's encoder object. The platform and wrapper factories start at the
// video processing library's OpenCL layer.
using DecoderFactory = hvqIDecoder* (*)(int mode);
using EncoderFactory = hvqIEncoder* (*)(int mode);
using VppFactory = hvqIVpp* (*)();
using PlatformFactory = vwgPlatform* (*)(Result* status, void* options);
using WrapperFactory = vwgInterface* (*)(vwgPlatform* platform, Result* status);
void InstallDecoderFactory(DecoderFactory factory);
void InstallEncoderFactory(EncoderFactory factory);
void InstallVppFactory(VppFactory factory);
void InstallPlatformFactories(PlatformFactory platform, WrapperFactory wrapper);

}  // namespace hvq

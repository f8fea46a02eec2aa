// What the engine and the vision engine "fwbagent.dll" pass each other: the picture record, the
// parameter block that points at it, the module object the engine drives, the parameter
// identifiers, the pixel format codes and the six entry points. Shared by the engine and the
// test double of the module, so both sides agree on every size they hand through the calls
// (the records keep their fields' order; pointers are native).
#pragma once

#include <cstdint>

namespace Pelam {

// The picture record: planes with their strides, the size and the format code.
struct FwbImage {
  uint32_t reserved0 = 0;
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  uint32_t reserved1 = 0;
  int32_t stride[3] = {0, 0, 0};
  uint32_t reserved2 = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t marker[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t reserved3[3] = {0, 0, 0};
  int32_t format = 0;  // an FwbFormat
  uint32_t reserved4[17] = {};
};

// Points at a picture record; both sizes are those of the records.
struct FwbParamBlock {
  uint32_t blockSize = sizeof(FwbParamBlock);
  uint32_t imageSize = sizeof(FwbImage);
  FwbImage* image = nullptr;
};

enum FwbFormat : int32_t {
  kFwbI420 = 0,   // planes Y, U, V; strides Y, chroma, chroma
  kFwbNv12 = 1,   // Y, then the interleaved chroma plane twice; one stride three times
  kFwbNv21 = 2,
  kFwbUyvy = 3,   // packed: the pixel pointer and its stride three times
  kFwbYuy2 = 4,
  kFwbRgb24 = 5,  // bytes R, G, B
  kFwbBgr24 = 6,  // bytes B, G, R
  kFwbRgba = 7,   // background pictures only
  kFwbBgra = 8,
};

// Modules by number and their parameters.
inline constexpr int32_t kFwbModuleReplacement = 1;
inline constexpr int32_t kFwbModuleFaceDetection = 2;
inline constexpr int32_t kFwbParamEventCallback = 0x10001;  // FWBSetParam
inline constexpr int32_t kFwbParamOutputImage = 0x10002;    // GetParam: the output's block
inline constexpr int32_t kFwbParamAfterExecute = 0x10003;   // GetParam: null, 0
inline constexpr int32_t kFwbParamErrorDetail = 0x10004;    // GetParam: a 32-bit word
inline constexpr int32_t kFwbParamBackground = 0x30001;     // SetParam: an FwbImage
inline constexpr int32_t kFwbParamReplaceRotation = 0x30002;
inline constexpr int32_t kFwbParamDetectRotation = 0x40001;
inline constexpr int32_t kFwbParamDetectResult = 0x40002;  // GetParam: pointer to 4 bytes

// A module object of the engine. The engine uses only these four operations; the places
// between them belong to the module.
class IFwbModule {
 public:
  virtual int32_t Reserved0() = 0;
  virtual int32_t SetInput(FwbParamBlock* block, int32_t count) = 0;
  virtual int32_t Reserved2() = 0;
  virtual int32_t Execute(int32_t flags) = 0;
  virtual int32_t SetParam(int32_t id, void* value, int32_t size) = 0;
  // `value` is in and out: the module may answer a pointer of its own through it.
  virtual int32_t GetParam(int32_t id, void* value, int32_t* size) = 0;

 protected:
  ~IFwbModule() = default;  // the module owns its objects; FWBUnloadModule gives them back
};

// The entry points, as the module exports them (C linkage).
using FwbStartupFn = int32_t (*)(int32_t flags, void* reserved);
using FwbParamFn = int32_t (*)(int32_t id, void* value, int32_t size);
using FwbLoadModuleFn = int32_t (*)(int32_t number, IFwbModule** module);
using FwbUnloadModuleFn = int32_t (*)(IFwbModule* module);
using FwbStopFn = int32_t (*)();

}  // namespace Pelam

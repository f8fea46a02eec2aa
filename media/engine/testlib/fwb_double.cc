// The vision engine's test double (see fwb_double.h).
#include "media/engine/testlib/fwb_double.h"

#include <cstdio>
#include <cstring>
#include <vector>

using Pelam::FwbImage;
using Pelam::FwbParamBlock;
using Pelam::IFwbModule;

namespace fwb_double {
namespace {

// One script serves both modules and the entry points, so a change takes effect at the next call
// that reads it, whichever module is asked.
Script g_script;
Record g_record;

// Arguments are widened to long long to match the %lld and %llx in the formats; a format that uses
// fewer arguments ignores the rest. Text past 95 characters is cut.
void Log(const char* fmt, int64_t a = 0, int64_t b = 0) {
  char line[96];
  std::snprintf(line, sizeof(line), fmt, static_cast<long long>(a), static_cast<long long>(b));
  g_record.calls.emplace_back(line);
}

// Reads every byte of the region the picture describes.
uint64_t SumRegion(const FwbImage& im) {
  const int64_t w = im.width, h = im.height;
  // Steps by the stride but adds only the picture's own bytes, leaving row padding unread.
  auto rows = [](const uint8_t* p, int64_t stride, int64_t n, int64_t bytes) {
    uint64_t s = 0;
    for (int64_t r = 0; r < n; ++r)
      for (int64_t k = 0; k < bytes; ++k) s += p[r * stride + k];
    return s;
  };
  switch (im.format) {
    case Pelam::kFwbI420:
      return rows(im.plane[0], im.stride[0], h, w) + rows(im.plane[1], im.stride[1], h / 2, w / 2) +
             rows(im.plane[2], im.stride[2], h / 2, w / 2);
    case Pelam::kFwbNv12:
    case Pelam::kFwbNv21:
      return rows(im.plane[0], im.stride[0], h, w) + rows(im.plane[1], im.stride[1], h / 2, w);
    case Pelam::kFwbUyvy:
    case Pelam::kFwbYuy2: return rows(im.plane[0], im.stride[0], h, 2 * w);
    case Pelam::kFwbRgb24:
    case Pelam::kFwbBgr24: return rows(im.plane[0], im.stride[0], h, 3 * w);
    default: return rows(im.plane[0], im.stride[0], h, 4 * w);
  }
}

// The luma of an input pixel (the green byte of an RGB one).
int LumaAt(const FwbImage& im, int32_t x, int32_t y) {
  const uint8_t* row = im.plane[0] + int64_t(y) * im.stride[0];
  switch (im.format) {
    case Pelam::kFwbI420:
    case Pelam::kFwbNv12:
    case Pelam::kFwbNv21: return row[x];
    // UYVY stores chroma first, so luma sits at the odd bytes; YUY2 is the reverse.
    case Pelam::kFwbUyvy: return row[2 * x + 1];
    case Pelam::kFwbYuy2: return row[2 * x];
    case Pelam::kFwbRgb24:
    case Pelam::kFwbBgr24: return row[3 * x + 1];
    default: return row[4 * x + 1];
  }
}

class Module final : public IFwbModule {
 public:
  explicit Module(int32_t number) : number_(number) {}
  int32_t Reserved0() override { return 0; }
  int32_t SetInput(FwbParamBlock* block, int32_t count) override {
    Log("SetInput(%lld)", count);
    // A rejected block returns 1 and leaves the recorded input as it was.
    if (block == nullptr || block->image == nullptr || block->blockSize != sizeof(FwbParamBlock) ||
        block->imageSize != sizeof(FwbImage))
      return 1;
    // Only the record is copied, with its plane pointers, so the pixels must stay alive until
    // Execute. Both modules write here, so the replacement's own input must be the latest when it
    // executes.
    g_record.lastInput = *block->image;
    if (number_ == Pelam::kFwbModuleFaceDetection) g_record.inputSum = SumRegion(*block->image);
    return g_script.setInputResult;
  }
  int32_t Reserved2() override { return 0; }
  int32_t Execute(int32_t flags) override {
    Log("Execute(%lld)", flags);
    // Replacement: remembers where the input shows the key luma.
    if (number_ == Pelam::kFwbModuleReplacement && g_record.lastInput.plane[0] != nullptr) {
      const FwbImage& in = g_record.lastInput;
      keyW_ = in.width;
      keyH_ = in.height;
      // The mask is built now, so keyLuma must be scripted before Execute, and later changes to
      // the input do not reach the output.
      key_.assign(size_t(keyW_) * size_t(keyH_), 0);
      for (int32_t y = 0; y < keyH_; ++y)
        for (int32_t x = 0; x < keyW_; ++x) key_[size_t(y) * keyW_ + x] = LumaAt(in, x, y) == g_script.keyLuma;
    }
    return g_script.executeResult;
  }
  int32_t SetParam(int32_t id, void* value, int32_t size) override {
    if (id == Pelam::kFwbParamReplaceRotation || id == Pelam::kFwbParamDetectRotation) {
      // A wrong size or null value is recorded as -1, yet still gets the scripted answer.
      const int32_t code = size == 4 && value ? *static_cast<int32_t*>(value) : -1;
      Log("SetParam(0x%llx,%lld)", id, code);
      return g_script.rotationResult;
    }
    Log("SetParam(0x%llx)", id);
    if (id == Pelam::kFwbParamBackground && number_ == Pelam::kFwbModuleReplacement &&
        size == int32_t(sizeof(FwbImage)) && value) {
      g_record.background = *static_cast<FwbImage*>(value);
      ++g_record.backgroundSetCount;
      // Keeps the background's green bytes (the luma the output shows where the key is).
      const FwbImage& bg = g_record.background;
      const int bytes = bg.format == Pelam::kFwbRgb24 || bg.format == Pelam::kFwbBgr24 ? 3 : 4;
      bgW_ = bg.width;
      bgH_ = bg.height;
      // The green bytes are copied, so the module does not read the caller's background buffer
      // again after this call. Green is byte 1 in both RGB and BGR order.
      bg_.assign(size_t(bgW_) * size_t(bgH_), 0);
      for (int32_t y = 0; y < bgH_; ++y)
        for (int32_t x = 0; x < bgW_; ++x) bg_[size_t(y) * bgW_ + x] = bg.plane[0][int64_t(y) * bg.stride[0] + bytes * x + 1];
      return g_script.backgroundResult;
    }
    // A background of the wrong size, one sent to the detection module, or an unknown id ends
    // here.
    return 1;
  }
  int32_t GetParam(int32_t id, void* value, int32_t* size) override {
    Log("GetParam(0x%llx)", id);
    if (id == Pelam::kFwbParamAfterExecute) return g_script.afterExecuteResult;
    if (id == Pelam::kFwbParamOutputImage && value) {
      // A scripted failure leaves the output picture untouched.
      if (g_script.outputResult != 0) return g_script.outputResult;
      FwbParamBlock* block = *static_cast<FwbParamBlock**>(value);
      if (block == nullptr || block->image == nullptr) return 1;
      const FwbImage& out = *block->image;
      for (int32_t r = 0; r < out.height; ++r) {
        uint8_t* row = out.plane[0] + r * out.stride[0];
        std::memset(row, kOutY, out.width);
        // Where the input showed the key, the background (nearest sample, scaled to the output).
        if (bg_.empty() || r >= keyH_) continue;
        for (int32_t x = 0; x < out.width && x < keyW_; ++x) {
          if (!key_[size_t(r) * keyW_ + x]) continue;
          // With a 320 wide background and a 640 wide output, x = 100 samples column 50. As x is
          // below the output width, the column stays inside the background.
          const int64_t bx = int64_t(x) * bgW_ / out.width, by = int64_t(r) * bgH_ / out.height;
          row[x] = bg_[size_t(by) * bgW_ + size_t(bx)];
        }
      }
      for (int32_t r = 0; r < out.height / 2; ++r) {
        std::memset(out.plane[1] + r * out.stride[1], kOutU, out.width / 2);
        std::memset(out.plane[2] + r * out.stride[2], kOutV, out.width / 2);
      }
      return 0;
    }
    // The answer points into the global script, so a later change of detectValue shows through a
    // pointer already handed out.
    if (id == Pelam::kFwbParamDetectResult && value && size) {
      *static_cast<void**>(value) = g_script.detectNullPointer ? nullptr : &g_script.detectValue;
      *size = g_script.detectSize;
      return g_script.detectResult;
    }
    if (id == Pelam::kFwbParamErrorDetail && value) {
      *static_cast<void**>(value) = &g_script.detailValue;
      return g_script.detailResult;
    }
    return 1;
  }

 private:
  int32_t number_;
  std::vector<uint8_t> key_;  // replacement: 1 where the last executed input showed the key luma
  int32_t keyW_ = 0, keyH_ = 0;
  std::vector<uint8_t> bg_;  // replacement: the background's green bytes
  int32_t bgW_ = 0, bgH_ = 0;
};

}  // namespace
}  // namespace fwb_double

using namespace fwb_double;

extern "C" {

__attribute__((visibility("default"))) int32_t FWBStartup(int32_t flags, void* reserved) {
  (void)reserved;
  Log("FWBStartup(%lld)", flags);
  // Counts from 0, so the first four calls use the scripted results and later ones return 0.
  const int32_t n = g_record.startupCount++;
  return n < 4 ? g_script.startupResults[n] : 0;
}

__attribute__((visibility("default"))) int32_t FWBSetParam(int32_t id, void* value, int32_t size) {
  (void)value;
  Log("FWBSetParam(0x%llx,%lld)", id, size);
  return 0;
}

__attribute__((visibility("default"))) int32_t FWBGetParam(int32_t id, void* value, int32_t size) {
  (void)value;
  Log("FWBGetParam(0x%llx,%lld)", id, size);
  return 0;
}

__attribute__((visibility("default"))) int32_t FWBLoadModule(int32_t number, IFwbModule** module) {
  Log("FWBLoadModule(%lld)", number);
  if (module == nullptr) return 1;
  // A scripted error goes before the module number; without one, any number but 1 or 2 gives 1.
  // Both cases clear the caller's pointer.
  if (g_script.loadResult != 0 || (number != 1 && number != 2)) {
    *module = nullptr;
    return g_script.loadResult != 0 ? g_script.loadResult : 1;
  }
  *module = new Module(number);
  ++g_record.loadedModules;
  return 0;
}

__attribute__((visibility("default"))) int32_t FWBUnloadModule(IFwbModule* module) {
  Log("FWBUnloadModule");
  if (module == nullptr) return 1;
  // The cast requires a module that came from FWBLoadModule; the pointer is dead afterwards.
  delete static_cast<Module*>(module);
  --g_record.loadedModules;
  return 0;
}

__attribute__((visibility("default"))) int32_t FWBStop() {
  Log("FWBStop");
  return 0;
}

__attribute__((visibility("default"))) Script* FwbDouble_Script() { return &g_script; }
__attribute__((visibility("default"))) Record* FwbDouble_Record() { return &g_record; }
__attribute__((visibility("default"))) void FwbDouble_Clear() {
  // Both objects are assigned in place, so pointers from FwbDouble_Script and FwbDouble_Record
  // stay good. Modules are not unloaded: unloading one after a clear takes the count to -1.
  g_script = Script();
  g_record = Record();
}

}  // extern "C"

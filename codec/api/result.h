// The codec's 32-bit result scheme.
//
// A result holds a failure site in its high 16 bits and a kind in its low 16 bits; the kind is
// the 16-bit two's complement of a positive magnitude (magnitude 65 is stored as 0xFFBF). A
// result is a success exactly when its low half is 0, whatever the high half holds. Each place
// in the codec that fails has its own site, so the full value tells where a failure arose;
// hvqMapErrorCode (api/hvq_codec.h) reduces a result to its short public class.
#pragma once

#include <cstdint>

namespace hvq {

using Result = uint32_t;

// Magnitudes of the kinds shared by the whole codec. Bitstream kinds (128-255) are named by the
// parsers that produce them.
enum Kind : uint32_t {
  kGeneric = 1,         // generic failure, unsupported syntax value
  kNotInitialised = 8,  // call before Init, a needed part missing
  kNotReady = 10,       // pool or list not initialised, a needed entry missing
  kNotAvailable = 11,   // item not available, request that cannot be served
  kLocked = 12,         // picture locked (its buffer belongs to someone else)
  kInconsistent = 14,   // bookkeeping inconsistent
  kStartup = 16,        // platform or sub-component start-up failed
  kBufferAlloc = 17,    // memory block allocation failed
  kObjectAlloc = 18,    // object allocation failed
  kPoolLimit = 19,      // buffer pool limit reached
  kNullValue = 64,      // null value pointer passed to a parameter call
  kNullArg = 65,        // null argument
  kAlignment = 66,      // alignment not supported
  kSize = 67,           // size or length not positive or too small
  kVppLoad = 68,        // loading the video-processing component failed
  kFormat = 69,         // wrong picture format
  kUsageMode = 71,      // usage mode out of range
  kOsCall = 257,        // a call of the operating system failed
};

// Flag bits of the magnitude.
constexpr uint32_t kFlagReference = 0x200;  // failed picture was a reference: wait for an IDR
constexpr uint32_t kFlagNoDump = 0x400;     // failure must not trigger the failure dump

constexpr Result MakeResult(uint32_t site, uint32_t magnitude) {
  return ((site & 0xFFFFu) << 16) | ((0x10000u - (magnitude & 0xFFFFu)) & 0xFFFFu);
}
constexpr bool Succeeded(Result r) { return (r & 0xFFFFu) == 0; }
constexpr bool Failed(Result r) { return (r & 0xFFFFu) != 0; }
// The stored kind (low half), e.g. 0xFFBF.
constexpr uint32_t KindOf(Result r) { return r & 0xFFFFu; }
// The positive magnitude of a failure (0 for success), e.g. 65.
constexpr uint32_t MagnitudeOf(Result r) { return KindOf(r) == 0 ? 0 : 0x10000u - KindOf(r); }
constexpr uint32_t SiteOf(Result r) { return r >> 16; }

}  // namespace hvq

// Sites: every source file defines HVQ_SITE_BASE (a distinct multiple of 0x1000 between 0x1000
// and 0xE000) before using HVQ_FAIL and #undefs it at its end (sources of a unity batch share a
// translation unit); the site is that base plus the line, so each failure point has its own
// site. The fixed sites that callers rely on (0xFD00 and above) stay clear of them.
#define HVQ_FAIL(magnitude) (::hvq::MakeResult((HVQ_SITE_BASE) + __LINE__, (magnitude)))

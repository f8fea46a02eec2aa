// Sources that make their own pictures: a still image repeated at a fixed rate, and the
// keypad login screens (meeting ID, password, host key) drawn from picture files beside the
// program and delivered 25 times a second.
#pragma once

#include <cstdint>
#include <string>

#include "media/base/ports.h"
#include "media/base/video_frame.h"

namespace Pelam {

class IClock;
class CHeapMem;

class IStillImageSource : public IVideoOutput {
 public:
  static constexpr IID kIID = MakeIID("07E9DAF0-B1E5-46F0-8619-661E53072D7A");
  // 0 when the thread runs (or was started); PELAM_E_FAIL when it cannot start.
  virtual HRESULT Start() = 0;
  // Ends the thread and waits for it; 0.
  virtual HRESULT Stop() = 0;
  // Delivers the picture at once with the clock's time; 0.
  virtual HRESULT DeliverOnce() = 0;

 protected:
  ~IStillImageSource() = default;
};

// data: the picture in the format record's layout; crop: the frame's rectangle, or null for
// the whole picture; fps 0 to 30 (0: only DeliverOnce delivers); content sets flag bit 0.
HRESULT CreateStillImageSource(const uint8_t* data, const VideoFormat* format, const PelamRect* crop, float fps,
                               uint8_t content, IClock* clock, IVideoFrameAllocator* allocator,
                               IStillImageSource** source);

class IVantrelLoginSource : public IVideoOutput {
 public:
  static constexpr IID kIID = MakeIID("16F70C88-33D8-41F0-9AE8-211C0D899575");
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  // Each draws a new screen that the next tick delivers. Digits only "0123456789", the code
  // empty or 1 to 5 letters and digits; null counts as empty. PELAM_E_INVALIDARG for other
  // text or a line that would not fit the screen; PELAM_E_OUTOFMEMORY without a frame.
  virtual HRESULT ShowMeetingIdScreen(const char* digits, const char* code, uint32_t message) = 0;
  virtual HRESULT ShowMeetingIdErrorScreen(const char* digits, const char* code) = 0;
  virtual HRESULT ShowPasswordScreen(const char* meetingDigits, const char* passwordDigits, uint8_t showInClear,
                                     const char* code, uint32_t message) = 0;
  virtual HRESULT ShowPasswordErrorScreen(const char* meetingDigits, const char* passwordDigits,
                                          uint8_t showInClear, const char* code) = 0;
  virtual HRESULT ShowHostKeyScreen(const char* meetingDigits, const char* keyDigits, uint8_t showInClear,
                                    const char* code) = 0;
  virtual HRESULT ShowHostKeyErrorScreen(const char* meetingDigits, const char* keyDigits, uint8_t showInClear,
                                         const char* code) = 0;

 protected:
  ~IVantrelLoginSource() = default;
};

// Reads every picture file from the program's folder (PELAM_E_FAIL when one is missing or
// bad) and draws the empty meeting-ID screen.
HRESULT CreateVantrelLoginSource(IClock* clock, IVideoFrameAllocator* allocator, IVantrelLoginSource** source);

// Test hook: the folder the login source reads its files from instead of the program's
// folder; an empty text restores the program's folder.
void SetLoginSourceFolderForTesting(const std::string& folder);

// A picture file: 8-byte header (width, height: 32-bit big-endian, each 1 to 2^31 - 1), then
// width x height x 4 bytes of R, G, B, A. False for a missing, short or oversized file; the
// size is checked against the file before anything is allocated.
bool ReadRawRgbaFile(const std::string& path, CHeapMem* pixels, uint32_t* width, uint32_t* height);

}  // namespace Pelam

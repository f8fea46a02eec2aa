// simulation only: no GPU is used.
//
// A simulated DXVA2 and Direct3D 11 H.264 video decoder for tests: `install` hooks it into the
// graphics stack's CPU device (the video-device queries of Direct3D 11 devices) and registers
// "dxva2.dll" (DXVA2CreateDirect3DDeviceManager9), together with the CPU device's own
// libraries. It decodes with libavcodec: for every submitted picture it rebuilds the sequence
// and picture parameter sets from the picture parameters and matrices only, puts them before
// the slices the slice-control entries point at, and decodes into the target surface. A
// submission whose references disagree with what the surfaces hold, or whose long slice entries
// disagree with its own parse of the slice headers, fails its Execute, as a wrong structure
// would show on a GPU. Only tests link this library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gpusim {

// What the simulated devices offer; changed by tests between runs.
struct script {
  bool d3d9_profile = true;    // the DXVA2 decoder service lists H.264 mode E
  bool d3d11_profile = true;   // the Direct3D 11 video device lists it
  bool nv12 = true;            // NV12 is offered as the render-target format
  // ConfigBitstreamRaw of the unencrypted configurations offered, in order.
  std::vector<uint32_t> raw_configs{1, 2};
  // The next BeginFrame / DecoderBeginFrame calls answering E_PENDING.
  int pending = 0;
  // Called with each buffer of a submission (type, its bytes, the size sent) before the device
  // reads it: a test changes what the host sent, as a faulty host would have written it.
  std::function<void(uint32_t type, uint8_t* data, uint32_t size)> tamper;
};

// Installs the simulation (idempotent) and resets the script and the record.
void install();
// Takes the video side away again (the CPU device stays registered).
void uninstall();
script& settings();

// What the devices saw.
struct record {
  int begin_frames = 0;
  int pending_answers = 0;
  int executes = 0;
  int decoded = 0;
  int end_frames = 0;
  int status_calls = 0;
  int decoders_created = 0;
  std::vector<uint32_t> buffer_types;      // of the last submission, in order
  std::vector<uint32_t> buffer_sizes;      // data sizes of the last submission
  std::string last_error;                  // why the last Execute failed ("" when it did not)
  uint32_t last_slice_entry_size = 0;      // 10 or 864
  // Long slice entries whose list 0 was compared with the device's own, the modification
  // commands applied on the way, and the long-term pictures those lists held.
  int lists_checked = 0;
  int list_modifications = 0;
  int long_terms_in_lists = 0;
};
record& last();

}  // namespace gpusim

// simulation only: no Media Foundation, no encoder hardware
//
// A simulated "mfplat.dll" for tests: `install` registers it with plat::module (its six entry
// points over the interfaces of platform/mf/mf.h). It offers one or two hardware H.264 encoder
// transforms with chosen friendly names; each is an asynchronous transform that encodes NV12
// input with libx264 (access-unit delimiters on, three-byte start codes) and honours the codec
// API values the caller sets (bitrate, QP, temporal layers, slice rows, CABAC, rate-control
// mode, forced key frames). Its events (need input, have output) go to the caller's callback
// on a work-queue thread of the simulation, running from the first start-up to the last
// shut-down. A script injects what real transforms and drivers do: refused input, stream
// changes, stalls and slow frames on the fake clock, exceptions, a missing key frame after a
// restart, and raw output bytes of the test's choosing. Only tests link this library; the
// product registers nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/mf/mf.h"

namespace mfsim {

// One enumerated transform.
struct transform_desc {
  std::string friendly_name = "NVIDIA H.264 Encoder MFT";
  bool fail_activate = false;    // activate_object answers e_fail
  bool fail_name = false;        // reading the friendly name fails
};

// Calls an exception can be thrown from.
enum class call : int {
  none = 0,
  process_input,
  process_output,
  set_output_type,
  set_input_type,
  process_message,
  codec_set_value,
};

struct script {
  // The transforms the enumeration offers, in order (at most a few; tests use one or two).
  std::vector<transform_desc> transforms{transform_desc{}};
  // Failures of the entry points.
  bool fail_startup = false;
  bool fail_enum = false;
  bool fail_create_sample = false;
  // Prefix units (type 14) before every slice, carrying the temporal id in the low two bits of
  // the byte after their NAL header.
  bool prefix_units = false;
  // The next n process_input calls answer mf_e_notaccepting (the input is not taken).
  int not_accepting = 0;
  // The next n process_output calls answer mf_e_transform_stream_change with the
  // format-change status; the output stays until the caller sets the output type again.
  int stream_changes = 0;
  // The fake clock the stalls and slow frames advance (null: they only delay events).
  plat::clock::fake_clock* clock = nullptr;
  // The next set_output_type advances the clock by this much (a slow reconfiguration).
  uint64_t reconfigure_stall_us = 0;
  // The next frame gets no have-output event; the clock is advanced by this much at its input.
  uint64_t event_stall_us = 0;
  // Every frame advances the clock by this much between its input and its output.
  uint64_t slow_frame_us = 0;
  // The next call of this kind throws std::runtime_error.
  call throw_in = call::none;
  // After the next start of stream the encoder keeps its state, and the next n frames ignore
  // forced key frames (they come out as P frames when the encoder has a reference).
  int non_idr_after_restart = 0;
  // The first n frames of every transform are answered with a fixed access unit (a delimiter
  // and an IDR slice unit of no picture) instead of libx264's: a test of the cores' probes needs
  // the transforms' answers, not their pictures (a 1080p encode takes seconds under the
  // sanitizers). The frames after them are encoded.
  int unencoded_first_frames = 0;
  // Raw output bytes that replace the encoded access units of the next frames, in order.
  std::deque<std::vector<uint8_t>> raw_outputs;
  // Called with each encoded access unit before it is handed out; may change it.
  std::function<void(std::vector<uint8_t>&)> tamper;
};

// What the transforms saw (the last transform activated, unless said otherwise).
struct record {
  int startups = 0;
  int shutdowns = 0;
  int enumerations = 0;
  int activations = 0;                 // of every transform
  std::vector<std::string> activated;  // friendly names, in order of activation
  int transform_shutdowns = 0;
  int frames_in = 0;
  int frames_out = 0;
  std::map<std::string, int> frames_out_by_name;  // per transform's friendly name
  int idr_frames = 0;
  int not_accepting_answers = 0;
  int stream_change_answers = 0;
  int encoders_opened = 0;   // libx264 encoders opened (a reconfiguration reopens one)
  int callbacks_invoked = 0;
  bool callbacks_on_queue_thread = true;  // every invoke ran on the work-queue thread
  std::vector<uint32_t> messages;         // process_message calls, in order
  std::map<std::string, plat::mf::variant> codec_values;  // by setting name, last value set
  std::map<std::string, uint32_t> transform_attributes;   // by key name
  // The encoder settings in effect for the last frame.
  uint32_t width = 0, height = 0, profile = 0;
  uint32_t bitrate = 0, qp = 0, rate_control_mode = 0, temporal_layers = 1, slice_rows = 0;
  bool cabac = true;
  std::vector<uint8_t> last_output;  // the last access unit handed out
};

// Registers "mfplat.dll" (idempotent) and resets the script and the record.
void install();
// Puts back what "mfplat.dll" exported under the six names before install (the capture
// platform's entries when it had registered the module; otherwise the names are withdrawn, so
// the module still loads but a caller's loader fails) and resets the script. Objects still alive keep working until released.
void uninstall();
script& settings();
record& last();
// Guards settings() and last() while the simulation runs on other threads.
std::mutex& lock();

// The name the simulation uses for a codec API key or attribute key in the record ("" when
// unknown).
std::string key_name(const plat::mf::guid& key);

}  // namespace mfsim

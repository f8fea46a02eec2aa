// plat::audio - the audio device module under the playout engine: output devices, a render
// thread that pulls 10 ms of PCM at a time from an attached playout buffer, volume and delay.
//
// Back ends: the system output through SDL2 (loaded at run time, so a machine without a sound
// stack still runs; SDL reaches PulseAudio, PipeWire or ALSA), the silent device (48000 Hz,
// 2 channels, a thread of its own pulling every 20 ms: the pace of real playout without sound),
// and for tests a device pumped by the test that writes what it pulls to a WAV file and carries
// a scripted device list. A back end without a hardware volume applies the volume in software
// (maximum 255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::audio {

inline constexpr size_t device_name_size() { return 128; }
inline constexpr size_t device_guid_size() { return 128; }
inline constexpr uint32_t max_volume() { return 255; }

// The playout buffer as the device sees it (implemented by the playout engine). The device sets
// the rate and channel count when the buffer is attached and when playout is initialised, then
// its render thread calls request (frames = rate / 100) followed by fetch for every 10 ms.
class audio_buffer_it {
 public:
  virtual int32_t set_playout_sample_rate(uint32_t hz) = 0;
  virtual int32_t set_playout_channels(uint8_t channels) = 0;
  // Returns the frames made ready, or -1 when the buffer cannot deliver (the device then plays
  // silence for this chunk).
  virtual int32_t request_playout_data(uint32_t frames) = 0;
  // Copies the frames made ready by the last request to dst (interleaved int16); returns them.
  virtual int32_t get_playout_data(void* dst) = 0;

 protected:
  ~audio_buffer_it() = default;
};

// Told when the system's set of outputs changed; kind 0: an output was added or removed.
class device_change_it {
 public:
  virtual void OnDeviceChange(int kind) = 0;

 protected:
  ~device_change_it() = default;
};

struct device_info_t {
  std::string name;  // shown to the user; at most 127 bytes are reported
  std::string guid;  // the stable identifier; at most 127 bytes are reported
};

class device_t {
 public:
  virtual ~device_t() = default;
  // 0, or -1 when no output can be opened.
  virtual int32_t init() = 0;
  virtual int32_t terminate() = 0;
  virtual int16_t playout_devices() = 0;
  // name and guid are buffers of device_name_size() and device_guid_size() bytes, zero-filled
  // behind the text.
  virtual int32_t playout_device_name(uint16_t index, char* name, char* guid) = 0;
  virtual int32_t set_playout_device(uint16_t index) = 0;
  // communication: the default communication device (the same as the default here).
  virtual int32_t set_playout_device_default(bool communication) = 0;
  virtual int32_t speaker_is_available(bool* available) = 0;
  virtual int32_t init_speaker() = 0;
  virtual int32_t init_playout() = 0;
  virtual int32_t start_playout() = 0;
  virtual int32_t stop_playout() = 0;
  virtual bool playing() const = 0;
  virtual int32_t playout_delay(uint16_t* ms) const = 0;
  virtual int32_t max_speaker_volume(uint32_t* volume) const = 0;
  virtual int32_t set_speaker_volume(uint32_t volume) = 0;
  virtual int32_t speaker_volume(uint32_t* volume) const = 0;
  // Attaching sets the buffer's rate and channel count at once.
  virtual void attach_audio_buffer(audio_buffer_it* buffer) = 0;
  virtual void set_change_notify(device_change_it* notify) = 0;
};

enum class device_kind { silent, system };

// The device the engine asks for; null when the kind cannot be created. While a test factory
// is set, it answers instead.
std::unique_ptr<device_t> create_device(device_kind kind);

// Test hook: answers create_device while set; an empty function removes it.
using device_factory_t = std::function<std::unique_ptr<device_t>(device_kind)>;
void set_test_device_factory(device_factory_t factory);

// The test device: pumped by the test (each pump pulls 10 ms chunks as the render thread would,
// on the test's own clock), or, with `on_clock`, by a render thread of its own that pulls one
// 10-ms chunk for every 10 ms the clock moves while playing (on the fake clock: exactly as far
// as the test advances it). Every fetched chunk is appended to a 16-bit WAV file when a path is
// given, and to memory. Its device list, delay and failures are scripted.
class test_device_t : public device_t {
 public:
  struct script_t {
    uint32_t rate = 48000;
    uint8_t channels = 2;
    std::string wav_path;              // empty: no file
    std::vector<device_info_t> devices = {{"Test output", "test-output-0"}};
    uint16_t delay_ms = 0;
    bool fail_init = false;
    bool fail_start = false;
    bool on_clock = false;             // a render thread on plat::clock instead of pump()
  };
  explicit test_device_t(script_t script);
  ~test_device_t() override;

  // Pulls chunks of 10 ms; returns the frames fetched (a refused request counts as silence).
  size_t pump(size_t chunks);
  // Everything fetched so far (interleaved int16), after software volume.
  std::vector<int16_t> played() const;
  // The 10-ms chunks fetched so far (by pump or the render thread).
  size_t chunks() const;
  // The scripted list changes; notify reports OnDeviceChange(0) as the system would.
  void set_devices(std::vector<device_info_t> devices);
  void notify_change();
  void set_delay_ms(uint16_t ms);
  // The selection last made: -2 default, -1 default communication, else an index.
  int selected() const;
  int starts() const;
  int stops() const;

  int32_t init() override;
  int32_t terminate() override;
  int16_t playout_devices() override;
  int32_t playout_device_name(uint16_t index, char* name, char* guid) override;
  int32_t set_playout_device(uint16_t index) override;
  int32_t set_playout_device_default(bool communication) override;
  int32_t speaker_is_available(bool* available) override;
  int32_t init_speaker() override;
  int32_t init_playout() override;
  int32_t start_playout() override;
  int32_t stop_playout() override;
  bool playing() const override;
  int32_t playout_delay(uint16_t* ms) const override;
  int32_t max_speaker_volume(uint32_t* volume) const override;
  int32_t set_speaker_volume(uint32_t volume) override;
  int32_t speaker_volume(uint32_t* volume) const override;
  void attach_audio_buffer(audio_buffer_it* buffer) override;
  void set_change_notify(device_change_it* notify) override;

 private:
  struct state_t;
  std::unique_ptr<state_t> s_;
};

// Writes a canonical 16-bit PCM WAV header for the given data length (44 bytes).
std::vector<uint8_t> wav_header(uint32_t rate, uint16_t channels, uint32_t data_bytes);

}  // namespace plat::audio

PLAT_API_END

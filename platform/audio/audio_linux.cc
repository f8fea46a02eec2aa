// plat::audio on Linux: the system output over SDL2 (loaded with dlopen), the silent device and
// the test device. All three share the render core below: it pulls one 10-ms chunk at a time
// from the attached playout buffer and applies the volume in software.
#include "platform/audio/audio.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"

namespace plat::audio {
namespace {

// Held by both set_test_device_factory and create_device, so swapping the factory and asking it
// for a device cannot overlap.
std::mutex g_factory_mu;
device_factory_t g_factory;

// Zero-fills the whole field first, then copies at most size - 1 bytes, so the text stays
// terminated: with a 128-byte field, a 200-byte name keeps its first 127 bytes and one zero.
void copy_field(char* dst, size_t size, const std::string& s) {
  std::memset(dst, 0, size);
  std::memcpy(dst, s.data(), std::min(s.size(), size - 1));
}

// The render core: one playout buffer, its format and a software volume.
class render_core_t {
 public:
  // Shares mu_ with pull, so attaching waits for a chunk in progress. Once attach(nullptr, ...)
  // returns, the former buffer gets no further calls from here. The buffer is called under the
  // lock and must not attach again from inside these calls. A null buffer still records the
  // format.
  void attach(audio_buffer_it* b, uint32_t rate, uint8_t channels) {
    std::lock_guard<std::mutex> g(mu_);
    buffer_ = b;
    rate_ = rate;
    channels_ = channels;
    if (b) {
      b->set_playout_sample_rate(rate);
      b->set_playout_channels(channels);
    }
  }
  // Repeats the stored format to the buffer when playout is initialised; does nothing while no
  // buffer is attached.
  void reformat() {
    std::lock_guard<std::mutex> g(mu_);
    if (buffer_) {
      buffer_->set_playout_sample_rate(rate_);
      buffer_->set_playout_channels(channels_);
    }
  }
  // Pulls 10 ms into out (rate / 100 frames); silence when the buffer refuses.
  size_t pull(int16_t* out) {
    // The caller's out must hold rate / 100 * channels samples: 960 at 48000 Hz stereo, 882 at
    // 44100 Hz stereo. The frame count is returned for silence too, so callers advance by a whole
    // chunk either way.
    std::lock_guard<std::mutex> g(mu_);
    const uint32_t frames = rate_ / 100;
    const size_t samples = size_t(frames) * channels_;
    if (!buffer_ || buffer_->request_playout_data(frames) < 0) {
      std::fill(out, out + samples, int16_t(0));
      return frames;
    }
    buffer_->get_playout_data(out);
    // Loaded once, so a volume change during the loop cannot split a chunk between two levels.
    const uint32_t v = volume_.load();
    if (v != max_volume()) {
      // The product is taken in 32 bits because a 16-bit sample times 255 does not fit in 16.
      // Division truncates toward zero: at volume 128 a sample of 1000 becomes 128000 / 255 = 501,
      // and -1000 becomes -501. Full volume skips the loop and leaves the samples untouched.
      for (size_t i = 0; i < samples; ++i) out[i] = int16_t(int32_t(out[i]) * int32_t(v) / 255);
    }
    return frames;
  }
  uint32_t rate() const { return rate_; }
  uint8_t channels() const { return channels_; }
  // Atomic rather than under mu_, so setting or reading the volume does not wait for a pull that
  // is busy inside the playout buffer.
  std::atomic<uint32_t> volume_{max_volume()};

 private:
  std::mutex mu_;
  audio_buffer_it* buffer_ = nullptr;
  uint32_t rate_ = 48000;
  uint8_t channels_ = 2;
};

// What every back end shares: speaker, playout state, volume, attach and notify.
class device_base_t : public device_t {
 public:
  int32_t speaker_is_available(bool* available) override {
    if (available) *available = true;
    return 0;
  }
  int32_t init_speaker() override { return 0; }
  int32_t init_playout() override {
    // The format is handed to the buffer only while nothing is being rendered.
    if (playing()) return -1;
    core_.reformat();
    return 0;
  }
  int32_t max_speaker_volume(uint32_t* v) const override {
    if (!v) return -1;
    *v = max_volume();
    return 0;
  }
  int32_t set_speaker_volume(uint32_t v) override {
    if (v > max_volume()) return -1;
    core_.volume_ = v;
    return 0;
  }
  int32_t speaker_volume(uint32_t* v) const override {
    if (!v) return -1;
    *v = core_.volume_.load();
    return 0;
  }
  void attach_audio_buffer(audio_buffer_it* b) override {
    // Passes the core's present format back in, so only the buffer changes. A back end that
    // negotiates its format must therefore have stored it in the core beforehand.
    core_.attach(b, core_.rate(), core_.channels());
  }
  void set_change_notify(device_change_it* n) override { notify_ = n; }

 protected:
  render_core_t core_;
  device_change_it* notify_ = nullptr;
};

// The silent device: its own thread pulls two 10-ms chunks every 20 ms and drops them.
class silent_device_t final : public device_base_t {
 public:
  // Stops the thread before the members go: run uses mu_, cv_ and core_, and destroying a
  // std::thread that is still joinable ends the process.
  ~silent_device_t() override { stop_playout(); }
  int32_t init() override { return 0; }
  int32_t terminate() override { return stop_playout(); }
  int16_t playout_devices() override { return 1; }
  int32_t playout_device_name(uint16_t index, char* name, char* guid) override {
    if (index != 0) return -1;
    if (name) copy_field(name, device_name_size(), "Silent output");
    if (guid) copy_field(guid, device_guid_size(), "silent");
    return 0;
  }
  int32_t set_playout_device(uint16_t index) override { return index == 0 ? 0 : -1; }
  int32_t set_playout_device_default(bool) override { return 0; }
  int32_t start_playout() override {
    std::lock_guard<std::mutex> g(mu_);
    // A joinable thread_ is the playing state itself, so there is no separate flag to keep in
    // step. A second start finds it joinable and succeeds without starting another thread.
    if (thread_.joinable()) return 0;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return 0;
  }
  int32_t stop_playout() override {
    std::thread t;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (!thread_.joinable()) return 0;
      stop_ = true;
      // Moving the handle out under the lock makes playing() false at once. The join has to happen
      // after the lock is released, because run takes mu_ to look at stop_ and could not finish
      // otherwise.
      t = std::move(thread_);
    }
    cv_.notify_all();
    t.join();
    return 0;
  }
  bool playing() const override {
    std::lock_guard<std::mutex> g(mu_);
    return thread_.joinable();
  }
  int32_t playout_delay(uint16_t* ms) const override {
    if (!ms) return -1;
    *ms = 20;
    return 0;
  }

 private:
  void run() {
    // Sized once for the life of the thread; this device attaches buffers with its existing
    // format, so the size stays right. At the core's defaults it is 480 frames * 2 channels = 960
    // samples.
    std::vector<int16_t> chunk(size_t(core_.rate() / 100) * core_.channels());
    uint64_t next = plat::clock::monotonic_us();
    for (;;) {
      {
        std::unique_lock<std::mutex> g(mu_);
        if (stop_) return;
      }
      for (int i = 0; i < 2; ++i) core_.pull(chunk.data());
      // The deadline advances from the previous deadline, not from the current time, so time spent
      // pulling does not add drift. If the two pulls take 5 ms, the wait lasts about 15 ms; if
      // they take longer than 20 ms, the next round starts without waiting.
      next += 20000;
      // Sleeps in short steps so a stop is seen promptly also on the fake clock.
      while (plat::clock::monotonic_us() < next) {
        std::unique_lock<std::mutex> g(mu_);
        if (stop_) return;
        cv_.wait_for(g, std::chrono::milliseconds(2));
      }
    }
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// SDL2, loaded at run time: a machine without it (or without a sound output) has no system
// device, which the engine reports as a failed Init.
struct sdl_api_t {
  void* lib = nullptr;
  // decltype only takes the type of each SDL function, so these fields match the header's
  // signatures without making the library a link-time dependency.
  decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
  decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
  decltype(&SDL_GetNumAudioDevices) num_devices = nullptr;
  decltype(&SDL_GetAudioDeviceName) device_name = nullptr;
  decltype(&SDL_OpenAudioDevice) open = nullptr;
  decltype(&SDL_CloseAudioDevice) close = nullptr;
  decltype(&SDL_PauseAudioDevice) pause = nullptr;
  decltype(&SDL_GetError) error = nullptr;
  bool ok = false;
};

const sdl_api_t& sdl() {
  // The static is initialised once, even with several threads arriving together, and a failed load
  // is remembered, not retried. The library is not closed again, which keeps the function pointers
  // valid for as long as the process may use them.
  static const sdl_api_t api = [] {
    sdl_api_t a;
    a.lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!a.lib) return a;
    auto sym = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(a.lib, name));
      return f != nullptr;
    };
    // The chain stops at the first symbol that is not found, leaving the later pointers null.
    // Callers must check ok before using any of them.
    a.ok = sym(a.init_subsystem, "SDL_InitSubSystem") && sym(a.quit_subsystem, "SDL_QuitSubSystem") &&
           sym(a.num_devices, "SDL_GetNumAudioDevices") && sym(a.device_name, "SDL_GetAudioDeviceName") &&
           sym(a.open, "SDL_OpenAudioDevice") && sym(a.close, "SDL_CloseAudioDevice") &&
           sym(a.pause, "SDL_PauseAudioDevice") && sym(a.error, "SDL_GetError");
    return a;
  }();
  return api;
}

class sdl_device_t final : public device_base_t {
 public:
  // Closes the output before the members are destroyed, since SDL's audio thread calls back into
  // this object through userdata.
  ~sdl_device_t() override { terminate(); }
  int32_t init() override {
    const sdl_api_t& a = sdl();
    if (!a.ok || a.init_subsystem(SDL_INIT_AUDIO) != 0) return -1;
    inited_ = true;
    // An output must open now, so that a missing device is reported at Init.
    if (open_device() != 0) {
      // inited_ is already set here, so terminate gives back the subsystem reference taken above
      // and the failed init leaves nothing held.
      terminate();
      return -1;
    }
    return 0;
  }
  int32_t terminate() override {
    // Pause, close, then quit the subsystem: the device must be gone before the subsystem that
    // owns it. Each step checks its own state, so calling this twice, or after a failed init, does
    // nothing more.
    stop_playout();
    close_device();
    if (inited_) sdl().quit_subsystem(SDL_INIT_AUDIO);
    inited_ = false;
    return 0;
  }
  int16_t playout_devices() override {
    if (!inited_) return -1;
    int n = sdl().num_devices(0);
    // SDL answers -1 when it cannot list the outputs; that is reported as 0 devices, while -1 from
    // this method means not initialised.
    return int16_t(std::max(n, 0));
  }
  int32_t playout_device_name(uint16_t index, char* name, char* guid) override {
    if (!inited_ || index >= uint16_t(std::max(sdl().num_devices(0), 0))) return -1;
    const char* n = sdl().device_name(index, 0);
    if (!n) return -1;
    // SDL names its outputs uniquely and gives no other stable identifier.
    if (name) copy_field(name, device_name_size(), n);
    if (guid) copy_field(guid, device_guid_size(), n);
    return 0;
  }
  int32_t set_playout_device(uint16_t index) override {
    if (!inited_ || playing()) return -1;
    const char* n = sdl().device_name(index, 0);
    if (!n) return -1;
    // Kept by name, not index, because SDL opens outputs by name and an index can point elsewhere
    // once the list changes. An index out of range yields a null name and is refused above, with
    // the earlier selection intact.
    selected_ = n;
    return reopen();
  }
  int32_t set_playout_device_default(bool) override {
    if (!inited_ || playing()) return -1;
    // An empty selection makes open_device pass a null name, which is SDL's way of asking for its
    // default output.
    selected_.clear();
    return reopen();
  }
  int32_t init_playout() override {
    if (!inited_ || playing()) return -1;
    // A failed reopen leaves dev_ at 0, so opening is tried once more here before playout is
    // refused.
    if (!dev_ && open_device() != 0) return -1;
    core_.reformat();
    return 0;
  }
  int32_t start_playout() override {
    if (!dev_) return -1;
    playing_ = true;
    // SDL opens devices paused; the callback starts pulling real audio only when this call
    // unpauses it.
    sdl().pause(dev_, 0);
    return 0;
  }
  int32_t stop_playout() override {
    if (dev_ && playing_) sdl().pause(dev_, 1);
    playing_ = false;
    return 0;
  }
  bool playing() const override { return playing_; }
  int32_t playout_delay(uint16_t* ms) const override {
    if (!ms) return -1;
    *ms = uint16_t(uint32_t(have_.samples) * 1000 / std::max(have_.freq, 1) + 10);
    return 0;
  }

 private:
  int32_t reopen() {
    close_device();
    return open_device();
  }
  // Asks for 48000 Hz stereo with a 20 ms period (960 frames) but accepts another rate or channel
  // count, which is why everything below uses have_ and not want. The sample format may not
  // change, so fill can rely on int16.
  int32_t open_device() {
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 960;
    want.callback = &sdl_device_t::callback;
    want.userdata = this;
    dev_ = sdl().open(selected_.empty() ? nullptr : selected_.c_str(), 0, &want, &have_,
                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (dev_ == 0) return -1;
    // Below 100 Hz, rate / 100 is 0 and chunk_ would be empty; fill would then keep pulling
    // without ever reducing the samples it owes.
    if (have_.channels < 1 || have_.freq < 100) {
      close_device();
      return -1;
    }
    // Stores the negotiated format even when no buffer is attached yet, so that a later
    // attach_audio_buffer passes on the real rate and channels. This call detaches the buffer, and
    // the next line attaches it again.
    core_.attach(nullptr, uint32_t(have_.freq), uint8_t(std::min<int>(have_.channels, 255)));
    if (buffer_) core_.attach(buffer_, uint32_t(have_.freq), uint8_t(have_.channels));
    chunk_.assign(size_t(have_.freq / 100) * have_.channels, 0);
    // Drops what was left of a chunk from the previous device, whose format may have been
    // different.
    left_ = 0;
    return 0;
  }
  void close_device() {
    if (dev_) sdl().close(dev_);
    dev_ = 0;
  }
  void attach_audio_buffer(audio_buffer_it* b) override {
    // A second pointer besides the core's, because open_device clears the core's and needs this
    // one to restore it after a reopen.
    buffer_ = b;
    device_base_t::attach_audio_buffer(b);
  }
  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    static_cast<sdl_device_t*>(self)->fill(reinterpret_cast<int16_t*>(stream), size_t(len) / 2);
  }
  // SDL asks for its own period; the engine is pulled in whole 10-ms chunks.
  void fill(int16_t* out, size_t samples) {
    while (samples > 0) {
      if (left_ == 0) {
        core_.pull(chunk_.data());
        left_ = chunk_.size();
      }
      size_t n = std::min(samples, left_);
      std::memcpy(out, chunk_.data() + (chunk_.size() - left_), n * 2);
      out += n;
      samples -= n;
      left_ -= n;
    }
  }
  bool inited_ = false;
  std::atomic<bool> playing_{false};
  SDL_AudioDeviceID dev_ = 0;
  SDL_AudioSpec have_{};
  std::string selected_;
  audio_buffer_it* buffer_ = nullptr;
  std::vector<int16_t> chunk_;
  size_t left_ = 0;
};

}  // namespace

std::vector<uint8_t> wav_header(uint32_t rate, uint16_t channels, uint32_t data_bytes) {
  std::vector<uint8_t> h;
  h.reserve(44);
  // Appends the low n bytes of v, least significant first, as WAV requires on any host: put(48000,
  // 4) gives 80 BB 00 00 in hex.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h.push_back(uint8_t(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) h.push_back(uint8_t(t[i]));
  };
  tag("RIFF");
  // The RIFF size leaves out its own 8-byte tag and size field: 44 - 8 = 36 header bytes plus the
  // data. For 1920 data bytes it is 1956.
  put(36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  // Bytes per second, then bytes per frame, at 2 bytes a sample: 48000 Hz stereo gives 192000 and
  // 4.
  put(rate * channels * 2, 4);
  put(channels * 2, 2);
  put(16, 2);
  tag("data");
  put(data_bytes, 4);
  return h;
}

// Two locks with separate jobs: mu covers the recording, the script and the playout state, while
// clock_mu pairs with clock_cv to guard render_stop and the wait. Code that joins the render
// thread must hold neither.
struct test_device_t::state_t {
  script_t script;
  render_core_t core;
  mutable std::mutex mu;
  std::vector<int16_t> played;
  size_t chunks = 0;
  std::FILE* wav = nullptr;
  bool inited = false, playing = false;
  int selected = -2, starts = 0, stops = 0;
  device_change_it* notify = nullptr;
  // The render thread of `on_clock`; clock_cv is told of every change of the fake clock.
  std::thread render;
  std::mutex clock_mu;
  std::condition_variable clock_cv;
  bool render_stop = false;
  std::unique_ptr<plat::clock::change_watch> watch;

  // The caller holds mu. The data length is known only now, so the header is written again over
  // the one from init; both are 44 bytes, so the samples behind it stay in place.
  void finish_wav() {
    if (!wav) return;
    uint32_t bytes = uint32_t(played.size() * 2);
    auto h = wav_header(script.rate, script.channels, bytes);
    std::fseek(wav, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), wav);
    std::fclose(wav);
    wav = nullptr;
  }
  size_t pull(std::vector<int16_t>& chunk) {
    // Done before mu is taken, so the playout buffer may call methods of this device that lock mu
    // while it is being asked for data.
    const size_t frames = core.pull(chunk.data());
    std::lock_guard<std::mutex> g(mu);
    played.insert(played.end(), chunk.begin(), chunk.end());
    ++chunks;
    if (wav) std::fwrite(chunk.data(), 2, chunk.size(), wav);
    return frames;
  }
  // One chunk per 10 ms of plat::clock since playout started; a clock moved by more than 10 ms at once
  // is caught up chunk by chunk, as a render thread behind its schedule does.
  void run(uint64_t due) {
    std::vector<int16_t> chunk(size_t(script.rate / 100) * script.channels);
    std::unique_lock<std::mutex> g(clock_mu);
    for (;;) {
      // The fake clock wakes the wait through the watch; the real clock through the time-out.
      while (!render_stop && plat::clock::monotonic_us() < due) clock_cv.wait_for(g, std::chrono::milliseconds(2));
      if (render_stop) return;
      // clock_mu is released while pulling, so that neither a clock change nor stop_render has to
      // wait for the playout buffer.
      g.unlock();
      pull(chunk);
      g.lock();
      // Moves by exactly one chunk, not to the present time. If playout starts at 0 and the clock
      // jumps to 35 ms, the chunks due at 10, 20 and 30 ms are pulled back to back, and the thread
      // then waits for 40.
      due += 10000;
    }
  }
  void start_render() {
    render_stop = false;
    watch = std::make_unique<plat::clock::change_watch>([this] {
      std::lock_guard<std::mutex> g(clock_mu);
      clock_cv.notify_all();
    });
    // The schedule starts when playout starts, not when the thread first runs.
    const uint64_t due = plat::clock::monotonic_us() + 10000;
    render = std::thread([this, due] { run(due); });
  }
  // Called without mu: the render thread takes it for every chunk.
  void stop_render() {
    if (!render.joinable()) return;
    {
      std::lock_guard<std::mutex> g(clock_mu);
      // Set under clock_mu so the thread cannot check the flag, miss the notification and then
      // start waiting.
      render_stop = true;
    }
    clock_cv.notify_all();
    render.join();
    watch.reset();
  }
};

test_device_t::test_device_t(script_t script) : s_(std::make_unique<state_t>()) {
  s_->script = std::move(script);
  // Fixes the scripted format in the core before any buffer arrives; pump and run size their
  // chunks from the same script values.
  s_->core.attach(nullptr, s_->script.rate, s_->script.channels);
}
test_device_t::~test_device_t() { terminate(); }

size_t test_device_t::pump(size_t chunks) {
  size_t frames = 0;
  std::vector<int16_t> chunk(size_t(s_->script.rate / 100) * s_->script.channels);
  for (size_t i = 0; i < chunks; ++i) frames += s_->pull(chunk);
  return frames;
}
std::vector<int16_t> test_device_t::played() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->played;
}
size_t test_device_t::chunks() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->chunks;
}
void test_device_t::set_devices(std::vector<device_info_t> devices) {
  std::lock_guard<std::mutex> g(s_->mu);
  s_->script.devices = std::move(devices);
}
void test_device_t::notify_change() {
  // Called without mu, so the handler can ask this device for its new list straight away.
  if (s_->notify) s_->notify->OnDeviceChange(0);
}
void test_device_t::set_delay_ms(uint16_t ms) {
  std::lock_guard<std::mutex> g(s_->mu);
  s_->script.delay_ms = ms;
}
int test_device_t::selected() const { return s_->selected; }
int test_device_t::starts() const { return s_->starts; }
int test_device_t::stops() const { return s_->stops; }

int32_t test_device_t::init() {
  if (s_->script.fail_init) return -1;
  if (!s_->script.wav_path.empty() && !s_->wav) {
    s_->wav = std::fopen(s_->script.wav_path.c_str(), "wb");
    if (!s_->wav) return -1;
    // Reserves the header's 44 bytes with a data length of 0; samples are appended behind it until
    // terminate fills in the true length.
    auto h = wav_header(s_->script.rate, s_->script.channels, 0);
    std::fwrite(h.data(), 1, h.size(), s_->wav);
  }
  s_->inited = true;
  return 0;
}
int32_t test_device_t::terminate() {
  // The thread is joined before mu is taken, since it needs mu to finish its chunk. After that
  // nothing on it can write to the file that finish_wav closes.
  s_->stop_render();
  std::lock_guard<std::mutex> g(s_->mu);
  s_->playing = false;
  s_->inited = false;
  s_->finish_wav();
  return 0;
}
int16_t test_device_t::playout_devices() {
  std::lock_guard<std::mutex> g(s_->mu);
  return int16_t(s_->script.devices.size());
}
int32_t test_device_t::playout_device_name(uint16_t index, char* name, char* guid) {
  std::lock_guard<std::mutex> g(s_->mu);
  if (index >= s_->script.devices.size()) return -1;
  if (name) copy_field(name, device_name_size(), s_->script.devices[index].name);
  if (guid) copy_field(guid, device_guid_size(), s_->script.devices[index].guid);
  return 0;
}
int32_t test_device_t::set_playout_device(uint16_t index) {
  std::lock_guard<std::mutex> g(s_->mu);
  if (s_->playing || index >= s_->script.devices.size()) return -1;
  s_->selected = index;
  return 0;
}
int32_t test_device_t::set_playout_device_default(bool communication) {
  std::lock_guard<std::mutex> g(s_->mu);
  if (s_->playing || s_->script.devices.empty()) return -1;
  s_->selected = communication ? -1 : -2;
  return 0;
}
int32_t test_device_t::speaker_is_available(bool* available) {
  if (available) *available = !s_->script.devices.empty();
  return 0;
}
int32_t test_device_t::init_speaker() { return s_->inited ? 0 : -1; }
int32_t test_device_t::init_playout() {
  if (!s_->inited || s_->playing) return -1;
  s_->core.reformat();
  return 0;
}
int32_t test_device_t::start_playout() {
  std::lock_guard<std::mutex> g(s_->mu);
  if (!s_->inited || s_->script.fail_start) return -1;
  // The new thread may need mu before this method returns, but start_render does not wait for it,
  // so holding mu here is fine. A repeated start keeps the running thread, yet still counts in
  // starts.
  if (s_->script.on_clock && !s_->render.joinable()) s_->start_render();
  s_->playing = true;
  ++s_->starts;
  return 0;
}
int32_t test_device_t::stop_playout() {
  s_->stop_render();
  std::lock_guard<std::mutex> g(s_->mu);
  // Only a stop that ends playout is counted, so two stops in a row add one.
  if (s_->playing) ++s_->stops;
  s_->playing = false;
  return 0;
}
bool test_device_t::playing() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->playing;
}
int32_t test_device_t::playout_delay(uint16_t* ms) const {
  if (!ms) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  *ms = s_->script.delay_ms;
  return 0;
}
int32_t test_device_t::max_speaker_volume(uint32_t* v) const {
  if (!v) return -1;
  *v = max_volume();
  return 0;
}
int32_t test_device_t::set_speaker_volume(uint32_t v) {
  if (v > max_volume()) return -1;
  s_->core.volume_ = v;
  return 0;
}
int32_t test_device_t::speaker_volume(uint32_t* v) const {
  if (!v) return -1;
  *v = s_->core.volume_.load();
  return 0;
}
void test_device_t::attach_audio_buffer(audio_buffer_it* b) {
  s_->core.attach(b, s_->script.rate, s_->script.channels);
}
void test_device_t::set_change_notify(device_change_it* n) { s_->notify = n; }

void set_test_device_factory(device_factory_t factory) {
  std::lock_guard<std::mutex> g(g_factory_mu);
  g_factory = std::move(factory);
}

std::unique_ptr<device_t> create_device(device_kind kind) {
  {
    std::lock_guard<std::mutex> g(g_factory_mu);
    // The factory runs with g_factory_mu held, so it must not call create_device or
    // set_test_device_factory itself. Its answer is returned as it is, null included, with no
    // fallback to the real devices.
    if (g_factory) return g_factory(kind);
  }
  if (kind == device_kind::silent) return std::make_unique<silent_device_t>();
  // This checks only that SDL and its functions were loaded; whether an output can be opened is
  // found out in init.
  if (!sdl().ok) return nullptr;
  return std::make_unique<sdl_device_t>();
}

}  // namespace plat::audio

// ALSA capture PCMs as microphones of the capture seam: every card's capture devices are listed
// (named by card and device, each with the common formats the hardware takes), and a running
// microphone reads interleaved 16-bit frames on the source's streaming thread.
#include <alsa/asoundlib.h>

#include <string>
#include <vector>

#include "platform/capture/capture.h"

namespace plat::capture {

namespace {

// Works byte by byte, so a two-byte UTF-8 letter in a card's name turns into two question marks.
std::u16string alsa_utf16(const std::string& ascii) {
  std::u16string out;
  for (unsigned char c : ascii) out.push_back(c < 0x80 ? char16_t(c) : u'?');
  return out;
}

// The formats of a PCM the hardware takes, from the usual ones.
std::vector<test_audio_format> alsa_formats(const std::string& name) {
  std::vector<test_audio_format> out;
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a PCM in use by another program fails at once instead of stalling the
  // scan. The empty list then keeps the device out of the listing.
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) != 0) return out;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_malloc(&hw);
  // The order matters: the first format of a device is its current one, so 48000 Hz stereo is
  // preferred where it is taken.
  for (uint16_t channels : {2, 1}) {
    for (uint32_t rate : {48000u, 44100u, 32000u, 16000u}) {
      // Resets hw to everything the PCM can do, so each combination is tested from a fresh start.
      if (snd_pcm_hw_params_any(pcm, hw) < 0) continue;
      if (snd_pcm_hw_params_test_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
          snd_pcm_hw_params_test_format(pcm, hw, SND_PCM_FORMAT_S16_LE) == 0 &&
          snd_pcm_hw_params_test_channels(pcm, hw, channels) == 0 &&
          snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) == 0)
        out.push_back({channels, rate, 16});
    }
  }
  snd_pcm_hw_params_free(hw);
  snd_pcm_close(pcm);
  return out;
}

}  // namespace

std::vector<test_device> scan_alsa_microphones() {
  std::vector<test_device> out;
  int card = -1;
  // ALSA starts the walk from -1 and sets card back to -1 after the last one, which ends the loop.
  while (snd_card_next(&card) == 0 && card >= 0) {
    const std::string ctl_name = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ctl_name.c_str(), 0) != 0) continue;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_malloc(&info);
    // A card that does not tell its name is listed under its control name, such as "hw:0".
    const std::string card_name = snd_ctl_card_info(ctl, info) == 0 ? snd_ctl_card_info_get_name(info) : ctl_name;
    snd_ctl_card_info_free(info);
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
      snd_pcm_info_t* pcm_info = nullptr;
      snd_pcm_info_malloc(&pcm_info);
      snd_pcm_info_set_device(pcm_info, unsigned(device));
      snd_pcm_info_set_subdevice(pcm_info, 0);
      snd_pcm_info_set_stream(pcm_info, SND_PCM_STREAM_CAPTURE);
      if (snd_ctl_pcm_info(ctl, pcm_info) == 0) {
        test_device d;
        d.audio = true;
        // The plug layer converts formats the hardware lacks. Device 0 of card 1 becomes
        // "plughw:1,0".
        d.alsa_pcm = "plughw:" + std::to_string(card) + "," + std::to_string(device);
        d.friendly_name = alsa_utf16(card_name + " (" + snd_pcm_info_get_name(pcm_info) + ")");
        // The braces hold the audio input category, the same identifier as
        // clsid_audio_input_device_category.
        d.display_name = alsa_utf16("@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\alsa:" + d.alsa_pcm);
        d.audio_formats = alsa_formats(d.alsa_pcm);
        if (!d.audio_formats.empty()) out.push_back(std::move(d));
      }
      snd_pcm_info_free(pcm_info);
    }
    snd_ctl_close(ctl);
  }
  return out;
}

struct alsa_capture {
  snd_pcm_t* pcm = nullptr;
  uint32_t frame_bytes = 0;
};

alsa_capture* alsa_capture_open(const std::string& name, uint16_t channels, uint32_t rate, uint16_t bits) {
  if (bits != 16 || channels == 0) return nullptr;
  auto* c = new alsa_capture;
  c->frame_bytes = channels * 2u;
  // The last two arguments allow ALSA to resample and ask for 100 ms of latency, given in
  // microseconds.
  if (snd_pcm_open(&c->pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0) != 0 ||
      snd_pcm_set_params(c->pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 100000) != 0) {
    // The pointer is still null when the open itself failed, and set when just the parameters were
    // refused.
    if (c->pcm) snd_pcm_close(c->pcm);
    delete c;
    return nullptr;
  }
  return c;
}

// Fills `out` with whole frames: the bytes read, -1 when the device fails.
int32_t alsa_capture_read(alsa_capture* c, uint8_t* out, int32_t size) {
  // Rounds down to whole frames: 1003 bytes of 16-bit stereo give 250 frames, and the last 3 bytes
  // stay unwritten.
  const snd_pcm_uframes_t want = snd_pcm_uframes_t(size) / c->frame_bytes;
  snd_pcm_uframes_t got = 0;
  while (got < want) {
    snd_pcm_sframes_t n = snd_pcm_readi(c->pcm, out + got * c->frame_bytes, want - got);
    // After a recovery n is 0, so the loop reads again at the same place and keeps the frames it
    // already has.
    if (n < 0) n = snd_pcm_recover(c->pcm, int(n), 1) == 0 ? 0 : n;  // an overrun restarts the stream
    // Frames gathered earlier in this call are not reported once the device fails for good.
    if (n < 0) return -1;
    got += snd_pcm_uframes_t(n);
  }
  return int32_t(got * c->frame_bytes);
}

// Accepts null, so the result of a failed open may be passed in. The capture must not be used
// afterwards.
void alsa_capture_close(alsa_capture* c) {
  if (!c) return;
  snd_pcm_close(c->pcm);
  delete c;
}

}  // namespace plat::capture

/*
 * Hosts a Skylent receiver from the command line: starts one or attaches to one, drives it by
 * calls, and prints, checks and saves what it sends back. SkylentRoomMain serves the callback
 * interface first, then creates an instance, sets capabilities, starts it and waits in one loop.
 * Callbacks reach the Room through a global pointer; it maps the announced shared sections and
 * collects pictures and sound under one lock. Callbacks and signals only set events, so calls to
 * the receiver are made on the main thread. Shutdown keeps an order: stop and destroy, join the
 * sound reader, write output, end the process, stop serving.
 */
#include "outside/room/skylent_room.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "Common/rpc_impl.h"
#include "Common/skylent_wire.h"
#include "outside/room/skylent_sections.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/process/process_query.h"
#include "platform/process/stop_request.h"
#include "platform/rpc/rpc.h"
#include "platform/shm/shm.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"

namespace outside::room {

namespace {

namespace wire = skylent_wire;
using plat::sync::named_event;

constexpr uint32_t kReadyWaitMs = 60000;
constexpr uint32_t kExitWaitMs = 30000;

// Called from the main, reader and callback threads. Each line is one printf, which locks stdout,
// so lines from different threads do not mix; the flush shows them at once to a reader on a pipe.
void Say(const std::string& line) {
  std::printf("room: %s\n", line.c_str());
  std::fflush(stdout);
}

// The parsed command line. The has_ fields tell a switch that was given from a default, so those
// capabilities are sent only when asked for. Room keeps a reference to this object, which must
// therefore outlive it.
struct Options {
  std::string skylent;
  int attach = 0;
  int32_t instance = 1;
  bool has_name = false, has_password = false, has_pass_type = false, has_window_mode = false;
  std::string name, password;
  int32_t pass_type = 0, window_mode = 32;
  bool push_pictures = false, push_sound = false, publish = false, create_only = false;
  std::string section;
  int32_t flags = 0;
  std::string out_dir;
  // Message number to the answer given for it; the key -1 holds the answer to data blocks. A
  // message without an entry is answered 0.
  std::map<int32_t, int32_t> answers;
  std::vector<std::pair<int32_t, std::string>> caps;  // raw capabilities, in order
  // The wait ends once all of these messages have come, in whatever order. Empty means that
  // messages do not end it.
  std::set<int32_t> until;
  std::string frames;  // an `ffmpeg -f framemd5` list of the clip the sender shows
  bool has_render_window = false;
  int32_t render_window[4] = {0, 0, 0, 0};  // left, top, width, height
  uint32_t render_window_detach = 0;  // take the window back (operation 3) after this many pictures
};

// Tests for a switch and takes what follows it. The key includes its equals sign, so
// "--render-window=" does not match "--render-window-detach=5". With nothing after the sign it
// succeeds with an empty text.
bool Value(std::string_view arg, std::string_view key, std::string* out) {
  if (arg.substr(0, key.size()) != key) return false;
  *out = std::string(arg.substr(key.size()));
  return true;
}

// Accepts a whole decimal number only: "12x" stops at the x and is refused, as is an empty text. A
// value beyond 32 bits is refused by the range test. On refusal *out keeps its value.
bool Number(const std::string& text, int32_t* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Two digits make a byte, upper or lower case: "0aFF" gives 10 and 255. An empty text gives no
// bytes and succeeds; an odd count or another character fails, and *out may then hold the bytes
// before it.
bool FromHex(const std::string& hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[i + k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<char>(v));
  }
  return true;
}

// Reads the switches in any order. A repeated switch replaces its earlier value, except that
// --caps and --until gather all of theirs and --answer keeps one value per message. An unknown
// switch fails, so a misspelt one is not passed over.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    std::string v;
    int32_t n = 0;
    if (a == "--skylent") continue;
    if (Value(a, "--skylent=", &o->skylent)) continue;
    if (Value(a, "--attach=", &v)) {
      if (!Number(v, &n) || n <= 0) return *error = "bad --attach", false;
      o->attach = n;
    } else if (Value(a, "--instance=", &v)) {
      if (!Number(v, &o->instance)) return *error = "bad --instance", false;
    } else if (Value(a, "--name=", &o->name)) {
      o->has_name = true;
    } else if (Value(a, "--password=", &o->password)) {
      o->has_password = true;
    } else if (Value(a, "--pass-type=", &v)) {
      if (!Number(v, &o->pass_type)) return *error = "bad --pass-type", false;
      o->has_pass_type = true;
    } else if (Value(a, "--window-mode=", &v)) {
      if (!Number(v, &o->window_mode)) return *error = "bad --window-mode", false;
      o->has_window_mode = true;
    } else if (a == "--push-pictures") {
      o->push_pictures = true;
    } else if (a == "--create-only") {
      o->create_only = true;
    } else if (a == "--push-sound") {
      o->push_sound = true;
    } else if (Value(a, "--section=", &o->section)) {
      if (o->section.empty()) return *error = "empty --section", false;
    } else if (Value(a, "--flags=", &v)) {
      if (!Number(v, &o->flags)) return *error = "bad --flags", false;
    } else if (Value(a, "--out=", &o->out_dir)) {
    } else if (a == "--publish") {
      o->publish = true;
    } else if (Value(a, "--answer=", &v)) {
      const size_t colon = v.find(':');
      int32_t msg = 0, value = 0;
      if (colon == std::string::npos || !Number(v.substr(0, colon), &msg) || !Number(v.substr(colon + 1), &value)) {
        return *error = "bad --answer (MSG:VALUE)", false;
      }
      o->answers[msg] = value;
    } else if (Value(a, "--caps=", &v)) {
      const size_t colon = v.find(':');
      int32_t code = 0;
      std::string bytes;
      // "57:01" becomes code 57 with one byte of value 1; the bytes may be empty, as in "57:".
      if (colon == std::string::npos || !Number(v.substr(0, colon), &code) || !FromHex(v.substr(colon + 1), &bytes)) {
        return *error = "bad --caps (CODE:HEX)", false;
      }
      o->caps.emplace_back(code, bytes);
    } else if (Value(a, "--render-window=", &v)) {
      // Four numbers: left, top, width, height; the window has some size.
      std::string rest = v;
      // The first three numbers must end at a comma, the fourth takes all that is left. So
      // "10,20,640" fails for want of a comma, and "1,2,3,4,5" fails because "4,5" is no number.
      for (int k = 0; k < 4; ++k) {
        const size_t comma = k < 3 ? rest.find(',') : std::string::npos;
        if (k < 3 && comma == std::string::npos) return *error = "bad --render-window (X,Y,W,H)", false;
        if (!Number(rest.substr(0, comma), &o->render_window[k])) return *error = "bad --render-window (X,Y,W,H)", false;
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
      }
      if (o->render_window[2] <= 0 || o->render_window[3] <= 0) return *error = "bad --render-window size", false;
      o->has_render_window = true;
    } else if (Value(a, "--render-window-detach=", &v)) {
      if (!Number(v, &n) || n <= 0) return *error = "bad --render-window-detach (pictures)", false;
      o->render_window_detach = static_cast<uint32_t>(n);
    } else if (Value(a, "--frames=", &o->frames)) {
    } else if (Value(a, "--until=", &v)) {
      if (!Number(v, &n)) return *error = "bad --until", false;
      o->until.insert(n);
    } else {
      return *error = "unknown switch " + std::string(a), false;
    }
  }
  // Done after the loop so that a later --flags cannot wipe the bit: --push-sound with --flags=4
  // gives 6 in either order.
  if (o->push_sound) o->flags |= 2;
  if (o->render_window_detach && !o->has_render_window) return *error = "--render-window-detach needs --render-window", false;
  return true;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

// Little-endian 32-bit number at an offset; the bytes 64 1 0 0 give 320. A block too short for it
// gives 0 instead of a read past its end, so the message texts need no length tests.
int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// A zero-terminated narrow text inside data, at most n bytes.
std::string Narrow(const std::vector<uint8_t>& b, size_t at, size_t n) {
  std::string s;
  for (size_t i = at; i < b.size() && i < at + n && b[i] != 0; ++i) s.push_back(static_cast<char>(b[i]));
  return s;
}

// The MD5 column of an `ffmpeg -f framemd5` list, in order.
std::vector<std::string> ReadFrameList(const std::string& path) {
  std::vector<std::string> md5s;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return md5s;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '#') continue;
    std::string l(line);
    // In a line such as 0, 0, 0, 1, 3110400, digest the wanted field is the last, so the search
    // runs from the end.
    const size_t comma = l.rfind(',');
    if (comma == std::string::npos) continue;
    std::string md5 = l.substr(comma + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    while (!md5.empty() && (md5.back() == '\n' || md5.back() == '\r' || md5.back() == ' ')) md5.pop_back();
    if (md5.size() == 32) md5s.push_back(md5);
  }
  std::fclose(f);
  return md5s;
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr) != 1) return std::string();
  return Hex(digest, n);
}

// A section the room opened (or made) and mapped whole.
struct MappedSection {
  std::unique_ptr<plat::shm::section> section;
  uint8_t* view = nullptr;
  size_t size = 0;
  // The body runs before the members are destroyed, so the view is unmapped while its section
  // object still exists.
  ~MappedSection() {
    if (view) plat::shm::section::unmap(view, size);
  }
};

// Creates the section when create_size is above 0, otherwise opens an existing one. Null with
// *error set when either the section or its mapping fails; the view is then still null, so the
// destructor unmaps nothing.
std::unique_ptr<MappedSection> MapSection(const std::string& name, uint64_t create_size, std::string* error) {
  auto m = std::make_unique<MappedSection>();
  int err = 0;
  if (create_size > 0) {
    bool existed = false;
    m->section = plat::shm::section::create(name, create_size, &existed, &err);
  } else {
    m->section = plat::shm::section::open(name, &err);
  }
  if (!m->section) {
    *error = "cannot open section " + name + " (" + std::to_string(err) + ")";
    return nullptr;
  }
  m->size = static_cast<size_t>(m->section->size());
  m->view = static_cast<uint8_t*>(m->section->map(0, m->size, &err));
  if (m->view == nullptr) {
    *error = "cannot map section " + name + " (" + std::to_string(err) + ")";
    return nullptr;
  }
  return m;
}

// The callback side: Skylent's messages and blocks, the sections they announce.
class Room {
 public:
  explicit Room(const Options& o) : o_(o) {
    if (!o_.frames.empty()) clip_ = ReadFrameList(o_.frames);
  }

  // Runs on a callback thread. It prints the message, follows section openings and closings,
  // records the number for --until and gives the configured answer. Work that needs a call to
  // Skylent is left to the main loop through an event.
  int32_t OnMessage(const wire::on_message_args& a) {
    const std::vector<uint8_t> data = a.data.present ? a.data.data : std::vector<uint8_t>();
    std::string text = std::to_string(a.message) + " ";
    switch (a.message) {
      case 769: text += "created: skylent pid " + std::to_string(a.value); break;
      case 770: text += "started: main window " + std::to_string(a.value); break;
      case 771: text += "first sender"; break;
      case 772: text += "start result " + std::to_string(a.value); break;
      case 773:
        // The password only as its length: the output is no place for it.
        text += "service: wifi \"" + Narrow(data, 0, 128) + "\" name \"" + Narrow(data, 128, 64) +
                "\" password length " + std::to_string(Narrow(data, 256, 8).size());
        break;
      case 774: text += "passcode changed (length " + std::to_string(Narrow(data, 0, 16).size()) + ")"; break;
      case 775: text += std::string("sender shows pictures") + (a.value ? " (share proxy)" : ""); break;
      case 776: text += "sender ended, reason " + std::to_string(a.value); break;
      case 777: text += "passcode wanted (length " + std::to_string(Narrow(data, 0, 16).size()) + ")"; break;
      case 778:
        text += "content at " + std::to_string(I32(data, 0)) + "," + std::to_string(I32(data, 4)) + " size " +
                std::to_string(I32(data, 8)) + "x" + std::to_string(I32(data, 12));
        break;
      case 1000: text += "picture section " + SectionName(data); break;
      case 1001: text += "picture section closed"; break;
      case 1002: text += "sound section " + SectionName(data); break;
      case 1003: text += "sound section closed"; break;
      default: text += "value " + std::to_string(a.value) + " data " + std::to_string(data.size()) + " bytes"; break;
    }
    const int32_t answer = Answer(a.message);
    if (answer != 0) text += " (answered " + std::to_string(answer) + ")";
    Say(text);
    // Any answer but 1 and -9999 lets the room act on the message. With those two the sections
    // stay as they are, so "--answer=1000:1" leaves the announced picture section unopened.
    if (answer == 0 || (answer != 1 && answer != -9999)) {
      std::lock_guard<std::mutex> g(lock_);
      if (a.message == 1000) {
        OpenPictures(SectionName(data));
      } else if (a.message == 1001) {
        pictures_.reset();
      } else if (a.message == 1002) {
        OpenSound(SectionName(data));
      } else if (a.message == 1003) {
        // What still waits in the ring is taken before the mapping goes, or the last sound would
        // be lost.
        DrainSound();
        sound_.reset();
      }
    }
    // Outside the block above, because Seen takes the same lock and std::mutex cannot be locked
    // twice by one thread. It follows the section work, so an awaited message has been dealt with
    // before the main loop wakes.
    Seen(a.message);
    if (a.message == 775) sender_showing_.set();
    return answer;
  }

  // Runs on a callback thread. Blocks are told apart by length and, from six bytes on, by a 16-bit
  // type at offset 4, low byte first. All kinds share one answer, the one given as
  // "--answer=-1:VALUE".
  int32_t OnData(const wire::send_data_args& a) {
    const std::vector<uint8_t>& b = a.data;
    const int32_t answer = Answer(-1);
    if (b.size() == 4) {
      std::lock_guard<std::mutex> g(lock_);
      ++pictures_seen_;
      // The counter only grows, so equality is met once: with 30 the event is set at the thirtieth
      // picture and not again.
      if (o_.render_window_detach && pictures_seen_ == o_.render_window_detach) detach_due_.set();
      if (pictures_seen_ == 1 || pictures_seen_ % 100 == 0) {
        Say("picture ready: total " + std::to_string(I32(b, 0)) + " (" + std::to_string(pictures_seen_) + " so far)");
      }
      ReadPicture(static_cast<uint32_t>(I32(b, 0)));
    } else if (b.size() == 3 && b[0] == 0 && b[1] == 0 && b[2] == 0x10) {
      Say("sound ready");
    } else if (b.size() >= 6) {
      const uint16_t type = static_cast<uint16_t>(b[4] | b[5] << 8);
      if (type == 200 && b.size() == 58) {
        std::lock_guard<std::mutex> g(lock_);
        // The rectangle stored here is what ReadPicture cuts later pictures to, so it is written
        // under the lock.
        read_device_info(b.data(), b.size(), &shared_);
        Say("device info: frame " + std::to_string(I32(b, 26)) + "," + std::to_string(I32(b, 30)) + " " +
            std::to_string(I32(b, 34)) + "x" + std::to_string(I32(b, 38)) + " shared " + std::to_string(I32(b, 42)) +
            "," + std::to_string(I32(b, 46)) + " " + std::to_string(I32(b, 50)) + "x" + std::to_string(I32(b, 54)));
      } else if (type == 203 && b.size() == 18) {
        Say("mouse: " + std::to_string(I32(b, 6)) + "," + std::to_string(I32(b, 10)));
      } else {
        Say("data block type " + std::to_string(type) + ", " + std::to_string(b.size()) + " bytes");
      }
    } else {
      Say("data block " + Hex(b.data(), b.size()));
    }
    return answer;
  }

  // Takes what waits in the sound ring (the reader thread calls it).
  void PollSound() {
    std::lock_guard<std::mutex> g(lock_);
    DrainSound();
  }

  bool WaitedFor() {
    std::lock_guard<std::mutex> g(lock_);
    for (int32_t m : o_.until) {
      if (!seen_.count(m)) return false;
    }
    return !o_.until.empty();
  }
  plat::sync::event& until_event() { return until_; }
  // Set when a sender shows pictures; the main loop answers it outside the callback.
  plat::sync::event& sender_showing() { return sender_showing_; }
  // Set once the pictures after which the render window is taken back have come.
  plat::sync::event& detach_due() { return detach_due_; }
  // The pictures read so far; the count at the window's take-back is kept for the summary.
  void MarkDetached() {
    std::lock_guard<std::mutex> g(lock_);
    detached_at_ = pictures_seen_;
    detached_ = true;
  }

  // The room names the picture section: it makes it before Skylent is told.
  bool MakeRoomSection() {
    std::string error;
    std::lock_guard<std::mutex> g(lock_);
    // 64 MiB, made under the lock because the callback side is already being served and looks at
    // this pointer.
    room_section_ = MapSection(o_.section, 0x4000000, &error);
    if (!room_section_) {
      Say(error);
      return false;
    }
    return true;
  }

  // Called after the reader thread has ended, but callbacks are still served, hence the lock. The
  // last sound is drained first. Without --out it ends there: no file is written and no summary
  // printed.
  void WriteOutput() {
    std::lock_guard<std::mutex> g(lock_);
    DrainSound();
    if (o_.out_dir.empty()) return;
    plat::paths::create_directory_chain(o_.out_dir, 0700);
    if (have_picture_) {
      const std::string base = plat::paths::join(o_.out_dir, "latest");
      if (FILE* f = std::fopen((base + ".i420").c_str(), "wb")) {
        std::fwrite(latest_.data(), 1, latest_.size(), f);
        std::fclose(f);
      }
      const bool png = write_png(base + ".png", latest_w_, latest_h_, latest_);
      Say("latest picture " + std::to_string(latest_w_) + "x" + std::to_string(latest_h_) + " written" +
          (png ? "" : " (no PNG)"));
    }
    if (!clip_.empty()) {
      // The yes for order needs at least one picture, each one found in the clip, and none behind
      // the furthest frame reached.
      Say("pictures: " + std::to_string(pictures_compared_) + " arrived, " + std::to_string(pictures_matched_) +
          " of them frames of the clip's " + std::to_string(clip_.size()) + "; every one a frame, in order: " +
          (pictures_compared_ > 0 && pictures_matched_ == pictures_compared_ && !out_of_order_ ? "yes" : "no") +
          "; the last is the clip's last: " + (have_picture_ && latest_md5_ == clip_.back() ? "yes" : "no"));
    }
    if (detached_) {
      Say("render window taken back after " + std::to_string(detached_at_) + " pictures; " +
          std::to_string(pictures_seen_ - detached_at_) + " pictures came after");
    }
    if (!pcm_.empty()) {
      write_wav(plat::paths::join(o_.out_dir, "sound.wav"), format_, pcm_);
      Say("sound: " + std::to_string(sound_chunks_) + " chunks, " + std::to_string(pcm_.size()) + " bytes at " +
          std::to_string(format_.sample_rate) + " Hz, " + std::to_string(format_.channels) + " channels written");
    }
  }

 private:
  int32_t Answer(int32_t message) const {
    auto it = o_.answers.find(message);
    return it == o_.answers.end() ? 0 : it->second;
  }
  // Takes the lock itself, so it must be called without it. The whole set is tested on every
  // message: with 770 and 775 awaited, the event is set by whichever comes second. With nothing
  // awaited it is never set.
  void Seen(int32_t message) {
    std::lock_guard<std::mutex> g(lock_);
    seen_.insert(message);
    bool all = !o_.until.empty();
    for (int32_t m : o_.until) all = all && seen_.count(m);
    if (all) until_.set();
  }
  // Turns UTF-16LE bytes into UTF-8. An odd last byte is no whole unit and is dropped, and zero
  // terminators counted in the length are stripped, since the name is used to open the section.
  static std::string SectionName(const std::vector<uint8_t>& data) {
    std::string bytes(data.begin(), data.end());
    if (bytes.size() % 2) bytes.pop_back();
    std::string s = plat::text::utf16le_to_utf8(bytes);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  // The caller holds the lock. A new section replaces the mapped one; when it cannot be opened the
  // pointer ends null, and ReadPicture falls back to the room's own section.
  void OpenPictures(const std::string& name) {
    std::string error;
    pictures_ = MapSection(name, 0, &error);
    if (!pictures_) Say(error);
  }
  void OpenSound(const std::string& name) {
    std::string error;
    sound_ = MapSection(name, 0, &error);
    if (!sound_) Say(error);
  }
  // The caller holds the lock, which protects the mapping and the picture fields. Reads the
  // picture from the shared section, cuts it to the shared rectangle and, with a clip list, finds
  // which frame it is.
  void ReadPicture(uint32_t total) {
    MappedSection* s = pictures_ ? pictures_.get() : room_section_.get();
    if (s == nullptr) return;
    skylent_picture p;
    std::string error;
    if (!read_picture(s->view, s->size, &p, &error)) {
      Say("picture refused: " + error);
      return;
    }
    // The section and the block each carry a total. A difference is only reported; the picture is
    // used all the same.
    if (p.total != total) Say("picture total " + std::to_string(p.total) + " differs from its block");
    if (crop_picture(p, shared_, &latest_w_, &latest_h_, &latest_)) {
      have_picture_ = true;
      if (!clip_.empty()) {
        // Which frame of the clip this picture is (a re-layout may show one twice).
        latest_md5_ = Md5Hex(latest_);
        ++pictures_compared_;
        // Pictures come in the clip's order: each is the frame last shown (a re-layout shows one
        // again) or a later one.
        const auto from = clip_.begin() + static_cast<std::ptrdiff_t>(clip_at_);
        // The search begins at the last matched frame itself, so a repeat counts as a match. With
        // clip_at_ 5, a digest first found at index 7 moves it to 7, and the skipped frame 6 is no
        // error.
        const auto later = std::find(from, clip_.end(), latest_md5_);
        if (later != clip_.end()) {
          ++pictures_matched_;
          clip_at_ = static_cast<size_t>(later - clip_.begin());
        } else if (std::find(clip_.begin(), from, latest_md5_) != from) {
          // Found only before the furthest frame: still a frame of the clip, but the order counts
          // as broken for the rest of the run. clip_at_ stays where it is.
          ++pictures_matched_;
          if (!out_of_order_) Say("picture " + std::to_string(pictures_compared_) + " is an earlier frame of the clip");
          out_of_order_ = true;
        } else if (pictures_compared_ - pictures_matched_ == 1) {
          // Only the first stranger is printed: then compared minus matched is 1, as with 10 and
          // 9, and each further one makes the difference larger.
          Say("picture " + std::to_string(pictures_compared_) + " " + std::to_string(latest_w_) + "x" +
              std::to_string(latest_h_) + " is no frame of the clip (md5 " + latest_md5_ + ")");
        }
        if (latest_md5_ == clip_.back() && !last_seen_) {
          last_seen_ = true;
          Say("the clip's last frame arrived");
        }
      }
    }
  }
  void DrainSound() {
    if (!sound_) return;
    const int n = read_sound(sound_->view, sound_->size, &pcm_, &format_);
    if (n > 0) sound_chunks_ += uint64_t(n);
    if (n < 0) {
      Say("sound ring refused");
      // Dropping the mapping stops further reads, which could otherwise fail and print again at
      // each poll, until another sound section is announced.
      sound_.reset();
    }
  }

  const Options& o_;
  // Guards the mappings, counters, picture and sound data and seen_ between callback threads, the
  // sound reader and the main thread.
  std::mutex lock_;
  std::set<int32_t> seen_;
  plat::sync::event until_{true, false};
  plat::sync::event sender_showing_{true, false};
  plat::sync::event detach_due_{true, false};
  bool detached_ = false;
  uint64_t detached_at_ = 0;
  std::unique_ptr<MappedSection> pictures_, sound_, room_section_;
  uint64_t pictures_seen_ = 0;
  bool have_picture_ = false;
  section_rect shared_;  // from the last device-info block
  int32_t latest_w_ = 0, latest_h_ = 0;
  std::vector<uint8_t> latest_;
  std::vector<std::string> clip_;
  std::string latest_md5_;
  uint64_t pictures_compared_ = 0, pictures_matched_ = 0;
  size_t clip_at_ = 0;  // the clip's frame the last matching picture showed
  bool out_of_order_ = false;
  bool last_seen_ = false;
  std::vector<uint8_t> pcm_;
  uint64_t sound_chunks_ = 0;  // slots taken out of the sound ring, every one with its header
  sound_format format_;
};

// The callback dispatcher captures no object, so it finds the Room here. Set before serving
// starts, cleared at the end of a run after it has stopped.
Room* g_room = nullptr;

// SIGUSR1 withdraws the receiver's advertisement (publish 0), SIGUSR2 brings it back (publish
// 1): the handler only writes to a pipe, a thread hands the requests to the main loop, which
// makes the calls.
int g_publish_pipe[2] = {-1, -1};

// A signal handler may not lock, allocate or print, but write is allowed in it. errno is put back
// because the interrupted code may be about to read it.
void OnPublishSignal(int sig) {
  const char c = sig == SIGUSR2 ? '1' : '0';
  const int saved = errno;
  if (::write(g_publish_pipe[1], &c, 1) < 0) {
  }
  errno = saved;
}

class PublishRequests {
 public:
  bool Start() {
    if (::pipe2(g_publish_pipe, O_CLOEXEC) != 0) return false;
    // The pipe exists before the handlers are set, so a signal finds a descriptor to write to; one
    // that comes before the thread runs waits in the pipe.
    struct sigaction sa {};
    sa.sa_handler = OnPublishSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &sa, nullptr);
    ::sigaction(SIGUSR2, &sa, nullptr);
    reader_ = std::thread([this] {
      char c = 0;
      for (;;) {
        const ssize_t n = ::read(g_publish_pipe[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == 'q') return;
        std::lock_guard<std::mutex> g(lock_);
        pending_.push_back(c == '1');
        ready_.set();
      }
    });
    return true;
  }
  // Signals are ignored first, so that later ones write nothing to the pipe being closed. The q
  // then wakes the blocked reader and, coming after earlier requests, lets those be read before
  // it. A second call finds no thread to join and returns, so the destructor may follow an
  // explicit Stop.
  void Stop() {
    if (!reader_.joinable()) return;
    ::signal(SIGUSR1, SIG_IGN);
    ::signal(SIGUSR2, SIG_IGN);
    const char q = 'q';
    if (::write(g_publish_pipe[1], &q, 1) < 0) {
    }
    reader_.join();
    ::close(g_publish_pipe[0]);
    ::close(g_publish_pipe[1]);
    g_publish_pipe[0] = g_publish_pipe[1] = -1;
  }
  ~PublishRequests() { Stop(); }
  plat::sync::event& ready() { return ready_; }
  std::deque<bool> Take() {
    std::lock_guard<std::mutex> g(lock_);
    // Cleared under the same lock as the queue is emptied. A request added afterwards sets the
    // event again, so none is left waiting without a wake-up.
    ready_.reset();
    return std::exchange(pending_, {});
  }

 private:
  std::mutex lock_;
  std::deque<bool> pending_;
  plat::sync::event ready_{true, false};
  std::thread reader_;
};

// Describes the callback interface, built once at first use. Its dispatcher accepts two
// procedures, each with exactly one argument block; a block that does not decode, or a call
// without a Room, gets the bad-stub status and no answer.
const plat::rpc::interface_spec& CallbackSpec() {
  static const plat::rpc::interface_spec spec = [] {
    plat::rpc::interface_spec s;
    s.id = wire::callback_interface();
    s.procedure_takes_context = {false, false};
    s.dispatch = [](plat::rpc::call& c) -> plat::rpc::status_t {
      if (c.args().size() != 1 || g_room == nullptr) return plat::rpc::status_bad_stub_data;
      int32_t answer = 0;
      if (c.procedure() == wire::proc_on_message) {
        wire::on_message_args a;
        if (!wire::decode_on_message(c.args()[0], &a)) return plat::rpc::status_bad_stub_data;
        answer = g_room->OnMessage(a);
      } else if (c.procedure() == wire::proc_send_data) {
        wire::send_data_args a;
        if (!wire::decode_send_data(c.args()[0], &a)) return plat::rpc::status_bad_stub_data;
        answer = g_room->OnData(a);
      } else {
        return plat::rpc::status_bad_stub_data;
      }
      c.results().push_back(wire::encode_long(answer));
      return 0;
    };
    return s;
  }();
  return spec;
}

// One receiver-interface call; the 8-bit result, or -1 when the call failed.
int Call(plat::rpc::binding* b, uint32_t proc, plat::rpc::context_handle* ctx, plat::rpc::block arg,
         const char* what) {
  std::vector<plat::rpc::block> out;
  const plat::rpc::status_t st = b->call(wire::receiver_interface(), proc, ctx, {std::move(arg)}, &out);
  if (st != 0) {
    Say(std::string(what) + ": call failed, status " + std::to_string(st));
    return -1;
  }
  uint8_t small = 0;
  if (proc != wire::proc_create && (out.empty() || !wire::decode_small(out.back(), &small))) {
    Say(std::string(what) + ": no result");
    return -1;
  }
  Say(std::string(what) + ": " + std::to_string(small));
  return small;
}

// Sends one capability with its raw bytes. The length is that of the string, zero bytes included,
// so a caller that wants a terminator must add it.
int SetCaps(plat::rpc::binding* b, plat::rpc::context_handle* ctx, int32_t code, const std::string& bytes,
            const char* what) {
  wire::set_caps_args a;
  a.code = code;
  a.data.present = true;
  a.data.data.assign(bytes.begin(), bytes.end());
  a.length = static_cast<int32_t>(bytes.size());
  return Call(b, wire::proc_set_caps, ctx, wire::encode_set_caps(a), what);
}

// Low byte first: 32 becomes the bytes 32 0 0 0, and -1 becomes four bytes of 255.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

// One per-sender window operation (1 add, 2 attach, 3 detach, 4 remove); the block as it came
// back in *block. The 8-bit result, or -1 when the call failed.
int RenderWindow(plat::rpc::binding* b, plat::rpc::context_handle* ctx, int32_t op, const int32_t rect[4], int32_t id,
                 std::vector<uint8_t>* block, const std::string& what) {
  wire::render_window_args a;
  a.block.assign(24, 0);
  // Six little-endian numbers fill the 24 bytes: operation at 0, left at 4, top at 8, width at 12,
  // height at 16, identifier at 20.
  const int32_t fields[6] = {op, rect[0], rect[1], rect[2], rect[3], id};
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 4; ++k) a.block[i * 4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(fields[i]) >> (8 * k));
  a.length = 24;
  std::vector<plat::rpc::block> out;
  const plat::rpc::status_t st =
      b->call(wire::receiver_interface(), wire::proc_operate_render_window, ctx, {wire::encode_render_window(a)}, &out);
  uint8_t small = 0;
  wire::render_window_args back;
  // The answer must have both parts, the block and the 8-bit result. A block of another size is
  // refused here, so callers can read the identifier at offset 20.
  if (st != 0 || out.size() != 2 || !wire::decode_render_window(out[0], &back) || back.block.size() != 24 ||
      !wire::decode_small(out[1], &small)) {
    Say(what + ": call failed, status " + std::to_string(st));
    return -1;
  }
  if (block) *block = back.block;
  return small;
}

// Looks beside the room first, then two folders up: from /b/x/room that is /b/skylent/app/skylent.
// The second path is not tested here; a missing program shows when it is started.
std::string DefaultSkylent() {
  const std::string dir = plat::paths::program_dir();
  const std::string beside = plat::paths::join(dir, "skylent");
  if (plat::paths::file_exists(beside)) return beside;
  return plat::paths::join(plat::paths::dir_name(plat::paths::dir_name(dir)), "skylent", "app", "skylent");
}

}  // namespace

bool WantsSkylent(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--skylent" || a.substr(0, 10) == "--skylent=" || a.substr(0, 9) == "--attach=") return true;
  }
  return false;
}

int SkylentRoomMain(int argc, char** argv) {
  plat::sync::waitable& stop = plat::process::stop_request();
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) {
    std::fprintf(stderr, "room: %s\n", error.c_str());
    return 2;
  }
  if (o.skylent.empty()) o.skylent = DefaultSkylent();
  // Before the first line is printed: whoever reads it may signal at once.
  PublishRequests publish_requests;
  if (!publish_requests.Start()) {
    std::fprintf(stderr, "room: cannot make the publish pipe\n");
    return 1;
  }
  const int32_t session = plat::process::session_id(0);
  const std::string own_pid = std::to_string(::getpid());
  Room room(o);
  g_room = &room;

  rpc_impl callbacks;
  // Session and process id follow the prefix without a separator: session 1 and process 4242 give
  // dwxhostsink14242. Skylent's own endpoint is built the same way from its process id.
  const std::string sink_endpoint = "dwxhostsink" + std::to_string(session) + own_pid;
  // Served before Skylent is started or called, so that its first message finds an endpoint.
  if (callbacks.start_server(&CallbackSpec(), plat::text::utf8_to_wide(sink_endpoint)) != 0) {
    std::fprintf(stderr, "room: cannot serve %s\n", sink_endpoint.c_str());
    return 1;
  }
  Say("serving " + sink_endpoint);

  std::unique_ptr<plat::process::process> child;
  std::unique_ptr<named_event> exit_event;
  int skylent_pid = o.attach;
  if (o.attach == 0) {
    auto ready = named_event::create("SkylentRoomReady" + own_pid, true, false);
    exit_event = named_event::create("SkylentRoomExit" + own_pid, true, false);
    if (!ready || !exit_event) {
      std::fprintf(stderr, "room: cannot make the events\n");
      return 1;
    }
    // The events go as descriptor numbers, which mean something in the child only because the same
    // descriptors are inherited below.
    std::vector<std::string> args{"skylent", "-event", std::to_string(ready->handle_fd()), "-exitevent",
                                  std::to_string(exit_event->handle_fd()), "-pid", own_pid};
    if (o.publish) args.push_back("--publish");
    plat::process::spawn_options so;
    so.inherit_fds = {ready->handle_fd(), exit_event->handle_fd()};
    int err = 0;
    child = plat::process::process::spawn(o.skylent, args, so, &err);
    if (!child) {
      std::fprintf(stderr, "room: cannot start %s (%d)\n", o.skylent.c_str(), err);
      return 1;
    }
    skylent_pid = static_cast<int>(child->id());
    Say("started skylent, pid " + std::to_string(skylent_pid));
    // The child and the stop request are waited for too, so that an early end or a signal does not
    // cost the full minute.
    plat::sync::waitable* objects[] = {ready.get(), child.get(), &stop};
    const uint32_t w = plat::sync::wait_any(objects, 3, kReadyWaitMs);
    if (w != plat::sync::wait_object_0) {
      Say(w == plat::sync::wait_object_0 + 1 ? "skylent ended before it was ready" : "skylent not ready");
      if (!child->ended()) {
        exit_event->set();
        if (child->wait(kExitWaitMs) != plat::sync::wait_object_0) child->send_signal(9);
      }
      callbacks.stop();
      return 1;
    }
    Say("skylent is ready");
  }

  std::unique_ptr<plat::rpc::binding> b;
  plat::rpc::binding::compose("skylent" + std::to_string(session) + std::to_string(skylent_pid), &b);
  // Filled by create and passed with each later call; when it is null the closing calls are
  // skipped.
  plat::rpc::context_handle ctx;
  bool ok = b != nullptr;
  if (ok) {
    std::vector<plat::rpc::block> out;
    const plat::rpc::status_t st =
        b->call(wire::receiver_interface(), wire::proc_create, &ctx, {wire::encode_long(o.instance)}, &out);
    ok = st == 0 && !ctx.is_null();
    Say(ok ? "create: instance made" : "create: failed (status " + std::to_string(st) + ")");
  }
  if (ok) {
    // Capabilities go out before start. Their results are printed but not tested, so a refused one
    // does not stop the run; a section that cannot be made does.
    if (o.has_pass_type) SetCaps(b.get(), &ctx, 50, Le32(o.pass_type), "set pass type");
    if (o.has_password) SetCaps(b.get(), &ctx, 49, o.password + std::string(1, '\0'), "set password");
    if (o.has_name) {
      SetCaps(b.get(), &ctx, 48, plat::text::utf8_to_utf16le(o.name) + std::string(2, '\0'), "set name");
    }
    if (o.has_window_mode) SetCaps(b.get(), &ctx, 53, Le32(o.window_mode), "set window mode");
    if (!o.section.empty()) {
      if (!room.MakeRoomSection()) ok = false;
      // The name's characters without a terminator: the length says where it ends.
      else SetCaps(b.get(), &ctx, 58, plat::text::utf8_to_utf16le(o.section), "set section name");
    }
    if (o.push_pictures) SetCaps(b.get(), &ctx, 57, std::string(1, '\1'), "push pictures");
    for (const auto& [code, bytes] : o.caps) {
      SetCaps(b.get(), &ctx, code, bytes, ("set capability " + std::to_string(code)).c_str());
    }
    if (ok && !o.create_only) {
      // Only 1 counts as started. Any other answer, the -1 of a failed call included, skips the
      // wait loop and makes the exit code 1.
      ok = Call(b.get(), wire::proc_start, &ctx, wire::encode_long(o.flags), "start") == 1;
      if (ok) Call(b.get(), wire::proc_show, &ctx, wire::encode_long(1), "show");
    }
  }

  // Sound is read as it comes; the rest arrives on the callback threads.
  plat::sync::event reader_stop(true, false);
  // One event serves as timer and end signal: the wait times out every 5 ms for a poll, and the
  // thread ends once the event is set.
  std::thread reader([&] {
    while (reader_stop.wait(5) == plat::sync::wait_timeout) room.PollSound();
  });

  // The per-sender window asked for with --render-window: its identifier once added.
  int32_t render_window = 0;
  // Two steps: add with identifier 0, which answers with the new identifier at offset 20 of the
  // block, then attach with it. The identifier is kept even if attach fails, so the window is
  // removed at the end.
  auto open_render_window = [&] {
    std::vector<uint8_t> block;
    if (RenderWindow(b.get(), &ctx, 1, o.render_window, 0, &block, "render window add") != 1) {
      Say("render window add: refused");
      return;
    }
    render_window = I32(block, 20);
    Say("render window add: " + std::to_string(render_window));
    const int r = RenderWindow(b.get(), &ctx, 2, o.render_window, render_window, nullptr, "render window attach");
    Say("render window attach: " + std::to_string(r));
  };

  if (ok) {
    // Waited on in this order: stop, every awaited message, publish requests, a sender showing
    // pictures, the render window's take-back, Skylent's end.
    std::vector<plat::sync::waitable*> objects{&stop, &room.until_event(), &publish_requests.ready(),
                                               &room.sender_showing(), &room.detach_due()};
    // Index 5, the last else below. With --attach there is no child object, so only a stop request
    // or the awaited messages end the loop.
    if (child) objects.push_back(child.get());
    for (;;) {
      const uint32_t w = plat::sync::wait_any(objects.data(), objects.size(), plat::sync::kInfinite);
      if (w == plat::sync::wait_object_0 + 2) {
        for (bool on : publish_requests.Take()) {
          Call(b.get(), wire::proc_publish, &ctx, wire::encode_long(on ? 1 : 0), on ? "publish 1" : "publish 0");
        }
        continue;
      }
      if (w == plat::sync::wait_object_0 + 3) {
        room.sender_showing().reset();
        // A non-zero identifier means the window was added, so later senders do not add a second.
        if (o.has_render_window && render_window == 0) open_render_window();
        continue;
      }
      if (w == plat::sync::wait_object_0 + 4) {
        room.detach_due().reset();
        if (render_window != 0) {
          const int r = RenderWindow(b.get(), &ctx, 3, o.render_window, render_window, nullptr, "render window detach");
          // Marked after the call has returned, so pictures that came during it count as before
          // the take-back. The identifier is kept: the window is still to be removed at the end.
          room.MarkDetached();
          Say("render window detach: " + std::to_string(r));
        }
        continue;
      }
      if (w == plat::sync::wait_object_0) Say("stop requested");
      else if (w == plat::sync::wait_object_0 + 1) Say("every awaited message came");
      else Say("skylent ended");
      break;
    }
  }
  publish_requests.Stop();
  // A Skylent that has ended cannot answer, so the closing calls are made only to a living child
  // or an attached process.
  if (b && !ctx.is_null() && (!child || !child->ended())) {
    if (render_window != 0) {
      const int r = RenderWindow(b.get(), &ctx, 4, o.render_window, render_window, nullptr, "render window remove");
      Say("render window remove: " + std::to_string(r));
    }
    Call(b.get(), wire::proc_stop, &ctx, wire::encode_empty(), "stop");
    Call(b.get(), wire::proc_destroy, &ctx, wire::encode_empty(), "destroy");
  }
  // Ended after stop and destroy, so sound sent up to then is still taken, and joined before the
  // output is written.
  reader_stop.set();
  reader.join();
  room.WriteOutput();
  b.reset();
  int code = ok ? 0 : 1;
  if (child) {
    // The exit event asks for an orderly end; the kill comes only after the wait, and makes the
    // run a failure.
    if (exit_event) exit_event->set();
    if (child->wait(kExitWaitMs) != plat::sync::wait_object_0) {
      Say("skylent did not end; killed");
      child->send_signal(9);
      child->wait(kExitWaitMs);
      code = 1;
    }
    int skylent_code = -1;
    child->exit_code(&skylent_code);
    Say("skylent ended: " + std::to_string(skylent_code));
    if (skylent_code != 0) code = 1;
  }
  // Serving stops before the pointer is cleared and before the Room leaves scope, because a
  // callback may use it until then.
  callbacks.stop();
  g_room = nullptr;
  return code;
}

}  // namespace outside::room

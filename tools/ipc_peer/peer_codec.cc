/*
 * Turns tab-separated text into IPC messages and received messages back into text, and opens a
 * client channel with retries. The message class list is expanded twice: once into a build and a
 * print function for each class, once into table entries keyed by type id that point to them. A
 * line is split at its tabs, its class name picks the table entry, and the from_text overload for
 * each field's type converts the value. Conversion failures come back as false or null, so the
 * caller decides what to report.
 */
#include "tools/ipc_peer/peer_codec.h"

#include <chrono>
#include <thread>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace tqn_ipc_peer {

using namespace Jvt::Archive;

namespace {
bool from_text(const std::string& t, Jvt::CStringA* v) {
  *v = Jvt::CStringA(t);
  return true;
}
bool from_text(const std::string& t, Jvt::CStringW* v) {
  *v = Jvt::CStringW(plat::text::utf8_to_wide(t));
  return true;
}
std::string to_text(uint32_t v) { return std::to_string(v); }
std::string to_text(int32_t v) { return std::to_string(v); }
std::string to_text(int64_t v) { return std::to_string(v); }
std::string to_text(const Jvt::CStringA& v) { return v.str(); }
std::string to_text(const Jvt::CStringW& v) { return plat::text::wide_to_utf8(v.view()); }

// Adds one per field: with two fields the test in Make_ reads args.size() != 0 +1 +1, so exactly
// two values are accepted. The leading 0 keeps it valid for a class without fields.
#define PEER_COUNT_(T, N) +1
// The braces give each field its own v, and i++ takes the values in the order of the class's field
// list. The return leaves the surrounding Make_ function.
#define PEER_SET_(T, N)                            \
  {                                                \
    T v{};                                         \
    if (!from_text(args[i++], &v)) return nullptr; \
    m.Set_##N(v);                                  \
  }
#define PEER_SHOW_(T, N) out += std::string("\t" #N "=") + to_text(m.Get_##N());
// Each class's builder and printer are functions of their own, and the table holds pointers to
// them: one small function per class for the compiler, one std::function type for the table.
#define PEER_FNS_(Short, Id)                                                    \
  static Jvt::JvtMQ_Msg* Make_##Short(const std::vector<std::string>& args) {    \
    if (args.size() != 0 TQN_IPC_F_##Short(PEER_COUNT_)) return nullptr;        \
    CKVMBMessage_##Short m;                                                      \
    size_t i = 0;                                                                \
    TQN_IPC_F_##Short(PEER_SET_) return m.FlatternToMsg();                       \
  }                                                                              \
  static std::string Show_##Short(const Jvt::JvtMQ_Msg* msg) {                   \
    CKVMBMessage_##Short m;                                                      \
    if (!m.ParseMsg(msg)) return std::string();                                  \
    std::string out = "CKVMBMessage_" #Short;                                    \
    TQN_IPC_F_##Short(PEER_SHOW_) return out;                                    \
  }
#define PEER_CODEC_(Short, Id) codecs[Id] = codec{"CKVMBMessage_" #Short, &Make_##Short, &Show_##Short};

}  // namespace

// Outside the unnamed namespace, so that the field conversions of both (the header's and the
// ones above) are candidates.
TQN_IPC_MESSAGE_CLASSES(PEER_FNS_)

// Field values from and to text.
bool from_text(const std::string& t, uint32_t* v) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it, so an old error would otherwise refuse
  // a good number.
  errno = 0;
  const unsigned long long x = std::strtoull(t.c_str(), &end, 10);
  // An empty text also leaves end at the terminator, so it needs its own test. "12x" stops at the
  // x, and "-1" wraps to 18446744073709551615 and fails the range test.
  if (t.empty() || *end || errno || x > UINT32_MAX) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}
bool from_text(const std::string& t, int32_t* v) {
  char* end = nullptr;
  errno = 0;
  const long long x = std::strtoll(t.c_str(), &end, 10);
  if (t.empty() || *end || errno || x < INT32_MIN || x > INT32_MAX) return false;
  *v = static_cast<int32_t>(x);
  return true;
}
bool from_text(const std::string& t, int64_t* v) {
  char* end = nullptr;
  errno = 0;
  const long long x = std::strtoll(t.c_str(), &end, 10);
  // No range test is needed: 9223372036854775808 already sets errno.
  if (t.empty() || *end || errno) return false;
  *v = x;
  return true;
}
std::map<uint32_t, codec> make_codecs() {
  std::map<uint32_t, codec> codecs;
  TQN_IPC_MESSAGE_CLASSES(PEER_CODEC_)
  codecs[tqn_ipc::kMsgIGotIt] = codec{
      "CKVMBMessage_IGotIt",
      [](const std::vector<std::string>& args) -> Jvt::JvtMQ_Msg* {
        return args.empty() ? CKVMBMessage_IGotIt().FlatternToMsg() : nullptr;
      },
      [](const Jvt::JvtMQ_Msg* msg) {
        CKVMBMessage_IGotIt m;
        // An empty text means the message did not parse; the peer then prints it as raw with its
        // size.
        return m.ParseMsg(msg) ? std::string("CKVMBMessage_IGotIt") : std::string();
      }};
  return codecs;
}

std::string show_policy(const std::vector<Jvt::PolicyValueEntry>& entries, const char* name) {
  std::string out = name;
  for (const auto& e : entries)
    out += "\t" + std::to_string(e.id) + "=" + plat::text::wide_to_utf8(e.value.view());
  return out;
}


// Empty fields are kept: "a", two tabs and "b" give three fields. An empty line gives one empty
// field, so f[0] exists for every input line.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Appends to out, so bytes converted before a bad pair stay there when it returns false. "0aff"
// adds 10 and 255; an empty text adds nothing and succeeds.
bool from_hex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The table is keyed by type id, so the name is found by a linear search. Null means an unknown
// class or values its builder refused.
Jvt::JvtMQ_Msg* make_message(const std::map<uint32_t, codec>& codecs, std::string cls,
                             const std::vector<std::string>& fields) {
  if (cls.rfind("CKVMBMessage_", 0) != 0) cls = "CKVMBMessage_" + cls;
  for (const auto& [id, c] : codecs)
    if (cls == c.name) return c.make(fields);
  return nullptr;
}

std::unique_ptr<tqn_ipc::CIPCChannelThread> connect_retrying(const std::string& name,
                                                             tqn_ipc::Channel::Listener* listener,
                                                             int seconds, connect_flags flags) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    auto channel = std::make_unique<tqn_ipc::CIPCChannelThread>(name.c_str(), 0, listener, 1);
    {
      // The flags are cleared before Start, so a result from the previous attempt is not taken for
      // this one and an early result of this one is not wiped.
      std::lock_guard<std::mutex> l(flags.mu);
      flags.connected = flags.failed = false;
      flags.channel = channel.get();
    }
    if (channel->IsServerGood() && channel->Start()) {
      std::unique_lock<std::mutex> l(flags.mu);
      // The deadline covers all attempts together, not each one. The predicate also catches a
      // result that came before the wait began.
      flags.cv.wait_until(l, deadline, [&] { return flags.connected || flags.failed; });
      if (flags.connected) return channel;
    }
    {
      // Withdraws the pointer under the lock before the channel is destroyed, so code reading it
      // under flags.mu finds null rather than a dead object.
      std::lock_guard<std::mutex> l(flags.mu);
      flags.channel = nullptr;
    }
    channel->Stop();
    channel.reset();
    // Tested after an attempt, so even seconds = 0 tries once.
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tqn_ipc_peer

#undef PEER_COUNT_
#undef PEER_SET_
#undef PEER_SHOW_
#undef PEER_FNS_
#undef PEER_CODEC_

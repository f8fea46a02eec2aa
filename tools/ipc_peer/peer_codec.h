// What the channel peer and the meeting-process stand-in share: each message class built from
// field texts and printed with its fields, and the line form of their input (tab-separated
// fields, hex payloads). Every text is UTF-8; wide fields are converted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/jvt/ipc_channel.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/policy_ipc.h"

namespace tqn_ipc_peer {

struct codec {
  const char* name;
  // Builds the message from field texts; null when they do not fit.
  std::function<Jvt::JvtMQ_Msg*(const std::vector<std::string>&)> make;
  // Prints a received message of the class ("" when it does not parse).
  std::function<std::string(const Jvt::JvtMQ_Msg*)> show;
};

// Every class by its type id (IGotIt included).
std::map<uint32_t, codec> make_codecs();
// The message of the class (the "CKVMBMessage_" prefix optional) from field texts; null for an
// unknown class or fields that do not fit.
Jvt::JvtMQ_Msg* make_message(const std::map<uint32_t, codec>& codecs, std::string cls,
                             const std::vector<std::string>& fields);
std::string show_policy(const std::vector<Jvt::PolicyValueEntry>& entries, const char* name);

bool from_text(const std::string& t, uint32_t* v);
bool from_text(const std::string& t, int32_t* v);
bool from_text(const std::string& t, int64_t* v);
std::vector<std::string> split_tabs(const std::string& line);
bool from_hex(const std::string& hex, std::vector<uint8_t>* out);

// What a peer's listener keeps of its connecting channel, under its own lock: whether the
// current channel connected or failed (set by OnChannelConnected / OnChannelError, with a
// notify of cv), and the current channel (for sending).
struct connect_flags {
  std::mutex& mu;
  std::condition_variable& cv;
  bool& connected;
  bool& failed;
  tqn_ipc::CIPCChannelThread*& channel;
};

// The connecting end of channel `name` for a peer process: a new channel every 50 ms until one
// connects or `seconds` pass; the connected channel (still the current one), or null (and no
// current channel).
std::unique_ptr<tqn_ipc::CIPCChannelThread> connect_retrying(const std::string& name,
                                                             tqn_ipc::Channel::Listener* listener,
                                                             int seconds, connect_flags flags);

}  // namespace tqn_ipc_peer

// What the channel peer and the meeting-process stand-in share: each message class built from
// field texts and printed with its fields, and the line form of their input (tab-separated
// fields, hex payloads). Every text is UTF-8; wide fields are converted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

}  // namespace tqn_ipc_peer

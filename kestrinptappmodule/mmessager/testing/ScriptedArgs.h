// Arguments as text for the recording doubles of the XMPP side: a call is recorded as its name
// and its arguments joined by "|"; records without a text of their own show as "?".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

template <typename T>
std::string ScriptedArg(const T&) {
  return "?";
}
template <typename T>
std::string ScriptedArg(T* p) {
  return p != nullptr ? "obj" : "null";
}
inline std::string ScriptedArg(const Jvt::CStringW& v) { return plat::text::wide_to_utf8(v.GetString()); }
inline std::string ScriptedArg(const Jvt::CStringA& v) { return std::string(v.view()); }
inline std::string ScriptedArg(int32_t v) { return std::to_string(v); }
inline std::string ScriptedArg(uint32_t v) { return std::to_string(v); }
inline std::string ScriptedArg(int64_t v) { return std::to_string(v); }
inline std::string ScriptedArg(bool v) { return v ? "1" : "0"; }
// A time as milliseconds since 1970.
inline std::string ScriptedArg(Jvt::Time v) { return std::to_string(v.ToInternalValue() / 1000); }
inline std::string ScriptedArg(const std::set<Jvt::CStringW>& v) {
  std::string out;
  for (const Jvt::CStringW& s : v) out += (out.empty() ? "" : ",") + ScriptedArg(s);
  return out;
}
inline std::string ScriptedArg(const tqn_xmpp::BuddyGroupVersion& g) {
  return ScriptedArg(g.groupId) + "=" + ScriptedArg(g.version);
}
// A presence record as "presence/status/third".
inline std::string ScriptedArg(const tqn_xmpp::PresenceRecord& v) {
  return std::to_string(v.presence) + "/" + std::to_string(v.status) + "/" + std::to_string(v.third);
}
// A presence item as "jid/resource:presence".
inline std::string ScriptedArg(const tqn_xmpp::XmppPresenceItem& v) {
  return ScriptedArg(v.jid) + "/" + ScriptedArg(v.resource) + ":" + std::to_string(v.presence);
}
inline std::string ScriptedArg(const tqn_xmpp::XmppBuddy& v) { return ScriptedArg(v.jid); }
inline std::string ScriptedArg(const tqn_xmpp::XmppLoginInfo& v) {
  return ScriptedArg(v.server) + ":" + std::to_string(v.port) + "/" + ScriptedArg(v.myJid);
}

template <typename T>
std::string ScriptedArg(const std::vector<T>& v) {
  std::string out;
  for (const T& s : v) out += (out.empty() ? "" : ",") + ScriptedArg(s);
  return out;
}
// The IM manager's notice as "text[list]value".
inline std::string ScriptedArg(const tqn_xmpp::IMManagerNotice_s& v) {
  return ScriptedArg(v.text) + "[" + ScriptedArg(v.list) + "]" + std::to_string(v.value);
}

}  // namespace ns_orva_messager::testing

// Between XmppMessageData and message stanzas.
//
// A message stanza carries the body in <body/> and every other field of the record that differs
// from its initial value in one extension element <x xmlns="orva:msg"/>, one <f n="path">value</f>
// per field (paths as in docs/xenlink-protocol.md: "senderName", "bodyPart.partB.n28",
// "history.2.senderJid"). Command messages also carry <cmd xmlns="orva:imcmd" type="N"/>.
#pragma once

#include <string>
#include <string_view>

#include "outside/xenlink/xmpp_records.h"

struct _xmpp_ctx_t;

namespace outside::xenlink {

inline constexpr const char* kMsgNs = "orva:msg";
inline constexpr const char* kCmdNs = "orva:imcmd";
// Lists longer than this in a received stanza are refused (the reader bounds the stanza too).
inline constexpr size_t kMaxListItems = 4096;

// The message stanza of a record (type, to, from and id from the record's fields).
std::string RecordToStanza(const tqn_xmpp::XmppMessageData& msg);

// Fills a fresh record from a message stanza; false (with a reason) for anything that is not a
// message or holds a field it cannot take.
bool StanzaToRecord(std::string_view xml, tqn_xmpp::XmppMessageData* msg, std::string* why);

// Field-by-field equality of two records; the first differing path in diff.
bool RecordsEqual(const tqn_xmpp::XmppMessageData& a, const tqn_xmpp::XmppMessageData& b,
                  std::string* diff);

// The parser context of the calling thread (libstrophe contexts are not shared between
// threads); null when libstrophe could not make one.
_xmpp_ctx_t* StropheParseContext();

}  // namespace outside::xenlink

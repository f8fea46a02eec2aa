// History sync ("orva:history", our server module over the server's message archive) and the
// public-room search ("orva:muclist" on the group-chat service) over the client's connection.
#include <strophe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/message_map.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "util/log.h"

namespace outside::xenlink {

namespace {

constexpr const char* kHistoryNs = "orva:history";

tqn_xmpp::WText history_roads_wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

bool decimal(const std::string& s, size_t maxDigits) {
  return !s.empty() && s.size() <= maxDigits && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int32_t XmppClient::FetchHistory(const tqn_xmpp::NText& query, tqn_xmpp::WText* outId) {
  // The caller's query is read, never sent as it is: only its values travel.
  const std::string text(query, static_cast<size_t>(query.GetLength()));
  if (!IsOneElement(text)) return tqn_xmpp::kXmppBadArgument;
  xmpp_stanza_t* q = xmpp_stanza_new_from_string(StropheParseContext(), text.c_str());
  if (!q) return tqn_xmpp::kXmppBadArgument;
  const char* name = xmpp_stanza_get_name(q);
  const char* ns = xmpp_stanza_get_ns(q);
  const bool inNs = name && ns && std::strcmp(ns, kHistoryNs) == 0;
  const bool isQuery = inNs && std::strcmp(name, "query") == 0;
  const bool isDelete = inNs && std::strcmp(name, "delete") == 0;
  const std::string with = BareJid(StanzaAttr(q, "with"));
  const std::string before = StanzaAttr(q, "before");
  const std::string max = StanzaAttr(q, "max");
  const std::string messageId = StanzaAttr(q, "id");
  const bool hasId = xmpp_stanza_get_attribute(q, "id") != nullptr;
  xmpp_stanza_release(q);
  if (isDelete) {
    if (with.find('@') == std::string::npos || (!before.empty() && !decimal(before, 18)) ||
        (hasId && (messageId.empty() || messageId.size() > 256)) || !max.empty())
      return tqn_xmpp::kXmppBadArgument;
    return DeleteHistory(with, before, messageId, outId);
  }
  if (!isQuery || with.find('@') == std::string::npos || (!before.empty() && !decimal(before, 18)) ||
      (!max.empty() && (!decimal(max, 4) || std::atoi(max.c_str()) < 1)))
    return tqn_xmpp::kXmppBadArgument;

  std::string body = std::string("<query xmlns='") + kHistoryNs + "' with='" + XmlEscape(with) + "'";
  if (!before.empty()) body += " before='" + before + "'";
  if (!max.empty()) body += " max='" + max + "'";
  body += "/>";
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(
      id, "<iq type='get' id='" + id + "' to='" + myDomain_ + "'>" + body + "</iq>",
      [this, gen, id](xmpp_stanza_t* answer) {
        xmpp_stanza_t* h = xmpp_stanza_get_child_by_name_and_ns(answer, "history", kHistoryNs);
        const bool ok = StanzaAttr(answer, "type") == "result" && h;
        PostLive(gen, [this, reqId = history_roads_wide(id), ok, xml = ok ? StanzaText(h) : std::string()] {
          if (!clientSink_) return;
          clientSink_->OnFetchHistoryMessage(reqId, ok ? 0 : 1, tqn_xmpp::NText(xml.c_str()));
          if (ok) clientSink_->OnLastHistoryMessageReceived(reqId);
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = history_roads_wide(id);
  return r;
}

int32_t XmppClient::DeleteHistory(const std::string& with, const std::string& before, const std::string& messageId,
                                  tqn_xmpp::WText* outId) {
  std::string body = std::string("<delete xmlns='") + kHistoryNs + "' with='" + XmlEscape(with) + "'";
  if (!before.empty()) body += " before='" + before + "'";
  if (!messageId.empty()) body += " id='" + XmlEscape(messageId) + "'";
  body += "/>";
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(id, "<iq type='set' id='" + id + "' to='" + myDomain_ + "'>" + body + "</iq>",
                           [this, gen, id](xmpp_stanza_t* answer) {
                             const bool ok = StanzaAttr(answer, "type") == "result";
                             PostLive(gen, [this, reqId = history_roads_wide(id), ok] {
                               if (clientSink_) clientSink_->OnFetchHistoryMessage(reqId, ok ? 0 : 1, tqn_xmpp::NText());
                             });
                           });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = history_roads_wide(id);
  return r;
}

int32_t XmppClient::SearchPublicRooms(const tqn_xmpp::WText& key, int32_t pageSize, const tqn_xmpp::WText& token,
                                      tqn_xmpp::WText* outId) {
  if (pageSize < 1 || pageSize > 100 || key.GetLength() > 1024) return tqn_xmpp::kXmppBadArgument;
  const std::string service = mucDomain();
  const std::string id = NewId();
  const uint64_t gen = generation_;
  std::string body = std::string("<search xmlns='") + kMucListNs + "' key='" + XmlEscape(Utf8(key)) + "' max='" +
                     std::to_string(pageSize) + "'";
  if (!token.IsEmpty()) body += " after='" + XmlEscape(Utf8(token)) + "'";
  body += "/>";
  const int32_t r = SendIqTo(
      service, id, "<iq type='get' id='" + id + "' to='" + service + "'>" + body + "</iq>",
      [this, gen, id](xmpp_stanza_t* answer) {
        xmpp_stanza_t* s = xmpp_stanza_get_child_by_name_and_ns(answer, "search", kMucListNs);
        const bool ok = StanzaAttr(answer, "type") == "result" && s;
        std::vector<tqn_xmpp::XmppGroupInfo> rooms;
        for (xmpp_stanza_t* r = ok ? xmpp_stanza_get_children(s) : nullptr; r; r = xmpp_stanza_get_next(r)) {
          const char* n = xmpp_stanza_get_name(r);
          if (!n || std::strcmp(n, "room") != 0) continue;
          tqn_xmpp::XmppGroupInfo g;
          g.jid = history_roads_wide(StanzaAttr(r, "jid"));
          g.name = history_roads_wide(StanzaAttr(r, "name"));
          g.options = static_cast<int64_t>(std::strtoull(StanzaAttr(r, "options").c_str(), nullptr, 10));
          rooms.push_back(std::move(g));
        }
        PostLive(gen, [this, reqId = history_roads_wide(id), ok, rooms = std::move(rooms), next = ok ? history_roads_wide(StanzaAttr(s, "next")) : tqn_xmpp::WText()] {
          if (groupChatMgrSink_) groupChatMgrSink_->OnPublicRoomList(reqId, ok ? 0 : 1, rooms, next);
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = history_roads_wide(id);
  return r;
}

}  // namespace outside::xenlink

// Roster, subscriptions and presence (RFC 6121) over the client's connection.
#include <strophe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "util/log.h"

namespace outside::xenlink {

namespace {

constexpr const char* kRosterNs = "jabber:iq:roster";
constexpr const char* kBlockingNs = "urn:xmpp:blocking";
constexpr const char* kAlertNs = "orva:alert";
// The capability text a presence of ours carries.
constexpr const char* kCapsNs = "orva:caps";

std::vector<tqn_xmpp::WText> item_jids(xmpp_stanza_t* parent) {
  std::vector<tqn_xmpp::WText> out;
  for (xmpp_stanza_t* i = parent ? xmpp_stanza_get_children(parent) : nullptr; i; i = xmpp_stanza_get_next(i)) {
    const char* n = xmpp_stanza_get_name(i);
    if (n && std::strcmp(n, "item") == 0) out.push_back(Jvt::UTF8ToWide(StanzaAttr(i, "jid")));
  }
  return out;
}

tqn_xmpp::WText wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

constexpr const char* kTempPresenceNs = "orva:tmppresence";

// The <buddy jid resource show>status</buddy> children of a presence list (none for null).
std::vector<tqn_xmpp::XmppPresenceItem> presence_items(xmpp_stanza_t* q) {
  std::vector<tqn_xmpp::XmppPresenceItem> list;
  for (xmpp_stanza_t* b = q ? xmpp_stanza_get_children(q) : nullptr; b; b = xmpp_stanza_get_next(b)) {
    const char* n = xmpp_stanza_get_name(b);
    if (!n || std::strcmp(n, "buddy") != 0) continue;
    tqn_xmpp::XmppPresenceItem item;
    item.jid = wide(BareJid(StanzaAttr(b, "jid")));
    item.resource = wide(StanzaAttr(b, "resource"));
    const std::string show = StanzaAttr(b, "show");
    item.presence = show == "away" ? 2 : show == "dnd" ? 3 : show == "xa" ? 4 : 1;
    char* t = xmpp_stanza_get_text(b);
    item.status = wide(t ? t : "");
    if (t) xmpp_free(xmpp_stanza_get_context(b), t);
    list.push_back(std::move(item));
  }
  return list;
}


std::string child_text(xmpp_stanza_t* s, const char* name) {
  xmpp_stanza_t* c = s ? xmpp_stanza_get_child_by_name(s, name) : nullptr;
  char* t = c ? xmpp_stanza_get_text(c) : nullptr;
  std::string out = t ? t : "";
  if (t) xmpp_free(xmpp_stanza_get_context(c), t);
  return out;
}


tqn_xmpp::XmppBuddy buddy_of(xmpp_stanza_t* item) {
  tqn_xmpp::XmppBuddy b;
  b.jid = wide(StanzaAttr(item, "jid"));
  b.name = wide(StanzaAttr(item, "name"));
  b.subscription = wide(StanzaAttr(item, "subscription").empty() ? "none" : StanzaAttr(item, "subscription"));
  b.ask = wide(StanzaAttr(item, "ask"));
  for (xmpp_stanza_t* g = xmpp_stanza_get_children(item); g; g = xmpp_stanza_get_next(g)) {
    const char* n = xmpp_stanza_get_name(g);
    if (!n || std::strcmp(n, "group") != 0) continue;
    char* t = xmpp_stanza_get_text(g);
    if (t) {
      b.groups.push_back(wide(t));
      xmpp_free(xmpp_stanza_get_context(g), t);
    }
  }
  return b;
}

std::string status_xml(const tqn_xmpp::WText& json) {
  if (json.IsEmpty()) return {};
  return "<status>" + XmlEscape(Utf8(json)) + "</status>";
}

}  // namespace

// The client's presence numbers: 0 and 1 available (the messenger publishes 0 for its default
// presence, the social chat 1), 2 away, 3 do not disturb, 4 extended away, 5 offline. A buddy's
// presence is reported with the same numbers, an unavailable one as kUnavailablePresence (the
// messenger reads a negative number as offline and 0 as available).
std::string PresenceStanza(const tqn_xmpp::PresenceRecord& p, const std::string& capability) {
  const char* show = nullptr;
  switch (p.presence) {
    case 2: show = "away"; break;
    case 3: show = "dnd"; break;
    case 4: show = "xa"; break;
    default: break;
  }
  const bool offline = p.presence < 0 || p.presence > 4;
  std::string out = offline ? "<presence type='unavailable'>" : "<presence>";
  if (show) out += std::string("<show>") + show + "</show>";
  out += "<status>" + std::to_string(p.status) + "</status>";
  if (!offline && !capability.empty()) {
    out += std::string("<caps xmlns='") + kCapsNs + "'>" + XmlEscape(capability) + "</caps>";
  }
  return out + "</presence>";
}

tqn_xmpp::ITQNXmppBuddyListMgr* XmppClient::GetBuddyListMgr() { return buddies_.get(); }
tqn_xmpp::ITQNXmppPresenceMgr* XmppClient::GetPresenceMgr() { return presence_.get(); }

void XmppClient::OnSignedOn(uint64_t gen) {
  AskReadPositions(gen);
  const std::string id = NewId();
  SendIq(id, "<iq type='get' id='" + id + "'><query xmlns='" + kRosterNs + "'/></iq>",
         [this, gen](xmpp_stanza_t* answer) {
           std::vector<tqn_xmpp::XmppBuddy> list;
           xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "query", kRosterNs);
           for (xmpp_stanza_t* i = q ? xmpp_stanza_get_children(q) : nullptr; i; i = xmpp_stanza_get_next(i)) {
             const char* n = xmpp_stanza_get_name(i);
             if (n && std::strcmp(n, "item") == 0) list.push_back(buddy_of(i));
           }
           PostLive(gen, [this, list] {
             roster_.ready = true;
             roster_.buddies = list;
             if (buddyListMgrSink_) buddyListMgrSink_->OnRosterReady();
           });
         });
}

void XmppClient::OnRosterPush(uint64_t gen, xmpp_conn_t* conn, xmpp_stanza_t* st) {
  const std::string from = StanzaAttr(st, "from");
  // Only my server (no sender) or my own account may change my roster.
  if (!from.empty() && from != myBare_) {
    TQN_LOG_ERROR("xenlink: a roster push not from my account was dropped\n");
    return;
  }
  const std::string reply = "<iq type='result' id='" + XmlEscape(StanzaAttr(st, "id")) + "'/>";
  xmpp_send_raw(conn, reply.data(), reply.size());
  xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(st, "query", kRosterNs);
  for (xmpp_stanza_t* i = q ? xmpp_stanza_get_children(q) : nullptr; i; i = xmpp_stanza_get_next(i)) {
    const char* n = xmpp_stanza_get_name(i);
    if (!n || std::strcmp(n, "item") != 0) continue;
    tqn_xmpp::XmppBuddy b = buddy_of(i);
    PostLive(gen, [this, b] {
      auto& list = roster_.buddies;
      auto it = list.begin();
      while (it != list.end() && it->jid != b.jid) ++it;
      if (b.subscription == L"remove") {
        if (it != list.end()) list.erase(it);
        if (buddyListMgrSink_) buddyListMgrSink_->OnFriendRemoved(b.jid, 0);
      } else if (it == list.end()) {
        list.push_back(b);
        if (buddyListMgrSink_) buddyListMgrSink_->OnBuddyAdded(b);
      } else {
        // A push that names the buddy anew is also told as a rename, once the entry holds it.
        const bool renamed = !b.name.IsEmpty() && it->name != b.name;
        *it = b;
        if (buddyListMgrSink_) buddyListMgrSink_->OnBuddyUpdated(b);
        if (renamed && buddyListMgrSink_) buddyListMgrSink_->OnFriendlyNameChanged(b.jid, b.name);
      }
    });
  }
}

void XmppClient::OnPresence(uint64_t gen, xmpp_stanza_t* st) {
  const std::string from = StanzaAttr(st, "from");
  if (from.empty()) return;
  const std::string type = StanzaAttr(st, "type");
  const tqn_xmpp::WText jid = wide(BareJid(from));
  const tqn_xmpp::WText json = wide(child_text(st, "status"));
  if (type == "subscribe" || type == "subscribed" || type == "unsubscribe" || type == "unsubscribed") {
    PostLive(gen, [this, type, jid, json] {
      if (!buddyListMgrSink_) return;
      if (type == "subscribe") buddyListMgrSink_->OnSubscriptionRequest(jid, json);
      else if (type == "subscribed") buddyListMgrSink_->OnSubscriptionAccepted(jid, json);
      else if (type == "unsubscribe") buddyListMgrSink_->OnUnsubscriptionRequest(jid, json);
      else buddyListMgrSink_->OnUnsubscribed(jid, json);
    });
    return;
  }
  if (!type.empty() && type != "unavailable") return;  // errors and probes
  tqn_xmpp::XmppPresenceItem item;
  item.jid = jid;
  const size_t slash = from.find('/');
  item.resource = wide(slash == std::string::npos ? std::string() : from.substr(slash + 1));
  const std::string show = child_text(st, "show");
  item.presence = type == "unavailable" ? kUnavailablePresence
                  : show == "away"      ? 2
                  : show == "dnd"       ? 3
                  : show == "xa"        ? 4
                                        : 1;
  item.status = json;
  // Our server marks the presence that fires one of my availability alerts (and removes any
  // mark a client put on its own presence).
  if (xmpp_stanza_get_child_by_name_and_ns(st, "alert", kAlertNs)) item.availabilityAlert = 1;
  if (type.empty()) {
    const std::string priority = child_text(st, "priority");
    if (!priority.empty() && priority.size() <= 4 &&
        priority.find_first_not_of("-0123456789", 0) == std::string::npos) {
      item.priority = std::atoi(priority.c_str());
    }
    if (xmpp_stanza_t* caps = xmpp_stanza_get_child_by_name_and_ns(st, "caps", kCapsNs)) {
      char* t = xmpp_stanza_get_text(caps);
      // A capability text is short: anything longer is not one.
      if (t != nullptr && std::strlen(t) <= 1024) item.capability = wide(t);
      if (t != nullptr) xmpp_free(xmpp_stanza_get_context(caps), t);
    }
  }
  PostLive(gen, [this, item] {
    if (presenceMgrSink_) presenceMgrSink_->OnPresenceChange(item.jid, item.resource, item.presence, item);
  });
}

// ---- availability alerts ("orva:alert", our server module)

int32_t XmppClient::AddAvailableAlert(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& expiry,
                                      tqn_xmpp::WText* outId) {
  // The expiry is milliseconds since 1970 as decimal text; zero or anything else is refused.
  const std::string e = Utf8(expiry);
  if (e.empty() || e.size() > 18 || e.find_first_not_of("0123456789") != std::string::npos ||
      e.find_first_not_of('0') == std::string::npos)
    return tqn_xmpp::kXmppBadArgument;
  return SendAlert("add", Utf8(jid), e, outId);
}

int32_t XmppClient::RemoveAvailableAlert(const tqn_xmpp::WText& jid, tqn_xmpp::WText* outId) {
  return SendAlert("remove", Utf8(jid), std::string(), outId);
}

int32_t XmppClient::SendAlert(const char* action, const std::string& jid, const std::string& expiry,
                              tqn_xmpp::WText* outId) {
  if (jid.empty() || jid.find('@') == std::string::npos) return tqn_xmpp::kXmppBadArgument;
  const std::string contact = BareJid(jid);
  const bool add = std::strcmp(action, "add") == 0;
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(
      id,
      "<iq type='set' id='" + id + "' to='" + myDomain_ + "'><alert xmlns='" + kAlertNs + "' action='" + action +
          "' jid='" + XmlEscape(contact) + "'" + (add ? " expiry='" + expiry + "'" : std::string()) + "/></iq>",
      [this, gen, id, add, contact, expiry](xmpp_stanza_t* answer) {
        const int32_t result = StanzaAttr(answer, "type") == "result" ? 0 : 1;
        PostLive(gen, [this, id, add, contact, expiry, result] {
          if (!clientSink_) return;
          if (add) {
            tqn_xmpp::AvailableAlert alert;
            alert.jid = wide(contact);
            alert.expiry = wide(expiry);
            clientSink_->OnAvailableAlertAdded(wide(id), alert, result);
          } else {
            clientSink_->OnAvailableAlertRemoved(wide(id), wide(contact), result);
          }
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

bool XmppClient::OnAlertPush(uint64_t gen, xmpp_stanza_t* st) {
  xmpp_stanza_t* a = xmpp_stanza_get_child_by_name_and_ns(st, "alert", kAlertNs);
  if (!a) return false;
  // My other sessions' changes come from my own account only.
  if (StanzaAttr(st, "from") != myBare_) {
    TQN_LOG_ERROR("xenlink: an availability-alert push not from my account was dropped\n");
    return true;
  }
  const std::string action = StanzaAttr(a, "action");
  const tqn_xmpp::WText reqId = wide(StanzaAttr(a, "id"));
  tqn_xmpp::AvailableAlert alert;
  alert.jid = wide(StanzaAttr(a, "jid"));
  alert.expiry = wide(StanzaAttr(a, "expiry"));
  if (alert.jid.IsEmpty() || (action != "add" && action != "remove")) {
    TQN_LOG_ERROR("xenlink: an availability-alert push without a contact or a known action was dropped\n");
    return true;
  }
  PostLive(gen, [this, action, reqId, alert] {
    if (!clientSink_) return;
    if (action == "add") clientSink_->OnAvailableAlertAdded(reqId, alert, 0);
    else clientSink_->OnAvailableAlertRemoved(reqId, alert.jid, 0);
  });
  return true;
}

// ---- blocking (XEP-0191)

int32_t XmppClient::FetchBlockedUsers(tqn_xmpp::WText* outId) {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(id, "<iq type='get' id='" + id + "'><blocklist xmlns='" + kBlockingNs + "'/></iq>",
                           [this, gen, id](xmpp_stanza_t* answer) {
                             const int32_t error = StanzaAttr(answer, "type") == "result" ? 0 : 1;
                             const auto list = item_jids(
                                 xmpp_stanza_get_child_by_name_and_ns(answer, "blocklist", kBlockingNs));
                             const tqn_xmpp::WText reqId = wide(id);
                             PostLive(gen, [this, reqId, error, list] {
                               if (clientSink_) clientSink_->OnFetchBlockedUsers(reqId, error, list);
                             });
                           });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

int32_t XmppClient::SendBlockSet(const char* op, const std::vector<tqn_xmpp::WText>& jids,
                                 tqn_xmpp::WText* outId) {
  if (jids.empty()) return tqn_xmpp::kXmppBadArgument;
  std::string items;
  for (const auto& j : jids) {
    const std::string s = Utf8(j);
    if (s.empty()) return tqn_xmpp::kXmppBadArgument;
    items += "<item jid='" + XmlEscape(s) + "'/>";
  }
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(id, "<iq type='set' id='" + id + "'><" + op + " xmlns='" + kBlockingNs + "'>" + items +
                                   "</" + op + "></iq>",
                           [this, gen, id](xmpp_stanza_t* answer) {
                             const int32_t error = StanzaAttr(answer, "type") == "result" ? 0 : 1;
                             const tqn_xmpp::WText reqId = wide(id);
                             PostLive(gen, [this, reqId, error] {
                               if (clientSink_) clientSink_->OnDoBlockUsers(reqId, error);
                             });
                           });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

int32_t XmppClient::BlockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return SendBlockSet("block", jids, outId);
}

int32_t XmppClient::UnblockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return SendBlockSet("unblock", jids, outId);
}

void XmppClient::OnBlockPush(uint64_t gen, xmpp_conn_t* conn, xmpp_stanza_t* st) {
  const std::string from = StanzaAttr(st, "from");
  if (!from.empty() && from != myBare_) {
    TQN_LOG_ERROR("xenlink: a blocking push not from my account was dropped\n");
    return;
  }
  const std::string reply = "<iq type='result' id='" + XmlEscape(StanzaAttr(st, "id")) + "'/>";
  xmpp_send_raw(conn, reply.data(), reply.size());
  xmpp_stanza_t* b = xmpp_stanza_get_child_by_name_and_ns(st, "block", kBlockingNs);
  const int32_t unblock = b ? 0 : 1;
  if (!b) b = xmpp_stanza_get_child_by_name_and_ns(st, "unblock", kBlockingNs);
  const auto list = item_jids(b);
  PostLive(gen, [this, list, unblock] {
    if (clientSink_) clientSink_->OnBlockUserServerPush(list, unblock);
  });
}

// ---- the buddy-list manager

int32_t BuddyListMgr::GetRoster(std::vector<tqn_xmpp::WText>* groups,
                                std::vector<tqn_xmpp::XmppBuddy>* buddies, tqn_xmpp::WText* text) {
  const auto& r = c_->roster();
  if (!r.ready) return tqn_xmpp::kXmppFailed;
  if (buddies) *buddies = r.buddies;
  if (groups) {
    groups->clear();
    for (const auto& b : r.buddies)
      for (const auto& g : b.groups) {
        bool seen = false;
        for (const auto& h : *groups) seen = seen || h == g;
        if (!seen) groups->push_back(g);
      }
  }
  if (text) text->Empty();
  return tqn_xmpp::kXmppOk;
}

int32_t BuddyListMgr::RosterSet(const std::string& itemXml, tqn_xmpp::WText* outId) {
  const std::string id = c_->NewId();
  const int32_t r = c_->SendIq(
      id, "<iq type='set' id='" + id + "'><query xmlns='" + kRosterNs + "'>" + itemXml + "</query></iq>",
      nullptr);
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

int32_t BuddyListMgr::Subscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json, tqn_xmpp::WText* outId) {
  const std::string to = Utf8(jid);
  if (to.empty()) return tqn_xmpp::kXmppBadArgument;
  const int32_t r = RosterSet("<item jid='" + XmlEscape(to) + "'/>", outId);
  if (r != tqn_xmpp::kXmppOk) return r;
  return c_->SendRaw("<presence type='subscribe' to='" + XmlEscape(to) + "'>" + status_xml(json) + "</presence>");
}

int32_t BuddyListMgr::RemoveRosterItem(const tqn_xmpp::WText& jid, int32_t /*flag*/, tqn_xmpp::WText* outId) {
  const std::string j = Utf8(jid);
  if (j.empty()) return tqn_xmpp::kXmppBadArgument;
  return RosterSet("<item jid='" + XmlEscape(j) + "' subscription='remove'/>", outId);
}

int32_t BuddyListMgr::AnswerSubscription(const tqn_xmpp::WText& jid, int32_t accept, const tqn_xmpp::WText& json) {
  const std::string to = Utf8(jid);
  if (to.empty()) return tqn_xmpp::kXmppBadArgument;
  return c_->SendRaw(std::string("<presence type='") + (accept ? "subscribed" : "unsubscribed") + "' to='" +
                     XmlEscape(to) + "'>" + status_xml(json) + "</presence>");
}

int32_t BuddyListMgr::AllocToGroups(const tqn_xmpp::WText& jid, const std::set<tqn_xmpp::WText>& groups,
                                    const tqn_xmpp::WText& text) {
  const std::string j = Utf8(jid);
  if (j.empty()) return tqn_xmpp::kXmppBadArgument;
  std::string item = "<item jid='" + XmlEscape(j) + "'";
  if (!text.IsEmpty()) item += " name='" + XmlEscape(Utf8(text)) + "'";
  item += ">";
  for (const auto& g : groups) item += "<group>" + XmlEscape(Utf8(g)) + "</group>";
  item += "</item>";
  return RosterSet(item, nullptr);
}

int32_t BuddyListMgr::Unsubscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) {
  const std::string to = Utf8(jid);
  if (to.empty()) return tqn_xmpp::kXmppBadArgument;
  return c_->SendRaw("<presence type='unsubscribe' to='" + XmlEscape(to) + "'>" + status_xml(json) + "</presence>");
}

int32_t BuddyListMgr::RemoveBuddy(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& /*json*/) {
  return RemoveRosterItem(jid, 0, nullptr);
}

int32_t BuddyListMgr::UpdateItem(const tqn_xmpp::RosterItemRequest& item, tqn_xmpp::WText* outId) {
  const std::string j = Utf8(item.jid);
  if (j.empty()) return tqn_xmpp::kXmppBadArgument;
  return RosterSet("<item jid='" + XmlEscape(j) + "' name='" + XmlEscape(Utf8(item.text)) + "'/>", outId);
}

// ---- the presence manager

int32_t PresenceMgr::SetMyPresence(const tqn_xmpp::PresenceRecord& presence) {
  return c_->SendRaw(PresenceStanza(presence, c_->myCapability()));
}


// ---- online buddies ("orva:online")

int32_t XmppClient::FetchOnlineBuddies(tqn_xmpp::WText* outId) {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(
      id, "<iq type='get' id='" + id + "' to='" + myDomain_ + "'><online xmlns='orva:online'/></iq>",
      [this, gen](xmpp_stanza_t* answer) {
        xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "online", "orva:online");
        if (!q) {
          TQN_LOG_ERROR("xenlink: the server did not list online buddies\n");
          return;
        }
        PostLive(gen, [this, list = presence_items(q)] {
          if (presenceMgrSink_) presenceMgrSink_->OnOrvaOnlineBuddies(list);
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

// ---- temporary presence ("orva:tmppresence", our server module)

int32_t XmppClient::RequestTempPresence(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return SendTempPresence(1, jids, outId);
}

int32_t XmppClient::RequestTempPresenceV2(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return SendTempPresence(2, jids, outId);
}

int32_t XmppClient::SendTempPresence(int32_t version, const std::vector<tqn_xmpp::WText>& jids,
                                     tqn_xmpp::WText* outId) {
  if (jids.empty() || jids.size() > 500) return tqn_xmpp::kXmppBadArgument;
  std::string items;
  for (const auto& j : jids) {
    const std::string s = Utf8(j);
    if (s.find('@') == std::string::npos) return tqn_xmpp::kXmppBadArgument;
    items += "<item jid='" + XmlEscape(BareJid(s)) + "'/>";
  }
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(
      id,
      "<iq type='get' id='" + id + "' to='" + myDomain_ + "'><tmp xmlns='" + kTempPresenceNs + "' v='" +
          std::to_string(version) + "'>" + items + "</tmp></iq>",
      [this, gen, id, version](xmpp_stanza_t* answer) {
        xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "tmp", kTempPresenceNs);
        const int32_t result = StanzaAttr(answer, "type") == "result" && q ? 0 : 1;
        const int32_t ttl = result == 0 ? static_cast<int32_t>(std::strtol(StanzaAttr(q, "ttl").c_str(), nullptr, 10)) : 0;
        PostLive(gen, [this, reqId = wide(id), version, result, ttl, list = presence_items(q)] {
          if (!presenceMgrSink_) return;
          if (version == 1) {
            presenceMgrSink_->OnTempPresenceResult(reqId, result);
            if (result == 0) presenceMgrSink_->OnGetContactsPresence(reqId, list);
          } else {
            presenceMgrSink_->OnTempPresenceV2Result(reqId, result, ttl);
            if (result == 0) presenceMgrSink_->On_TPV2_GetContactsPresenceV2(reqId, list);
          }
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

}  // namespace outside::xenlink

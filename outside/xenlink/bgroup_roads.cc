// The directory's buddy groups ("orva:bgroup", our server module) and vCards over the client's
// connection (vcard-temp, with our server's change pushes "orva:vcard").
#include <strophe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "util/log.h"

namespace outside::xenlink {

namespace {

constexpr const char* kBuddyGroupNs = "orva:bgroup";
constexpr const char* kVCardNs = "vcard-temp";
constexpr const char* kVCardPushNs = "orva:vcard";
// One request names at most this many groups (the server's own bound).
constexpr size_t kMaxGroupsPerRequest = 1000;

tqn_xmpp::WText wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

int32_t number(xmpp_stanza_t* st, const char* name) {
  return static_cast<int32_t>(std::strtol(StanzaAttr(st, name).c_str(), nullptr, 10));
}

std::vector<tqn_xmpp::XmppBuddyGroupMember> members_of(xmpp_stanza_t* parent) {
  std::vector<tqn_xmpp::XmppBuddyGroupMember> out;
  for (xmpp_stanza_t* m = xmpp_stanza_get_children(parent); m; m = xmpp_stanza_get_next(m)) {
    const char* n = xmpp_stanza_get_name(m);
    if (!n || std::strcmp(n, "member") != 0) continue;
    tqn_xmpp::XmppBuddyGroupMember rec;
    rec.jid = wide(BareJid(StanzaAttr(m, "jid")));
    rec.displayName = wide(StanzaAttr(m, "name"));
    rec.email = wide(StanzaAttr(m, "email"));
    rec.phone = wide(StanzaAttr(m, "phone"));
    rec.pictureUrl = wide(StanzaAttr(m, "picture"));
    rec.subtype = number(m, "subtype");
    out.push_back(std::move(rec));
  }
  return out;
}

// The <group/> children of a versions list or a page.
std::vector<xmpp_stanza_t*> groups_of(xmpp_stanza_t* parent) {
  std::vector<xmpp_stanza_t*> out;
  for (xmpp_stanza_t* g = parent ? xmpp_stanza_get_children(parent) : nullptr; g; g = xmpp_stanza_get_next(g)) {
    const char* n = xmpp_stanza_get_name(g);
    if (n && std::strcmp(n, "group") == 0) out.push_back(g);
  }
  return out;
}

}  // namespace

int32_t XmppClient::FetchBuddyGroupVersions(tqn_xmpp::WText* outId) {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(
      id, "<iq type='get' id='" + id + "' to='" + myDomain_ + "'><versions xmlns='" + kBuddyGroupNs + "'/></iq>",
      [this, gen](xmpp_stanza_t* answer) {
        xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "versions", kBuddyGroupNs);
        if (StanzaAttr(answer, "type") != "result" || !q) {
          TQN_LOG_ERROR("xenlink: the server did not list buddy-group versions\n");
          return;
        }
        std::vector<tqn_xmpp::BuddyGroupVersion> list;
        for (xmpp_stanza_t* g : groups_of(q)) {
          tqn_xmpp::BuddyGroupVersion v;
          v.groupId = wide(StanzaAttr(g, "id"));
          v.version = wide(StanzaAttr(g, "version"));
          if (v.version.IsEmpty()) v.version = L"-1";
          v.myContacts = StanzaAttr(g, "mine") == "1" ? 1 : 0;
          v.name = wide(StanzaAttr(g, "name"));
          v.type = wide(StanzaAttr(g, "type"));
          list.push_back(std::move(v));
        }
        PostLive(gen, [this, list = std::move(list)] {
          if (buddyListMgrSink_) buddyListMgrSink_->OnBuddyGroupList(list);
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

int32_t XmppClient::SendBuddyGroupPage(const std::string& body, tqn_xmpp::WText* outId) {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(
      id, "<iq type='get' id='" + id + "' to='" + myDomain_ + "'>" + body + "</iq>",
      [this, gen](xmpp_stanza_t* answer) {
        xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "page", kBuddyGroupNs);
        const bool ok = StanzaAttr(answer, "type") == "result" && q;
        std::vector<tqn_xmpp::XmppBuddyGroup> groups;
        for (xmpp_stanza_t* g : ok ? groups_of(q) : std::vector<xmpp_stanza_t*>{}) {
          tqn_xmpp::XmppBuddyGroup item;
          item.groupId = wide(StanzaAttr(g, "id"));
          item.name = wide(StanzaAttr(g, "name"));
          item.version = wide(StanzaAttr(g, "version"));
          item.type = std::strtoll(StanzaAttr(g, "type").c_str(), nullptr, 10);
          item.myContacts = StanzaAttr(g, "mine") == "1" ? 1 : 0;
          item.members = members_of(g);
          for (const auto& m : item.members) item.buddies.push_back(m.jid);
          groups.push_back(std::move(item));
        }
        const tqn_xmpp::WText next = ok ? wide(StanzaAttr(q, "next")) : tqn_xmpp::WText();
        PostLive(gen, [this, groups = std::move(groups), next, ok] {
          if (buddyListMgrSink_) buddyListMgrSink_->OnOrvaBuddyGroups(groups, ok ? 0 : 1, next, ok ? 1 : 0);
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = wide(id);
  return r;
}

int32_t XmppClient::FetchBuddyGroups(int32_t flag, const std::vector<tqn_xmpp::WText>& ids, tqn_xmpp::WText* outId) {
  if ((ids.empty() && !flag) || ids.size() > kMaxGroupsPerRequest) return tqn_xmpp::kXmppBadArgument;
  std::string body = std::string("<fetch xmlns='") + kBuddyGroupNs + "' contacts='" + (flag ? "1" : "0") + "'>";
  for (const auto& id : ids) {
    if (id.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
    body += "<group id='" + XmlEscape(Utf8(id)) + "'/>";
  }
  return SendBuddyGroupPage(body + "</fetch>", outId);
}

int32_t XmppClient::SyncBuddyGroupVersions(const std::vector<tqn_xmpp::BuddyGroupVersion>& list, int32_t /*value*/,
                                           tqn_xmpp::WText* outId) {
  if (list.size() > kMaxGroupsPerRequest) return tqn_xmpp::kXmppBadArgument;
  std::string body = std::string("<sync xmlns='") + kBuddyGroupNs + "'>";
  for (const auto& v : list) {
    // My contacts group goes by its version alone (it has no directory id); the server sends
    // it again when that differs from its roster's, or when the list does not name it.
    if (v.myContacts) {
      body += "<group mine='1' version='" + XmlEscape(Utf8(v.version)) + "'/>";
      continue;
    }
    if (v.groupId.IsEmpty()) continue;
    body += "<group id='" + XmlEscape(Utf8(v.groupId)) + "' version='" + XmlEscape(Utf8(v.version)) + "'/>";
  }
  return SendBuddyGroupPage(body + "</sync>", outId);
}

int32_t XmppClient::ContinueBuddyGroupSync(const tqn_xmpp::WText& session, tqn_xmpp::WText* outId) {
  if (session.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
  return SendBuddyGroupPage(std::string("<page xmlns='") + kBuddyGroupNs + "' id='" + XmlEscape(Utf8(session)) + "'/>",
                            outId);
}

bool XmppClient::OnBuddyGroupPush(uint64_t gen, xmpp_stanza_t* st) {
  xmpp_stanza_t* u = xmpp_stanza_get_child_by_name_and_ns(st, "update", kBuddyGroupNs);
  if (!u) return false;
  const std::string from = StanzaAttr(st, "from");
  if (!from.empty() && from != myDomain_) {
    TQN_LOG_ERROR("xenlink: a buddy-group push not from my server was dropped\n");
    return true;
  }
  const std::string type = StanzaAttr(u, "type");
  if (type.empty() || type.find_first_not_of("0123456789") != std::string::npos || type.size() > 4) {
    TQN_LOG_ERROR("xenlink: a buddy-group push without an update type was dropped\n");
    return true;
  }
  PostLive(gen, [this, type = std::atoi(type.c_str()), name = wide(StanzaAttr(u, "name")), members = members_of(u),
                 version = wide(StanzaAttr(u, "version")), remove = StanzaAttr(u, "remove") == "1" ? 1 : 0] {
    if (buddyListMgrSink_) buddyListMgrSink_->OnOrvaBuddyGroupUpdated(type, name, members, version, remove);
  });
  return true;
}

// ---- vCards

int32_t PresenceMgr::RequestProfile(const tqn_xmpp::WText& jid) {
  const std::string to = BareJid(Utf8(jid));
  if (to.empty() || to.find('@') == std::string::npos) return tqn_xmpp::kXmppBadArgument;
  return c_->RequestVCard(to);
}

int32_t XmppClient::RequestVCard(const std::string& to) {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  // My own vCard is asked of my account (no "to"), anyone else's of theirs.
  const std::string peer = to == myBare_ ? std::string() : to;
  const std::string xml = "<iq type='get' id='" + id + "'" + (peer.empty() ? "" : " to='" + XmlEscape(peer) + "'") +
                          "><vCard xmlns='" + kVCardNs + "'/></iq>";
  const bool mine = to == myBare_;
  auto onAnswer = [this, gen, to, mine](xmpp_stanza_t* answer) {
    const bool result = StanzaAttr(answer, "type") == "result";
    xmpp_stanza_t* v = result ? xmpp_stanza_get_child_by_name_and_ns(answer, "vCard", kVCardNs) : nullptr;
    // The picture, when the card has one, is kept as a file for the presence sink.
    VCardPicture picture;
    const bool hasPicture = v != nullptr && SaveVCardPicture(v, to, &picture);
    PostLive(gen, [this, jid = wide(to), xml = v ? StanzaText(v) : std::string(), result, mine, hasPicture,
                   picture] {
      if (clientSink_) clientSink_->OnVCardChanged(jid, tqn_xmpp::NText(xml.c_str()));
      if (presenceMgrSink_ == nullptr) return;
      if (mine && result) {
        presenceMgrSink_->OnMyUserInfoReady(0, picture.path, picture.fullName);
      } else if (!mine && hasPicture) {
        presenceMgrSink_->OnBuddyAvatarReady(jid, 0, picture.path, picture.extension, picture.fullName);
      }
    });
  };
  return peer.empty() ? SendIq(id, xml, std::move(onAnswer)) : SendIqTo(peer, id, xml, std::move(onAnswer));
}

bool XmppClient::OnVCardPush(uint64_t gen, xmpp_stanza_t* st) {
  xmpp_stanza_t* u = xmpp_stanza_get_child_by_name_and_ns(st, "updated", kVCardPushNs);
  if (!u) return false;
  const std::string from = StanzaAttr(st, "from");
  if (!from.empty() && from != myDomain_ && from != myBare_) {
    TQN_LOG_ERROR("xenlink: a vCard push not from my account or server was dropped\n");
    return true;
  }
  const std::string who = BareJid(StanzaAttr(u, "jid"));
  PostLive(gen, [this, who, mine = who.empty() || who == myBare_] {
    if (mine) {
      if (clientSink_) clientSink_->NotifyMyVcardUpdated();
    } else if (buddyListMgrSink_) {
      buddyListMgrSink_->NotifyBuddyVcardUpdated(wide(who));
    }
  });
  return true;
}

}  // namespace outside::xenlink

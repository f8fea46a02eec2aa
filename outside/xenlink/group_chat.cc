// Group chats over MUC (XEP-0045) on the server's group-chat service ("conference." and my
// domain). My nick in every room is my bare JID; who sent a room message is read from the
// room's presences (rooms show real JIDs), never from the nick.
#include <openssl/rand.h>
#include <strophe.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/message_map.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "util/log.h"

namespace outside::xenlink {

namespace {

constexpr const char* kMucNs = "http://jabber.org/protocol/muc";
constexpr const char* kMucUserNs = "http://jabber.org/protocol/muc#user";
constexpr const char* kMucAdminNs = "http://jabber.org/protocol/muc#admin";
constexpr const char* kMucOwnerNs = "http://jabber.org/protocol/muc#owner";

tqn_xmpp::WText group_chat_wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

std::string domain_of(const std::string& jid) {
  const std::string bare = BareJid(jid);
  const size_t at = bare.find('@');
  return at == std::string::npos ? bare : bare.substr(at + 1);
}

std::string resource_of(const std::string& jid) {
  const size_t slash = jid.find('/');
  return slash == std::string::npos ? std::string() : jid.substr(slash + 1);
}

// A fresh room name: 128 random bits, so no two clients (nor two sign-ons) pick the same.
std::string fresh_room_name() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string out = "g-";
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string join_presence(const std::string& room, const std::string& nick) {
  return "<presence to='" + XmlEscape(room + "/" + nick) + "'><x xmlns='" + kMucNs +
         "'><history maxchars='0'/></x></presence>";
}

std::string form_field(const char* var, const std::string& value) {
  return std::string("<field var='") + var + "'><value>" + XmlEscape(value) + "</value></field>";
}

class GroupChatMgr final : public tqn_xmpp::ITQNGroupChatMgr {
 public:
  explicit GroupChatMgr(XmppClient* client) : c_(client) {}

  // Creates the room (or joins the named one), then sets its name and makes real JIDs visible
  // to its members; the answer of that configuration reaches slot 13 with the request id (an
  // empty room JID when it was refused). Members of the record are invited after it.
  int32_t MakeGroup(const tqn_xmpp::XmppGroupInfo& group, tqn_xmpp::WText* outId) override {
    const std::string id = c_->NewId();
    std::string room = Utf8(group.jid);
    if (room.empty()) {
      const std::string name = fresh_room_name();
      if (name.empty()) return tqn_xmpp::kXmppFailed;
      room = name + "@" + c_->mucDomain();
    }
    if (room.find('@') == std::string::npos || domain_of(room) != c_->mucDomain() ||
        room.find('/') != std::string::npos)
      return tqn_xmpp::kXmppBadArgument;
    std::vector<std::string> members;
    for (const auto& m : group.members) {
      const std::string j = Utf8(m.jid);
      if (j.empty()) return tqn_xmpp::kXmppBadArgument;
      members.push_back(j);
    }
    const int32_t r = c_->SendRaw(join_presence(room, c_->myNick()));
    if (r != tqn_xmpp::kXmppOk) return r;
    tqn_xmpp::XmppGroupInfo made = group;
    made.jid = group_chat_wide(room);
    made.owner = group_chat_wide(c_->myBareJid());
    made.members.clear();
    const std::string form =
        std::string("<x xmlns='jabber:x:data' type='submit'>") +
        form_field("FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig") +
        form_field("muc#roomconfig_roomname", Utf8(group.name)) +
        form_field("muc#roomconfig_whois", "anyone") + form_field("muc#roomconfig_persistentroom", "1") +
        // Members only: only those the group holds may join, and they may read its member list.
        form_field("muc#roomconfig_membersonly", "1") + "</x>";
    XmppClient* c = c_;
    const uint64_t gen = c_->generation();
    const int32_t q = c_->SendIqTo(
        room, id,
        "<iq type='set' id='" + id + "' to='" + XmlEscape(room) + "'><query xmlns='" + kMucOwnerNs + "'>" + form +
            "</query></iq>",
        [c, gen, id, made, room, members](xmpp_stanza_t* answer) mutable {
          const bool ok = StanzaAttr(answer, "type") == "result";
          if (!ok) made.jid.Empty();
          if (ok && !members.empty()) AddMembers(c, room, members, c->NewId(), gen, false);
          c->PostLive(gen, [c, id, made] {
            if (auto* s = c->groupSink()) s->OnMakeGroup(group_chat_wide(id), made);
          });
        });
    if (q == tqn_xmpp::kXmppOk && outId) *outId = group_chat_wide(id);
    return q;
  }
  int32_t Reserved1() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved2() override { return tqn_xmpp::kXmppFailed; }
  int32_t Send(tqn_xmpp::XmppMessageData* msg) override { return SendRecord(msg, false); }
  int32_t Reserved4() override { return tqn_xmpp::kXmppFailed; }
  int32_t Resend(tqn_xmpp::XmppMessageData* msg) override { return SendRecord(msg, true); }
  // Makes the JIDs members of the room, then invites them; slot 14 gets the request id and 0
  // when the room took them, 1 when it refused.
  int32_t Invite(const tqn_xmpp::WText& room, const std::vector<tqn_xmpp::WText>& jids,
                 tqn_xmpp::WText* outId) override {
    const std::string r = Utf8(room);
    if (r.empty() || domain_of(r) != c_->mucDomain() || jids.empty()) return tqn_xmpp::kXmppBadArgument;
    std::vector<std::string> members;
    for (const auto& j : jids) {
      const std::string s = Utf8(j);
      if (s.empty()) return tqn_xmpp::kXmppBadArgument;
      members.push_back(s);
    }
    const std::string id = c_->NewId();
    const int32_t q = AddMembers(c_, r, members, id, c_->generation(), true);
    if (q == tqn_xmpp::kXmppOk && outId) *outId = group_chat_wide(id);
    return q;
  }
  int32_t SendEdit(tqn_xmpp::XmppMessageData* msg) override { return SendRecord(msg, false); }
  int32_t Reserved8() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved9() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved10() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved11() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved12() override { return tqn_xmpp::kXmppFailed; }
  // My rooms (our service module): group sink slot 10 gets (0, the list, 0). Unlike the other
  // operations this one answers 1 when the request was sent and 0 when it was not, as its
  // caller reads it.
  int32_t RequestGroupList(const tqn_xmpp::WText& /*a*/, const tqn_xmpp::WText& /*b*/) override {
    const std::string id = c_->NewId();
    XmppClient* c = c_;
    const uint64_t gen = c_->generation();
    const int32_t r = c_->SendIqTo(
        c_->mucDomain(), id,
        "<iq type='get' id='" + id + "' to='" + c_->mucDomain() + "'><rooms xmlns='" + kMucListNs + "'/></iq>",
        [c, gen](xmpp_stanza_t* answer) {
          xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "rooms", kMucListNs);
          if (StanzaAttr(answer, "type") != "result" || !q) {
            TQN_LOG_ERROR("xenlink: the group-chat service did not list my rooms\n");
            return;
          }
          std::vector<tqn_xmpp::XmppGroupInfo> list;
          for (xmpp_stanza_t* r = xmpp_stanza_get_children(q); r; r = xmpp_stanza_get_next(r)) {
            const char* n = xmpp_stanza_get_name(r);
            if (!n || std::strcmp(n, "room") != 0) continue;
            tqn_xmpp::XmppGroupInfo g;
            g.jid = group_chat_wide(StanzaAttr(r, "jid"));
            g.name = group_chat_wide(StanzaAttr(r, "name"));
            g.owner = group_chat_wide(StanzaAttr(r, "owner"));
            g.options = static_cast<int64_t>(std::strtoull(StanzaAttr(r, "options").c_str(), nullptr, 10));
            list.push_back(std::move(g));
          }
          c->PostLive(gen, [c, list] {
            if (auto* s = c->groupSink()) s->OnGroupList(0, list, 0);
          });
        });
    return r == tqn_xmpp::kXmppOk ? 1 : 0;
  }
  // The room's owners, admins and members (XEP-0045 affiliation lists, which the room gives its
  // members): group sink slot 12 gets 0 and the group with its members once all three came, 1
  // and the room alone when one was refused.
  int32_t RequestMemberList(const tqn_xmpp::WText& room, int32_t /*v1*/, int32_t /*v2*/,
                            tqn_xmpp::WText* outId) override {
    const std::string r = Utf8(room);
    if (r.empty() || domain_of(r) != c_->mucDomain() || r.find('/') != std::string::npos)
      return tqn_xmpp::kXmppBadArgument;
    struct Gathered {
      std::mutex mu;
      int answers = 0;
      bool refused = false;
      tqn_xmpp::XmppGroupInfo group;
    };
    auto gathered = std::make_shared<Gathered>();
    gathered->group.jid = group_chat_wide(r);
    const std::string id = c_->NewId();
    XmppClient* c = c_;
    const uint64_t gen = c_->generation();
    static constexpr const char* kAffiliations[] = {"owner", "admin", "member"};
    for (int i = 0; i < 3; ++i) {
      const std::string qid = i == 0 ? id : id + "." + std::to_string(i);
      const int32_t q = c_->SendIqTo(
          r, qid,
          "<iq type='get' id='" + qid + "' to='" + XmlEscape(r) + "'><query xmlns='" + kMucAdminNs +
              "'><item affiliation='" + kAffiliations[i] + "'/></query></iq>",
          [c, gen, gathered, role = 2 - i](xmpp_stanza_t* answer) {
            std::lock_guard<std::mutex> lock(gathered->mu);
            xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "query", kMucAdminNs);
            if (StanzaAttr(answer, "type") != "result" || !q) gathered->refused = true;
            for (xmpp_stanza_t* it = q ? xmpp_stanza_get_children(q) : nullptr; it; it = xmpp_stanza_get_next(it)) {
              const char* n = xmpp_stanza_get_name(it);
              if (!n || std::strcmp(n, "item") != 0) continue;
              tqn_xmpp::XmppGroupMember m;
              m.jid = group_chat_wide(BareJid(StanzaAttr(it, "jid")));
              m.name = group_chat_wide(StanzaAttr(it, "nick"));
              m.role = role;
              if (role == 2 && gathered->group.owner.IsEmpty()) gathered->group.owner = m.jid;
              gathered->group.members.push_back(std::move(m));
            }
            if (++gathered->answers < 3) return;
            tqn_xmpp::XmppGroupInfo group = gathered->group;
            const int32_t result = gathered->refused ? 1 : 0;
            if (result != 0) group.members.clear();
            c->PostLive(gen, [c, result, group] {
              if (auto* s = c->groupSink()) s->OnMemberList(result, group);
            });
          });
      if (q != tqn_xmpp::kXmppOk) return q;  // the connection went: nothing will answer
    }
    if (outId) *outId = group_chat_wide(id);
    return tqn_xmpp::kXmppOk;
  }
  // The version of my room list: IM sink slot 11 gets the request id and the version (empty
  // when the service refused).
  int32_t FetchListVersion(const tqn_xmpp::WText& hash, tqn_xmpp::WText* outId) override {
    const std::string id = c_->NewId();
    XmppClient* c = c_;
    const uint64_t gen = c_->generation();
    const int32_t r = c_->SendIqTo(
        c_->mucDomain(), id,
        "<iq type='get' id='" + id + "' to='" + c_->mucDomain() + "'><version xmlns='" + kMucListNs + "' hash='" +
            XmlEscape(Utf8(hash)) + "'/></iq>",
        [c, gen, id](xmpp_stanza_t* answer) {
          xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "version", kMucListNs);
          const std::string version = StanzaAttr(answer, "type") == "result" && q ? StanzaAttr(q, "value") : "";
          c->PostLive(gen, [c, id, version] {
            if (auto* s = c->imSink()) s->OnFetchGroupListVersion(group_chat_wide(id), group_chat_wide(version));
          });
        });
    if (r == tqn_xmpp::kXmppOk && outId) *outId = group_chat_wide(id);
    return r;
  }

 private:
  // The member affiliation for each JID, then a mediated invitation; report says whether
  // slot 14 hears of it. The room takes one affiliation item per request, so each JID goes in a
  // request of its own (the first under `id`); the answer is 0 when the room took every one.
  // SendIqTo and SendRaw only queue to the XMPP thread, so this runs on either thread.
  static int32_t AddMembers(XmppClient* c, const std::string& room, const std::vector<std::string>& members,
                            const std::string& id, uint64_t gen, bool report) {
    struct Gathered {
      std::mutex mu;
      size_t answers = 0;
      bool refused = false;
      std::string invites;
    };
    auto gathered = std::make_shared<Gathered>();
    const size_t total = members.size();
    for (size_t i = 0; i < total; ++i) {
      const std::string& m = members[i];
      const std::string qid = i == 0 ? id : id + "." + std::to_string(i);
      const int32_t q = c->SendIqTo(
          room, qid,
          "<iq type='set' id='" + qid + "' to='" + XmlEscape(room) + "'><query xmlns='" + kMucAdminNs +
              "'><item affiliation='member' jid='" + XmlEscape(m) + "'/></query></iq>",
          [c, room, m, id, gen, report, total, gathered](xmpp_stanza_t* answer) {
            std::string invites;
            int32_t result = 0;
            {
              std::lock_guard<std::mutex> lock(gathered->mu);
              if (StanzaAttr(answer, "type") == "result") {
                gathered->invites += "<invite to='" + XmlEscape(m) + "'/>";
              } else {
                gathered->refused = true;
              }
              if (++gathered->answers < total) return;
              invites = gathered->invites;
              result = gathered->refused ? 1 : 0;
            }
            if (!invites.empty()) {
              c->SendRaw("<message to='" + XmlEscape(room) + "'><x xmlns='" + kMucUserNs + "'>" + invites +
                         "</x></message>");
            }
            if (!report) return;
            c->PostLive(gen, [c, id, result] {
              if (auto* s = c->groupSink()) s->OnInviteBuddies(group_chat_wide(id), result);
            });
          });
      if (q != tqn_xmpp::kXmppOk) return q;  // the connection went: nothing will answer
    }
    return tqn_xmpp::kXmppOk;
  }

  int32_t SendRecord(tqn_xmpp::XmppMessageData* msg, bool keepId) {
    if (!msg || msg->to.IsEmpty() || domain_of(Utf8(msg->to)) != c_->mucDomain()) return tqn_xmpp::kXmppBadArgument;
    if (!keepId || msg->messageId.IsEmpty()) msg->messageId = group_chat_wide(c_->NewId());
    msg->type = 4;
    tqn_xmpp::WText from;
    std::swap(from, msg->from);
    std::string xml = RecordToStanza(*msg);
    std::swap(from, msg->from);
    return c_->SendRaw(std::move(xml));
  }

  XmppClient* c_;
};

// Room administration through the room's owner and admin interfaces. Each operation answers 0
// when sent and fills the request id; the room's answer carries it (0 taken, 1 refused).
class GroupChatAdmin final : public tqn_xmpp::ITQNGroupChatAdmin {
 public:
  explicit GroupChatAdmin(XmppClient* client) : c_(client) {}

  int32_t Rename(const tqn_xmpp::WText& room, const tqn_xmpp::WText& name, tqn_xmpp::WText* outId) override {
    if (name.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
    return Ask(room, "set", kMucOwnerNs,
               std::string("<x xmlns='jabber:x:data' type='submit'>") +
                   form_field("FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig") +
                   form_field("muc#roomconfig_roomname", Utf8(name)) + "</x>",
               Slot::kHandled, outId);
  }
  // The room's option bits (our service module): the high word over the low one.
  int32_t SetOption(const tqn_xmpp::WText& room, uint32_t low, uint32_t high, tqn_xmpp::WText* outId) override {
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    return Options(room, value, nullptr, outId);
  }
  // A new name and the option bits at once.
  int32_t ChangeProperties(const tqn_xmpp::WText& room, const tqn_xmpp::WText& name, int64_t option,
                           tqn_xmpp::WText* outId) override {
    if (name.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
    const std::string n = Utf8(name);
    return Options(room, static_cast<uint64_t>(option), &n, outId);
  }
  int32_t Destroy(const tqn_xmpp::WText& room, tqn_xmpp::WText* outId) override {
    return Ask(room, "set", kMucOwnerNs, "<destroy/>", Slot::kHandled, outId);
  }
  int32_t AssignAdmins(const tqn_xmpp::WText& room, const std::vector<tqn_xmpp::WText>& admins,
                       tqn_xmpp::WText* outId, int32_t /*v2*/) override {
    return Affiliations(room, admins, "admin", Slot::kHandled, outId);
  }
  int32_t RemoveMembers(const tqn_xmpp::WText& room, const std::vector<tqn_xmpp::WText>& members,
                        tqn_xmpp::WText* outId) override {
    return Affiliations(room, members, "none", Slot::kRemoved, outId);
  }
  // Leaves the room, then asks the room whether I am still in it (a ping to my own nick,
  // which it answers after the leave): slot 19 gets 0 when I am out.
  int32_t Quit(const tqn_xmpp::WText& room, tqn_xmpp::WText* outId) override {
    const std::string r = Utf8(room);
    if (r.empty() || domain_of(r) != c_->mucDomain() || r.find('/') != std::string::npos)
      return tqn_xmpp::kXmppBadArgument;
    const int32_t q = c_->SendRaw("<presence type='unavailable' to='" + XmlEscape(r + "/" + c_->myNick()) + "'/>");
    if (q != tqn_xmpp::kXmppOk) return q;
    const std::string id = c_->NewId();
    XmppClient* c = c_;
    const uint64_t gen = c_->generation();
    const int32_t p = c_->SendIqTo(r, id,
                                   "<iq type='get' id='" + id + "' to='" + XmlEscape(r + "/" + c_->myNick()) +
                                       "'><ping xmlns='urn:xmpp:ping'/></iq>",
                                   [c, gen, id](xmpp_stanza_t* answer) {
                                     const int32_t result = StanzaAttr(answer, "type") == "error" ? 0 : 1;
                                     c->PostLive(gen, [c, id, result] {
                                       if (auto* s = c->groupSink()) s->OnQuitFromGroup(group_chat_wide(id), result);
                                     });
                                   });
    if (p == tqn_xmpp::kXmppOk && outId) *outId = group_chat_wide(id);
    return p;
  }

 private:
  enum class Slot { kHandled, kRemoved };

  int32_t Options(const tqn_xmpp::WText& room, uint64_t value, const std::string* name, tqn_xmpp::WText* outId) {
    return AskElement(room, "set",
                      "<options xmlns='" + std::string(kMucListNs) + "' value='" + std::to_string(value) + "'" +
                          (name ? " name='" + XmlEscape(*name) + "'" : std::string()) + "/>",
                      Slot::kHandled, outId);
  }

  // The room takes one affiliation item per request: one request per JID (the first under the
  // id handed out), one answer on the slot once all came back, 0 when the room took every one.
  int32_t Affiliations(const tqn_xmpp::WText& room, const std::vector<tqn_xmpp::WText>& jids, const char* affiliation,
                       Slot slot, tqn_xmpp::WText* outId) {
    const std::string r = Utf8(room);
    if (r.empty() || domain_of(r) != c_->mucDomain() || r.find('/') != std::string::npos || jids.empty())
      return tqn_xmpp::kXmppBadArgument;
    std::vector<std::string> items;
    for (const auto& j : jids) {
      const std::string s = Utf8(j);
      if (s.empty()) return tqn_xmpp::kXmppBadArgument;
      items.push_back(std::string("<item affiliation='") + affiliation + "' jid='" + XmlEscape(s) + "'/>");
    }
    struct Gathered {
      std::mutex mu;
      size_t answers = 0;
      bool refused = false;
    };
    auto gathered = std::make_shared<Gathered>();
    const std::string id = c_->NewId();
    XmppClient* c = c_;
    const uint64_t gen = c_->generation();
    const size_t total = items.size();
    for (size_t i = 0; i < total; ++i) {
      const std::string qid = i == 0 ? id : id + "." + std::to_string(i);
      const int32_t q = c_->SendIqTo(
          r, qid,
          "<iq type='set' id='" + qid + "' to='" + XmlEscape(r) + "'><query xmlns='" + kMucAdminNs + "'>" + items[i] +
              "</query></iq>",
          [c, gen, id, slot, total, gathered](xmpp_stanza_t* answer) {
            int32_t result = 0;
            {
              std::lock_guard<std::mutex> lock(gathered->mu);
              if (StanzaAttr(answer, "type") != "result") gathered->refused = true;
              if (++gathered->answers < total) return;
              result = gathered->refused ? 1 : 0;
            }
            c->PostLive(gen, [c, id, result, slot] {
              auto* s = c->groupSink();
              if (!s) return;
              if (slot == Slot::kRemoved) s->OnRemoveBuddies(group_chat_wide(id), result);
              else s->OnMUCIQHandled(group_chat_wide(id), result);
            });
          });
      if (q != tqn_xmpp::kXmppOk) return q;  // the connection went: nothing will answer
    }
    if (outId) *outId = group_chat_wide(id);
    return tqn_xmpp::kXmppOk;
  }

  int32_t Ask(const tqn_xmpp::WText& room, const char* type, const char* ns, const std::string& body, Slot slot,
              tqn_xmpp::WText* outId) {
    return AskElement(room, type, "<query xmlns='" + std::string(ns) + "'>" + body + "</query>", slot, outId);
  }

  // One request to the room with `element` inside; its answer reaches the slot with the id.
  int32_t AskElement(const tqn_xmpp::WText& room, const char* type, const std::string& element, Slot slot,
                     tqn_xmpp::WText* outId) {
    const std::string r = Utf8(room);
    if (r.empty() || domain_of(r) != c_->mucDomain() || r.find('/') != std::string::npos)
      return tqn_xmpp::kXmppBadArgument;
    const std::string id = c_->NewId();
    XmppClient* c = c_;
    const uint64_t gen = c_->generation();
    const int32_t q = c_->SendIqTo(r, id,
                                   "<iq type='" + std::string(type) + "' id='" + id + "' to='" + XmlEscape(r) +
                                       "'>" + element + "</iq>",
                                   [c, gen, id, slot](xmpp_stanza_t* answer) {
                                     const int32_t result = StanzaAttr(answer, "type") == "result" ? 0 : 1;
                                     c->PostLive(gen, [c, id, result, slot] {
                                       auto* s = c->groupSink();
                                       if (!s) return;
                                       if (slot == Slot::kRemoved) s->OnRemoveBuddies(group_chat_wide(id), result);
                                       else s->OnMUCIQHandled(group_chat_wide(id), result);
                                     });
                                   });
    if (q == tqn_xmpp::kXmppOk && outId) *outId = group_chat_wide(id);
    return q;
  }

  XmppClient* c_;
};

}  // namespace

tqn_xmpp::ITQNGroupChatAdmin* XmppClient::GetGroupChatAdmin() {
  if (!groupAdmin_)
    groupAdmin_ = {new GroupChatAdmin(this), [](tqn_xmpp::ITQNGroupChatAdmin* m) { delete static_cast<GroupChatAdmin*>(m); }};
  return groupAdmin_.get();
}

tqn_xmpp::ITQNGroupChatMgr* XmppClient::GetGroupChatMgr() {
  if (!groupChat_)
    groupChat_ = {new GroupChatMgr(this), [](tqn_xmpp::ITQNGroupChatMgr* m) { delete static_cast<GroupChatMgr*>(m); }};
  return groupChat_.get();
}

bool XmppClient::OnRoomPresence(uint64_t /*gen*/, xmpp_stanza_t* st) {
  const std::string from = StanzaAttr(st, "from");
  if (from.empty() || domain_of(from) != mucDomain()) return false;
  const std::string room = BareJid(from), nick = resource_of(from);
  if (nick.empty()) return true;
  xmpp_stanza_t* x = xmpp_stanza_get_child_by_name_and_ns(st, "x", kMucUserNs);
  xmpp_stanza_t* item = x ? xmpp_stanza_get_child_by_name(x, "item") : nullptr;
  if (StanzaAttr(st, "type") == "unavailable") {
    auto it = occupants_.find(room);
    if (it == occupants_.end()) return true;
    if (nick == myNick() && item && StanzaAttr(item, "jid") == myFullJid()) occupants_.erase(it);  // I left
    else it->second.erase(nick);
    return true;
  }
  if (!StanzaAttr(st, "type").empty()) return true;  // errors
  const std::string real = item ? StanzaAttr(item, "jid") : std::string();
  if (real.empty()) {
    TQN_LOG_ERROR("xenlink: a room presence without the occupant's JID was ignored\n");
    return true;
  }
  occupants_[room][nick] = real;
  return true;
}

bool XmppClient::OnRoomMessage(uint64_t gen, xmpp_stanza_t* st) {
  const std::string from = StanzaAttr(st, "from");
  if (from.empty() || domain_of(from) != mucDomain()) return false;
  const std::string room = BareJid(from), nick = resource_of(from);
  const std::string type = StanzaAttr(st, "type");
  if (from == mucDomain()) {
    // The service itself: my room list changed.
    xmpp_stanza_t* rl = xmpp_stanza_get_child_by_name_and_ns(st, "roomlist", kMucListNs);
    if (!rl) return true;
    const std::string version = StanzaAttr(rl, "version");
    PostLive(gen, [this, version] {
      if (iMMgrSink_) iMMgrSink_->OnRoomListVersionPush(group_chat_wide(version));
    });
    return true;
  }
  if (nick.empty()) {
    // The room itself: an invitation (mediated by the room, which names the inviter).
    xmpp_stanza_t* x = xmpp_stanza_get_child_by_name_and_ns(st, "x", kMucUserNs);
    xmpp_stanza_t* inv = x ? xmpp_stanza_get_child_by_name(x, "invite") : nullptr;
    if (!inv) return true;
    const std::string inviter = BareJid(StanzaAttr(inv, "from"));
    xmpp_stanza_t* reason = xmpp_stanza_get_child_by_name(inv, "reason");
    char* t = reason ? xmpp_stanza_get_text(reason) : nullptr;
    const std::string why = t ? t : "";
    if (t) xmpp_free(xmpp_stanza_get_context(reason), t);
    // A member of a group is in it: the invited session joins at once.
    SendRaw(join_presence(room, myNick()));
    PostLive(gen, [this, room, inviter, why] {
      if (groupChatMgrSink_) groupChatMgrSink_->OnGroupInvitation(group_chat_wide(room), group_chat_wide(inviter), group_chat_wide(why));
    });
    return true;
  }
  if (type != "groupchat") return true;  // private messages through rooms are not a road of ours
  if (xmpp_stanza_get_child_by_name_and_ns(st, "delay", "urn:xmpp:delay")) return true;  // room history
  xmpp_stanza_t* subject = xmpp_stanza_get_child_by_name(st, "subject");
  if (subject && !xmpp_stanza_get_child_by_name(st, "body")) {
    // A subject set by an occupant is the group's new display name; the empty subject a room
    // without one sends on joining names nothing.
    char* t = xmpp_stanza_get_text(subject);
    const std::string name = t ? t : "";
    if (t) xmpp_free(xmpp_stanza_get_context(subject), t);
    if (name.empty()) return true;
    std::string by;
    if (auto r = occupants_.find(room); r != occupants_.end()) {
      if (auto o = r->second.find(nick); o != r->second.end()) by = BareJid(o->second);
    }
    PostLive(gen, [this, room, by, name] {
      if (groupChatMgrSink_) groupChatMgrSink_->OnGroupDisplayNameChanged(group_chat_wide(room), group_chat_wide(by), group_chat_wide(name));
    });
    return true;
  }
  if (!xmpp_stanza_get_child_by_name(st, "body") && !xmpp_stanza_get_child_by_name_and_ns(st, "x", kMsgNs))
    return true;  // a bare chat state
  auto r = occupants_.find(room);
  const auto o = r == occupants_.end() ? std::map<std::string, std::string>::const_iterator()
                                       : r->second.find(nick);
  if (r == occupants_.end() || o == r->second.end()) {
    TQN_LOG_ERROR("xenlink: a room message from an occupant the room did not present was dropped\n");
    return true;
  }
  const std::string real = o->second;
  if (real == myFullJid()) return true;  // the room's echo of my own message
  std::string xml = StanzaText(st);
  const bool mine = BareJid(real) == myBare_;
  PostLive(gen, [this, xml = std::move(xml), room, real, mine] {
    tqn_xmpp::XmppMessageData rec;
    std::string why;
    if (!StanzaToRecord(xml, &rec, &why)) {
      TQN_LOG_ERROR("xenlink: a room message was refused: " << why << "\n");
      return;
    }
    rec.from = group_chat_wide(BareJid(real));
    rec.conversation = group_chat_wide(room);
    rec.outgoing = mine ? 1 : 0;
    rec.needAck = 1;
    if (groupChatMgrSink_) groupChatMgrSink_->OnChatMsgReceived(group_chat_wide(room), rec);
  });
  return true;
}

}  // namespace outside::xenlink

// The personal-group service over the client's connection ("orva:pgroup", our server module).
#include <strophe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "util/log.h"

namespace outside::xenlink {

namespace {

// The same string is written into requests and used to match answers and pushes. Under another
// xmlns the pgroup element is not found, so an answer counts as failed and a push is left
// unhandled.
constexpr const char* kPersonalGroupNs = "orva:pgroup";

tqn_xmpp::WText group_roads_wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

// The group record of an answer's or a push's <pgroup/> element.
tqn_xmpp::PersonalGroupInfo_s group_info(xmpp_stanza_t* g) {
  // A null element gives the default record with no buddies.
  tqn_xmpp::PersonalGroupInfo_s info;
  if (!g) return info;
  info.group.id = group_roads_wide(StanzaAttr(g, "id"));
  info.group.name = group_roads_wide(StanzaAttr(g, "name"));
  info.group.version = group_roads_wide(StanzaAttr(g, "version"));
  info.from.id = group_roads_wide(StanzaAttr(g, "from"));
  info.from.name = group_roads_wide(StanzaAttr(g, "from-name"));
  info.from.version = group_roads_wide(StanzaAttr(g, "from-version"));
  info.to.id = group_roads_wide(StanzaAttr(g, "to"));
  info.to.name = group_roads_wide(StanzaAttr(g, "to-name"));
  info.to.version = group_roads_wide(StanzaAttr(g, "to-version"));
  // Only direct children named buddy are collected, in stanza order. Text nodes, such as
  // whitespace between elements, have a null name in libstrophe, so n must be tested before
  // strcmp.
  for (xmpp_stanza_t* b = xmpp_stanza_get_children(g); b; b = xmpp_stanza_get_next(b)) {
    const char* n = xmpp_stanza_get_name(b);
    if (n && std::strcmp(n, "buddy") == 0) info.buddies.push_back(group_roads_wide(StanzaAttr(b, "jid")));
  }
  return info;
}

// 1 create ... 6 move; anything else 0.
int32_t action_of(xmpp_stanza_t* g) {
  // strtol gives 0 when there are no leading digits and ignores what follows them: "abc" gives 0,
  // "6x" gives 6, "7" falls out of range and gives 0. The range is tested on the long, before the
  // cast, so a huge value cannot wrap into 1 to 6.
  const long a = std::strtol(StanzaAttr(g, "action").c_str(), nullptr, 10);
  return a >= 1 && a <= 6 ? static_cast<int32_t>(a) : 0;
}

// A fresh accessor per GetPersonalGroupMgr call; it uses the client that made it and must not
// outlive it.
class PersonalGroupMgr final : public tqn_xmpp::IXmppPersonalGroupMgr {
 public:
  explicit PersonalGroupMgr(XmppClient* client) : c_(client) {}

  int32_t Create(const tqn_xmpp::WText& owner, const tqn_xmpp::PersonalGroupInfo_s& g,
                 tqn_xmpp::WText* outId) override {
    // The server keeps the groups of the signed-on account only: another owner is refused here.
    const std::string o = Utf8(owner);
    // An empty owner stands for the signed-on account. The owner is only checked and does not go
    // into the request.
    if (!o.empty() && BareJid(o) != c_->myBareJid()) return tqn_xmpp::kXmppBadArgument;
    if (g.group.name.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
    return Send(1, " name='" + XmlEscape(Utf8(g.group.name)) + "'", g.buddies, outId);
  }
  int32_t Delete(const tqn_xmpp::WText& groupId, tqn_xmpp::WText* outId) override {
    if (groupId.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
    return Send(2, " id='" + XmlEscape(Utf8(groupId)) + "'", {}, outId);
  }
  int32_t Rename(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override {
    if (g.group.id.IsEmpty() || g.group.name.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
    return Send(3, " id='" + XmlEscape(Utf8(g.group.id)) + "' name='" + XmlEscape(Utf8(g.group.name)) + "'", {},
                outId);
  }
  int32_t AddBuddies(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override {
    if (g.group.id.IsEmpty() || g.buddies.empty()) return tqn_xmpp::kXmppBadArgument;
    return Send(4, " id='" + XmlEscape(Utf8(g.group.id)) + "'", g.buddies, outId);
  }
  int32_t RemoveBuddies(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override {
    if (g.group.id.IsEmpty() || g.buddies.empty()) return tqn_xmpp::kXmppBadArgument;
    return Send(5, " id='" + XmlEscape(Utf8(g.group.id)) + "'", g.buddies, outId);
  }
  int32_t MoveBuddies(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override {
    // A move names its two groups through from and to; g.group is not read.
    if (g.from.id.IsEmpty() || g.to.id.IsEmpty() || g.buddies.empty()) return tqn_xmpp::kXmppBadArgument;
    return Send(6, " from='" + XmlEscape(Utf8(g.from.id)) + "' to='" + XmlEscape(Utf8(g.to.id)) + "'", g.buddies,
                outId);
  }

 private:
  // The return value tells only how sending went; the server's verdict comes later through
  // OnPersonalGroupResponse. attrs is pasted in as it is, so callers must escape the values and
  // begin with a space.
  int32_t Send(int32_t action, const std::string& attrs, const std::vector<tqn_xmpp::WText>& buddies,
               tqn_xmpp::WText* outId) {
    std::string items;
    for (const auto& b : buddies) {
      const std::string j = Utf8(b);
      // One empty jid refuses the whole request before an id is taken or anything is sent.
      if (j.empty()) return tqn_xmpp::kXmppBadArgument;
      items += "<buddy jid='" + XmlEscape(j) + "'/>";
    }
    const std::string id = c_->NewId();
    // Read at sending, not when the answer arrives, so PostLive gets the generation this request
    // belongs to.
    const uint64_t gen = c_->generation();
    // The handler captures the client and not this, so the accessor may be gone by the time the
    // answer comes.
    XmppClient* c = c_;
    const int32_t r = c_->SendIq(
        id,
        "<iq type='set' id='" + id + "' to='" + c_->myDomain() + "'><pgroup xmlns='" + kPersonalGroupNs +
            "' action='" + std::to_string(action) + "'" + attrs + ">" + items + "</pgroup></iq>",
        [c, gen, id, action](xmpp_stanza_t* answer) {
          tqn_xmpp::PersonalGroupResponse_s response;
          response.requestId = group_roads_wide(id);
          response.action = action;
          xmpp_stanza_t* g = xmpp_stanza_get_child_by_name_and_ns(answer, "pgroup", kPersonalGroupNs);
          // Success needs both type "result" and a pgroup child. A bare result without one is
          // reported as 1, with info left at its default.
          response.result = StanzaAttr(answer, "type") == "result" && g ? 0 : 1;
          if (response.result == 0) response.info = group_info(g);
          // The response is captured by value because the stanza is not kept past the handler. The
          // sink is looked up when the posted task runs, so a change made meanwhile counts.
          c->PostLive(gen, [c, response] {
            if (auto* s = c->personalGroupSink()) s->OnPersonalGroupResponse(response);
          });
        });
    // This is the request's id, not a group's: it equals requestId in the later response. On
    // failure outId is left untouched.
    if (r == tqn_xmpp::kXmppOk && outId) *outId = group_roads_wide(id);
    return r;
  }

  XmppClient* c_;
};

}  // namespace

tqn_xmpp::IXmppPersonalGroupMgr* XmppClient::GetPersonalGroupMgr() { return new PersonalGroupMgr(this); }

// False means only that the stanza holds no pgroup of ours; a dropped push still returns true, as
// it has been dealt with.
bool XmppClient::OnPersonalGroupPush(uint64_t gen, xmpp_stanza_t* st) {
  xmpp_stanza_t* g = xmpp_stanza_get_child_by_name_and_ns(st, "pgroup", kPersonalGroupNs);
  if (!g) return false;
  const std::string from = StanzaAttr(st, "from");
  // A missing sender is accepted, since XMPP takes such a stanza as coming from the user's own
  // account. The match is exact, so the account's address with a resource appended is dropped.
  if (!from.empty() && from != myDomain_ && from != myBare_) {
    TQN_LOG_ERROR("xenlink: a personal-group push not from my account was dropped\n");
    return true;
  }
  const int32_t action = action_of(g);
  if (action == 0) {
    TQN_LOG_ERROR("xenlink: a personal-group push without a known action was dropped\n");
    return true;
  }
  const tqn_xmpp::PersonalGroupInfo_s info = group_info(g);
  // action and info are copied into the task, which therefore does not need st; the sink is tested
  // only when it runs.
  PostLive(gen, [this, action, info] {
    if (personalGroupMgrSink_) personalGroupMgrSink_->NotifyPersonalGroupInfo(action, info);
  });
  return true;
}

}  // namespace outside::xenlink

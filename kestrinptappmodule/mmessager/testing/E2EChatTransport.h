// The in-process chat transport of the E2E suites: every action a device's context hands its
// sink is put on the wire as a message stanza (the XMPP stand-in's record mapping, field by
// field) and, after the send returned, read back and delivered to every device of the target: a
// JID's devices, or each member's devices for a group session id. Each action then gets its
// send confirmation (`ActionSent`), which the test may turn into a failure; a failed action
// reaches nobody.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2ESink.h"
#include "outside/xenlink/message_map.h"

namespace ns_orva_messager::testing {

class E2EChatTransport {
 public:
  struct Device {
    Jvt::CStringW jid, resource, clientId;
    CMSGE2EContext* ctx = nullptr;
    ScriptedE2ESink* sink = nullptr;
  };
  // One action on its way.
  struct Sent {
    size_t from = 0;
    Jvt::CStringW target;
    Jvt::CStringW id;
    std::string stanza;
  };

  // The device's sink sends through this transport from now on.
  void Attach(const Device& device) {
    const size_t index = devices_.size();
    devices_.push_back(device);
    device.sink->sendForward = [this, index](const Jvt::CStringW& target, const tqn_xmpp::MessageBodyData& body,
                                             Jvt::CStringW& outId) { return Send(index, target, body, outId); };
  }
  void Detach() {
    for (Device& d : devices_) d.sink->sendForward = nullptr;
  }

  // Delivers everything sent, also what the deliveries send, in order; returns how many actions
  // went out.
  int Run() {
    int n = 0;
    while (!queue_.empty()) {
      Sent s = queue_.front();
      queue_.pop_front();
      ++n;
      const bool ok = !failConfirmation || !failConfirmation(s);
      if (ok) Deliver(s);
      Jvt::CStringA keyId;
      devices_[s.from].ctx->ActionSent(keyId, s.id, ok ? 1 : 0);
      confirmedKeyIds.push_back(keyId);
    }
    return n;
  }

  // Group id -> member JIDs.
  std::map<Jvt::CStringW, std::set<Jvt::CStringW>> groups;
  // Turns a confirmation into a failure (the action is then not delivered).
  std::function<bool(const Sent&)> failConfirmation;
  // Every action delivered: (receiving device index, its action code, its handler's answer).
  struct Delivery {
    size_t to;
    tqn_xmpp::MessageBodyData body;
    int result;
  };
  std::vector<Delivery> delivered;
  std::vector<Jvt::CStringA> confirmedKeyIds;
  int sendResult = 1;

 private:
  int32_t Send(size_t from, const Jvt::CStringW& target, const tqn_xmpp::MessageBodyData& body, Jvt::CStringW& outId) {
    if (sendResult == 0) return 0;
    tqn_xmpp::XmppMessageData m;
    m.type = 1;
    const Device& d = devices_[from];
    m.from = d.jid + L"/" + d.resource;
    m.to = target;
    outId = Jvt::CStringW(L"act-") + Jvt::IntToStringW(++count_);
    m.messageId = outId;
    m.bodyPart = body;
    queue_.push_back({from, target, outId, outside::xenlink::RecordToStanza(m)});
    return 1;
  }
  void Deliver(const Sent& s) {
    std::set<Jvt::CStringW> jids{s.target};
    auto group = groups.find(s.target);
    if (group != groups.end()) jids = group->second;
    const Device& sender = devices_[s.from];
    for (size_t i = 0; i < devices_.size(); ++i) {
      const Device& d = devices_[i];
      if (i == s.from || jids.count(d.jid) == 0) continue;
      tqn_xmpp::XmppMessageData m;
      std::string why;
      if (!outside::xenlink::StanzaToRecord(s.stanza, &m, &why)) {
        ADD_FAILURE() << "an action stanza did not read back: " << why;
        continue;
      }
      // A V2 action comes with the session the messenger files it under: the group, or the
      // sender's JID for a one-to-one chat.
      Jvt::CStringW session;
      if (m.bodyPart.bodyKind == 1) session = group != groups.end() ? s.target : sender.jid;
      const int r = d.ctx->E2E_ActionHandler(&m, session, d.jid == sender.jid ? 1 : 0);
      delivered.push_back({i, m.bodyPart, r});
    }
  }

  std::vector<Device> devices_;
  std::deque<Sent> queue_;
  int count_ = 0;
};

}  // namespace ns_orva_messager::testing

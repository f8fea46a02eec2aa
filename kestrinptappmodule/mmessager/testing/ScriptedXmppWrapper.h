// A scripted messenger XMPP wrapper and personal-group sink that write every call into one
// ordered list of texts, so a test sees what went out and in which order. Request ids are "r1",
// "r2", ... in call order; the connection and the client's answers are the test's to set.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/testing/WrapperWithoutClient.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

// Carries each client request from its override through Send, Take and Record: Take uses up one
// scripted refusal and logs the line, and Send then fills in a request id. The sink stores copies
// of the results and notices it gets beside the text lines, for checks on fields the text leaves
// out. Both classes hold a plain pointer to the list, so a test points them at the same vector to
// get one common order, and that vector has to outlive their use. With the pointer null nothing is
// logged, but answers and ids stay the same.
inline std::string Narrow(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.GetString()); }
inline std::string JoinJids(const std::vector<Jvt::CStringW>& jids) {
  std::string out;
  // The comma depends on the text so far being non-empty: "a" and "b" give "a,b", while an empty
  // first JID leaves no trace, so "" and "a" give "a".
  for (const Jvt::CStringW& j : jids) out += (out.empty() ? "" : ",") + Narrow(j);
  return out;
}

// Bases are built in the order listed, so WrapperWithoutClient is complete before the
// COrvaMMXmppWrapper constructor runs; swapping the two would reverse that.
class ScriptedXmppWrapper : private WrapperWithoutClient, public COrvaMMXmppWrapper {
 public:
  // Runs after both bases are built, which is why RestoreClientFactory is called in the body. A
  // second wrapper in one test can take another prefix to keep its ids apart.
  explicit ScriptedXmppWrapper(std::string idPrefix = "r") : idPrefix_(std::move(idPrefix)) {
    RestoreClientFactory();
  }

  std::vector<std::string>* calls = nullptr;  // shared with the sink
  int32_t connected = 1;
  // Used front to back, one entry per call that reaches Take: {0, 1} lets the first through and
  // refuses the second. An empty queue refuses nothing.
  std::deque<int32_t> refusals;  // 1: the next client call is refused
  Jvt::CStringW domain = L"corp.test";
  Jvt::CStringW createdGroupId;  // written into the info by create, when set
  int next = 0;

  void NotifyAppActive(int32_t) override {}
  void NotifyNetworkDown(bool) override {}
  void StartReloginHelper() override {}
  void RefreshPushRegistration() override {}
  void ReceivedMessageNotification() override {}
  int32_t IsXmppConnected() override { return connected; }
  void RenewXmsSecret() override {}

  int32_t CreatePersonalGroup(const Jvt::CStringW& owner, tqn_xmpp::PersonalGroupInfo_s& info,
                              Jvt::CStringW& outReqId) override {
    // Written before the call is taken, so the caller's info carries the id even when the request
    // is then refused.
    if (!createdGroupId.IsEmpty()) info.group.id = createdGroupId;
    return Send("create owner=" + Narrow(owner) + " name=" + Narrow(info.group.name) + " buddies=" +
                JoinJids(info.buddies), outReqId);
  }
  int32_t DeletePersonalGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outReqId) override {
    // An empty id ends the call before Send, so it leaves no line and uses up neither a refusal
    // nor an id.
    if (groupId.IsEmpty()) return 0;
    return Send("delete id=" + Narrow(groupId), outReqId);
  }
  int32_t RenamePersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId) override {
    return Send("rename id=" + Narrow(info.group.id) + " name=" + Narrow(info.group.name), outReqId);
  }
  int32_t AddBuddiesToPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId) override {
    // An empty buddy list returns early in the same way, here and in the remove and move calls
    // below.
    if (info.buddies.empty()) return 0;
    return Send("add id=" + Narrow(info.group.id) + " buddies=" + JoinJids(info.buddies), outReqId);
  }
  int32_t RemoveBuddiesFromPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info,
                                         Jvt::CStringW& outReqId) override {
    if (info.buddies.empty()) return 0;
    return Send("remove id=" + Narrow(info.group.id) + " buddies=" + JoinJids(info.buddies), outReqId);
  }
  int32_t MoveBuddiesOfPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId) override {
    if (info.buddies.empty()) return 0;
    return Send("move from=" + Narrow(info.from.id) + " to=" + Narrow(info.to.id) + " buddies=" +
                JoinJids(info.buddies), outReqId);
  }
  Jvt::CStringW GetXmppDomain() override { return domain; }
  int32_t SyncBuddyGroupInfo(const BuddyGroupInfo_s& info) override {
    // Goes straight to Record, so a sync cannot be refused and does not shift the refusals meant
    // for later calls.
    Record("sync id=" + Narrow(info.serverGroupId) + " version=" + Narrow(info.version) + " type=" +
           Narrow(info.typeText));
    return 1;
  }
  int32_t GetDevices(Jvt::CStringW& outReqId) override {
    // The two device calls check the connection themselves; the group calls above go out whatever
    // connected says.
    if (!connected) return 0;
    return Send("devices", outReqId);
  }
  int32_t KickoffDevice(const Jvt::CStringW& resource, const Jvt::CStringW& deviceId,
                        Jvt::CStringW& outReqId) override {
    if (!connected) return 0;
    return Send("kickoff res=" + Narrow(resource) + " id=" + Narrow(deviceId), outReqId);
  }

  void Record(const std::string& text) {
    if (calls) calls->push_back(text);
  }
  // Records the call; false when it is to be refused.
  bool Take(const std::string& text) {
    // The front entry is read before it is removed, and a 0 is used up just like a 1.
    const bool refuse = !refusals.empty() && refusals.front();
    if (!refusals.empty()) refusals.pop_front();
    Record(text + (refuse ? " refused" : ""));
    return !refuse;
  }
  // Records the call and, unless refused, hands out the next request id.
  int32_t Send(const std::string& text, Jvt::CStringW& outReqId) {
    // A refusal leaves outReqId and the counter alone, so accepted, refused, accepted gives "r1",
    // no id, "r2".
    if (!Take(text)) return 0;
    outReqId = plat::text::utf8_to_wide(idPrefix_ + std::to_string(++next)).c_str();
    return 1;
  }

 private:
  std::string idPrefix_;
};

class PersonalGroupSinkDouble final : public IPersonalGroupSink {
 public:
  std::vector<std::string>* calls = nullptr;
  std::vector<PersonalGroupResult_s> results;
  std::vector<PersonalGroupNotify_s> notifies;

  void OnPersonalGroupResult(const PersonalGroupResult_s& r) override {
    results.push_back(r);
    Record("result action=" + std::to_string(r.action) + " id=" + Narrow(r.groupId) + " req=" + Narrow(r.requestId) +
           " result=" + std::to_string(r.result) + " buddies=" + JoinJids(r.buddies));
  }
  void OnPersonalGroupNotify(const PersonalGroupNotify_s& n) override {
    notifies.push_back(n);
    Record("notify action=" + std::to_string(n.action) + " id=" + Narrow(n.groupId) + " buddies=" +
           JoinJids(n.buddies));
  }
  int32_t RequestBuddyVCard(const Jvt::CStringW& jid, int32_t flag) override {
    Record("vcard " + Narrow(jid) + " " + std::to_string(flag));
    return 1;
  }
  // Leaves only a text line; results and notifies do not change.
  void OnPersonalGroupCreated(const Jvt::CStringW& groupId) override { Record("created " + Narrow(groupId)); }

 private:
  void Record(const std::string& text) {
    if (calls) calls->push_back(text);
  }
};

}  // namespace ns_orva_messager::testing

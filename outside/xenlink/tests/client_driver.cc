#include "outside/xenlink/tests/client_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "outside/xenlink/message_map.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"
#include "tp/tp_start.h"
#include "util/start.h"

namespace xenlink_test {

std::string narrow(const WText& w) {
  const NText n = Jvt::WideToUTF8(std::wstring_view(w, static_cast<size_t>(w.GetLength())));
  return std::string(n, static_cast<size_t>(n.GetLength()));
}

namespace {

// The program keeps the base library started while its clients come and go, as the host
// does, and stops the network and base libraries after its last test.
class library_for_the_run final : public ::testing::Environment {
 public:
  void SetUp() override { tqn::util_init(); }
  void TearDown() override {
    while (tqn::tp_start_count() > 0) tqn::tp_uninit();
    while (tqn::util_is_initialised()) tqn::util_uninit();
  }
};

[[maybe_unused]] ::testing::Environment* const g_library =
    ::testing::AddGlobalTestEnvironment(new library_for_the_run);

}  // namespace

int32_t recording_client_sink::OnSignOn(Jvt::Time t, uint32_t opts, const NText& secret_,
                                        const std::vector<WText>& kicked_) {
  signedOn = true;
  serverTime = t;
  options = opts;
  secret = std::string(secret_, static_cast<size_t>(secret_.GetLength()));
  kicked.clear();
  for (const auto& k : kicked_) kicked.push_back(narrow(k));
  return 0;
}

int32_t recording_client_sink::OnNetworkDisconnected(int32_t code, uint32_t flags) {
  disconnects.emplace_back(code, flags);
  return 0;
}

int32_t recording_client_sink::OnSSLVerifyCertFail(const NText& summary) {
  summaries.emplace_back(static_cast<const char*>(summary), static_cast<size_t>(summary.GetLength()));
  return 0;
}

int32_t recording_client_sink::OnPrivateStoreFetchResponse(const WText& reqId, const NText& xml) {
  fetched.emplace_back(narrow(reqId), std::string(xml, static_cast<size_t>(xml.GetLength())));
  return 0;
}

int32_t recording_client_sink::OnPrivateStoreResult(const WText& reqId, int32_t result) {
  storeResults.emplace_back(narrow(reqId), result);
  return 0;
}

int32_t recording_client_sink::OnPrivateStorePush(const PrivateStorePush& p) {
  pushes.push_back({p.storageNamespace, p.element, p.elementNamespace, p.action, p.items, p.attributes});
  return 0;
}

int32_t recording_client_sink::OnReadCountAck(const ReadCountAck& ack) {
  readAcks.emplace_back(narrow(ack.requestId), ack.result);
  return 0;
}

namespace {
std::string joined(const std::vector<WText>& list) {
  std::string out;
  for (const auto& j : list) out += (out.empty() ? "" : ",") + narrow(j);
  return out;
}
}  // namespace

int32_t recording_client_sink::OnFetchBlockedUsers(const WText& reqId, int32_t error,
                                                   const std::vector<WText>& list) {
  blockFetches.push_back(narrow(reqId) + " " + std::to_string(error) + " " + joined(list));
  return 0;
}

int32_t recording_client_sink::OnDoBlockUsers(const WText& reqId, int32_t error) {
  blockResults.push_back(narrow(reqId) + " " + std::to_string(error));
  return 0;
}

int32_t recording_client_sink::OnBlockUserServerPush(const std::vector<WText>& list, int32_t unblock) {
  blockPushes.push_back((unblock != 0 ? "unblock:" : "block:") + joined(list));
  return 0;
}

std::string recording_personal_group_sink::text(const PersonalGroupInfo_s& info) {
  std::string out = narrow(info.group.id) + ":" + narrow(info.group.name) + ":" + narrow(info.group.version);
  if (!info.from.id.IsEmpty())
    out += ":" + narrow(info.from.id) + ":" + narrow(info.from.version) + ">" + narrow(info.to.id) + ":" +
           narrow(info.to.version);
  return out + " " + joined(info.buddies);
}

int32_t recording_personal_group_sink::OnPersonalGroupResponse(const PersonalGroupResponse_s& response) {
  answers.push_back(narrow(response.requestId) + " " + std::to_string(response.action) + " " +
                    std::to_string(response.result) + " " + text(response.info));
  return 0;
}

int32_t recording_personal_group_sink::NotifyPersonalGroupInfo(int32_t action, const PersonalGroupInfo_s& info) {
  pushes.push_back(std::to_string(action) + " " + text(info));
  return 0;
}

int32_t recording_group_chat_sink::OnGroupList(int32_t done, const std::vector<XmppGroupInfo>& list, int32_t value) {
  std::string out = std::to_string(done) + " " + std::to_string(value) + " ";
  for (size_t i = 0; i < list.size(); ++i)
    out += (i ? "," : "") + narrow(list[i].jid) + ":" + narrow(list[i].name) + ":" + narrow(list[i].owner) +
           (list[i].options ? ":" + std::to_string(list[i].options) : "");
  lists.push_back(out);
  return 0;
}

int32_t recording_group_chat_sink::OnMemberList(int32_t result, const XmppGroupInfo& group) {
  std::string out = std::to_string(result) + " " + narrow(group.jid) + " " + narrow(group.owner) + " ";
  for (size_t i = 0; i < group.members.size(); ++i)
    out += (i ? "," : "") + narrow(group.members[i].jid) + ":" + std::to_string(group.members[i].role);
  memberLists.push_back(out);
  return 0;
}

int32_t recording_im_sink::OnRoomListVersionPush(const WText& version) {
  roomListPushes.push_back(narrow(version));
  return 0;
}

int32_t recording_im_sink::OnFetchGroupListVersion(const WText& reqId, const WText& version) {
  roomListVersions.push_back(narrow(reqId) + " " + narrow(version));
  return 0;
}

int32_t recording_group_chat_sink::OnChatMsgReceived(const WText& room, const XmppMessageData& msg) {
  messages.push_back(narrow(room) + " " + narrow(msg.from) + " " + narrow(msg.conversation) + " " +
                     std::to_string(msg.outgoing) + " " + narrow(msg.body));
  return 0;
}

int32_t recording_group_chat_sink::OnGroupInvitation(const WText& room, const WText& inviter, const WText& /*value*/) {
  invitations.push_back(narrow(room) + " " + narrow(inviter));
  return 0;
}

int32_t recording_group_chat_sink::OnMakeGroup(const WText& reqId, const XmppGroupInfo& group) {
  made.push_back(narrow(reqId) + " " + narrow(group.jid) + " " + narrow(group.name) + " " + narrow(group.owner));
  return 0;
}

int32_t recording_group_chat_sink::OnInviteBuddies(const WText& reqId, int32_t result) {
  inviteResults.push_back(narrow(reqId) + " " + std::to_string(result));
  return 0;
}

int32_t recording_group_chat_sink::OnRemoveBuddies(const WText& reqId, int32_t result) {
  removed.push_back(narrow(reqId) + " " + std::to_string(result));
  return 0;
}

int32_t recording_group_chat_sink::OnMUCIQHandled(const WText& reqId, int32_t result) {
  handled.push_back(narrow(reqId) + " " + std::to_string(result));
  return 0;
}

int32_t recording_group_chat_sink::OnQuitFromGroup(const WText& reqId, int32_t result) {
  quits.push_back(narrow(reqId) + " " + std::to_string(result));
  return 0;
}

int32_t recording_client_sink::NotifyFetchSavedSessionSuccess(const std::vector<WText>& list) {
  savedLists.push_back(joined(list));
  return 0;
}

int32_t recording_client_sink::NotifyFetchLastOpenedSessionSuccess(const std::vector<WText>& list) {
  openedLists.push_back(joined(list));
  return 0;
}

int32_t recording_client_sink::OnHistoryEraseTime(const WText& reqId, int32_t result, const NText& time) {
  eraseTimes.push_back(std::to_string(result) + " " + std::string(time, static_cast<size_t>(time.GetLength())) +
                       (reqId.IsEmpty() ? " no id" : ""));
  return 0;
}

int32_t recording_client_sink::OnSetSignature(const WText& reqId, int32_t error) {
  signatures.push_back(narrow(reqId) + " " + std::to_string(error));
  return 0;
}

int32_t recording_client_sink::OnAvailableAlertAdded(const WText& reqId, const AvailableAlert& alert,
                                                     int32_t result) {
  alerts.push_back("added " + narrow(reqId) + " " + narrow(alert.jid) + " " + narrow(alert.expiry) + " " +
                   std::to_string(result));
  return 0;
}

int32_t recording_client_sink::OnClusterSwitched(const WText& server, int32_t port) {
  switches.push_back(narrow(server) + ":" + std::to_string(port));
  return 0;
}

int32_t recording_client_sink::OnAvailableAlertRemoved(const WText& reqId, const WText& jid, int32_t result) {
  alerts.push_back("removed " + narrow(reqId) + " " + narrow(jid) + " " + std::to_string(result));
  return 0;
}

int32_t recording_client_sink::OnVCardChanged(const WText& jid, const NText& vcard) {
  vcards.push_back(narrow(jid) + " " + std::string(vcard, static_cast<size_t>(vcard.GetLength())));
  return 0;
}

int32_t recording_client_sink::NotifyMyVcardUpdated() {
  ++myVcardUpdates;
  return 0;
}

int32_t recording_client_sink::OnFetchHistoryMessage(const WText& reqId, int32_t error, const NText& data) {
  histories.push_back(narrow(reqId) + " " + std::to_string(error) + " " +
                      std::string(data, static_cast<size_t>(data.GetLength())));
  return 0;
}

int32_t recording_client_sink::OnLastHistoryMessageReceived(const WText& historyIqId) {
  historyLast.push_back(narrow(historyIqId));
  return 0;
}

int32_t recording_buddy_sink::OnBuddyGroupList(const std::vector<BuddyGroupVersion>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i)
    out += (i ? "," : "") + std::to_string(list[i].myContacts) + ":" + narrow(list[i].groupId) + ":" +
           narrow(list[i].version) + ":" + narrow(list[i].type) + ":" + narrow(list[i].name);
  groupLists.push_back(out);
  return 0;
}

int32_t recording_buddy_sink::OnOrvaBuddyGroups(const std::vector<XmppBuddyGroup>& list, int32_t result,
                                                const WText& nextPage, int32_t success) {
  group_page p;
  p.result = result;
  p.success = success;
  p.next = narrow(nextPage);
  for (const auto& g : list) {
    std::string out = std::to_string(g.myContacts) + ":" + narrow(g.groupId) + ":" + narrow(g.name) + ":" +
                      narrow(g.version) + ":" + std::to_string(g.type) + " ";
    for (size_t i = 0; i < g.members.size(); ++i)
      out += (i ? "," : "") + narrow(g.members[i].jid) + "/" + narrow(g.members[i].displayName) + "/" +
             narrow(g.members[i].email) + "/" + std::to_string(g.members[i].subtype);
    if (g.buddies.size() != g.members.size()) out += " (buddies differ)";
    p.groups.push_back(out);
  }
  groupPages.push_back(p);
  return 0;
}

int32_t recording_buddy_sink::OnOrvaBuddyGroupUpdated(int32_t type, const WText& groupName,
                                                      const std::vector<XmppBuddyGroupMember>& members,
                                                      const WText& version, int32_t removeConversations) {
  std::string out = std::to_string(type) + " " + narrow(groupName) + " " + narrow(version) + " " +
                    std::to_string(removeConversations) + " ";
  for (size_t i = 0; i < members.size(); ++i)
    out += (i ? "," : "") + narrow(members[i].jid) + "/" + narrow(members[i].displayName);
  groupUpdates.push_back(out);
  return 0;
}

int32_t recording_buddy_sink::NotifyBuddyVcardUpdated(const WText& jid) {
  vcardPushes.push_back(narrow(jid));
  return 0;
}

int32_t recording_group_chat_sink::OnPublicRoomList(const WText& reqId, int32_t result,
                                                    const std::vector<XmppGroupInfo>& rooms, const WText& token) {
  std::string out = narrow(reqId) + " " + std::to_string(result) + " " + narrow(token) + " ";
  for (size_t i = 0; i < rooms.size(); ++i) out += (i ? "," : "") + narrow(rooms[i].jid) + ":" + narrow(rooms[i].name);
  publicRooms.push_back(out);
  return 0;
}

std::string recording_presence_sink::text(const std::vector<XmppPresenceItem>& list) {
  std::string out;
  for (const auto& i : list)
    out += (out.empty() ? "" : ",") + narrow(i.jid) + "/" + narrow(i.resource) + " " + std::to_string(i.presence) +
           " " + narrow(i.status);
  return out;
}

int32_t recording_presence_sink::OnOrvaOnlineBuddies(const std::vector<XmppPresenceItem>& list) {
  online.push_back(text(list));
  return 0;
}

int32_t recording_presence_sink::OnTempPresenceResult(const WText& reqId, int32_t result) {
  temp.push_back("v1 " + narrow(reqId) + " " + std::to_string(result));
  return 0;
}

int32_t recording_presence_sink::OnGetContactsPresence(const WText& reqId, const std::vector<XmppPresenceItem>& list) {
  temp.push_back("list1 " + narrow(reqId) + " " + text(list));
  return 0;
}

int32_t recording_presence_sink::On_TPV2_GetContactsPresenceV2(const WText& reqId,
                                                               const std::vector<XmppPresenceItem>& list) {
  temp.push_back("list2 " + narrow(reqId) + " " + text(list));
  return 0;
}

int32_t recording_presence_sink::OnTempPresenceV2Result(const WText& reqId, int32_t result, int32_t value) {
  temp.push_back("v2 " + narrow(reqId) + " " + std::to_string(result) + " " + std::to_string(value));
  return 0;
}

int32_t recording_im_sink::OnInitSessionAckTimes(const NText& data) {
  ackTimes.emplace_back(data.view());
  return 0;
}

int32_t recording_im_sink::OnReadPosition(const WText& session, int64_t time) {
  readPositions.emplace_back(narrow(session), time);
  return 0;
}

int32_t recording_im_sink::OnSessionResetUnreadCount(const WText& session) {
  resets.push_back(narrow(session));
  return 0;
}

int32_t recording_im_sink::OnInputStateChange(const WText& session, const IMManagerNotice_s* state) {
  std::string list;
  for (const WText& j : state->list) list += (list.empty() ? "" : ",") + narrow(j);
  inputStates.push_back(narrow(session) + " " + narrow(state->text) + " " + list + " " + std::to_string(state->value));
  return 0;
}

int32_t recording_im_sink::OnIMReceived(const XmppMessageData& msg) {
  received.push_back(outside::xenlink::RecordToStanza(msg));
  receivedRealTo.push_back(narrow(msg.realTo));
  receivedContexts.push_back(msg.xmsContext);
  return 0;
}

int32_t recording_im_sink::OnMessageSent(const WText& messageId, const WText& serverTime,
                                         const WText& prevServerTime, int32_t sentCount) {
  acks.push_back({narrow(messageId), narrow(serverTime), narrow(prevServerTime), sentCount});
  return 0;
}

int32_t recording_buddy_sink::OnGetDevicesDone(int32_t value, int32_t result,
                                               const std::vector<XmppDevice>& list) {
  devices_answer a;
  a.value = value;
  a.result = result;
  for (const auto& d : list) {
    a.resources.push_back(narrow(d.resource));
    a.ids.push_back(narrow(d.deviceId));
  }
  devices.push_back(a);
  return 0;
}

int32_t recording_buddy_sink::OnKickoffDeviceDone(const WText& reqId, int32_t result) {
  kickoffs.emplace_back(narrow(reqId), result);
  return 0;
}

int32_t recording_buddy_sink::OnRosterReady() {
  ++rosterReady;
  return 0;
}

int32_t recording_buddy_sink::OnBuddyAdded(const XmppBuddy& b) {
  changes.push_back("added " + narrow(b.jid) + " " + narrow(b.subscription));
  return 0;
}

int32_t recording_buddy_sink::OnBuddyUpdated(const XmppBuddy& b) {
  changes.push_back("updated " + narrow(b.jid) + " " + narrow(b.subscription));
  return 0;
}

int32_t recording_buddy_sink::OnFriendRemoved(const WText& jid, int32_t) {
  changes.push_back("removed " + narrow(jid) + " -");
  return 0;
}

int32_t recording_buddy_sink::OnSubscriptionRequest(const WText& jid, const WText& json) {
  requests.push_back(narrow(jid) + " " + narrow(json));
  return 0;
}

int32_t recording_buddy_sink::OnSubscriptionAccepted(const WText& jid, const WText& json) {
  accepted.push_back(narrow(jid) + " " + narrow(json));
  return 0;
}

int32_t recording_presence_sink::OnPresenceChange(const WText& jid, const WText& resource, int32_t p,
                                                  const XmppPresenceItem& item) {
  changes.push_back(narrow(jid) + "/" + narrow(resource) + " " + std::to_string(p) +
                    (item.availabilityAlert ? " alert" : ""));
  return 0;
}

client_driver::client_driver() : client(CreateXmppClient()) {
  if (!client) return;
  client->SetClientSink(&sink);
  client->SetIMMgrSink(&im);
  client->SetBuddyListMgrSink(&buddy);
  client->SetPresenceMgrSink(&presence);
  client->SetPersonalGroupMgrSink(&groups);
  client->SetGroupChatMgrSink(&rooms);
}

client_driver::~client_driver() { DestroyXmppClient(client); }

std::string client_driver::ask(const std::string& id, const std::string& xml,
                               const std::function<std::string(_xmpp_stanza_t*)>& read, const std::string& to) {
  auto* raw = static_cast<outside::xenlink::XmppClient*>(client);
  auto answer = std::make_shared<std::string>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto on_answer = [answer, done, read](_xmpp_stanza_t* st) {
    *answer = read(st);
    done->store(true);
  };
  const int32_t r = to.empty() ? raw->SendIq(id, xml, on_answer) : raw->SendIqTo(to, id, xml, on_answer);
  if (r != kXmppOk) return "not sent";
  if (!tick_until([&] { return done->load(); })) return "no answer";
  return *answer;
}

bool client_driver::tick_until(const std::function<bool()>& cond, int seconds) {
  return tqn::test::wait_until(
      [&] {
        client->Tick();
        return cond();
      },
      seconds);
}

std::string client_driver::describe() const {
  std::ostringstream o;
  o << "signed on " << sink.signedOn << ", disconnects:";
  for (const auto& d : sink.disconnects) o << " " << d.first << "/0x" << std::hex << d.second << std::dec;
  o << ", summaries " << sink.summaries.size() << "\n";
  // Our library's lines of the process log.
  for (const auto& line : tqn::test::log_lines(tqn::test::memory_log()))
    if (line.find("xenlink") != std::string::npos || line.find("ssl_") != std::string::npos) o << line << "\n";
  return o.str();
}

XmppLoginInfo login_for(const prosody_rig& rig, const std::string& user, const std::string& token,
                        const std::string& resource) {
  XmppLoginInfo l(L"127.0.0.1", kTlsPort, Jvt::UTF8ToWide(user + "@" + kDomain), Jvt::UTF8ToWide(token), 0);
  l.resource = Jvt::UTF8ToWide(resource);
  l.presence.presence = 1;
  l.caFile = rig.ca_file;
  l.verifySsl = 1;
  return l;
}

std::string openssl_sha1_fingerprint(const std::string& cert_file) {
  std::string out;
  if (run_capture(XENLINK_OPENSSL, {"x509", "-noout", "-fingerprint", "-sha1", "-in", cert_file}, &out) != 0)
    return {};
  const size_t eq = out.find('=');
  if (eq == std::string::npos) return {};
  std::string fp = out.substr(eq + 1);
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
  for (char& c : fp)
    if (c == ':') c = ' ';
  return fp;
}

}  // namespace xenlink_test

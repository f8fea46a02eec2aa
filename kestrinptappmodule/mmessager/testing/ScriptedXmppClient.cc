/*
 * Records what the messenger asks of an XMPP client and answers from values a test has set,
 * without any network. An operation turns its arguments into text and goes through Rec, RecId or
 * RecSend, which add an entry to `calls` and look its result up in `results`. The nested managers
 * hold a pointer to the client and record there under a prefix, so one list keeps the order across
 * client and managers. No operation raises an event by itself: the test posts functions that call
 * the stored sinks, and Tick runs them.
 */
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"

#include <set>
#include <utility>

#include "kestrinptappmodule/mmessager/testing/ScriptedArgs.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

ScriptedXmppClient::ScriptedXmppClient() = default;

// Writes through a pointer the test supplies, so the test can learn that the client is gone
// without touching the freed object. The bool it points to must outlive the client.
ScriptedXmppClient::~ScriptedXmppClient() {
  if (destroyed != nullptr) *destroyed = true;
}

// The factory keeps `made` itself, not the client, so the variable behind it must stay valid for
// as long as the factory is installed. Each client the factory makes overwrites it: after two
// creations *made is the second one. The previous factory is passed back so the caller can
// reinstall it.
XmppClientFactory ScriptedXmppClient::Install(ScriptedXmppClient** made) {
  return SetXmppClientFactory([made]() -> tqn_xmpp::ITQNXmppClient* {
    auto* client = new ScriptedXmppClient();
    if (made != nullptr) *made = client;
    return client;
  });
}

// Matches an entry that is the bare name or the name followed by a space, so one operation's name
// may begin another's. With "Group.Send x" and "Group.SendEdit y" recorded, Count("Group.Send") is
// 1.
int ScriptedXmppClient::Count(const std::string& name) const {
  int n = 0;
  for (const std::string& c : calls) {
    if (c == name || c.rfind(name + " ", 0) == 0) ++n;
  }
  return n;
}

// Searches from the newest entry back and cuts off the name and one space: for "SetBlockAll 1" it
// drops 11 + 1 characters and returns "1". A call recorded without arguments also gives "", the
// same as no call at all; Count tells the two apart.
std::string ScriptedXmppClient::LastArgs(const std::string& name) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (*it == name) return "";
    if (it->rfind(name + " ", 0) == 0) return it->substr(name.size() + 1);
  }
  return "";
}

// Records before looking up the result, so a refused call appears in `calls` too. With empty
// arguments no trailing space is added, which is the form the equality tests in Count and LastArgs
// rely on. A scripted result is not used up: it answers each later call of that name until the
// test changes it.
int32_t ScriptedXmppClient::Rec(const std::string& name, const std::string& args) {
  calls.push_back(args.empty() ? name : name + " " + args);
  auto it = results.find(name);
  return it == results.end() ? 0 : it->second;
}

// The scripted result has to be known first, because FillId decides from it whether the request
// gets an id.
int32_t ScriptedXmppClient::RecId(const std::string& name, const std::string& args, tqn_xmpp::WText* out) {
  const int32_t result = Rec(name, args);
  FillId(result, out);
  return result;
}

void ScriptedXmppClient::FillId(int32_t result, tqn_xmpp::WText* out) {
  // A refused call leaves `out` untouched and takes nothing from `ids`, unless namesRefused is
  // set. With ids "a" and "b", a refused call followed by an accepted one gives "a" to the
  // accepted one. A null `out` uses up no id either.
  if ((result != 0 && !namesRefused) || out == nullptr) return;
  // Scripted ids go first, and the counter advances only for generated ones: with just "a" queued,
  // three accepted requests get "a", "id1" and "id2".
  if (!ids.empty()) {
    *out = ids.front();
    ids.pop_front();
    return;
  }
  *out = plat::text::utf8_to_wide("id" + std::to_string(++nextId_)).c_str();
}

// The result is looked up before the posted functions run, so a function that changes
// results["Tick"] affects the next Tick, not this one. The "Tick" entry likewise precedes whatever
// those functions cause to be recorded.
int32_t ScriptedXmppClient::Tick() {
  const int32_t result = Rec("Tick", "");
  std::deque<std::function<void()>> now;
  // Emptying the queue first means that a function which calls Post adds to the next Tick. Running
  // straight from posted_ would let such a call change the deque during the loop and invalidate
  // its iterators.
  now.swap(posted_);
  for (auto& fn : now) fn();
  return result;
}

// Keeps the whole login in lastLogin for checks on single fields, while the entry holds its text
// form followed by the fallback value.
int32_t ScriptedXmppClient::Connect(const tqn_xmpp::XmppLoginInfo& login, int32_t* fallback) {
  lastLogin = login;
  const int32_t result = Rec("Connect", ScriptedArg(login) + "|" + std::to_string(login.fallback));
  // Written whatever the result is, so a refused Connect can still report the flag.
  if (fallback != nullptr) *fallback = connectOutFlag;
  return result;
}

// Only the device id goes into the entry; the other fields can be checked through lastPushed.
int32_t ScriptedXmppClient::PushDeviceData(const tqn_xmpp::XmppLoginInfo& login) {
  lastPushed = login;
  return Rec("PushDeviceData", ScriptedArg(login.deviceId));
}

// Unlike the other operations this one is not recorded, so Count("GetConnectionState") stays 0 and
// polling the state does not fill `calls`. Its result can still be scripted, and the state is
// written even when that result is a refusal.
int32_t ScriptedXmppClient::GetConnectionState(int32_t* state) {
  // The count test comes first because operator[] alone would insert an entry into `results` for a
  // name the test never scripted.
  const int32_t result = results.count("GetConnectionState") ? results["GetConnectionState"] : 0;
  if (state != nullptr) *state = connectionState;
  return result;
}

// Here and in the other sink setters the pointer is stored before the result is looked up, so a
// scripted refusal does not stop the sink from being set. The sink is not owned, and passing null
// clears it. A posted function should read the field when it runs, to reach the sink that is set
// at that time.
int32_t ScriptedXmppClient::SetClientSink(tqn_xmpp::ITQNXmppClientSink* sink) {
  clientSink = sink;
  return Rec("SetClientSink", ScriptedArg(sink));
}
int32_t ScriptedXmppClient::SetBuddyListMgrSink(tqn_xmpp::ITQNXmppBuddyListMgrSink* sink) {
  buddySink = sink;
  return Rec("SetBuddyListMgrSink", ScriptedArg(sink));
}
int32_t ScriptedXmppClient::SetPresenceMgrSink(tqn_xmpp::ITQNXmppPresenceMgrSink* sink) {
  presenceSink = sink;
  return Rec("SetPresenceMgrSink", ScriptedArg(sink));
}
int32_t ScriptedXmppClient::SetIMMgrSink(tqn_xmpp::ITQNXmppIMMgrSink* sink) {
  imSink = sink;
  return Rec("SetIMMgrSink", ScriptedArg(sink));
}
int32_t ScriptedXmppClient::SetGroupChatMgrSink(tqn_xmpp::ITQNGroupChatMgrSink* sink) {
  groupSink = sink;
  return Rec("SetGroupChatMgrSink", ScriptedArg(sink));
}
int32_t ScriptedXmppClient::SetPersonalGroupMgrSink(tqn_xmpp::IXmppPersonalGroupMgrSink* sink) {
  personalGroupSink = sink;
  return Rec("SetPersonalGroupMgrSink", ScriptedArg(sink));
}

// Returns the address of a member, so the manager lives exactly as long as the client and must not
// be deleted by the caller. This getter and GetPresenceMgr ignore withoutManagers.
tqn_xmpp::ITQNXmppBuddyListMgr* ScriptedXmppClient::GetBuddyListMgr() {
  Rec("GetBuddyListMgr", "");
  return &buddyListMgr_;
}
tqn_xmpp::ITQNXmppPresenceMgr* ScriptedXmppClient::GetPresenceMgr() {
  Rec("GetPresenceMgr", "");
  return &presenceMgr_;
}
// The request is recorded even when the answer is null, so a test can see that the manager was
// asked for. The flag is read on each call and may be changed between calls.
tqn_xmpp::ITQNXmppIMMgr* ScriptedXmppClient::GetIMMgr() {
  Rec("GetIMMgr", "");
  return withoutManagers ? nullptr : &imMgr_;
}
tqn_xmpp::ITQNGroupChatMgr* ScriptedXmppClient::GetGroupChatMgr() {
  Rec("GetGroupChatMgr", "");
  return withoutManagers ? nullptr : &groupChatMgr_;
}
// Makes a new manager on each call and keeps no pointer to it, so its lifetime rests with the
// caller, unlike the managers held as members. It records through this client and must not be used
// after the client is destroyed.
tqn_xmpp::IXmppPersonalGroupMgr* ScriptedXmppClient::GetPersonalGroupMgr() {
  Rec("GetPersonalGroupMgr", "");
  return new ScriptedPersonalGroupMgr(this);
}
// Answers null whatever withoutManagers says, after recording the request.
tqn_xmpp::ITQNGroupChatAdmin* ScriptedXmppClient::GetGroupChatAdmin() {
  Rec("GetGroupChatAdmin", "");
  return nullptr;
}
// Returns text, so Rec's answer is dropped and an entry in `results` has no effect here. The
// recorded arguments follow the parameter order, stanza first, whereas in the returned text the
// stanza comes after the attributes, as the element's content.
tqn_xmpp::NText ScriptedXmppClient::DecorateHistory(const tqn_xmpp::NText& stanza, const tqn_xmpp::NText& isLast,
                                                    const tqn_xmpp::NText& value, const tqn_xmpp::NText& type,
                                                    const tqn_xmpp::NText& id) {
  Rec("DecorateHistory", ScriptedArg(stanza) + "|" + ScriptedArg(isLast) + "|" + ScriptedArg(value) + "|" +
                             ScriptedArg(type) + "|" + ScriptedArg(id));
  // The history element as the client makes it, without its checks: the stanza that follows
  // to PassValue shows what the messenger handed over.
  return tqn_xmpp::NText("<history last=\"") + isLast + "\" value=\"" + value + "\" type=\"" + type + "\" id=\"" +
         id + "\">" + stanza + "</history>";
}

// Leaves the sinks and the posted functions in place, so a Tick after Close still delivers what
// was posted.
int32_t ScriptedXmppClient::Close() { return Rec("Close", ""); }

// The Reserved operations do nothing but record, so an unexpected call to one shows up in `calls`,
// and its result can be scripted like that of a named operation.
int32_t ScriptedXmppClient::Reserved3() { return Rec("Reserved3", ""); }

int32_t ScriptedXmppClient::Reserved7() { return Rec("Reserved7", ""); }

int32_t ScriptedXmppClient::Reserved8() { return Rec("Reserved8", ""); }

// The text is written whether or not the scripted result is a refusal.
int32_t ScriptedXmppClient::GetBoundText(tqn_xmpp::WText* out) {
  const int32_t result = Rec("GetBoundText", "");
  if (out != nullptr) *out = boundText;
  return result;
}

int32_t ScriptedXmppClient::Reserved16() { return Rec("Reserved16", ""); }

int32_t ScriptedXmppClient::Reserved17() { return Rec("Reserved17", ""); }

int32_t ScriptedXmppClient::Reserved18() { return Rec("Reserved18", ""); }

// Does not touch connectionState; a test that wants the client to look disconnected has to set the
// field and post the matching event itself.
int32_t ScriptedXmppClient::SignOff(int32_t value) { return Rec("SignOff", ScriptedArg(value)); }

// Typical of the requests with an id: the call returns at once and no reply follows by itself. To
// answer it, the test posts a sink call that carries the id handed out here.
int32_t ScriptedXmppClient::FetchBlackList(tqn_xmpp::WText* outId) { return RecId("FetchBlackList", "", outId); }

// Both directions share one operation name, so the value after the "|" is what tells them apart in
// `calls`. BlockUsers and UnblockUsers are separate names instead.
int32_t ScriptedXmppClient::BlackListOp(const tqn_xmpp::WText& jid, int32_t add, tqn_xmpp::WText* outId) {
  return RecId("BlackListOp", ScriptedArg(jid) + "|" + ScriptedArg(add), outId);
}

int32_t ScriptedXmppClient::FetchBlockAll(tqn_xmpp::WText* outId) { return RecId("FetchBlockAll", "", outId); }

int32_t ScriptedXmppClient::SetBlockAll(int32_t action, tqn_xmpp::WText* outId) {
  return RecId("SetBlockAll", ScriptedArg(action), outId);
}

int32_t ScriptedXmppClient::MarkMessage(const tqn_xmpp::NText& data, tqn_xmpp::WText* outId) {
  return RecId("MarkMessage", ScriptedArg(data), outId);
}

int32_t ScriptedXmppClient::FetchHistory(const tqn_xmpp::NText& query, tqn_xmpp::WText* outId) {
  return RecId("FetchHistory", ScriptedArg(query), outId);
}

int32_t ScriptedXmppClient::FetchLastOpenedSessions(tqn_xmpp::WText* outId) {
  return RecId("FetchLastOpenedSessions", "", outId);
}

// The list lives on only as text in the entry; a later FetchLastOpenedSessions does not give it
// back. The saved sessions work the same way.
int32_t ScriptedXmppClient::StoreLastOpenedSessions(const std::vector<tqn_xmpp::WText>& list, tqn_xmpp::WText* outId) {
  return RecId("StoreLastOpenedSessions", ScriptedArg(list), outId);
}

int32_t ScriptedXmppClient::Reserved31() { return Rec("Reserved31", ""); }

int32_t ScriptedXmppClient::FetchSavedSessions(tqn_xmpp::WText* outId) {
  return RecId("FetchSavedSessions", "", outId);
}

int32_t ScriptedXmppClient::StoreSavedSessions(const std::vector<tqn_xmpp::WText>& list, tqn_xmpp::WText* outId) {
  return RecId("StoreSavedSessions", ScriptedArg(list), outId);
}

// LastArgs gives key, page size and token in that order, without the request id.
int32_t ScriptedXmppClient::SearchPublicRooms(const tqn_xmpp::WText& key, int32_t pageSize,
                                              const tqn_xmpp::WText& token, tqn_xmpp::WText* outId) {
  return RecId("SearchPublicRooms", ScriptedArg(key) + "|" + ScriptedArg(pageSize) + "|" + ScriptedArg(token), outId);
}

int32_t ScriptedXmppClient::Reserved35() { return Rec("Reserved35", ""); }

int32_t ScriptedXmppClient::FetchBlockedUsers(tqn_xmpp::WText* outId) { return RecId("FetchBlockedUsers", "", outId); }

int32_t ScriptedXmppClient::BlockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return RecId("BlockUsers", ScriptedArg(jids), outId);
}

int32_t ScriptedXmppClient::UnblockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return RecId("UnblockUsers", ScriptedArg(jids), outId);
}

int32_t ScriptedXmppClient::SetSignature(const tqn_xmpp::WText& signature, int32_t word, tqn_xmpp::WText* outId) {
  return RecId("SetSignature", ScriptedArg(signature) + "|" + ScriptedArg(word), outId);
}

// For the four PS operations the request is turned into text during the call and its pointer is
// not kept, so a later change to the request does not alter the entry.
int32_t ScriptedXmppClient::PSBatchStore(tqn_xmpp::BatchPSStoreRequest* req, tqn_xmpp::WText* outId) {
  return RecId("PSBatchStore", ScriptedArg(req), outId);
}

int32_t ScriptedXmppClient::PSStore(tqn_xmpp::PSStoreRequest* req, tqn_xmpp::WText* outId) {
  return RecId("PSStore", ScriptedArg(req), outId);
}

int32_t ScriptedXmppClient::PSBatchFetch(tqn_xmpp::BatchPSFetchRequest* req, tqn_xmpp::WText* outId) {
  return RecId("PSBatchFetch", ScriptedArg(req), outId);
}

int32_t ScriptedXmppClient::PSFetch(tqn_xmpp::PSFetchRequest* req, tqn_xmpp::WText* outId) {
  return RecId("PSFetch", ScriptedArg(req), outId);
}

// Goes through Rec and has no request id. When scripting `ids`, count only the calls that go
// through RecId with a non-null output, since the others take none.
int32_t ScriptedXmppClient::RenewXMSSecret(const tqn_xmpp::NText& text) {
  return Rec("RenewXMSSecret", ScriptedArg(text));
}

int32_t ScriptedXmppClient::AckMessage(const tqn_xmpp::WText& session, const tqn_xmpp::WText& serverTime,
                                       int32_t zero) {
  return Rec("AckMessage", ScriptedArg(session) + "|" + ScriptedArg(serverTime) + "|" + ScriptedArg(zero));
}

int32_t ScriptedXmppClient::SyncBuddyGroupVersions(const std::vector<tqn_xmpp::BuddyGroupVersion>& list, int32_t value,
                                                   tqn_xmpp::WText* outId) {
  return RecId("SyncBuddyGroupVersions", ScriptedArg(list) + "|" + ScriptedArg(value), outId);
}

// A continuation is a request of its own and gets a fresh id; the session is only recorded, not
// matched against an earlier SyncBuddyGroupVersions.
int32_t ScriptedXmppClient::ContinueBuddyGroupSync(const tqn_xmpp::WText& session, tqn_xmpp::WText* outId) {
  return RecId("ContinueBuddyGroupSync", ScriptedArg(session), outId);
}

int32_t ScriptedXmppClient::FetchBuddyGroupVersions(tqn_xmpp::WText* outId) {
  return RecId("FetchBuddyGroupVersions", "", outId);
}

// The parameter `ids` hides the member of the same name: the entry lists the groups asked for,
// while the request id comes from the member, inside FillId.
int32_t ScriptedXmppClient::FetchBuddyGroups(int32_t flag, const std::vector<tqn_xmpp::WText>& ids,
                                             tqn_xmpp::WText* outId) {
  return RecId("FetchBuddyGroups", ScriptedArg(flag) + "|" + ScriptedArg(ids), outId);
}

int32_t ScriptedXmppClient::FetchOnlineBuddies(tqn_xmpp::WText* outId) {
  return RecId("FetchOnlineBuddies", "", outId);
}

int32_t ScriptedXmppClient::SetReadPosition(const tqn_xmpp::WText& session, const std::vector<int64_t>& times,
                                            tqn_xmpp::WText* outId) {
  return RecId("SetReadPosition", ScriptedArg(session) + "|" + ScriptedArg(times), outId);
}

int32_t ScriptedXmppClient::ResetUnread(const tqn_xmpp::WText& session, const std::vector<tqn_xmpp::WText>& items,
                                        int32_t prevCount, tqn_xmpp::WText* outId) {
  return RecId("ResetUnread", ScriptedArg(session) + "|" + ScriptedArg(items) + "|" + ScriptedArg(prevCount), outId);
}

int32_t ScriptedXmppClient::RequestTempPresence(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return RecId("RequestTempPresence", ScriptedArg(jids), outId);
}

// Counted apart from RequestTempPresence: Count wants a space right after the name, and here "V2"
// follows it.
int32_t ScriptedXmppClient::RequestTempPresenceV2(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) {
  return RecId("RequestTempPresenceV2", ScriptedArg(jids), outId);
}

int32_t ScriptedXmppClient::Reserved55() { return Rec("Reserved55", ""); }

int32_t ScriptedXmppClient::Reserved56() { return Rec("Reserved56", ""); }

int32_t ScriptedXmppClient::Reserved57() { return Rec("Reserved57", ""); }

int32_t ScriptedXmppClient::Reserved58() { return Rec("Reserved58", ""); }

int32_t ScriptedXmppClient::QueryAvailableAlerts(tqn_xmpp::WText* outId) {
  return RecId("QueryAvailableAlerts", "", outId);
}

int32_t ScriptedXmppClient::AddAvailableAlert(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& expiry,
                                              tqn_xmpp::WText* outId) {
  return RecId("AddAvailableAlert", ScriptedArg(jid) + "|" + ScriptedArg(expiry), outId);
}

int32_t ScriptedXmppClient::RemoveAvailableAlert(const tqn_xmpp::WText& jid, tqn_xmpp::WText* outId) {
  return RecId("RemoveAvailableAlert", ScriptedArg(jid), outId);
}

int32_t ScriptedXmppClient::Reserved62() { return Rec("Reserved62", ""); }

int32_t ScriptedXmppClient::Reserved63() { return Rec("Reserved63", ""); }

int32_t ScriptedXmppClient::Reserved64() { return Rec("Reserved64", ""); }

int32_t ScriptedXmppClient::Reserved65() { return Rec("Reserved65", ""); }

int32_t ScriptedXmppClient::Reserved66() { return Rec("Reserved66", ""); }

int32_t ScriptedXmppClient::ClearDeviceToken(const tqn_xmpp::WText& deviceId, const tqn_xmpp::WText& text) {
  return Rec("ClearDeviceToken", ScriptedArg(deviceId) + "|" + ScriptedArg(text));
}

// Hands out no request id, so a test can tie the reply only to the call itself.
int32_t ScriptedXmppClient::GetMyDevices(int32_t value) { return Rec("GetMyDevices", ScriptedArg(value)); }

// The output comes first in this signature, but the entry still holds only the inputs, device id
// before resource.
int32_t ScriptedXmppClient::SignDeviceOut(tqn_xmpp::WText* outId, const tqn_xmpp::WText& deviceId,
                                          const tqn_xmpp::WText& resource) {
  return RecId("SignDeviceOut", ScriptedArg(deviceId) + "|" + ScriptedArg(resource), outId);
}

int32_t ScriptedXmppClient::Reserved70() { return Rec("Reserved70", ""); }

// The stanza is recorded and not parsed; neither this nor ProcessStanza leads to a sink call.
int32_t ScriptedXmppClient::PassValue(const tqn_xmpp::NText& stanza) { return Rec("PassValue", ScriptedArg(stanza)); }

int32_t ScriptedXmppClient::ProcessStanza(const tqn_xmpp::NText& stanza) {
  return Rec("ProcessStanza", ScriptedArg(stanza));
}

int32_t ScriptedXmppClient::SetAppActive(int32_t active) { return Rec("SetAppActive", ScriptedArg(active)); }

// Has no output parameter and no request id: the scripted result is all the caller gets back.
int32_t ScriptedXmppClient::FetchMessageEraseTime() { return Rec("FetchMessageEraseTime", ""); }

int32_t ScriptedXmppClient::SetConnectOption(int32_t option) { return Rec("SetConnectOption", ScriptedArg(option)); }

// Copies the test's lists over whatever the caller's vectors held, whatever the result, and skips
// a null output. `text` is left as the caller passed it. The entry has no arguments, so LastArgs
// gives "" for it.
int32_t ScriptedXmppClient::ScriptedBuddyListMgr::GetRoster(std::vector<tqn_xmpp::WText>* groups,
                                                            std::vector<tqn_xmpp::XmppBuddy>* buddies,
                                                            tqn_xmpp::WText* text) {
  (void)text;
  if (groups != nullptr) *groups = owner_->rosterGroups;
  if (buddies != nullptr) *buddies = owner_->roster;
  return owner_->Rec("Buddy.GetRoster", "");
}

int32_t ScriptedXmppClient::ScriptedBuddyListMgr::Reserved1() { return owner_->Rec("Buddy.Reserved1", ""); }

int32_t ScriptedXmppClient::ScriptedBuddyListMgr::Reserved2() { return owner_->Rec("Buddy.Reserved2", ""); }

int32_t ScriptedXmppClient::ScriptedBuddyListMgr::Reserved3() { return owner_->Rec("Buddy.Reserved3", ""); }

// Managers draw from the client's own id sequence. With no scripted ids, a FetchBlackList followed
// by this call gets "id1" and then "id2".
int32_t ScriptedXmppClient::ScriptedBuddyListMgr::Subscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json,
                                                            tqn_xmpp::WText* outId) {
  return owner_->RecId("Buddy.Subscribe", ScriptedArg(jid) + "|" + ScriptedArg(json), outId);
}

int32_t ScriptedXmppClient::ScriptedBuddyListMgr::RemoveRosterItem(const tqn_xmpp::WText& jid, int32_t flag,
                                                                   tqn_xmpp::WText* outId) {
  return owner_->RecId("Buddy.RemoveRosterItem", ScriptedArg(jid) + "|" + ScriptedArg(flag), outId);
}

int32_t ScriptedXmppClient::ScriptedBuddyListMgr::AnswerSubscription(const tqn_xmpp::WText& jid, int32_t accept,
                                                                     const tqn_xmpp::WText& json) {
  return owner_->Rec("Buddy.AnswerSubscription",
                     ScriptedArg(jid) + "|" + ScriptedArg(accept) + "|" + ScriptedArg(json));
}

// The groups arrive as a set, so duplicates and the order in which the caller added them are
// already lost before they are recorded.
int32_t ScriptedXmppClient::ScriptedBuddyListMgr::AllocToGroups(const tqn_xmpp::WText& jid,
                                                                const std::set<tqn_xmpp::WText>& groups,
                                                                const tqn_xmpp::WText& text) {
  return owner_->Rec("Buddy.AllocToGroups", ScriptedArg(jid) + "|" + ScriptedArg(groups) + "|" + ScriptedArg(text));
}

int32_t ScriptedXmppClient::ScriptedBuddyListMgr::Unsubscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) {
  return owner_->Rec("Buddy.Unsubscribe", ScriptedArg(jid) + "|" + ScriptedArg(json));
}

// The scripted roster is not changed by this, by Unsubscribe or by RemoveRosterItem; GetRoster
// keeps returning the buddy until the test edits `roster`.
int32_t ScriptedXmppClient::ScriptedBuddyListMgr::RemoveBuddy(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) {
  return owner_->Rec("Buddy.RemoveBuddy", ScriptedArg(jid) + "|" + ScriptedArg(json));
}

int32_t ScriptedXmppClient::ScriptedBuddyListMgr::UpdateItem(const tqn_xmpp::RosterItemRequest& item,
                                                             tqn_xmpp::WText* outId) {
  return owner_->RecId("Buddy.UpdateItem", ScriptedArg(item), outId);
}

// No presence event comes back for the user's own change; a test that needs one posts it.
int32_t ScriptedXmppClient::ScriptedPresenceMgr::SetMyPresence(const tqn_xmpp::PresenceRecord& presence) {
  return owner_->Rec("Presence.SetMyPresence", ScriptedArg(presence));
}

int32_t ScriptedXmppClient::ScriptedPresenceMgr::RequestProfile(const tqn_xmpp::WText& jid) {
  return owner_->Rec("Presence.RequestProfile", ScriptedArg(jid));
}

int32_t ScriptedXmppClient::ScriptedIMMgr::Reserved0() { return owner_->Rec("IM.Reserved0", ""); }

// The message id is set first so that both onSend and the recorded text see the final one. onSend
// runs before Rec, so calls it makes are recorded ahead of the send, and a result it scripts under
// this name already applies to this send.
int32_t ScriptedXmppClient::RecSend(const std::string& name, tqn_xmpp::XmppMessageData* msg, bool group) {
  // Unlike a request id in FillId, a message id is used up before the result is known: with "m1"
  // queued, a refused send still puts "m1" in the record. A null record takes none.
  if (msg != nullptr && !messageIds.empty()) {
    msg->messageId = messageIds.front();
    messageIds.pop_front();
  }
  // Calling an empty std::function would throw, so an unset observer is skipped.
  if (onSend && msg != nullptr) onSend(*msg, group);
  return Rec(name, ScriptedArg(msg));
}

// The flag tells onSend which manager was used: false here, true from the group-chat manager.
int32_t ScriptedXmppClient::ScriptedIMMgr::Send(tqn_xmpp::XmppMessageData* msg) {
  return owner_->RecSend("IM.Send", msg, false);
}

int32_t ScriptedXmppClient::ScriptedIMMgr::Reserved2() { return owner_->Rec("IM.Reserved2", ""); }

// Takes the next of messageIds like a first send, so the record's old id is replaced if one is
// queued.
int32_t ScriptedXmppClient::ScriptedIMMgr::Resend(tqn_xmpp::XmppMessageData* msg) {
  return owner_->RecSend("IM.Resend", msg, false);
}

int32_t ScriptedXmppClient::ScriptedIMMgr::Reserved4() { return owner_->Rec("IM.Reserved4", ""); }

// An edit also draws from messageIds. Leave the queue empty if the record has to keep the id of
// the message it edits.
int32_t ScriptedXmppClient::ScriptedIMMgr::SendEdit(tqn_xmpp::XmppMessageData* msg) {
  return owner_->RecSend("IM.SendEdit", msg, false);
}

// There is no message record here, so RecSend is bypassed: onSend is not told and no message id is
// used.
int32_t ScriptedXmppClient::ScriptedIMMgr::SendInputState(const tqn_xmpp::WText& session, int32_t state) {
  return owner_->Rec("IM.SendInputState", ScriptedArg(session) + "|" + ScriptedArg(state));
}

// Group requests take their ids from `ids`, whereas this manager's sends take message ids from
// messageIds; the two queues are independent.
int32_t ScriptedXmppClient::ScriptedGroupChatMgr::MakeGroup(const tqn_xmpp::XmppGroupInfo& group,
                                                            tqn_xmpp::WText* outId) {
  return owner_->RecId("Group.MakeGroup", ScriptedArg(group), outId);
}

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved1() { return owner_->Rec("Group.Reserved1", ""); }

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved2() { return owner_->Rec("Group.Reserved2", ""); }

// Shares messageIds with the IM manager, so queued ids go out in the order of sends across both.
int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Send(tqn_xmpp::XmppMessageData* msg) {
  return owner_->RecSend("Group.Send", msg, true);
}

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved4() { return owner_->Rec("Group.Reserved4", ""); }

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Resend(tqn_xmpp::XmppMessageData* msg) {
  return owner_->RecSend("Group.Resend", msg, true);
}

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Invite(const tqn_xmpp::WText& room,
                                                         const std::vector<tqn_xmpp::WText>& jids,
                                                         tqn_xmpp::WText* outId) {
  return owner_->RecId("Group.Invite", ScriptedArg(room) + "|" + ScriptedArg(jids), outId);
}

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::SendEdit(tqn_xmpp::XmppMessageData* msg) {
  return owner_->RecSend("Group.SendEdit", msg, true);
}

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved8() { return owner_->Rec("Group.Reserved8", ""); }

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved9() { return owner_->Rec("Group.Reserved9", ""); }

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved10() { return owner_->Rec("Group.Reserved10", ""); }

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved11() { return owner_->Rec("Group.Reserved11", ""); }

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::Reserved12() { return owner_->Rec("Group.Reserved12", ""); }

// Has no request id, in contrast to RequestMemberList and FetchListVersion.
int32_t ScriptedXmppClient::ScriptedGroupChatMgr::RequestGroupList(const tqn_xmpp::WText& a, const tqn_xmpp::WText& b) {
  return owner_->Rec("Group.RequestGroupList", ScriptedArg(a) + "|" + ScriptedArg(b));
}

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::RequestMemberList(const tqn_xmpp::WText& room, int32_t v1, int32_t v2,
                                                                    tqn_xmpp::WText* outId) {
  return owner_->RecId("Group.RequestMemberList", ScriptedArg(room) + "|" + ScriptedArg(v1) + "|" + ScriptedArg(v2),
                       outId);
}

int32_t ScriptedXmppClient::ScriptedGroupChatMgr::FetchListVersion(const tqn_xmpp::WText& hash,
                                                                   tqn_xmpp::WText* outId) {
  return owner_->RecId("Group.FetchListVersion", ScriptedArg(hash), outId);
}

// `owner` is the caller's text and goes into the entry; `owner_` is the scripted client that does
// the recording.
int32_t ScriptedXmppClient::ScriptedPersonalGroupMgr::Create(const tqn_xmpp::WText& owner,
                                                             const tqn_xmpp::PersonalGroupInfo_s& g,
                                                             tqn_xmpp::WText* outId) {
  return owner_->RecId("PersonalGroup.Create", ScriptedArg(owner) + "|" + ScriptedArg(g), outId);
}

int32_t ScriptedXmppClient::ScriptedPersonalGroupMgr::Delete(const tqn_xmpp::WText& groupId, tqn_xmpp::WText* outId) {
  return owner_->RecId("PersonalGroup.Delete", ScriptedArg(groupId), outId);
}

int32_t ScriptedXmppClient::ScriptedPersonalGroupMgr::Rename(const tqn_xmpp::PersonalGroupInfo_s& g,
                                                             tqn_xmpp::WText* outId) {
  return owner_->RecId("PersonalGroup.Rename", ScriptedArg(g), outId);
}

// Rename and the add, remove and move operations take the same kind of record, so only the
// operation name in `calls` tells them apart. Each just records; no group state is kept between
// calls.
int32_t ScriptedXmppClient::ScriptedPersonalGroupMgr::AddBuddies(const tqn_xmpp::PersonalGroupInfo_s& g,
                                                                 tqn_xmpp::WText* outId) {
  return owner_->RecId("PersonalGroup.AddBuddies", ScriptedArg(g), outId);
}

int32_t ScriptedXmppClient::ScriptedPersonalGroupMgr::RemoveBuddies(const tqn_xmpp::PersonalGroupInfo_s& g,
                                                                    tqn_xmpp::WText* outId) {
  return owner_->RecId("PersonalGroup.RemoveBuddies", ScriptedArg(g), outId);
}

int32_t ScriptedXmppClient::ScriptedPersonalGroupMgr::MoveBuddies(const tqn_xmpp::PersonalGroupInfo_s& g,
                                                                  tqn_xmpp::WText* outId) {
  return owner_->RecId("PersonalGroup.MoveBuddies", ScriptedArg(g), outId);
}

}  // namespace ns_orva_messager::testing

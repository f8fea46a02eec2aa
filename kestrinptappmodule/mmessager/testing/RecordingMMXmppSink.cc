/*
 * Logs each call it receives as one line of text in `calls` and answers from fields and hooks a
 * test sets beforehand. A slot hands Record its name and, where it has something to show, its
 * arguments turned to text by ScriptedArg and joined with "|"; Count, LastArgs and ArgsOf then
 * search that same list by slot name. Slots normally record first and answer afterwards, so an
 * out-parameter in an entry shows what the caller passed in. HandleOnlineBuddies,
 * CheckBuddyGroupChanges and OnOrvaBuddyGroupUpdated record last, so their entries show what they
 * gave back.
 */
#include "kestrinptappmodule/mmessager/testing/RecordingMMXmppSink.h"

#include "kestrinptappmodule/mmessager/testing/ScriptedArgs.h"

namespace ns_orva_messager::testing {

// Builds the one entry format the three readers below rely on: the bare name, or the name, one
// space and the arguments. Empty arguments leave the space out, so a call whose only argument
// renders as empty text looks like a call without arguments. A slot name must hold no space, and
// another separator here means changing Count and ArgsOf with it.
void RecordingMMXmppSink::Record(const std::string& name, const std::string& args) {
  calls.push_back(args.empty() ? name : name + " " + args);
}

// Counts calls of exactly this slot, with or without arguments; 0 when it was never called. The
// name must be spelled as the slot passes it to Record, since nothing checks that such a slot
// exists: a misspelt name also gives 0.
int RecordingMMXmppSink::Count(const std::string& name) const {
  int n = 0;
  for (const std::string& c : calls) {
    // rfind from position 0 tests only the start of the entry. The added space keeps longer names
    // out: a count of "OnSubscriptionAccepted" skips "OnSubscriptionAcceptedNotify x|1", because
    // an "N" and not a space follows the shared part.
    if (c == name || c.rfind(name + " ", 0) == 0) ++n;
  }
  return n;
}

// Empty text comes back both for a slot never called and for one last called without arguments;
// Count tells the two apart.
std::string RecordingMMXmppSink::LastArgs(const std::string& name) const {
  const std::vector<std::string> all = ArgsOf(name);
  return all.empty() ? std::string() : all.back();
}

// Gives one element per matching call, oldest first, so the size equals Count for the same name
// and element i belongs to the i-th call. Calls without arguments give an empty element instead of
// being dropped, which would shift the later ones.
std::vector<std::string> RecordingMMXmppSink::ArgsOf(const std::string& name) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    // A bare entry has no text after the name to cut out, so it is handled apart. Otherwise the
    // name and its space are skipped: in "IsMeetingOn 1" the name takes 11 characters, so the cut
    // starts at position 12 and leaves "1".
    if (c == name)
      out.push_back("");
    else if (c.rfind(name + " ", 0) == 0)
      out.push_back(c.substr(name.size() + 1));
  }
  return out;
}

// ---- the scripted slots ----

int32_t RecordingMMXmppSink::GetServer(Jvt::CStringW& outServer, int32_t& outPort) {
  // Recorded ahead of the refusal, so a test can count attempts that got no server.
  Record("GetServer", "");
  // A refusal leaves both out-parameters as the caller had them.
  if (!getServerOk) return 0;
  outServer = server;
  // A scripted port of 0 stands for "no port named": the caller's own value stays, so 5222 remains
  // 5222, while outServer is still replaced and the answer is still 1.
  if (port != 0) outPort = port;
  return 1;
}
int32_t RecordingMMXmppSink::IsXmppTokenExpired() {
  Record("IsXmppTokenExpired", "");
  return tokenExpired;
}
int32_t RecordingMMXmppSink::GetMyJidAndToken(Jvt::CStringW& outMyJid, Jvt::CStringW& outToken) {
  Record("GetMyJidAndToken", "");
  // On refusal neither text is written, so the caller must go by the answer and not by what the
  // two strings hold.
  if (!jidTokenOk) return 0;
  outMyJid = jid;
  outToken = token;
  return 1;
}
int64_t RecordingMMXmppSink::GetClientFeatures() {
  Record("GetClientFeatures", "");
  return clientFeatures;
}
Jvt::CStringW RecordingMMXmppSink::GetMyResource() {
  Record("GetMyResource", "");
  return resource;
}
int64_t RecordingMMXmppSink::GetSecondFeatureWord() {
  Record("GetSecondFeatureWord", "");
  return secondFeatures;
}
// Returns the caller's record and not the scripted member, so a caller that changes the result in
// place leaves `presence` as the test set it for the next call.
tqn_xmpp::PresenceRecord& RecordingMMXmppSink::CalcPresence(tqn_xmpp::PresenceRecord& outPresence) {
  Record("CalcPresence", "");
  outPresence = presence;
  return outPresence;
}
void RecordingMMXmppSink::GetMyGroupsText(Jvt::CStringW& outText) {
  Record("GetMyGroupsText", "");
  outText = groups;
}
void RecordingMMXmppSink::GetE2ECapabilityText(Jvt::CStringW& outText) {
  Record("GetE2ECapabilityText", "");
  outText = e2eText;
}
// The caller's list is replaced, not appended to, and the answer is 1 even when cachedVersions is
// empty: an empty cache is a successful answer here.
int32_t RecordingMMXmppSink::GetCachedBuddyGroupVersions(std::vector<tqn_xmpp::BuddyGroupVersion>& outList,
                                                         int32_t flag) {
  Record("GetCachedBuddyGroupVersions", ScriptedArg(flag));
  outList = cachedVersions;
  return 1;
}
// The list may be changed by this slot's contract, but the double leaves it as it came and answers
// 0. The entry therefore shows the versions the caller goes on with.
int32_t RecordingMMXmppSink::CompleteSource500BuddyGroups(std::vector<tqn_xmpp::BuddyGroupVersion>& versions) {
  Record("CompleteSource500BuddyGroups", ScriptedArg(versions));
  return 0;
}
int32_t RecordingMMXmppSink::GetBuddyGroupSyncSessionId(Jvt::CStringW& outText) {
  Record("GetBuddyGroupSyncSessionId", "");
  // Written before the emptiness test, so an answer of 0 also clears whatever the caller's text
  // held, unlike GetMyJidAndToken, which leaves it alone.
  outText = syncSessionId;
  return syncSessionId.IsEmpty() ? 0 : 1;
}
int32_t RecordingMMXmppSink::GetBuddyGroupSyncMode() {
  Record("GetBuddyGroupSyncMode", "");
  return syncMode;
}
void RecordingMMXmppSink::SyncBuddyGroupVersionsFromUcs() { Record("SyncBuddyGroupVersionsFromUcs", ""); }
// Overwrites these six fields, with empty or default values too if the test set none, and leaves
// the rest of the login record as the caller filled it. A value the caller put in one of the six
// before this call is lost.
void RecordingMMXmppSink::FillLoginDeviceInfo(tqn_xmpp::XmppLoginInfo& login) {
  Record("FillLoginDeviceInfo", "");
  login.deviceId = deviceId;
  login.deviceToken = deviceToken;
  login.deviceName = deviceName;
  login.deviceText4 = deviceText4;
  login.deviceValue = deviceValue;
  login.unusedText3 = unusedText3;
}
// Every out-parameter is overwritten, so nothing from an earlier call survives in the caller's
// variables. The two lists have no script and come back empty, and the answer is 1 whatever the
// settings are. No arguments are logged, so a test checks the effect on the caller and not the
// entry.
int32_t RecordingMMXmppSink::GetSSLVerifyInfo(uint8_t& outVerify, std::vector<Jvt::CStringW>& outList1,
                                              std::vector<Jvt::CStringW>& outList2, std::string& outCaPath,
                                              std::vector<Jvt::CStringW>& outFingerprints, uint8_t& outPinning) {
  Record("GetSSLVerifyInfo", "");
  outVerify = verifySsl;
  outList1.clear();
  outList2.clear();
  outCaPath = caPath;
  outFingerprints = fingerprints;
  outPinning = pinning;
  return 1;
}
void RecordingMMXmppSink::RefreshXmppToken() { Record("RefreshXmppToken", ""); }
// Only the sn and fingerPrint fields go into the entry, to keep it short enough to compare; the
// whole summary is in lastCert. A second question replaces lastCert, while both entries stay in
// the log.
void RecordingMMXmppSink::AskUserToAcceptCert(const CertSummaryInfo& details) {
  Record("AskUserToAcceptCert", ScriptedArg(details.sn) + "|" + ScriptedArg(details.fingerPrint));
  lastCert = details;
}
// The flag is logged but does not affect the answer: meetingOn is returned for every flag value.
int32_t RecordingMMXmppSink::IsMeetingOn(int32_t flag) {
  Record("IsMeetingOn", ScriptedArg(flag));
  return meetingOn;
}
// The entry holds the JID and one field of the card. For the other fields a test reads lastVCard,
// which keeps the latest card only, so it must be read before another fetch arrives.
void RecordingMMXmppSink::OnFetchVCard(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard) {
  Record("OnFetchVCard", ScriptedArg(jid) + "|" + ScriptedArg(vcard.fields[5]));
  lastVCard = vcard;
}
// The answer is the test's choice between taking and refusing the switch; the double itself stores
// no domain, so later GetServer calls still give the scripted server.
int32_t RecordingMMXmppSink::OnClusterSwitched(const Jvt::CStringA& domain) {
  Record("OnClusterSwitched", ScriptedArg(domain));
  return acceptClusterSwitch;
}

// ---- every other slot: recorded, neutral answer ----

IOrvaMessage* RecordingMMXmppSink::MakeMessage(const Jvt::CStringW& sessionId, int32_t createDetached) {
  // Logged before the hook runs, so calls the hook itself causes on this sink come after this
  // entry.
  Record("MakeMessage", ScriptedArg(sessionId) + "|" + ScriptedArg(createDetached));
  // Without a hook no message is made. A test that wants received messages to get further than
  // this must set makeMessage, and the hook decides who owns what it returns, since this object
  // keeps no pointer.
  return makeMessage ? makeMessage(sessionId, createDetached) : nullptr;
}

int32_t RecordingMMXmppSink::GetSessionFileFolder(Jvt::CStringW& outFolder, const Jvt::CStringW& sessionId) {
  // outFolder is logged before it is written, so the first part of the entry is the caller's
  // earlier text, often empty, and not the folder given back.
  Record("GetSessionFileFolder", ScriptedArg(outFolder) + "|" + ScriptedArg(sessionId));
  if (dataFolder.IsEmpty()) return 0;
  // The two texts are joined with nothing in between, so dataFolder must bring its own closing
  // separator: "/d/" and "s1" give "/d/s1", whereas "/d" would give "/ds1". An empty dataFolder
  // has already answered 0 with outFolder untouched.
  outFolder = dataFolder + sessionId;
  return 1;
}

// Uses the same dataFolder as GetSessionFileFolder, so one field makes both succeed or both fail.
// Here outFolder is written even on failure and ends up empty.
int32_t RecordingMMXmppSink::GetDataFolder(Jvt::CStringW& outFolder) {
  Record("GetDataFolder", ScriptedArg(outFolder));
  outFolder = dataFolder;
  return dataFolder.IsEmpty() ? 0 : 1;
}

int32_t RecordingMMXmppSink::E2E_HandleMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName,
                                                       const Jvt::CStringW& senderPhone,
                                                       const Jvt::CStringW& senderEmail, int32_t flag) {
  Record("E2E_HandleMessageReceived", ScriptedArg(message) + "|" + ScriptedArg(senderName) + "|" +
                                          ScriptedArg(senderPhone) + "|" + ScriptedArg(senderEmail) + "|" +
                                          ScriptedArg(flag));
  // Shares the takeReceived hook with SyncMessageReceived. The hook sees only the message, so a
  // test that must know which of the two roads it came by looks at the slot name in the log.
  // Without a hook the answer is 0.
  return takeReceived ? takeReceived(message) : 0;
}

int32_t RecordingMMXmppSink::SyncMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName,
                                                 const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail,
                                                 const tqn_xmpp::XmppMessageData& record) {
  // The record is cut down to its messageId here, while the action slots below log the whole
  // record. The message comes first and the id last, with the three sender texts between them.
  Record("SyncMessageReceived", ScriptedArg(message) + "|" + ScriptedArg(senderName) + "|" +
                                    ScriptedArg(senderPhone) + "|" + ScriptedArg(senderEmail) + "|" +
                                    ScriptedArg(record.messageId));
  return takeReceived ? takeReceived(message) : 0;
}

// The counterpart of SyncMessageReceived for a record without a message object, so the whole
// record is logged: the entry is the only trace a test has of what was dropped.
int32_t RecordingMMXmppSink::SyncMessageDropped(const tqn_xmpp::XmppMessageData& record) {
  Record("SyncMessageDropped", ScriptedArg(record));
  return 0;
}

// The first of a family of slots with the same shape: session, then the whole record, then a fixed
// 0. They have no hook, so a test can check that an action was routed to the right slot and
// session but cannot script another answer.
int32_t RecordingMMXmppSink::E2EActionReceived(const Jvt::CStringW& sessionId,
                                               const tqn_xmpp::XmppMessageData& record) {
  Record("E2EActionReceived", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::CallActionReceived(const Jvt::CStringW& sessionId,
                                                const tqn_xmpp::XmppMessageData& record) {
  Record("CallActionReceived", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

// Has a name of its own apart from CallActionReceived, so a test can tell a call action taken from
// history from a live one by the entry alone. Neither name is a prefix of the other.
int32_t RecordingMMXmppSink::HistoryCallActionReceived(const Jvt::CStringW& sessionId,
                                                       const tqn_xmpp::XmppMessageData& record) {
  Record("HistoryCallActionReceived", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::SubscriptionSyncActionRcvd(const Jvt::CStringW& sessionId,
                                                        const tqn_xmpp::XmppMessageData& record) {
  Record("SubscriptionSyncActionRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::GeneralNotifyRcvd(const Jvt::CStringW& sessionId,
                                               const tqn_xmpp::XmppMessageData& record) {
  Record("GeneralNotifyRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::FileStatusSyncActionRcvd(const Jvt::CStringW& sessionId,
                                                      const tqn_xmpp::XmppMessageData& record) {
  Record("FileStatusSyncActionRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::LinkPreviewNotifyRcvd(const Jvt::CStringW& sessionId,
                                                   const tqn_xmpp::XmppMessageData& record) {
  Record("LinkPreviewNotifyRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

// Takes the same arguments as LinkPreviewNotifyRcvd, so only the slot name in the entry shows
// which of the two the caller chose.
int32_t RecordingMMXmppSink::LinkPreviewMetaInfoRcvd(const Jvt::CStringW& sessionId,
                                                     const tqn_xmpp::XmppMessageData& record) {
  Record("LinkPreviewMetaInfoRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::PbxActionInfoRcvd(const Jvt::CStringW& sessionId,
                                               const tqn_xmpp::XmppMessageData& record) {
  Record("PbxActionInfoRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

// The spelling "Requet" is part of the recorded name; a test must ask Count or ArgsOf for it
// letter by letter, as for EditMessageRequetRcvd.
int32_t RecordingMMXmppSink::RevokeMessageRequetRcvd(const Jvt::CStringW& sessionId,
                                                     const tqn_xmpp::XmppMessageData& record) {
  Record("RevokeMessageRequetRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::OnAtMessageRequestReceived(const Jvt::CStringW& sessionId,
                                                        const tqn_xmpp::XmppMessageData& record) {
  Record("OnAtMessageRequestReceived", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

// This name is the beginning of OnAtMessageRequestReceived, and both may be logged in one test.
// The readers keep them apart by the space after the name, so asking for this one does not pick up
// the longer one.
int32_t RecordingMMXmppSink::OnAtMessageRequest(const tqn_xmpp::AtMessageInfo& info) {
  Record("OnAtMessageRequest", ScriptedArg(info));
  return 0;
}

int32_t RecordingMMXmppSink::EditMessageRequetRcvd(const Jvt::CStringW& sessionId,
                                                   const tqn_xmpp::XmppMessageData& record) {
  Record("EditMessageRequetRcvd", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

int32_t RecordingMMXmppSink::OnCommonSyncActionReceived(const Jvt::CStringW& sessionId,
                                                        const tqn_xmpp::XmppMessageData& record) {
  Record("OnCommonSyncActionReceived", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
  return 0;
}

// The entry follows the parameters' order, phone number before JID, then name, email, flag and
// value. Adding a buddy here does not make IsKnownBuddy answer true; that needs the JID in
// knownBuddies.
int32_t RecordingMMXmppSink::AddBuddy(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid,
                                      const Jvt::CStringW& name, const Jvt::CStringW& email, int32_t flag,
                                      int32_t value) {
  Record("AddBuddy", ScriptedArg(phoneNumber) + "|" + ScriptedArg(jid) + "|" + ScriptedArg(name) + "|" +
                         ScriptedArg(email) + "|" + ScriptedArg(flag) + "|" + ScriptedArg(value));
  return 0;
}

// Without a hook this reports failure and leaves outText as it came, so a test whose road passes
// through decoding must set base64Decode. The entry is written before the hook runs and so never
// shows the decoded text.
bool RecordingMMXmppSink::Base64Decode(const Jvt::CStringA& base64, Jvt::CStringA& outText) {
  Record("Base64Decode", ScriptedArg(base64) + "|" + ScriptedArg(outText));
  return base64Decode ? base64Decode(base64, outText) : false;
}

void RecordingMMXmppSink::OnRosterReady(const std::vector<tqn_xmpp::WText>& groups,
                                        const std::vector<tqn_xmpp::XmppBuddy>& buddies) {
  Record("OnRosterReady", ScriptedArg(groups) + "|" + ScriptedArg(buddies));
}

void RecordingMMXmppSink::NotifyConnectStarting() { Record("NotifyConnectStarting", ""); }

// The three values end up in the entry only: the double keeps no connection state, so a failed
// sign-on followed by a good one is seen as two entries in order, told apart by their first part.
int32_t RecordingMMXmppSink::OnConnectReturn(int32_t error, Jvt::Time serverTime, const Jvt::CStringA& secret) {
  Record("OnConnectReturn", ScriptedArg(error) + "|" + ScriptedArg(serverTime) + "|" + ScriptedArg(secret));
  return 0;
}

void RecordingMMXmppSink::OnKickedResourceByLogin(const std::vector<Jvt::CStringW>& resources) {
  Record("OnKickedResourceByLogin", ScriptedArg(resources));
}

// The fetched and the stored results have separate names, so a test can check that a fetch was not
// answered as a store. Both log the result first; the list follows only here.
int32_t RecordingMMXmppSink::OnBlackListFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfJIDs) {
  Record("OnBlackListFetched", ScriptedArg(result) + "|" + ScriptedArg(listOfJIDs));
  return 0;
}

int32_t RecordingMMXmppSink::OnBlackListStored(int32_t result) {
  Record("OnBlackListStored", ScriptedArg(result));
  return 0;
}

int32_t RecordingMMXmppSink::OnBlockAllFetched(int32_t result, int32_t* blockAllAction) {
  Record("OnBlockAllFetched", ScriptedArg(result) + "|" + ScriptedArg(blockAllAction));
  return 0;
}

int32_t RecordingMMXmppSink::OnBlockAllStored(int32_t result) {
  Record("OnBlockAllStored", ScriptedArg(result));
  return 0;
}

int32_t RecordingMMXmppSink::OnSavedSessionsFetched(int32_t result,
                                                    const std::vector<Jvt::CStringW>& listOfSessionIds) {
  Record("OnSavedSessionsFetched", ScriptedArg(result) + "|" + ScriptedArg(listOfSessionIds));
  return 0;
}

int32_t RecordingMMXmppSink::OnSavedSessionsStored(int32_t result) {
  Record("OnSavedSessionsStored", ScriptedArg(result));
  return 0;
}

// Logs in the same form as OnSavedSessionsFetched, result then ids, so the slot name is what tells
// which of the two lists came back.
int32_t RecordingMMXmppSink::OnLastOpenedSessionsFetched(int32_t result,
                                                         const std::vector<Jvt::CStringW>& listOfSessionIds) {
  Record("OnLastOpenedSessionsFetched", ScriptedArg(result) + "|" + ScriptedArg(listOfSessionIds));
  return 0;
}

int32_t RecordingMMXmppSink::OnLastOpenedSessionsStored(int32_t result) {
  Record("OnLastOpenedSessionsStored", ScriptedArg(result));
  return 0;
}

int32_t RecordingMMXmppSink::OnSignatureSet(const Jvt::CStringW& requestId, int32_t result) {
  Record("OnSignatureSet", ScriptedArg(requestId) + "|" + ScriptedArg(result));
  return 0;
}

void RecordingMMXmppSink::OnMessageMarked(const Jvt::CStringW& requestId, int32_t result) {
  Record("OnMessageMarked", ScriptedArg(requestId) + "|" + ScriptedArg(result));
}

void RecordingMMXmppSink::OnMessageMarkPushed(const Jvt::CStringA& data) {
  Record("OnMessageMarkPushed", ScriptedArg(data));
}

// The two numbered relays carry unnamed values, so a test compares their position in the entry:
// value1 is the first part and value2 the second.
int32_t RecordingMMXmppSink::RelayToAppUtil19(int32_t value1, int32_t value2) {
  Record("RelayToAppUtil19", ScriptedArg(value1) + "|" + ScriptedArg(value2));
  return 0;
}

int32_t RecordingMMXmppSink::RelayToAppUtil20(int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                                              int32_t value5) {
  Record("RelayToAppUtil20", ScriptedArg(value1) + "|" + ScriptedArg(value2) + "|" + ScriptedArg(value3) + "|" +
                                 ScriptedArg(value4) + "|" + ScriptedArg(value5));
  return 0;
}

int32_t RecordingMMXmppSink::OnSubscriptionRequest(const Jvt::CStringW& jid, const Jvt::CStringW& requestText) {
  Record("OnSubscriptionRequest", ScriptedArg(jid) + "|" + ScriptedArg(requestText));
  return 0;
}

// A slot without arguments: the bare name is logged, so Count tells whether it was reached and
// ArgsOf gives one empty text per call.
int32_t RecordingMMXmppSink::XmppSink_Slot60() {
  Record("XmppSink_Slot60", "");
  return 0;
}

int32_t RecordingMMXmppSink::OnSubscriptionAccepted(const Jvt::CStringW& jid, const Jvt::CStringW& messageText) {
  Record("OnSubscriptionAccepted", ScriptedArg(jid) + "|" + ScriptedArg(messageText));
  return 0;
}

// The second word is logged even though its name says it is ignored, so a test can still pin down
// what the caller passes in that place.
int32_t RecordingMMXmppSink::OnSubscriptionAcceptedNotify(const Jvt::CStringW& jid, int32_t aWordThatIsIgnored) {
  Record("OnSubscriptionAcceptedNotify", ScriptedArg(jid) + "|" + ScriptedArg(aWordThatIsIgnored));
  return 0;
}

// The number stands between the two texts, so the entry has four parts in the order jid,
// messageText, value, text. The join adds no escaping of its own; a text that may contain "|" is
// better compared as a whole entry than split.
int32_t RecordingMMXmppSink::OnSubscriptionDenied(const Jvt::CStringW& jid, const Jvt::CStringW& messageText,
                                                  int64_t value, const Jvt::CStringW& text) {
  Record("OnSubscriptionDenied",
         ScriptedArg(jid) + "|" + ScriptedArg(messageText) + "|" + ScriptedArg(value) + "|" + ScriptedArg(text));
  return 0;
}

int32_t RecordingMMXmppSink::OnSubscriptionDeniedNotify(const Jvt::CStringW& jid, int32_t ignored1, int32_t ignored2) {
  Record("OnSubscriptionDeniedNotify", ScriptedArg(jid) + "|" + ScriptedArg(ignored1) + "|" + ScriptedArg(ignored2));
  return 0;
}

int32_t RecordingMMXmppSink::XmppSink_Slot65() {
  Record("XmppSink_Slot65", "");
  return 0;
}

// Both codes are logged side by side, code before subCode, so a test can tell apart failures that
// share the main code.
int32_t RecordingMMXmppSink::OnBuddyListOperationResult(const Jvt::CStringW& identifier, int32_t code,
                                                        int32_t subCode) {
  Record("OnBuddyListOperationResult", ScriptedArg(identifier) + "|" + ScriptedArg(code) + "|" + ScriptedArg(subCode));
  return 0;
}

// The resource has its own part in the entry, so changes of two devices of one JID can be told
// apart. The live flag comes last, after the whole presence item.
int32_t RecordingMMXmppSink::OnPresenceChange(const Jvt::CStringW& jid, const Jvt::CStringW& resource, int32_t presence,
                                              const tqn_xmpp::XmppPresenceItem& item, int32_t live) {
  Record("OnPresenceChange", ScriptedArg(jid) + "|" + ScriptedArg(resource) + "|" + ScriptedArg(presence) + "|" +
                                 ScriptedArg(item) + "|" + ScriptedArg(live));
  return 0;
}

// Looks the JID up exactly as given, with nothing trimmed: if knownBuddies holds "a@b", asking for
// "a@b/r" answers false. Every question is logged, including those answered false.
bool RecordingMMXmppSink::IsKnownBuddy(const Jvt::CStringW& jid) {
  Record("IsKnownBuddy", ScriptedArg(jid));
  return knownBuddies.count(jid) != 0;
}

int32_t RecordingMMXmppSink::OnAvailableAlert(const Jvt::CStringW& jid, const Jvt::CStringW& resource,
                                              int32_t fromServerFlag) {
  Record("OnAvailableAlert", ScriptedArg(jid) + "|" + ScriptedArg(resource) + "|" + ScriptedArg(fromServerFlag));
  return 0;
}

void RecordingMMXmppSink::NotifyRosterLoaded() { Record("NotifyRosterLoaded", ""); }

void RecordingMMXmppSink::HandleOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& items,
                                              std::vector<Jvt::CStringW>& outJids) {
  // The hook runs before the entry is written, unlike in MakeMessage, so calls it causes on this
  // sink are logged ahead of this one. Without a hook nobody is reported as processed.
  if (processOnline) {
    const std::vector<Jvt::CStringW> processed = processOnline(items);
    // Appended, so JIDs the caller had in the list already stay in front: a list with "x" and a
    // hook answering "y" ends as "x", "y", and the entry shows both.
    outJids.insert(outJids.end(), processed.begin(), processed.end());
  }
  Record("HandleOnlineBuddies", ScriptedArg(items) + "|" + ScriptedArg(outJids));
}

void RecordingMMXmppSink::ForwardIMManagerNotice(const IMManagerNotice_s& notice, int32_t value) {
  Record("ForwardIMManagerNotice", ScriptedArg(notice) + "|" + ScriptedArg(value));
}

void RecordingMMXmppSink::CheckBuddyGroupChanges(const std::vector<tqn_xmpp::BuddyGroupVersion>& records,
                                                 int32_t& outFetchAll, std::vector<Jvt::CStringW>& outGroupIds) {
  // The flag is overwritten while the ids are added to the caller's list, so calling twice with
  // the same list gives groupIdsToFetch twice. Both are filled before recording, so the entry
  // pairs the caller's versions with the script's verdict on them.
  outFetchAll = fetchAll;
  outGroupIds.insert(outGroupIds.end(), groupIdsToFetch.begin(), groupIdsToFetch.end());
  Record("CheckBuddyGroupChanges",
         ScriptedArg(records) + "|" + ScriptedArg(outFetchAll) + "|" + ScriptedArg(outGroupIds));
}

// Pages are not gathered: each one makes an entry of its own with its nextPageId, so a test of
// paging reads ArgsOf in order and checks that each page's id leads to the next.
void RecordingMMXmppSink::OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& items,
                                            const Jvt::CStringW& nextPageId, int32_t success, int32_t flag4) {
  Record("OnOrvaBuddyGroups",
         ScriptedArg(items) + "|" + ScriptedArg(nextPageId) + "|" + ScriptedArg(success) + "|" + ScriptedArg(flag4));
}

void RecordingMMXmppSink::OnOrvaBuddyGroupUpdated(int32_t type, const Jvt::CStringW& groupName,
                                                  int32_t& outNeedFullSync,
                                                  const std::vector<BuddyGroupMemberRecord_s>& members,
                                                  std::vector<Jvt::CStringW>& outGroupsToSync,
                                                  const Jvt::CStringW& version, std::vector<Jvt::CStringW>& outVersions,
                                                  int32_t removeConversations) {
  // The three out-parameters come from the script whatever type, group or members were passed, so
  // a test with several updates changes the fields between calls if the answers must differ. The
  // flag is replaced; the two lists are added to.
  outNeedFullSync = updateNeedsFetch;
  outGroupsToSync.insert(outGroupsToSync.end(), updateGroupIds.begin(), updateGroupIds.end());
  outVersions.insert(outVersions.end(), updateVersions.begin(), updateVersions.end());
  // Recorded after the answers are in, so outNeedFullSync, outGroupsToSync and outVersions appear
  // as the caller will see them, mixed with the inputs in parameter order: eight parts in all.
  Record("OnOrvaBuddyGroupUpdated", ScriptedArg(type) + "|" + ScriptedArg(groupName) + "|" +
                                        ScriptedArg(outNeedFullSync) + "|" + ScriptedArg(members) + "|" +
                                        ScriptedArg(outGroupsToSync) + "|" + ScriptedArg(version) + "|" +
                                        ScriptedArg(outVersions) + "|" + ScriptedArg(removeConversations));
}

int32_t RecordingMMXmppSink::OnBuddyAdded(const tqn_xmpp::XmppBuddy& item) {
  Record("OnBuddyAdded", ScriptedArg(item));
  return 0;
}

int32_t RecordingMMXmppSink::OnBuddyUpdated(const tqn_xmpp::XmppBuddy& item) {
  Record("OnBuddyUpdated", ScriptedArg(item));
  return 0;
}

// Does not touch knownBuddies: after a removal IsKnownBuddy still answers true for the JID until
// the test takes it out of the set itself.
int32_t RecordingMMXmppSink::HandleFriendRemoved(const Jvt::CStringW& jid, int32_t isTerminate) {
  Record("HandleFriendRemoved", ScriptedArg(jid) + "|" + ScriptedArg(isTerminate));
  return 0;
}

void RecordingMMXmppSink::HandleMyVcardUpdated() { Record("HandleMyVcardUpdated", ""); }

int32_t RecordingMMXmppSink::OnMobileBuddyUnregister(const Jvt::CStringW& jid, const Jvt::CStringW& resource) {
  Record("OnMobileBuddyUnregister", ScriptedArg(jid) + "|" + ScriptedArg(resource));
  return 0;
}

int32_t RecordingMMXmppSink::HandleUnregDeviceResult(const Jvt::CStringW& requestId, int32_t result) {
  Record("HandleUnregDeviceResult", ScriptedArg(requestId) + "|" + ScriptedArg(result));
  return 0;
}

// An empty device list is logged like any other, so a failed request and a successful one without
// devices differ by the result part in the middle.
void RecordingMMXmppSink::HandleGetDevicesDone(const Jvt::CStringW& requestId, int32_t result,
                                               const std::vector<tqn_xmpp::XmppDevice>& devices) {
  Record("HandleGetDevicesDone", ScriptedArg(requestId) + "|" + ScriptedArg(result) + "|" + ScriptedArg(devices));
}

void RecordingMMXmppSink::HandleKickoffDeviceDone(const Jvt::CStringW& requestId, int32_t result) {
  Record("HandleKickoffDeviceDone", ScriptedArg(requestId) + "|" + ScriptedArg(result));
}

int32_t RecordingMMXmppSink::NotifyBuddyVcardUpdated(const Jvt::CStringW& jid) {
  Record("NotifyBuddyVcardUpdated", ScriptedArg(jid));
  return 0;
}

void RecordingMMXmppSink::OnMUCGroupInfoSynced(const Jvt::CStringW& groupId) {
  Record("OnMUCGroupInfoSynced", ScriptedArg(groupId));
}

// The sent count arrives as text here and is logged as such, in the last of four parts. The
// earlier time stands third, right after the message's own server time.
void RecordingMMXmppSink::OnMessageSent(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTime,
                                        const Jvt::CStringW& previousTime, const Jvt::CStringW& sentCount) {
  Record("OnMessageSent", ScriptedArg(messageId) + "|" + ScriptedArg(serverTime) + "|" + ScriptedArg(previousTime) +
                              "|" + ScriptedArg(sentCount));
}

void RecordingMMXmppSink::OnMessageSendFailed(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  Record("OnMessageSendFailed", ScriptedArg(sessionId) + "|" + ScriptedArg(messageId));
}

// One scripted answer serves every message and session; a test that needs some messages read and
// others unread changes readOnServer between the calls.
int32_t RecordingMMXmppSink::IsMessageReadOnServer(const Jvt::CStringW& sessionId, IOrvaMessage* message) {
  Record("IsMessageReadOnServer", ScriptedArg(sessionId) + "|" + ScriptedArg(message));
  return readOnServer;
}

// The whole batch makes a single entry, so Count gives the number of notifications and not the
// number of sessions in them.
void RecordingMMXmppSink::OnInitSessionAckTimes(const std::vector<SessionAckTime_s>& acks) {
  Record("OnInitSessionAckTimes", ScriptedArg(acks));
}

void RecordingMMXmppSink::OnMsgEraseTimeFetched(const Jvt::CStringA& eraseTimeText) {
  Record("OnMsgEraseTimeFetched", ScriptedArg(eraseTimeText));
}

void RecordingMMXmppSink::UpdateSessionAckTime(const Jvt::CStringW& sessionId,
                                               const std::vector<Jvt::CStringW>& timeTexts) {
  Record("UpdateSessionAckTime", ScriptedArg(sessionId) + "|" + ScriptedArg(timeTexts));
}

void RecordingMMXmppSink::OnSessionResetUnreadCount(const Jvt::CStringW& sessionId,
                                                    const std::vector<Jvt::CStringW>& timeTexts, int32_t count) {
  Record("OnSessionResetUnreadCount", ScriptedArg(sessionId) + "|" + ScriptedArg(timeTexts) + "|" + ScriptedArg(count));
}

void RecordingMMXmppSink::HandleTempPresenceResult(const Jvt::CStringW& requestId, int32_t result) {
  Record("HandleTempPresenceResult", ScriptedArg(requestId) + "|" + ScriptedArg(result));
}

// Logged under a name of its own and with one part more than HandleTempPresenceResult, so a test
// can check which version of the request was answered.
void RecordingMMXmppSink::HandleTempPresenceV2Result(const Jvt::CStringW& requestId, int32_t result, int32_t value) {
  Record("HandleTempPresenceV2Result", ScriptedArg(requestId) + "|" + ScriptedArg(result) + "|" + ScriptedArg(value));
}

// The id is logged but not compared with anything: iqHandled decides for every response, so true
// claims responses this test never asked for as well.
bool RecordingMMXmppSink::HandleIQResponse(const Jvt::CStringW& iqId, int32_t value) {
  Record("HandleIQResponse", ScriptedArg(iqId) + "|" + ScriptedArg(value));
  return iqHandled;
}

// The data is logged as it arrived and not parsed, so a test can compare it with what it sent; the
// error stands in the middle, between the request id and the data.
void RecordingMMXmppSink::OnHistoryMessagesFetched(const Jvt::CStringW& requestId, int32_t error,
                                                   const Jvt::CStringA& data) {
  Record("OnHistoryMessagesFetched", ScriptedArg(requestId) + "|" + ScriptedArg(error) + "|" + ScriptedArg(data));
}

void RecordingMMXmppSink::OnLastHistoryMessageReceived(const Jvt::CStringW& historyIqId) {
  Record("OnLastHistoryMessageReceived", ScriptedArg(historyIqId));
}

void RecordingMMXmppSink::OnBlockedUsersFetched(const Jvt::CStringW& requestId, int32_t error,
                                                const std::vector<Jvt::CStringW>& jids) {
  Record("OnBlockedUsersFetched", ScriptedArg(requestId) + "|" + ScriptedArg(error) + "|" + ScriptedArg(jids));
}

void RecordingMMXmppSink::OnUsersBlocked(const Jvt::CStringW& requestId, int32_t error) {
  Record("OnUsersBlocked", ScriptedArg(requestId) + "|" + ScriptedArg(error));
}

// One slot serves both directions. The unblock flag in the last part is what separates a push that
// blocks these JIDs from one that releases them.
void RecordingMMXmppSink::OnBlockedUsersPushed(const std::vector<Jvt::CStringW>& jids, int32_t unblock) {
  Record("OnBlockedUsersPushed", ScriptedArg(jids) + "|" + ScriptedArg(unblock));
}

void RecordingMMXmppSink::OnRenewXMSSecret(const Jvt::CStringA& secret, int64_t expiry) {
  Record("OnRenewXMSSecret", ScriptedArg(secret) + "|" + ScriptedArg(expiry));
}

void RecordingMMXmppSink::OnGetContactsPresence(const Jvt::CStringW& requestId,
                                                const std::vector<tqn_xmpp::XmppPresenceItem>& answered) {
  Record("OnGetContactsPresence", ScriptedArg(requestId) + "|" + ScriptedArg(answered));
}

// Takes the same arguments as OnGetContactsPresence, but the recorded name differs from its start,
// so entries of the two kinds of answer are never counted together.
void RecordingMMXmppSink::On_TPV2_GetContactsPresenceV2(const Jvt::CStringW& requestId,
                                                        const std::vector<tqn_xmpp::XmppPresenceItem>& answered) {
  Record("On_TPV2_GetContactsPresenceV2", ScriptedArg(requestId) + "|" + ScriptedArg(answered));
}

void RecordingMMXmppSink::HandlePrivateStorePush(const tqn_xmpp::PrivateStorePush& push) {
  Record("HandlePrivateStorePush", ScriptedArg(push));
}

void RecordingMMXmppSink::HandleHistoryEraseTime(const Jvt::CStringW& requestId, int32_t result,
                                                 const Jvt::CStringA& eraseTime) {
  Record("HandleHistoryEraseTime", ScriptedArg(requestId) + "|" + ScriptedArg(result) + "|" + ScriptedArg(eraseTime));
}

// The token comes last in the entry, after the rooms, although it belongs to the request as a
// whole; a test that follows pages reads it from the end.
void RecordingMMXmppSink::HandlePublicRoomList(const Jvt::CStringW& requestId, int32_t result,
                                               const std::vector<tqn_xmpp::XmppGroupInfo>& rooms,
                                               const Jvt::CStringW& token) {
  Record("HandlePublicRoomList",
         ScriptedArg(requestId) + "|" + ScriptedArg(result) + "|" + ScriptedArg(rooms) + "|" + ScriptedArg(token));
}

// Gives no request id: outRequestId stays as the caller had it and the answer is 0. A test cannot
// get a matching completion from this double and has to drive OnHistoryMessagesFetched with an id
// of its own.
int32_t RecordingMMXmppSink::MicroService_FetchAllRecentHistoryMessage(Jvt::CStringW& outRequestId) {
  Record("MicroService_FetchAllRecentHistoryMessage", ScriptedArg(outRequestId));
  return 0;
}

void RecordingMMXmppSink::AddGiphyInfo(const IMMessageData& item) { Record("AddGiphyInfo", ScriptedArg(item)); }

void RecordingMMXmppSink::OnMessageError(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) {
  Record("OnMessageError", ScriptedArg(sessionId) + "|" + ScriptedArg(record));
}

void RecordingMMXmppSink::OnRecentChatReady() { Record("OnRecentChatReady", ""); }

void RecordingMMXmppSink::OnStarSessionReady() { Record("OnStarSessionReady", ""); }

// Only logged; no list is kept, so the same message added twice makes two entries, which lets a
// test catch a repeated retry.
void RecordingMMXmppSink::AddMessageToRetryList(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  Record("AddMessageToRetryList", ScriptedArg(sessionId) + "|" + ScriptedArg(messageId));
}

void RecordingMMXmppSink::OnQueryAvailableAlertBuddyAll(const std::vector<AvailableAlertEntry_s>& alerts,
                                                        int32_t failed) {
  Record("OnQueryAvailableAlertBuddyAll", ScriptedArg(alerts) + "|" + ScriptedArg(failed));
}

// The expiry is only logged and no timer is started, so an alert never runs out by itself here.
// fromOtherResource shows whether the change came from this session or another one, and the result
// stands last.
void RecordingMMXmppSink::OnAddAvailableAlertBuddy(const Jvt::CStringW& jid, Jvt::Time expiry,
                                                   int32_t fromOtherResource, int32_t result) {
  Record("OnAddAvailableAlertBuddy", ScriptedArg(jid) + "|" + ScriptedArg(expiry) + "|" +
                                         ScriptedArg(fromOtherResource) + "|" + ScriptedArg(result));
}

// Has the same parts as OnAddAvailableAlertBuddy except the expiry, so the result is the third
// part here and the fourth there.
void RecordingMMXmppSink::OnRemoveAvailableAlertBuddy(const Jvt::CStringW& jid, int32_t fromOtherResource,
                                                      int32_t result) {
  Record("OnRemoveAvailableAlertBuddy",
         ScriptedArg(jid) + "|" + ScriptedArg(fromOtherResource) + "|" + ScriptedArg(result));
}

}  // namespace ns_orva_messager::testing

/*
 * Lets a test follow the messenger's inner calls as text and choose which of them run for real.
 * The usual override appends a line to calls and then runs the base method, runs it only when a
 * switch is on, or answers from a public field. Some differ: the history request and the action
 * handlers add a line only when they do not run the base, and the vCard callbacks write to
 * vcardEvents instead. Switches are read on every call, so a test may flip them midway, but those
 * shared by several methods should stay put while a request is open.
 */
#include "kestrinptappmodule/mmessager/testing/TestMessenger.h"

#include "kestrinptappmodule/mmessager/MMOrvaFile.h"

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMSessionHelperInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedArgs.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

// The factory is chosen in the initializer because the base constructor needs it; null picks the
// production members. Virtual calls made while the base is being built do not reach the overrides
// here, so they leave no lines.
TestMessenger::TestMessenger(COrvaMessengerMemberFactory* members)
    : COrvaMessenger(members != nullptr ? members : ProductionMessengerMemberFactory()) {}

TestMessenger::~TestMessenger() = default;

// Compares whole lines, arguments included: after an upload of "a.txt", count("FS_UploadFile") is
// 0 and count("FS_UploadFile(a.txt)") is 1.
int TestMessenger::count(const std::string& name) const {
  int n = 0;
  for (const std::string& c : calls) n += c == name ? 1 : 0;
  return n;
}

void TestMessenger::NotifyBuddyAccountStatus(const Jvt::CStringW& jid, int32_t status) {
  // Logged before the base runs, so events that the base raises in turn come after this line.
  vcardEvents.push_back("account " + plat::text::wide_to_utf8(std::wstring(jid.view())) + " " + std::to_string(status));
  COrvaMessenger::NotifyBuddyAccountStatus(jid, status);
}

void TestMessenger::OnFetchVCardResult(const tqn_xmpp::VCardInfo_s& vcard, int32_t result) {
  std::string line = "result " + plat::text::wide_to_utf8(std::wstring(vcard.fields[0].view())) + " " + std::to_string(result);
  // The part after the slash appears only when fields[13] is set: "result a 0" without it, "result
  // a 0/b" with it.
  if (!vcard.fields[13].IsEmpty()) line += "/" + plat::text::wide_to_utf8(std::wstring(vcard.fields[13].view()));
  vcardEvents.push_back(line);
  COrvaMessenger::OnFetchVCardResult(vcard, result);
}

int32_t TestMessenger::StartSignOn(int32_t manual, int32_t* outFlag) {
  calls.push_back("StartSignOn(" + std::to_string(manual) + ")");
  // The line above is added in both modes, so a count of sign-ons does not depend on realSignOn.
  if (realSignOn) return COrvaMessenger::StartSignOn(manual, outFlag);
  // The scripted answer reports 0 through the optional flag, whatever signOnResult is.
  if (outFlag != nullptr) *outFlag = 0;
  return signOnResult;
}

bool TestMessenger::IsConnectionGood() {
  calls.push_back("IsConnectionGood");
  return connectionGood;
}

KV_webservice::IKVWebServiceRequestRunner* TestMessenger::GetXMSRequestChannel() {
  calls.push_back("GetXMSRequestChannel");
  return xmsChannel;
}

bool TestMessenger::InsertMessageAndNotify(IOrvaMessage* message, int32_t& outSessionListChanged, int32_t value) {
  calls.push_back("InsertMessageAndNotify");
  // Cleared before the refusal check, so a refused insert reports an unchanged session list and
  // not a leftover value.
  outSessionListChanged = 0;
  if (refuseInsert) return false;
  return COrvaMessenger::InsertMessageAndNotify(message, outSessionListChanged, value);
}

int32_t TestMessenger::FS_UploadFile(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) {
  calls.push_back("FS_UploadFile(" + plat::text::wide_to_utf8(upload.filePath.view()) + ")");
  uploads.push_back(upload);
  // With the real storage on, refuseUpload has no effect, because the base answers first.
  if (realFileStorage) return COrvaMessenger::FS_UploadFile(upload, outRequestId);
  if (refuseUpload) return 0;
  // The number is the size of uploads, which counts refused ones too: one refused and then one
  // accepted upload gives "up-2".
  outRequestId = Jvt::CStringW((L"up-" + std::to_wstring(uploads.size())).c_str());
  return 1;
}

int32_t TestMessenger::DoShareFile(IOrvaFile* file, const std::vector<Jvt::CStringW>&, Jvt::CStringW& outRequestId) {
  // The file is read for the log line before any check, so callers must pass one. The recipients
  // are not part of the text.
  calls.push_back("DoShareFile(" + plat::text::wide_to_utf8(file->GetWebFileId().view()) + ")");
  if (refuseShare) return 0;
  // Numbered by the length of the whole log, this call included: after two other lines the id is
  // "share-3". Clearing calls between two shares can therefore make an id come up twice.
  outRequestId = Jvt::CStringW((L"share-" + std::to_wstring(calls.size())).c_str());
  return 1;
}

int32_t TestMessenger::DoShareSticker(const StickerItem_s& sticker, const Jvt::CStringW&, Jvt::CStringW& outRequestId) {
  calls.push_back("DoShareSticker(" + plat::text::wide_to_utf8(sticker.fileId.view()) + ")");
  if (refuseShare) return 0;
  // Uses the same numbering as DoShareFile, so a file share and a sticker share in one uncleared
  // log get different ids.
  outRequestId = Jvt::CStringW((L"share-" + std::to_wstring(calls.size())).c_str());
  return 1;
}

int32_t TestMessenger::E2E_DecodeReceivedMessage(IOrvaMessage* message, int32_t& outNeedWait) {
  calls.push_back("E2E_DecodeReceivedMessage");
  // This switch also governs E2E_DequeNoKeyMessage and E2Ev2_KeyResponsed, so decoding, waiting
  // for a key and the key's arrival are either all real or all scripted.
  if (realE2EReceive) return COrvaMessenger::E2E_DecodeReceivedMessage(message, outNeedWait);
  outNeedWait = decodeNeedWait;
  return decodeResult;
}

int32_t TestMessenger::E2E_DequeNoKeyMessage(IOrvaMessage* message) {
  calls.push_back("E2E_DequeNoKeyMessage");
  if (realE2EReceive) return COrvaMessenger::E2E_DequeNoKeyMessage(message);
  return 0;
}

int32_t TestMessenger::GenerateMyNoteSession() {
  calls.push_back("GenerateMyNoteSession");
  return 1;
}

int32_t TestMessenger::StarFavoriteBuddies() {
  calls.push_back("StarFavoriteBuddies");
  return 1;
}

void TestMessenger::ApplyPendingRecentChatSettings() { calls.push_back("ApplyPendingRecentChatSettings"); }
void TestMessenger::OnRecentChatReady() { calls.push_back("OnRecentChatReady"); }
void TestMessenger::OnStarSessionReady() { calls.push_back("OnStarSessionReady"); }
void TestMessenger::HandlePendingSyncGroupInfoList() {
  calls.push_back("HandlePendingSyncGroupInfoList");
  // The line shows that the step was reached, even when the queue itself is left alone.
  if (realGroupInfoQueue) COrvaMessenger::HandlePendingSyncGroupInfoList();
}
void TestMessenger::ClearAvailableAlertList() {
  calls.push_back("ClearAvailableAlertList");
  // One switch covers clearing, syncing and querying the alerts, so the three work on the same
  // real state or not at all.
  if (realAlerts) COrvaMessenger::ClearAvailableAlertList();
}
void TestMessenger::SyncAvailableAlertBuddyList() {
  calls.push_back("SyncAvailableAlertBuddyList");
  if (realAlerts) COrvaMessenger::SyncAvailableAlertBuddyList();
}

int32_t TestMessenger::GetCachedBuddyGroupVersions(std::vector<tqn_xmpp::BuddyGroupVersion>& outList, int32_t flag) {
  calls.push_back("GetCachedBuddyGroupVersions(" + std::to_string(flag) + ")");
  // Appends to the list, so entries the caller already had stay in front. The flag is logged but
  // does not filter anything.
  outList.insert(outList.end(), cachedBuddyGroupVersions.begin(), cachedBuddyGroupVersions.end());
  return 1;
}

void TestMessenger::OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& items, const Jvt::CStringW& nextPageId,
                                      int32_t success, int32_t flag4) {
  // Only the item count and success are in the text: two items with success 1 give
  // "OnOrvaBuddyGroups(2,1)". The page id and flag4 are seen by the base alone.
  calls.push_back("OnOrvaBuddyGroups(" + std::to_string(items.size()) + "," + std::to_string(success) + ")");
  if (realRoster) COrvaMessenger::OnOrvaBuddyGroups(items, nextPageId, success, flag4);
}

int32_t TestMessenger::SetSessionStar(const Jvt::CStringW& sessionId, int32_t starFlag) {
  calls.push_back("SetSessionStar(" + plat::text::wide_to_utf8(sessionId.GetString()) + "," + std::to_string(starFlag) + ")");
  return 1;
}

// Decides from the request alone, without the base and without a log line.
bool TestMessenger::E2Ev2_ShouldGenImagePreview(const SendMessageRequest_s& request) {
  const bool picture = request.type == 1 || request.type == 5 || request.type == 6;
  // The length limit is inclusive: 61440 bytes pass, 61441 do not, and neither does a null or
  // empty preview.
  return picture && request.previewData != nullptr && request.previewLength > 0 && request.previewLength <= 61440;
}

IMessengerE2EDBAPI* TestMessenger::E2E_GetDBAPI() {
  // Hands out the messenger's own data member, so the E2E steps and the rest of the messenger work
  // on one data model.
  return member_as<COrvaMessengerData>(MessengerMember::MessengerData);
}

int32_t TestMessenger::E2Ev2_KeyResponsed(const Jvt::CStringW& keyId, int32_t success, const Jvt::CStringW& sessionId,
                                          int32_t noReceiver) {
  calls.push_back("E2Ev2_KeyResponsed(" + plat::text::wide_to_utf8(keyId.GetString()) + "," + std::to_string(success) +
                  "," + plat::text::wide_to_utf8(sessionId.GetString()) + "," + std::to_string(noReceiver) + ")");
  if (realE2EReceive) return COrvaMessenger::E2Ev2_KeyResponsed(keyId, success, sessionId, noReceiver);
  return 1;
}

int32_t TestMessenger::NotifySessionAsActive(const Jvt::CStringW& sessionId) {
  calls.push_back("NotifySessionAsActive(" + plat::text::wide_to_utf8(sessionId.GetString()) + ")");
  return 1;
}

bool TestMessenger::SetRecentChat(const Jvt::CStringW& sessionId, int32_t addFlag) {
  calls.push_back("SetRecentChat(" + plat::text::wide_to_utf8(sessionId.GetString()) + "," + std::to_string(addFlag) + ")");
  return true;
}

int32_t TestMessenger::SendHistoryRequest(const HistoryRequest_s& request, Jvt::CStringW& outRequestId) {
  // Checked before logging, so a real request leaves neither a line nor an entry in
  // historyRequests.
  if (realHistoryRequests) return COrvaMessenger::SendHistoryRequest(request, outRequestId);
  calls.push_back("SendHistoryRequest(" + std::to_string(request.kind) + ")");
  historyRequests.push_back(request);
  outRequestId = Jvt::CStringW(plat::text::utf8_to_wide("history-" + std::to_string(historyRequests.size())).c_str());
  // This 0 comes with a filled id, unlike the 0 of the upload and download overrides, which marks
  // a refusal.
  return 0;
}

void TestMessenger::HandleSessionOfflineMessageStatus(IOrvaMessage*) {
  calls.push_back("HandleSessionOfflineMessageStatus");
}

int32_t TestMessenger::FS_DownloadFile(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) {
  calls.push_back("FS_DownloadFile(" + plat::text::wide_to_utf8(download.webFileId.view()) + ")");
  downloads.push_back(download);
  if (realFileStorage) return COrvaMessenger::FS_DownloadFile(download, outRequestId);
  if (refuseDownload) return 0;
  // Has its own counter, which moves only on acceptance: one refused and then one accepted
  // download gives "down-1", although downloads then holds two entries.
  outRequestId = Jvt::CStringW((L"down-" + std::to_wstring(++downloadRequests)).c_str());
  return 1;
}

int32_t TestMessenger::CancelRequest(const Jvt::CStringW& requestId, int32_t reason) {
  calls.push_back("CancelRequest(" + plat::text::wide_to_utf8(requestId.view()) + "," + std::to_string(reason) + ")");
  // Follows the same switch as upload and download, so an id goes back to the side that issued it.
  if (realFileStorage) return COrvaMessenger::CancelRequest(requestId, reason);
  return 1;
}

void TestMessenger::SaveDecodedPreview(const std::vector<uint8_t>& previewBytes, IOrvaMessage* message,
                                      int32_t continueAutoDownload) {
  // Logs the number of preview bytes, not their content; a test of the content has to look at what
  // the base stored.
  calls.push_back("SaveDecodedPreview(" + std::to_string(previewBytes.size()) + "," +
                  std::to_string(continueAutoDownload) + ")");
  if (realPreviewStore) COrvaMessenger::SaveDecodedPreview(previewBytes, message, continueAutoDownload);
}

void TestMessenger::PreparePreviewDownload(IOrvaMessage* message) {
  // A null message is logged with empty parentheses instead of being read for its id.
  calls.push_back("PreparePreviewDownload(" +
                  (message != nullptr ? plat::text::wide_to_utf8(message->GetMessageID().view()) : std::string()) + ")");
  if (realPreviewDownload) COrvaMessenger::PreparePreviewDownload(message);
}

bool TestMessenger::OnDownloadGIFFromGiphyByUrl(const Jvt::CStringW& requestId, int32_t result) {
  calls.push_back("OnDownloadGIFFromGiphyByUrl(" + plat::text::wide_to_utf8(requestId.view()) + "," +
                  std::to_string(result) + ")");
  // Only looks the id up, so asking again about the same one gives the same answer, and result
  // does not matter.
  return gifDownloads.count(requestId) != 0;
}

void TestMessenger::SyncSavedSessionsTick(Jvt::Time) { calls.push_back("SyncSavedSessionsTick"); }
void TestMessenger::SyncBlockListTick(Jvt::Time) { calls.push_back("SyncBlockListTick"); }
void TestMessenger::FetchMsgEraseTimeTick() {
  calls.push_back("FetchMsgEraseTimeTick");
  // The roster switch also covers the buddy groups, the outdated-history tick, the presence check
  // and the account list, so turning it on for one makes all of them real.
  if (realRoster) COrvaMessenger::FetchMsgEraseTimeTick();
}
void TestMessenger::DeleteOutdatedHistoryTick() {
  calls.push_back("DeleteOutdatedHistoryTick");
  if (realRoster) COrvaMessenger::DeleteOutdatedHistoryTick();
}
int32_t TestMessenger::DeleteOutdatedHistory(const Jvt::CStringW& eraseTimeText) {
  // The base runs first because its answer is part of the record. This goes to outdatedDeletions
  // and adds no line to calls, in every mode.
  const int32_t answer = COrvaMessenger::DeleteOutdatedHistory(eraseTimeText);
  outdatedDeletions.emplace_back(eraseTimeText, answer);
  return answer;
}
void TestMessenger::CheckWillExpirePresence() {
  calls.push_back("CheckWillExpirePresence");
  if (realRoster) COrvaMessenger::CheckWillExpirePresence();
}
void TestMessenger::ContactCacheTimerTick() { calls.push_back("ContactCacheTimerTick"); }
void TestMessenger::RecentChatsHeartbeat() { calls.push_back("RecentChatsHeartbeat"); }
void TestMessenger::RunIMDataDeferredStore() { calls.push_back("RunIMDataDeferredStore"); }
int32_t TestMessenger::MicroService_QueryAvailableAlert(Jvt::CStringW& outRequestId, const Jvt::CStringW& jid) {
  calls.push_back("MicroService_QueryAvailableAlert");
  if (realAlerts) return COrvaMessenger::MicroService_QueryAvailableAlert(outRequestId, jid);
  // An answer of 0 leaves the caller's request id as it was.
  if (alertQueryResult != 0) outRequestId = alertQueryRequestId;
  return alertQueryResult;
}
bool TestMessenger::IsPendingSyncGroupInfoDue() {
  calls.push_back("IsPendingSyncGroupInfoDue");
  // Shares its switch with HandlePendingSyncGroupInfoList, so the question whether work is due and
  // the work itself refer to the same queue.
  return realGroupInfoQueue ? COrvaMessenger::IsPendingSyncGroupInfoDue() : pendingGroupInfoDue;
}
void TestMessenger::UpdateMyAccountList() {
  calls.push_back("UpdateMyAccountList");
  if (realRoster) COrvaMessenger::UpdateMyAccountList();
}
// Adds no line, so the log does not depend on how often the setting is read.
int32_t TestMessenger::GetProfileOption10000000() { return e2eSetting; }
void TestMessenger::OnDownloadByUrlProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete,
                                           int64_t bitsPerSecond) {
  calls.push_back("OnDownloadByUrlProgress");
  COrvaMessenger::OnDownloadByUrlProgress(requestId, ratio, complete, bitsPerSecond);
}

int32_t TestMessenger::GetServer(Jvt::CStringW& outServer, int32_t& outPort) {
  // xmppLogin scripts the server, the JID and token, the resource and the presence together; until
  // it is set, the base answers all four.
  if (!xmppLogin) return COrvaMessenger::GetServer(outServer, outPort);
  outServer = xmppLogin->server;
  outPort = xmppLogin->port;
  return 1;
}

int32_t TestMessenger::GetMyJidAndToken(Jvt::CStringW& outMyJid, Jvt::CStringW& outToken) {
  if (!xmppLogin) return COrvaMessenger::GetMyJidAndToken(outMyJid, outToken);
  outMyJid = xmppLogin->myJid;
  outToken = xmppLogin->token;
  return 1;
}

Jvt::CStringW TestMessenger::GetMyResource() {
  // An empty scripted resource counts as not set, so a test can script the login and still get the
  // base's resource.
  if (!xmppLogin || xmppLogin->resource.IsEmpty()) return COrvaMessenger::GetMyResource();
  return xmppLogin->resource;
}

tqn_xmpp::PresenceRecord& TestMessenger::CalcPresence(tqn_xmpp::PresenceRecord& outPresence) {
  if (!xmppLogin) return COrvaMessenger::CalcPresence(outPresence);
  // Copied into the caller's record, so later changes to that record do not reach the script.
  outPresence = xmppLogin->presence;
  return outPresence;
}

void TestMessenger::NotifyConnectStarting() {
  // Logged ahead of the base, so lines for the calls it makes in turn follow this one.
  calls.push_back("NotifyConnectStarting");
  COrvaMessenger::NotifyConnectStarting();
}

int32_t TestMessenger::OnConnectReturn(int32_t error, Jvt::Time serverTime, const Jvt::CStringA& secret) {
  // The text holds the error code only; the secret is passed on but kept out of the log.
  calls.push_back("OnConnectReturn(" + std::to_string(error) + ")");
  return COrvaMessenger::OnConnectReturn(error, serverTime, secret);
}

void TestMessenger::RecordOutgoingBuddyRequest(const Jvt::CStringW& jid, const PeerBuddyInfo_s& peer) {
  // Recorded without running the base, so a test sees the request here and not in the messenger's
  // stored state.
  calls.push_back("RecordOutgoingBuddyRequest(" + plat::text::wide_to_utf8(jid.GetString()) + "," +
                  plat::text::wide_to_utf8(peer.peerName.GetString()) + "," +
                  plat::text::wide_to_utf8(peer.peerEmail.GetString()) + ")");
}

void TestMessenger::RemovePendingBuddy(const Jvt::CStringW& jid) {
  calls.push_back("RemovePendingBuddy(" + plat::text::wide_to_utf8(jid.GetString()) + ")");
}

int32_t TestMessenger::SetNewRequestFlag(int32_t word) {
  calls.push_back("SetNewRequestFlag(" + std::to_string(word) + ")");
  return 1;
}

int32_t TestMessenger::SendSubscriptionSyncAction(const SubscriptionSyncParam_s& param) {
  calls.push_back("SendSubscriptionSyncAction(" + std::to_string(param.kind) + "," +
                  plat::text::wide_to_utf8(param.text1.GetString()) + "," +
                  plat::text::wide_to_utf8(param.text2.GetString()) + "," +
                  plat::text::wide_to_utf8(param.text3.GetString()) + ")");
  // Without the wiring the action is only logged and answered with 1.
  if (!wireSubscriptionSync) return 1;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(MessengerMember::XmppWrapper);
  // The null test has to come before the connection question. An action of kind 0 or one without a
  // connection stays here and also gives 1; a return of 0 means it was handed to the wrapper.
  if (wrapper == nullptr || param.kind == 0 || wrapper->IsXmppConnected() == 0) return 1;
  tqn_xmpp::SubscriptionSyncPart part;
  part.kind = param.kind;
  part.text1 = param.text1;
  part.text2 = param.text2;
  part.text3 = param.text3;
  wrapper->SendSubSyncAction(part, GetMyJid(), member_as<COrvaMessengerData>(MessengerMember::MessengerData));
  return 0;
}

int32_t TestMessenger::SubscriptionSyncActionRcvd(const Jvt::CStringW& sessionId,
                                                  const tqn_xmpp::XmppMessageData& record) {
  // Without the wiring the base handles the record and no line is added.
  if (!wireSubscriptionSync) return COrvaMessenger::SubscriptionSyncActionRcvd(sessionId, record);
  calls.push_back("SubscriptionSyncActionRcvd(" + std::to_string(record.subscriptionSync.kind) + ")");
  // Skips the base and passes the action on with the current time. If recordActionHandlers is on
  // as well, kind 3 gives two lines: "SubscriptionSyncActionRcvd(3)", then
  // "OnSubscriptionSync(3)".
  return OnSubscriptionSync(record.subscriptionSync, Jvt::Time::MM_Now());
}

int32_t TestMessenger::OnSubscriptionSync(const tqn_xmpp::SubscriptionSyncPart& action, Jvt::Time actionTime) {
  // Works the other way round from the real switches: on means log and answer actionHandlerResult,
  // off means run the base with no line. The handlers below follow the same rule.
  if (!recordActionHandlers) return COrvaMessenger::OnSubscriptionSync(action, actionTime);
  // The time goes into a field and not into the text, so the line compares equal whatever the
  // clock says.
  lastSubscriptionSyncTime = actionTime;
  calls.push_back("OnSubscriptionSync(" + std::to_string(action.kind) + ")");
  return actionHandlerResult;
}

int32_t TestMessenger::OnFileStatusSync(const Jvt::CStringW& sessionId, const tqn_xmpp::FileNotifyParam& fileStatus) {
  if (!recordActionHandlers) return COrvaMessenger::OnFileStatusSync(sessionId, fileStatus);
  calls.push_back("OnFileStatusSync(" + ScriptedArg(sessionId) + "," + std::to_string(fileStatus.kind) + ")");
  return actionHandlerResult;
}

int32_t TestMessenger::OnLinkPreviewNotify(const Jvt::CStringW& sessionId, const Jvt::CStringW& previewJson) {
  if (!recordActionHandlers) return COrvaMessenger::OnLinkPreviewNotify(sessionId, previewJson);
  calls.push_back("OnLinkPreviewNotify(" + ScriptedArg(sessionId) + ")");
  return actionHandlerResult;
}

int32_t TestMessenger::OnLinkPreviewNotify(const Jvt::CStringW& metaInfoJson) {
  if (!recordActionHandlers) return COrvaMessenger::OnLinkPreviewNotify(metaInfoJson);
  // Logged under another name than the overload with a session id, so the two can be told apart in
  // calls.
  calls.push_back("OnLinkPreviewMeta");
  return actionHandlerResult;
}

int32_t TestMessenger::OnRevokeMessageRequest(const tqn_xmpp::RevokeMessageInfo* revoke, int32_t offline,
                                              int32_t businessPartner) {
  if (!recordActionHandlers) return COrvaMessenger::OnRevokeMessageRequest(revoke, offline, businessPartner);
  // A null request is logged with an empty message id, so the recording path does not read through
  // the pointer.
  calls.push_back("OnRevokeMessageRequest(" + ScriptedArg(revoke != nullptr ? revoke->messageId : Jvt::CStringW()) +
                  "," + std::to_string(offline) + "," + std::to_string(businessPartner) + ")");
  return actionHandlerResult;
}

int32_t TestMessenger::OnEditMessageRequest(const tqn_xmpp::EditMessageInfo* edit) {
  if (!recordActionHandlers) return COrvaMessenger::OnEditMessageRequest(edit);
  calls.push_back("OnEditMessageRequest(" + ScriptedArg(edit != nullptr ? edit->messageId : Jvt::CStringW()) + ")");
  return actionHandlerResult;
}

int32_t TestMessenger::OnAtMessageRequest(const tqn_xmpp::AtMessageInfo& info) {
  if (!recordActionHandlers) return COrvaMessenger::OnAtMessageRequest(info);
  // Only the session id is in the text, so two requests for one session give equal lines.
  calls.push_back("OnAtMessageRequest(" + ScriptedArg(info.sessionId) + ")");
  return actionHandlerResult;
}

}  // namespace ns_orva_messager::testing

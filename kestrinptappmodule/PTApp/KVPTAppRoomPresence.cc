// The room's requests about itself: the answer to a remote-control request, the pairing code,
// the room sign-in, the SIP phone's state, digital-signage downloads, a meeting's details and
// the switch to another service cluster. Each is a request object the web-service module runs;
// its completion here handles the answer and releases the request.
//
// The request fields used (the records are the web side's):
//   remote-control answer: text1 the request id, value1 the result code, value2 and text2 the
//     record's further values, fields, flag;
//   pairing code: text1 the address, room the room-device record; the answer's text2 is the
//     pairing code, value its lifetime in seconds;
//   signage download: url, localPath, numbers, resume;
//   meeting details: texts[0] the number, texts[1] the marker, texts[2] and texts[3] the two
//     texts; the answer's details;
//   cluster switch: narrow1 the new cluster, texts1[0] the user id, texts1[1] the login token
//     (a secret); the answer's texts2[0] the user token, texts2[1] the push-notification
//     address and texts3[0] the XMPP token (secrets).
#include <memory>
#include <new>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEmit.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/LogSafeText.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/push_records.h"
#include "outside/websvc/room_web.h"

namespace {

constexpr wchar_t kSection[] = L"OrvaChat";
// GetMeetingDetail writes this into the request and OnGetMeetingDetailDone compares against it, so
// both must use the same constant.
constexpr wchar_t kInvitationMarker[] = L"invitation";

// OrvaPresence_Login leaves these three states alone and moves other states to 4.
bool IsSignedInState(int state) { return state == 5 || state == 6 || state == 7; }

}  // namespace

// Follows the pattern of the request methods below: create the request with its completion, fill
// its fields, then emit it. An answer of 1 means that the request was accepted, not that the
// server has replied; the reply arrives in OnResponseRemoteControlRequestDone.
int CKVPTApp::OrvaPresence_ResponseToRemoteControl(
    const KV_webservice::RemoteControlResponse& response) {
  if (m_KVWebService == nullptr) return 0;
  // The non-throwing new gives null when memory runs out, which the next check turns into an
  // answer of 0.
  std::unique_ptr<MyResponseRemoteControlRequest> request(new (std::nothrow)
      MyResponseRemoteControlRequest(this, &CKVPTApp::OnResponseRemoteControlRequestDone));
  if (request == nullptr) return 0;
  request->text1 = response.requestId;
  request->value1 = response.resultCode;
  request->value2 = response.value;
  request->text2 = response.text;
  request->fields = response.fields;
  request->flag = response.flag;
  // Ownership leaves this method with the move, so the request is reached through the returned
  // pointer from here on and the local one must not be used.
  if (auto* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::OrvaPresence_ResponseToRemoteControl] Emit request:"
               << accepted->requestId << " RC Request ID:" << response.requestId
               << " Result code:" << response.resultCode;
    return 1;
  }
  JVT_LOG(1) << "[CKVPTApp::OrvaPresence_ResponseToRemoteControl] Failed to emit request";
  return 0;
}

void CKVPTApp::OnResponseRemoteControlRequestDone(KV_webservice::ResponseToRemoteControl* request) {
  if (request == nullptr) return;
  // Taking ownership first frees the request on each way out, after the log has read its fields.
  std::unique_ptr<KV_webservice::ResponseToRemoteControl> owned(request);
  // Two ids meet here: requestId belongs to our own web request, while text1 still holds the id of
  // the remote-control request being answered.
  JVT_LOG(1) << "[CKVPTApp::OnResponseRemoteControlRequestDone] return:" << request->resultCode
             << " Request ID:" << request->requestId << " RC Request ID:" << request->text1;
}

// Asks for a pairing code for a room device at an address built from three parts. With prefix
// "room", a service text of "X" and number 5, the address is "roomX:5". The code itself comes
// through OnQueryPairingCodeDone; the output id lets the caller recognise its request and is
// written on success only.
int CKVPTApp::OrvaPresence_QueryPairingCode(const Jvt::CStringW& addressPrefix, int32_t number,
                                            const KV_webservice::RoomSettingFields& device,
                                            Jvt::CStringW* requestId) {
  if (m_KVWebService == nullptr) return 0;
  std::unique_ptr<MyQueryPairingCodeRequest> request(
      new (std::nothrow) MyQueryPairingCodeRequest(this, &CKVPTApp::OnQueryPairingCodeDone));
  if (request == nullptr) return 0;
  Jvt::CStringW address = addressPrefix;
  address += GetWebServiceText76();
  address += L":";
  address += Jvt::UTF8ToWide(std::to_string(number));
  JVT_LOG(1) << "[CKVPTApp::OrvaPresence_QueryPairingCode] address:" << address;
  request->text1 = address;
  request->room = device;
  // Adds one bit and keeps the others the request was created with.
  request->flags |= 2u;
  if (auto* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::OrvaPresence_QueryPairingCode] Emit request:"
               << accepted->requestId;
    if (requestId != nullptr) *requestId = accepted->requestId;
    return 1;
  }
  JVT_LOG(1) << "[CKVPTApp::OrvaPresence_QueryPairingCode] Failed to emit request";
  return 0;
}

void CKVPTApp::OnQueryPairingCodeDone(KV_webservice::QRSetup_QueryParingCodeRequest* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::QRSetup_QueryParingCodeRequest> owned(request);
  JVT_LOG(1) << "[CKVPTApp::OnQueryPairingCodeDone] return:" << request->resultCode
             << " Request ID:" << request->requestId << " Pairing Code:" << request->text2
             << " Second to live:" << request->value;
  // The sink receives the request itself, which is freed when this method returns, so it must copy
  // what it wants to keep. Failed queries are reported too, with their result code.
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnQueryPairingCodeResult(request->resultCode, request);
}

// Starts the room sign-in. Unlike its neighbours it creates no request object here but calls the
// room interface, which supplies the request id. The login type, the stored properties and the
// room device id are changed before that call and are not put back if it fails.
int CKVPTApp::OrvaPresence_Login(const Jvt::CStringW& argument, Jvt::CStringW* requestId) {
  if (m_KVWebService == nullptr) return 0;
  SetPTLoginType(100);
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetInt64Value(L"com.orva.client.lastLoginTime",
                         static_cast<int64_t>(Jvt::Time::Now().ToTimeT()), kSection);
    props->SetIntValue(L"com.orva.account.rememberOrva", 1, kSection);
  }
  ClearRoomDeviceId();
  KV_webservice::IKVRoomWebAPI* room = m_KVWebService->GetRoomWebAPI();
  Jvt::CStringW id;
  // Without a room interface the result is 0, just as for a sign-in that could not start.
  const int result = room != nullptr ? room->RoomLogin(argument, &id) : 0;
  JVT_LOG(1) << "[CKVPTApp::OrvaPresence_Login] ret:" << result << " Request ID:" << id;
  // The id is handed out for a nonzero result, while the state change below needs exactly 1.
  if (requestId != nullptr && result != 0) *requestId = id;
  // A room in state 6 stays there during a repeated sign-in; one in state 0 moves to 4.
  if (result == 1 && !IsSignedInState(m_loginState)) m_loginState = 4;
  return result;
}

// Sends the phone's state and remembers the request's id, so that of several overlapping updates
// just the newest is reported by OnUpdateSIPPhoneStatusRequestDone.
int CKVPTApp::UpdateSipPhoneStatus(const KV_webservice::OptionalFieldRecord& record) {
  if (m_KVWebService == nullptr) return 0;
  // Optional fields that are absent appear in the log as "NA" or 0; the request gets the record
  // with its presence flags unchanged, so the two cases stay distinct there.
  JVT_LOG(1) << "[CKVPTApp::UpdateSipPhoneStatus] Name:"
             << (record.texts[0].has != 0 ? record.texts[0].value : Jvt::CStringW(L"NA"))
             << " status:" << (record.flags[0].has != 0 ? record.flags[0].value : 0)
             << " error:" << (record.flags[1].has != 0 ? record.flags[1].value : 0);
  std::unique_ptr<MyUpdateSIPPhoneStatusRequest> request(new (std::nothrow)
      MyUpdateSIPPhoneStatusRequest(this, &CKVPTApp::OnUpdateSIPPhoneStatusRequestDone));
  if (request == nullptr) return 0;
  request->status = record;
  if (auto* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::UpdateSipPhoneStatus] Emit request:" << accepted->requestId;
    // Only the answer to the latest update reaches the user interface.
    m_sipPhoneStatusText = accepted->requestId;
    return 1;
  }
  JVT_LOG(3) << "[CKVPTApp::UpdateSipPhoneStatus] Failed to emit request";
  return 0;
}

void CKVPTApp::OnUpdateSIPPhoneStatusRequestDone(
    KV_webservice::UpdateSIPPhoneStatusRequest* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::UpdateSIPPhoneStatusRequest> owned(request);
  JVT_LOG(1) << "[CKVPTApp::OnUpdateSIPPhoneStatusRequestDone] ID:" << request->requestId
             << " result:" << request->resultCode;
  // After updates "r1" and "r2", the answer to "r1" is dropped because "r2" is remembered. The
  // empty check covers the time after the newest answer has been handled.
  if (m_sipPhoneStatusText.IsEmpty() || request->requestId != m_sipPhoneStatusText) return;
  // Emptied before the sink is called: if the sink starts another update from inside the call, its
  // new id must not be wiped afterwards.
  m_sipPhoneStatusText.Empty();
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnUpdateSIPPhoneStatusResult(request->resultCode);
}

// Queues the download of one signage file and gives back the request id when the web service
// accepts it. The file's outcome is reported by OnDigitalSignageDownloadDone.
int CKVPTApp::DownloadDigitalSignage(Jvt::CStringW* requestId, const DigitalSignageItem& item) {
  if (m_KVWebService == nullptr) return 0;
  std::unique_ptr<DownloadDigitalSignageFromFileServer> request(new (std::nothrow)
      DownloadDigitalSignageFromFileServer(this, &CKVPTApp::OnDigitalSignageDownloadDone, 1));
  if (request == nullptr) return 0;
  request->url = item.url;
  request->localPath = item.localPath;
  for (int i = 0; i < 4; ++i) request->numbers[i] = item.numbers[i];
  // Resuming a broken download depends on one bit of the client options: an option word of 0x5
  // gives 1, a word of 0x3 gives 0.
  request->resume = (MM_GetClientOptionWord() & 0x4) != 0 ? 1 : 0;
  JVT_LOG(1) << "[CKVPTApp::DownloadDigitalSignage] req->open_breakpoint_resume:"
             << request->resume;
  if (auto* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::DownloadDigitalSignage] Emit request:" << accepted->requestId;
    if (requestId != nullptr) *requestId = accepted->requestId;
    return 1;
  }
  JVT_LOG(3) << "[CKVPTApp::DownloadDigitalSignage] Failed to emit request";
  return 0;
}

void CKVPTApp::OnDigitalSignageDownloadDone(KV_webservice::DownloadFromFileServer* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::DownloadFromFileServer> owned(request);
  JVT_LOG(1) << "[CKVPTApp::OnDigitalSignageDownloadDone] RequestID=" << request->requestId
             << ",ReturnCode=" << request->resultCode;
  if (m_pKVPTAppSink != nullptr) {
    // The id, address and local path are read back from the request, so the receiver can match the
    // file without a list of running downloads. The result code must be checked, as failed
    // downloads come this way too.
    m_pKVPTAppSink->OnDigitalSignageDownloaded(request->requestId, request->url,
                                               request->localPath, request->resultCode);
  }
}

// Requests a meeting's details. The invitation flag travels inside the request as a marker text,
// so several requests can run at once without a member to remember which was which.
int CKVPTApp::GetMeetingDetail(const Jvt::CStringW& number, int32_t invitation,
                               Jvt::CStringW* requestId, const Jvt::CStringW& second,
                               const Jvt::CStringW& third) {
  if (m_KVWebService == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTApp::GetMeetingDetail] GetMeetingDetail";
  std::unique_ptr<MyGetMeetingDetailRequest> request(
      new (std::nothrow) MyGetMeetingDetailRequest(this, &CKVPTApp::OnGetMeetingDetailDone));
  if (request == nullptr) return 0;
  request->texts[0] = number;
  // For a flag of 0 the field keeps the value the request was created with.
  if (invitation != 0) request->texts[1] = kInvitationMarker;
  request->texts[2] = second;
  request->texts[3] = third;
  if (auto* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::GetMeetingDetail] Emit request:" << accepted->requestId
               << ", meetingNumber: " << number;
    if (requestId != nullptr) *requestId = accepted->requestId;
    return 1;
  }
  JVT_LOG(3) << "[CKVPTApp::GetMeetingDetail] Failed to emit request";
  return 0;
}

void CKVPTApp::OnGetMeetingDetailDone(KV_webservice::GetMeetingDetailRequest* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::GetMeetingDetailRequest> owned(request);
  // With no meeting manager there is nobody to take the answer, and the request is just freed.
  if (m_meetingMgr == nullptr) return;
  // Turns the marker back into the flag given to GetMeetingDetail.
  const int32_t invitation = request->texts[1] == kInvitationMarker ? 1 : 0;
  JVT_LOG(1) << "[CKVPTApp::OnGetMeetingDetailDone]: Success. reqID: " << request->requestId
             << ", result: " << request->resultCode;
  // The details are passed by address and live inside the request, so the pointer is good for the
  // length of this call only.
  CQMPTMeetingMgr::HandleGetMeetingInfo(request->requestId, m_meetingMgr, request->resultCode,
                                        &request->details, invitation);
}

// Asks the service for the tokens and the push address that belong to a new cluster. It proves the
// user with the token of the saved active account, so it answers 0 when no such account can be
// read. Nothing stored changes until OnFetchInfo4ClusterSwitch gets a successful reply.
int CKVPTApp::NotifyClusterSwitched(const Jvt::CStringA& cluster) {
  if (m_KVWebService == nullptr || m_accountMgr == nullptr) return 0;
  Jvt::UserAccountRecord account;
  if (m_accountMgr->AccountStore_ReadActiveAccount(&account) == 0) return 0;
  std::unique_ptr<MyFetchInfo4ClusterSwitchRequest> request(new (std::nothrow)
      MyFetchInfo4ClusterSwitchRequest(this, &CKVPTApp::OnFetchInfo4ClusterSwitch));
  if (request == nullptr) return 0;
  request->narrow1 = cluster;
  request->texts1[0] = m_accountMgr->GetUserID();
  // The login token the account signed in with (never logged).
  switch (account.loginType) {
    // The account record has a separate token field for each of these sign-in kinds; type 101, for
    // example, sends ssoToken. A new kind with its own token needs a case here, or it would send
    // localToken.
    case 0:
      request->texts1[1] = account.facebookToken;
      break;
    case 2:
      request->texts1[1] = account.googleAccessToken;
      break;
    case 101:
      request->texts1[1] = account.ssoToken;
      break;
    default:
      // This token is narrow UTF-8 text, unlike the others, and has to be widened for the
      // request's field.
      request->texts1[1] = Jvt::UTF8ToWide(account.localToken.view());
      break;
  }
  if (auto* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::NotifyClusterSwitched] Emit request:" << accepted->requestId;
    return 1;
  }
  JVT_LOG(3) << "[CKVPTApp::NotifyClusterSwitched] Failed to emit request";
  return 0;
}

// Takes over the new cluster's data in order: user token, push address, the account notice, then
// the messenger token and sign-on. Empty values in the answer leave the present ones in place.
void CKVPTApp::OnFetchInfo4ClusterSwitch(KV_webservice::FetchInfo4ClusterSwitch* request) {
  if (request == nullptr) return;
  std::unique_ptr<KV_webservice::FetchInfo4ClusterSwitch> owned(request);
  // These are references into the request, not copies; they stay valid because owned keeps the
  // request alive to the end of the method.
  const Jvt::CStringW& userToken = request->texts2[0];
  const Jvt::CStringW& pushURL = request->texts2[1];
  const Jvt::CStringW& xmppToken = request->texts3[0];
  JVT_LOG(1) << "[CKVPTApp::OnFetchInfo4ClusterSwitch] return:" << request->resultCode
             << " Request ID:" << request->requestId << " XMPP Token Size:"
             << xmppToken.GetLength() << " User Token size:" << userToken.GetLength()
             << " Qpns Notify URL:" << LogSafe(pushURL);
  // A failed switch request changes nothing, and the tokens in use stay.
  if (request->resultCode != 0) return;
  if (!userToken.IsEmpty() && m_accountMgr != nullptr) m_accountMgr->UpdateUserToken(userToken);
  if (!pushURL.IsEmpty()) m_pushNotificationURL = pushURL;
  // Runs after the user token and the push address are stored, and for each successful answer,
  // even one that brought neither.
  NotifyConfAccountInfoUpdated(0);
  if (!xmppToken.IsEmpty()) {
    // The token has to be stored before SignMessengerOn runs, or the sign-on would start while the
    // old cluster's token is still in place.
    if (m_accountMgr != nullptr) m_accountMgr->SetXmppToken(xmppToken);
    // The messenger signs on again with the new cluster's token.
    SignMessengerOn(0);
  }
}

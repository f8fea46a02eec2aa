// Calling room devices from a running meeting: the call-out client made from the meeting's
// server lists, the application's room-system record turned into a call, the client's statuses
// and called-party information passed on, the proxies of a server's address, and pairing codes
// sent to the web-service module. Tokens, codes and passwords are logged by length only.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/PairingJoinParams.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgrText.h"
#include "kestrinptappmodule/calendar/callout/CallManagerClient.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

constexpr int64_t kEndToEndOption = 0x400;
constexpr int32_t kUiCallStatus = 8;
constexpr int32_t kUiCalledParty = 22;

using qmpt_text::U8;

// A proxy text of 1 to 63 bytes into its field; anything else leaves the field empty.
void CopyField(const Jvt::CStringA& text, char (&field)[256]) {
  const int n = text.GetLength();
  if (n < 1 || n > 63) return;
  std::memcpy(field, text.GetString(), static_cast<size_t>(n));
  field[n] = '\0';
}

int32_t EncryptCode(int32_t encrypt) {
  switch (encrypt) {
    case 0: return 1;
    case 1: return 0;
    default: return 2;
  }
}

int32_t CallType(int32_t type) {
  switch (type) {
    case 1: return 1;
    case 2: return 2;
    default: return 0;
  }
}

KV_webservice::IKVMeetingWebAPI* PairingWebAPI() {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  return ws != nullptr ? ws->GetMeetingWebAPI() : nullptr;
}

}  // namespace

int32_t CQMPTMeetingMgr::CallRoomDevice(RoomSystemCallInfo* device) {
  if (device == nullptr) return 0;
  KV_webservice::IMeetingItem* meeting = PTApp_GetActiveConfInstance();
  if (meeting == nullptr) return 0;
  if (m_callOutClient == nullptr && !InitRoomCalloutClient(meeting)) return 0;
  if (m_callOutClient == nullptr) return 0;
  const KV_webservice::MeetingRoomCallout data = meeting->GetRoomCallout();
  if (device->type == 2 && (data.optionFlags & kEndToEndOption) != 0) {
    device->encrypt = 1;
    JVT_LOG(1) << "CQMPTMeetingMgr::CallRoomDevice, always use encrypt in E2E meeting";
  }
  CallInfo call;
  call.m_encrypt = EncryptCode(device->encrypt);
  call.m_call_type = CallType(device->type);
  call.m_e164 = U8(device->e164num);
  call.m_alias = U8(device->name);
  call.m_remote_party = U8(device->ip);
  if (!data.userIdentityToken.IsEmpty()) call.m_user_identify_token = data.userIdentityToken.GetString();
  if (g_app != nullptr) {
    Jvt::CStringW name;
    g_app->GetCallerNameForRoomDevice(&name);
    if (!name.IsEmpty()) call.m_remote_party += ";name=" + U8(name);
  }
  call.m_meeting_number = std::to_string(meeting->GetMeetingNumber());
  call.m_password = U8(meeting->GetPassword());
  uint32_t sequence = static_cast<uint32_t>(m_callSequence);
  const int result = m_callOutClient->MakeCall(call, &sequence);
  m_callSequence = static_cast<int32_t>(sequence);
  JVT_LOG(1) << "[CQMPTMeetingMgr::CallRoomDevice] ret=" << result << ", call_seq:" << m_callSequence
             << ", type:" << call.m_call_type << ", encrypt:" << call.m_encrypt;
  if (result != 0) return 0;
  m_callActive = 1;
  return m_callSequence;
}

bool CQMPTMeetingMgr::InitRoomCalloutClient(KV_webservice::IMeetingItem* meeting) {
  if (meeting == nullptr) return false;
  const KV_webservice::MeetingRoomCallout data = meeting->GetRoomCallout();
  if (data.vrcServers.empty() && data.crcServers.empty()) return false;
  m_callOutClient = new CallManagerClient();
  m_callOutClient->add_ref();
  m_callActive = 0;
  m_lastCallStatus = 0;
  CalloutServerLists lists;
  for (const KV_webservice::MeetingCalloutServer& s : data.vrcServers) {
    lists.vrc_list.push_back({U8(s.token), U8(s.address)});
    JVT_LOG(1) << "[CQMPTMeetingMgr::InitRoomCalloutClient] VRC list ip " << s.address
               << ", token length " << s.token.GetLength();
  }
  Jvt::CStringW crcToken;
  for (const KV_webservice::MeetingCalloutServer& s : data.crcServers) {
    lists.crc_list.push_back({U8(s.token), U8(s.address)});
    JVT_LOG(1) << "[CQMPTMeetingMgr::InitRoomCalloutClient] CRC list ip " << s.address
               << ", token length " << s.token.GetLength();
    if (crcToken.IsEmpty() && !s.token.IsEmpty()) crcToken = s.token;
  }
  JVT_LOG(1) << "[CQMPTMeetingMgr::InitRoomCalloutClient] H323 gateway:" << data.h323Gateway;
  if (!data.h323Gateway.IsEmpty()) {
    for (const Jvt::CStringW& address : SplitH323GatewayString(data.h323Gateway)) {
      lists.h323_gateway_list.push_back({U8(crcToken), U8(address)});
    }
  }
  return m_callOutClient->Init(lists, this) == 0;
}

std::vector<Jvt::CStringW> CQMPTMeetingMgr::SplitH323GatewayString(const Jvt::CStringW& text) {
  auto trim = [](std::wstring_view v) {
    const size_t first = v.find_first_not_of(L" \t\r\n");
    if (first == std::wstring_view::npos) return std::wstring_view();
    return v.substr(first, v.find_last_not_of(L" \t\r\n") - first + 1);
  };
  std::vector<Jvt::CStringW> out;
  const std::wstring_view all(text.GetString(), static_cast<size_t>(text.GetLength()));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(L';', start);
    if (end == std::wstring_view::npos) end = all.size();
    const std::wstring_view piece = trim(all.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    const Jvt::CStringW source{std::wstring(piece)};
    JVT_LOG(1) << "[CQMPTMeetingMgr::SplitH323GatewayString] source crc ip:" << source;
    std::wstring_view address = piece;
    const size_t paren = piece.find(L'(');
    if (paren != std::wstring_view::npos && paren > 0) address = trim(piece.substr(0, paren));
    const Jvt::CStringW result{std::wstring(address)};
    JVT_LOG(1) << "[CQMPTMeetingMgr::SplitH323GatewayString] source crc ip:" << source
               << ", after split crc ip:" << result;
    out.push_back(result);
  }
  return out;
}

int32_t CQMPTMeetingMgr::CancelRoomDeviceCall() {
  if (m_callOutClient == nullptr) return 0;
  if (m_callActive != 0) m_callOutClient->CancelCall(static_cast<uint32_t>(m_callSequence));
  m_callActive = 0;
  return 1;
}

void CQMPTMeetingMgr::StopRoomCallout() {
  CancelRoomDeviceCall();
  if (m_callOutClient != nullptr) {
    CallManagerClient* client = m_callOutClient;
    m_callOutClient = nullptr;
    client->Reset();
    client->release();
  }
  m_callSequence = 0;
}

int32_t CQMPTMeetingMgr::GetRoomSystemList(std::vector<RoomSystemCallInfo>* out) {
  KV_webservice::IMeetingItem* meeting = PTApp_GetActiveConfInstance();
  if (meeting == nullptr || out == nullptr) return 0;
  out->clear();
  for (const KV_webservice::MeetingRoomSystem& r : meeting->GetRoomCallout().roomSystems) {
    RoomSystemCallInfo d;
    d.name = r.name;
    d.ip = r.ip;
    d.e164num = r.e164num;
    d.type = r.type;
    d.encrypt = r.encrypt;
    out->push_back(d);
  }
  return 1;
}

void CQMPTMeetingMgr::OnCallStatusUpdate(uint32_t sequence, uint32_t status, const std::string& address) {
  m_lastCallStatus = static_cast<int32_t>(status);
  if (status == 0 || status >= 100) m_callActive = 0;
  JVT_LOG(1) << "[CQMPTMeetingMgr::OnCallStatusUpdate] call_seq:" << sequence << ", status:" << status
             << ", server:" << address.c_str();
  if (g_app != nullptr) {
    g_app->OnCallRoomSystemStatusUpdated(static_cast<int32_t>(sequence), static_cast<int32_t>(status));
  }
  if (IKVPTAppSink* sink = PTApp_GetUISink()) {
    sink->OnAppEventRecord(kUiCallStatus, static_cast<int32_t>(status), nullptr);
  }
}

void CQMPTMeetingMgr::OnCallClientInfoUpdate(uint32_t sequence, const CallClientInfo& info) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::OnCallClientInfoUpdate] call_seq:" << sequence
             << ", node_id:" << info.node_id << ", user_name:" << info.user_name.c_str();
  if (IKVPTAppSink* sink = PTApp_GetUISink()) sink->OnAppEventRecord(kUiCalledParty, 0, &info);
}

bool CQMPTMeetingMgr::OnCheckProxyByURL(const std::string& url, std::vector<CalloutProxy>* proxies) {
  ns_orva_messager::IOrvaMessagerUtil* util = PTApp_GetMessagerUtil();
  if (util == nullptr || proxies == nullptr) return false;
  std::vector<KV_webservice::NetworkEntry> entries;
  const int result = util->MM_ForwardToNetworkPlace2(Jvt::CStringA(url.c_str()), &entries);
  if (result == 0 || result == 2 || entries.empty()) return false;
  for (const KV_webservice::NetworkEntry& e : entries) {
    CalloutProxy p;
    p.type = e.kind >= 1 && e.kind <= 4 ? e.kind : 0;
    CopyField(e.host, p.host);
    CopyField(e.user, p.user_name);
    CopyField(e.text, p.password);
    p.port = static_cast<uint16_t>(e.port);
    JVT_LOG(1) << "[CQMPTMeetingMgr::OnCheckProxyByURL]  host  " << p.host << ", port " << p.port
               << ", type " << p.type;
    proxies->push_back(p);
  }
  return true;
}

int32_t CQMPTMeetingMgr::SendMeetingParingCode(int64_t number, const Jvt::CStringW& code,
                                               int32_t useActiveMeeting) {
  if (code.IsEmpty()) {
    JVT_LOG(2) << "[CQMPTMeetingMgr::SendMeetingParingCode] paircode is empty";
    return 0;
  }
  KV_webservice::IKVMeetingWebAPI* api = PairingWebAPI();
  if (api == nullptr) return 0;
  Item* meeting = useActiveMeeting != 0 ? PTApp_GetActiveConfInstance() : GetMeetingByNumber(number);
  if (meeting == nullptr) return 0;
  KV_webservice::PairingJoinParams params;
  FillPairingJoinParams(&params);
  const Jvt::CStringW password = meeting->GetPassword();
  Jvt::CStringW* requestId = useActiveMeeting != 0 ? &m_pairingActiveRequestId : &m_pairingRequestId;
  const int32_t result = api->BindPairingCode(meeting->GetMeetingNumber(), code, password, params, requestId);
  JVT_LOG(1) << "[CQMPTMeetingMgr::SendMeetingParingCode]  ret =" << result << ", code length "
             << code.GetLength() << ", number " << meeting->GetMeetingNumber() << ", password length "
             << password.GetLength();
  return result;
}

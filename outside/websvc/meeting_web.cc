// The meeting requests of the web-service stand-in (IKVMeetingWebAPI) and the two main places
// the meeting manager reads: the encoded-item decoder and the sign-in query.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outside/websvc/byte_form.h"
#include "outside/websvc/meeting_item.h"
#include "outside/websvc/webservice.h"

namespace outside::websvc {

namespace {

std::string N(const Jvt::CStringW& w) {
  return std::string(Jvt::WideToUTF8(std::wstring_view(w.GetString(), w.GetLength())).GetString());
}

// The fields a test of the meeting manager asks about; the password by length only.
std::string DescribeItem(const KV_webservice::IMeetingItem* item) {
  if (item == nullptr) return "item=null";
  std::string s;
  auto add = [&s](const char* key, const std::string& value) {
    s += key;
    s += '=';
    s += value;
    s += '|';
  };
  add("number", std::to_string(item->GetMeetingNumber()));
  add("original", std::to_string(item->GetOriginalMeetingNumber()));
  add("topic", N(item->GetTopic()));
  add("type", std::to_string(item->GetMeetingType()));
  add("start", std::to_string(*item->GetStartTime()));
  add("duration", std::to_string(item->GetDuration()));
  add("hasPassword", std::to_string(item->HasPassword()));
  add("password", Script::Secret(static_cast<size_t>(item->GetPassword().GetLength())));
  add("jbh", std::to_string(item->IsJoinBeforeHost()));
  add("hostVideoOff", std::to_string(item->IsHostVideoOff()));
  add("participantsVideoOff", std::to_string(item->IsParticipantsVideoOff()));
  add("computerAudioOff", std::to_string(item->IsComputerAudioOff()));
  add("telephoneAudioOff", std::to_string(item->IsTelephoneAudioOff()));
  add("thirdPartyAudio", std::to_string(item->IsThirdPartyAudio()));
  add("thirdPartyAudioInfo", N(item->GetThirdPartyAudioInfo()));
  add("tsp", N(item->GetTspAudioOption()));
  add("scheduleFor", N(item->GetScheduleFor()));
  add("usePMI", std::to_string(item->IsUsePMI()));
  add("shareOnly", std::to_string(item->GetShareOnly()));
  add("source", N(item->GetSource()));
  add("language", N(item->GetLanguage()));
  add("alternateHosts", std::to_string(item->GetAlternateHosts().size()));
  add("hasAlternateHosts", std::to_string(item->HasAlternateHosts()));
  add("trackingFields", std::to_string(item->GetTrackingFields().size()));
  add("ext", std::string(item->GetExtendedInfoText().view()));
  return s;
}

}  // namespace

int WebService::MeetingWebSend(const std::string& op, const std::string& args,
                               Jvt::CStringW* requestId) {
  if (ScriptedSend(op, args) == 0) return 0;
  if (++meeting_requests_ <= 0) meeting_requests_ = 1;
  if (requestId != nullptr) {
    *requestId = Jvt::CStringW(std::wstring(L"mw-") + std::to_wstring(meeting_requests_));
  }
  return 1;
}

int WebService::ListMeetingUpcoming(const int64_t* from, const int64_t* to, int32_t option,
                                    Jvt::CStringW* requestId) {
  return MeetingWebSend("ListMeetingUpcoming",
                        "from=" + (from != nullptr ? std::to_string(*from) : "null") +
                            "|to=" + (to != nullptr ? std::to_string(*to) : "null") +
                            "|option=" + std::to_string(option),
                        requestId);
}
int WebService::ListCMR(Jvt::CStringW* requestId) {
  return MeetingWebSend("ListCMR", "", requestId);
}
int WebService::SyncLocalRec2Web(Jvt::CStringW* requestId) {
  return MeetingWebSend("SyncLocalRec2Web", "", requestId);
}
int WebService::GetMeetingObject(Jvt::CStringW* requestId, const int64_t* number) {
  return MeetingWebSend("GetMeetingObject", number != nullptr ? std::to_string(*number) : "null",
                        requestId);
}
int WebService::ScheduleMeeting(KV_webservice::IMeetingItem* item, const Jvt::CStringW& timeZone,
                                const Jvt::CStringW& timeZoneWin, Jvt::CStringW* requestId) {
  if (item == nullptr) return 0;
  return MeetingWebSend("ScheduleMeeting",
                        DescribeItem(item) + "tz=" + N(timeZone) + "|tzWin=" + N(timeZoneWin),
                        requestId);
}
int WebService::GetMeetingInfo(int64_t number, Jvt::CStringW* requestId) {
  return MeetingWebSend("GetMeetingInfo", std::to_string(number), requestId);
}
int WebService::GetMeetingStatus(const KV_webservice::MeetingStatusQuery& query,
                                 Jvt::CStringW* requestId) {
  return MeetingWebSend("GetMeetingStatus", N(query.first) + "|" + N(query.second), requestId);
}
int WebService::EditMeeting(int32_t zero, KV_webservice::IMeetingItem* item,
                            const Jvt::CStringW& timeZone, const Jvt::CStringW& timeZoneWin,
                            Jvt::CStringW* requestId) {
  if (item == nullptr) return 0;
  return MeetingWebSend("EditMeeting",
                        "zero=" + std::to_string(zero) + "|" + DescribeItem(item) + "tz=" +
                            N(timeZone) + "|tzWin=" + N(timeZoneWin),
                        requestId);
}
int WebService::DeleteMeeting(int64_t number, Jvt::CStringW* requestId) {
  return MeetingWebSend("DeleteMeeting", std::to_string(number), requestId);
}
int WebService::DeleteMeetingFromPlugin(int64_t number, const Jvt::CStringW& source,
                                        Jvt::CStringW* requestId) {
  return MeetingWebSend("DeleteMeetingFromPlugin", std::to_string(number) + "|" + N(source),
                        requestId);
}
int WebService::ModifyPMI(int32_t a, int32_t b, int32_t c, int32_t d, Jvt::CStringW* requestId) {
  return MeetingWebSend("ModifyPMI",
                        std::to_string(a) + "|" + std::to_string(b) + "|" + std::to_string(c) +
                            "|" + std::to_string(d),
                        requestId);
}

int WebService::DecodeMeetingItemText(const char* text, size_t length, char** buffer,
                                      size_t* size) {
  script_.Log("DecodeMeetingItemText", Script::Secret(length));
  if (buffer != nullptr) *buffer = nullptr;
  if (size != nullptr) *size = 0;
  if (text == nullptr || buffer == nullptr || size == nullptr) return 0;
  if (script_.RuleFor("DecodeMeetingItemText").how == Script::answer::refused) return 0;
  std::vector<uint8_t> bytes;
  if (!base64_decode(std::string(text, length), &bytes) || bytes.empty()) return 0;
  // Only a byte form the factory reads is an encoded item.
  KV_webservice::IMeetingItem* probe = MeetingItem::Decode(bytes.data(), bytes.size());
  if (probe == nullptr) return 0;
  probe->Release();
  auto* out = static_cast<char*>(std::malloc(bytes.size()));
  if (out == nullptr) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  *buffer = out;
  *size = bytes.size();
  return 1;
}

int WebService::GetSignInQuery(Jvt::CStringA* out, int flag) {
  script_.Log("GetSignInQuery", std::to_string(flag));
  const Script::rule r = script_.RuleFor("GetSignInQuery");
  if (out == nullptr || r.how == Script::answer::refused) return 0;
  *out = Jvt::CStringA(r.text.c_str());
  return 1;
}


// The code, the password and the join's token and key are secrets: logged by length.
int WebService::BindPairingCode(int64_t number, const Jvt::CStringW& code,
                                const Jvt::CStringW& password,
                                const KV_webservice::PairingJoinParams& params,
                                Jvt::CStringW* requestId) {
  auto secret = [](const Jvt::CStringW& w) {
    return Script::Secret(static_cast<size_t>(w.GetLength()));
  };
  return MeetingWebSend("BindPairingCode",
                        "number=" + std::to_string(number) + "|code=" + secret(code) +
                            "|password=" + secret(password) + "|meetingId=" + N(params.meetingId) +
                            "|joinUrl=" + N(params.joinUrl) + "|userName=" + N(params.userName) +
                            "|token=" + secret(params.orvaToken) + "|qak=" + secret(params.qak) +
                            "|kind=" + std::to_string(params.kind) +
                            "|value=" + std::to_string(params.value) + "|extra=" + N(params.extra),
                        requestId);
}

}  // namespace outside::websvc

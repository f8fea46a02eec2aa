// The calendar plug-in's JSON texts: a scheduled meeting and the users the room may schedule
// for (the "bosses" of the plug-in's host picker).
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>

#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

std::string U(const Jvt::CStringW& text) {
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(text.view());
  return std::string(utf8.GetString(), static_cast<size_t>(utf8.GetLength()));
}

Jvt::CStringW Trimmed(const Jvt::CStringW& text) {
  Jvt::CStringW copy(text);
  copy.Trim();
  return copy;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// With a telephone provider: the provider's option by its type text and computer audio;
// without: outside audio, no computer audio, telephone and computer audio, computer audio only.
int TspAudioOption(const KV_webservice::IMeetingItem& item) {
  const Jvt::CStringW type = item.GetTspAudioOption();
  const bool voip = item.IsComputerAudioOff() == 0;
  if (type.CompareNoCase(L"tsp1") == 0) return voip ? 4 : 1;
  if (type.CompareNoCase(L"tsp2") == 0) return voip ? 5 : 2;
  return 3;
}

int AudioOption(const KV_webservice::IMeetingItem& item) {
  if (item.IsThirdPartyAudio() != 0) return 3;
  if (item.IsComputerAudioOff() != 0) return 0;
  return item.IsTelephoneAudioOff() == 0 ? 2 : 1;
}

}  // namespace

bool CMeetingInfoSerializer::GetMeetingInfoInJson(KV_webservice::IMeetingItem* item, bool tsp,
                                                  std::string* out) {
  if (item == nullptr || out == nullptr || item->GetMeetingNumber() == 0) return false;
  Json::Value root(Json::objectValue);
  root["meetingKey"] = std::to_string(item->GetMeetingNumber());
  root["originalMeetingNumber"] = std::to_string(item->GetOriginalMeetingNumber());
  root["recurrence"] = item->GetMeetingType() == 3;
  const int64_t* start = item->GetStartTime();
  root["startTime"] = std::to_string(start != nullptr ? *start : 0);
  root["duration"] = std::to_string(item->GetDuration());
  root["meetingPassword"] = U(item->GetPassword());
  root["enableJBH"] = item->IsJoinBeforeHost() != 0;
  root["enableHostVideo"] = item->IsHostVideoOff() == 0;
  root["enableParticipantsVideo"] = item->IsParticipantsVideoOff() == 0;
  root["enableVoIP"] = item->IsComputerAudioOff() == 0;
  root["enableTelephony"] = item->IsTelephoneAudioOff() == 0;
  root["usePMI"] = item->IsUsePMI() != 0;
  root["isSignedInUsersMeetingOn"] = item->IsOnlySignedInUsers() != 0;
  root["restrictJoinDomains"] = U(item->GetRestrictJoinDomains());
  root["subject"] = U(item->GetTopic());
  root["joinUrl"] = U(item->GetJoinURL());
  root["invitationEmail"] = U(item->GetMeetingInfoText());
  root["enable3rdPartyAudio"] = item->IsThirdPartyAudio() != 0;
  root["thirdPartyAudio"] = U(item->GetThirdPartyAudioInfo());
  if (tsp) {
    root["tspAudioOption"] = TspAudioOption(*item);
  } else {
    root["audioOption"] = AudioOption(*item);
  }
  *out = Compact(root);
  if (out->empty()) JVT_LOG(2) << "CMeetingInfoSerializer::GetMeetingInfoInJson astrJson empty";
  return true;
}

// A user's record: text0 the user identifier, texts[0] the e-mail address, texts[1] and
// texts[2] the first and last names, value1 the personal meeting identifier, and the nested
// record the dial-in country settings (its text the hash, number1 toll-free included, number2
// the toll-free switch, list1 all countries, list2 the selected ones).
int32_t CMeetingInfoSerializer::GetAlterHostsJson(const std::vector<ScheduleForUser>& users,
                                                  Jvt::CStringW* out) {
  Json::Value root;  // null unless there is a user
  for (const ScheduleForUser& user : users) {
    Json::Value boss(Json::objectValue);
    const Jvt::CStringW first = Trimmed(user.texts[1]);
    const Jvt::CStringW last = Trimmed(user.texts[2]);
    Jvt::CStringW name = first;
    if (!last.IsEmpty()) name = Jvt::CStringW((std::wstring(first.view()) + L" " + std::wstring(last.view())).c_str());
    name.Trim();
    const Jvt::CStringW email = Trimmed(user.texts[0]);
    boss["displayName"] = U(name.IsEmpty() ? email : name);
    boss["email"] = U(email);
    boss["hostId"] = U(Trimmed(user.text0));
    if (user.value1 > 0) boss["pmi"] = std::to_string(user.value1);
    Json::Value dial(Json::objectValue);
    dial["hash"] = U(user.lists.text);
    dial["includedTollfree"] = user.lists.number1;
    dial["enableIncludeTollFree"] = user.lists.number2;
    Json::Value all(Json::arrayValue), selected(Json::arrayValue);
    for (const Jvt::CStringW& c : user.lists.list1) all.append(U(c));
    for (const Jvt::CStringW& c : user.lists.list2) selected.append(U(c));
    dial["allCountries"] = all;
    dial["selectedCountries"] = selected;
    boss["availableDialinCountry"] = dial;
    root["bosses"].append(boss);
  }
  const std::string json = Compact(root);
  if (json.empty()) JVT_LOG(2) << "CMeetingInfoSerializer::GetAlterHostsJson astrJson empty";
  if (out != nullptr) *out = Jvt::UTF8ToWide(json);
  return 1;
}

// The calendar plug-in's commands: the waiting command is read from the settings (and cleared),
// parsed, and turned into a web request or a reply. A schedule or edit command comes in two
// forms: the legacy one of up to twelve fields, and the current one, the code and a run of 13
// semicolons before a JSON payload or an encoded item.
#include <json/json.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgrText.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

namespace {

constexpr wchar_t kCommandKey[] = L"com.orva.client.schdulePara";
// A legacy command of a code and twelve fields holds 12 semicolons, one fewer than this run. Even
// with every field empty it is therefore not taken for the current form.
constexpr wchar_t kSemicolonRun[] = L";;;;;;;;;;;;;";
// Must equal the length of kSemicolonRun: ParseScheduleCommand skips this many characters to reach
// the payload.
constexpr int kSemicolonRunLength = 13;
constexpr wchar_t kInvalidParameters[] = L"0; Invaid Parameters";
// Bounds of a JSON payload: it comes from another program.
constexpr size_t kMaxPayloadBytes = 256 * 1024;
constexpr int kMaxPayloadDepth = 32;

// Empty fields are kept, so positions stay fixed: "3; 55;;" gives "3", "55", "" and "". The result
// holds at least one field, also for an empty text, so fields[0] can be read.
std::vector<Jvt::CStringW> SplitFields(const Jvt::CStringW& text) {
  std::vector<Jvt::CStringW> fields;
  std::wstring_view rest(text.GetString(), static_cast<size_t>(text.GetLength()));
  while (true) {
    const size_t semi = rest.find(L';');
    Jvt::CStringW f(std::wstring(rest.substr(0, semi)));
    f.Trim();
    fields.push_back(f);
    if (semi == std::wstring_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return fields;
}

// Reads leading digits only: "12ab" gives 12, and a text that starts with no number gives 0.
// Callers thus cannot tell a malformed field from a zero.
int64_t ToInt64(const Jvt::CStringW& text) {
  return text.IsEmpty() ? 0 : static_cast<int64_t>(std::wcstoll(text.GetString(), nullptr, 10));
}
int32_t ToInt32(const Jvt::CStringW& text) { return static_cast<int32_t>(ToInt64(text)); }

using qmpt_text::U8;
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }
using qmpt_text::Decimal;

// Typed reads of JSON members that never throw: a member of another type reads as absent.
bool Has(const Json::Value& obj, const char* name) {
  return obj.isObject() && obj.isMember(name) && !obj[name].isNull();
}
// A missing member gives a null value, on which Has is false. Reads can therefore be chained:
// without "apptInfo" each member of it simply reads as absent.
Json::Value Member(const Json::Value& obj, const char* name) {
  return Has(obj, name) ? obj[name] : Json::Value();
}
std::string Text(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }
// Texts are not interpreted: "true" or "1" in quotes reads as false, while the number 1 reads as
// true.
bool Bool(const Json::Value& v) {
  if (v.isBool()) return v.asBool();
  if (v.isIntegral()) return v.asLargestInt() != 0;
  return false;
}
// Numbers come as decimal texts; a plain JSON number is taken too. Malformed reads as 0.
int64_t Number(const Json::Value& v) {
  if (v.isString()) return static_cast<int64_t>(std::strtoll(v.asCString(), nullptr, 10));
  // This test must precede isDouble, which JsonCpp also answers with true for integers; going
  // through a double would lose digits above 2^53.
  if (v.isIntegral()) return static_cast<int64_t>(v.asLargestInt());
  if (v.isDouble()) return static_cast<int64_t>(v.asDouble());
  return 0;
}

// Valid JSON that is not an object, such as an array, fails too. ParseCurrentForm then treats the
// text as an encoded item.
bool ParsePayload(const std::string& text, Json::Value* out) {
  return tqn::json::parse(text, out, nullptr,
                          {.strict = true, .max_depth = kMaxPayloadDepth, .max_bytes = kMaxPayloadBytes}) &&
         out->isObject();
}

// The command for the log: the password values replaced (the JSON member "meetingPassword",
// any "pwd=" value and the legacy form's password field).
Jvt::CStringW RedactedCommand(const Jvt::CStringW& command) {
  std::wstring s(command.GetString(), static_cast<size_t>(command.GetLength()));
  const std::wstring mark = L"<redacted>";
  // Works on the raw text, so it also covers a payload that does not parse. 17 is the length of
  // the member name with its two quotes.
  for (size_t at = s.find(L"\"meetingPassword\""); at != std::wstring::npos;
       at = s.find(L"\"meetingPassword\"", at + 1)) {
    size_t p = at + 17;
    while (p < s.size() && (s[p] == L' ' || s[p] == L'\t' || s[p] == L':')) ++p;
    if (p >= s.size() || s[p] != L'"') continue;
    // A backslash takes the next character with it, so an escaped quote does not end the value.
    // The step of two can pass the end of an unfinished text, hence the std::min below.
    size_t q = p + 1;
    while (q < s.size() && s[q] != L'"') q += s[q] == L'\\' ? 2 : 1;
    s.replace(p + 1, std::min(q, s.size()) - (p + 1), mark);
  }
  // "pwd=abc&x=1" becomes "pwd=<redacted>&x=1". The mark holds no "pwd=", so searching on from at
  // + 1 does not find the replaced value again.
  for (size_t at = s.find(L"pwd="); at != std::wstring::npos; at = s.find(L"pwd=", at + 1)) {
    size_t q = at + 4;
    while (q < s.size() && std::wcschr(L"&;\"' \t\r\n", s[q]) == nullptr) ++q;
    s.replace(at + 4, q - (at + 4), mark);
  }
  if (s.find(kSemicolonRun) == std::wstring::npos) {
    // Legacy form: field 6 is the password.
    size_t start = 0;
    // Steps past six semicolons, which puts start on the first character of field 6: in
    // "1;2;3;4;5;6;secret;0" that is "secret". With fewer semicolons start ends as npos and
    // nothing is replaced. The position must match f[6] in ParseLegacyForm.
    for (int i = 0; i < 6 && start != std::wstring::npos; ++i) {
      start = s.find(L';', start);
      if (start != std::wstring::npos) ++start;
    }
    if (start != std::wstring::npos) {
      const size_t end = s.find(L';', start);
      const size_t len = (end == std::wstring::npos ? s.size() : end) - start;
      // An empty field stays empty, so the log still shows that no password was given.
      if (len != 0) s.replace(start, len, mark);
    }
  }
  return Jvt::CStringW(s);
}

// "tspAudioOption" wins: when it is present, "audioOption" is not looked at. With neither, the
// item keeps its audio settings. The setters take "off" flags, so 0 means the audio type is
// available.
void ApplyAudioOption(KV_webservice::IMeetingItem* item, const Json::Value& setting) {
  if (Has(setting, "tspAudioOption")) {
    const int64_t tsp = Number(setting["tspAudioOption"]);
    // These defaults, telephone only, hold for cases 1 and 2 and for unknown values. Value 4 gives
    // computer and telephone audio with "tsp1"; value 9 gives telephone only with an empty option.
    int32_t computerOff = 1, telephoneOff = 0;
    const wchar_t* option = L"";
    switch (tsp) {
      case 1: option = L"tsp1"; break;
      case 2: option = L"tsp2"; break;
      case 3: computerOff = 0; telephoneOff = 1; break;
      case 4: computerOff = 0; option = L"tsp1"; break;
      case 5: computerOff = 0; option = L"tsp2"; break;
      default: break;
    }
    item->SetComputerAudioOff(computerOff);
    item->SetTelephoneAudioOff(telephoneOff);
    item->SetTspAudioOption(option);
    return;
  }
  if (!Has(setting, "audioOption")) return;
  // 0 is telephone only, 1 computer only, 2 both, and 3 third-party audio with the other two off.
  // Another number changes nothing, but a text that is no number reads as 0 and so selects
  // telephone only.
  switch (Number(setting["audioOption"])) {
    case 0:
      item->SetComputerAudioOff(1), item->SetTelephoneAudioOff(0), item->SetThirdPartyAudio(0);
      break;
    case 1:
      item->SetComputerAudioOff(0), item->SetTelephoneAudioOff(1), item->SetThirdPartyAudio(0);
      break;
    case 2:
      item->SetComputerAudioOff(0), item->SetTelephoneAudioOff(0), item->SetThirdPartyAudio(0);
      break;
    case 3:
      item->SetComputerAudioOff(1), item->SetTelephoneAudioOff(1), item->SetThirdPartyAudio(1);
      item->SetThirdPartyAudioInfo(W(Text(Member(setting, "thirdPartyAudio"))));
      break;
    default:
      break;
  }
}

}  // namespace

// The return value is 0 so that a caller can refuse a command and report it as not handled in one
// statement.
int32_t CQMPTMeetingMgr::SendInvalidParameters(int32_t action) {
  SendPluginReply(action, kInvalidParameters);
  return 0;
}

// Has a side effect although it is const, so call it only when the default topic is really going
// to be used. The conditional operators at the call sites see to that.
Jvt::CStringW CQMPTMeetingMgr::DefaultTopic() const {
  // The white-label layer learns that the plug-in's meeting got the default topic.
  const uint8_t mark = 1;
  PsoFeatureSwitch(20, 1, &mark);
  return m_defaultTopic.IsEmpty() ? Jvt::CStringW(L"[New Orva Meeting]") : m_defaultTopic;
}

// Returns 1 for a command that was handled or sent on and 0 otherwise. For a web request the reply
// to the plug-in comes later, from the result handlers, which recognise the request by
// m_pluginRequestId.
int32_t CQMPTMeetingMgr::HandleScheduleCmdFromOutLook() {
  JVT_LOG(1) << "[CQMPTMeetingMgr::HandleScheduleCmdFromOutLook] Begin ";
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return 0;
  Jvt::CStringW command;
  if (props->GetStringValue(kCommandKey, &command, pso_hooks::kOrvaChatSection) != 1 ||
      command.IsEmpty())
    return 0;
  // Cleared before parsing, so that a command runs once, even when it is refused or cannot be
  // parsed.
  props->SetStringValue(kCommandKey, L"", pso_hooks::kOrvaChatSection, 0);
  JVT_LOG(1) << "[CQMPTMeetingMgr::HandleScheduleCmdFromOutLook] parameters "
             << RedactedCommand(command);
  const std::vector<Jvt::CStringW> fields = SplitFields(command);
  if (fields.empty()) return 0;
  const int32_t code = ToInt32(fields[0]);
  // Must stand before the field count check: the version query may consist of the code alone.
  if (code == 5) {
    SendPluginReply(5, L"1; version");
    return 1;
  }
  // The remaining commands need at least one field after the code, so fields[1] exists from here
  // on.
  if (fields.size() == 1) return SendInvalidParameters(code);
  auto source = [&fields]() {
    Jvt::CStringW s;
    // The source is field 2; a shorter command gives an empty source.
    if (fields.size() >= 3) GetQmSrcFromPlugin(fields[2], &s);
    return s;
  };
  switch (code) {
    case 1:
    case 2: {
      Jvt::CStringW timeZone;
      // The parsed item belongs to this function, which destroys it below whether or not a request
      // could be sent.
      Item* item = ParseScheduleCommand(command, &timeZone);
      if (item == nullptr) return 0;
      item->SetShareOnly(0);
      int32_t sent = 0;
      if (KV_webservice::IKVMeetingWebAPI* api =
              PTApp_GetKVWebService() != nullptr ? PTApp_GetKVWebService()->GetMeetingWebAPI()
                                                 : nullptr) {
        // The meeting number decides, not the code.
        if (item->GetMeetingNumber() != 0) {
          // An item with an original number, as for a personal meeting, is edited under that
          // number, so it replaces the meeting number before the request.
          if (item->GetOriginalMeetingNumber() != 0) {
            item->SetMeetingNumber(item->GetOriginalMeetingNumber());
          }
          sent = api->EditMeeting(0, item, timeZone, timeZone, &m_pluginRequestId);
        } else {
          sent = api->ScheduleMeeting(item, timeZone, timeZone, &m_pluginRequestId);
        }
      }
      DestroyMeetingItem(item);
      return sent;
    }
    case 3:
      return DeletePluginMeeting(fields[1], source());
    case 4: {
      const Jvt::CStringW src = source();
      // Field 4 is passed on as extra; field 3 is not read.
      const Jvt::CStringW extra = fields.size() >= 5 ? fields[4] : Jvt::CStringW();
      JVT_LOG(1) << "[CQMPTMeetingMgr::HandleScheduleCmdFromOutLook] Get Meeting QM_SRC: " << src;
      return GetPluginMeetingDetails(src, fields[1], extra);
    }
    case 10: {
      if (fields[1].IsEmpty()) return SendInvalidParameters(10);
      Item* item = GetMeetingItemByOutlookUUID(fields[1]);
      // An appointment no listed meeting carries: the plug-in is told, not left waiting.
      if (item == nullptr) return SendInvalidParameters(10);
      // The item came from a lookup and was not created here, so unlike in case 1 it is not
      // destroyed.
      return ComposePluginMeetingReply(item, 10) != 0 ? 1 : 0;
    }
    default:
      // An unknown code with at least one field counts as handled and gets no reply.
      return 1;
  }
}

// The caller owns the returned item and must pass it to DestroyMeetingItem. A null timeZone is
// allowed and points to a local value, so both parsers can write to it unchecked.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::ParseScheduleCommand(const Jvt::CStringW& command,
                                                             Jvt::CStringW* timeZone) {
  if (command.IsEmpty()) return nullptr;
  Jvt::CStringW localZone;
  if (timeZone == nullptr) timeZone = &localZone;
  if (command.Find(kSemicolonRun) >= 0) {
    // The run is expected right after the code: in "1", thirteen semicolons and a payload, first
    // is 1 and skip is 14, the payload's first character. Semicolons inside the payload do no
    // harm, because it is not split.
    const int first = command.Find(L';');
    const int skip = first + kSemicolonRunLength;
    const Jvt::CStringW payload =
        skip < command.GetLength() ? command.Mid(skip) : Jvt::CStringW();
    return ParseCurrentForm(payload, timeZone);
  }
  return ParseLegacyForm(command, timeZone);
}

// Only fields that are present are applied, so a short command leaves the rest of the new item as
// created. An empty field is present, and reads as 0 in the numeric ones.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::ParseLegacyForm(const Jvt::CStringW& command,
                                                        Jvt::CStringW* timeZone) {
  Item* item = CreateMeetingItem(nullptr, 0);
  if (item == nullptr) return nullptr;
  const std::vector<Jvt::CStringW> f = SplitFields(command);
  if (f.empty()) {
    DestroyMeetingItem(item);
    return nullptr;
  }
  auto has = [&f](size_t i) { return f.size() > i; };
  // An empty number leaves the item without one, and the command handler then schedules a new
  // meeting instead of editing.
  if (has(1) && !f[1].IsEmpty()) item->SetMeetingNumber(ToInt64(f[1]));
  if (has(2)) item->SetMeetingType(ToInt32(f[2]) == 1 ? 3 : 2);
  if (has(3)) item->SetStartTime(ToInt64(f[3]));
  if (has(4)) item->SetDuration(ToInt32(f[4]));
  if (has(5)) *timeZone = f[5];
  if (has(6)) {
    item->SetHasPassword(f[6].IsEmpty() ? 0 : 1);
    item->SetPassword(f[6]);
  }
  if (has(7)) item->SetJoinBeforeHost(ToInt32(f[7]) == 1 ? 1 : 0);
  // Fields 8 to 11 say "on" while the item stores "off", so the value is turned round: "1" gives
  // 0, and "0" or an empty field gives 1.
  if (has(8)) item->SetHostVideoOff(ToInt32(f[8]) == 0 ? 1 : 0);
  if (has(9)) item->SetParticipantsVideoOff(ToInt32(f[9]) == 0 ? 1 : 0);
  if (has(10)) item->SetComputerAudioOff(ToInt32(f[10]) == 0 ? 1 : 0);
  if (has(11)) item->SetTelephoneAudioOff(ToInt32(f[11]) == 0 ? 1 : 0);
  // A command without a topic gets the default one, as an empty topic does.
  item->SetTopic(has(12) && !f[12].IsEmpty() ? f[12] : DefaultTopic());
  return item;
}

// For a known meeting the JSON members are laid over a copy of the listed one. Most absent members
// keep the copied value; the type, the personal meeting flag, the source and the alternate host
// flag are set each time.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::ParseCurrentForm(const Jvt::CStringW& payload,
                                                         Jvt::CStringW* timeZone) {
  const std::string text = U8(payload);
  Json::Value root;
  if (!ParsePayload(text, &root)) return DecodeAndCreate(Jvt::CStringA(text));
  if (Has(root, "proto")) {
    // An encoded item that decodes is returned as it is and the other members are ignored. If it
    // does not decode, they are used instead.
    if (Item* decoded = DecodeAndCreate(Jvt::CStringA(Text(root["proto"])))) return decoded;
  }
  const Json::Value appt = Member(root, "apptInfo");
  const Json::Value setting = Member(root, "setting");
  const bool usePMI = Bool(Member(setting, "usePMI"));
  const int64_t key = Number(Member(root, "meetingKey"));
  Item* item = nullptr;
  if (key != 0) {
    // A copy, so that the listed meeting stays as it is until the web result arrives, and so that
    // the caller can destroy the item.
    item = CloneMeetingItem(GetMeetingByNumber(key));
    if (item == nullptr) {
      item = CreateMeetingItem(nullptr, 0);
      if (item == nullptr) return nullptr;
      item->SetMeetingNumber(key);
      if (usePMI) item->SetOriginalMeetingNumber(key);
    }
  } else {
    item = CreateMeetingItem(nullptr, 0);
    if (item == nullptr) return nullptr;
  }
  item->SetUsePMI(usePMI ? 1 : 0);
  // Comes after the number set from "meetingKey" above, so an explicit original number wins.
  if (Has(root, "originalMeetingNumber")) {
    item->SetOriginalMeetingNumber(Number(root["originalMeetingNumber"]));
  }
  // Set without a presence check: a missing "recurrence" makes the type 2, also on a copy of a
  // type 3 meeting.
  item->SetMeetingType(Bool(Member(appt, "recurrence")) ? 3 : 2);
  if (Has(appt, "startTime")) item->SetStartTime(Number(appt["startTime"]));
  if (Has(appt, "duration")) item->SetDuration(static_cast<int32_t>(Number(appt["duration"])));
  if (Has(appt, "timezone")) *timeZone = W(Text(appt["timezone"]));
  if (Has(setting, "meetingPassword")) {
    const Jvt::CStringW password = W(Text(setting["meetingPassword"]));
    // A password that is sent but empty removes the protection; a missing member leaves it as it
    // was.
    item->SetHasPassword(password.IsEmpty() ? 0 : 1);
    item->SetPassword(password);
  }
  if (Has(setting, "enableJBH")) item->SetJoinBeforeHost(Bool(setting["enableJBH"]) ? 1 : 0);
  if (Has(setting, "enableHostVideo")) {
    item->SetHostVideoOff(Bool(setting["enableHostVideo"]) ? 0 : 1);
  }
  if (Has(setting, "enableParticipantsVideo")) {
    item->SetParticipantsVideoOff(Bool(setting["enableParticipantsVideo"]) ? 0 : 1);
  }
  if (Has(setting, "isSignedInUsersMeetingOn")) {
    item->SetOnlySignedInUsers(Bool(setting["isSignedInUsersMeetingOn"]) ? 1 : 0);
  }
  if (Has(setting, "restrictJoinDomains")) {
    item->SetRestrictJoinDomains(W(Text(setting["restrictJoinDomains"])));
  }
  if (Has(setting, "enableAudioWatermark")) {
    item->SetEnableAudioWatermark(Bool(setting["enableAudioWatermark"]) ? 1 : 0);
  }
  ApplyAudioOption(item, setting);
  // A subject sent empty asks for the default topic. A missing one keeps the copied topic, and
  // only an item without a topic gets the default.
  if (Has(appt, "subject")) {
    const Jvt::CStringW subject = W(Text(appt["subject"]));
    item->SetTopic(subject.IsEmpty() ? DefaultTopic() : subject);
  } else if (item->GetTopic().IsEmpty()) {
    item->SetTopic(DefaultTopic());
  }
  if (Has(setting, "scheduleFor")) {
    const Jvt::CStringW email = W(Text(setting["scheduleFor"]));
    if (!email.IsEmpty()) item->SetScheduleFor(FindScheduleForUserId(email));
  }
  if (Has(setting, "trackingFields") && setting["trackingFields"].isArray()) {
    std::vector<KV_webservice::MeetingTrackingField> fields;
    for (const Json::Value& e : setting["trackingFields"]) {
      if (!e.isObject()) continue;
      KV_webservice::MeetingTrackingField f;
      f.id = W(Text(Member(e, "id")));
      f.trackingField = W(Text(Member(e, "trackingField")));
      f.trackingValue = W(Text(Member(e, "trackingValue")));
      f.mtValue = W(Text(Member(e, "mtValue")));
      f.required = Bool(Member(e, "required")) ? 1 : 0;
      fields.push_back(f);
    }
    // Unlike the alternate hosts below, an empty list does not overwrite the tracking fields
    // already on the item.
    if (!fields.empty()) item->SetTrackingFields(fields);
  }
  // This member guards all three: without it the local and cloud flags are not read, and with it a
  // missing one of them is set to 0.
  if (Has(setting, "enableAutoRecordingMtgLevelFirst")) {
    item->SetAutoRecordingMeetingLevel(Bool(setting["enableAutoRecordingMtgLevelFirst"]) ? 1 : 0);
    item->SetAutoRecordingLocal(Bool(Member(setting, "enableAutoRecordingLocal")) ? 1 : 0);
    item->SetAutoRecordingCloud(Bool(Member(setting, "enableAutoRecordingCloud")) ? 1 : 0);
  }
  if (Has(setting, "enableMeetingToPublicEvent")) {
    item->SetEnableMeetingToPublicEvent(Bool(setting["enableMeetingToPublicEvent"]) ? 1 : 0);
  }
  if (Has(setting, "muteOnEntry")) item->SetMuteOnEntry(Bool(setting["muteOnEntry"]) ? 1 : 0);
  if (Has(setting, "alternateHosts") && setting["alternateHosts"].isArray()) {
    std::vector<KV_webservice::MeetingAlternateHost> hosts;
    for (const Json::Value& e : setting["alternateHosts"]) {
      if (e.isString()) hosts.push_back({W(e.asString())});
    }
    // An empty array replaces the earlier hosts and still sets the flag to 1; a missing member
    // only sets the flag to 0.
    item->SetAlternateHosts(hosts);
    item->SetHasAlternateHosts(1);
  } else {
    item->SetHasAlternateHosts(0);
  }
  if (Has(setting, "availableDialinCountry") && setting["availableDialinCountry"].isObject()) {
    const Json::Value& d = setting["availableDialinCountry"];
    KV_webservice::MeetingDialinCountry record;
    record.hash = W(Text(Member(d, "hash")));
    record.includedTollfree = Bool(Member(d, "includedTollfree")) ? 1 : 0;
    record.enableShowIncludeTollfree = Bool(Member(d, "enableShowIncludeTollfree")) ? 1 : 0;
    const Json::Value countries = Member(d, "selectedCountries");
    if (countries.isArray()) {
      for (const Json::Value& c : countries) {
        if (c.isString()) record.selectedCountries.push_back(W(c.asString()));
      }
    }
    item->SetAvailableDialinCountry(record);
  }
  if (Has(appt, "olApptUUID")) {
    SetExtInfoValue(item, Jvt::CStringA("olApptUUID"), Jvt::CStringA(Text(appt["olApptUUID"])));
  }
  // The default has to be in place before the call below, which receives it as its output
  // argument.
  Jvt::CStringW source = L"OutlookPlugin";
  if (Has(appt, "qmSrc")) GetQmSrcFromPlugin(W(Text(appt["qmSrc"])), &source);
  item->SetSource(source);
  if (Has(setting, "language")) item->SetLanguage(W(Text(setting["language"])));
  return item;
}

// A return of 1 means that the request was issued, not that the meeting is gone.
// HandleDeleteMeeting sends the outcome to the plug-in as reply 3.
int32_t CQMPTMeetingMgr::DeletePluginMeeting(const Jvt::CStringW& number,
                                             const Jvt::CStringW& source) {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVMeetingWebAPI* api = ws != nullptr ? ws->GetMeetingWebAPI() : nullptr;
  if (number.IsEmpty() || api == nullptr) return SendInvalidParameters(3);
  api->DeleteMeetingFromPlugin(ToInt64(number), source, &m_pluginRequestId);
  return 1;
}

// An empty key or "new" is answered at once from a blank item, "0" or "pmi" stands for the
// personal meeting, and any other key is requested as it is. Requested details arrive later and
// are answered with code 4.
int32_t CQMPTMeetingMgr::GetPluginMeetingDetails(const Jvt::CStringW& source,
                                                 const Jvt::CStringW& key,
                                                 const Jvt::CStringW& extra) {
  Jvt::CStringW meetingKey = key;
  if (meetingKey.IsEmpty() || meetingKey.CompareNoCase(L"new") == 0) {
    Item* item = CreateMeetingItem(nullptr, 0);
    const int32_t sent = ComposePluginMeetingReply(item, 4);
    DestroyMeetingItem(item);
    return sent != 0 ? 1 : SendInvalidParameters(4);
  }
  if (meetingKey == L"0" || meetingKey.CompareNoCase(L"pmi") == 0) {
    const int64_t number = GetPersonalMeetingNumber();
    // 0 means that no personal number is known, so there is nothing to ask for.
    if (number == 0) return SendInvalidParameters(4);
    meetingKey = Decimal(number);
    JVT_LOG(1) << "PMI ID is " << number << "number";
  }
  return PTApp_GetMeetingDetail(meetingKey, 0, &m_pluginRequestId, source, extra);
}

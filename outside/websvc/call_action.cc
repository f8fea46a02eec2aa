// The meeting interface's call actions, e-mail invitations, meeting notices, the file form
// of a meeting item and the reading of an invitation from an instant message.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <utility>
#include <string>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/services.h"
#include "outside/websvc/data_objects.h"
#include "outside/websvc/meeting_item.h"
#include "outside/websvc/url_action.h"
#include "outside/websvc/webservice.h"

namespace outside::websvc {

namespace {

// Passes the length along with the pointer, so the conversion does not depend on a terminator. The
// UTF-8 result goes into the script log lines and also names the file that ReadMeetingItemFromFile
// opens.
std::string Narrow(const Jvt::CStringW& w) {
  return std::string(Jvt::WideToUTF8(std::wstring_view(w.GetString(), w.GetLength())).GetString());
}

Jvt::CStringW Wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

// A lent call action: its addresses come from the module.
class LentCallAction final : public KV_webservice::CallActionItem {
 public:
  // The script is borrowed, so this object must not outlive the service that lent it. The domain
  // is held by value, so a lent item keeps the one it was created with.
  LentCallAction(Script* script, Jvt::CStringW domain) : script_(script), domain_(std::move(domain)) {}

  // Kind 1 takes the scripted address and ignores the number. Kind 0 needs a positive number and a
  // domain: domain D with number 123456789 gives D/j/123456789. Any other kind leaves the address
  // empty and so answers 0.
  int GetMeetingURL(int64_t number, const Jvt::CStringW& /*text*/, Jvt::CStringW* out,
                    int32_t kind) override {
    script_->Log("CallAction.GetMeetingURL", std::to_string(number) + " " + std::to_string(kind));
    // Checked after logging, so a call without an output still shows in the script log.
    if (out == nullptr) return 0;
    Jvt::CStringW address;
    if (kind == 1) {
      address = Wide(script_->RuleFor("PostMeetingURL").text);
    } else if (kind == 0 && number > 0 && !domain_.IsEmpty()) {
      address = domain_;
      address += Wide("/j/" + std::to_string(number));
    }
    // On failure the caller's string keeps its old content, so the return value has to be tested
    // before the string is used.
    if (address.IsEmpty()) return 0;
    *out = address;
    return 1;
  }
  int GetJoinURL(Jvt::CStringW* out) override {
    const std::string text = script_->RuleFor("CallActionJoinURL").text;
    if (out == nullptr || text.empty()) return 0;
    *out = Wide(text);
    return 1;
  }

 private:
  Script* script_;
  Jvt::CStringW domain_;
};

}  // namespace

// Null means either a refusing rule or a failed allocation, so callers must check. The item goes
// back through ReturnCallActionItem, which frees it.
KV_webservice::CallActionItem* WebService::LendCallActionItem() {
  script_.Log("LendCallActionItem", "");
  if (script_.RuleFor("LendCallActionItem").how == Script::answer::refused) return nullptr;
  return new (std::nothrow) LentCallAction(&script_, web_domain_);
}

// Ends the loan: the item is deleted whether or not an action was filled in, so the pointer is
// dead after this call. A non-zero actionType is what marks the item as an action to send; with 0
// it is dropped without a log entry.
void WebService::ReturnCallActionItem(KV_webservice::CallActionItem* item) {
  if (item == nullptr) return;
  if (item->actionType != 0) {
    script_.Log("SendCallAction", "type=" + std::to_string(item->actionType) +
                                      " sender=" + Narrow(item->senderId) +
                                      " receiver=" + Narrow(item->receiverId) +
                                      " meeting=" + Narrow(item->meetingId));
  }
  delete item;
}

int32_t WebService::GetMeetingItemValue() {
  script_.Log("GetMeetingItemValue", "");
  return static_cast<int32_t>(script_.RuleFor("GetMeetingItemValue").number);
}

// The value is logged and not stored; GetMeetingItemValue takes its answer from its script rule.
void WebService::SetMeetingItemValue(int32_t value) {
  script_.Log("SetMeetingItemValue", std::to_string(value));
}

// A null output or empty path returns before anything is written. Past that check the output is
// null unless decoding succeeds, and inOut is set to 1 on success and otherwise left alone.
int WebService::ReadMeetingItemFromFile(const Jvt::CStringW& path,
                                        KV_webservice::IMeetingItem** out, int32_t* inOut) {
  script_.Log("ReadMeetingItemFromFile", Narrow(path));
  if (out == nullptr || path.IsEmpty()) return 0;
  *out = nullptr;
  // Binary mode keeps the bytes exactly as stored; text mode on Windows would translate line ends
  // and corrupt the encoded item.
  std::ifstream in(Narrow(path), std::ios::binary);
  if (!in) return 0;
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of reading the file.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MeetingItem* item =
      MeetingItem::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (item == nullptr) return 0;
  *out = item;
  if (inOut != nullptr) *inOut = 1;
  return 1;
}

int WebService::InviteByEmail(const Jvt::CStringW& meetingId, const Jvt::CStringW& inviter,
                              const Jvt::CStringW& addresses, Jvt::CStringW* /*out*/) {
  script_.Log("InviteByEmail",
              Narrow(meetingId) + "|" + Narrow(inviter) + "|" + Narrow(addresses));
  return script_.RuleFor("InviteByEmail").how == Script::answer::refused ? 0 : 1;
}

// Runs the full parser into a throwaway parameter, so this test and the real parsing cannot
// disagree about which addresses count.
int WebService::IsWebActionURL(const Jvt::CStringW& url) {
  KV_webservice::PTJoinParam param;
  return ParseURLAction(url, &param);
}

void WebService::NotifyMeetingStarted() { script_.Log("NotifyMeetingStarted", ""); }
void WebService::NotifyMeetingEnded() { script_.Log("NotifyMeetingEnded", ""); }
void WebService::SetInMeeting(int32_t inMeeting) {
  script_.Log("SetInMeeting", std::to_string(inMeeting));
}

// The builder belongs to the service; callers must not delete it or keep it longer than the
// service, and must handle null.
KV_webservice::IKeyValueRequestBuilder* WebService::GetKeyValueRequestBuilder() {
  return kv_builder_present_ ? &kv_builder_ : nullptr;
}

// ---- meeting check and presence ----

int WebService::CheckMeeting16(const Jvt::CStringW& first, const Jvt::CStringW& second) {
  script_.Log("CheckMeeting16", Narrow(first) + "|" + Narrow(second));
  return static_cast<int>(script_.RuleFor("CheckMeeting16").number);
}

// The rule's number is returned as it is, not reduced to 0 or 1. A fresh request id is given for a
// non-zero answer; otherwise the id is cleared, so no earlier one can be mistaken for a pending
// request.
int WebService::VerifyMeetingNumber(const Jvt::CStringW& first, const Jvt::CStringW& number,
                                    Jvt::CStringW* requestId) {
  script_.Log("VerifyMeetingNumber", Narrow(first) + "|" + Narrow(number));
  const int answer = static_cast<int>(script_.RuleFor("VerifyMeetingNumber").number);
  if (requestId != nullptr) *requestId = answer != 0 ? Jvt::JvtGUID().GetStr() : Jvt::CStringW();
  return answer;
}

int WebService::QueryRoomAddress(const Jvt::CStringW& pairingCode, Jvt::CStringW* requestId) {
  script_.Log("QueryRoomAddress", Narrow(pairingCode));
  const bool sent = script_.RuleFor("QueryRoomAddress").how != Script::answer::refused;
  if (requestId != nullptr) *requestId = sent ? Jvt::JvtGUID().GetStr() : Jvt::CStringW();
  return sent ? 1 : 0;
}

// The log text is kind, alert count, then name:type for each alert: kind 3 with alerts (5, 1) and
// (7, 2) gives "3|2|5:1|7:2".
int WebService::ReportEvent(const KV_webservice::EventReport& report, Jvt::CStringW* requestId) {
  std::string args = std::to_string(report.kind) + "|" + std::to_string(report.alerts.size());
  for (const KV_webservice::EventReportAlert& a : report.alerts) {
    args += "|" + std::to_string(a.name) + ":" + std::to_string(a.valueType);
  }
  script_.Log("ReportEvent", args);
  const bool sent = script_.RuleFor("ReportEvent").how != Script::answer::refused;
  if (requestId != nullptr) *requestId = sent ? Jvt::JvtGUID().GetStr() : Jvt::CStringW();
  return sent ? 1 : 0;
}

// Every value is followed by a bar and the user id comes last, so values 1 and 0 with user u log
// as "1|0|u". The output text is emptied even when the request is accepted.
int WebService::SendPresenceRequest(const KV_webservice::PresenceRequestRecord& request,
                                    Jvt::CStringW* out) {
  std::string args;
  for (int32_t v : request.values) args += std::to_string(v) + "|";
  script_.Log("SendPresenceRequest", args + Narrow(request.userId));
  if (out != nullptr) out->Empty();
  return script_.RuleFor("SendPresenceRequest").how == Script::answer::refused ? 0 : 1;
}

}  // namespace outside::websvc

namespace outside::websvc {

int WebService::RequestUserProfile(Jvt::CStringW* requestId) {
  script_.Log("RequestUserProfile", "");
  const bool sent = script_.RuleFor("RequestUserProfile").how != Script::answer::refused;
  if (requestId != nullptr) *requestId = sent ? Jvt::JvtGUID().GetStr() : Jvt::CStringW();
  return sent ? 1 : 0;
}

}  // namespace outside::websvc

namespace outside::websvc {

// Both arguments are just logged; the fields come from the rule's text. Fields the text does not
// name keep their earlier values, and a refused or empty rule changes nothing.
int32_t InvitationItem::DecodeMessage(const Jvt::CStringW& message, const Jvt::CStringW& text) {
  if (script_ == nullptr) return 0;
  script_->Log("InvitationItem.DecodeMessage", Narrow(message) + "|" + Narrow(text));
  const Script::rule rule = script_->RuleFor("DecodeInvitation");
  if (rule.how == Script::answer::refused || rule.text.empty()) return 0;
  // Set before the lines are read so that a "usable" line can override it.
  usable_ = 1;
  std::istringstream lines(rule.text);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first equals sign, so "text=a=b" yields the value "a=b". Lines without one are
    // skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    // Converted for every line, whichever field it names; text that does not start with a number
    // gives 0, which the text fields ignore.
    const int64_t number = std::strtoll(value.c_str(), nullptr, 10);
    // Unknown names fall through without effect. For the extras, the length test comes first so
    // that reading the sixth character is valid; "extra2" fills index 1.
    if (name == "kind") kind_ = static_cast<int32_t>(number);
    else if (name == "text") text_ = Wide(value);
    else if (name == "body") body_ = Wide(value);
    else if (name == "number") number_ = number;
    else if (name == "option") option_ = number;
    else if (name == "type") type_ = static_cast<int32_t>(number);
    else if (name == "phone") phone_ = static_cast<int32_t>(number);
    else if (name == "usable") usable_ = static_cast<int32_t>(number);
    else if (name.size() == 6 && name.compare(0, 5, "extra") == 0 && name[5] >= '1' && name[5] <= '3')
      extra_[static_cast<size_t>(name[5] - '1')] = Wide(value);
  }
  return 1;
}

// Reports the mark left by DecodeMessage, not a judgement of this text. While the mark is 0 the
// flag is not written, so the caller must initialise it.
void InvitationItem::CheckMessage(const Jvt::CStringW& text, int32_t* flag) {
  if (script_ != nullptr) script_->Log("InvitationItem.CheckMessage", Narrow(text));
  if (flag != nullptr && usable_ != 0) *flag = usable_;
}

}  // namespace outside::websvc

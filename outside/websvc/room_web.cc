// The web-service stand-in's room requests: logged and answered by their rules, like the
// one-step forwards; the answers are the tests' to deliver.
#include <string>

#include "outside/websvc/webservice.h"
#include "platform/text/text.h"

namespace outside::websvc {

namespace {

std::string Text(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }

// Only a refused rule gives 0. A value rule counts as sent here and its number is ignored, unlike
// in the phone registration's Answer.
int Answer(const Script& script, const std::string& op) {
  return script.RuleFor(op).how == Script::answer::refused ? 0 : 1;
}

}  // namespace

int WebService::GetUserProfileAsOptionKeys(Jvt::CStringW* requestId,
                                           const Jvt::CStringW& optionKey) {
  script_.Log("GetUserProfileAsOptionKeys", Text(optionKey));
  // Refusal is tested before the id is made, so a refused call neither writes *requestId nor uses
  // up a number. The requests here that return an id share forward_ids_, so their ids do not
  // repeat among them: with the counter at 7, this call yields "rw-8" and a RoomLogin after it
  // "rw-9".
  if (Answer(script_, "GetUserProfileAsOptionKeys") == 0) return 0;
  if (requestId != nullptr) *requestId = Jvt::UTF8ToWide("rw-" + std::to_string(++forward_ids_));
  return 1;
}

int WebService::GetScheduleForList(const std::vector<ScheduleForUser>& users,
                                   const Jvt::CStringW& argument) {
  std::string ids;
  // Only text0 of each user reaches the log: users "u1" and "u2" with argument "x" give "u1,u2|x",
  // and an empty list gives "|x".
  for (const ScheduleForUser& u : users) ids += (ids.empty() ? "" : ",") + Text(u.text0);
  script_.Log("GetScheduleForList", ids + "|" + Text(argument));
  return Answer(script_, "GetScheduleForList");
}

int WebService::RoomLogin(const Jvt::CStringW& argument, Jvt::CStringW* requestId) {
  script_.Log("RoomLogin", Text(argument));
  if (Answer(script_, "RoomLogin") == 0) return 0;
  if (requestId != nullptr) *requestId = Jvt::UTF8ToWide("rw-" + std::to_string(++forward_ids_));
  return 1;
}

int WebService::ServiceAccountGetAccessToken(const Jvt::CStringW& storedToken,
                                             const Jvt::CStringW& presenceSetting,
                                             Jvt::CStringW* requestId) {
  // The stored token must go through Script::Secret, since Log writes its text as given; a token
  // of length 40 with setting "on" is logged as "<40 bytes>|on".
  script_.Log("ServiceAccountGetAccessToken",
              Script::Secret(static_cast<size_t>(storedToken.GetLength())) + "|" +
                  Text(presenceSetting));
  if (Answer(script_, "ServiceAccountGetAccessToken") == 0) return 0;
  if (requestId != nullptr) *requestId = Jvt::UTF8ToWide("rw-" + std::to_string(++forward_ids_));
  return 1;
}

// The kind is logged but not checked, so the rule alone decides whether the request is accepted.
int WebService::QueryPluginVersion(int32_t kind, Jvt::CStringW* requestId) {
  script_.Log("QueryPluginVersion", std::to_string(kind));
  if (Answer(script_, "QueryPluginVersion") == 0) return 0;
  if (requestId != nullptr) *requestId = Jvt::UTF8ToWide("rw-" + std::to_string(++forward_ids_));
  return 1;
}

}  // namespace outside::websvc

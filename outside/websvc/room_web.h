// The room's own requests of the web-service module (API position 13): the profile option keys,
// the schedule-for list, the room sign-in and the service account's Google access token, with
// the records they carry. Each request answers non-zero when it went out (its request id in the
// out parameter where there is one); its answer reaches the web-service sink on the UI loop.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/user_profile.h"

// A text, a number, two lists of texts, a number.
struct StringWithTwoLists {
  Jvt::CStringW text;
  int32_t number1 = 0;
  std::list<Jvt::CStringW> list1;
  std::list<Jvt::CStringW> list2;
  int32_t number2 = 0;
  bool operator==(const StringWithTwoLists&) const = default;
};

// A user who may schedule for another: text0 the user's identifier, texts[0] the e-mail
// address, texts[1] and texts[2] the first and last names, value1 the personal meeting
// identifier, lists the dial-in country settings (hash, toll-free included, all countries,
// selected countries, toll-free switch).
struct ScheduleForUser {
  Jvt::CStringW text0;
  Jvt::CStringW texts[4];
  int32_t value1 = 0;
  int32_t value2 = 0;
  StringWithTwoLists lists;
  bool operator==(const ScheduleForUser&) const = default;
};

namespace KV_webservice {

// The answer to a request for profile option keys: the key it answers ("ScheduleFor",
// "BandwidthLimit", "CalendarIntegration" or another), the user record when the answer carries
// one (its user id, the bandwidth-limit list and the calendar-integration configuration) and
// the schedule-for list.
struct UserProfileOptionKeysResponse {
  Jvt::CStringW optionKey;
  bool hasUser = false;
  UserProfile user;
  std::vector<ScheduleForUser> scheduleFor;
};

class IKVRoomWebAPI {
 public:
  // 0: asks for the signed-in user's profile option key.
  virtual int GetUserProfileAsOptionKeys(Jvt::CStringW* requestId,
                                         const Jvt::CStringW& optionKey) = 0;
  // 1: the schedule-for list of these users; the argument is the caller's.
  virtual int GetScheduleForList(const std::vector<ScheduleForUser>& users,
                                 const Jvt::CStringW& argument) = 0;
  // 2: signs the room in (the argument is the user interface's).
  virtual int RoomLogin(const Jvt::CStringW& argument, Jvt::CStringW* requestId) = 0;
  // 3: the Google access token of the room's service account, with the account's stored token
  // (a secret) and the room-presence setting of the service account.
  virtual int ServiceAccountGetAccessToken(const Jvt::CStringW& storedToken,
                                           const Jvt::CStringW& presenceSetting,
                                           Jvt::CStringW* requestId) = 0;
  // 4: the newest version of a desktop plug-in (kind 2 the calendar plug-in, 3 the chat-client
  // plug-in); the answer reaches the sink's SinkQueryVersionResult with the request id in its
  // record.
  virtual int QueryPluginVersion(int32_t kind, Jvt::CStringW* requestId) {
    (void)kind, (void)requestId;
    return 0;
  }

 protected:
  ~IKVRoomWebAPI() = default;
};

}  // namespace KV_webservice

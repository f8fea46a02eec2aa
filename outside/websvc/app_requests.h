// Request kinds of the web-service module that the room application's module runs (each with
// its kind number in requestType and option 1 unless its creator gives one). Optional fields
// are a presence flag and a value; a fresh request has every flag 0 and every value empty.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/optional_field.h"
#include "outside/websvc/requests.h"
#include "outside/websvc/user_profile.h"

namespace KV_webservice {

// A run of 19 optional texts, eight optional flags and further optional texts.
struct RoomSettingFields {
  Optional<Jvt::CStringW> texts[19];
  Optional<int32_t> flags[8];
  Optional<Jvt::CStringW> moreTexts[4];
};

// Nine optional texts and flags.
struct OptionalFieldRecord {
  Optional<Jvt::CStringW> texts[5];
  Optional<int32_t> flags[4];
};

// Service end points of a cluster switch (18 texts).
struct EndPointTexts {
  Jvt::CStringW values[18];
};

template <int Type>
class RequestKind : public BaseRequest {
 public:
  static constexpr int kType = Type;
  explicit RequestKind(int opt = 1) {
    requestType = Type;
    option = opt;
  }
};

// Asks for the changed profile fields a push event named; the answer is the amendment.
class ProfileAmendentRequest : public RequestKind<1> {
 public:
  std::vector<ProfileAmendmentField> fields;
  ProfileAmendment amendment;
};

class UpdateSIPPhoneStatusRequest : public RequestKind<6> {
 public:
  OptionalFieldRecord status;
};

class UpdateDeviceInfoRequest : public RequestKind<7> {
 public:
  int32_t action = 0;
  OptionalFieldRecord device;
  RoomSettingFields room;
};

class ResponseToRemoteControl : public RequestKind<11> {
 public:
  Jvt::CStringW text1;
  int32_t value1 = -1;
  int32_t value2 = 0;
  Jvt::CStringW text2;
  OptionalFieldRecord fields;
  int32_t flag = 0;
};

class QRSetup_QueryParingCodeRequest : public RequestKind<15> {
 public:
  Jvt::CStringW text1;
  RoomSettingFields room;
  Jvt::CStringW text2;
  int32_t value = 0;
  Jvt::CStringW text3;
};

class GetQRSettingsRequest : public RequestKind<27> {
 public:
  Jvt::CStringW text;
  std::set<Jvt::CStringW> keys;
  std::map<Jvt::CStringW, Jvt::CStringW> values;
  // The answer's setting records (the web side's; passed on whole).
  std::vector<std::map<Jvt::CStringW, Jvt::CStringW>> records;
};

class UpdatePrivacyStatusRequest : public RequestKind<50> {
 public:
  Jvt::CStringA narrow;
  int32_t loginType = 102;
  Jvt::CStringW texts[4];
};

class DownloadFromFileServer : public RequestKind<51> {
 public:
  explicit DownloadFromFileServer(int opt) : RequestKind<51>(opt) {}
  Jvt::CStringW fileId;
  Jvt::CStringW url;
  Jvt::CStringW localPath;
  // The item's four numbers and whether an interrupted transfer may resume (1).
  int32_t numbers[4] = {0, 0, 0, 0};
  int32_t resume = 0;
};

class EWSGetAccessTokenRequest : public RequestKind<101> {
 public:
  Jvt::CStringW text;  // the answer's access token (a secret)
  int32_t interval = 0;  // its refresh interval in seconds
};

class NotifyQR2RefreshSharingCodeRequest : public RequestKind<102> {
 public:
  Jvt::CStringW text;
};

class FetchInfo4ClusterSwitch : public RequestKind<104> {
 public:
  Jvt::CStringW texts1[3];
  Jvt::CStringA narrow1;
  int32_t value = 0;
  Jvt::CStringW texts2[2];
  EndPointTexts endPoints;
  Jvt::CStringW texts3[2];
  Jvt::CStringA narrow2[4];
};

class GetMeetingDetailRequest : public RequestKind<105> {
 public:
  Jvt::CStringW texts[4];
  int32_t value1 = 1;
  int32_t value2 = 0;
  Jvt::CStringW text5;
  // The answer's meeting details (the item belongs to the request's answer).
  MeetingWebResult details;
};

}  // namespace KV_webservice

// Records of the notifications the service pushes over the chat connection: the remote-control
// request with its acknowledgement, and the telephone (cloud PBX) configuration with the PBX
// interface that reads it. Optional fields are a presence flag and a value; a fresh record has
// every flag 0, every list empty and every value at its default. Their text forms are in
// docs/websvc.md.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/optional_field.h"
#include "outside/websvc/user_profile.h"

namespace KV_webservice {

// Nested records the user interface alone reads.
struct RemoteControlTexts {
  Optional<Jvt::CStringW> texts[3];
  Optional<int32_t> flag;
  bool operator==(const RemoteControlTexts&) const = default;
};
struct RemoteControlText {
  Optional<Jvt::CStringW> text;
  bool operator==(const RemoteControlText&) const = default;
};
struct RemoteControlValue {
  Optional<int64_t> value;
  Optional<Jvt::CStringW> text;
  Optional<int32_t> flag;
  bool operator==(const RemoteControlValue&) const = default;
};
struct RemoteControlSettings {
  Optional<Jvt::CStringW> texts[3];
  Optional<int32_t> flags[3];
  bool operator==(const RemoteControlSettings&) const = default;
};

// Automatic sign-in data (type 11): the password comes encrypted with the seed the service and
// the room share.
struct RemoteControlAutoLogin {
  Optional<Jvt::CStringW> account;
  Optional<Jvt::CStringW> password;
  Optional<Jvt::CStringW> domain;
  Optional<Jvt::CStringA> narrow;
  bool operator==(const RemoteControlAutoLogin&) const = default;
};

// An update request (type 13): kind 3 asks for the configured check interval.
struct RemoteControlUpdate {
  Optional<int32_t> updateKind;
  bool operator==(const RemoteControlUpdate&) const = default;
};

// A request of the service's management side. Types: 5 fetch the profile amendment, 11 set the
// automatic sign-in, 13 update; others only reach the user interface.
struct RemoteControlRequest {
  Jvt::CStringW requestId;
  int32_t type = -1;
  Optional<int32_t> flag1;
  Optional<int64_t> number1;
  Optional<int64_t> number2;
  Optional<RemoteControlTexts> record1;
  Optional<RemoteControlText> record2;
  Optional<ProfileAmendmentRequestInfo> amendmentRequest;
  Optional<int32_t> flag2;
  Optional<RemoteControlValue> record3;
  Optional<std::vector<Jvt::CStringW>> list;
  Optional<RemoteControlText> record4;
  Optional<RemoteControlText> record5;
  Optional<uint64_t> options;  // bit 0: the service wants an immediate acknowledgement
  Optional<RemoteControlAutoLogin> autoLogin;
  Optional<RemoteControlUpdate> update;
  Optional<RemoteControlSettings> record6;
  bool operator==(const RemoteControlRequest&) const = default;
};

// The acknowledgement of a remote-control request.
struct RemoteControlResponse {
  Jvt::CStringW requestId;
  int32_t resultCode = -1;  // 2: received, handled later
  int32_t value = 0;
  Jvt::CStringW text;
  OptionalFieldRecord fields;
  int32_t flag = 0;
};

// The SIP phone record (also of UpdateSIPPhoneStatusRequest): five optional texts (the first the
// phone's name) and four optional values (the first its status, the second its error).
using SipPhoneStatus = OptionalFieldRecord;

// The cloud PBX settings a "CloudPbxConfig" push carries; the telephone keeps a copy.
struct CloudPbxInfo {
  Optional<Jvt::CStringW> texts[8];
  std::vector<Jvt::CStringW> listA;
  std::vector<Jvt::CStringW> listB;
  std::vector<Jvt::CStringW> listC;
  Optional<int64_t> numbers[2];
  Optional<SipPhoneStatus> sipPhone;
  std::vector<Jvt::CStringW> listD;
  std::vector<Jvt::CStringW> listE;
  Optional<Jvt::CStringW> text;
};

// The PBX interface (API position 12).
class IKVPbxWebAPI {
 public:
  // 0: reads a "CloudPbxConfig" payload into the two records; 1 when it parsed, else 0 (the
  // records are then left as they were).
  virtual int ParseCloudPbxConfig(const Jvt::CStringA& payload, SipPhoneStatus* status,
                                  CloudPbxInfo* info) = 0;

 protected:
  ~IKVPbxWebAPI() = default;
};

}  // namespace KV_webservice

// The records a meeting instance and its manager exchange: the periodic check's result, the
// meeting status report, and the records the meeting process's messages carry.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

// What a check of one meeting process found (filled by CTQNConfInstance::CheckState).
struct ConfCheckResult {
  int32_t needRecovery = 0;
  int32_t needReconnect = 0;
  int32_t preloadFailed = 0;  // the process failed before it was selected or started
  int32_t deadLocked = 0;
  int32_t statusFlag17 = 0;
  int32_t statusFlag18 = 0;
  int32_t statusFlag19 = 0;
  int32_t statusFlag20 = 0;
  int32_t statusFlag60 = 0;
  int32_t deadLockCode = 0;  // 4: hung while selected and connecting, or never answered
};

// The meeting status the instance reports to its manager.
struct ConfStatusRecord {
  int32_t statusCode = 0;  // 0 started or joined here, 1 ended, 2 in progress
  uint64_t meetingNumber = 0;
  Jvt::CStringW meetingId;
  Jvt::CStringW launchText;  // empty without launch parameters
  Jvt::CStringW extra1;
  Jvt::CStringW extra2;
};

// The room device a meeting process asks to call out to.
struct ConfRoomDeviceRecord {
  Jvt::CStringW name;
  Jvt::CStringW ip;
  Jvt::CStringW e164;
  uint32_t type = 0;
  uint32_t encryption = 0;
};

// A client log entry of the meeting process.
struct ConfClientLogRecord {
  uint32_t action = 0;
  Jvt::CStringW p1;
  Jvt::CStringW p2;
  Jvt::CStringW p3;
  Jvt::CStringW p4;
  int64_t option = 0;
};

// A server certificate the meeting process asks the user about.
struct ConfVTLSCertRecord {
  Jvt::CStringW serialNumber;
  Jvt::CStringW fingerprint;
  Jvt::CStringW caFingerprint;
  Jvt::CStringW dnsName;
  Jvt::CStringW issuer;
  Jvt::CStringW subject;
  Jvt::CStringW requestId;
};

// The real-name check of the meeting's account.
struct ConfRealNameAuthRecord {
  int32_t isLogin = 0;
  Jvt::CStringW signUpUrl;
  Jvt::CStringW bindPhoneUrl;
};

// The thirteen audio settings an assistant asks for, in the order the sink takes them.
struct ConfAudioConfigureRecord {
  int32_t agcOn = 0;
  int32_t aecOn = 0;
  int32_t nsOn = 0;
  int32_t highPassOn = 0;
  int32_t hrrOn = 0;
  Jvt::CStringW speakerId;
  Jvt::CStringW speakerName;
  Jvt::CStringW micId;
  Jvt::CStringW micName;
  Jvt::CStringW ringerId;
  Jvt::CStringW ringerName;
  uint32_t nsNoiseLevel = 0;
  int32_t micPickupRange = 0;
};

// A media request's answer from the meeting process.
struct ConfMediaAPIResponseRecord {
  Jvt::CStringW requestId;
  Jvt::CStringW data;
  uint32_t responseCode = 0;
  int32_t inMeeting = 0;
};

// The account data a meeting process is told of (NotifyPTLoginInfo).
struct ConfPTLoginInfoRecord {
  uint32_t updateType = 0;
  int64_t userOption = 0;
  int32_t hasOrvaIM = 0;
  int32_t hasCredential = 0;  // the credential goes only when set
  Jvt::CStringW clientCredential;
  Jvt::CStringA b64UserProfile;  // goes only when not empty
  // Kept in the launch parameters only; the message does not carry them.
  int64_t userOption2 = 0;
  int64_t credentialExpiry = 0;
};

// A certificate the user accepted or refused, for the meeting process.
struct ConfVTLSConfirmRecord {
  Jvt::CStringA serialNumber;
  Jvt::CStringA fingerprint;
  Jvt::CStringA caFingerprint;
  Jvt::CStringA dnsName;
  Jvt::CStringA issuer;
  Jvt::CStringA moreData;
  Jvt::CStringA requestId;
};

// A media request to the meeting process.
struct ConfMediaAPIRequestRecord {
  uint32_t type = 0;
  uint32_t timeoutSeconds = 0;
  uint32_t mode = 0;
  int32_t checkAudioDevice = 0;
};

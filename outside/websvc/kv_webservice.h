// The web-service module's interfaces ("com.Kestrin.module.WebService", class
// "ruvevu.class.IKVWebServiceAPI"). Operations are identified by their place in their table,
// counted from 0; a place this build does not use yet is a reserved operation answering 0 (or
// null), kept so that every later place stays where its callers expect it.
//
// This module is a stand-in: downloads, the synchronous URL request and the push web socket
// run for real (libcurl, Boost.Beast over OpenSSL); everything else (sign-in, meetings,
// presence, reports, every service request) is simulated through outside::websvc::Script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/google_calendar.h"
#include "outside/websvc/requests.h"

namespace Jvt {
class IOrvaCryptoUtil;
struct TLSCertItem;
}

#define KV_RESERVED_PLACE(n) \
  virtual int Reserved##n() { return 0; }

namespace KV_webservice {

// Sinks the module calls back; their tables belong to the modules that implement them.
class IKVWebServiceSink;
class IOrvaMarkMessageAPI;
class IOrvaAppInstance;
class IOrvaGoogleAPISink;
class ExchangeWebServiceAPI;
class IOrvaActionLaunchSink;
class IXmppMicroServiceSink;
class IOrvaFileServiceSink;
class IOrvaFileStorage;
class IOrvaMeetingSideSink;
class IOrvaActionLaunchWebAPI;
class IOrvaFileWebAPI;
struct PresenceProfileRecord;

// One entry of the network interface's list query (place 2): five fields in order.
struct NetworkEntry {
  int32_t kind = 0;
  Jvt::CStringA host;
  int32_t port = 0;
  Jvt::CStringA user;
  Jvt::CStringA text;
};
class IKVPbxWebAPI;
class IKVRoomWebAPI;
class IOrvaPSOWebAPI;

// The download progress receiver (also the file storage's). Called on a module worker thread,
// under the transfer's lock: once end, pause or cancel returned, it is never called again.
class IQPAdvDownloadingProgress {
 public:
  // 0: total is 0 when the server sent no length; done never decreases nor exceeds a total.
  virtual void OnDownloadingProgress(const Jvt::CStringW& requestId, uint64_t total,
                                     uint64_t done) = 0;
  // 1: asked while no data arrives; 1 ends the download with failure.
  virtual int IsProgressStalled(const Jvt::CStringW& requestId) = 0;

 protected:
  ~IQPAdvDownloadingProgress() = default;
};

// Results of downloads (the file part of the web-service sink), delivered on the UI loop.
class IKVDownloadResultSink {
 public:
  // 0: result 0 success (the file is under its final name), else a failure code.
  virtual void OnDownloadResult(const Jvt::CStringW& requestId, int result,
                                const Jvt::CStringW& path) = 0;

 protected:
  ~IKVDownloadResultSink() = default;
};

// The push web socket's events, posted to the UI loop.
class IKVWebSocketSink {
 public:
  // 0: result 0 connected; a refused upgrade gives its HTTP status; else a failure code.
  virtual void OnConnect(int channelId, int result) = 0;
  // 1: the channel closed: 0 for a clean close, else the server's close code or a failure
  // code (1002 protocol error, 1006 broken stream, 1009 message too big).
  virtual void OnClose(int channelId, int code) = 0;
  // 2: a send finished (0 success).
  virtual void OnSend(int channelId, int result) = 0;
  // 3: a message arrived (binary 1 for a binary frame).
  virtual void OnData(int channelId, const uint8_t* data, size_t size, int binary) = 0;

 protected:
  ~IKVWebSocketSink() = default;
};

// Records the URL parser fills (the URL-action and launch record).
struct PTJoinParam {
  Jvt::CStringW confId;
  Jvt::CStringW confNo;
  Jvt::CStringW meetingOptions;  // a decimal 64-bit number
  Jvt::CStringW meetingPassword;
  Jvt::CStringW panelistKey;
  Jvt::CStringW webinarToken;
  Jvt::CStringW snsType;
  Jvt::CStringW snsId;
  Jvt::CStringW snsToken;
  Jvt::CStringW refreshToken;
  Jvt::CStringW snsUserId;
  Jvt::CStringW snsUserName;
  Jvt::CStringW text1;
  Jvt::CStringW currBrowser;
  Jvt::CStringW keepVoip;
  Jvt::CStringW text2;
  Jvt::CStringW text3;
  Jvt::CStringW text4;  // action 11: the value for the user interface
  Jvt::CStringW text5;
  int actionType = 0;  // 1 start, 2 join, 8 Google sign-in, 10 Facebook sign-in, 11 UI value
  int int1 = 0;  // 1: the action asks for a direct share to a nearby room
  int int2 = 0;
  int int3 = 0;  // 1: a click-once launch of this action sends the click-once notice
  Jvt::CStringW text6;  // the URL's host
  Jvt::CStringA oauthCode;
  Jvt::CStringA errorDescription;
  Jvt::CStringA errorCode;
  Jvt::CStringA oauthState;
  Jvt::CStringW text7;  // the click-once notice's value
  Jvt::CStringW text8;
  std::map<std::string, std::string> extParams;
  int int4 = 0;
  // A direct share to a nearby room: the room's address and the share's key.
  Jvt::CStringW directShareAddress;
  Jvt::CStringW directShareKey;

  bool HasSnsCredential() const { return !snsType.IsEmpty() && !snsToken.IsEmpty(); }
};

// Records a meeting item carries.
struct MeetingJoinInfo {
  Jvt::CStringW joinUrl;  // the join link
};
// The application a web join asks the meeting to open.
struct MeetingAppLaunch {
  Jvt::CStringW app;
  Jvt::CStringW title;
  Jvt::CStringW nonce;
};
// Where a launch came from: the page's "uss" value and "client" or "urlscheme".
struct MeetingLaunchSource {
  Jvt::CStringW uss;
  Jvt::CStringW source;
};
struct MeetingCallee {
  Jvt::CStringW texts[4];
};
struct MeetingAlternateHost {
  Jvt::CStringW email;
};
struct MeetingTrackingField {
  Jvt::CStringW id;
  Jvt::CStringW trackingField;
  Jvt::CStringW trackingValue;
  Jvt::CStringW mtValue;
  int32_t required = 0;
  bool operator==(const MeetingTrackingField&) const = default;
};
struct MeetingDialinCountry {
  Jvt::CStringW hash;
  int32_t includedTollfree = 0;
  int32_t enableShowIncludeTollfree = 0;
  std::vector<Jvt::CStringW> selectedCountries;
};

// One call invitation or call action of the service. The invitation manager hands the user
// interface one per invitation (its fields); the meeting interface lends one (place 25) that
// fills addresses and sends the action it was given when it is taken back (place 26). A plain
// object answers no address.
class CallActionItem {
 public:
  Jvt::CStringW senderId;
  Jvt::CStringW receiverId;
  Jvt::CStringW meetingId;
  Jvt::CStringW password;
  int64_t meetingOption = 0;
  int64_t meetingNumber = 0;
  int32_t flags = 0;  // 0x8000 audio only, 0x4000 share only
  Jvt::CStringW fromUserId;
  int32_t hasVCard = 0;
  Jvt::CStringW fromUserDevice;
  Jvt::CStringW fromUserName;
  Jvt::CStringW phoneNumber;
  int32_t isPhoneCall = 0;
  int32_t actionType = 0;  // 4 cancels an outgoing call

  virtual ~CallActionItem() = default;
  virtual void SetActionType(int32_t type) { actionType = type; }           // 0
  virtual void SetSender(const Jvt::CStringW& jid) { senderId = jid; }      // 1
  // 2: the address of a meeting number: kind 0 its join address, 1 its post-meeting page; 1
  // when one was written.
  virtual int GetMeetingURL(int64_t number, const Jvt::CStringW& text, Jvt::CStringW* out,
                            int32_t kind) {
    (void)number, (void)text, (void)out, (void)kind;
    return 0;
  }
  virtual void SetReceiver(const Jvt::CStringW& jid) { receiverId = jid; }  // 3
  virtual void SetMeetingID(const Jvt::CStringW& id) { meetingId = id; }    // 4
  // 5: the join address of the action's meeting; 1 when there is one.
  virtual int GetJoinURL(Jvt::CStringW* out) {
    (void)out;
    return 0;
  }
};

// What a running meeting tells the room for calling room systems out (in memory only): the
// meeting's option flags (0x400: end-to-end encrypted), the user identity token, the H.323
// gateway text, the room systems it offers and its call-out servers (token, address).
struct MeetingCalloutServer {
  Jvt::CStringW token;
  Jvt::CStringW address;
};
struct MeetingRoomSystem {
  Jvt::CStringW name;
  Jvt::CStringW ip;
  Jvt::CStringW e164num;
  int32_t type = 1;
  int32_t encrypt = 2;
};
struct MeetingRoomCallout {
  int64_t optionFlags = 0;
  Jvt::CStringA userIdentityToken;
  Jvt::CStringW h323Gateway;
  std::vector<MeetingRoomSystem> roomSystems;
  std::vector<MeetingCalloutServer> vrcServers;
  std::vector<MeetingCalloutServer> crcServers;
};

// A meeting item (created and freed through the module's meeting-item factory). Flags are
// 32-bit 0/1 values; texts are wide.
class IMeetingItem {
 public:
  virtual void Release() = 0;  // 0
  virtual void SetTopic(const Jvt::CStringW& topic) = 0;  // 1
  virtual void SetMeetingID(const Jvt::CStringW& id) = 0;  // 2
  virtual void SetMeetingNumber(int64_t number) = 0;  // 3
  virtual void SetOriginalMeetingNumber(int64_t number) = 0;  // 4: the personal meeting ID
  virtual void SetScheduleFor(const Jvt::CStringW& user) = 0;  // 5
  KV_RESERVED_PLACE(6) KV_RESERVED_PLACE(7)
  virtual void SetPassword(const Jvt::CStringW& password) = 0;  // 8
  virtual void SetDuration(int32_t minutes) = 0;  // 9
  virtual void SetStartTime(int64_t seconds) = 0;  // 10: seconds since 1970
  virtual void SetMeetingOption(int64_t option) = 0;  // 11
  KV_RESERVED_PLACE(12) KV_RESERVED_PLACE(13) KV_RESERVED_PLACE(14) KV_RESERVED_PLACE(15)
  virtual void SetInviterInfo(const Jvt::CStringW& info) = 0;  // 16
  KV_RESERVED_PLACE(17) KV_RESERVED_PLACE(18)
  virtual Jvt::CStringW GetTopic() const = 0;  // 19
  virtual Jvt::CStringW GetMeetingID() const = 0;  // 20
  virtual int64_t GetMeetingNumber() const = 0;  // 21
  virtual int64_t GetOriginalMeetingNumber() const = 0;  // 22
  virtual Jvt::CStringW GetMeetingNumberText() const = 0;  // 23: the number in decimal
  virtual Jvt::CStringW GetHostId() const = 0;  // 24
  KV_RESERVED_PLACE(25)
  virtual Jvt::CStringW GetTimeZoneText() const = 0;  // 26
  virtual Jvt::CStringW GetJoinURL() const = 0;  // 27: the join address
  virtual int32_t GetDuration() const = 0;  // 28
  virtual const int64_t* GetStartTime() const = 0;  // 29: the item's own value
  virtual int64_t GetMeetingOption() const = 0;  // 30
  KV_RESERVED_PLACE(31) KV_RESERVED_PLACE(32) KV_RESERVED_PLACE(33) KV_RESERVED_PLACE(34) KV_RESERVED_PLACE(35) KV_RESERVED_PLACE(36)
  KV_RESERVED_PLACE(37)
  virtual int32_t GetCallInType() const = 0;  // 38
  virtual Jvt::CStringW GetCallInNumber() const = 0;  // 39: the first call-in number
  KV_RESERVED_PLACE(40) KV_RESERVED_PLACE(41)
  virtual void SetMeetingType(int32_t type) = 0;  // 42: 2 one-time, 3 recurring
  virtual int32_t GetMeetingType() const = 0;  // 43
  virtual void SetHasPassword(int32_t value) = 0;  // 44
  KV_RESERVED_PLACE(45) KV_RESERVED_PLACE(46)
  virtual Jvt::CStringW GetGoogleCalendarURL() const = 0;  // 47
  KV_RESERVED_PLACE(48)
  virtual const MeetingJoinInfo* GetJoinInfo() const = 0;  // 49: the item's own record
  KV_RESERVED_PLACE(50)
  virtual Jvt::CStringW GetWebPage1() const = 0;  // 51: the meeting's web page of kind 1
  KV_RESERVED_PLACE(52)
  virtual Jvt::CStringW GetWebPage2() const = 0;  // 53: the meeting's web page of kind 2
  KV_RESERVED_PLACE(54) KV_RESERVED_PLACE(55)
  virtual void SetUserName(const Jvt::CStringW& name) = 0;  // 56: the name shown in the meeting
  virtual Jvt::CStringW GetUserName() const = 0;  // 57
  // 58, 60, 145, 148: the web join's panelist key, webinar token, keep-VoIP and browser texts
  // (in memory only, like the user name).
  virtual void SetPanelistKey(const Jvt::CStringW& key) = 0;  // 58
  KV_RESERVED_PLACE(59)
  virtual void SetWebinarToken(const Jvt::CStringW& token) = 0;  // 60
  KV_RESERVED_PLACE(61)
  KV_RESERVED_PLACE(62)
  virtual void SetJoinBeforeHost(int32_t value) = 0;  // 63
  virtual int32_t IsJoinBeforeHost() const = 0;  // 64
  virtual int32_t GetOrderingFlag() const = 0;  // 65
  virtual int32_t IsPersonalMeeting() const = 0;  // 66
  KV_RESERVED_PLACE(67) KV_RESERVED_PLACE(68) KV_RESERVED_PLACE(69) KV_RESERVED_PLACE(70) KV_RESERVED_PLACE(71) KV_RESERVED_PLACE(72)
  KV_RESERVED_PLACE(73) KV_RESERVED_PLACE(74) KV_RESERVED_PLACE(75) KV_RESERVED_PLACE(76)
  virtual void SetShareOnly(int64_t value) = 0;  // 77
  KV_RESERVED_PLACE(78)
  virtual void SetHostVideoOff(int32_t value) = 0;  // 79
  virtual int32_t IsHostVideoOff() const = 0;  // 80
  virtual void SetParticipantsVideoOff(int32_t value) = 0;  // 81
  virtual int32_t IsParticipantsVideoOff() const = 0;  // 82
  virtual void SetComputerAudioOff(int32_t value) = 0;  // 83
  virtual int32_t IsComputerAudioOff() const = 0;  // 84
  virtual void SetTelephoneAudioOff(int32_t value) = 0;  // 85
  virtual int32_t IsTelephoneAudioOff() const = 0;  // 86
  virtual void SetThirdPartyAudio(int32_t value) = 0;  // 87
  virtual int32_t IsThirdPartyAudio() const = 0;  // 88
  KV_RESERVED_PLACE(89) KV_RESERVED_PLACE(90)
  virtual void SetOnlySignedInUsers(int32_t value) = 0;  // 91
  KV_RESERVED_PLACE(92) KV_RESERVED_PLACE(93)
  // 94, 116: what the service tells of a running meeting (set through place 274): whether it is
  // a webinar, and whether this room attends it (not as a panelist).
  virtual int32_t IsWebinar() const = 0;  // 94
  KV_RESERVED_PLACE(95)
  virtual void SetAudioOnly(int64_t value) = 0;  // 96
  KV_RESERVED_PLACE(97)
  virtual void SetUsePMI(int32_t value) = 0;  // 98
  virtual int32_t IsUsePMI() const = 0;  // 99
  KV_RESERVED_PLACE(100) KV_RESERVED_PLACE(101) KV_RESERVED_PLACE(102) KV_RESERVED_PLACE(103) KV_RESERVED_PLACE(104) KV_RESERVED_PLACE(105)
  KV_RESERVED_PLACE(106) KV_RESERVED_PLACE(107) KV_RESERVED_PLACE(108) KV_RESERVED_PLACE(109)
  virtual Jvt::CStringW GetCallInText() const = 0;  // 110
  KV_RESERVED_PLACE(111)
  KV_RESERVED_PLACE(112) KV_RESERVED_PLACE(113) KV_RESERVED_PLACE(114) KV_RESERVED_PLACE(115)
  virtual int32_t IsWebinarAttendee() const = 0;  // 116
  KV_RESERVED_PLACE(117)
  KV_RESERVED_PLACE(118)
  virtual Jvt::CStringW GetSecondCallInNumber() const = 0;  // 119
  KV_RESERVED_PLACE(120)
  // 121: marks the list's own copy of the personal meeting (the meeting manager keeps one).
  virtual void SetPersonalMeetingCopy(int32_t value) = 0;
  virtual Jvt::CStringW GetMeetingInfoText() const = 0;  // 122
  virtual Jvt::CStringW GetTeleconferenceURL() const = 0;  // 123
  KV_RESERVED_PLACE(124) KV_RESERVED_PLACE(125)
  virtual Jvt::CStringW GetMeetingText126() const = 0;  // 126
  KV_RESERVED_PLACE(127) KV_RESERVED_PLACE(128) KV_RESERVED_PLACE(129)
  KV_RESERVED_PLACE(130) KV_RESERVED_PLACE(131) KV_RESERVED_PLACE(132) KV_RESERVED_PLACE(133) KV_RESERVED_PLACE(134) KV_RESERVED_PLACE(135)
  KV_RESERVED_PLACE(136) KV_RESERVED_PLACE(137) KV_RESERVED_PLACE(138) KV_RESERVED_PLACE(139) KV_RESERVED_PLACE(140) KV_RESERVED_PLACE(141)
  KV_RESERVED_PLACE(142) KV_RESERVED_PLACE(143) KV_RESERVED_PLACE(144)
  virtual void SetKeepVoip(const Jvt::CStringW& text) = 0;  // 145
  KV_RESERVED_PLACE(146) KV_RESERVED_PLACE(147)
  virtual void SetCurrentBrowser(const Jvt::CStringW& text) = 0;  // 148
  virtual Jvt::CStringW GetThirdPartyAudioInfo() const = 0;  // 149
  virtual void SetThirdPartyAudioInfo(const Jvt::CStringW& info) = 0;  // 150
  virtual void SetMeetingOption2(int64_t value) = 0;  // 151
  virtual Jvt::CStringA GetExtendedInfo() const = 0;  // 152: compact JSON
  virtual void SetExtendedInfo(const Jvt::CStringA& key, const Jvt::CStringA& value) = 0;  // 153
  virtual int SaveToBytes(std::string* out) const = 0;  // 154: read back by DecodeMeetingItem
  virtual Jvt::CStringW GetPassword() const = 0;  // 155
  virtual Jvt::CStringW GetInviterInfo() const = 0;  // 156
  virtual int64_t GetShareOnly() const = 0;  // 157
  virtual int64_t GetAudioOnly() const = 0;  // 158
  virtual int64_t GetMeetingOption2() const = 0;  // 159
  KV_RESERVED_PLACE(160)
  virtual void SetRestrictJoinDomains(const Jvt::CStringW& domains) = 0;  // 161
  KV_RESERVED_PLACE(162) KV_RESERVED_PLACE(163) KV_RESERVED_PLACE(164)
  virtual void SetAlternateHosts(const std::vector<MeetingAlternateHost>& hosts) = 0;  // 165
  KV_RESERVED_PLACE(166) KV_RESERVED_PLACE(167) KV_RESERVED_PLACE(168) KV_RESERVED_PLACE(169) KV_RESERVED_PLACE(170) KV_RESERVED_PLACE(171)
  KV_RESERVED_PLACE(172) KV_RESERVED_PLACE(173) KV_RESERVED_PLACE(174) KV_RESERVED_PLACE(175)
  virtual void SetTrackingFields(const std::vector<MeetingTrackingField>& fields) = 0;  // 176
  KV_RESERVED_PLACE(177) KV_RESERVED_PLACE(178) KV_RESERVED_PLACE(179) KV_RESERVED_PLACE(180) KV_RESERVED_PLACE(181) KV_RESERVED_PLACE(182)
  KV_RESERVED_PLACE(183) KV_RESERVED_PLACE(184) KV_RESERVED_PLACE(185) KV_RESERVED_PLACE(186) KV_RESERVED_PLACE(187) KV_RESERVED_PLACE(188)
  virtual void SetAutoRecordingMeetingLevel(int32_t value) = 0;  // 189
  KV_RESERVED_PLACE(190)
  virtual void SetAutoRecordingLocal(int32_t value) = 0;  // 191
  KV_RESERVED_PLACE(192)
  virtual void SetAutoRecordingCloud(int32_t value) = 0;  // 193
  KV_RESERVED_PLACE(194) KV_RESERVED_PLACE(195) KV_RESERVED_PLACE(196) KV_RESERVED_PLACE(197)
  virtual void SetMuteOnEntry(int32_t value) = 0;  // 198
  KV_RESERVED_PLACE(199)
  virtual void SetEnableMeetingToPublicEvent(int32_t value) = 0;  // 200
  KV_RESERVED_PLACE(201)
  virtual void SetEnableAudioWatermark(int32_t value) = 0;  // 202
  KV_RESERVED_PLACE(203) KV_RESERVED_PLACE(204) KV_RESERVED_PLACE(205) KV_RESERVED_PLACE(206) KV_RESERVED_PLACE(207) KV_RESERVED_PLACE(208)
  KV_RESERVED_PLACE(209) KV_RESERVED_PLACE(210)
  virtual void SetHasAlternateHosts(int32_t value) = 0;  // 211
  KV_RESERVED_PLACE(212)
  virtual void SetAvailableDialinCountry(const MeetingDialinCountry& record) = 0;  // 213
  KV_RESERVED_PLACE(214)
  // 215, 216: the extended information as one text, as it was set (an empty text clears it);
  // a text that is a JSON object of text members also becomes the entries of 152 and 153.
  virtual void SetExtendedInfoText(const Jvt::CStringA& text) = 0;  // 215
  virtual Jvt::CStringA GetExtendedInfoText() const = 0;  // 216
  virtual void SetSource(const Jvt::CStringW& source) = 0;  // 217
  KV_RESERVED_PLACE(218)
  virtual void SetTspAudioOption(const Jvt::CStringW& option) = 0;  // 219: "tsp1", "tsp2" or empty
  KV_RESERVED_PLACE(220) KV_RESERVED_PLACE(221) KV_RESERVED_PLACE(222) KV_RESERVED_PLACE(223) KV_RESERVED_PLACE(224) KV_RESERVED_PLACE(225)
  KV_RESERVED_PLACE(226) KV_RESERVED_PLACE(227) KV_RESERVED_PLACE(228) KV_RESERVED_PLACE(229) KV_RESERVED_PLACE(230) KV_RESERVED_PLACE(231)
  // 232, 233: the application a web join names ("app", "title", "nonce"); 238: where the
  // launch came from. In memory only.
  virtual void SetAppLaunch(const MeetingAppLaunch& record) = 0;  // 232
  virtual MeetingAppLaunch GetAppLaunch() const = 0;  // 233
  KV_RESERVED_PLACE(234) KV_RESERVED_PLACE(235) KV_RESERVED_PLACE(236) KV_RESERVED_PLACE(237)
  virtual void SetLaunchSource(const MeetingLaunchSource& record) = 0;  // 238
  virtual MeetingLaunchSource GetLaunchSource() const = 0;  // 239
  virtual void SetLanguage(const Jvt::CStringW& language) = 0;  // 240
  KV_RESERVED_PLACE(241) KV_RESERVED_PLACE(242) KV_RESERVED_PLACE(243) KV_RESERVED_PLACE(244) KV_RESERVED_PLACE(245) KV_RESERVED_PLACE(246)
  virtual void SetKeptValue(int32_t value) = 0;  // 247: survives a meeting-info refresh
  virtual int32_t GetKeptValue() const = 0;  // 248
  // 249-271: the getters and setters the places above lack (the service fills them).
  virtual Jvt::CStringW GetScheduleFor() const = 0;  // 249
  virtual int32_t HasPassword() const = 0;  // 250
  virtual int32_t IsOnlySignedInUsers() const = 0;  // 251
  virtual Jvt::CStringW GetRestrictJoinDomains() const = 0;  // 252
  virtual std::vector<MeetingAlternateHost> GetAlternateHosts() const = 0;  // 253
  virtual std::vector<MeetingTrackingField> GetTrackingFields() const = 0;  // 254
  virtual int32_t IsAutoRecordingMeetingLevel() const = 0;  // 255
  virtual int32_t IsAutoRecordingLocal() const = 0;  // 256
  virtual int32_t IsAutoRecordingCloud() const = 0;  // 257
  virtual int32_t IsMuteOnEntry() const = 0;  // 258
  virtual int32_t IsEnableMeetingToPublicEvent() const = 0;  // 259
  virtual int32_t IsEnableAudioWatermark() const = 0;  // 260
  virtual int32_t HasAlternateHosts() const = 0;  // 261
  virtual MeetingDialinCountry GetAvailableDialinCountry() const = 0;  // 262
  virtual Jvt::CStringW GetSource() const = 0;  // 263
  virtual Jvt::CStringW GetTspAudioOption() const = 0;  // 264
  virtual Jvt::CStringW GetLanguage() const = 0;  // 265
  virtual void SetHostId(const Jvt::CStringW& id) = 0;  // 266
  virtual void SetTimeZoneText(const Jvt::CStringW& text) = 0;  // 267
  virtual void SetGoogleCalendarURL(const Jvt::CStringW& url) = 0;  // 268
  virtual void SetJoinInfo(const MeetingJoinInfo& info) = 0;  // 269
  virtual void SetOrderingFlag(int32_t value) = 0;  // 270
  virtual void SetPersonalMeeting(int32_t value) = 0;  // 271
  virtual int32_t IsPersonalMeetingCopy() const = 0;  // 272
  // 273, 274: the service fills the texts of the places 27, 39, 51, 53, 110, 119, 122, 123 and
  // 126 and the values of the places 38, 94 and 116 (in memory only, like the user name); other
  // places are ignored.
  virtual void SetServiceText(int32_t place, const Jvt::CStringW& text) = 0;  // 273
  virtual void SetServiceValue(int32_t place, int32_t value) = 0;  // 274
  // 275, 276: the meeting's identity option as the meeting process reports it (in memory only).
  virtual void SetMeetingIdentityOption(int64_t option) = 0;  // 275
  virtual int64_t GetMeetingIdentityOption() const = 0;  // 276
  // 277-281: the page a meeting that ended opens for the user's feedback, whether it has one,
  // and whether its number stays out of a leave confirmation (in memory only).
  virtual void SetFeedbackURL(const Jvt::CStringW& url) = 0;  // 277
  virtual Jvt::CStringW GetFeedbackURL() const = 0;  // 278
  virtual int32_t HasFeedbackURL() const = 0;  // 279
  virtual void SetLeaveNumberExcluded(int32_t value) = 0;  // 280
  virtual int32_t IsLeaveNumberExcluded() const = 0;  // 281
  // 282, 283: the people a meeting calls (a call or a start with invitees): four texts each
  // (name, id, picture, phone number); in memory only.
  virtual void SetCallees(const std::vector<MeetingCallee>& callees) = 0;  // 282
  virtual std::vector<MeetingCallee> GetCallees() const = 0;  // 283
  // 284, 285: the room call-out data of a running meeting (in memory only).
  virtual void SetRoomCallout(const MeetingRoomCallout& record) { (void)record; }  // 284
  virtual MeetingRoomCallout GetRoomCallout() const { return {}; }  // 285

 protected:
  virtual ~IMeetingItem() = default;
};

// An invitation item: one call action (invitation, acceptance, decline) as the notification
// sink receives it. Created and destroyed through the meeting-item factory.
class IInvitationItem {
 public:
  virtual void Release() = 0;                                           // 0
  virtual void SetSender(const Jvt::CStringW& sender) = 0;              // 1
  virtual void SetMeetingNumber(int64_t number) = 0;                    // 2
  virtual void SetTypeCode(int32_t code) = 0;                           // 3
  virtual void SetInvitationText(const Jvt::CStringW& text) = 0;        // 4
  virtual void SetRawBody(const Jvt::CStringW& body) = 0;               // 5
  virtual void SetKind(int32_t kind) = 0;  // 6: 1 invitation, 2 acceptance, 3 decline
  virtual void SetScheduleOption(int64_t option) = 0;                   // 7
  virtual void SetIsPhoneCall(int32_t value) = 0;                       // 8
  virtual Jvt::CStringW GetSender() const = 0;                          // 9
  virtual int64_t GetMeetingNumber() const = 0;                         // 10
  virtual int32_t GetTypeCode() const = 0;                              // 11
  virtual Jvt::CStringW GetInvitationText() const = 0;                  // 12
  virtual Jvt::CStringW GetRawBody() const = 0;                         // 13
  virtual int32_t GetKind() const = 0;                                  // 14
  virtual int64_t GetScheduleOption() const = 0;                        // 15
  virtual int32_t IsPhoneCall() const = 0;                              // 16
  // 17: reads an instant message (with a second text) into the item: non-zero when it holds a
  // call action; 18: *flag non-zero when the action read is one to use.
  virtual int32_t DecodeMessage(const Jvt::CStringW& message, const Jvt::CStringW& text) = 0;
  virtual void CheckMessage(const Jvt::CStringW& text, int32_t* flag) = 0;
  // 19: further text n (1 to 3) of the action, the meeting's id first; empty when none.
  virtual Jvt::CStringW GetExtraText(int32_t n) const = 0;

 protected:
  virtual ~IInvitationItem() = default;
};

// One day of usage metrics: setters 1 to 20 take the counters in their order, 21 the JID, 22
// and 23 the start and end time (seconds since 1970), 24 the OS name; the getters follow in
// the same order.
class IMetricsItem {
 public:
  virtual void Release() = 0;  // 0: only for an item no data object took
  virtual void SetImSent(int64_t v) = 0;        // 1
  virtual void SetImRcvd(int64_t v) = 0;        // 2
  virtual void SetGroupImSent(int64_t v) = 0;   // 3
  virtual void SetGroupImRcvd(int64_t v) = 0;   // 4
  virtual void SetE2eImSent(int64_t v) = 0;     // 5
  virtual void SetE2eImRcvd(int64_t v) = 0;     // 6
  virtual void SetFileSent(int64_t v) = 0;      // 7
  virtual void SetFileRcvd(int64_t v) = 0;      // 8
  virtual void SetImgSent(int64_t v) = 0;       // 9
  virtual void SetImgRcvd(int64_t v) = 0;       // 10
  virtual void SetEmojiSent(int64_t v) = 0;     // 11
  virtual void SetEmojiRcvd(int64_t v) = 0;     // 12
  virtual void SetVideoSent(int64_t v) = 0;     // 13
  virtual void SetVideoRcvd(int64_t v) = 0;     // 14
  virtual void SetVoiceSent(int64_t v) = 0;     // 15
  virtual void SetVoiceRcvd(int64_t v) = 0;     // 16
  virtual void SetLogin(int64_t v) = 0;         // 17
  virtual void SetLogout(int64_t v) = 0;        // 18
  virtual void SetCallSent(int64_t v) = 0;      // 19
  virtual void SetCallRcvd(int64_t v) = 0;      // 20
  virtual void SetJid(const Jvt::CStringW& jid) = 0;     // 21
  virtual void SetStartTime(int64_t seconds) = 0;        // 22
  virtual void SetEndTime(int64_t seconds) = 0;          // 23
  virtual void SetOsName(const Jvt::CStringW& os) = 0;   // 24
  // 25-44: counter n (1 to 20) of the order above.
  virtual int64_t GetCounter(int32_t n) const = 0;       // 25
  virtual Jvt::CStringW GetJid() const = 0;              // 26
  virtual int64_t GetStartTime() const = 0;              // 27
  virtual int64_t GetEndTime() const = 0;                // 28
  virtual Jvt::CStringW GetOsName() const = 0;           // 29

 protected:
  virtual ~IMetricsItem() = default;
};

// The metrics data object sent with the send-IM-metrics request; it owns its items.
class IMetricsData {
 public:
  virtual int64_t GetItemCount() const = 0;               // 0
  virtual IMetricsItem* GetItemAt(int64_t index) = 0;      // 1: null out of range
  virtual int AppendItem(IMetricsItem* item) = 0;          // 2: takes the item; 0 for null

 protected:
  virtual ~IMetricsData() = default;
};

// Launch parameters with their record store: items named by a section and a key, each a wide
// text value.
class ILaunchConfParam {
 public:
  virtual void Release() = 0;
  virtual int GetLaunchType() const = 0;
  virtual void SetLaunchType(int type) = 0;
  // Typed values by name (meeting number, options, account data).
  virtual void SetInt(const char* name, int64_t value) = 0;
  virtual void SetText(const char* name, const Jvt::CStringW& value) = 0;
  virtual int64_t GetInt(const char* name, int64_t fallback) const = 0;
  virtual Jvt::CStringW GetText(const char* name) const = 0;
  // The record store: set (key, value, section); get answers 1 when the item exists.
  virtual void SetRecordItem(const Jvt::CStringW& key, const Jvt::CStringW& value,
                             const Jvt::CStringW& section) = 0;
  virtual int GetRecordItem(const Jvt::CStringW& key, Jvt::CStringW* value,
                            const Jvt::CStringW& section) const = 0;
  // The byte form in base64; Load answers 0 and changes nothing for malformed input.
  virtual int SaveToBase64(Jvt::CStringA* out) const = 0;
  virtual int LoadFromBase64(const Jvt::CStringA& text) = 0;
  // The meeting item the parameters carry (null when none); the parameters own it and Set
  // takes it, releasing the one before. It stays in memory: the byte form does not carry it.
  virtual IMeetingItem* GetMeetingItem() const = 0;
  virtual void SetMeetingItem(IMeetingItem* item) = 0;
  // Gives up the meeting item without releasing it: the caller owns it (null when none).
  virtual IMeetingItem* TakeMeetingItem() = 0;

 protected:
  virtual ~ILaunchConfParam() = default;
};

// Requests kept by the runner until they complete.
class IKVWebServiceRequestRunner {
 public:
  // 0: non-zero when accepted; the runner then owns the request (see requests.h).
  virtual int RunRequest(BaseRequest* request, int flag) = 0;
  // 1: flag 0 removes a pending request and returns it (null when none; the caller deletes it
  // and its completion never runs); flag 1 deletes it, cancels an interface-started request of
  // that id too, and answers null.
  virtual BaseRequest* TakeRequest(const Jvt::CStringW& requestId, int flag) = 0;

 protected:
  ~IKVWebServiceRequestRunner() = default;
};

// The Google API object (the main interface's place 26).
class IKVGoogleAPI {
 public:
  // Asks for a new access token with the refresh token at the refresh address; 1 when the
  // request went out (its id in *requestId); the answer reaches the Google API sink.
  virtual int GetAccessTokenEx(const Jvt::CStringW& refreshToken, const Jvt::CStringW& refreshUrl,
                               Jvt::CStringW* requestId) = 0;
  // 4-10: the calendar requests with the room's access token; each answers a non-zero request
  // number when it went out, and its result reaches the Google API sink's operation of the same
  // number (app_sinks.h) on the UI loop.
  virtual int32_t GA_ListCalendarEvents(const Jvt::CStringW& accessToken,
                                        const Jvt::CStringW& calendarId) = 0;  // 4
  // An empty page token asks for the first page.
  virtual int32_t GA_GetCalendarList(const Jvt::CStringW& accessToken,
                                     const Jvt::CStringW& pageToken) = 0;  // 5
  virtual int32_t GC_Events_Insert(const Jvt::CStringW& accessToken,
                                   const Jvt::CStringW& calendarId,
                                   const GoogleCalendarEventData& event,
                                   const std::vector<Jvt::CStringW>& attendees) = 0;  // 6
  virtual int32_t GC_Events_Update(const Jvt::CStringW& accessToken,
                                   const Jvt::CStringW& calendarId,
                                   const GoogleCalendarEventData& event) = 0;  // 7
  // Sets one shared extended property (the check-in status) of an event.
  virtual int32_t GC_Events_Patch(const Jvt::CStringW& accessToken,
                                  const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                                  const Jvt::CStringW& name, const Jvt::CStringW& value) = 0;  // 8
  virtual int32_t GC_Events_Delete(const Jvt::CStringW& accessToken,
                                   const Jvt::CStringW& calendarId,
                                   const Jvt::CStringW& eventId) = 0;  // 9
  // One patch of the check-in status per event, in one multipart request.
  virtual int32_t GC_Events_Batch(const Jvt::CStringW& accessToken,
                                  const Jvt::CStringW& calendarId,
                                  const std::vector<GoogleCalendarEventData>& events) = 0;  // 10

 protected:
  ~IKVGoogleAPI() = default;
};

// Main interface (position 0).
class IKVWebServiceMain {
 public:
  virtual int ParseURLAction(const Jvt::CStringW& url, PTJoinParam* out) = 0;  // 0
  // 1: the error number the last failed ParseURLAction kept (0 after a success).
  virtual int GetLastParseError() = 0;
  virtual int RegisterSink(IKVWebServiceSink* sink) = 0;                        // 2
  virtual int UnregisterSink(IKVWebServiceSink* sink) = 0;                      // 3
  // 4: asks for the release note (the update check); the answer reaches the sink's
  // SinkGetReleaseNote with the request id written to *requestId.
  virtual int GetReleaseNote(Jvt::CStringW* requestId, int32_t flag) {
    (void)requestId, (void)flag;
    return 0;
  }
  virtual int DecodeText(const Jvt::CStringA& in, Jvt::CStringA* out, int flag) = 0;  // 5
  KV_RESERVED_PLACE(6) KV_RESERVED_PLACE(7) KV_RESERVED_PLACE(8) KV_RESERVED_PLACE(9)
  // 10: the file-storage interface (file_storage.h); null while the module offers none.
  virtual IOrvaFileStorage* GetFileStorage() { return nullptr; }
  KV_RESERVED_PLACE(11) KV_RESERVED_PLACE(12) KV_RESERVED_PLACE(13)
  KV_RESERVED_PLACE(14)
  virtual int RegisterAppInstance(IOrvaAppInstance* sink) = 0;                  // 15
  virtual int SetWebDomain(const Jvt::CStringW& domain) = 0;                    // 16
  virtual Jvt::CStringW GetWebDomain(int flag) = 0;                             // 17
  KV_RESERVED_PLACE(18) KV_RESERVED_PLACE(19) KV_RESERVED_PLACE(20) KV_RESERVED_PLACE(21)
  virtual int RegisterActionLaunchSink(IOrvaActionLaunchSink* sink) = 0;        // 22
  KV_RESERVED_PLACE(23)
  // 24: with 0, detaches the calling client: its sinks, pending requests, downloads and
  // web-socket channels go; afterwards the module holds none of its objects.
  virtual int Detach(int flag) = 0;
  virtual int RegisterGoogleAPISink(IOrvaGoogleAPISink* sink) = 0;              // 25
  virtual IKVGoogleAPI* GetGoogleAPI() = 0;                                     // 26
  KV_RESERVED_PLACE(27)
  // 28: the Exchange calendar helper, an IOrvaExchangeWebServiceSink (exchange_api.h), which
  // gets the Exchange interface's results.
  virtual int RegisterHelper28(void* helper) = 0;                               // 28
  virtual ExchangeWebServiceAPI* GetExchangeWebServiceAPI() { return nullptr; }  // 29
  KV_RESERVED_PLACE(30) KV_RESERVED_PLACE(31) KV_RESERVED_PLACE(32)
  // 33: the messenger's sink: the file-storage results (uploads, downloads, deletions...) go to
  // it; null takes it away.
  virtual int RegisterMessengerSink(IOrvaFileServiceSink* sink) = 0;
  KV_RESERVED_PLACE(34)
  // 35: a value of the module the messenger reads.
  virtual int GetServiceValue() { return 0; }
  virtual int RegisterXmppMicroServiceSink(IXmppMicroServiceSink* sink) = 0;    // 36
  KV_RESERVED_PLACE(37) KV_RESERVED_PLACE(38) KV_RESERVED_PLACE(39) KV_RESERVED_PLACE(40)
  virtual int RegisterHelper41(void* helper) = 0;                               // 41
  virtual int SetFeatureObject(void* feature) = 0;                              // 42
  KV_RESERVED_PLACE(43)
  // 44: the user's answer to a certificate that failed verification (permanent: remember it).
  virtual int ConfirmCertItem(const Jvt::TLSCertItem& item, int32_t accept, int32_t permanent) {
    (void)item, (void)accept, (void)permanent;
    return 0;
  }
  KV_RESERVED_PLACE(45)
  // 46: the launch-action web interface (cloud-drive save pages); null when absent.
  virtual IOrvaActionLaunchWebAPI* GetOrvaActionLaunchWebAPI() { return nullptr; }
  virtual Jvt::IOrvaCryptoUtil* GetWebServiceUtility() = 0;                     // 47
  virtual int RegisterMeetingSideSink(IOrvaMeetingSideSink* sink) = 0;          // 48
  virtual void* GetClientData() = 0;                                            // 49
  // 50: downloads the URL to the path (http/https only); the result goes to every download
  // sink and then to every result sink's SinkDownloadFileResult.
  virtual int DownloadFile(const Jvt::CStringW& url, const Jvt::CStringW& path,
                           Jvt::CStringW* requestId) = 0;
  // 51: the same with a progress receiver.
  virtual int DownloadFileWithProgress(const Jvt::CStringW& url, const Jvt::CStringW& path,
                                       IQPAdvDownloadingProgress* progress,
                                       Jvt::CStringW* requestId) = 0;
  // 52: pauses (ends) a running download; its partial file never takes the final name.
  virtual int PauseDownload(const Jvt::CStringW& requestId) = 0;
  // 53: the synchronous URL request on the calling thread: success is a completed transfer
  // with a 2xx status.
  virtual int SyncUrlRequest(const Jvt::CStringA& url, const char* const* headers, int count,
                             const Jvt::CStringA& body, Jvt::CStringA* outBody) = 0;
  virtual int RegisterDownloadSink(IKVDownloadResultSink* sink) = 0;            // 54
  virtual int UnregisterDownloadSink(IKVDownloadResultSink* sink) = 0;          // 55
  // 56-59: the web socket.
  virtual int SetWebSocketSink(IKVWebSocketSink* sink) = 0;
  virtual int OpenWebSocket(const Jvt::CStringA& url, int* channelId) = 0;
  virtual int CloseWebSocket(int channelId) = 0;
  virtual int SendWebSocket(int channelId, const uint8_t* data, size_t size, int binary) = 0;
  // 60-66: objects and utilities.
  virtual ILaunchConfParam* CreateLaunchConfParam() = 0;
  virtual int Base64Encode(const Jvt::CStringA& text, char** out) = 0;
  virtual void FreeBuffer(void* buffer) = 0;
  virtual Jvt::CStringA GetQueryText() = 0;
  virtual Jvt::CStringA GetDeviceId() = 0;
  // 65: the directory's contact search the messenger asks for, by a first or a second key (the
  // other empty); non-zero when it went out, with the request id in *requestId.
  virtual int SearchContacts(const Jvt::CStringW& firstKey, const Jvt::CStringW& secondKey,
                             Jvt::CStringW* requestId) = 0;
  virtual int GetMeetingCredential(Jvt::CStringA* credential, int64_t* expiresAt) = 0;
  virtual int CheckProxy(const Jvt::CStringA& url) = 0;                         // 67
  // 68-70: the metrics factory.
  virtual IMetricsData* CreateMetricsData() = 0;
  virtual void ReleaseMetricsData(IMetricsData* data) = 0;
  virtual IMetricsItem* CreateMetricsItem() = 0;
  // 71: an encoded meeting item (base64 of its byte form, SaveToBytes) decoded into a buffer the
  // caller frees with FreeBuffer (62); 0 and no buffer for a text that is none.
  virtual int DecodeMeetingItemText(const char* text, size_t length, char** buffer,
                                    size_t* size) {
    (void)text, (void)length, (void)size;
    if (buffer != nullptr) *buffer = nullptr;
    return 0;
  }
  // 72: the sign-in query the service's web pages take (appended after "&" or "?").
  virtual int GetSignInQuery(Jvt::CStringA* out, int flag) {
    (void)out, (void)flag;
    return 0;
  }
  // 73-90: the one-step requests and utilities the application object forwards. Each request
  // answers non-zero when it went out (with its request id where it has an out id); its answer
  // reaches the web-service sink.
  // 73: the ping list; flag 1 asks the service to refresh it.
  virtual int RequestPingList(Jvt::CStringW* requestId, int flag) = 0;
  virtual int MainPlace74(int32_t a, int32_t b) = 0;  // 74
  // 75, 77: Base64 with explicit lengths; the buffer comes back through FreeBuffer (62) also
  // when the call failed (it may be null then).
  virtual int Base64EncodeBytes(const char* in, int length, char** out, int* outLength) = 0;
  virtual Jvt::CStringW GetText76() = 0;  // 76
  virtual int Base64DecodeBytes(const char* in, int length, char** out, int* outLength) = 0;
  virtual int Query58(const Jvt::CStringW& text, int32_t value) = 0;  // 78
  virtual Jvt::CStringA GetText81() = 0;  // 79
  // 80: the web token for a page (flag 0).
  virtual Jvt::CStringW GetWebToken(int32_t flag) = 0;
  // 81: the room-connector host list.
  virtual int SetHostList(const std::vector<Jvt::CStringW>& hosts) = 0;
  // 82: the SDK authentication; the answer goes to `answer` (the caller's record).
  virtual int SDKAuth(const Jvt::CStringW& a, const Jvt::CStringW& b, void* answer) = 0;
  // 83: an e-mail: to, subject, body, attachments, the list of further receivers, a flag.
  virtual int SendEmail(const Jvt::CStringW& to, const Jvt::CStringW& subject,
                        const Jvt::CStringW& body, const Jvt::CStringW& attachment,
                        const std::vector<Jvt::CStringW>& list, int32_t flag) = 0;
  virtual int SendReport(const Jvt::CStringW& report, Jvt::CStringW* requestId) = 0;  // 84
  virtual int SetLanguageID(int32_t id) = 0;  // 85
  virtual int QuerySSOVanityURL(const Jvt::CStringW& email, Jvt::CStringW* requestId) = 0;  // 86
  virtual int QueryIPLocation(Jvt::CStringW* requestId) = 0;  // 87
  // 88: the messenger's usage-metrics request: the data object's items go to the service (the
  // object stays the caller's, read before this returns). 1 when sent, with the request id;
  // the answer reaches the sink's SinkSendIMMetrics (78).
  virtual int SendIMMetrics(IMetricsData* data, Jvt::CStringW* requestId) {
    (void)data;
    if (requestId != nullptr) requestId->Empty();
    return 0;
  }
  // Signing of a device certificate request (PEM), an operation of ours: the caller's request
  // id goes along and the answer repeats it. 1 when accepted; the answer reaches the sink's
  // SinkCertSigned (54) with the signed certificate (PEM) as a `const Jvt::CStringA*` record.
  virtual int SignDeviceCert(const Jvt::CStringA& requestPem, const Jvt::CStringW& requestId) {
    (void)requestPem, (void)requestId;
    return 0;
  }
  // Two operations the messenger hands its callers' texts to unchanged, one after the other:
  // the first with two texts and a value, the second with two texts; each answers the
  // service's answer.
  virtual int MessengerPassB(const Jvt::CStringW& first, const Jvt::CStringW& second, int32_t value) {
    (void)first, (void)second, (void)value;
    return 0;
  }
  virtual int MessengerPassA(const Jvt::CStringW& first, const Jvt::CStringW& second) {
    (void)first, (void)second;
    return 0;
  }
  // The messenger's request to add a contact by its e-mail address: non-zero when it went out,
  // with the request id in *requestId. The answer reaches the sink's SinkAddBuddyByEmail (75)
  // with the JID the service found for the address as a `const Jvt::CStringW*` record (empty
  // when it found none).
  virtual int AddContactByEmail(const Jvt::CStringW& email, Jvt::CStringW* requestId) {
    (void)email;
    if (requestId != nullptr) requestId->Empty();
    return 0;
  }

 protected:
  ~IKVWebServiceMain() = default;
};

// Report interface (position 6): the user's feedback text. 1 when sent, with the request id in
// *requestId; the answer reaches the sink's feedback result.
class IKVWebServiceReport {
 public:
  KV_RESERVED_PLACE(0) KV_RESERVED_PLACE(1)
  virtual int SendFeedback(const Jvt::CStringW& text, Jvt::CStringW* requestId, int32_t zero,
                           int32_t value) = 0;  // 2

 protected:
  ~IKVWebServiceReport() = default;
};

// A key/value request the request builder makes: three texts and named values.
class IKeyValueRequest {
 public:
  KV_RESERVED_PLACE(0) KV_RESERVED_PLACE(1) KV_RESERVED_PLACE(2)
  // 3: the request's three texts, in order.
  virtual void SetTexts(const Jvt::CStringA& first, const Jvt::CStringA& second,
                        const Jvt::CStringA& third) = 0;
  KV_RESERVED_PLACE(4) KV_RESERVED_PLACE(5) KV_RESERVED_PLACE(6)
  // 7: adds a named value (a later value of the same name replaces it).
  virtual void AddValue(const Jvt::CStringA& name, const Jvt::CStringA& value) = 0;

 protected:
  ~IKeyValueRequest() = default;
};

// The builder of key/value requests (meeting interface place 36).
class IKeyValueRequestBuilder {
 public:
  // 0: a new request, the builder's own until it is handed back through place 3; null when
  // none could be made.
  virtual IKeyValueRequest* CreateRequest() = 0;
  KV_RESERVED_PLACE(1) KV_RESERVED_PLACE(2)
  // 3: takes a request of this builder back and sends it: 1 when sent. Null, or a request the
  // builder did not make, sends nothing and answers 0.
  virtual int SubmitRequest(IKeyValueRequest* request) = 0;

 protected:
  ~IKeyValueRequestBuilder() = default;
};

// Meeting interface (position 1), the meeting-item factory.
class IKVWebServiceMeeting {
 public:
  // 0: an empty item for (null, 0), else the item of a byte form (SaveToBytes); null for
  // malformed bytes.
  virtual IMeetingItem* CreateMeetingItem(const void* data, size_t size) = 0;
  virtual void ReleaseMeetingItem(IMeetingItem* item) = 0;          // 1
  void DestroyMeetingItem(IMeetingItem* item) { ReleaseMeetingItem(item); }
  virtual IMeetingItem* MeetingItemFromListEntry(const void* entry) = 0;  // 2
  virtual IInvitationItem* CreateInvitationItem() = 0;              // 3
  virtual void DestroyInvitationItem(IInvitationItem* item) = 0;    // 4
  KV_RESERVED_PLACE(5) KV_RESERVED_PLACE(6)
  KV_RESERVED_PLACE(7) KV_RESERVED_PLACE(8) KV_RESERVED_PLACE(9) KV_RESERVED_PLACE(10)
  KV_RESERVED_PLACE(11) KV_RESERVED_PLACE(12) KV_RESERVED_PLACE(13) KV_RESERVED_PLACE(14)
  KV_RESERVED_PLACE(15) KV_RESERVED_PLACE(16) KV_RESERVED_PLACE(17) KV_RESERVED_PLACE(18)
  KV_RESERVED_PLACE(19) KV_RESERVED_PLACE(20) KV_RESERVED_PLACE(21) KV_RESERVED_PLACE(22)
  KV_RESERVED_PLACE(23) KV_RESERVED_PLACE(24)
  // 25 lends a call-action item (null when none); 26 takes it back and sends the action it
  // was given (an action type other than 0).
  virtual CallActionItem* LendCallActionItem() = 0;                 // 25
  virtual void ReturnCallActionItem(CallActionItem* item) = 0;      // 26
  // 27: byte form of an item: null for malformed input.
  virtual IMeetingItem* DecodeMeetingItem(const uint8_t* data, size_t size) = 0;
  // 28-31: the meeting-check value (27 and 28 of the application object's view), the file
  // form of an item and the e-mail invitation.
  virtual int32_t GetMeetingItemValue() = 0;                        // 28
  virtual void SetMeetingItemValue(int32_t value) = 0;              // 29
  // 30: reads an item saved by SaveToBytes from a file; 1 with the item in *out.
  virtual int ReadMeetingItemFromFile(const Jvt::CStringW& path, IMeetingItem** out,
                                      int32_t* inOut) = 0;
  // 31: invites the addresses (joined with ";") to a meeting; 1 when accepted.
  virtual int InviteByEmail(const Jvt::CStringW& meetingId, const Jvt::CStringW& inviter,
                            const Jvt::CStringW& addresses, Jvt::CStringW* out) = 0;
  // 32: whether a web-action address is one the module accepts; 33, 34: the meeting-started
  // and meeting-ended notices; 35: the in-meeting setter.
  virtual int IsWebActionURL(const Jvt::CStringW& url) = 0;
  virtual void NotifyMeetingStarted() = 0;
  virtual void NotifyMeetingEnded() = 0;
  virtual void SetInMeeting(int32_t inMeeting) = 0;
  // 36: the builder of key/value requests, or null.
  virtual IKeyValueRequestBuilder* GetKeyValueRequestBuilder() = 0;

 protected:
  ~IKVWebServiceMeeting() = default;
};

// Sign-in interface (position 2): each answers 1 when sent; answers reach the sink.
class IKVWebServiceLogin {
 public:
  KV_RESERVED_PLACE(0) KV_RESERVED_PLACE(1) KV_RESERVED_PLACE(2) KV_RESERVED_PLACE(3)
  // 4: asks for the signed-in user's profile again (a "profile" push); the answer reaches the
  // sink as a sign-in profile does. 1 when sent, with the request id in *requestId.
  virtual int RequestUserProfile(Jvt::CStringW* requestId) {
    (void)requestId;
    return 0;
  }
  virtual Jvt::CStringA GetServiceText() = 0;                                   // 5
  // 6: four values, a text and a text out.
  virtual int SignInPlace6(int32_t a, int32_t b, int32_t c, int32_t d, const Jvt::CStringW& text,
                           Jvt::CStringW* out) = 0;
  // 7-9: the account requests; each answers 1 when sent and gives its request id.
  virtual int ActivationRequest(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                                const Jvt::CStringW& email, Jvt::CStringW* requestId) = 0;
  virtual int ForgotPasswordRequest(const Jvt::CStringW& email, Jvt::CStringW* requestId) = 0;
  virtual int SetPasswordRequest(const Jvt::CStringA& password, const Jvt::CStringW& email,
                                 const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                                 int value1, int value2, Jvt::CStringW* requestId) = 0;
  KV_RESERVED_PLACE(10)
  virtual int Login(const Jvt::CStringW& email, const Jvt::CStringA& password,
                    const Jvt::CStringW& empty1, int roomPresence,
                    const Jvt::CStringW& empty2) = 0;                           // 11
  virtual int LoginWithToken(const Jvt::CStringW& token) = 0;                   // 12
  KV_RESERVED_PLACE(13) KV_RESERVED_PLACE(14)
  virtual int LoginWithFacebookToken(const Jvt::CStringW& token) = 0;           // 15
  virtual int LoginWithGoogleToken(const Jvt::CStringW& token) = 0;             // 16
  virtual int LoginWithSSOTokenRequest(const Jvt::CStringW& token) = 0;         // 17
  KV_RESERVED_PLACE(18) KV_RESERVED_PLACE(19) KV_RESERVED_PLACE(20)
  virtual int LogoutRequest(const Jvt::CStringW& a, const Jvt::CStringW& b) = 0;  // 21
  KV_RESERVED_PLACE(22)
  virtual int SignInPlace23(Jvt::CStringW* out) = 0;  // 23
  // 24, 25: the picture upload and the name update; the request id out.
  virtual int UploadPicture(const Jvt::CStringW& path, Jvt::CStringW* requestId) = 0;
  virtual int UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                                Jvt::CStringW* requestId) = 0;
  KV_RESERVED_PLACE(26)
  virtual int SignInPlace27(Jvt::CStringW* out) = 0;  // 27
  KV_RESERVED_PLACE(28) KV_RESERVED_PLACE(29)
  // 30: asks the service to refresh the signed-in client's data (a local program's request).
  virtual int RefreshWebService(const Jvt::CStringW& text) = 0;
  KV_RESERVED_PLACE(31)
  // 32: the chat-token refresh (the messenger's text; the request id out). The XMPP message
  // service's secret query uses the same place with its own texts.
  virtual int RefreshChatToken(const Jvt::CStringW& text, Jvt::CStringW* out) = 0;
  // 33: signs the user out of every device; the request id out.
  virtual int SignOutAllDevices(const Jvt::CStringW& text, Jvt::CStringW* requestId) = 0;
  virtual int SignInPlace34(int32_t a, int32_t b) = 0;  // 34
  KV_RESERVED_PLACE(35) KV_RESERVED_PLACE(36) KV_RESERVED_PLACE(37) KV_RESERVED_PLACE(38)
  virtual int SignInPlace39(int32_t a, int32_t b) = 0;  // 39
  virtual int SignInPlace40(int32_t a, int32_t b) = 0;  // 40
  virtual int SignInPlace41(int32_t a, int32_t b, int32_t c) = 0;  // 41

 protected:
  ~IKVWebServiceLogin() = default;
};

// The network interface (API position 4).
class IKVWebServiceNetwork {
 public:
  // 0: the click-once launch notice (the launch URL).
  virtual int ClickOnceNotice(const Jvt::CStringW& url) = 0;
  KV_RESERVED_PLACE(1)
  // 2: the entries of a kind; 1 when answered.
  virtual int QueryNetworkEntries(const Jvt::CStringA& kind, std::vector<NetworkEntry>* out) = 0;
  virtual int NetworkPlace3(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                            int32_t f) = 0;  // 3
  virtual int NetworkPlace4(int32_t value, int32_t a, int32_t b, int32_t c, int32_t d) = 0;  // 4
  // 5: the proxy credentials the user typed (the password is a secret).
  virtual int SetProxyCredentials(const Jvt::CStringW& server, int32_t port,
                                  const Jvt::CStringW& user, const Jvt::CStringW& password,
                                  int32_t value, int32_t flag) = 0;
  virtual int NetworkPlace6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;  // 6
  KV_RESERVED_PLACE(7)
  virtual int NetworkPlace8(uint8_t* out) = 0;  // 8
  // 9: stops the module's network work for this client (downloads and push channels end; no
  // result of theirs arrives afterwards). Safe without anything running.
  virtual int StopNetwork() = 0;

 protected:
  ~IKVWebServiceNetwork() = default;
};

// The meeting-check interface (API position 3): questions about a meeting the service
// answers.
class IKVWebServiceMeetingCheck {
 public:
  // 0, 9 and 14: checks the application object's host provider hands on unchanged (places 21
  // to 24 of its first table); the last text is the module's empty text. The module's answer.
  virtual int MeetingCheckPlace0(int32_t a, int32_t b, int32_t flag, const Jvt::CStringW& text) = 0;
  KV_RESERVED_PLACE(1) KV_RESERVED_PLACE(2) KV_RESERVED_PLACE(3)
  KV_RESERVED_PLACE(4) KV_RESERVED_PLACE(5) KV_RESERVED_PLACE(6)
  // 7: asks whether the meeting of that number (decimal text; the first text may be empty)
  // exists; the module's result, with the request id in *requestId when sent. The answer
  // reaches the sink's meeting-information result.
  virtual int VerifyMeetingNumber(const Jvt::CStringW& first, const Jvt::CStringW& number,
                                  Jvt::CStringW* requestId) = 0;
  KV_RESERVED_PLACE(8)
  virtual int MeetingCheckPlace9(int32_t a, const Jvt::CStringW& text) = 0;  // 9
  KV_RESERVED_PLACE(10) KV_RESERVED_PLACE(11) KV_RESERVED_PLACE(12) KV_RESERVED_PLACE(13)
  virtual int MeetingCheckPlace14(int32_t a, int32_t b, const Jvt::CStringW& text) = 0;  // 14
  KV_RESERVED_PLACE(15)
  // 16: the check the meeting process asks for through the conference-instance manager; the
  // module's answer.
  virtual int CheckMeeting16(const Jvt::CStringW& first, const Jvt::CStringW& second) = 0;

 protected:
  ~IKVWebServiceMeetingCheck() = default;
};

// A presence request: four values, then the user id the application fills in.
struct PresenceRequestRecord {
  int32_t values[4] = {0, 0, 0, 0};
  Jvt::CStringW userId;
};

// The presence interface (API position 8).
// One alert of a room's event report, field by field as the room-alert manager keeps it.
struct EventReportAlert {
  int32_t name = 1;
  int32_t valueType = 1;  // 1 integer value, 2 text value
  int32_t intValue = -1;
  Jvt::CStringW stringValue;
  int32_t appType = -1;
  Jvt::CStringW deviceId;
};

// A room's event report: its kind (3 for room alerts), the account's three texts and the alerts.
struct EventReport {
  int32_t kind = 3;
  Jvt::CStringW userId;
  Jvt::CStringW accountId;
  Jvt::CStringW roomName;
  std::vector<EventReportAlert> alerts;
};

class IKVWebServicePresence {
 public:
  virtual int PresencePlace0(int32_t a, int32_t b) = 0;  // 0
  virtual int PresencePlace1() = 0;  // 1
  // 2: sends a presence request; 1 when sent (a text of the module's in *out).
  virtual int SendPresenceRequest(const PresenceRequestRecord& request, Jvt::CStringW* out) = 0;
  // 3: sends an event report; non-zero when sent, with the request id in *requestId. The
  // answer reaches the sink's OrvaPresence_OnReportEvent.
  virtual int ReportEvent(const EventReport& report, Jvt::CStringW* requestId) {
    (void)report, (void)requestId;
    return 0;
  }
  // 4: asks for the address of the room that shows this pairing code; non-zero when sent, with
  // the request id in *requestId. The answer reaches the sink's room-address result.
  virtual int QueryRoomAddress(const Jvt::CStringW& pairingCode, Jvt::CStringW* requestId) = 0;
  KV_RESERVED_PLACE(5) KV_RESERVED_PLACE(6)
  // 7: the room's profile record (user_profile.h); a text of the module's in *out.
  virtual int SendProfileRecord(const PresenceProfileRecord& record, Jvt::CStringW* out) = 0;

 protected:
  ~IKVWebServicePresence() = default;
};

// The launch-action web interface (main place 46): addresses of outside pages whose answer comes
// back to the application as a launch action.
class IOrvaActionLaunchWebAPI {
 public:
  // 0: composes the save page's base address of the cloud drive `typeName` ("dropbox", ...)
  // from the account's launch URL, with a fresh nonce (at least 128 random bits as hex) that the
  // page answers as "cnonce"; the caller appends the query. True when both were made.
  virtual bool Gen3rdParyIntegrationUrl(const Jvt::CStringW& typeName, const Jvt::CStringW& launchUrl,
                                        Jvt::CStringW* nonce, Jvt::CStringW* baseUrl) = 0;

 protected:
  ~IOrvaActionLaunchWebAPI() = default;
};

// The launch interface (API position 10): launches a page asked for; the answers reach the
// action-launch sink (app_sinks.h) on the UI loop.
class IKVWebServiceLaunch {
 public:
  // 0: asks the service for the chat a deep link names; 1 when sent.
  virtual int LaunchChat(const Jvt::CStringW& domain, const Jvt::CStringW& nonce) = 0;
  KV_RESERVED_PLACE(1)
  // 2: opens the application a web page named for the running meeting (its app, title and
  // nonce) on the page's domain; 1 when sent.
  virtual int LaunchMeetingApp(const MeetingAppLaunch& record, const Jvt::CStringW& domain) = 0;

 protected:
  ~IKVWebServiceLaunch() = default;
};

// The result record of schedule, edit, meeting-detail and personal-meeting requests: kind 0
// delivers an item (valid during the call; the receiver keeps it or frees it through the
// factory), kind 1 an error text. A null record, or kind 0 without an item, is "no item".
struct MeetingWebResult {
  int32_t kind = 0;
  IMeetingItem* item = nullptr;
  Jvt::CStringW errorText;
};

// The status query of GetMeetingStatus: the first two texts are the caller's, the others empty.
struct MeetingStatusQuery {
  Jvt::CStringW first;
  Jvt::CStringW second;
  Jvt::CStringW third;
  Jvt::CStringW fourth;
  int32_t value1 = 0;
  int32_t value2 = 0;
};

// The join parameters of a pairing-code request: five texts, a kind (102) and a value (0) as
// made, and a last text. The application fills it from the running conference.
struct PairingJoinParams {
  Jvt::CStringW meetingId;  // the running meeting's id
  Jvt::CStringW joinUrl;    // its join link
  Jvt::CStringW userName;   // the name shown in it
  Jvt::CStringW orvaToken;  // the join's token (secret)
  Jvt::CStringW qak;        // the join's access key (secret)
  int32_t kind = 102;
  int32_t value = 0;
  Jvt::CStringW extra;
};

// The meeting requests (API position 11). Each answers non-zero when the request was sent and
// fills the out request id, which its result carries back; 0 leaves it as it was. Items are
// only read during the call.
class IKVMeetingWebAPI {
 public:
  // 0: meetings from *from to *to (seconds since 1970; -1 open-ended).
  virtual int ListMeetingUpcoming(const int64_t* from, const int64_t* to, int32_t option,
                                  Jvt::CStringW* requestId) = 0;
  virtual int ListCMR(Jvt::CStringW* requestId) = 0;                             // 1
  virtual int SyncLocalRec2Web(Jvt::CStringW* requestId) = 0;                    // 2
  virtual int GetMeetingObject(Jvt::CStringW* requestId, const int64_t* number) = 0;  // 3
  virtual int ScheduleMeeting(IMeetingItem* item, const Jvt::CStringW& timeZone,
                              const Jvt::CStringW& timeZoneWin,
                              Jvt::CStringW* requestId) = 0;                     // 4
  KV_RESERVED_PLACE(5) KV_RESERVED_PLACE(6)
  virtual int GetMeetingInfo(int64_t number, Jvt::CStringW* requestId) = 0;      // 7
  virtual int GetMeetingStatus(const MeetingStatusQuery& query,
                               Jvt::CStringW* requestId) = 0;                    // 8
  KV_RESERVED_PLACE(9) KV_RESERVED_PLACE(10) KV_RESERVED_PLACE(11)
  virtual int EditMeeting(int32_t zero, IMeetingItem* item, const Jvt::CStringW& timeZone,
                          const Jvt::CStringW& timeZoneWin, Jvt::CStringW* requestId) = 0;  // 12
  KV_RESERVED_PLACE(13)
  virtual int DeleteMeeting(int64_t number, Jvt::CStringW* requestId) = 0;       // 14
  virtual int DeleteMeetingFromPlugin(int64_t number, const Jvt::CStringW& source,
                                      Jvt::CStringW* requestId) = 0;             // 15
  KV_RESERVED_PLACE(16)
  virtual int ModifyPMI(int32_t a, int32_t b, int32_t c, int32_t d,
                        Jvt::CStringW* requestId) = 0;                           // 17
  // 18: binds a pairing code to a meeting (number, code, password) with the join parameters
  // of the running conference; the result comes back through OnBindPairingCode.
  virtual int BindPairingCode(int64_t number, const Jvt::CStringW& code,
                              const Jvt::CStringW& password, const PairingJoinParams& params,
                              Jvt::CStringW* requestId) {
    (void)number, (void)code, (void)password, (void)params, (void)requestId;
    return 0;
  }

 protected:
  ~IKVMeetingWebAPI() = default;
};

// The API object: its interfaces by position.
// The messaging micro-service's history searches and its two credential notices (the API's
// position 15). Each search takes (out request id, session id, time in ms, count, erase time in
// ms) and answers non-zero when it went out; its answer reaches the application's
// IXmppMicroServiceSink first operation with the request id, the result code (100000200
// success) and the response text as a `const Jvt::CStringA*` (JSON, UTF-8).
class IKVXmppMicroServiceAPI {
 public:
  virtual int SearchHistoryA(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time,
                             int32_t count, int64_t eraseTime) = 0;  // 0
  virtual int SearchHistoryB(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time,
                             int32_t count, int64_t eraseTime) = 0;  // 1
  virtual int SearchHistoryC(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time,
                             int32_t count, int64_t eraseTime) = 0;  // 2
  virtual void NotifyXMSSecretPresent(bool present) = 0;              // 3
  virtual void NotifyTokenRefreshSucceeded(bool succeeded) = 0;       // 4

 protected:
  ~IKVXmppMicroServiceAPI() = default;
};

// The micro-service's result code of success.
inline constexpr int kXmsResultSuccess = 100000200;

class IKVWebServiceAPI {
 public:
  virtual IKVWebServiceMain* GetMain() = 0;                          // 0
  virtual IKVWebServiceMeeting* GetMeeting() = 0;                    // 1
  virtual IKVWebServiceLogin* GetLogin() = 0;                        // 2
  virtual IKVWebServiceMeetingCheck* GetMeetingCheck() = 0;          // 3
  virtual IKVWebServiceNetwork* GetNetwork() = 0;                    // 4
  virtual void* GetReserved5() { return nullptr; }                   // 5
  virtual IKVWebServiceReport* GetReport() = 0;                      // 6
  virtual void* GetReserved7() { return nullptr; }                   // 7
  virtual IKVWebServicePresence* GetPresence() = 0;                  // 8
  virtual IKVWebServiceRequestRunner* GetRequestRunner() = 0;        // 9
  virtual IKVWebServiceLaunch* GetLaunch() = 0;                      // 10
  virtual IKVMeetingWebAPI* GetMeetingWebAPI() { return nullptr; }   // 11
  virtual IKVPbxWebAPI* GetPbxWebAPI() { return nullptr; }           // 12 (push_records.h)
  virtual IKVRoomWebAPI* GetRoomWebAPI() { return nullptr; }         // 13 (room_web.h)
  virtual IOrvaPSOWebAPI* GetPSOWebAPI() { return nullptr; }         // 14 (pso_web.h)
  virtual IKVXmppMicroServiceAPI* GetXmppMicroServiceAPI() { return nullptr; }  // 15
  virtual IOrvaFileWebAPI* GetFileWebAPI() { return nullptr; }       // 16 (file_web.h)
  virtual IOrvaMarkMessageAPI* GetMarkMessageAPI() { return nullptr; }  // 17 (mark_web.h)

 protected:
  ~IKVWebServiceAPI() = default;
};

// The meeting interface by the name its callers use.
using MeetingItemFactory = IKVWebServiceMeeting;

inline constexpr const char kWebServiceModuleId[] = "com.Kestrin.module.WebService";
inline constexpr const char kWebServiceClassId[] = "ruvevu.class.IKVWebServiceAPI";

}  // namespace KV_webservice

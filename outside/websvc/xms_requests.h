// Requests of the messaging micro-service (XMS) that the messenger's subsystems derive from.
// Header only: the module fills the answer fields in the same object and runs Complete(); the
// stand-in's script fills them through its rule for the request type.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/requests.h"

namespace KV_webservice {

// One query of a query-messages request.
struct XMSQueryParam_s {
  int32_t kind = 0;
  Jvt::CStringW sessionId;
  int64_t value1 = 0;  // a server time
  int64_t value2 = 0;
};

// Query messages by (kind, session, server time). The request id is the runner's, filled when
// it accepts the request; the answer is an error code and, per session, the message stanzas.
class XMS_QueryMessages : public XMSBaseRequest {
 public:
  static constexpr int kType = 1003;
  XMS_QueryMessages() { requestType = kType; }

  std::vector<XMSQueryParam_s> params;
  int32_t queryFlags = 0;  // 1 once a parameter is added
  int32_t maxCount = 0;      // messages per session at most
  int32_t secondOption = 0;  // 1 for the last-message and unread-session queries
  int64_t lowerTime = 0;     // ms: nothing older is asked for (the history erase time)

  int32_t errorCode = 0;  // 0 success
  std::map<Jvt::CStringW, std::vector<Jvt::CStringA>> messages;
  int32_t sessionCount = 0;  // sessions in `messages`
};

// One question of a peer-devices request: a user's living devices (the version the client
// holds, no CSNs) or the certificates of the given CSNs (empty version).
struct PeerDevicesQueryItem_s {
  Jvt::CStringA _jid;
  Jvt::CStringA _version;
  std::vector<Jvt::CStringA> _csns;
  int32_t _same_org = 0;  // non-zero when the user is in my organisation
};

// One device of an answer.
struct PeerDeviceItem_s {
  Jvt::CStringW _device_id;
  Jvt::CStringW _csn;
  Jvt::CStringW _cert;
};

// One answer: the user's current list version (empty for a certificate question) and its
// living devices or the certificates asked for.
struct PeerDevicesResult_s {
  Jvt::CStringA _jid;
  Jvt::CStringA _version;
  std::vector<PeerDeviceItem_s> _devices;
};

// Peer devices and their certificates. `_window` is the certificate window in minutes.
class XMS_QueryPeerDevices : public XMSBaseRequest {
 public:
  static constexpr int kType = 1002;
  XMS_QueryPeerDevices() { requestType = kType; }

  std::vector<PeerDevicesQueryItem_s> _items;
  int64_t _window = 146880;
  std::vector<PeerDevicesResult_s> _results;
};

// Registers my device certificate; the answer is the CSN the service gave it. Registering
// with `_prev_csn` set moves that certificate to my historic list.
class XMS_RegMyCert : public XMSBaseRequest {
 public:
  static constexpr int kType = 1001;
  XMS_RegMyCert() { requestType = kType; }

  Jvt::CStringA _jid;
  Jvt::CStringA _device_id;
  Jvt::CStringA _cert;
  Jvt::CStringA _prev_csn;  // empty when I have no current certificate
  Jvt::CStringA _csn;       // answer
};

// One ciphered copy of a session key. `_create_time` is empty when sent; in an answer the
// key's creation time as decimal milliseconds since 1970.
struct XMSKeyInfo_s {
  Jvt::CStringA _device_id;
  Jvt::CStringA _csn;
  Jvt::CStringA _cipher;
  Jvt::CStringA _create_time;
};

// One buddy of a bind request (my own JID for my other devices).
struct XMSBindBuddy_s {
  Jvt::CStringA _jid;
  Jvt::CStringA _version;  // the device list version the client holds
  std::vector<XMSKeyInfo_s> _key_infos;
  int32_t _same_org = 0;
};

// Stores a session key ciphered for every usable certificate of the session's buddies; the
// answer carries the device lists that changed.
class XMS_BindCertsWithKey : public XMSBaseRequest {
 public:
  static constexpr int kType = 1005;
  XMS_BindCertsWithKey() { requestType = kType; }

  Jvt::CStringA _device_id;
  Jvt::CStringA _session_id;
  Jvt::CStringA _csn;
  Jvt::CStringA _key_id;
  std::vector<XMSBindBuddy_s> _buddies;
  std::vector<PeerDevicesResult_s> _results;  // answer
};

// Fetches the copy of a session key ciphered for one of my certificates.
class XMS_QueryKeyCipher : public XMSBaseRequest {
 public:
  static constexpr int kType = 1007;
  XMS_QueryKeyCipher() { requestType = kType; }

  Jvt::CStringA _key_id;
  Jvt::CStringA _device_id;
  Jvt::CStringA _csn;
  std::vector<Jvt::CStringA> _csns;
  // Answer.
  Jvt::CStringA _owner_jid;
  Jvt::CStringA _for_csn;
  XMSKeyInfo_s _key_info;
  Jvt::CStringA _jids;  // ";"-separated
};

// One mark of the mark query's answer: message of a session, by its server time, with the
// mark's flags (1 unread, 2 starred).
struct XMSMarkRecord_s {
  Jvt::CStringA sessionId;
  Jvt::CStringA messageId;
  int64_t serverTime = 0;
  uint64_t flags = 0;
};

// The user's marks on messages, all in one answer: per session id, that session's marks in the
// order the service lists them.
class XMS_QueryMarkMessage : public XMSBaseRequest {
 public:
  static constexpr int kType = 1040;
  XMS_QueryMarkMessage() { requestType = kType; }

  std::vector<XMSQueryParam_s> params;
  int32_t queryValue = 0;

  std::map<Jvt::CStringA, std::vector<XMSMarkRecord_s>> marks;
};

// One user of a vCard request: the JID, the last-modified stamp of the card the caller holds
// (empty for none) and two words of the caller's (its record's value and the force flag).
struct XMSVCardItem_s {
  Jvt::CStringW jid;
  Jvt::CStringW version;
  int32_t value = 0;
  int32_t force = 0;
};

// vCards of users, fetched from the message service. The module posts a JSON body naming the
// users (an object whose "jids" holds one {"jid": user part} object per item, with its
// "lastModified" when the item has a stamp) and keeps it in `postedBody`; the answer's JSON text
// is `responseText`.
class XMS_FetchVCards : public XMSBaseRequest {
 public:
  static constexpr int kType = 1100;
  XMS_FetchVCards() { requestType = kType; }

  std::vector<XMSVCardItem_s> items;
  Jvt::CStringA responseText;
  Jvt::CStringA postedBody;
};

// One alert of the list: the buddy's JID and its expiry, milliseconds since 1970 as decimal
// text.
struct XMSAvailableAlertItem_s {
  Jvt::CStringW jid;
  Jvt::CStringW expiryText;
};

// The user's availability-alert list: asked for the user's JID; the answer is the fetch result
// (0 when the list was read, -1 until answered) and the alerts.
class XMS_FetchAvailableAlert : public XMSBaseRequest {
 public:
  static constexpr int kType = 1101;
  XMS_FetchAvailableAlert() { requestType = kType; }

  Jvt::CStringW jid;
  int32_t value = -1;
  std::vector<XMSAvailableAlertItem_s> alerts;
};

}  // namespace KV_webservice

// The module's text forms of pushed records: JSON objects (docs/websvc.md). Members are the
// records' field names; an absent optional field is an absent member; wide texts are UTF-8.
// A member of the wrong type fails the whole parse; unknown members are ignored.
#include "outside/websvc/text_coding.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "util/json/json_parse.h"

namespace outside::websvc {
namespace {

using KV_webservice::Optional;

// A pushed record is small; anything larger is not one.
constexpr size_t kMaxRecordText = 1 << 20;

// Parses a text whose root must be a JSON object. Text after the object, a repeated key, or more
// than 1,048,576 bytes makes it fail. "[1]" is valid JSON and still fails, because the readers
// below look members up by name, which jsoncpp allows on objects but not on arrays. An empty text
// is refused before the parser sees it.
bool ReadObject(const Jvt::CStringA& text, Json::Value* out) {
  const std::string& s = text.str();
  if (s.empty()) return false;
  return tqn::json::parse(s, out, nullptr,
                          {.fail_if_extra = true, .reject_dup_keys = true, .max_bytes = kMaxRecordText}) &&
         out->isObject();
}

Jvt::CStringA WriteObject(const Json::Value& v) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Jvt::CStringA(Json::writeString(builder, v));
}

// Values to JSON.
Json::Value ToJson(const Jvt::CStringW& w) { return Json::Value(Jvt::WideToUTF8(w.view()).str()); }
// The bytes are taken as they are, with no conversion, so a narrow text has to hold UTF-8 already
// for the output to be valid JSON.
Json::Value ToJson(const Jvt::CStringA& a) { return Json::Value(a.str()); }
Json::Value ToJson(int32_t v) { return Json::Value(v); }
Json::Value ToJson(uint32_t v) { return Json::Value(v); }
Json::Value ToJson(uint8_t v) { return Json::Value(static_cast<uint32_t>(v)); }
Json::Value ToJson(int64_t v) { return Json::Value(static_cast<Json::Int64>(v)); }
Json::Value ToJson(uint64_t v) { return Json::Value(static_cast<Json::UInt64>(v)); }

// JSON to values: false on a wrong type or range.
bool FromJson(const Json::Value& j, Jvt::CStringW* out) {
  // Nothing is coerced: the number 5 is no text here, just as the text "5" is no number in the
  // overloads below. On false, *out keeps its value.
  if (!j.isString()) return false;
  *out = Jvt::UTF8ToWide(j.asString());
  return true;
}
bool FromJson(const Json::Value& j, Jvt::CStringA* out) {
  if (!j.isString()) return false;
  *out = Jvt::CStringA(j.asString());
  return true;
}
bool FromJson(const Json::Value& j, int32_t* out) {
  // jsoncpp's test covers type and range together. A real number without a fraction passes, so 3.0
  // reads as 3, while 3.5, true and 2147483648 fail.
  if (!j.isInt()) return false;
  *out = j.asInt();
  return true;
}
bool FromJson(const Json::Value& j, uint32_t* out) {
  // A negative number fails here instead of wrapping to a large one.
  if (!j.isUInt()) return false;
  *out = j.asUInt();
  return true;
}
bool FromJson(const Json::Value& j, uint8_t* out) {
  // The range is checked before the cast, which would turn 256 into 0. The type test comes first
  // because asUInt throws on a value it cannot convert.
  if (!j.isUInt() || j.asUInt() > 255) return false;
  *out = static_cast<uint8_t>(j.asUInt());
  return true;
}
bool FromJson(const Json::Value& j, int64_t* out) {
  if (!j.isInt64()) return false;
  *out = j.asInt64();
  return true;
}
bool FromJson(const Json::Value& j, uint64_t* out) {
  // Accepts values up to 18446744073709551615. Those from 9223372036854775808 upwards fail in the
  // signed overload above.
  if (!j.isUInt64()) return false;
  *out = j.asUInt64();
  return true;
}

// Lists of texts.
Json::Value ToJson(const std::vector<Jvt::CStringW>& list) {
  // Given the array type at once, so an empty list is written as [] and not as null, which the
  // reader below would refuse.
  Json::Value a(Json::arrayValue);
  for (const auto& w : list) a.append(ToJson(w));
  return a;
}
bool FromJson(const Json::Value& j, std::vector<Jvt::CStringW>* out) {
  if (!j.isArray()) return false;
  // Collected aside, so a bad element leaves *out as it was: ["a", 1] fails without delivering
  // "a".
  std::vector<Jvt::CStringW> list;
  for (const auto& e : j) {
    Jvt::CStringW w;
    if (!FromJson(e, &w)) return false;
    list.push_back(w);
  }
  *out = std::move(list);
  return true;
}

// Plain and optional members.
template <typename T>
void Put(Json::Value* o, const char* key, const T& v) {
  (*o)[key] = ToJson(v);
}
// The more specialised overload, chosen when the field is an Optional; a plain field is written
// whatever its value. Both find ToJson by ordinary lookup at this point, and argument-dependent
// lookup does not reach this unnamed namespace, so an overload for a new value type has to be
// declared above these templates.
template <typename T>
void Put(Json::Value* o, const char* key, const Optional<T>& v) {
  if (v.has != 0) (*o)[key] = ToJson(v.value);
}
// An absent member is a success and leaves *v alone, so the value the caller started with is the
// default. A member that is present but null is not absent: it goes to FromJson and fails there.
template <typename T>
bool Get(const Json::Value& o, const char* key, T* v) {
  return !o.isMember(key) || FromJson(o[key], v);
}
// Sets the optional when the member is there, even if its value is 0 or "", so a reader can tell
// an empty value from one that was not sent.
template <typename T>
bool Get(const Json::Value& o, const char* key, Optional<T>* v) {
  if (!o.isMember(key)) return true;
  // Read into a local first, so that a member of the wrong type does not mark the optional as set.
  T value{};
  if (!FromJson(o[key], &value)) return false;
  v->Set(value);
  return true;
}

// Lists of objects.
template <typename T, typename W>
Json::Value ListToJson(const std::vector<T>& list, W write) {
  Json::Value a(Json::arrayValue);
  for (const auto& e : list) {
    // An element with no set field still becomes {}. As null it would be refused by ListFromJson,
    // which wants objects.
    Json::Value o(Json::objectValue);
    write(e, &o);
    a.append(o);
  }
  return a;
}
// Reads an array of objects, calling read on a fresh item for each element. An absent key leaves
// *out alone, an array replaces its whole content, and one bad element fails the list without
// changing *out.
template <typename T, typename R>
bool ListFromJson(const Json::Value& o, const char* key, std::vector<T>* out, R read) {
  if (!o.isMember(key)) return true;
  const Json::Value& a = o[key];
  if (!a.isArray()) return false;
  std::vector<T> list;
  for (const auto& e : a) {
    T item{};
    // The object test has to come first, since read looks members up by name.
    if (!e.isObject() || !read(e, &item)) return false;
    list.push_back(std::move(item));
  }
  *out = std::move(list);
  return true;
}

// Nested optional records: an object member.
template <typename T, typename W>
void PutRecord(Json::Value* o, const char* key, const Optional<T>& v, W write) {
  if (v.has == 0) return;
  // A record that is set but has no set fields is written as {}, so its presence survives a round
  // trip.
  Json::Value r(Json::objectValue);
  write(v.value, &r);
  (*o)[key] = r;
}
// Counterpart of PutRecord: {} gives a set record with default fields, an absent key leaves the
// optional unset, and null or an array fails.
template <typename T, typename R>
bool GetRecord(const Json::Value& o, const char* key, Optional<T>* v, R read) {
  if (!o.isMember(key)) return true;
  const Json::Value& r = o[key];
  T value{};
  if (!r.isObject() || !read(r, &value)) return false;
  v->Set(value);
  return true;
}

// Arrays of optional members named key1, key2, ...
template <typename T, size_t N>
void PutNumbered(Json::Value* o, const char* key, const Optional<T> (&v)[N]) {
  // Numbers start at 1 and unset elements leave gaps: with only the second of three texts set,
  // "text2" is written alone. The temporary key string lives until Put returns, and jsoncpp keeps
  // its own copy of the key.
  for (size_t i = 0; i < N; ++i) Put(o, (key + std::to_string(i + 1)).c_str(), v[i]);
}
template <typename T, size_t N>
bool GetNumbered(const Json::Value& o, const char* key, Optional<T> (&v)[N]) {
  // Looks up key1 to keyN and nothing beyond, so a higher number counts as an unknown member and
  // is ignored. On failure the earlier elements are already set, which is why the public parsers
  // work on a local record.
  for (size_t i = 0; i < N; ++i) {
    if (!Get(o, (key + std::to_string(i + 1)).c_str(), &v[i])) return false;
  }
  return true;
}

// --- the profile amendment ---

#define AMENDMENT_PLAIN(X) \
  X(hasLists) X(listBits) X(hasSchedule) X(hasBackground) X(hasBitOption) X(hasSip) \
  X(sipPresent) X(hasCheckIn) X(hasAes)

// Each name serves as the field and, turned into a string, as the JSON key. Adding a name here
// extends parsing and writing together, and renaming a field changes the text format. The field's
// declared type, not the list it stands in, picks the plain or optional overload of Put and Get.
#define AMENDMENT_OPTIONAL(X)                                                                  \
  X(userId) X(start) X(end) X(options) X(days) X(name) X(credential) X(email) X(picUrl)        \
  X(accountId) X(role) X(userType) X(accountType) X(canUpgrade) X(firstName) X(lastName)       \
  X(enableColocation) X(coRegion) X(pmi) X(vanityUrl) X(jid) X(xmppToken) X(backgroundUrl1)    \
  X(backgroundUrl2) X(roomAddr) X(roomToken) X(addBuddyUrl) X(addBuddyEmail)                   \
  X(addBuddySubject) X(roomPassword) X(disablePSTN) X(otherTeleConfInfo) X(passcode)           \
  X(defaultCallinTollCountry) X(restrictJoinUserDomains) X(roomSupportEmail)                   \
  X(roomSupportPhone) X(releaseNotesRefreshInterval) X(bitOption) X(strOption) X(roomName)     \
  X(qpGoogleAccessToken) X(qpGoogleAccessTokenRefreshInterval) X(qrCalenderResourseId)         \
  X(roomResourceEmail) X(exchangeRoomEmail) X(exchangeEMSURL) X(exchangePassword)              \
  X(exchangeDomain) X(exchangeManageEmail) X(exchangeAccessToken)                              \
  X(exchangeAccessTokenRefreshInterval) X(status) X(timeForPriorCheckIn)                       \
  X(timeForNoCheckInRelease) X(enableNotification) X(countForReleaseRecurringMeetings)         \
  X(aesKey) X(aesIV) X(isQRSupportEncForDirectShare) X(qrEncForDirectShare_AESKey)             \
  X(qrEncForDirectShare_AESIV)

// These keys live inside the nested "sip" object, so its status does not collide with the
// amendment's own status.
#define SIP_OPTIONAL(X)                                                                          \
  X(userName) X(domain) X(password) X(authoriztionName) X(registerServer) X(proxyServer)       \
  X(status) X(errorCode) X(errorString) X(protocol) X(registrationExpiry) X(furtherText)       \
  X(voiceMail) X(dtmfPayloadType)

void WriteSip(const KV_webservice::SipAccount& s, Json::Value* o) {
// PUT(domain), for example, becomes Put(o, "domain", s.domain). The macro is undefined after use
// because SerializeProfileAmendment defines its own.
#define PUT(f) Put(o, #f, s.f);
  SIP_OPTIONAL(PUT)
#undef PUT
}
bool ReadSip(const Json::Value& o, KV_webservice::SipAccount* s) {
// The return inside the macro leaves ReadSip at the first bad member, with the fields before it
// already filled; the caller then drops the whole record.
#define GET(f) if (!Get(o, #f, &s->f)) return false;
  SIP_OPTIONAL(GET)
#undef GET
  return true;
}

void WriteChangedBit(const KV_webservice::AmendmentChangedBit& b, Json::Value* o) {
  Put(o, "fieldId", b.fieldId);
  Put(o, "mask", b.mask);
  Put(o, "set", b.set);
}
bool ReadChangedBit(const Json::Value& o, KV_webservice::AmendmentChangedBit* b) {
  return Get(o, "fieldId", &b->fieldId) && Get(o, "mask", &b->mask) && Get(o, "set", &b->set);
}
void WriteAlterHost(const KV_webservice::AmendmentAlterHost& h, Json::Value* o) {
  Put(o, "hostId", h.hostId);
  Put(o, "email", h.email);
  Put(o, "text1", h.text1);
  Put(o, "text2", h.text2);
  Put(o, "picUrl", h.picUrl);
  Put(o, "pmi", h.pmi);
}
bool ReadAlterHost(const Json::Value& o, KV_webservice::AmendmentAlterHost* h) {
  return Get(o, "hostId", &h->hostId) && Get(o, "email", &h->email) &&
         Get(o, "text1", &h->text1) && Get(o, "text2", &h->text2) &&
         Get(o, "picUrl", &h->picUrl) && Get(o, "pmi", &h->pmi);
}
void WriteBitOptionItem(const KV_webservice::BitOptionItem& b, Json::Value* o) {
  Json::Value values(Json::arrayValue);
  // Appended one by one, because the list overload of ToJson takes texts.
  for (int32_t v : b.values) values.append(v);
  (*o)["values"] = values;
  Put(o, "optionalValue", b.optionalValue);
  Put(o, "value", b.value);
  Put(o, "text", b.text);
}
bool ReadBitOptionItem(const Json::Value& o, KV_webservice::BitOptionItem* b) {
  if (o.isMember("values")) {
    const Json::Value& values = o["values"];
    // All five or none: an array of four or six numbers fails the parse, while an absent "values"
    // keeps the defaults. The count is checked before the elements are read by index.
    if (!values.isArray() || values.size() != 5) return false;
    for (Json::ArrayIndex i = 0; i < 5; ++i) {
      if (!FromJson(values[i], &b->values[i])) return false;
    }
  }
  return Get(o, "optionalValue", &b->optionalValue) && Get(o, "value", &b->value) &&
         Get(o, "text", &b->text);
}
void WriteKeyValue(const KV_webservice::KeyValueItem& k, Json::Value* o) {
  Put(o, "valid", k.valid);
  Put(o, "key", k.key);
  Put(o, "value", k.value);
  Put(o, "operation", k.operation);
}
bool ReadKeyValue(const Json::Value& o, KV_webservice::KeyValueItem* k) {
  return Get(o, "valid", &k->valid) && Get(o, "key", &k->key) && Get(o, "value", &k->value) &&
         Get(o, "operation", &k->operation);
}

// --- the remote-control request ---

void WriteTexts(const KV_webservice::RemoteControlTexts& r, Json::Value* o) {
  // The texts are numbered from text1, but this record has a single flag under the plain key
  // "flag". WriteSettings below numbers its flags as well.
  PutNumbered(o, "text", r.texts);
  Put(o, "flag", r.flag);
}
bool ReadTexts(const Json::Value& o, KV_webservice::RemoteControlTexts* r) {
  return GetNumbered(o, "text", r->texts) && Get(o, "flag", &r->flag);
}
void WriteText(const KV_webservice::RemoteControlText& r, Json::Value* o) { Put(o, "text", r.text); }
bool ReadText(const Json::Value& o, KV_webservice::RemoteControlText* r) {
  return Get(o, "text", &r->text);
}
void WriteValue(const KV_webservice::RemoteControlValue& r, Json::Value* o) {
  Put(o, "value", r.value);
  Put(o, "text", r.text);
  Put(o, "flag", r.flag);
}
bool ReadValue(const Json::Value& o, KV_webservice::RemoteControlValue* r) {
  return Get(o, "value", &r->value) && Get(o, "text", &r->text) && Get(o, "flag", &r->flag);
}
void WriteSettings(const KV_webservice::RemoteControlSettings& r, Json::Value* o) {
  PutNumbered(o, "text", r.texts);
  PutNumbered(o, "flag", r.flags);
}
bool ReadSettings(const Json::Value& o, KV_webservice::RemoteControlSettings* r) {
  return GetNumbered(o, "text", r->texts) && GetNumbered(o, "flag", r->flags);
}
void WriteAmendmentRequest(const KV_webservice::ProfileAmendmentRequestInfo& r, Json::Value* o) {
  // The JSON keys are longer than the field names here: min and max travel as minInterval and
  // maxInterval.
  Put(o, "minInterval", r.min);
  Put(o, "maxInterval", r.max);
  Json::Value fields(Json::arrayValue);
  // A field travels as its bare name, so two fields named a and b are written as ["a","b"] and not
  // as objects.
  for (const auto& f : r.fields) fields.append(ToJson(f.name));
  (*o)["fields"] = fields;
}
bool ReadAmendmentRequest(const Json::Value& o, KV_webservice::ProfileAmendmentRequestInfo* r) {
  if (!Get(o, "minInterval", &r->min) || !Get(o, "maxInterval", &r->max)) return false;
  std::vector<Jvt::CStringW> names;
  if (o.isMember("fields") && !FromJson(o["fields"], &names)) return false;
  // Appends to the list, which starts empty because GetRecord passes a fresh record. The names
  // were read in full before this, so a bad one adds nothing.
  for (const auto& n : names) r->fields.push_back({n});
  return true;
}
void WriteAutoLogin(const KV_webservice::RemoteControlAutoLogin& r, Json::Value* o) {
  Put(o, "account", r.account);
  Put(o, "password", r.password);
  Put(o, "domain", r.domain);
  Put(o, "narrow", r.narrow);
}
bool ReadAutoLogin(const Json::Value& o, KV_webservice::RemoteControlAutoLogin* r) {
  return Get(o, "account", &r->account) && Get(o, "password", &r->password) &&
         Get(o, "domain", &r->domain) && Get(o, "narrow", &r->narrow);
}
void WriteUpdate(const KV_webservice::RemoteControlUpdate& r, Json::Value* o) {
  Put(o, "updateKind", r.updateKind);
}
bool ReadUpdate(const Json::Value& o, KV_webservice::RemoteControlUpdate* r) {
  return Get(o, "updateKind", &r->updateKind);
}

// --- the PBX payload ---

bool ReadFieldRecord(const Json::Value& o, KV_webservice::OptionalFieldRecord* r) {
  // Serves both the top-level sipPhoneStatus and the sipPhone record inside cloudPbxInfo, which
  // therefore share the member names text1, flag1 and so on.
  return GetNumbered(o, "text", r->texts) && GetNumbered(o, "flag", r->flags);
}

}  // namespace

// Returns 1 and replaces *out, or returns 0 and leaves it untouched; a partly read amendment is
// not delivered. An object with no known members is a success and gives a default amendment. The
// has... flags and sipPresent are taken as sent, without comparing them with the lists or the sip
// record.
int TextCoding::ParseProfileAmendment(const Jvt::CStringA& text,
                                      KV_webservice::ProfileAmendment* out) {
  Json::Value o;
  if (out == nullptr || !ReadObject(text, &o)) return 0;
  KV_webservice::ProfileAmendment a;
// Same idea as in ReadSip, but with return 0, as this method answers with a number.
#define GET(f) if (!Get(o, #f, &a.f)) return 0;
  AMENDMENT_PLAIN(GET)
  AMENDMENT_OPTIONAL(GET)
#undef GET
  if (!ListFromJson(o, "changedBits", &a.changedBits, ReadChangedBit) ||
      !ListFromJson(o, "alterHosts", &a.alterHosts, ReadAlterHost) ||
      !ListFromJson(o, "bitOptionItems", &a.bitOptionItems, ReadBitOptionItem) ||
      !ListFromJson(o, "keyValueItems", &a.keyValueItems, ReadKeyValue))
    return 0;
  // sip is a plain record, not an optional one, so an absent member leaves its defaults and {}
  // gives the same result.
  if (o.isMember("sip") && (!o["sip"].isObject() || !ReadSip(o["sip"], &a.sip))) return 0;
  *out = std::move(a);
  return 1;
}

// Writes the member names that ParseProfileAmendment reads. The four lists and sip are written
// even when empty, as [] and {}, while unset optional fields are left out.
int TextCoding::SerializeProfileAmendment(const KV_webservice::ProfileAmendment& a,
                                          Jvt::CStringA* out) {
  if (out == nullptr) return 0;
  Json::Value o(Json::objectValue);
#define PUT(f) Put(&o, #f, a.f);
  AMENDMENT_PLAIN(PUT)
  AMENDMENT_OPTIONAL(PUT)
#undef PUT
  o["changedBits"] = ListToJson(a.changedBits, WriteChangedBit);
  o["alterHosts"] = ListToJson(a.alterHosts, WriteAlterHost);
  o["bitOptionItems"] = ListToJson(a.bitOptionItems, WriteBitOptionItem);
  o["keyValueItems"] = ListToJson(a.keyValueItems, WriteKeyValue);
  // Started as an object so that an account with no set field is written as {}; the parser refuses
  // a null here.
  Json::Value sip(Json::objectValue);
  WriteSip(a.sip, &sip);
  o["sip"] = sip;
  *out = WriteObject(o);
  return 1;
}

// Works like ParseProfileAmendment: everything is read into a local request, which is moved to
// *out after the last member has passed. The chain stops at the first bad member, so "update": []
// refuses a request whose other members are good.
int TextCoding::ParseRemoteControlRequest(const Jvt::CStringA& text,
                                          KV_webservice::RemoteControlRequest* out) {
  Json::Value o;
  if (out == nullptr || !ReadObject(text, &o)) return 0;
  KV_webservice::RemoteControlRequest r;
  if (!Get(o, "requestId", &r.requestId) || !Get(o, "type", &r.type) ||
      !Get(o, "flag1", &r.flag1) || !Get(o, "number1", &r.number1) ||
      !Get(o, "number2", &r.number2) || !GetRecord(o, "record1", &r.record1, ReadTexts) ||
      !GetRecord(o, "record2", &r.record2, ReadText) ||
      !GetRecord(o, "amendmentRequest", &r.amendmentRequest, ReadAmendmentRequest) ||
      !Get(o, "flag2", &r.flag2) || !GetRecord(o, "record3", &r.record3, ReadValue) ||
      !Get(o, "list", &r.list) || !GetRecord(o, "record4", &r.record4, ReadText) ||
      !GetRecord(o, "record5", &r.record5, ReadText) || !Get(o, "options", &r.options) ||
      !GetRecord(o, "autoLogin", &r.autoLogin, ReadAutoLogin) ||
      !GetRecord(o, "update", &r.update, ReadUpdate) ||
      !GetRecord(o, "record6", &r.record6, ReadSettings))
    return 0;
  *out = std::move(r);
  return 1;
}

// The keys are spelled out here and again in the parser, and the two have to agree. The parser
// ignores unknown members, so a key that differs would lose its field without an error.
int TextCoding::SerializeRemoteControlRequest(const KV_webservice::RemoteControlRequest& r,
                                              Jvt::CStringA* out) {
  if (out == nullptr) return 0;
  Json::Value o(Json::objectValue);
  Put(&o, "requestId", r.requestId);
  Put(&o, "type", r.type);
  Put(&o, "flag1", r.flag1);
  Put(&o, "number1", r.number1);
  Put(&o, "number2", r.number2);
  // The record members go through PutRecord, which writes nothing for an unset one; the parser
  // then leaves it unset as well.
  PutRecord(&o, "record1", r.record1, WriteTexts);
  PutRecord(&o, "record2", r.record2, WriteText);
  PutRecord(&o, "amendmentRequest", r.amendmentRequest, WriteAmendmentRequest);
  Put(&o, "flag2", r.flag2);
  PutRecord(&o, "record3", r.record3, WriteValue);
  Put(&o, "list", r.list);
  PutRecord(&o, "record4", r.record4, WriteText);
  PutRecord(&o, "record5", r.record5, WriteText);
  Put(&o, "options", r.options);
  PutRecord(&o, "autoLogin", r.autoLogin, WriteAutoLogin);
  PutRecord(&o, "update", r.update, WriteUpdate);
  PutRecord(&o, "record6", r.record6, WriteSettings);
  *out = WriteObject(o);
  return 1;
}

// Reads two records from one payload and delivers both or neither. Either member may be absent, so
// {} returns 1 and resets both outputs to defaults, while a fault in one member also holds back
// the other.
int ParseCloudPbxPayload(const Jvt::CStringA& payload, KV_webservice::SipPhoneStatus* status,
                         KV_webservice::CloudPbxInfo* info) {
  Json::Value o;
  if (status == nullptr || info == nullptr || !ReadObject(payload, &o)) return 0;
  // Locals keep the caller's records intact until the second one has been read too.
  KV_webservice::SipPhoneStatus s;
  KV_webservice::CloudPbxInfo i;
  if (o.isMember("sipPhoneStatus") &&
      (!o["sipPhoneStatus"].isObject() || !ReadFieldRecord(o["sipPhoneStatus"], &s)))
    return 0;
  if (o.isMember("cloudPbxInfo")) {
    const Json::Value& c = o["cloudPbxInfo"];
    // The object test guards the member lookups after it. The numbered texts go to i.texts, and
    // the single i.text has the key "lastText", which GetNumbered does not look for.
    if (!c.isObject() || !GetNumbered(c, "text", i.texts) || !Get(c, "listA", &i.listA) ||
        !Get(c, "listB", &i.listB) || !Get(c, "listC", &i.listC) ||
        !GetNumbered(c, "number", i.numbers) ||
        !GetRecord(c, "sipPhone", &i.sipPhone, ReadFieldRecord) || !Get(c, "listD", &i.listD) ||
        !Get(c, "listE", &i.listE) || !Get(c, "lastText", &i.text))
      return 0;
  }
  *status = std::move(s);
  *info = std::move(i);
  return 1;
}

}  // namespace outside::websvc

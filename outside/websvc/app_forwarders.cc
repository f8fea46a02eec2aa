// The web-service stand-in's one-step forwards: each is only logged and answered by its rule
// (docs/websvc.md); Base64 with explicit lengths runs for real on OpenSSL.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "outside/jvt/services.h"
#include "outside/websvc/user_profile.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/webservice_sink.h"
#include "platform/text/text.h"

namespace outside::websvc {

namespace {

// The N overloads turn each argument type into text for the log, wide strings as UTF-8 and numbers
// as decimals, so that Args can mix them.
std::string N(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
std::string N(const Jvt::CStringA& a) { return std::string(a.GetString()); }
std::string N(int32_t v) { return std::to_string(v); }
std::string N(const std::string& s) { return s; }

// Joins the values with bars in argument order: 3, "a" and 0 give "3|a|0". The flag, not a test
// for an empty result, decides on the bar, so an empty leading value keeps its place: "" and 5
// give "|5".
template <typename... T>
std::string Args(const T&... v) {
  std::string out;
  bool first = true;
  ((out += (first ? "" : "|") + N(v), first = false), ...);
  return out;
}

// Hands on only the length, so the log entry cannot contain the text itself. Used for the proxy
// password, the mail body, the report and SDKAuth's second text.
std::string SecretOf(const Jvt::CStringW& w) {
  return Script::Secret(static_cast<size_t>(w.GetLength()));
}

}  // namespace

// Logs before looking up the rule, so refused calls are recorded too. A refusal gives 0, a value
// rule its number and any other rule 1. That includes the never rule, which methods with a
// delivery check for themselves.
int WebService::Forward(const std::string& op, const std::string& args) {
  script_.Log(op, args);
  const Script::rule r = script_.RuleFor(op);
  if (r.how == Script::answer::refused) return 0;
  if (r.how == Script::answer::value) return static_cast<int>(r.number);
  return 1;
}

// Writes an id only for a nonzero answer, so a value rule with number 0 acts like a refusal and
// leaves the caller's string untouched. The counter moves only when an id is made: after 4 the
// next is "fw-5". RefreshChatToken draws on the same counter.
int WebService::ForwardWithId(const std::string& op, const std::string& args,
                              Jvt::CStringW* requestId) {
  const int answer = Forward(op, args);
  if (answer != 0 && requestId != nullptr) {
    *requestId = Jvt::UTF8ToWide("fw-" + std::to_string(++forward_ids_));
  }
  return answer;
}

int WebService::RequestPingList(Jvt::CStringW* requestId, int flag) {
  return ForwardWithId("RequestPingList", Args(flag), requestId);
}
int WebService::MainPlace74(int32_t a, int32_t b) { return Forward("MainPlace74", Args(a, b)); }

// Shared body of both Base64 calls; the log gets the input length, not the data. The outputs are
// reset before the rule and input checks, so a refusal, null input or a length of 0 or less leaves
// null and 0. The result buffer comes from malloc and is therefore released with free. A value
// rule replaces only the reported length, not the bytes.
int WebService::Base64Bytes(bool encode, const char* in, int length, char** out,
                            int* outLength) {
  const char* op = encode ? "Base64EncodeBytes" : "Base64DecodeBytes";
  script_.Log(op, std::to_string(length));
  if (out == nullptr || outLength == nullptr) return 0;
  *out = nullptr;
  *outLength = 0;
  const Script::rule r = script_.RuleFor(op);
  if (r.how == Script::answer::refused || in == nullptr || length <= 0) return 0;
  const size_t n = static_cast<size_t>(length);
  const auto* src = reinterpret_cast<const unsigned char*>(in);
  int produced = 0;
  if (encode) {
    // Every started group of three bytes takes four characters, plus one for the terminator
    // EVP_EncodeBlock writes: 4 bytes need 4 * 2 + 1 = 9. The returned count leaves the terminator
    // out.
    auto* buf = static_cast<char*>(std::malloc(4 * ((n + 2) / 3) + 1));
    if (buf == nullptr) return 0;
    produced = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buf), src, length);
    *out = buf;
  } else {
    // Strict: the standard alphabet with padding, whole quads, no line breaks.
    if (n % 4 != 0) return 0;
    // EVP_DecodeBlock trims white space at the ends by itself, so these characters have to be
    // turned down before it runs.
    for (size_t i = 0; i < n; ++i) {
      if (in[i] == '\n' || in[i] == '\r' || in[i] == ' ') return 0;
    }
    auto* buf = static_cast<char*>(std::malloc(n / 4 * 3 + 1));
    if (buf == nullptr) return 0;
    *out = buf;
    produced = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buf), src, length);
    if (produced < 0) return 0;
    // EVP_DecodeBlock counts padding as decoded bytes: "TQ==" yields 3, and the two signs bring it
    // down to 1. The length is a positive multiple of 4 here, so n - 2 stays in range.
    if (in[n - 1] == '=') --produced;
    if (in[n - 2] == '=') --produced;
  }
  *outLength = r.how == Script::answer::value ? static_cast<int>(r.number) : produced;
  return 1;
}

int WebService::Base64EncodeBytes(const char* in, int length, char** out, int* outLength) {
  return Base64Bytes(true, in, length, out, outLength);
}
int WebService::Base64DecodeBytes(const char* in, int length, char** out, int* outLength) {
  return Base64Bytes(false, in, length, out, outLength);
}

// Returns the rule's text whatever kind of answer the rule holds; GetText81 and GetWebToken work
// the same way.
Jvt::CStringW WebService::GetText76() {
  script_.Log("GetText76", "");
  return Jvt::UTF8ToWide(script_.RuleFor("GetText76").text);
}
// Of the item only sn reaches the log, followed by the two choices.
int WebService::ConfirmCertItem(const Jvt::TLSCertItem& item, int32_t accept, int32_t permanent) {
  return Forward("ConfirmCertItem", Args(item.sn, accept, permanent));
}
int WebService::Query58(const Jvt::CStringW& text, int32_t value) {
  return Forward("Query58", Args(text, value));
}
int WebService::MessengerPassB(const Jvt::CStringW& first, const Jvt::CStringW& second,
                               int32_t value) {
  return Forward("MessengerPassB", Args(first, second, value));
}
int WebService::MessengerPassA(const Jvt::CStringW& first, const Jvt::CStringW& second) {
  return Forward("MessengerPassA", Args(first, second));
}
// Answers at once with a request id, then hands the sink a contact list parsed from the rule's
// text. The text has one contact per line, with up to nine fields separated by bars in the order
// of the fields array below.
int WebService::SearchContacts(const Jvt::CStringW& firstKey, const Jvt::CStringW& secondKey,
                               Jvt::CStringW* requestId) {
  // A local id is used because the delivery needs one even when the caller passes null.
  Jvt::CStringW id;
  if (ForwardWithId("SearchContacts", Args(firstKey, secondKey), &id) == 0) return 0;
  // Written before Deliver is called, so the caller's id is in place before the sink can be given
  // it.
  if (requestId != nullptr) *requestId = id;
  const Script::rule r = script_.RuleFor("SearchContacts");
  // The request still counts as accepted; there is just no result to follow.
  if (r.delivery == Script::when::nothing || r.how == Script::answer::never) return 1;
  constexpr size_t kMostFound = 500;
  std::vector<KV_webservice::ContactSearchItem> found;
  size_t from = 0;
  // Stops at the end of the text or at 500 contacts, whichever comes first; skipped lines do not
  // count towards the limit.
  while (from < r.text.size() && found.size() < kMostFound) {
    size_t end = r.text.find('\n', from);
    if (end == std::string::npos) end = r.text.size();
    const std::string line = r.text.substr(from, end - from);
    from = end + 1;
    std::vector<std::string> f;
    // Splits at each bar and keeps empty fields, so "a||c" gives three parts and the positions
    // stay right.
    for (size_t at = 0;;) {
      const size_t bar = line.find('|', at);
      f.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    // Short lines are padded with empty fields and surplus ones dropped, so the nine reads below
    // stay in range. A line without its first field, the jid, is skipped, blank lines included.
    f.resize(9);
    if (f[0].empty()) continue;
    KV_webservice::ContactSearchItem item;
    Jvt::CStringW* fields[] = {&item.jid,         &item.email,       &item.firstName,
                               &item.lastName,    &item.pictureUrl,  &item.phoneNumber,
                               &item.secondPhoneNumber, &item.countryCode, &item.pbxNumber};
    for (size_t i = 0; i < 9; ++i) *fields[i] = Jvt::UTF8ToWide(f[i]);
    found.push_back(std::move(item));
  }
  // The total may exceed the list but never falls below it: a code of 1200 with 500 contacts
  // reports 1200, a code of 0 with 3 contacts reports 3.
  const int32_t total = std::max<int32_t>(r.code, static_cast<int32_t>(found.size()));
  // Captured by value, so the callback does not depend on this call's locals.
  Deliver([id, total, found](KV_webservice::IKVWebServiceSink* s) { s->SinkMessengerResult(id, total, found); });
  return 1;
}
int WebService::AddContactByEmail(const Jvt::CStringW& email, Jvt::CStringW* requestId) {
  // Emptied first, so a refusal leaves no old id behind; SearchContacts leaves the string as it
  // was.
  if (requestId != nullptr) requestId->Empty();
  Jvt::CStringW id;
  if (ForwardWithId("AddContactByEmail", Args(email), &id) == 0) return 0;
  if (requestId != nullptr) *requestId = id;
  const Script::rule r = script_.RuleFor("AddContactByEmail");
  if (r.delivery == Script::when::nothing || r.how == Script::answer::never) return 1;
  const int32_t result = r.code;
  const Jvt::CStringW jid = Jvt::UTF8ToWide(r.text);
  // The pointer given to the sink refers to the lambda's own copy of jid, so it should not be kept
  // after the callback.
  Deliver([id, result, jid](KV_webservice::IKVWebServiceSink* s) { s->SinkAddBuddyByEmail(id, result, &jid); });
  return 1;
}
Jvt::CStringA WebService::GetText81() {
  script_.Log("GetText81", "");
  return Jvt::CStringA(script_.RuleFor("GetText81").text.c_str());
}
Jvt::CStringW WebService::GetWebToken(int32_t flag) {
  // The flag is only logged; it has no influence on the token returned.
  script_.Log("GetWebToken", Args(flag));
  return Jvt::UTF8ToWide(script_.RuleFor("GetWebToken").text);
}
int WebService::SetHostList(const std::vector<Jvt::CStringW>& hosts) {
  std::string list;
  // Hosts are joined with commas, so "a" and "b" are logged as "a,b"; an empty list logs an empty
  // argument.
  for (const Jvt::CStringW& h : hosts) list += (list.empty() ? "" : ",") + N(h);
  return Forward("SetHostList", list);
}
int WebService::SDKAuth(const Jvt::CStringW& a, const Jvt::CStringW& b, void* answer) {
  // The answer record is not filled; the log only notes whether the caller supplied one.
  return Forward("SDKAuth", Args(a, SecretOf(b)) + (answer != nullptr ? "|record" : "|null"));
}
int WebService::SendEmail(const Jvt::CStringW& to, const Jvt::CStringW& subject,
                          const Jvt::CStringW& body, const Jvt::CStringW& attachment,
                          const std::vector<Jvt::CStringW>& list, int32_t flag) {
  // The body goes through SecretOf, and the list appears only as its size: two entries and flag 0
  // end the line with "|2|0".
  return Forward("SendEmail", Args(to, subject, SecretOf(body), attachment) + "|" +
                                  std::to_string(list.size()) + "|" + std::to_string(flag));
}
int WebService::SendReport(const Jvt::CStringW& report, Jvt::CStringW* requestId) {
  return ForwardWithId("SendReport", SecretOf(report), requestId);
}
int WebService::SendFeedback(const Jvt::CStringW& text, Jvt::CStringW* requestId, int32_t zero,
                             int32_t value) {
  // Unlike the report above, the text is logged as it stands, and both numbers are logged as
  // received.
  return ForwardWithId("SendFeedback", Args(text, zero, value), requestId);
}
int WebService::GetReleaseNote(Jvt::CStringW* requestId, int32_t flag) {
  return ForwardWithId("GetReleaseNote", Args(flag), requestId);
}
int WebService::SetLanguageID(int32_t id) { return Forward("SetLanguageID", Args(id)); }
int WebService::QuerySSOVanityURL(const Jvt::CStringW& email, Jvt::CStringW* requestId) {
  return ForwardWithId("QuerySSOVanityURL", Args(email), requestId);
}
int WebService::QueryIPLocation(Jvt::CStringW* requestId) {
  return ForwardWithId("QueryIPLocation", "", requestId);
}
int WebService::SignInPlace6(int32_t a, int32_t b, int32_t c, int32_t d,
                             const Jvt::CStringW& text, Jvt::CStringW* out) {
  // The out string is not written, only noted as present or null; SignInPlace23 and SignInPlace27
  // treat theirs the same way.
  return Forward("SignInPlace6", Args(a, b, c, d, text) + (out != nullptr ? "|out" : "|null"));
}
int WebService::MeetingCheckPlace0(int32_t a, int32_t b, int32_t flag,
                                   const Jvt::CStringW& text) {
  return Forward("MeetingCheckPlace0", Args(a, b, flag, text));
}
int WebService::MeetingCheckPlace9(int32_t a, const Jvt::CStringW& text) {
  return Forward("MeetingCheckPlace9", Args(a, text));
}
int WebService::MeetingCheckPlace14(int32_t a, int32_t b, const Jvt::CStringW& text) {
  return Forward("MeetingCheckPlace14", Args(a, b, text));
}
int WebService::SignInPlace23(Jvt::CStringW* out) {
  return Forward("SignInPlace23", out != nullptr ? "out" : "null");
}
int WebService::UploadPicture(const Jvt::CStringW& path, Jvt::CStringW* requestId) {
  return ForwardWithId("UploadPicture", Args(path), requestId);
}
int WebService::UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                                  Jvt::CStringW* requestId) {
  return ForwardWithId("UpdateProfileName", Args(firstName, lastName), requestId);
}
int WebService::SignInPlace27(Jvt::CStringW* out) {
  return Forward("SignInPlace27", out != nullptr ? "out" : "null");
}
// Unlike the calls that use ForwardWithId, this one can return scripted text. If the rule has
// none, a fresh id stands in, and only then does the shared counter move. A zero answer leaves out
// untouched.
int WebService::RefreshChatToken(const Jvt::CStringW& text, Jvt::CStringW* out) {
  const int answer = Forward("RefreshChatToken", Args(text));
  const std::string fill = script_.RuleFor("RefreshChatToken").text;
  if (answer != 0 && out != nullptr) {
    *out = fill.empty() ? Jvt::UTF8ToWide("fw-" + std::to_string(++forward_ids_))
                        : Jvt::UTF8ToWide(fill);
  }
  return answer;
}
int WebService::SignOutAllDevices(const Jvt::CStringW& text, Jvt::CStringW* requestId) {
  return ForwardWithId("SignOutAllDevices", Args(text), requestId);
}
int WebService::SignInPlace34(int32_t a, int32_t b) { return Forward("SignInPlace34", Args(a, b)); }
int WebService::SignInPlace39(int32_t a, int32_t b) { return Forward("SignInPlace39", Args(a, b)); }
int WebService::SignInPlace40(int32_t a, int32_t b) { return Forward("SignInPlace40", Args(a, b)); }
int WebService::SignInPlace41(int32_t a, int32_t b, int32_t c) {
  return Forward("SignInPlace41", Args(a, b, c));
}

// Entries are parsed whatever the answer is, so a refusal with scripted text still fills the list.
// They are appended to what the caller's vector already holds.
int WebService::QueryNetworkEntries(const Jvt::CStringA& kind,
                                    std::vector<KV_webservice::NetworkEntry>* out) {
  const int answer = Forward("QueryNetworkEntries", Args(kind));
  if (out == nullptr) return answer;
  // "k,host,port,user,text;..." entries.
  std::stringstream all(script_.RuleFor("QueryNetworkEntries").text);
  std::string entry;
  // A closing semicolon adds no entry, but an empty stretch between two semicolons gives one with
  // zeros and empty strings.
  while (std::getline(all, entry, ';')) {
    std::stringstream fields(entry);
    std::string f[5];
    // Missing fields stay empty, and atoi turns an empty number into 0. Reading stops after the
    // fifth field, so "1,h,80,u,t,x" gives kind 1, port 80 and text "t". No field can hold a comma
    // or semicolon.
    for (std::string& x : f) std::getline(fields, x, ',');
    KV_webservice::NetworkEntry e;
    e.kind = std::atoi(f[0].c_str());
    e.host = Jvt::CStringA(f[1].c_str());
    e.port = std::atoi(f[2].c_str());
    e.user = Jvt::CStringA(f[3].c_str());
    e.text = Jvt::CStringA(f[4].c_str());
    out->push_back(e);
  }
  return answer;
}
int WebService::NetworkPlace3(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return Forward("NetworkPlace3", Args(a, b, c, d, e, f));
}
int WebService::NetworkPlace4(int32_t value, int32_t a, int32_t b, int32_t c, int32_t d) {
  return Forward("NetworkPlace4", Args(value, a, b, c, d));
}
// Server, port and user are logged in the clear, the password only through SecretOf.
int WebService::SetProxyCredentials(const Jvt::CStringW& server, int32_t port,
                                    const Jvt::CStringW& user, const Jvt::CStringW& password,
                                    int32_t value, int32_t flag) {
  return Forward("SetProxyCredentials",
                 Args(server, port, user, SecretOf(password), value, flag));
}
int WebService::NetworkPlace6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return Forward("NetworkPlace6", Args(a, b, c, d, e));
}
int WebService::NetworkPlace8(uint8_t* out) {
  const int answer = Forward("NetworkPlace8", out != nullptr ? "out" : "null");
  // The byte mirrors the return value: 0 for a refusal, 1 by default. Only the low eight bits fit,
  // so a scripted 300 is stored as 44 while the call still returns 300.
  if (out != nullptr) *out = static_cast<uint8_t>(answer);
  return answer;
}
int WebService::PresencePlace0(int32_t a, int32_t b) {
  return Forward("PresencePlace0", Args(a, b));
}
int WebService::PresencePlace1() { return Forward("PresencePlace1", ""); }
int WebService::SendProfileRecord(const KV_webservice::PresenceProfileRecord& record,
                                  Jvt::CStringW* out) {
  // Only the number of changed bits is logged, not the record's contents, and out is not written.
  return Forward("SendProfileRecord", std::to_string(record.changedBits.size()) +
                                          (out != nullptr ? "|out" : "|null"));
}

}  // namespace outside::websvc

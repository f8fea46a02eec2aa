/*
 * Runs queued jobs one at a time on a background thread, and speaks the Exchange web service's
 * SOAP dialect for room calendars. The body builders return complete envelopes, which Post sends
 * with the end point's credentials; ReadReply turns the HTTP status and XML that come back into a
 * result code, a success count and calendar items. A search brings back only item ids, so the
 * details take a second request built from those ids. The SOAP functions keep no state between
 * calls, while the worker's queue and stop flag are shared under its mutex.
 */
#include "outside/websvc/calendar_wire.h"

#include <openssl/evp.h>

#include <cstring>
#include <strings.h>
#include <ctime>
#include <pugixml.hpp>
#include <utility>

namespace outside::websvc {

// Jobs still queued are dropped, but a job already running is waited for, so destruction can block
// as long as that job takes. The worker must not be destroyed from within one of its own jobs,
// because a thread cannot join itself.
serial_worker::~serial_worker() {
  stopping_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The thread starts with the first job, so an unused worker costs none. Once stop_ is set a job is
// discarded without notice; checking it under the same lock keeps a thread from being started
// after shutdown has begun.
void serial_worker::Post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stop_) return;
  jobs_.push_back(std::move(job));
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  cv_.notify_one();
}

void serial_worker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the mutex released, so a job may post further jobs and callers of Post don't wait
    // for it. An exception leaving a job would end the process.
    job();
  }
}

namespace ews {
namespace {

constexpr char kCheckInProperty[] = "ORVA_CheckInStatus";

// Works character by character, so the ampersands it adds are not escaped again: a<b&c becomes
// a&lt;b&amp;c. Both quote marks are covered because the result also goes into attribute values.
std::string Esc(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default: o += c;
    }
  }
  return o;
}

// The body is inserted as it stands, so whoever builds it must have escaped its values; only the
// impersonated address is escaped here. With an empty address the impersonation header is left out
// and the request acts as the signed-in account.
std::string Envelope(const std::string& impersonation, const std::string& body) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\" "
      "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\">"
      "<soap:Header><t:RequestServerVersion Version=\"Exchange2010\"/>";
  if (!impersonation.empty()) {
    s += "<t:ExchangeImpersonation><t:ConnectingSID><t:PrimarySmtpAddress>" + Esc(impersonation) +
         "</t:PrimarySmtpAddress></t:ConnectingSID></t:ExchangeImpersonation>";
  }
  return s + "</soap:Header><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// Reading, creating and updating share this one definition, because the service finds a named
// property only when set, name and type all match.
std::string CheckInUri() {
  return std::string("<t:ExtendedFieldURI DistinguishedPropertySetId=\"PublicStrings\" "
                     "PropertyName=\"") + kCheckInProperty + "\" PropertyType=\"String\"/>";
}

// Without a room address the folder is the calendar of the account the request acts as; with one
// it is that mailbox's calendar, which the account needs access to.
std::string RoomFolder(const std::string& room) {
  std::string s = "<t:DistinguishedFolderId Id=\"calendar\">";
  if (!room.empty()) s += "<t:Mailbox><t:EmailAddress>" + Esc(room) + "</t:EmailAddress></t:Mailbox>";
  return s + "</t:DistinguishedFolderId>";
}

// Servers choose their own namespace prefixes, so names are compared without them: "t:Subject" and
// "Subject" both give "Subject".
const char* Local(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// Returns the first direct child that matches, or an empty node. Lookups on an empty node give
// empty nodes and texts, so calls can be chained without testing each step.
pugi::xml_node Child(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c : n.children())
    if (std::strcmp(Local(c.name()), local) == 0) return c;
  return {};
}

std::string Text(pugi::xml_node n, const char* local) { return Child(n, local).child_value(); }

// Collects matches at any depth in document order, adding to what out already holds; it also
// searches inside a match.
void Walk(pugi::xml_node n, const char* local, std::vector<pugi::xml_node>* out) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strcmp(Local(c.name()), local) == 0) out->push_back(c);
    Walk(c, local, out);
  }
}

Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

// Elements absent from the reply become empty texts, so an item from an id-only search carries
// just its id and change key. Extended properties all share one element name and are told apart by
// the PropertyName in their URI element.
KV_webservice::ExchangeCalendarItem ReadItem(pugi::xml_node n) {
  KV_webservice::ExchangeCalendarItem i;
  pugi::xml_node id = Child(n, "ItemId");
  i.itemId = W(id.attribute("Id").value());
  i.changeKey = W(id.attribute("ChangeKey").value());
  i.subject = W(Text(n, "Subject"));
  i.body = W(Text(n, "Body"));
  i.location = W(Text(n, "Location"));
  i.start = W(Text(n, "Start"));
  i.end = W(Text(n, "End"));
  pugi::xml_node box = Child(Child(n, "Organizer"), "Mailbox");
  i.organizerEmail = W(Text(box, "EmailAddress"));
  i.organizerName = W(Text(box, "Name"));
  i.sensitivity = W(Text(n, "Sensitivity"));
  i.legacyFreeBusyStatus = W(Text(n, "LegacyFreeBusyStatus"));
  i.isAllDayEvent = Text(n, "IsAllDayEvent") == "true" ? 1 : 0;
  for (pugi::xml_node c : n.children()) {
    if (std::strcmp(Local(c.name()), "ExtendedProperty") != 0) continue;
    const std::string name = Child(c, "ExtendedFieldURI").attribute("PropertyName").value();
    if (name == kCheckInProperty) i.checkInStatus = W(Text(c, "Value"));
  }
  return i;
}

}  // namespace

std::string IsoTime(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A calendar view makes the service expand recurring meetings into the single occurrences within
// the window, which a plain search would not do.
std::string FindItemBody(const std::string& room, const std::string& impersonation,
                         const std::string& start, const std::string& end) {
  return Envelope(impersonation,
                  "<m:FindItem Traversal=\"Shallow\"><m:ItemShape><t:BaseShape>IdOnly</t:BaseShape>"
                  "</m:ItemShape><m:CalendarView StartDate=\"" + Esc(start) + "\" EndDate=\"" +
                      Esc(end) + "\"/><m:ParentFolderIds>" + RoomFolder(room) +
                      "</m:ParentFolderIds></m:FindItem>");
}

// The check-in property has to be requested by name, since AllProperties does not include extended
// properties. The Text body type asks for plain text in place of HTML.
std::string GetItemBody(const std::vector<KV_webservice::ExchangeCalendarItem>& ids,
                        const std::string& impersonation) {
  std::string s =
      "<m:GetItem><m:ItemShape><t:BaseShape>AllProperties</t:BaseShape>"
      "<t:BodyType>Text</t:BodyType><t:AdditionalProperties>" + CheckInUri() +
      "</t:AdditionalProperties></m:ItemShape><m:ItemIds>";
  for (const auto& i : ids) {
    s += "<t:ItemId Id=\"" + Esc(Jvt::WideToUTF8(i.itemId.GetString()).GetString()) +
         "\" ChangeKey=\"" + Esc(Jvt::WideToUTF8(i.changeKey.GetString()).GetString()) + "\"/>";
  }
  return Envelope(impersonation, s + "</m:ItemIds></m:GetItem>");
}

// The schema fixes the order of the elements inside CalendarItem, so a new field must go in at its
// schema place and not simply at the end. An empty attendee list omits its element altogether.
std::string CreateItemBody(const create_args& a) {
  std::string s =
      "<m:CreateItem SendMeetingInvitations=\"SendToAllAndSaveCopy\"><m:SavedItemFolderId>" +
      RoomFolder(a.room) + "</m:SavedItemFolderId><m:Items><t:CalendarItem><t:Subject>" +
      Esc(a.subject) + "</t:Subject><t:Body BodyType=\"Text\">" + Esc(a.body) +
      "</t:Body><t:ExtendedProperty>" + CheckInUri() + "<t:Value>" +
      std::to_string(a.checkInStatus) + "</t:Value></t:ExtendedProperty><t:Start>" +
      Esc(a.start) + "</t:Start><t:End>" + Esc(a.end) + "</t:End>";
  if (!a.attendees.empty()) {
    s += "<t:RequiredAttendees>";
    for (const auto& e : a.attendees)
      s += "<t:Attendee><t:Mailbox><t:EmailAddress>" + Esc(e) +
           "</t:EmailAddress></t:Mailbox></t:Attendee>";
    s += "</t:RequiredAttendees>";
  }
  return Envelope(a.impersonation, s + "</t:CalendarItem></m:Items></m:CreateItem>");
}

// AlwaysOverwrite applies the change even if the meeting was edited meanwhile, and SendToNone
// keeps a check-in from mailing the attendees. The property URI appears twice for each change:
// first to name the field being set, then as part of its new value.
std::string UpdateItemBody(const std::vector<change>& changes, const std::string& impersonation) {
  std::string s =
      "<m:UpdateItem ConflictResolution=\"AlwaysOverwrite\" "
      "SendMeetingInvitationsOrCancellations=\"SendToNone\"><m:ItemChanges>";
  for (const auto& c : changes) {
    // Only the check-in property travels: it is the one property the room changes.
    s += "<t:ItemChange><t:ItemId Id=\"" + Esc(c.id) + "\" ChangeKey=\"" + Esc(c.changeKey) +
         "\"/><t:Updates><t:SetItemField>" + CheckInUri() +
         "<t:CalendarItem><t:ExtendedProperty>" + CheckInUri() + "<t:Value>" + Esc(c.value) +
         "</t:Value></t:ExtendedProperty></t:CalendarItem></t:SetItemField></t:Updates>"
         "</t:ItemChange>";
  }
  return Envelope(impersonation, s + "</m:ItemChanges></m:UpdateItem>");
}

std::string DeleteItemBody(const std::string& id, const std::string& changeKey,
                           bool recurringMaster, const std::string& impersonation) {
  // For a series, id is that of any one occurrence, and the service resolves it to the master, so
  // the whole series is deleted and not just that meeting.
  std::string ref = recurringMaster
                        ? "<t:RecurringMasterItemId OccurrenceId=\"" + Esc(id) + "\" ChangeKey=\"" +
                              Esc(changeKey) + "\"/>"
                        : "<t:ItemId Id=\"" + Esc(id) + "\" ChangeKey=\"" + Esc(changeKey) + "\"/>";
  return Envelope(impersonation,
                  "<m:DeleteItem DeleteType=\"MoveToDeletedItems\" "
                  "SendMeetingCancellations=\"SendToAllAndSaveCopy\"><m:ItemIds>" + ref +
                      "</m:ItemIds></m:DeleteItem>");
}

reply ReadReply(long status, const std::string& body) {
  reply r;
  if (status == 0) {
    r.result = kWireNoAnswer;
    return r;
  }
  if (status == 401) {
    r.result = kWireUnauthorized;
    return r;
  }
  pugi::xml_document doc;
  const bool parsed = !body.empty() && doc.load_buffer(body.data(), body.size());
  std::vector<pugi::xml_node> codes;
  if (parsed) Walk(doc, "ResponseCode", &codes);
  // Version errors are looked for before the HTTP status is judged, because a SOAP fault normally
  // arrives with status 500 and would otherwise end as a plain service error.
  for (pugi::xml_node c : codes) {
    const std::string code = c.child_value();
    if (code == "ErrorInvalidServerVersion" || code == "ErrorIncorrectSchemaVersion") {
      r.result = kWireNewerVersion;
      return r;
    }
  }
  if (status < 200 || status >= 300 || !parsed) {
    r.result = kWireServiceError;
    return r;
  }
  // A request succeeds when one of its response messages does (a batch counts them).
  for (pugi::xpath_node xn : doc.select_nodes("//*[@ResponseClass]")) {
    if (std::strcmp(xn.node().attribute("ResponseClass").value(), "Success") == 0) {
      ++r.successes;
    }
  }
  // Partial success is not an error: if two of three changes succeed, successes is 2 and result
  // keeps its initial value. A caller that needs all of them must compare the count with what it
  // sent.
  if (r.successes == 0) {
    r.result = kWireServiceError;
    return r;
  }
  std::vector<pugi::xml_node> items;
  Walk(doc, "CalendarItem", &items);
  for (pugi::xml_node n : items) r.items.push_back(ReadItem(n));
  return r;
}

// Returns 0 when a challenge starts with the Bearer scheme and 1 otherwise, also when there is no
// challenge at all. Header names must arrive in lower case, while the scheme may be in any case.
// The character after "bearer" is checked so that a longer scheme name doesn't match.
int32_t AuthFlags(const std::vector<std::string>& headers) {
  for (const auto& h : headers) {
    if (h.rfind("www-authenticate:", 0) != 0) continue;
    std::string v = h.substr(17);
    size_t b = v.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    v = v.substr(b);
    if (v.size() >= 6 && strncasecmp(v.c_str(), "bearer", 6) == 0 &&
        (v.size() == 6 || v[6] == ' ' || v[6] == ','))
      return 0;
  }
  return 1;
}

https_answer Post(const endpoint& ep, const std::string& soap, const transfer_settings& s) {
  std::vector<std::string> headers{"Content-Type: text/xml; charset=utf-8", "Expect:"};
  if (ep.method == 2) {
    headers.push_back("Authorization: Bearer " + ep.token);
  } else {
    const std::string plain = ep.user + ":" + ep.password;
    // EVP_EncodeBlock also writes a closing NUL, hence the extra character; the resize then cuts
    // it off so that it doesn't end up in the header.
    std::string b64(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    b64.resize(n < 0 ? 0 : static_cast<size_t>(n));
    headers.push_back("Authorization: Basic " + b64);
  }
  return https_exchange("POST", ep.url, headers, soap, s);
}

// Sends an empty SOAP body with no Authorization header, so a server that requires sign-in answers
// with its challenges, the kind of headers AuthFlags reads.
https_answer Probe(const endpoint& ep, const transfer_settings& s) {
  return https_exchange("POST", ep.url, {"Content-Type: text/xml; charset=utf-8", "Expect:"},
                        Envelope({}, ""), s);
}

}  // namespace ews
}  // namespace outside::websvc

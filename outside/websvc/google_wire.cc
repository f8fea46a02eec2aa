// The Google API object's calendar operations (4-10): Calendar v3 JSON over verified HTTPS to the
// Google base address (docs/calendar-wire.md), one at a time on a module worker.
#include <json/json.h>
#include <strings.h>

#include <memory>
#include <sstream>
#include <utility>

#include "outside/jvt/message_loop.h"
#include "outside/websvc/app_sinks.h"
#include "outside/websvc/webservice.h"
#include "util/json/json_parse.h"

namespace outside::websvc {

namespace {

using KV_webservice::GoogleCalendarEventData;
using KV_webservice::GoogleCalendarListEntry;
using Sink = KV_webservice::IOrvaGoogleAPISink;

// Sends calendar requests to the Google service and turns the JSON answers into records for the
// Google sink. Each public method builds its address and body on the calling thread and gives
// GoogleSend a work closure. That closure runs on one serial worker, does the HTTPS exchange, and
// returns a second closure holding the finished result. GoogleSend posts this one back to the
// caller's message loop, where it calls the sink if the service and the sink still exist.
// ReadEvent and WriteEvent translate between records and JSON, and ResultOf reduces an HTTP status
// to a result code.
constexpr char kCheckIn[] = "ORVA_CheckInStatus";

std::string U8(const Jvt::CStringW& w) {
  return std::string(Jvt::WideToUTF8(std::wstring_view(w.GetString(), w.GetLength())).GetString());
}
Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

// Percent-encodes each byte of the UTF-8 text except letters, digits and four marks: "a b@c"
// becomes "a%20b%40c". A slash is encoded too, so an id always stays a single path segment.
std::string Escape(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string o;
  // The bytes must be unsigned: 0xC3 shifted right by 4 gives 12 and picks 'C', whereas a negative
  // char would index outside the table.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      o += static_cast<char>(c);
    } else {
      o += '%';
      o += hex[c >> 4];
      o += hex[c & 15];
    }
  }
  return o;
}

// An empty indentation makes the writer put everything on one line, without the line breaks and
// spaces of its default style.
std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Accepts nothing but a JSON object. Callers look up members by name straight afterwards, and
// JsonCpp doesn't allow that on an array, a number or a text.
bool Parse(const std::string& text, Json::Value* out) {
  return tqn::json::parse(text, out) && out->isObject();
}

// Status 0 stands for an exchange without an answer, and 401 gets its own code so that it can be
// told from other errors. Any 2xx is a success, so 204 gives 0, while 302 and 404 both give
// kWireServiceError.
int32_t ResultOf(const https_answer& a) {
  if (a.status == 0) return kWireNoAnswer;
  if (a.status == 401) return kWireUnauthorized;
  if (a.status < 200 || a.status >= 300) return kWireServiceError;
  return 0;
}

// Returns an empty text for a member that is missing or not a string, so odd answers don't raise a
// conversion error. The value passed in must be an object or null, the kinds JsonCpp lets one look
// up by name.
std::string Str(const Json::Value& v, const char* key) {
  const Json::Value& x = v[key];
  return x.isString() ? x.asString() : std::string();
}

// Fills a record from one event object. Members that are missing or of the wrong type leave their
// fields at the defaults, so a sparse event still gives a usable record.
GoogleCalendarEventData ReadEvent(const Json::Value& e) {
  GoogleCalendarEventData d;
  d.id = W(Str(e, "id"));
  d.summary = W(Str(e, "summary"));
  d.description = W(Str(e, "description"));
  d.location = W(Str(e, "location"));
  const Json::Value& start = e["start"];
  const Json::Value& end = e["end"];
  // The start alone decides whether the event lasts all day: a "date" text there sets the flag,
  // and the end is then read from "date" as well. Otherwise both come from "dateTime".
  if (start.isObject() && start["date"].isString()) {
    d.isAllDayEvent = 1;
    d.start = W(Str(start, "date"));
    d.end = end.isObject() ? W(Str(end, "date")) : Jvt::CStringW();
  } else {
    d.start = start.isObject() ? W(Str(start, "dateTime")) : Jvt::CStringW();
    d.end = end.isObject() ? W(Str(end, "dateTime")) : Jvt::CStringW();
  }
  if (e["creator"].isObject()) {
    d.creatorEmail = W(Str(e["creator"], "email"));
    d.creatorName = W(Str(e["creator"], "displayName"));
  }
  if (e["organizer"].isObject()) {
    d.organizerEmail = W(Str(e["organizer"], "email"));
    d.organizerName = W(Str(e["organizer"], "displayName"));
  }
  // Only the exact text "private" sets the flag; any other visibility, or none at all, counts as
  // not private.
  d.isPrivate = Str(e, "visibility") == "private" ? 1 : 0;
  // The chained lookup works without a check in between, because looking up a name in a null value
  // gives null again.
  const Json::Value& shared = e["extendedProperties"]["shared"];
  if (shared.isObject()) d.checkInStatus = W(Str(shared, kCheckIn));
  const Json::Value& conf = e["conferenceData"];
  if (conf.isObject()) {
    if (conf["conferenceSolution"].isObject()) d.confProviderName = W(Str(conf["conferenceSolution"], "name"));
    d.confId = W(Str(conf, "conferenceId"));
    // Missing entry points are a null value, over which the loop makes no rounds. The first phone
    // entry wins and later ones are not looked at.
    for (const Json::Value& p : conf["entryPoints"]) {
      if (p.isObject() && Str(p, "entryPointType") == "phone") {
        d.confPhoneEntry = W(Str(p, "uri"));
        break;
      }
    }
  }
  return d;
}

// Builds the JSON for insert and update. Id and location are left out when empty, while summary
// and description are always written, so an empty text is sent as such.
Json::Value WriteEvent(const GoogleCalendarEventData& d, const std::vector<Jvt::CStringW>& attendees) {
  Json::Value e(Json::objectValue);
  if (!d.id.IsEmpty()) e["id"] = U8(d.id);
  e["summary"] = U8(d.summary);
  e["description"] = U8(d.description);
  if (!d.location.IsEmpty()) e["location"] = U8(d.location);
  // The member name follows the all-day flag for start and end alike, mirroring the choice made in
  // ReadEvent, so an event that is read and written back keeps its form.
  const char* kind = d.isAllDayEvent != 0 ? "date" : "dateTime";
  e["start"][kind] = U8(d.start);
  e["end"][kind] = U8(d.end);
  // An empty status is written as "0", so the property is present on every event written here.
  e["extendedProperties"]["shared"][kCheckIn] =
      d.checkInStatus.IsEmpty() ? std::string("0") : U8(d.checkInStatus);
  // The attendees member comes into being with the first append; an empty list, as
  // GC_Events_Update passes, leaves it out of the body altogether.
  for (const auto& a : attendees) {
    Json::Value x(Json::objectValue);
    x["email"] = U8(a);
    e["attendees"].append(x);
  }
  return e;
}

// The flag adds the JSON content type for requests with a JSON body. The batch request passes
// false because it appends a multipart type of its own.
std::vector<std::string> Headers(const std::string& token, bool json) {
  std::vector<std::string> h{"Authorization: Bearer " + token, "Expect:"};
  if (json) h.push_back("Content-Type: application/json");
  return h;
}

// An event answer: the event on success.
std::function<void(Sink*)> EventResult(int which, const https_answer& a) {
  // A 2xx status isn't enough for success: a body that doesn't parse as an object turns the result
  // into kWireServiceError.
  int32_t result = ResultOf(a);
  Json::Value v;
  if (result == 0 && !Parse(a.body, &v)) result = kWireServiceError;
  // The event is held by a shared pointer, so copies of the returned closure share one record and
  // it stays alive while the sink uses the pointer.
  auto event = std::make_shared<GoogleCalendarEventData>();
  if (result == 0) *event = ReadEvent(v);
  return [which, result, event](Sink* sink) {
    // On failure the sink gets a null event along with the error code, so it has to check the
    // result before reading the event.
    const GoogleCalendarEventData* e = result == 0 ? event.get() : nullptr;
    if (which == 6) sink->Sink_GC_Events_Insert(result, e);
    if (which == 7) sink->Sink_GC_Events_Update(result, e);
    if (which == 8) sink->Sink_GC_Events_Patch(result, e);
  };
}

// The path of a calendar's events and of one of them.
std::string EventsPath(const Jvt::CStringW& calendarId) {
  return "/calendar/v3/calendars/" + Escape(U8(calendarId)) + "/events";
}
std::string EventPath(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId) {
  return EventsPath(calendarId) + "/" + Escape(U8(eventId));
}

// The work of a request with a JSON body whose answer is an event (6 insert, 7 update, 8 patch).
std::function<std::function<void(Sink*)>(const transfer_settings&)> EventWork(
    int which, const char* method, const std::string& url, const std::string& token,
    const std::string& body) {
  // Address, token and body are captured by value because the closure runs on the worker after the
  // caller has returned. The method is captured as a bare pointer, so it has to be a string
  // literal, as it is in the calls below.
  return [which, method, url, token, body](const transfer_settings& s) {
    return EventResult(which, https_exchange(method, url, Headers(token, true), body, s));
  };
}

}  // namespace

// Logs the operation, applies its rule and queues the work. Returns 0 when refused or when the
// base address is not HTTPS, otherwise a positive number. The outcome of the exchange itself
// arrives only through the sink.
int32_t WebService::GoogleSend(const std::string& op, const std::string& args, google_work work) {
  script_.Log(op, args);
  if (script_.RuleFor(op).how == Script::answer::refused) return 0;
  // With the wire switched off, the request counts as accepted but nothing is sent and no sink
  // call follows from here.
  if (!calendar_wire_) return 1;
  if (google_base_.size() < 8 || strncasecmp(google_base_.c_str(), "https://", 8) != 0) return 0;
  // The worker is created by the first request that gets this far and then reused, which is what
  // makes requests run one after another.
  if (!google_worker_) google_worker_ = std::make_unique<serial_worker>();
  // Taken here because current() refers to the calling thread; inside the worker it would no
  // longer name the loop on which the sink expects its calls.
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  std::weak_ptr<bool> alive = alive_;
  transfer_settings settings = GetTransferSettings();
  // Ties the exchange to the worker's stop signal, so a transfer under way can learn that the
  // worker is shutting down.
  settings.cancel = google_worker_->stopping();
  google_worker_->Post([this, loop, alive, settings, work = std::move(work)] {
    // This part runs on the worker and uses only captured values; members of this object are read
    // later, in the posted task.
    google_delivery deliver = work(settings);
    loop->PostTask([this, alive, deliver = std::move(deliver)] {
      auto a = alive.lock();
      // The flag is checked before google_sink_ is read, since the service may have gone away
      // between the exchange and this task.
      if (a && *a && google_sink_ != nullptr) deliver(google_sink_);
    });
  });
  // Callers read 0 as a refusal, so the number handed out has to stay above it.
  if (++google_requests_ <= 0) google_requests_ = 1;
  return google_requests_;
}

int32_t WebService::GA_ListCalendarEvents(const Jvt::CStringW& accessToken,
                                          const Jvt::CStringW& calendarId) {
  // The service accepts ordering by start time only when recurring events are expanded into single
  // ones, so the two query options belong together.
  const std::string url =
      google_base_ + EventsPath(calendarId) + "?singleEvents=true&orderBy=startTime";
  const std::string token = U8(accessToken);
  return GoogleSend("GA_ListCalendarEvents",
                    Script::Secret(token.size()) + " " + U8(calendarId),
                    [url, token](const transfer_settings& s) {
                      const https_answer a = https_exchange("GET", url, Headers(token, false), {}, s);
                      int32_t result = ResultOf(a);
                      Json::Value v;
                      if (result == 0 && !Parse(a.body, &v)) result = kWireServiceError;
                      std::vector<GoogleCalendarEventData> events;
                      // The items are read only after a successful parse. Entries that aren't
                      // objects are skipped, and on failure the sink is still called, with an
                      // empty list and the error code.
                      if (result == 0)
                        for (const Json::Value& e : v["items"])
                          if (e.isObject()) events.push_back(ReadEvent(e));
                      return google_delivery([result, events](Sink* sink) {
                        sink->Sink_GA_ListCalendarEvents(result, events);
                      });
                    });
}

// Fetches one page of the calendar list. An empty page token asks for the first page, and the
// caller goes on by passing back the token the sink received.
int32_t WebService::GA_GetCalendarList(const Jvt::CStringW& accessToken,
                                       const Jvt::CStringW& pageToken) {
  std::string url = google_base_ + "/calendar/v3/users/me/calendarList";
  // The token is escaped because it may contain characters that have a meaning of their own in a
  // query, such as '+' or '&'.
  if (!pageToken.IsEmpty()) url += "?pageToken=" + Escape(U8(pageToken));
  const std::string token = U8(accessToken);
  return GoogleSend("GA_GetCalendarList", Script::Secret(token.size()) + " " + U8(pageToken),
                    [url, token](const transfer_settings& s) {
                      const https_answer a = https_exchange("GET", url, Headers(token, false), {}, s);
                      int32_t result = ResultOf(a);
                      Json::Value v;
                      if (result == 0 && !Parse(a.body, &v)) result = kWireServiceError;
                      std::vector<GoogleCalendarListEntry> page;
                      Jvt::CStringW next;
                      if (result == 0) {
                        // Stays empty when the answer names no further page, which tells the sink
                        // that this was the last one.
                        next = W(Str(v, "nextPageToken"));
                        for (const Json::Value& e : v["items"]) {
                          if (!e.isObject()) continue;
                          GoogleCalendarListEntry c;
                          c.summary = W(Str(e, "summary"));
                          c.id = W(Str(e, "id"));
                          c.accessRole = W(Str(e, "accessRole"));
                          // The type is tested before the value is read, so a missing or
                          // non-boolean member simply gives 0.
                          c.primary = e["primary"].isBool() && e["primary"].asBool() ? 1 : 0;
                          page.push_back(c);
                        }
                      }
                      return google_delivery([result, next, page](Sink* sink) {
                        sink->Sink_GA_GetCalendarList(result, next, page);
                      });
                    });
}

int32_t WebService::GC_Events_Insert(const Jvt::CStringW& accessToken,
                                     const Jvt::CStringW& calendarId,
                                     const GoogleCalendarEventData& event,
                                     const std::vector<Jvt::CStringW>& attendees) {
  const std::string url = google_base_ + EventsPath(calendarId);
  // The body is built before queueing, so the caller's event and attendee list need not outlive
  // this call.
  const std::string token = U8(accessToken), body = Compact(WriteEvent(event, attendees));
  return GoogleSend("GC_Events_Insert",
                    Script::Secret(token.size()) + " " + U8(calendarId) + " " + U8(event.summary) +
                        " description=" + Script::Secret(U8(event.description).size()),
                    EventWork(6, "POST", url, token, body));
}

int32_t WebService::GC_Events_Update(const Jvt::CStringW& accessToken,
                                     const Jvt::CStringW& calendarId,
                                     const GoogleCalendarEventData& event) {
  // The event id goes into the path, and through WriteEvent into the body too when it isn't empty.
  const std::string url = google_base_ + EventPath(calendarId, event.id);
  const std::string token = U8(accessToken), body = Compact(WriteEvent(event, {}));
  return GoogleSend("GC_Events_Update",
                    Script::Secret(token.size()) + " " + U8(calendarId) + " " + U8(event.id) +
                        " description=" + Script::Secret(U8(event.description).size()),
                    EventWork(7, "PUT", url, token, body));
}

int32_t WebService::GC_Events_Patch(const Jvt::CStringW& accessToken,
                                    const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                                    const Jvt::CStringW& name, const Jvt::CStringW& value) {
  const std::string url = google_base_ + EventPath(calendarId, eventId);
  Json::Value patch(Json::objectValue);
  // Indexing creates the nested objects as it goes. The body holds just this one shared property,
  // so the patch leaves the event's other fields as they are.
  patch["extendedProperties"]["shared"][U8(name)] = U8(value);
  const std::string token = U8(accessToken), body = Compact(patch);
  return GoogleSend("GC_Events_Patch",
                    Script::Secret(token.size()) + " " + U8(calendarId) + " " + U8(eventId) + " " +
                        U8(name) + "=" + U8(value),
                    EventWork(8, "PATCH", url, token, body));
}

int32_t WebService::GC_Events_Delete(const Jvt::CStringW& accessToken,
                                     const Jvt::CStringW& calendarId,
                                     const Jvt::CStringW& eventId) {
  const std::string url = google_base_ + EventPath(calendarId, eventId);
  const std::string token = U8(accessToken);
  return GoogleSend("GC_Events_Delete",
                    Script::Secret(token.size()) + " " + U8(calendarId) + " " + U8(eventId),
                    [url, token](const transfer_settings& s) {
                      // The status alone decides the outcome and the body is never parsed, so an
                      // empty 204 answer counts as success.
                      const int32_t result =
                          ResultOf(https_exchange("DELETE", url, Headers(token, false), {}, s));
                      return google_delivery([result](Sink* sink) { sink->Sink_GC_Events_Delete(result); });
                    });
}

// Packs one PATCH per event into a single multipart POST. Only the check-in status of each event
// is sent; changes to its other fields are not carried.
int32_t WebService::GC_Events_Batch(const Jvt::CStringW& accessToken,
                                    const Jvt::CStringW& calendarId,
                                    const std::vector<GoogleCalendarEventData>& events) {
  const std::string boundary = "batch_calendar_wire";
  std::string body;
  std::string ids;
  for (size_t i = 0; i < events.size(); ++i) {
    Json::Value patch(Json::objectValue);
    patch["extendedProperties"]["shared"][kCheckIn] =
        events[i].checkInStatus.IsEmpty() ? std::string("0") : U8(events[i].checkInStatus);
    const std::string json = Compact(patch);
    // Each part is a small HTTP request of its own: part headers, a blank line, then the PATCH
    // with its headers and body. Content-ID counts from 1, so the event at index 0 is item1. The
    // length is that of the JSON alone, so {"a":1} would give 7.
    body += "--" + boundary + "\r\nContent-Type: application/http\r\nContent-ID: <item" +
            std::to_string(i + 1) + ">\r\n\r\nPATCH " + EventPath(calendarId, events[i].id) +
            "\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(json.size()) + "\r\n\r\n" + json + "\r\n";
    // The log shows the status as it was given, so an empty one stays empty here although the body
    // carries "0".
    ids += (ids.empty() ? "" : ",") + U8(events[i].id) + ":" + U8(events[i].checkInStatus);
  }
  // The two extra dashes after the boundary mark the end of the multipart body.
  body += "--" + boundary + "--\r\n";
  const std::string url = google_base_ + "/batch/calendar/v3";
  const std::string token = U8(accessToken);
  return GoogleSend("GC_Events_Batch", Script::Secret(token.size()) + " " + U8(calendarId) + " " + ids,
                    [url, token, body, boundary](const transfer_settings& s) {
                      std::vector<std::string> h = Headers(token, false);
                      h.push_back("Content-Type: multipart/mixed; boundary=" + boundary);
                      const https_answer a = https_exchange("POST", url, h, body, s);
                      int32_t result = ResultOf(a);
                      // Every part must have succeeded.
                      if (result == 0) {
                        // The batch as a whole can answer 200 while single parts fail, so each
                        // inner status line is looked at. The searched text is 9 characters long,
                        // which puts the first status digit at position at + 9: "HTTP/1.1 404"
                        // yields "4" and turns the result into an error, "HTTP/1.1 200" leaves it
                        // alone.
                        for (size_t at = a.body.find("HTTP/1.1 "); at != std::string::npos;
                             at = a.body.find("HTTP/1.1 ", at + 1)) {
                          if (a.body.compare(at + 9, 1, "2") != 0) result = kWireServiceError;
                        }
                      }
                      return google_delivery([result](Sink* sink) { sink->Sink_GC_Events_Batch(result); });
                    });
}

}  // namespace outside::websvc

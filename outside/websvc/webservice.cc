/*
 * Implements the web-service module object. Client calls are logged through a script, whose rules
 * decide how many of them are answered, while transfers, web sockets and calendar exchanges do
 * real network work. Later answers run as tasks on a message loop, and those tasks first check a
 * shared alive flag, so that a client that detached or a module that was destroyed hears nothing.
 * The maps and sink sets have no lock and belong to the loop's thread; workers get copies and post
 * their results back. Shutting down joins the transfer workers before their objects are freed.
 */
#include "outside/websvc/webservice.h"

#include <json/json.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <thread>
#include <utility>

#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/services.h"
#include "outside/websvc/app_sinks.h"
#include "outside/websvc/data_objects.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "outside/websvc/ucs_requests.h"
#include "outside/websvc/url_action.h"
#include "outside/websvc/webservice_sink.h"
#include "outside/websvc/xms_requests.h"
#include "platform/clock/clock.h"
#include "util/json/json_parse.h"

namespace outside::websvc {

namespace {

// The conversion yields a temporary, so its text is copied into a string that the caller owns.
std::string Narrow(const Jvt::CStringW& w) {
  return std::string(Jvt::WideToUTF8(std::wstring_view(w.GetString(), w.GetLength())).GetString());
}

// A one-shot timer on the loop of the thread that set it; its tick posts the action, so the
// timer is never destroyed inside its own tick.
class DelayTimer final : public Jvt::CTimer {
 public:
  explicit DelayTimer(std::function<void()> fn) : fn_(std::move(fn)) {}
  // Killing the timer first keeps it to one tick. The posted task holds its own copy of the
  // action, so it can still run when finishing the request destroys this timer. On a thread
  // without a loop the action is dropped.
  void OnTimer() override {
    Kill();
    if (Jvt::MessageLoop* loop = Jvt::MessageLoop::existing()) loop->PostTask(fn_);
  }

 private:
  std::function<void()> fn_;
};

// The fields of a request kind the log shows besides its type (none are secrets).
std::string RequestFields(const KV_webservice::BaseRequest& request) {
  // Tries the concrete request types in turn and returns an empty text for a type it does not
  // know, so a new kind logs only its number and flag until it gets a branch here. Whatever a
  // branch adds ends up in the log; payloads such as the certificate appear only as a size.
  std::string out;
  if (const auto* q = dynamic_cast<const KV_webservice::XMS_QueryPeerDevices*>(&request)) {
    out = " window=" + std::to_string(q->_window);
    for (const KV_webservice::PeerDevicesQueryItem_s& item : q->_items) {
      out += " item={jid=" + item._jid.str() + " version=" + item._version.str() + " csns=";
      for (size_t i = 0; i < item._csns.size(); ++i) out += (i ? "," : "") + item._csns[i].str();
      out += " same_org=" + std::to_string(item._same_org) + "}";
    }
  } else if (const auto* r = dynamic_cast<const KV_webservice::XMS_RegMyCert*>(&request)) {
    out = " jid=" + r->_jid.str() + " device_id=" + r->_device_id.str() + " prev_csn=" + r->_prev_csn.str() +
          " cert=<" + std::to_string(r->_cert.GetLength()) + " bytes>";
  } else if (const auto* b = dynamic_cast<const KV_webservice::XMS_BindCertsWithKey*>(&request)) {
    // The copies are ciphered; the log counts them and names their CSNs.
    out = " device_id=" + b->_device_id.str() + " session_id=" + b->_session_id.str() + " csn=" + b->_csn.str() +
          " key_id=" + b->_key_id.str();
    // Summed over all buddies: two buddies with 2 and 1 key entries log copies=3.
    size_t copies = 0;
    for (const KV_webservice::XMSBindBuddy_s& buddy : b->_buddies) copies += buddy._key_infos.size();
    out += " copies=" + std::to_string(copies);
    for (const KV_webservice::XMSBindBuddy_s& buddy : b->_buddies) {
      out += " buddy={jid=" + buddy._jid.str() + " version=" + buddy._version.str() +
             " same_org=" + std::to_string(buddy._same_org) + " csns=";
      for (size_t i = 0; i < buddy._key_infos.size(); ++i) out += (i ? "," : "") + buddy._key_infos[i]._csn.str();
      out += "}";
    }
  } else if (const auto* k = dynamic_cast<const KV_webservice::XMS_QueryKeyCipher*>(&request)) {
    out = " key_id=" + k->_key_id.str() + " device_id=" + k->_device_id.str() + " csn=" + k->_csn.str() + " csns=";
    for (size_t i = 0; i < k->_csns.size(); ++i) out += (i ? "," : "") + k->_csns[i].str();
  } else if (const auto* fv = dynamic_cast<const KV_webservice::XMS_FetchVCards*>(&request)) {
    // The users are personal data: the log counts them.
    out = " items=" + std::to_string(fv->items.size());
  } else if (const auto* u = dynamic_cast<const KV_webservice::UCS_SyncBuddyGroup*>(&request)) {
    // Each version as group id "/" local version "/" target version.
    out = " cursor=" + std::to_string(u->cursor) + " versions=";
    for (size_t i = 0; i < u->versions.size(); ++i) {
      const orva_data::StringQuad_s& v = u->versions[i];
      out += (i ? "," : "") + Narrow(v.s[0]) + "/" + Narrow(v.s[1]) + "/" + Narrow(v.s[2]);
    }
  }
  return out;
}

// The body the service is posted for a vCard request: {"jids": [{"jid": user part,
// "lastModified": stamp (only when the item has one)}, ...]}.
Jvt::CStringA VCardRequestBody(const KV_webservice::XMS_FetchVCards& request) {
  Json::Value jids(Json::arrayValue);
  for (const KV_webservice::XMSVCardItem_s& item : request.items) {
    const std::string jid = Narrow(item.jid);
    Json::Value entry(Json::objectValue);
    // Without an "@", find gives npos and substr keeps the whole text; "u1@host" posts "u1".
    entry["jid"] = jid.substr(0, jid.find('@'));
    if (!item.version.IsEmpty()) entry["lastModified"] = Narrow(item.version);
    jids.append(std::move(entry));
  }
  Json::Value body(Json::objectValue);
  body["jids"] = std::move(jids);
  Json::StreamWriterBuilder writer;
  // An empty indentation makes JsonCpp write the body on one line, without padding.
  writer["indentation"] = "";
  return Jvt::CStringA(Json::writeString(writer, body).c_str());
}

}  // namespace

// One worker thread that plays a list of progress reports to a receiver. The worker takes the
// mutex for each report and StopProgress takes it to set the flag, so once the flag is set no
// further report begins. The thread must be joined before the job is freed: destroying a joinable
// std::thread terminates the program.
struct WebService::progress_job {
  std::mutex mu;  // held while the receiver is called
  bool stopped = false;
  std::thread worker;
};

// A request waiting for its answer, with the rule that shapes it. The request is a raw pointer:
// erasing the entry frees the timer but not the request, so whoever removes an entry must hand the
// request on, complete it or delete it.
struct WebService::pending_t {
  KV_webservice::BaseRequest* request = nullptr;
  Script::rule rule;
  std::unique_ptr<DelayTimer> timer;
};

// Posted tasks hold a weak pointer to this flag. They stay quiet when it is false or gone, and
// read the object's members only after that check.
WebService::WebService() : alive_(std::make_shared<bool>(true)) {}

// Workers are ended while the members they depend on still exist. Only then is the flag cleared,
// so tasks still queued on the loop do nothing when they run later. Requests still pending are
// freed without their completion running.
WebService::~WebService() {
  ews_worker_.reset();  // waits for an Exchange request in flight
  google_worker_.reset();
  StopProgress({});
  StopSockets();
  StopDownloads();
  *alive_ = false;
  for (auto& [id, p] : pending_) delete p->request;
  pending_.clear();
}

// Messages are only recorded. A null id is logged as an empty text.
void WebService::AsyncMessageReceived(const char* id, void*, void*) {
  script_.Log("AsyncMessageReceived", id != nullptr ? id : "");
}

int WebService::SyncMessageReceived(const char* id, void*, const Jvt::JvtMQ_Msg*, void*) {
  script_.Log("SyncMessageReceived", id != nullptr ? id : "");
  return 0;
}

void* WebService::QueryInterfaceByClassID(const char* class_id) {
  if (class_id != nullptr && std::strcmp(class_id, KV_webservice::kWebServiceClassId) == 0) {
    // The cast matters because the result travels as void*: the caller will read the address as
    // this interface, and in an object with several base classes that address can differ from the
    // object's own.
    return static_cast<KV_webservice::IKVWebServiceAPI*>(this);
  }
  return nullptr;
}

// --- request runner ---

int WebService::RunRequest(KV_webservice::BaseRequest* request, int flag) {
  // A return of 1 means the module holds the request until it completes or is taken. A return of
  // 0, for null or for a refusal by the script, leaves it with the caller; nothing here frees it.
  if (request == nullptr) return 0;
  Script::rule rule = script_.RuleForType(request->requestType);
  // The contact service keeps no buddy groups of its own here: unless a test scripts it, its
  // buddy-group sync answers at once that nothing changed (result 0, no group, no next page),
  // as the service does for an account whose groups are all known.
  if (request->requestType == KV_webservice::UCS_SyncBuddyGroup::kType &&
      !script_.HasRuleForType(request->requestType))
    rule.delivery = Script::when::next_pump;
  script_.Log("RunRequest", "type=" + std::to_string(request->requestType) +
                                " flag=" + std::to_string(flag) + RequestFields(*request));
  if (rule.how == Script::answer::refused) return 0;
  // Built before the request is held, so the rule's fill function, which gets the same object
  // later, can read what was posted.
  if (auto* vcards = dynamic_cast<KV_webservice::XMS_FetchVCards*>(request)) vcards->postedBody = VCardRequestBody(*vcards);
  Hold(request, rule);
  return 1;
}

// Gives the request its id, arranges its completion and files it under that id. It must run on a
// thread with a message loop, because the completion is posted there. The completion finds the
// request by id and not by pointer, so one that was taken or detached meanwhile is simply not
// found.
void WebService::Hold(KV_webservice::BaseRequest* request, const Script::rule& rule) {
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  // The messaging micro-service names its requests by number (the XMPP client's history
  // elements carry the id as one); the rest of the module by GUID.
  const bool numbered = dynamic_cast<KV_webservice::XMSBaseRequest*>(request) != nullptr ||
                        dynamic_cast<HistorySearchCall*>(request) != nullptr;
  const std::string id = numbered ? std::to_string(++xms_request_number_) : Narrow(Jvt::JvtGUID().GetStr());
  request->requestId = Jvt::UTF8ToWide(id);

  auto entry = std::make_unique<pending_t>();
  entry->request = request;
  entry->rule = rule;
  std::weak_ptr<bool> alive = alive_;
  // Makes the completion task for a given result code. It carries the id and the weak flag, and no
  // pointer to the entry, which may be gone when the task runs.
  auto finish = [this, alive, id](int code) {
    return [this, alive, id, code] {
      auto a = alive.lock();
      if (a && *a) Finish(id, code, true);
    };
  };

  int code = rule.code;
  bool deliver = true;
  // Settles first whether an ordinary answer follows. A time-out arms its own timer and clears
  // deliver, so the rule's delivery cannot complete the request a second time. With never, the
  // request stays pending until it is taken, detached or freed with the module. A failure is
  // delivered even when the rule's delivery is nothing.
  switch (rule.how) {
    case Script::answer::time_out:
      code = KV_webservice::kResultTimedOut;
      entry->timer = std::make_unique<DelayTimer>(finish(code));
      // A delay of 0 is raised to 1, while 250 stays 250.
      entry->timer->Set(rule.delay_ms == 0 ? 1 : static_cast<uint32_t>(rule.delay_ms));
      deliver = false;
      break;
    case Script::answer::never:
      deliver = false;
      break;
    default:
      deliver = rule.delivery != Script::when::nothing ||
                rule.how == Script::answer::fail;
      break;
  }
  if (deliver) {
    switch (rule.delivery) {
      case Script::when::after_delay:
        entry->timer = std::make_unique<DelayTimer>(finish(code));
        entry->timer->Set(rule.delay_ms == 0 ? 1 : static_cast<uint32_t>(rule.delay_ms));
        break;
      case Script::when::module_thread: {
        // The answer comes from a thread of the module; the completion still runs on the loop.
        std::thread worker([loop, fn = finish(code)] { loop->PostTask(fn); });
        // The thread does no more than post, so joining it here is short. The task cannot overtake
        // the filing of the entry below, because the loop it was posted to belongs to the thread
        // that is still in this method.
        worker.join();
        break;
      }
      default:
        loop->PostTask(finish(code));
        break;
    }
  }
  // Filed last, after the timer has been put into the entry. Completions posted above run only
  // once control is back in the loop, so they find it.
  pending_[id] = std::move(entry);
}

// Completes a pending request once. The entry leaves the map before any callback runs, so the
// completion may run or take other requests without disturbing this one, and a second completion
// for the same id finds nothing.
void WebService::Finish(const std::string& id, int code, bool fill) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // taken or detached meanwhile
  std::unique_ptr<pending_t> entry = std::move(it->second);
  pending_.erase(it);
  KV_webservice::BaseRequest* request = entry->request;
  // Set before the fill function runs, so the rule can still replace the code along with the
  // answer fields.
  request->resultCode = code;
  if (fill && entry->rule.fill) entry->rule.fill(*request);
  // Setting the cancelled bit hands the request over: its completion returns at once and
  // nobody else frees it.
  const bool cancelled = request->IsCanceled();
  // The completion may free a request that is not cancelled. The cancelled bit was therefore read
  // before this call, and the request is touched afterwards only when that bit was set.
  request->Complete();
  if (cancelled) delete request;
}

// Removes a request before its answer. With flag 0 the caller gets the request back and owns it,
// or null when the id is unknown. With another flag the request is deleted, its completion never
// runs, and a progress job or download under the same id is ended too.
KV_webservice::BaseRequest* WebService::TakeRequest(const Jvt::CStringW& requestId, int flag) {
  const std::string id = Narrow(requestId);
  script_.Log("TakeRequest", id + " flag=" + std::to_string(flag));
  KV_webservice::BaseRequest* request = nullptr;
  if (auto it = pending_.find(id); it != pending_.end()) {
    request = it->second->request;
    // Erasing the entry also disarms a completion that is already queued, since Finish looks the
    // id up again.
    pending_.erase(it);
  }
  if (flag == 0) return request;
  delete request;
  StopProgress(id);
  // An interface-started transfer of that id ends too: no result reaches a sink.
  if (auto d = downloads_.find(id); d != downloads_.end()) {
    std::unique_ptr<Download> stop = std::move(d->second);
    downloads_.erase(d);
    stop->Stop();
  }
  return nullptr;
}

// --- network ---

int WebService::ClickOnceNotice(const Jvt::CStringW& url) {
  script_.Log("ClickOnceNotice", Script::Secret(url.GetLength()));
  return 1;
}

int WebService::StopNetwork() {
  // Ends transfers, progress reports and sockets and has joined their workers on return. Pending
  // requests, sinks and the alive flag stay as they are, so the client remains attached and can
  // start new transfers.
  script_.Log("StopNetwork", "");
  StopDownloads();  // waits for a progress report in flight
  StopProgress({});
  StopSockets();
  return 1;
}

// --- detach ---

int WebService::Detach(int flag) {
  script_.Log("Detach", std::to_string(flag));
  // Only 0 detaches; another value is logged and changes nothing.
  if (flag != 0) return 0;
  // Nothing posted before this point reaches the client any more.
  *alive_ = false;
  // A fresh flag is made instead of setting the old one back to true. Tasks queued earlier hold
  // the old one, which is false or already gone, while work started after this point gets the new
  // one and is delivered.
  alive_ = std::make_shared<bool>(true);
  sinks_.clear();
  download_sinks_.clear();
  app_instance_ = nullptr;
  action_sink_ = nullptr;
  google_sink_ = nullptr;
  file_storage_.SetSink(nullptr);
  xmpp_sink_ = nullptr;
  meeting_side_sink_ = nullptr;
  socket_sink_ = nullptr;
  mark_sink_ = nullptr;
  helper28_ = helper41_ = feature_ = nullptr;
  StopDownloads();  // waits for a progress report in flight
  StopProgress({});
  StopSockets();    // nothing of theirs reaches the client afterwards
  for (auto& [id, p] : pending_) delete p->request;  // destructor runs, completion never
  // The map held the only record of the freed requests, so it is emptied at once; a late Finish or
  // TakeRequest then finds no stale pointer.
  pending_.clear();
  return 1;
}

// --- sinks ---

int WebService::RegisterSink(KV_webservice::IKVWebServiceSink* sink) {
  script_.Log("RegisterSink", "");
  // The set keeps each sink once, so null or a second registration of the same sink answers 0. The
  // sinks are not owned.
  return sink != nullptr && sinks_.insert(sink).second ? 1 : 0;
}
int WebService::UnregisterSink(KV_webservice::IKVWebServiceSink* sink) {
  script_.Log("UnregisterSink", "");
  return sinks_.erase(sink) != 0 ? 1 : 0;
}
int WebService::RegisterDownloadSink(KV_webservice::IKVDownloadResultSink* sink) {
  return sink != nullptr && download_sinks_.insert(sink).second ? 1 : 0;
}
int WebService::UnregisterDownloadSink(KV_webservice::IKVDownloadResultSink* sink) {
  return download_sinks_.erase(sink) != 0 ? 1 : 0;
}

// Queues an event for the main sinks. The flag is taken when the event is raised and not when it
// runs, so an event meant for a client that has since detached is not shown to sinks registered
// later.
void WebService::Deliver(std::function<void(KV_webservice::IKVWebServiceSink*)> fn) {
  std::weak_ptr<bool> alive = alive_;
  script_.Deliver([this, alive, fn = std::move(fn)] {
    auto a = alive.lock();
    if (!a || !*a) return;
    CallSinks(fn);
  });
}

// Walks a copy, because a sink may register or unregister others during its call, which could
// invalidate an iterator into the set. A sink added during the delivery is not in the copy and
// hears only later events.
void WebService::CallSinks(const std::function<void(KV_webservice::IKVWebServiceSink*)>& fn) {
  // A sink unregistered by an earlier one in this delivery is not called.
  std::vector<KV_webservice::IKVWebServiceSink*> now(sinks_.begin(), sinks_.end());
  for (auto* s : now) {
    if (sinks_.count(s) != 0) fn(s);
  }
}

void WebService::DeliverToDownloadSinks(
    std::function<void(KV_webservice::IKVDownloadResultSink*)> fn) {
  // Follows the rules of Deliver and CallSinks, over the separate set of download sinks.
  std::weak_ptr<bool> alive = alive_;
  script_.Deliver([this, alive, fn = std::move(fn)] {
    auto a = alive.lock();
    if (!a || !*a) return;
    // A sink unregistered by an earlier one in this delivery is not called.
    std::vector<KV_webservice::IKVDownloadResultSink*> now(download_sinks_.begin(),
                                                         download_sinks_.end());
    for (auto* s : now) {
      if (download_sinks_.count(s) != 0) fn(s);
    }
  });
}

int WebService::RegisterAppInstance(KV_webservice::IOrvaAppInstance* sink) {
  script_.Log("RegisterAppInstance", "");
  // A single slot: a later registration replaces the earlier one and null clears it. The module
  // does not own the object, so it must outlive its registration; Detach clears the slot too.
  app_instance_ = sink;
  return 1;
}
int WebService::RegisterActionLaunchSink(KV_webservice::IOrvaActionLaunchSink* sink) {
  script_.Log("RegisterActionLaunchSink", "");
  action_sink_ = sink;
  return 1;
}
int WebService::RegisterGoogleAPISink(KV_webservice::IOrvaGoogleAPISink* sink) {
  script_.Log("RegisterGoogleAPISink", "");
  google_sink_ = sink;
  return 1;
}
int WebService::RegisterMessengerSink(KV_webservice::IOrvaFileServiceSink* sink) {
  script_.Log("RegisterMessengerSink", sink != nullptr ? "sink" : "none");
  file_storage_.SetSink(sink);
  return 1;
}
int WebService::RegisterXmppMicroServiceSink(KV_webservice::IXmppMicroServiceSink* sink) {
  script_.Log("RegisterXmppMicroServiceSink", "");
  xmpp_sink_ = sink;
  return 1;
}
int WebService::RegisterMeetingSideSink(KV_webservice::IOrvaMeetingSideSink* sink) {
  script_.Log("RegisterMeetingSideSink", "");
  meeting_side_sink_ = sink;
  return 1;
}
int WebService::RegisterHelper28(void* helper) {
  script_.Log("RegisterHelper28", "");
  helper28_ = helper;
  return 1;
}
KV_webservice::ExchangeWebServiceAPI* WebService::GetExchangeWebServiceAPI() {
  script_.Log("GetExchangeWebServiceAPI", "");
  if (script_.RuleFor("GetExchangeWebServiceAPI").how == Script::answer::refused) return nullptr;
  // The interface is the module object itself, so the pointer is valid only as long as the module
  // and must not be freed by the caller.
  return this;
}
// Common path of the calendar calls. It answers 0 when the configured address was refused or the
// script refuses, 1 when the call is only logged, and otherwise the request counter once the work
// is handed to the worker. The work must use only what it captured and its two parameters, since
// it runs off the loop's thread.
int32_t WebService::EwsSend(const std::string& op, const std::string& args, ews_work work) {
  if (ews_refused_) return 0;
  if (ScriptedSend(op, args) == 0) return 0;
  if (!calendar_wire_ || !work) return 1;
  // The worker is created by the first request that goes over the wire and is then kept until the
  // destructor resets it.
  if (!ews_worker_) ews_worker_ = std::make_unique<serial_worker>();
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  std::weak_ptr<bool> alive = alive_;
  // Endpoint and settings are copied on the calling thread, so a later EWS_SetConfiguration does
  // not change a request already queued and the worker reads no members that the loop's thread may
  // be writing.
  const ews::endpoint ep = ews_endpoint_;
  transfer_settings settings = GetTransferSettings();
  // Points at the worker's own stop flag, so ending the worker cuts short an exchange in flight
  // instead of waiting for its time-out.
  settings.cancel = ews_worker_->stopping();
  ews_worker_->Post([this, loop, alive, ep, settings, work = std::move(work)] {
    // The blocking exchange happens here and returns a closure holding the parsed answer. That
    // closure is posted back, because sinks are called on the loop. The sink is looked up at that
    // moment, and without one the answer is dropped.
    ews_delivery deliver = work(ep, settings);
    loop->PostTask([this, alive, deliver = std::move(deliver)] {
      auto a = alive.lock();
      if (!a || !*a) return;
      if (KV_webservice::IOrvaExchangeWebServiceSink* sink = ExchangeSink()) deliver(sink);
    });
  });
  if (++ews_requests_ <= 0) ews_requests_ = 1;
  return ews_requests_;
}

namespace {

using Sink = KV_webservice::IOrvaExchangeWebServiceSink;
using Items = std::vector<KV_webservice::ExchangeCalendarItem>;

std::string U8(const Jvt::CStringW& w) { return Narrow(w); }

// A find or get: the items of the answer.
std::function<void(Sink*)> ItemsResult(bool find, const ews::reply& r) {
  // The reply is captured by copy, because the closure runs after the worker function that parsed
  // it has returned.
  return [find, r](Sink* sink) {
    if (find) {
      sink->Sink_EWS_FindItem(nullptr, r.result, r.items);
    } else {
      sink->Sink_EWS_GetItems(nullptr, r.result, r.items);
    }
  };
}

Jvt::CStringW FirstId(const ews::reply& r) {
  // An answer without items gives an empty id, so the sink is still called with the result code.
  // FirstKey does the same for the change key.
  return r.items.empty() ? Jvt::CStringW() : r.items.front().itemId;
}
Jvt::CStringW FirstKey(const ews::reply& r) {
  return r.items.empty() ? Jvt::CStringW() : r.items.front().changeKey;
}

}  // namespace

int32_t WebService::EWS_SetConfiguration(const Jvt::CStringW& userName,
                                         const Jvt::CStringW& password,
                                         const Jvt::CStringW& ewsUrl,
                                         const Jvt::CStringW& accessToken) {
  const std::string url = Narrow(ewsUrl);
  ews_refused_ = url.size() < 8 || strncasecmp(url.c_str(), "https://", 8) != 0;
  if (ews_refused_) {
    // A refusal also drops the earlier endpoint with its credentials, so nothing of it is left for
    // a later request.
    ews_endpoint_ = {};
    script_.Log("EWS_SetConfiguration", "refused " + url);
    JVT_LOG(3) << "[WebService::EWS_SetConfiguration] the EWS address is not https, no request "
                  "is sent to it: "
               << url;
    return 0;
  }
  // The authentication method comes from a separate call, so it is saved here; the assignment
  // below replaces the whole endpoint and would lose it.
  const int32_t method = ews_endpoint_.method;
  ews_endpoint_ = {url, Narrow(userName), Narrow(password), Narrow(accessToken), method};
  // The user name and address are logged in clear, but the password and access token only through
  // their lengths.
  return ScriptedSend("EWS_SetConfiguration",
                      Narrow(userName) + " " +
                          Script::Secret(static_cast<size_t>(password.GetLength())) + " " +
                          Narrow(ewsUrl) + " " +
                          Script::Secret(static_cast<size_t>(accessToken.GetLength())));
}
int32_t WebService::EWS_SetAuthenticationMethod(int32_t method) {
  // Only 1 and 2 are stored. Another value is logged and answered like any scripted call, but the
  // earlier method stays in force.
  if (method == 1 || method == 2) ews_endpoint_.method = method;
  return ScriptedSend("EWS_SetAuthenticationMethod", std::to_string(method));
}
int32_t WebService::EWS_GetAuthenticationMethods(const Jvt::CStringW& extra) {
  return EwsSend("EWS_GetAuthenticationMethods", Narrow(extra),
                 [](const ews::endpoint& ep, const transfer_settings& s) {
                   const https_answer a = ews::Probe(ep, s);
                   // A probe is answered 401 (or 200 by a server without authentication).
                   const int32_t result = (a.status == 401 || (a.status >= 200 && a.status < 300))
                                              ? 0
                                              : (a.status == 0 ? kWireNoAnswer : kWireServiceError);
                   // The headers are read for methods only after a usable probe; otherwise flags
                   // is 1. Status 401 gives result 0 and the flags of its headers, 500 gives
                   // kWireServiceError with 1, and 0 gives kWireNoAnswer with 1.
                   const int32_t flags = result == 0 ? ews::AuthFlags(a.headers) : 1;
                   return std::function<void(Sink*)>([result, flags](Sink* sink) {
                     sink->Sink_EWS_GetAuthenticationMethods(nullptr, result, flags);
                   });
                 });
}
int32_t WebService::EWS_FindItem(const Jvt::CStringW& roomEmail, const Jvt::CStringW& extra,
                                 const Jvt::CStringW& impersonation) {
  const std::string room = U8(roomEmail), imp = U8(impersonation);
  return EwsSend("EWS_FindItem", room + " " + Narrow(extra) + " " + imp,
                 [room, imp](const ews::endpoint& ep, const transfer_settings& s) {
                   // The room's day: from its start (UTC) over the next two days.
                   const int64_t now = plat::clock::real_time_us() / 1000000;
                   // Cuts the time back to midnight UTC. For now = 1700000000 the remainder is
                   // 80000, so the window runs from 1699920000 to 1700092800, which is 172800
                   // seconds later.
                   const int64_t day = now - now % 86400;
                   const https_answer a = ews::Post(
                       ep, ews::FindItemBody(room, imp, ews::IsoTime(day), ews::IsoTime(day + 2 * 86400)),
                       s);
                   return ItemsResult(true, ews::ReadReply(a.status, a.body));
                 });
}
int32_t WebService::EWS_GetItems(const std::vector<KV_webservice::ExchangeCalendarItem>& items,
                                 const Jvt::CStringW& extra,
                                 const Jvt::CStringW& impersonation) {
  std::string ids;
  // This comma-separated list serves the log only; the worker gets its own copy of the items
  // through the capture.
  for (const auto& i : items) ids += (ids.empty() ? "" : ",") + Narrow(i.itemId);
  const std::string imp = U8(impersonation);
  return EwsSend("EWS_GetItems", ids + " " + Narrow(extra) + " " + imp,
                 [items, imp](const ews::endpoint& ep, const transfer_settings& s) {
                   const https_answer a = ews::Post(ep, ews::GetItemBody(items, imp), s);
                   return ItemsResult(false, ews::ReadReply(a.status, a.body));
                 });
}
int32_t WebService::EWS_CreateItem(const Jvt::CStringW& body, const Jvt::Time& start,
                                   const Jvt::Time& end, const Jvt::CStringW& roomEmail,
                                   const Jvt::CStringW& extra, const Jvt::CStringW& subject,
                                   int32_t checkInStatus, const Jvt::CStringW& impersonation,
                                   int32_t flag, const Jvt::CStringW& scheduledBy,
                                   const std::vector<Jvt::CStringW>& attendees) {
  // Texts and times are converted here on the calling thread. The closure below holds the finished
  // arguments by value, so it does not depend on the caller's references, which may be gone when
  // the worker gets to it.
  ews::create_args c;
  c.body = U8(body);
  c.subject = U8(subject);
  c.room = U8(roomEmail);
  c.scheduledBy = U8(scheduledBy);
  c.impersonation = U8(impersonation);
  c.start = ews::IsoTime(static_cast<int64_t>(start.ToTimeT()));
  c.end = ews::IsoTime(static_cast<int64_t>(end.ToTimeT()));
  c.checkInStatus = checkInStatus;
  for (const auto& a : attendees) c.attendees.push_back(U8(a));
  return EwsSend(
      "EWS_CreateItem",
      "body=" + Script::Secret(static_cast<size_t>(body.GetLength())) + " " +
          std::to_string(static_cast<long long>(start.ToTimeT())) + " " +
          std::to_string(static_cast<long long>(end.ToTimeT())) + " " + Narrow(roomEmail) + " " +
          Narrow(extra) + " " + Narrow(subject) + " " + std::to_string(checkInStatus) + " " +
          Narrow(impersonation) + " " + std::to_string(flag) + " " + Narrow(scheduledBy) +
          " attendees=" + std::to_string(attendees.size()),
      [c](const ews::endpoint& ep, const transfer_settings& s) {
        // The answer names the new item by id and change key. Both are passed on as the first item
        // of the reply, and are empty when the creation failed without returning one.
        const https_answer a = ews::Post(ep, ews::CreateItemBody(c), s);
        const ews::reply r = ews::ReadReply(a.status, a.body);
        return std::function<void(Sink*)>([r](Sink* sink) {
          sink->Sink_EWS_CreateItem(nullptr, r.result, FirstId(r), FirstKey(r));
        });
      });
}
int32_t WebService::EWS_UpdateItem(const Jvt::CStringW& name, const Jvt::CStringW& value,
                                   const Jvt::CStringW& extra, const Jvt::CStringW& id,
                                   const Jvt::CStringW& changeKey, const Jvt::CStringW& extra2,
                                   const Jvt::CStringW& impersonation) {
  // One item becomes a list of one change, so that this call and EWS_UpdateItems share the same
  // body builder. The change carries the item's change key as well as its id.
  const std::vector<ews::change> changes{{U8(id), U8(changeKey), U8(name), U8(value)}};
  const std::string imp = U8(impersonation);
  return EwsSend("EWS_UpdateItem", Narrow(name) + "=" + Narrow(value) + " " + Narrow(extra) +
                                            " " + Narrow(id) + " " + Narrow(changeKey) + " " +
                                            Narrow(extra2) + " " + Narrow(impersonation),
                 [changes, imp](const ews::endpoint& ep, const transfer_settings& s) {
                   const https_answer a = ews::Post(ep, ews::UpdateItemBody(changes, imp), s);
                   const ews::reply r = ews::ReadReply(a.status, a.body);
                   return std::function<void(Sink*)>([r](Sink* sink) {
                     sink->Sink_EWS_UpdateItem(nullptr, r.result, FirstId(r), FirstKey(r));
                   });
                 });
}
int32_t WebService::EWS_DeleteItem(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                   const Jvt::CStringW& extra,
                                   const Jvt::CStringW& impersonation) {
  const std::string i = U8(id), k = U8(changeKey), imp = U8(impersonation);
  return EwsSend("EWS_DeleteItem", i + " " + k + " " + Narrow(extra) + " " + imp,
                 [i, k, imp](const ews::endpoint& ep, const transfer_settings& s) {
                   // The false here asks for the plain deletion; EWS_DeleteRecurringItem passes
                   // true in the same place.
                   const https_answer a = ews::Post(ep, ews::DeleteItemBody(i, k, false, imp), s);
                   const int32_t result = ews::ReadReply(a.status, a.body).result;
                   return std::function<void(Sink*)>(
                       [result](Sink* sink) { sink->Sink_EWS_DeleteItem(nullptr, result); });
                 });
}
int32_t WebService::EWS_DeleteRecurringItem(const Jvt::CStringW& id,
                                            const Jvt::CStringW& changeKey,
                                            const Jvt::CStringW& extra,
                                            const Jvt::CStringW& impersonation) {
  const std::string i = U8(id), k = U8(changeKey), imp = U8(impersonation);
  return EwsSend("EWS_DeleteRecurringItem", i + " " + k + " " + Narrow(extra) + " " + imp,
                 [i, k, imp](const ews::endpoint& ep, const transfer_settings& s) {
                   const https_answer a = ews::Post(ep, ews::DeleteItemBody(i, k, true, imp), s);
                   const int32_t result = ews::ReadReply(a.status, a.body).result;
                   // Reported through the same sink method as a plain deletion, so the sink cannot
                   // tell the two apart by the method called.
                   return std::function<void(Sink*)>(
                       [result](Sink* sink) { sink->Sink_EWS_DeleteItem(nullptr, result); });
                 });
}
int32_t WebService::EWS_UpdateItems(const std::vector<KV_webservice::ExchangeCalendarItem>& items,
                                    const Jvt::CStringW& impersonation) {
  std::string ids;
  std::vector<ews::change> changes;
  for (const auto& i : items) {
    ids += (ids.empty() ? "" : ",") + Narrow(i.itemId) + ":" + Narrow(i.checkInStatus);
    // Each item becomes a change of one property, its check-in status. The text in ids, such as
    // "a:1,b:0", is built only for the log.
    changes.push_back({U8(i.itemId), U8(i.changeKey), "ORVA_CheckInStatus", U8(i.checkInStatus)});
  }
  const std::string imp = U8(impersonation);
  return EwsSend("EWS_UpdateItems", ids + " " + imp,
                 [changes, imp](const ews::endpoint& ep, const transfer_settings& s) {
                   const https_answer a = ews::Post(ep, ews::UpdateItemBody(changes, imp), s);
                   const ews::reply r = ews::ReadReply(a.status, a.body);
                   return std::function<void(Sink*)>([r](Sink* sink) {
                     // A batch can succeed in part, so the sink gets the reply's list of successes
                     // besides the overall result.
                     sink->Sink_EWS_UpdateItems(nullptr, r.result, r.successes);
                   });
                 });
}
int WebService::RegisterHelper41(void* helper) {
  script_.Log("RegisterHelper41", "");
  helper41_ = helper;
  return 1;
}
int WebService::SetFeatureObject(void* feature) {
  script_.Log("SetFeatureObject", "");
  feature_ = feature;
  return 1;
}
void* WebService::GetClientData() {
  script_.Log("GetClientData", "");
  return nullptr;
}
int WebService::SetWebDomain(const Jvt::CStringW& domain) {
  script_.Log("SetWebDomain", Narrow(domain));
  web_domain_ = domain;
  return 1;
}
Jvt::CStringW WebService::GetWebDomain(int flag) {
  script_.Log("GetWebDomain", std::to_string(flag));
  return web_domain_;
}

// Hands out the address of a member: it lives as long as the module and the caller must not free
// it.
Jvt::IOrvaCryptoUtil* WebService::GetWebServiceUtility() { return &text_coding_; }

int WebService::ParseCloudPbxConfig(const Jvt::CStringA& payload,
                                    KV_webservice::SipPhoneStatus* status,
                                    KV_webservice::CloudPbxInfo* info) {
  script_.Log("ParseCloudPbxConfig", Script::Secret(payload.str().size()));
  if (script_.RuleFor("ParseCloudPbxConfig").how == Script::answer::refused) return 0;
  return ParseCloudPbxPayload(payload, status, info);
}

// --- scripted operations ---

int WebService::ScriptedSend(const std::string& op, const std::string& args) {
  // Logged before the rule is looked up, so a refused call shows in the log as well. The method
  // itself sends nothing and queues no answer; the rule only decides between 0 and 1.
  script_.Log(op, args);
  return script_.RuleFor(op).how == Script::answer::refused ? 0 : 1;
}

int WebService::DecodeText(const Jvt::CStringA& in, Jvt::CStringA* out, int flag) {
  script_.Log("DecodeText", Script::Secret(static_cast<size_t>(in.GetLength())) +
                                " flag=" + std::to_string(flag));
  Script::rule r = script_.RuleFor("DecodeText");
  if (r.how == Script::answer::refused || out == nullptr) return 0;
  if (r.how == Script::answer::value) {
    *out = Jvt::CStringA(r.text.c_str());
    return 1;
  }
  // Reached only when the rule neither refuses nor supplies a text. The input is then really
  // decoded: "%41+b" gives "A+b", the plus staying as it is. A broken escape or bad UTF-8 answers
  // 0 and leaves *out unchanged.
  std::string decoded;
  if (!percent_decode(std::string(in.view()), &decoded)) return 0;
  *out = Jvt::CStringA(decoded);
  return 1;
}

int WebService::RefreshWebService(const Jvt::CStringW& text) {
  return ScriptedSend("RefreshWebService", Script::Secret(static_cast<size_t>(text.GetLength())));
}

int WebService::LaunchMeetingApp(const KV_webservice::MeetingAppLaunch& record,
                                 const Jvt::CStringW& domain) {
  // The nonce appears in the log only by its length, while the other parts are written out, joined
  // by "|".
  return ScriptedSend("LaunchMeetingApp",
                      Narrow(record.app) + "|" + Narrow(record.title) + "|" +
                          Script::Secret(static_cast<size_t>(record.nonce.GetLength())) + "|" +
                          Narrow(domain));
}

// Answers directly from the rule stored under the method's name. The neighbouring getters work the
// same way, with the rule's text or its number.
Jvt::CStringA WebService::GetQueryText() {
  script_.Log("GetQueryText", "");
  return Jvt::CStringA(script_.RuleFor("GetQueryText").text.c_str());
}
Jvt::CStringA WebService::GetDeviceId() {
  script_.Log("GetDeviceId", "");
  return Jvt::CStringA(script_.RuleFor("GetDeviceId").text.c_str());
}
int WebService::GetServiceValue() {
  script_.Log("GetServiceValue", "");
  return static_cast<int>(script_.RuleFor("GetServiceValue").number);
}
int WebService::GetMeetingCredential(Jvt::CStringA* credential, int64_t* expiresAt) {
  Script::rule r = script_.RuleFor("GetMeetingCredential");
  script_.Log("GetMeetingCredential", "");
  // The outputs are written whatever the verdict is, so a caller has to go by the return value. A
  // rule that does not refuse but has an empty text also answers 0.
  if (credential != nullptr) *credential = Jvt::CStringA(r.text.c_str());
  if (expiresAt != nullptr) *expiresAt = r.number;
  return r.how == Script::answer::refused || r.text.empty() ? 0 : 1;
}
int WebService::CheckProxy(const Jvt::CStringA& url) {
  script_.Log("CheckProxy", url.GetString());
  return static_cast<int>(script_.RuleFor("CheckProxy").number);
}
Jvt::CStringA WebService::GetServiceText() {
  script_.Log("GetServiceText", "");
  return Jvt::CStringA(script_.RuleFor("GetServiceText").text.c_str());
}

int WebService::Login(const Jvt::CStringW& email, const Jvt::CStringA& password,
                      const Jvt::CStringW&, int roomPresence, const Jvt::CStringW&) {
  // The password goes into the log by length only, and the two unnamed parameters are ignored.
  return ScriptedSend("Login", Narrow(email) + " password=" +
                                   Script::Secret(static_cast<size_t>(password.GetLength())) +
                                   " presence=" + std::to_string(roomPresence));
}
int WebService::GetAccessTokenEx(const Jvt::CStringW& refreshToken,
                                 const Jvt::CStringW& refreshUrl, Jvt::CStringW* requestId) {
  const int sent = ScriptedSend("GetAccessTokenEx",
                                Script::Secret(static_cast<size_t>(refreshToken.GetLength())) +
                                    " " + Narrow(refreshUrl));
  if (requestId != nullptr) {
    // The counter is static, so ids are unique across module objects within the process: "ga-1",
    // then "ga-2". A refused call uses up no number and returns an empty id.
    static int next = 0;
    *requestId = sent == 1 ? Jvt::CStringW(L"ga-" + std::to_wstring(++next)) : Jvt::CStringW();
  }
  return sent;
}
int WebService::ActivationRequest(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                                  const Jvt::CStringW& email, Jvt::CStringW* requestId) {
  // Emptied before the rule is asked, so the caller never keeps an id from an earlier request,
  // whether this one is accepted or refused. The two password requests below do the same.
  if (requestId != nullptr) requestId->Empty();
  return ScriptedSend("ActivationRequest",
                      Narrow(firstName) + " " + Narrow(lastName) + " " + Narrow(email));
}
int WebService::ForgotPasswordRequest(const Jvt::CStringW& email, Jvt::CStringW* requestId) {
  if (requestId != nullptr) requestId->Empty();
  return ScriptedSend("ForgotPasswordRequest", Narrow(email));
}
int WebService::SetPasswordRequest(const Jvt::CStringA& password, const Jvt::CStringW& email,
                                   const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                                   int value1, int value2, Jvt::CStringW* requestId) {
  if (requestId != nullptr) requestId->Empty();
  return ScriptedSend("SetPasswordRequest",
                      Narrow(email) + " password=" +
                          Script::Secret(static_cast<size_t>(password.GetLength())) + " " +
                          Narrow(firstName) + " " + Narrow(lastName) + " " +
                          std::to_string(value1) + " " + std::to_string(value2));
}
int WebService::LoginWithToken(const Jvt::CStringW& token) {
  // A token is a credential, so the log gets only its length. The other token sign-ins below keep
  // to this as well.
  return ScriptedSend("LoginWithToken", Script::Secret(static_cast<size_t>(token.GetLength())));
}
int WebService::LoginWithFacebookToken(const Jvt::CStringW& token) {
  return ScriptedSend("LoginWithFacebookToken",
                      Script::Secret(static_cast<size_t>(token.GetLength())));
}
int WebService::LoginWithGoogleToken(const Jvt::CStringW& token) {
  return ScriptedSend("LoginWithGoogleToken",
                      Script::Secret(static_cast<size_t>(token.GetLength())));
}
int WebService::LoginWithSSOTokenRequest(const Jvt::CStringW& token) {
  return ScriptedSend("LoginWithSSOTokenRequest",
                      Script::Secret(static_cast<size_t>(token.GetLength())));
}
int WebService::LogoutRequest(const Jvt::CStringW&, const Jvt::CStringW&) {
  return ScriptedSend("LogoutRequest", "");
}

// --- utilities ---

int WebService::Base64Encode(const Jvt::CStringA& text, char** out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  const size_t n = static_cast<size_t>(text.GetLength());
  // Every started group of 3 input bytes becomes 4 characters, plus one byte for the terminator
  // that EVP_EncodeBlock writes: 4 input bytes need 4 * 2 + 1 = 9. It is taken from malloc because
  // FreeBuffer returns it with free.
  auto* buf = static_cast<char*>(std::malloc(4 * ((n + 2) / 3) + 1));
  if (buf == nullptr) return 0;
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buf),
                  reinterpret_cast<const unsigned char*>(text.GetString()), static_cast<int>(n));
  *out = buf;
  return 1;
}

// The counterpart of Base64Encode. Buffers made with new must not come here, since the memory goes
// to free. Null is harmless to free but still counted.
void WebService::FreeBuffer(void* buffer) {
  ++freed_buffers_;
  std::free(buffer);
}

// --- URL actions and transfers ---

int WebService::ParseURLAction(const Jvt::CStringW& url, KV_webservice::PTJoinParam* out) {
  // The URL may carry tokens: only its length is logged.
  script_.Log("ParseURLAction", Script::Secret(static_cast<size_t>(url.GetLength())));
  if (out == nullptr) return 0;
  // The error number is kept for later inspection because the caller learns only 1 or 0. A null
  // out returns earlier and leaves the previous number in place.
  last_parse_error_ = parse_url_action(Narrow(url), out);
  return last_parse_error_ == 0 ? 1 : 0;
}
int WebService::LaunchChat(const Jvt::CStringW& domain, const Jvt::CStringW& nonce) {
  // The nonce vouches for the page: its length only.
  script_.Log("LaunchChat", Narrow(domain) + "|" + Script::Secret(nonce.GetLength()));
  // Three outcomes before anything is queued: a refusal answers 0, a rule that delivers nothing
  // answers 1 without a sink call, and the rest queue one call to the action sink.
  const Script::rule r = script_.RuleFor("LaunchChat");
  if (r.how == Script::answer::refused) return 0;
  if (r.delivery == Script::when::nothing) return 1;
  std::weak_ptr<bool> alive = alive_;
  script_.Deliver([this, alive, failed = r.how == Script::answer::fail ? 1 : 0, text = r.text] {
    auto a = alive.lock();
    if (!a || !*a || action_sink_ == nullptr) return;
    Json::Value answer;
    int bad = failed;
    // The scripted text must be a JSON object. "[1]" parses but is an array, so the sink gets a
    // null value with the failure mark. An empty text is no error by itself: the sink then gets a
    // null value and the rule's own mark.
    if (!text.empty() && (!tqn::json::parse(text, &answer) || !answer.isObject())) {
      answer = Json::Value();
      bad = 1;
    }
    action_sink_->SinkJvtLaunchChat(bad, answer);
  });
  return 1;
}

int WebService::DownloadFile(const Jvt::CStringW& url, const Jvt::CStringW& path,
                             Jvt::CStringW* requestId) {
  return DownloadFileWithProgress(url, path, nullptr, requestId);
}

int WebService::DownloadFileWithProgress(const Jvt::CStringW& url, const Jvt::CStringW& path,
                                         KV_webservice::IQPAdvDownloadingProgress* progress,
                                         Jvt::CStringW* requestId) {
  // A URL may carry a token: only its length is logged.
  script_.Log("DownloadFile", "url=" + Script::Secret(static_cast<size_t>(url.GetLength())) +
                                  " path=" + Narrow(path));
  const std::string u = Narrow(url);
  const std::string p = Narrow(path);
  // The path must be absolute, and the caller must take the id, because the result sinks receive
  // it to match a result to its download. A refusal starts nothing and leaves *requestId
  // unchanged.
  if (!is_web_url(u) || p.empty() || p[0] != '/' || requestId == nullptr) return 0;
  const std::string id = Narrow(Jvt::JvtGUID().GetStr());
  *requestId = Jvt::UTF8ToWide(id);
  std::weak_ptr<bool> alive = alive_;
  StartTransfer(id, u, p, progress, [this, alive, id, path](int result) {
    // Holding the flag strongly keeps it readable through the loops below, even if a sink destroys
    // the module. The caller has already checked it, so the lock succeeds here.
    auto a = alive.lock();
    const Jvt::CStringW wid = Jvt::UTF8ToWide(id);
    std::vector<KV_webservice::IKVDownloadResultSink*> now(download_sinks_.begin(), download_sinks_.end());
    for (auto* s : now) {
      // Tested before every sink, ahead of any access to a member: after a sink has closed the
      // module, even looking at download_sinks_ would be wrong.
      if (!*a) return;  // a sink closed the module
      if (download_sinks_.count(s) != 0) s->OnDownloadResult(wid, result, path);
    }
    // Every result sink hears of every finished download too: each picks out its own
    // request ids (the plug-in helpers, the messenger's avatars, the application object's
    // background and picture downloads) and ignores the rest.
    std::vector<KV_webservice::IKVWebServiceSink*> mains(sinks_.begin(), sinks_.end());
    for (auto* s : mains) {
      if (!*a) return;
      if (sinks_.count(s) != 0) s->SinkDownloadFileResult(wid, path, result);
    }
  });
  return 1;
}

// Starts a download and calls finished on this thread's loop with its result. The finished
// callback does not run when the download is paused, cancelled or stopped before its result task
// does.
void WebService::StartTransfer(const std::string& id, const std::string& url, const std::string& path,
                               KV_webservice::IQPAdvDownloadingProgress* progress,
                               std::function<void(int)> finished) {
  auto download = std::make_unique<Download>(id, url, path, progress, GetTransferSettings());
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  std::weak_ptr<bool> alive = alive_;
  Download* d = download.get();
  // Filed before Start, because the result task looks the download up by id and treats a missing
  // entry as cancelled.
  downloads_[id] = std::move(download);
  d->Start([this, alive, loop, id, finished = std::move(finished)](int result) {
    // The result arrives on the download's own worker, which can neither join itself nor touch the
    // map. Both are therefore left to a task on the loop.
    loop->PostTask([this, alive, id, finished, result] {
      auto a = alive.lock();
      if (!a || !*a) return;
      auto it = downloads_.find(id);
      if (it == downloads_.end()) return;  // paused or cancelled meanwhile
      // Taken out of the map before the callback runs, so the callback may start or pause other
      // downloads freely. The worker is joined before its object is freed at the end of this task.
      std::unique_ptr<Download> done = std::move(it->second);
      downloads_.erase(it);
      done->Join();
      finished(result);
    });
  });
}

int WebService::PauseDownload(const Jvt::CStringW& requestId) {
  script_.Log("PauseDownload", Narrow(requestId));
  auto it = downloads_.find(Narrow(requestId));
  if (it == downloads_.end()) return 0;
  // The entry leaves the map first, so a result already queued on the loop finds nothing and no
  // sink is told. Stop then waits for a progress report in flight and joins the worker.
  std::unique_ptr<Download> d = std::move(it->second);
  downloads_.erase(it);
  d->Stop();
  return 1;
}

int WebService::ReportProgressFromModuleThread(
    const Jvt::CStringW& requestId, KV_webservice::IQPAdvDownloadingProgress* receiver,
    std::vector<std::pair<uint64_t, uint64_t>> reports) {
  const std::string id = Narrow(requestId);
  // An empty id is refused because StopProgress takes it to mean all jobs.
  if (receiver == nullptr || id.empty()) return 0;
  StopProgress(id);  // one job per id: a new script replaces the old one
  auto job = std::make_unique<progress_job>();
  // The worker uses this plain pointer. It stays valid because a job is freed only after
  // StopProgress has joined its thread.
  progress_job* j = job.get();
  // The worker makes its own text of the id: nothing it uses is shared with the loop.
  j->worker = std::thread([j, receiver, id, reports = std::move(reports)] {
    const Jvt::CStringW requestId = Jvt::UTF8ToWide(id);
    for (const auto& [total, done] : reports) {
      // Held across the receiver's call, so whoever stops the job waits until that call has
      // returned. The flag is checked under the same lock before each report.
      std::lock_guard<std::mutex> lock(j->mu);
      if (j->stopped) return;
      receiver->OnDownloadingProgress(requestId, total, done);
    }
  });
  progress_jobs_[id] = std::move(job);
  return 1;
}

// Stops the job with this id, or all jobs when the id is empty. The jobs are moved out of the map
// first and then stopped one by one. It must not be called from a receiver's callback: the worker
// holds the job's mutex there and would have to join itself.
void WebService::StopProgress(const std::string& id) {
  std::vector<std::unique_ptr<progress_job>> stop;
  for (auto it = progress_jobs_.begin(); it != progress_jobs_.end();) {
    if (id.empty() || it->first == id) {
      stop.push_back(std::move(it->second));
      it = progress_jobs_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& j : stop) {
    {
      std::lock_guard<std::mutex> lock(j->mu);  // waits for a report in flight
      j->stopped = true;
    }
    // Joined outside the locked block, since the worker may need the mutex once more to see the
    // flag and leave.
    j->worker.join();
  }
}

void WebService::StopDownloads() {
  // Both maps are emptied before anything is stopped, so result tasks already queued find no entry
  // and stay silent. Each Stop joins its worker, and the objects are freed when the local maps go
  // out of scope.
  auto all = std::move(downloads_);
  downloads_.clear();
  for (auto& [id, d] : all) d->Stop();
  auto up = std::move(uploads_);
  uploads_.clear();
  for (auto& [id, u] : up) u->Stop();
}

void WebService::StartUpload(const std::string& id, const std::string& url, const std::string& path,
                             std::function<void(int, std::string, uint64_t)> finished) {
  // Works like StartTransfer: file the object, start it, and let a task on the loop remove and
  // join it before the callback runs. The callback also gets the answer's body and the bytes sent.
  auto upload = std::make_unique<Upload>(url, path, std::vector<std::string>{"Content-Type: application/octet-stream"},
                                         GetTransferSettings());
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  std::weak_ptr<bool> alive = alive_;
  Upload* u = upload.get();
  uploads_[id] = std::move(upload);
  u->Start([this, alive, loop, id, finished = std::move(finished)](int result, std::string answer, uint64_t sent) {
    loop->PostTask([this, alive, id, finished, result, answer = std::move(answer), sent] {
      auto a = alive.lock();
      if (!a || !*a) return;
      auto it = uploads_.find(id);
      if (it == uploads_.end()) return;
      std::unique_ptr<Upload> done = std::move(it->second);
      uploads_.erase(it);
      done->Join();
      finished(result, answer, sent);
    });
  });
}

void WebService::SetTransferSettings(const transfer_settings& s) {
  // Locked because SyncUrlRequest reads the settings on worker threads. Readers get a copy, so a
  // change reaches only transfers started afterwards.
  std::lock_guard<std::mutex> lock(settings_mu_);
  settings_ = s;
}

transfer_settings WebService::GetTransferSettings() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return settings_;
}

int WebService::SyncUrlRequest(const Jvt::CStringA& url, const char* const* headers, int count,
                               const Jvt::CStringA& body, Jvt::CStringA* outBody) {
  // Runs on the calling thread (a worker's): the call log is thread-safe.
  script_.Log("SyncUrlRequest", "url=" + Script::Secret(static_cast<size_t>(url.GetLength())));
  std::vector<std::string> lines;
  // A null array counts as no headers whatever the count says, and null entries are skipped.
  for (int i = 0; headers != nullptr && i < count; ++i) {
    if (headers[i] != nullptr) lines.emplace_back(headers[i]);
  }
  std::string answer;
  // Blocks the calling thread until the exchange ends or times out. Url and body are passed with
  // their lengths, and on failure *outBody is left unchanged.
  if (!sync_url_request(std::string(url.GetString(), url.GetLength()), lines,
                        std::string(body.GetString(), body.GetLength()), &answer,
                        GetTransferSettings())) {
    return 0;
  }
  if (outBody != nullptr) *outBody = Jvt::CStringA(std::move(answer));
  return 1;
}

int WebService::SetWebSocketSink(KV_webservice::IKVWebSocketSink* sink) {
  socket_sink_ = sink;
  return 1;
}

void WebService::PostSocketEvent(Jvt::MessageLoop* loop, const std::weak_ptr<bool>& alive,
                                 int channel, std::function<void()> fn) {
  // Runs on the channel's thread: it reads nothing of the object but the loop.
  loop->PostTask([this, alive, channel, fn = std::move(fn)] {
    auto a = alive.lock();
    // Drops events queued behind the channel's last one, and all events of a client that has
    // detached. The channel's existence, which the handlers rely on, is established here in the
    // same task.
    if (!a || !*a || channels_.count(channel) == 0) return;
    fn();
  });
}

int WebService::OpenWebSocket(const Jvt::CStringA& url, int* channelId) {
  // The URL may carry a token: only its length is logged.
  script_.Log("OpenWebSocket", "url=" + Script::Secret(static_cast<size_t>(url.GetLength())));
  socket_url parsed;
  if (channelId == nullptr ||
      !parse_socket_url(std::string(url.GetString(), url.GetLength()), &parsed)) {
    return 0;
  }
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  const int id = ++next_channel_;
  const transfer_settings t = GetTransferSettings();
  socket_settings s;
  s.max_message = t.socket_max_message;
  s.connect_timeout_ms = t.connect_timeout_ms;
  // Each event runs on the UI loop; the channel's last one (a failed connect or its close)
  // removes it first, so the sink may open another at once.
  auto end = [this](int channel) {
    auto it = channels_.find(channel);
    // Moved out before the entry is erased, so the socket object outlives its map entry until Stop
    // has returned.
    std::unique_ptr<WebSocketChannel> gone = std::move(it->second.socket);
    channels_.erase(it);
    gone->Stop();
  };
  // The token of the client that opened the channel, taken here on the loop's thread.
  const std::weak_ptr<bool> alive = alive_;
  socket_events ev;
  ev.on_connect = [this, loop, alive, id, end](int result) {
    PostSocketEvent(loop, alive, id, [this, id, result, end] {
      // On success the entry is marked so that SendWebSocket accepts data. On failure the channel
      // is removed before the sink hears of it, and its id is no longer valid inside the callback.
      if (result == 0) {
        channels_[id].connected = true;
      } else {
        end(id);
      }
      if (socket_sink_ != nullptr) socket_sink_->OnConnect(id, result);
    });
  };
  ev.on_close = [this, loop, alive, id, end](int code) {
    PostSocketEvent(loop, alive, id, [this, id, code, end] {
      end(id);
      if (socket_sink_ != nullptr) socket_sink_->OnClose(id, code);
    });
  };
  ev.on_send = [this, loop, alive, id](int result) {
    PostSocketEvent(loop, alive, id, [this, id, result] {
      if (socket_sink_ != nullptr) socket_sink_->OnSend(id, result);
    });
  };
  ev.on_data = [this, loop, alive, id](std::string data, bool binary) {
    PostSocketEvent(loop, alive, id, [this, id, d = std::move(data), binary] {
      if (socket_sink_ != nullptr) {
        // The bytes belong to the task, so the sink must copy what it wants to keep after the
        // call.
        socket_sink_->OnData(id, reinterpret_cast<const uint8_t*>(d.data()), d.size(),
                             binary ? 1 : 0);
      }
    });
  };
  // The entry is made before Start because events are dropped for a channel not in the map. Events
  // are posted to this thread's loop, so none can run before the caller has received its id.
  channel_t& c = channels_[id];
  c.socket = std::make_unique<WebSocketChannel>(parsed, s, std::move(ev));
  c.socket->Start();
  *channelId = id;
  return 1;
}

int WebService::CloseWebSocket(int channelId) {
  script_.Log("CloseWebSocket", std::to_string(channelId));
  auto it = channels_.find(channelId);
  if (it == channels_.end()) return 0;
  // Only asks the socket to close. The entry stays until the close event arrives and removes it,
  // so the sink still gets OnClose.
  it->second.socket->Close();
  return 1;
}

int WebService::SendWebSocket(int channelId, const uint8_t* data, size_t size, int binary) {
  script_.Log("SendWebSocket", std::to_string(channelId) + " " + Script::Secret(size));
  auto it = channels_.find(channelId);
  // Data is accepted only after the connect event has run on the loop. Null data is allowed with
  // size 0, which sends an empty message.
  if (it == channels_.end() || !it->second.connected || (data == nullptr && size != 0)) return 0;
  std::string bytes;
  if (size != 0) bytes.assign(reinterpret_cast<const char*>(data), size);
  it->second.socket->Send(std::move(bytes), binary != 0);
  return 1;
}

void WebService::StopSockets() {
  // The map is emptied before the sockets are stopped, so events still queued find no channel and
  // the sink hears nothing more, not even a close.
  auto all = std::move(channels_);
  channels_.clear();
  for (auto& [id, c] : all) c.socket->Stop();
}
KV_webservice::ILaunchConfParam* WebService::CreateLaunchConfParam() {
  script_.Log("CreateLaunchConfParam", "");
  return new (std::nothrow) LaunchConfParam();
}
KV_webservice::IMeetingItem* WebService::CreateMeetingItem(const void* data, size_t size) {
  script_.Log("CreateMeetingItem", std::to_string(size));
  // No data and no size means a new, empty item; otherwise the bytes are decoded into one.
  if (data == nullptr && size == 0) return new (std::nothrow) MeetingItem();
  return MeetingItem::Decode(static_cast<const uint8_t*>(data), size);
}
void WebService::ReleaseMeetingItem(KV_webservice::IMeetingItem* item) {
  if (item != nullptr) item->Release();
}
// A list entry is the meeting manager's own item; the caller gets a copy of its own (released
// through place 1), so the list may change while the caller holds it.
KV_webservice::IMeetingItem* WebService::MeetingItemFromListEntry(const void* entry) {
  if (entry == nullptr) return nullptr;
  std::string bytes;
  // The copy goes through the byte form: the entry is saved and the bytes decoded into a new item.
  // The entry must point at the IMeetingItem part itself, because a cast from void* cannot adjust
  // the address.
  if (static_cast<const KV_webservice::IMeetingItem*>(entry)->SaveToBytes(&bytes) == 0) {
    return nullptr;
  }
  return MeetingItem::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
KV_webservice::IInvitationItem* WebService::CreateInvitationItem() {
  return new (std::nothrow) InvitationItem(&script_);
}
void WebService::DestroyInvitationItem(KV_webservice::IInvitationItem* item) {
  if (item != nullptr) item->Release();
}
KV_webservice::IMetricsData* WebService::CreateMetricsData() {
  return new (std::nothrow) MetricsData();
}
void WebService::ReleaseMetricsData(KV_webservice::IMetricsData* data) {
  // The cast down to the concrete type holds only for objects made by CreateMetricsData. Deleting
  // null does nothing.
  delete static_cast<MetricsData*>(data);
}
KV_webservice::IMetricsItem* WebService::CreateMetricsItem() {
  return new (std::nothrow) MetricsItem();
}
int WebService::SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) {
  const int64_t count = data != nullptr ? data->GetItemCount() : 0;
  std::string args = std::to_string(count);
  for (int64_t i = 0; i < count; ++i) {
    KV_webservice::IMetricsItem* item = data->GetItemAt(i);
    // A missing item is left out of the log text, though the count at its start still includes it.
    if (item == nullptr) continue;
    args += "|" + Narrow(item->GetJid()) + ":" + std::to_string(item->GetStartTime()) + "-" +
            std::to_string(item->GetEndTime());
  }
  script_.Log("SendIMMetrics", args);
  if (requestId != nullptr) requestId->Empty();
  const Script::rule r = script_.RuleFor("SendIMMetrics");
  if (data == nullptr || requestId == nullptr || r.how == Script::answer::refused) return 0;
  const Jvt::CStringW id = Jvt::JvtGUID().GetStr();
  *requestId = id;
  // The request was accepted and has its id, but no result will follow. Otherwise the sinks get
  // the rule's code under that same id.
  if (r.delivery == Script::when::nothing || r.how == Script::answer::never) return 1;
  const int32_t result = r.code;
  Deliver([id, result](KV_webservice::IKVWebServiceSink* s) { s->SinkSendIMMetrics(id, result); });
  return 1;
}
int WebService::SignDeviceCert(const Jvt::CStringA& requestPem, const Jvt::CStringW& requestId) {
  script_.Log("SignDeviceCert", Narrow(requestId) + " request=" + Script::Secret(requestPem.GetLength()));
  const Script::rule r = script_.RuleFor("SignDeviceCert");
  if (requestId.IsEmpty() || requestPem.IsEmpty() || r.how == Script::answer::refused) return 0;
  // Without a signer function or a scripted certificate there is nothing to answer with, so the
  // call is refused at once instead of promising a result.
  if (!cert_signer_ && r.text.empty()) return 0;
  if (r.delivery == Script::when::nothing || r.how == Script::answer::never) return 1;
  std::string pem = cert_signer_ ? cert_signer_(requestPem.str()) : r.text;
  // A scripted code wins; otherwise an empty certificate becomes failure 1. With any failure the
  // text is cleared below, so a sink never sees a certificate next to an error.
  const int32_t result = r.code != 0 ? r.code : pem.empty() ? 1 : 0;
  if (result != 0) pem.clear();
  Deliver([requestId, result, pem](KV_webservice::IKVWebServiceSink* s) {
    // Lives only during this sink's call; a sink that needs the certificate later must copy it.
    const Jvt::CStringA record(pem);
    s->SinkCertSigned(requestId, result, &record);
  });
  return 1;
}
KV_webservice::IMeetingItem* WebService::DecodeMeetingItem(const uint8_t* data, size_t size) {
  return MeetingItem::Decode(data, size);
}

}  // namespace outside::websvc

extern "C" Jvt::IJvtMessageQueueClient* KVWebService_InitModule() {
  // A failed allocation gives null instead of throwing through the C entry point. The caller owns
  // the module and returns it through KVWebService_TermModule.
  auto* ws = new (std::nothrow) outside::websvc::WebService();
  // The loaded module's calendars travel over the wire.
  if (ws != nullptr) ws->UseCalendarWire(true);
  return ws;
}

extern "C" int KVWebService_TermModule(Jvt::IJvtMessageQueueClient* module) {
  if (module == nullptr) return -1;
  // Runs the destructor, which waits for transfer and calendar workers, so this call can block
  // until they have ended.
  delete module;
  return 0;
}

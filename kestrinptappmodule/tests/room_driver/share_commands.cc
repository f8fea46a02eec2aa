// The driver's commands for what a room shares beyond a text: files through the service's file
// storage, end-to-end encrypted messages, and a notification setting kept in step between the
// user's devices. What the module does later (a download ending, another device's setting
// arriving) is watched on the loop and printed as one line when it changes:
//   "file <session> <message id> <available 0|1> <local path>"
//   "persons <jid,jid,...>"
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/testing/FakeXms.h"
#include "kestrinptappmodule/tests/room_driver/room_driver.h"
#include "outside/jvt/message_loop.h"
#include "outside/websvc/webservice.h"
#include "tools/testing/log_read.h"

namespace room_driver {
// A namespace of its own: the driver's sources build as one unit.
namespace share {

using ns_orva_messager::IOrvaChatSession;
using ns_orva_messager::IOrvaMessage;
using ns_orva_messager::IOrvaMessenger;

IOrvaMessenger& Messenger(Driver& d) {
  IOrvaMessenger* m = d.api != nullptr && d.api->IsMessengerReady() == 1 ? d.api->GetMessenger() : nullptr;
  if (m == nullptr) throw Failure{"no messenger"};
  return *m;
}

ns_im_notification::NotificationSettingMgrImpl& Settings(Driver& d) {
  ns_im_notification::NotificationSettingMgrImpl* s = d.api != nullptr ? d.api->GetNotificationSettingMgr() : nullptr;
  if (s == nullptr) throw Failure{"no notification settings"};
  return *s;
}

// The settings manager's class is the module's own (its type information stays inside the
// module): its calls go through its table without the sanitizer's type check.
__attribute__((no_sanitize("vptr"))) std::string PersonsOf(ns_im_notification::NotificationSettingMgrImpl& s) {
  std::vector<Jvt::CStringW> persons;
  s.GetNotifyPersons(persons);
  return Join(persons);
}
__attribute__((no_sanitize("vptr"))) int32_t AddPerson(ns_im_notification::NotificationSettingMgrImpl& s,
                                                        const std::string& jid) {
  ns_im_notification::PersonsListUpdate_s update;
  update.added.push_back(W(jid));
  return s.ApplyNotifyPersonsUpdate(update);
}

// What the watcher last printed, and what it watches.
struct Watched {
  std::string session, message, last;
};
std::vector<Watched> g_files;
std::string g_persons;
bool g_watchPersons = false;
Driver* g_driver = nullptr;
std::unique_ptr<ns_orva_messager::testing::FakeXms> g_xms;

// One look at everything watched; a line for each change.
void Look() {
  Driver& d = *g_driver;
  IOrvaMessenger* m = d.api != nullptr && d.api->IsMessengerReady() == 1 ? d.api->GetMessenger() : nullptr;
  for (Watched& w : g_files) {
    IOrvaChatSession* s = m != nullptr ? m->FindSessionByID(W(w.session)) : nullptr;
    IOrvaMessage* msg = s != nullptr ? s->GetMessageById(W(w.message)) : nullptr;
    if (msg == nullptr) continue;
    const std::string now = std::string(msg->IsFileAvailableLocally() ? "1" : "0") + " " + U8(msg->GetFileLocalPath());
    if (now == w.last) continue;
    w.last = now;
    Emit("file " + w.session + " " + w.message + " " + now);
  }
  if (g_watchPersons && d.api != nullptr) {
    if (ns_im_notification::NotificationSettingMgrImpl* s = d.api->GetNotificationSettingMgr()) {
      const std::string now = PersonsOf(*s);
      if (now != g_persons) {
        g_persons = now;
        Emit("persons " + now);
      }
    }
  }
}

// The watcher: a look every 50 ms of the loop while something is watched.
class Watcher final : public Jvt::CTimer {
 public:
  void OnTimer() override { Look(); }
};
std::unique_ptr<Watcher> g_watcher;

void StartWatching(Driver& d) {
  g_driver = &d;
  if (g_watcher != nullptr) return;
  g_watcher = std::make_unique<Watcher>();
  g_watcher->Set(50);
}

const RegisterCommands kShare({
    // log <text>: the process log's lines that hold the text, each as a line "log| ..." (for a
    // failing test's message); the answer is their count.
    {"log", 1, [](Driver&, const Args& a) {
       size_t n = 0;
       for (const std::string& line : tqn::test::log_lines(tqn::test::memory_log())) {
         if (line.find(a[0]) == std::string::npos) continue;
         Emit("log| " + line);
         ++n;
       }
       return std::to_string(n);
     }},
    // filestore <base url>: the service's file storage keeps uploads at "<base>/store" and serves
    // them from "<base>/stored/<id>".
    {"filestore", 1, [](Driver& d, const Args& a) {
       d.ws->file_storage().SetUploadTarget(a[0] + "/store");
       d.ws->file_storage().SetDownloadSource(a[0] + "/stored/");
       return std::string();
     }},
    // filestorehold <base url>: uploads go to "<base>/holdstore", which answers only once its
    // test lets it.
    {"filestorehold", 1, [](Driver& d, const Args& a) {
       d.ws->file_storage().SetUploadTarget(a[0] + "/holdstore");
       return std::string();
     }},
    // sendfile <jid> <path>: "<message id>"; the file goes up, then the message.
    {"sendfile", 2, [](Driver& d, const Args& a) {
       Jvt::CStringW id;
       const int32_t rc = Messenger(d).SendFile(Jvt::CStringW(), W(a[0]), W(a[1]), id);
       if (rc != 0) throw Failure{"not sent: " + std::to_string(rc)};
       return U8(id);
     }},
    // download <session> <message id> <path>: the message's file into the path.
    {"download", 3, [](Driver& d, const Args& a) {
       IOrvaChatSession* s = Messenger(d).FindSessionByID(W(a[0]));
       if (s == nullptr) throw Failure{"no session " + a[0]};
       return std::to_string(s->DownloadFileForMessage(W(a[1]), W(a[2])));
     }},
    // watchfile <session> <message id>: a "file ..." line now and whenever the file's state moves.
    {"watchfile", 2, [](Driver& d, const Args& a) {
       g_files.push_back({a[0], a[1], std::string()});
       StartWatching(d);
       Look();
       return std::string();
     }},
    // device <id> <token>: this device's identity, as the room's user interface registers it at
    // start-up (the end-to-end encryption's device certificate names it).
    {"device", 2, [](Driver& d, const Args& a) {
       NOSDeviceRecord record;
       record.deviceId = W(a[0]);
       record.deviceToken = W(a[1]);
       return std::to_string(d.api->NOS_SetDeviceInfo(record));
     }},
    // e2e <CA certificate> <CA key> <state file>: the messaging micro-service the end-to-end
    // encryption needs (device certificates signed by the CA, keys kept in the shared state).
    {"e2e", 3, [](Driver& d, const Args& a) {
       g_xms = std::make_unique<ns_orva_messager::testing::FakeXms>(*d.ws, a[0], a[1], a[2]);
       return std::string();
     }},
    // e2estate: my end-to-end state (non-zero: ready to encrypt).
    {"e2estate", 0, [](Driver& d, const Args&) {
       return std::to_string(Messenger(d).GetE2EState());
     }},
    // sende2e <jid> <text>: "<result> <message id>" of an end-to-end encrypted text.
    {"sende2e", 2, [](Driver& d, const Args& a) {
       ns_orva_messager::SendFileParam_s input;
       input.type = 0;
       input.isE2E = 1;
       input.sessionId = W(a[0]);
       input.body = W(a[1]);
       ns_orva_messager::SendMessageResult_s output;
       const int32_t rc = Messenger(d).SendMessage(input, output);
       return std::to_string(rc) + " " + U8(output.s[1]);
     }},
    // notifyperson <jid>: the JID joins the persons whose messages always alert (a setting my
    // devices share); a "persons ..." line follows each change of the list.
    {"notifyperson", 1, [](Driver& d, const Args& a) {
       return std::to_string(AddPerson(Settings(d), a[0]));
     }},
    {"watchpersons", 0, [](Driver& d, const Args&) {
       Settings(d);
       g_watchPersons = true;
       StartWatching(d);
       Look();
       return std::string();
     }},
});

const bool kHooks = [] {
  OnBeforeUnload([](Driver& d) {
    g_watcher.reset();
    g_files.clear();
    g_watchPersons = false;
    if (g_xms != nullptr && d.ws != nullptr) g_xms.reset();
  });
  return true;
}();

}  // namespace share
}  // namespace room_driver

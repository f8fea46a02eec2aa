// A module in place of libparlane.so: it prints every host message it receives, reads the
// room's switches, runs the idle dispatch on a 100-ms timer and, with --test-quit, ends the
// room's loop itself after notifyAfterInit (as a job process does).
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/jvt/message_loop.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace {

void Say(const std::string& line) {
  std::printf("module: %s\n", line.c_str());
  std::fflush(stdout);
}

bool OnMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

class TestApp;

// Objects of this module the web service holds while busy: each says when it is called or
// freed, so a call after the detach shows (and one after the unload crashes the room).
class BusyRequest final : public KV_webservice::BaseRequest {
 public:
  ~BusyRequest() override { Say("busy request freed"); }
  void Complete() override { Say("busy request completed"); }
};

class BusyProgress final : public KV_webservice::IQPAdvDownloadingProgress {
 public:
  void OnDownloadingProgress(const Jvt::CStringW&, uint64_t, uint64_t done) override {
    if (done > 0 && !said_) {
      said_ = true;
      Say("busy download progressing");
    }
  }
  int IsProgressStalled(const Jvt::CStringW&) override { return 0; }

 private:
  bool said_ = false;
};

class BusySocket final : public KV_webservice::IKVWebSocketSink,
                         public KV_webservice::IKVDownloadResultSink {
 public:
  void OnConnect(int, int result) override { Say("busy socket connect " + std::to_string(result)); }
  void OnClose(int, int code) override { Say("busy socket closed " + std::to_string(code)); }
  void OnSend(int, int) override { Say("busy socket sent"); }
  void OnData(int, const uint8_t*, size_t, int) override { Say("busy socket data"); }
  void OnDownloadResult(const Jvt::CStringW&, int result, const Jvt::CStringW&) override {
    Say("busy download result " + std::to_string(result));
  }
};

class IdleTimer final : public Jvt::CTimer {
 public:
  explicit IdleTimer(TestApp* app) : app_(app) {}
  void OnTimer() override;

 private:
  TestApp* app_;
};

class TestApp final : public Jvt::IJvtMessageQueueClient,
                      public Jvt::CKVAppProxy,
                      public Jvt::IKVIdleHandler {
 public:
  TestApp() : timer_(this) {}
  ~TestApp() override { timer_.Kill(); }

  // IJvtMessageQueueClient
  void AsyncMessageReceived(const char*, void*, void*) override {}
  int SyncMessageReceived(const char* id, void*, const Jvt::JvtMQ_Msg* msg, void*) override {
    if (id == nullptr) return 4;
    const std::string where = OnMainThread() ? " on the UI thread" : " off the UI thread";
    if (std::strcmp(id, "com.Orva.app.mainboard.notifyAfterInit") == 0) {
      Jvt::Archive::CKVMBMessage_NotifyAfterInit m;
      if (!m.ParseMsg(msg)) return 7;
      Say("notifyAfterInit(" + std::string(m.Get_AppName().GetString()) + ")" + where);
      AfterInit();
      return 1;
    }
    if (std::strcmp(id, "com.Orva.app.mainboard.notifyBeforeTerm") == 0) {
      Jvt::Archive::CKVMBMessage_NotifyBeforeTerm m;
      if (!m.ParseMsg(msg)) return 7;
      Say("notifyBeforeTerm(" + std::string(m.Get_AppName().GetString()) + ")" + where);
      timer_.Kill();
      if (websvc_ != nullptr) Say("web service detached: " + std::to_string(websvc_->GetMain()->Detach(0)));
      websvc_ = nullptr;
      return 1;
    }
    Say(std::string("message ") + id + where);
    return 0;
  }
  const char* GetModuleID() override { return "com.ruvevu.module.PTApp"; }
  void* QueryInterfaceByClassID(const char* class_id) override {
    if (class_id == nullptr) return nullptr;
    if (std::strcmp(class_id, "ruvevu.class.IKVAppProvider") == 0) {
      return static_cast<Jvt::IKVAppProvider*>(this);
    }
    if (std::strcmp(class_id, "ruvevu.class.CLASS_ID_IKVIdleHandler") == 0) {
      return static_cast<Jvt::IKVIdleHandler*>(this);
    }
    return nullptr;
  }

  // IKVAppProvider
  int UICommandReceived(int) override { return 1; }
  int HandleWebActionURL(const wchar_t*) override { return 0; }
  int InitWebDomain(const wchar_t*) override { return 0; }
  int InitNOSServer(const wchar_t*, const wchar_t*, uint32_t) override { return 0; }
  int InitIPCWindowsClass(const wchar_t*) override { return 0; }

  // IKVIdleHandler
  int OnIdle() override {
    if (++idle_ == 1) Say("first idle dispatch");
    if (quit_ && idle_ == 1) {
      Say("quitting");
      Jvt::PostQuitMessage(0);
    }
    return 0;
  }

 private:
  void AfterInit() {
    const Jvt::CommandLine* cl = Jvt::CommandLine::ForCurrentProcess();
    for (const char* sw : {"mpid", "url", "MultiJoinMeeting", "qak", "room-test-extra"}) {
      if (cl->HasSwitch(sw)) Say(std::string("switch ") + sw + "=" + cl->GetSwitchValueASCII(sw));
    }
    quit_ = cl->HasSwitch("test-quit");
    Jvt::IJvtMessageQueueClient* ws =
        JvtMQ_GetService()->QueryModule(KV_webservice::kWebServiceModuleId);
    websvc_ = ws != nullptr ? static_cast<KV_webservice::IKVWebServiceAPI*>(
                                  ws->QueryInterfaceByClassID(KV_webservice::kWebServiceClassId))
                            : nullptr;
    Say(std::string("web service ") + (websvc_ != nullptr ? "found" : "absent"));
    if (websvc_ != nullptr) {
      Say(std::string("crypto utility ") +
          (websvc_->GetMain()->GetWebServiceUtility() != nullptr ? "present" : "absent"));
      if (cl->HasSwitch("test-busy-download")) StartBusy(*cl);
      const char* password = std::getenv("ROOM_TEST_PASSWORD");
      const char* token = std::getenv("ROOM_TEST_TOKEN");
      if (password != nullptr && token != nullptr) {
        // A scripted sign-in with the secrets the test gave (never on a command line).
        KV_webservice::IKVWebServiceLogin* login = websvc_->GetLogin();
        const int a = login->Login(L"room@example.test", Jvt::CStringA(password), L"", 1, L"");
        const int b = login->LoginWithToken(Jvt::UTF8ToWide(token));
        Say("signed in " + std::to_string(a) + " " + std::to_string(b));
      }
    }
    if (Jvt::IKVUIProvider* ui = GetUIProvider()) ui->ShowMainWindow(1, 0, 0);
    AddIdleHandle(this);
    timer_.Set(100);
  }

  // A request that never answers, a download the server holds and an open web socket.
  void StartBusy(const Jvt::CommandLine& cl) {
    KV_webservice::IKVWebServiceMain* main = websvc_->GetMain();
    auto* request = new BusyRequest();
    if (websvc_->GetRequestRunner()->RunRequest(request, 1) == 0) delete request;
    main->RegisterDownloadSink(&busy_socket_);
    Jvt::CStringW id;
    const int started = main->DownloadFileWithProgress(
        Jvt::UTF8ToWide(cl.GetSwitchValueASCII("test-busy-download")),
        Jvt::UTF8ToWide(cl.GetSwitchValueASCII("test-busy-target")), &busy_progress_, &id);
    main->SetWebSocketSink(&busy_socket_);
    int channel = 0;
    const int opened =
        main->OpenWebSocket(Jvt::CStringA(cl.GetSwitchValueASCII("test-busy-socket")), &channel);
    Say("busy started " + std::to_string(started) + " " + std::to_string(opened));
  }

  friend class IdleTimer;
  BusyProgress busy_progress_;
  BusySocket busy_socket_;
  IdleTimer timer_;
  KV_webservice::IKVWebServiceAPI* websvc_ = nullptr;
  int idle_ = 0;
  bool quit_ = false;
};

void IdleTimer::OnTimer() { app_->DispatchIdleMessage(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) Jvt::IJvtMessageQueueClient* InitModule() {
  Say("InitModule");
#if defined(ROOM_TEST_FORM_null_init)
  return nullptr;
#else
  return new TestApp();
#endif
}

#if !defined(ROOM_TEST_FORM_no_term)
extern "C" __attribute__((visibility("default"))) int TermModule(
    Jvt::IJvtMessageQueueClient* module) {
  Say("TermModule");
  if (module == nullptr) return -1;
  delete module;
  return 0;
}
#endif

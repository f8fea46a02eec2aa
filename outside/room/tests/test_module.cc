// A module in place of libparlane.so: it prints every host message it receives, reads the
// room's switches, runs the idle dispatch on a 100-ms timer and, with --test-quit, ends the
// room's loop itself after notifyAfterInit (as a job process does).
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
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
  int InitWebDomain() override { return 0; }
  int InitNOSServer() override { return 0; }
  int InitIPCWindowsClass() override { return 0; }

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
    }
    if (Jvt::IKVUIProvider* ui = GetUIProvider()) ui->ShowMainWindow(1, 0, 0);
    AddIdleHandle(this);
    timer_.Set(100);
  }

  friend class IdleTimer;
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

/*
 * Stands in for the update subsystem's classes when the application object is tested: a call
 * leaves a trace in a log instead of being carried out. The concrete types sit in an unnamed
 * namespace, so other code gets them through the New...Double functions at the end, which pass the
 * caller's log vector to the new object. Hand-written operations record their name and, in places,
 * a detail string, and what they return comes from the Answers() record. Two setters also write to
 * that record, so a later getter reports what the code under test has set.
 */
#include "kestrinptappmodule/update/testing/UpdateDoubles.h"

#include <new>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "kestrinptappmodule/update/ForceUpdateHelper.h"
#include "kestrinptappmodule/update/JobHelper.h"
#include "kestrinptappmodule/update/PluginDownloadHelpers.h"
#include "kestrinptappmodule/update/RoomsEventLogsMgr.h"
#include "kestrinptappmodule/update/UpdateInterfaces.h"

namespace {

// Recorder is a private base: Rec, Detail and Answers are usable inside the class, while outside
// code sees a plain CTQNAutoUpdataMgr.
class AutoUpdateMgrDouble final : public CTQNAutoUpdataMgr, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(AutoUpdateMgrDouble, "CTQNAutoUpdataMgr")
  int OnIdle() override { return 0; }
  KV_DOUBLE_OP(void, NotifyAfterInit,
               (void*, KV_webservice::IKVWebServiceAPI*, IQPAutoUpdageCallback*))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetText, (int32_t))
  KV_DOUBLE_OP(void, SetText, (int32_t, const Jvt::CStringW&))
  int32_t GetCheckState() override { return Answers().updateCheckState; }
  // Like the other state getters here, it answers without a Rec call, so polling the state adds
  // nothing to the log a suite compares.
  int64_t GetLastCheckTime() override { return Answers().lastUpdateCheckTime; }
  int32_t GetCheckIntervalInMinutes() override { return Answers().updateCheckMinutes; }
  // The value becomes part of the recorded name, for example SetLastCheckTime(1200). The prepared
  // answer is not touched, so GetLastCheckTime goes on giving what the test put there.
  void SetLastCheckTime(int64_t time) override {
    Rec(("SetLastCheckTime(" + std::to_string(time) + ")").c_str());
  }
  void SetCheckIntervalInMinutes(int32_t minutes) override {
    Rec(("SetCheckIntervalInMinutes(" + std::to_string(minutes) + ")").c_str());
  }
  int32_t IsForcedMode() override { return Answers().updateForcedMode; }
  // Stores the value in the answers as well as recording it: after SetPausedForMeeting(1),
  // IsPausedForMeeting gives 1 until the answer is changed again.
  void SetPausedForMeeting(int32_t v) override {
    Rec("SetPausedForMeeting");
    Detail("SetPausedForMeeting", std::to_string(v));
    Answers().updatePausedForMeeting = v;
  }
  // Paired with IsInstallAfterMeeting through the answers, in the same way as the pause flag
  // above.
  void SetInstallAfterMeeting(int32_t v) override {
    Rec("SetInstallAfterMeeting");
    Detail("SetInstallAfterMeeting", std::to_string(v));
    Answers().updateInstallAfterMeeting = v;
  }
  KV_DOUBLE_OP(void, SetMeetingEndTime, (int64_t))
  void PauseUpgrade(int32_t pause) override {
    // Records the flag but leaves updatePausedForMeeting alone, so a pause of the upgrade does not
    // show up as a pause for a meeting.
    Rec("PauseUpgrade");
    Detail("PauseUpgrade", std::to_string(pause));
  }
  int32_t IsPausedForMeeting() override { return Answers().updatePausedForMeeting; }
  int32_t IsInstallAfterMeeting() override { return Answers().updateInstallAfterMeeting; }
  int32_t HasUpgradeModule() override { return Answers().updateHasUpgradeModule; }
  KV_DOUBLE_OP(int32_t, CheckForUpdate, (int32_t, int32_t))
  KV_DOUBLE_OP(void, CheckUpdateNow, ())
  void NotifyNeedUpdate(int32_t flag) override {
    Rec("NotifyNeedUpdate");
    Detail("NotifyNeedUpdate", std::to_string(flag));
  }
};

// The LaunchInstaller4 methods read a different prepared flag each, so a suite can have one kind
// of request taken and another refused in the same run.
class ForceUpdateDouble final : public COrvaForceUpdateHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(ForceUpdateDouble, "COrvaForceUpdateHelper")
  int32_t IsNewerVersion(const Jvt::CStringW&) override {
    Rec("IsNewerVersion");
    // The prepared flag decides; the version text has no part in the answer.
    return Answers().newerVersion ? 1 : 0;
  }
  KV_DOUBLE_OP(void, ClearAllActions, (IOrvaForceUpdateHandler*))
  int32_t LaunchInstaller4IPCAction(const Jvt::CStringW& text, int32_t code) override {
    Rec("LaunchInstaller4IPCAction");
    // The code comes first and the text after the bar, so a bar inside the text does not hide
    // where the code ends.
    Detail("LaunchInstaller4IPCAction", std::to_string(code) + "|" + N(text));
    return Answers().forceUpdateTakesAction ? 1 : 0;
  }
  int32_t LaunchInstaller4CommandLine(const Jvt::CStringW&) override {
    // The name alone is recorded; the command line's text does not reach the log from here.
    Rec("LaunchInstaller4CommandLine");
    return Answers().forceUpdateTakesCommandLine ? 1 : 0;
  }
  KV_DOUBLE_OP(bool, ExecuteActionById, (IOrvaForceUpdateHandler*, int32_t))
  int32_t LaunchInstaller4PTJoin(const std::vector<Jvt::CStringW>& jids, const Jvt::CStringW& email,
                                 const Jvt::CStringW& caption, int64_t number) override {
    Rec("LaunchInstaller4PTJoin");
    std::string list;
    // The comma goes in once the list has text, so there is no leading one: ids a and b are joined
    // as a,b, and no ids leave the first field of the detail empty.
    for (const Jvt::CStringW& j : jids) list += (list.empty() ? "" : ",") + N(j);
    Detail("LaunchInstaller4PTJoin",
           list + "|" + N(email) + "|" + N(caption) + "|" + std::to_string(number));
    return Answers().forceUpdateLaunchesInstaller ? 1 : 0;
  }
  int32_t LaunchInstaller4JoinMeeting(uint64_t number, const Jvt::CStringW& text,
                                      int32_t isJoin) override {
    // The detail reads number|<length>|isJoin: number 123, a text of six characters and isJoin 1
    // give 123|<6>|1.
    Rec("LaunchInstaller4JoinMeeting");
    // The text may be a meeting password: its length only.
    Detail("LaunchInstaller4JoinMeeting", std::to_string(number) + "|<" +
                                              std::to_string(text.GetLength()) + ">|" +
                                              std::to_string(isJoin));
    return Answers().forceUpdateTakesJoin ? 1 : 0;
  }
  int32_t LaunchInstaller4UrlAction(const Jvt::CStringW& url,
                                    const AppUpdateRequest& request) override {
    // A URL of 20 characters for meeting 123 with isJoin 0 gives <20>|123|0. The request's
    // isForceUpdateByWeb is not part of the detail.
    Rec("LaunchInstaller4UrlAction");
    // The URL may carry tokens: its length only.
    Detail("LaunchInstaller4UrlAction", "<" + std::to_string(url.GetLength()) + ">|" +
                                            std::to_string(request.meetingNumber) + "|" +
                                            std::to_string(request.isJoin));
    return Answers().forceUpdateTakesUrl ? 1 : 0;
  }
};

class OutlookPluginDouble final : public COutlookPluginDownloadHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(OutlookPluginDouble, "COutlookPluginDownloadHelper")
  KV_DOUBLE_OP(void, SetWebService, (KV_webservice::IKVWebServiceAPI*))
  KV_DOUBLE_QUERY(int32_t, NeedCheck, (int64_t))
  KV_DOUBLE_OP(void, RequestVersion, ())
};

// Also an idle handler, as the update manager's double is: OnIdle gives 0 and records nothing, so
// idle ticks leave the log unchanged.
class LyncPluginDouble final : public CLyncPluginDownloadHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(LyncPluginDouble, "CLyncPluginDownloadHelper")
  int OnIdle() override { return 0; }
  KV_DOUBLE_OP(void, SetWebService, (KV_webservice::IKVWebServiceAPI*))
};

class RoomEventLogsDouble final : public COrvaRoomsEventLogsMgr, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(RoomEventLogsDouble, "COrvaRoomsEventLogsMgr")
  KV_DOUBLE_OP(void, SetWebService, (KV_webservice::IKVWebServiceAPI*))
  KV_DOUBLE_OP(void, SetAccountManager, (COrvaAccountManager*))
  KV_DOUBLE_OP(void, Clear, ())
  // Each alert's fields go to the detail list: "name|kind|number|text|extra|further text".
  void LogOrvaAlerts(const AlertEventRecord& alert) override {
    Rec("LogOrvaAlerts");
    Detail("LogOrvaAlerts", Fields(alert));
  }
  void BatchLogOrvaAlerts(const std::vector<AlertEventRecord>& alerts) override {
    Rec("BatchLogOrvaAlerts");
    // One detail per alert under a single name: a batch of three adds the name once and three
    // details, an empty batch the name alone.
    for (const AlertEventRecord& a : alerts) Detail("BatchLogOrvaAlerts", Fields(a));
  }
  // Shared by the single and the batch call so that both give the same layout. Values 1, 2, 3, 4
  // with texts a and b give 1|2|3|a|4|b: the fourth number stands between the two texts.
  static std::string Fields(const AlertEventRecord& a) {
    return std::to_string(a.value1) + "|" + std::to_string(a.value2) + "|" +
           std::to_string(a.value3) + "|" + N(a.text1) + "|" + std::to_string(a.value4) + "|" +
           N(a.text2);
  }
  KV_DOUBLE_QUERY(void, PeriodicStep, (int64_t))
  KV_DOUBLE_OP(void, OnReportEventResult, (const Jvt::CStringW&, int32_t))
};

class JobHelperDouble final : public COrvaJobHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(JobHelperDouble, "COrvaJobHelper")
  KV_DOUBLE_OP(void, InstallRoomAppShortcut, ())
  KV_DOUBLE_OP(void, StartMonitorAndRecoverRooms, ())
  std::vector<Jvt::CStringW> UploadMemoryLogs(KV_webservice::IKVWebServiceAPI*) override {
    Rec("UploadMemoryLogs");
    // The ids are the test's own list. The web-service pointer is not read, so null works here
    // too.
    return Answers().memlogUploads;
  }
};

}  // namespace

// Gives null when memory runs out, because the nothrow form of new is used. No copy of the pointer
// is kept here, so the receiver has to delete the object.
CTQNAutoUpdataMgr* NewAutoUpdateMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) AutoUpdateMgrDouble(log);
}
COrvaForceUpdateHelper* NewForceUpdateHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) ForceUpdateDouble(log);
}
COutlookPluginDownloadHelper* NewOutlookPluginHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) OutlookPluginDouble(log);
}
CLyncPluginDownloadHelper* NewLyncPluginHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) LyncPluginDouble(log);
}
COrvaRoomsEventLogsMgr* NewRoomEventLogsMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) RoomEventLogsDouble(log);
}
COrvaJobHelper* NewJobHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) JobHelperDouble(log);
}

// The update manager: decides when a version check is due and sends it through the web-service
// module, carries that module's results to the auto-upgrade module and starts the package
// downloads it asks for, checks a downloaded package (MD5 and publisher signature) on a worker
// thread, records a prepared update task in the settings and tells the application object what
// happens. Everything but the checksum runs on the host's UI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "kestrinptappmodule/update/HalbrekMD5.h"
#include "outside/autoupgrade/autoupgrade_api.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace KV_webservice {
struct ReleaseNoteRecord;
}  // namespace KV_webservice

class IQPAutoUpdageCallback;
class CTQNAUWebServiceSink;

// One checksum job: made by AU_CheckFileWithCheckSum, freed by the idle step that reports it.
struct PackageCheckSumJob {
  std::atomic<int32_t> done{0};
  int32_t validate = 1;  // 0: no sum is computed (never made so: every package is read)
  Jvt::CStringW filePath;
  Jvt::CStringW expectedSum;
  Jvt::CStringW computedSum;
  // Set by the thread after a matching digest: the package's signature check passed.
  int32_t signatureChecked = 0;
  int32_t signatureOk = 0;
};

class CTQNAutoUpdataMgr : public Jvt::IKVIdleHandler,
                          public TQN_autoupgrade::IKVAutoUpgradeSink,
                          public KV_webservice::IQPAdvDownloadingProgress {
 public:
  class CValidatePackageCheckSumThread : public Jvt::IThread {
   public:
    explicit CValidatePackageCheckSumThread(PackageCheckSumJob* job) : job_(job) {}
    ~CValidatePackageCheckSumThread() override;
    void Run() override { ThreadProc(); }
    void ThreadProc();

    Jvt::CThread thread;
    PackageCheckSumJob* job_;
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> stop{0};
    Halbrek::MD5 md5;
  };

  CTQNAutoUpdataMgr();
  virtual ~CTQNAutoUpdataMgr();
  CTQNAutoUpdataMgr(const CTQNAutoUpdataMgr&) = delete;
  CTQNAutoUpdataMgr& operator=(const CTQNAutoUpdataMgr&) = delete;

  // ---- what the application object calls ----
  virtual void NotifyAfterInit(void* autoUpgradeApi, KV_webservice::IKVWebServiceAPI* webService,
                               IQPAutoUpdageCallback* callback);
  int OnIdle() override;
  virtual void CheckUpdateNow();
  void NotifyDownloadPaused();
  virtual int32_t GetCheckIntervalInMinutes();
  virtual void NotifyNeedUpdate(int32_t useProfileInterval);
  void Uninit();
  virtual void Stop() { Uninit(); }

  // The values the application object reads and sets. Texts: 0 client version, 1 new version,
  // 2 working directory, 3 release note, 4 package check sum, 5 package URL, 6 package name.
  virtual Jvt::CStringW GetText(int32_t which);
  virtual void SetText(int32_t which, const Jvt::CStringW& text);
  virtual int32_t GetCheckState() { return state; }
  // The check base (Jvt::Time's internal value; 0 unset).
  virtual int64_t GetLastCheckTime() { return checkBase.ToInternalValue(); }
  virtual void SetLastCheckTime(int64_t time) { checkBase = Jvt::Time::FromInternalValue(time); }
  virtual void SetCheckIntervalInMinutes(int32_t minutes) { checkIntervalMinutes = minutes; }
  virtual int32_t IsForcedMode() { return checkRequested; }
  virtual void SetPausedForMeeting(int32_t paused) { pauseReported = paused; }
  virtual void SetInstallAfterMeeting(int32_t install) { installAfterMeeting = install; }
  virtual void SetMeetingEndTime(int64_t time) { meetingEndTime = time; }
  // 1: pauses the running download and reports it; 0: reports the resume.
  virtual void PauseUpgrade(int32_t pause);
  virtual int32_t IsPausedForMeeting() { return pauseReported; }
  virtual int32_t IsInstallAfterMeeting() { return installAfterMeeting; }
  virtual int32_t HasUpgradeModule() { return autoUpgradeApi != nullptr ? 1 : 0; }
  virtual int32_t CheckForUpdate(int32_t force, int32_t value) {
    return AU_CheckNewVersion(force, value);
  }
  virtual int32_t GetUpdateValue() { return 0; }

  // ---- IKVAutoUpgradeSink ----
  int AU_NewVersionFound(const Jvt::CStringW& version, const Jvt::CStringW& description,
                         const Jvt::CStringW& checkSum, const Jvt::CStringW& url,
                         const Jvt::CStringW& packageName, int32_t force) override;
  int AU_NewVersionAvaiable(const Jvt::CStringW& version, const Jvt::CStringW& releaseNote,
                            const Jvt::CStringW& workingPath, int32_t force) override;
  int AU_DownloadFile(int32_t phase, const Jvt::CStringW& text1,
                      const Jvt::CStringW& text2) override;
  int AU_CheckFileWithCheckSum(const Jvt::CStringW& filePath,
                               const Jvt::CStringW& expectedSum) override;
  int AU_CheckFailed(const Jvt::CStringW& detail, int32_t reason) override;
  int AU_NoNewVersion() override;
  int AU_CheckNewVersion(int32_t force, int32_t requestFlag) override;

  // ---- IQPAdvDownloadingProgress (the module's download thread) ----
  void OnDownloadingProgress(const Jvt::CStringW& handle, uint64_t total,
                             uint64_t downloaded) override;
  int IsProgressStalled(const Jvt::CStringW& handle) override;

  // The two results the web-service sink forwards.
  void OnDownloadFileResult(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                            int32_t result);
  void OnReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                     const KV_webservice::ReleaseNoteRecord* record);

  // Idle steps and bookkeeping.
  void CheckIfDue();
  void ValidateDownloadedPackage();
  void ReportDownloadProgress();
  void RecordLastCheckTime(Jvt::Time time);
  void RecordTaskState(const Jvt::CStringW& taskState, const Jvt::CStringW& dir,
                       const Jvt::CStringW& version);
  void SetCheckState(int32_t newState);
  void SyncStoredClientVersion();

  // Fields.
  CTQNAUWebServiceSink* sink = nullptr;
  TQN_autoupgrade::IKVAutoUpgradeAPI* autoUpgradeApi = nullptr;
  KV_webservice::IKVWebServiceAPI* webService = nullptr;
  IQPAutoUpdageCallback* callback = nullptr;
  uint32_t flags = 0;
  Jvt::CStringW clientVersion;
  Jvt::CStringW newVersion, workingDir, releaseNote, packageCheckSum, packageUrl, packageName;
  Jvt::Time lastIdleEvaluation, lastCheckTime, checkBase, lastProgressChange;
  int32_t checkIntervalMinutes = 0;
  Jvt::CStringW downloadRequestId, releaseNoteRequestId;
  PackageCheckSumJob* checkSumJob = nullptr;
  CValidatePackageCheckSumThread* checkSumThread = nullptr;
  int32_t checkRequested = 0;
  int32_t readyReported = 0;
  int32_t state = 0;
  Jvt::CCritical lock;
  double totalBytes = 0;
  double downloadedBytes = 0;
  int32_t splitProgress = 0;
  int32_t downloadPhase = 0;
  int32_t notNewer = 0;
  int32_t pauseReported = 0;
  // For the application object's meeting handling.
  int32_t installAfterMeeting = 0;
  int64_t meetingEndTime = 0;

 protected:
  // Starts the checksum thread; false when it could not start (tests make it fail).
  virtual bool StartCheckSumThread(CValidatePackageCheckSumThread* thread);
  // The host's random source (tests fix it).
  virtual int Random();
  // The account manager's profile interval in seconds, or -1 without an account manager.
  virtual int32_t ProfileRefreshIntervalSeconds();
  // The white-label switch that turns automatic update off.
  virtual bool AutoUpdateDisabled();

 private:
  const wchar_t* TaskSection() const { return (flags & 2) != 0 ? L"UpdateMSI" : L"Update"; }
  KV_webservice::IKVWebServiceMain* Main() const;
  // Asks the web-service module to pause the running package download.
  void PauseDownloads();
};

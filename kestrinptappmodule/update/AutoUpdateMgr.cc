/*
 * Drives an update as a chain of calls: an idle tick or a user request enters AU_CheckNewVersion,
 * OnReleaseNote passes the answer to the upgrade module, and that module comes back through the
 * AU_ methods to download, check and announce a package. Stored request ids tie each web-service
 * answer to the request that is still current. The member `state` decides which steps may start,
 * and `lock` guards the progress values shared with the download thread. NotifyAfterInit has to
 * supply the module pointers first; without them a check ends before any request is sent. Uninit
 * stops the checksum worker and drops those pointers again.
 */
#include "kestrinptappmodule/update/AutoUpdateMgr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Common/verify_signature_helper.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/update/AUWebServiceSink.h"
#include "kestrinptappmodule/update/UpdateInterfaces.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "platform/text/text.h"
#include "util/start.h"

namespace {

// The periodic evaluation runs at most this often although the idle tick comes every 100 ms.
constexpr int64_t kIdleThrottleSeconds = 120;
// Never two checks closer than this.
constexpr int kMinMinutesBetweenChecks = 30;
// Shorter than kMinMinutesBetweenChecks, so after a recorded check the 30-minute floor decides and
// not this interval.
constexpr int32_t kDefaultIntervalMinutes = 15;
constexpr int64_t kStallSeconds = 120;

// The POSIX calls open and unlink take byte strings, while the jobs carry wide paths.
std::string AutoUpdateNarrow(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(std::wstring(w.GetString())); }

// Scope guard for the progress lock: the destructor unlocks on every way out of the block, early
// returns included.
class AutoUpdateLocked {
 public:
  explicit AutoUpdateLocked(Jvt::CCritical& cs) : cs_(cs) { cs_.Lock(); }
  ~AutoUpdateLocked() { cs_.Unlock(); }

 private:
  Jvt::CCritical& cs_;
};

}  // namespace

// ---- the checksum thread ----

CTQNAutoUpdataMgr::CValidatePackageCheckSumThread::~CValidatePackageCheckSumThread() {
  // Ask first, then wait: ThreadProc uses this object's md5 and stop until it clears `running`.
  // For a thread that never started, `running` must already be 0, or the wait below would not end.
  stop = 1;
  while (running != 0) Jvt::CThread::Sleep(10);
  thread.Join();
}

// Worker body: digests the file piece by piece, then checks the signature if the sums agree. It
// reports only through the job, which it does not own, so the job must outlive the thread. An open
// failure, a stop or an exception leaves computedSum empty, which ValidateDownloadedPackage counts
// as a mismatch.
void CTQNAutoUpdataMgr::CValidatePackageCheckSumThread::ThreadProc() {
  PackageCheckSumJob* job = job_;
  if (job->validate == 0) {
    job->done = 1;
    running = 0;
    return;
  }
  running = 1;
  job->done = 0;
  const std::string path = AutoUpdateNarrow(job->filePath);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    try {
      unsigned char buffer[1024];
      for (;;) {
        // Tested before each read, so a shutdown waits for one small block at most and not for the
        // whole package.
        if (stop != 0) break;
        // The pause keeps the worker light on disk and processor but ties the duration to the
        // size: a 1 MiB file needs 1024 reads for its data and one more to see the end, so 1025
        // pauses.
        Jvt::CThread::Sleep(1);
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          md5.Update(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
          md5.Final();
          // Assigned only at end of file, so a digest of half a file can never be compared.
          job->computedSum = Jvt::UTF8ToWide(md5.ToString());
          break;
        }
        // A failed read is tried again after the next pause.
      }
    } catch (const std::exception&) {
      // An exception leaving a thread's entry function would normally end the process; here it
      // only ends the digest, and the descriptor is still closed below.
      JVT_LOG(3) << "[CValidatePackageCheckSumThread::ThreadProc] Error! failed to execute check "
                    "sum validate thread!";
    }
    ::close(fd);
    // Downloaded code is accepted only when it carries our publisher's signature as well: the
    // check runs here, off the UI thread, once the digest matched.
    if (stop == 0 && !job->computedSum.IsEmpty() && job->computedSum == job->expectedSum) {
      // Kept apart from signatureOk so the later log line can tell a failed check from one that
      // was not done.
      job->signatureChecked = 1;
      job->signatureOk =
          verify_signature_helper::is_signed_by_orva(std::wstring(job->filePath.GetString()).c_str())
              ? 1
              : 0;
    }
  }
  // `done` is set before `running` is cleared, and the idle step wants to see both before it takes
  // the results.
  job->done = 1;
  running = 0;
}

// ---- the manager ----

CTQNAutoUpdataMgr::CTQNAutoUpdataMgr() : clientVersion(Jvt::GetCurrentVersion()) {
  sink = new CTQNAUWebServiceSink(this);
}

CTQNAutoUpdataMgr::~CTQNAutoUpdataMgr() {
  // Has to come before the delete: Uninit unregisters the sink from the web service, which would
  // otherwise keep a pointer to freed memory.
  Uninit();
  delete sink;
}

// Null before NotifyAfterInit and after Uninit, so callers test the result each time.
KV_webservice::IKVWebServiceMain* CTQNAutoUpdataMgr::Main() const {
  return webService != nullptr ? webService->GetMain() : nullptr;
}

int CTQNAutoUpdataMgr::Random() { return tqn::q_rand(); }

int32_t CTQNAutoUpdataMgr::ProfileRefreshIntervalSeconds() {
  COrvaAccountManager* accounts = PTApp_GetAccountManager();
  return accounts != nullptr ? accounts->GetReleaseNotesRefreshInterval() : -1;
}

// Without an application object, automatic update counts as enabled.
bool CTQNAutoUpdataMgr::AutoUpdateDisabled() {
  return g_app != nullptr && g_app->IsAutoUpdateDisabled() != 0;
}

bool CTQNAutoUpdataMgr::StartCheckSumThread(CValidatePackageCheckSumThread* thread) {
  return thread->thread.Create(thread, "checksum") && thread->thread.IsValid();
}

// The numbers must stay in step with SetText. An unknown number gives an empty text here and is
// ignored there.
Jvt::CStringW CTQNAutoUpdataMgr::GetText(int32_t which) {
  switch (which) {
    case 0: return clientVersion;
    case 1: return newVersion;
    case 2: return workingDir;
    case 3: return releaseNote;
    case 4: return packageCheckSum;
    case 5: return packageUrl;
    case 6: return packageName;
    default: return Jvt::CStringW();
  }
}

void CTQNAutoUpdataMgr::SetText(int32_t which, const Jvt::CStringW& text) {
  switch (which) {
    case 0: clientVersion = text; break;
    case 1: newVersion = text; break;
    case 2: workingDir = text; break;
    case 3: releaseNote = text; break;
    case 4: packageCheckSum = text; break;
    case 5: packageUrl = text; break;
    case 6: packageName = text; break;
    default: break;
  }
}

void CTQNAutoUpdataMgr::NotifyAfterInit(void* upgradeApi, KV_webservice::IKVWebServiceAPI* ws,
                                        IQPAutoUpdageCallback* cb) {
  auto* api = static_cast<TQN_autoupgrade::IKVAutoUpgradeAPI*>(upgradeApi);
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", upgradeApi);
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::NotifyAfterInit] Client Version is:" << clientVersion
             << " pAutoUpgradeAPI=" << pointer;
  // Needs only the settings and clientVersion, so it can run before the module pointers are
  // stored.
  SyncStoredClientVersion();

  autoUpgradeApi = api;
  webService = ws;
  callback = cb;
  if (KV_webservice::IKVWebServiceMain* main = Main()) {
    main->RegisterSink(sink);
    main->RegisterDownloadSink(sink);
  }
  if (autoUpgradeApi != nullptr) {
    // Bit 2 stays clear, so TaskSection names the "Update" section for the record read below.
    flags = 1;
    autoUpgradeApi->RegisterSink(static_cast<TQN_autoupgrade::IKVAutoUpgradeSink*>(this), 1);
  }

  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return;
  Jvt::CStringW recorded;
  // This is the version AU_NewVersionAvaiable recorded before the restart. If it recorded 5.2 and
  // this client is 5.2, the update took effect and event 7 is sent; if the client is still 5.1,
  // event 6 is sent.
  if (props->GetStringValue(L"Version", &recorded, TaskSection()) != 0 && !recorded.IsEmpty()) {
    if (recorded != clientVersion) {
      JVT_LOG(2) << "[CTQNAutoUpdataMgr::NotifyAfterInit] We met a big problem during auto-upgrade.";
      if (callback != nullptr) callback->NotifyUpdateEvent(6, clientVersion, recorded);
    } else {
      if (callback != nullptr) callback->NotifyUpdateEvent(7, clientVersion, recorded);
      JVT_LOG(1) << "[CTQNAutoUpdataMgr::NotifyAfterInit] Successfully to update to: ." << recorded;
    }
  }
  Jvt::CStringW dir;
  if (props->GetStringValue(L"WorkingDir", &dir, TaskSection()) != 0 && !dir.IsEmpty() &&
      autoUpgradeApi != nullptr) {
    if (!autoUpgradeApi->EraseWorkingDir(dir)) {
      JVT_LOG(3) << "[CTQNAutoUpdataMgr::NotifyAfterInit] Failed to erase the working dir, last error"
                 << errno;
      return;  // the record stays for the next start
    }
  }
  // Empty texts stand for "no record", because the reads above skip empty values; the next start
  // therefore does not report the same update again.
  RecordTaskState(Jvt::CStringW(), Jvt::CStringW(), Jvt::CStringW());
}

void CTQNAutoUpdataMgr::SyncStoredClientVersion() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return;
  Jvt::CStringW stored;
  if (props->GetStringValue(L"com.orva.client.version", &stored, L"OrvaChat") != 0 &&
      stored == clientVersion) {
    return;
  }
  // A missing or different stored version leads here. The list is cleared before the version is
  // written: the version marks the work as done, so an interruption between the two lines makes
  // the next start repeat both.
  props->SetStringValue(L"com.orva.client.qclist", L"", L"DovenaChat", 0);
  props->SetStringValue(L"com.orva.client.version", clientVersion.GetString(), L"OrvaChat", 0);
}

// Safe order matters here: the worker is joined before its job is freed, since it writes to the
// job, and the sink is unregistered while webService is still set. A second call finds null
// pointers and changes nothing, which the destructor relies on after Stop. A job still in progress
// is dropped without a result.
void CTQNAutoUpdataMgr::Uninit() {
  if (checkSumThread != nullptr) {
    checkSumThread->stop = 1;
    while (checkSumThread->running != 0) Jvt::CThread::Sleep(10);
    delete checkSumThread;
    checkSumThread = nullptr;
  }
  delete checkSumJob;
  checkSumJob = nullptr;
  if (KV_webservice::IKVWebServiceMain* main = Main()) {
    main->UnregisterSink(sink);
    main->UnregisterDownloadSink(sink);
  }
  autoUpgradeApi = nullptr;
  webService = nullptr;
  callback = nullptr;
}

int CTQNAutoUpdataMgr::OnIdle() {
  CheckIfDue();
  ValidateDownloadedPackage();
  ReportDownloadProgress();
  return 0;
}

void CTQNAutoUpdataMgr::CheckIfDue() {
  const Jvt::Time now = Jvt::Time::Now();
  // If the clock was set back, `now` lies before the last evaluation; the throttle is then skipped
  // instead of blocking until the old time is reached again.
  if (!lastIdleEvaluation.is_null() && now >= lastIdleEvaluation &&
      (now - lastIdleEvaluation).InSeconds() < kIdleThrottleSeconds) {
    return;
  }
  lastIdleEvaluation = now;
  // The time stamp is already taken, so after a sign-in the next look can come up to 120 seconds
  // later.
  if (callback != nullptr && callback->IsSignedInForUpdate() == 0) return;

  bool due = true;
  if (!checkBase.is_null()) {
    due = now >= checkBase && (now - checkBase).InMinutes() >= checkIntervalMinutes;
  }
  // Counts from lastCheckTime, which is written when a check ends with a ready package or with no
  // new version. With an interval of 15 and such an end 20 minutes ago, the check is not due; at
  // 30 minutes it is. A failed check does not move this time.
  if (due && !lastCheckTime.is_null() && now >= lastCheckTime &&
      (now - lastCheckTime).InMinutes() < kMinMinutesBetweenChecks) {
    due = false;
  }
  if (!due) return;
  if (callback != nullptr && callback->IsBusyForUpdate() != 0) {
    checkBase = now;  // the check waits a further interval
    return;
  }
  // Force 1 passes the state test in AU_CheckNewVersion, unlike the calls from CheckUpdateNow.
  AU_CheckNewVersion(1, 0);
}

int32_t CTQNAutoUpdataMgr::GetCheckIntervalInMinutes() {
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::GetCheckIntervalInMinutes]";
  int32_t minutes = kDefaultIntervalMinutes;
  const int32_t seconds = ProfileRefreshIntervalSeconds();
  if (seconds >= 0) {
    // Accepts 15 to 1439 minutes, just under a day. 5400 seconds give 90; 600 give 10 and 86400
    // give 1440, and both fall back to 15. The -1 for "no account manager" never gets this far.
    const int32_t q = seconds / 60;
    if (q >= 15 && q <= 1439) minutes = q;
  }
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::GetCheckIntervalInMinutes] checkInterval = " << minutes;
  return minutes;
}

void CTQNAutoUpdataMgr::NotifyNeedUpdate(int32_t useProfileInterval) {
  if (useProfileInterval != 0) {
    checkIntervalMinutes = GetCheckIntervalInMinutes();
  } else {
    if (!checkBase.is_null()) {
      // Moves the base back by up to 14 minutes so clients do not all check at the same moment. A
      // random value of 22 gives 7 minutes back, which leaves 8 of the 15-minute interval. An
      // unset base is left alone because it already counts as due.
      checkBase = Jvt::Time::Now() - Jvt::TimeDelta::FromMinutes(Random() % 15);
    }
    checkIntervalMinutes = kDefaultIntervalMinutes;
  }
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::NotifyNeedUpdate] checkInterval = " << checkIntervalMinutes;
}

void CTQNAutoUpdataMgr::RecordLastCheckTime(Jvt::Time time) {
  lastCheckTime = time;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetInt64Value(L"LastCheckTime", static_cast<int64_t>(time.ToTimeT()), L"Update");
  }
}

// Writes the record that NotifyAfterInit reads back on the next start, in the section TaskSection
// selects.
void CTQNAutoUpdataMgr::RecordTaskState(const Jvt::CStringW& taskState, const Jvt::CStringW& dir,
                                        const Jvt::CStringW& version) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) {
    JVT_LOG(3) << "[CTQNAutoUpdataMgr::RecordTaskState] Failed to get app context";
    return;
  }
  props->SetStringValue(L"WorkingDir", dir.GetString(), TaskSection(), 0);
  props->SetStringValue(L"Version", version.GetString(), TaskSection(), 0);
  props->SetStringValue(L"State", taskState.GetString(), TaskSection(), 0);
}

// Values as used here: 0 nothing checked yet, 1 check or download under way, 2 package ready, 3 no
// new version, 4 check failed.
void CTQNAutoUpdataMgr::SetCheckState(int32_t newState) {
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::SetCheckState] state = " << newState;
  state = newState;
}

void CTQNAutoUpdataMgr::CheckUpdateNow() {
  // Also changes later steps: AU_NewVersionFound no longer pauses the download for a busy
  // application, and IsProgressStalled starts to judge progress.
  checkRequested = 1;
  switch (state) {
    case 0:
    case 3:
      AU_CheckNewVersion(0, 0);
      break;
    case 4:
      if (callback != nullptr) callback->AutoUpdateCheckFailed(1);
      AU_CheckNewVersion(0, 0);
      break;
    case 2:
      // The flag limits this path to one announcement, however often the user asks while the
      // package is ready.
      if (callback != nullptr && readyReported == 0) {
        readyReported = 1;
        callback->NewVersionReady(newVersion, 1, workingDir, releaseNote);
      }
      break;
    default:
      break;
  }
}

// Reports a pause once. AU_NewVersionFound and PauseUpgrade(0) clear the flag so that the next
// pause is reported again.
void CTQNAutoUpdataMgr::NotifyDownloadPaused() {
  if (state == 1 && pauseReported == 0) {
    pauseReported = 1;
    if (callback != nullptr) callback->NotifyDownloadPause(1);
  }
}

void CTQNAutoUpdataMgr::PauseDownloads() {
  if (KV_webservice::IKVWebServiceMain* main = Main();
      main != nullptr && !downloadRequestId.IsEmpty()) {
    main->PauseDownload(downloadRequestId);
  }
}

void CTQNAutoUpdataMgr::PauseUpgrade(int32_t pause) {
  if (pause != 0) {
    PauseDownloads();
    if (callback != nullptr) callback->NotifyDownloadPause(1);
    return;
  }
  pauseReported = 0;
  if (callback != nullptr) callback->NotifyDownloadPause(0);
}

// ---- the auto-upgrade sink ----

int CTQNAutoUpdataMgr::AU_NewVersionFound(const Jvt::CStringW& version,
                                          const Jvt::CStringW& description,
                                          const Jvt::CStringW& checkSum, const Jvt::CStringW& url,
                                          const Jvt::CStringW& name, int32_t force) {
  if (version.IsEmpty() || description.IsEmpty()) return 0;
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::AU_NewVersionFound] version:" << version
             << " description:" << description << " checkSum:" << checkSum << " url:" << url
             << " packageName:" << name << " force:" << force;
  newVersion = version;
  releaseNote = description;
  packageCheckSum = checkSum;
  packageUrl = url;
  packageName = name;
  notNewer = Jvt::IsNewerVersion(version.GetString(), clientVersion.GetString()) ? 0 : 1;
  if (callback != nullptr) {
    callback->NewVersionFound();
    // Must be cleared before NotifyDownloadPaused below, which stays silent while the flag is set.
    pauseReported = 0;
    if (webService != nullptr && callback->IsBusyForUpdate() != 0 && checkRequested == 0) {
      PauseDownloads();
      NotifyDownloadPaused();
    }
  }
  return 1;
}

int CTQNAutoUpdataMgr::AU_NewVersionAvaiable(const Jvt::CStringW& version,
                                             const Jvt::CStringW& note,
                                             const Jvt::CStringW& workingPath, int32_t force) {
  if (version.IsEmpty() || workingPath.IsEmpty()) return 0;
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::AU_NewVersionAvaiable] version:" << version
             << " workingPath:" << workingPath << " force:" << force;
  // Records the start of the current interval, not the present moment, so the time spent
  // downloading is not added to the wait for the next check.
  RecordLastCheckTime(checkBase);
  RecordTaskState(L"Ready", workingPath, version);
  SetCheckState(2);
  if (callback != nullptr) {
    newVersion = version;
    workingDir = workingPath;
    releaseNote = note;
    callback->NewVersionReady(version, force, workingPath, note);
  }
  return 1;
}

int CTQNAutoUpdataMgr::AU_DownloadFile(int32_t phase, const Jvt::CStringW& text1,
                                       const Jvt::CStringW& text2) {
  splitProgress = autoUpgradeApi != nullptr ? autoUpgradeApi->IsNextDownloadSplit() : 0;
  {
    // The download thread reads and writes these values through OnDownloadingProgress and
    // IsProgressStalled. Setting the time anew gives this download its own full stall period.
    AutoUpdateLocked g(lock);
    downloadedBytes = 0;
    lastProgressChange = Jvt::Time::Now();
  }
  downloadPhase = phase;
  // With the old id gone, a late result of an earlier download no longer matches in
  // OnDownloadFileResult.
  downloadRequestId.Empty();
  KV_webservice::IKVWebServiceMain* main = Main();
  if (main == nullptr) return 0;
  return main->DownloadFileWithProgress(
      text1, text2, static_cast<KV_webservice::IQPAdvDownloadingProgress*>(this),
      &downloadRequestId);
}

int CTQNAutoUpdataMgr::AU_CheckFileWithCheckSum(const Jvt::CStringW& filePath,
                                                const Jvt::CStringW& expectedSum) {
  // One job at a time: a second request is refused with 0 until ValidateDownloadedPackage has
  // collected the first.
  if (checkSumJob != nullptr) {
    JVT_LOG(2) << "[CTQNAutoUpdataMgr::AU_CheckFileWithCheckSum] Error, there is a check job, "
                  "just make it failed.";
    return 0;
  }
  // Every package is digested and compared, also one that is not newer than this client.
  auto* job = new PackageCheckSumJob;
  job->validate = 1;
  job->filePath = filePath;
  job->expectedSum = expectedSum;
  auto* thread = new CValidatePackageCheckSumThread(job);
  // Set before the start and not left to ThreadProc, so the thread counts as running even before
  // its first instruction.
  thread->running = 1;
  if (!StartCheckSumThread(thread)) {
    // A job whose thread never runs would never end: drop it and report the failure, so the
    // next request is taken.
    thread->running = 0;
    JVT_LOG(3) << "[CTQNAutoUpdataMgr::AU_CheckFileWithCheckSum] failed to start the check "
                  "thread for "
               << filePath;
    delete thread;
    delete job;
    // The failure is delivered right here, so the request counts as handled and 1 is returned.
    if (autoUpgradeApi != nullptr) autoUpgradeApi->OnCheckSumResult(filePath, expectedSum, 0);
    return 1;
  }
  checkSumJob = job;
  checkSumThread = thread;
  return 1;
}

int CTQNAutoUpdataMgr::AU_CheckFailed(const Jvt::CStringW& detail, int32_t reason) {
  JVT_LOG(2) << "[CTQNAutoUpdataMgr::AU_CheckFailed] reason:" << reason;
  SetCheckState(4);
  if (callback == nullptr) return 1;
  callback->AutoUpdateCheckFailed(1);
  // Reasons 0 to 4 are passed on as event numbers; 6 and 7 are used by NotifyAfterInit. Any other
  // reason is reported only through AutoUpdateCheckFailed.
  if (reason >= 0 && reason <= 4) {
    callback->NotifyUpdateEvent(reason, clientVersion, detail);
    if (reason == 0) checkIntervalMinutes = GetCheckIntervalInMinutes();
  }
  return 1;
}

int CTQNAutoUpdataMgr::AU_NoNewVersion() {
  RecordLastCheckTime(Jvt::Time::Now());
  SetCheckState(3);
  if (callback != nullptr) callback->NoNewVersionFound();
  checkIntervalMinutes = GetCheckIntervalInMinutes();
  return 1;
}

// Starts a check by asking for the release note; the answer arrives in OnReleaseNote. Without
// force, states 1 and 2 refuse, so a running check or a ready package is not disturbed. When
// updates are disabled, the caller hears "no new version" and the state stays as it was.
int CTQNAutoUpdataMgr::AU_CheckNewVersion(int32_t force, int32_t requestFlag) {
  if (AutoUpdateDisabled()) {
    if (callback != nullptr) callback->NoNewVersionFound();
    return 0;
  }
  if (force == 0 && state != 0 && state != 3 && state != 4) return 0;
  // Set before the service is looked up, so a missing service also waits a full interval and is
  // not tried at every evaluation.
  checkBase = Jvt::Time::Now();
  KV_webservice::IKVWebServiceMain* main = Main();
  if (main == nullptr) return 0;
  SetCheckState(1);
  main->GetReleaseNote(&releaseNoteRequestId, requestFlag);
  return 1;
}

// ---- download progress ----

void CTQNAutoUpdataMgr::OnDownloadingProgress(const Jvt::CStringW&, uint64_t total,
                                              uint64_t downloaded) {
  // Only stores the pair under the lock; the idle step passes it to the callback later, on its own
  // thread.
  AutoUpdateLocked g(lock);
  totalBytes = static_cast<double>(total);
  downloadedBytes = static_cast<double>(downloaded);
}

int CTQNAutoUpdataMgr::IsProgressStalled(const Jvt::CStringW&) {
  AutoUpdateLocked g(lock);
  // Stalls are judged only after a user request. The time moves when ReportDownloadProgress learns
  // of a change: 119 seconds without one give 0, 120 give 1.
  if (checkRequested == 0 || lastProgressChange.is_null()) return 0;
  const Jvt::Time now = Jvt::Time::Now();
  return (now - lastProgressChange).InSeconds() >= kStallSeconds ? 1 : 0;
}

void CTQNAutoUpdataMgr::ReportDownloadProgress() {
  if (callback == nullptr || state != 1) return;
  double total = 0;
  double shown = 0;
  {
    // Copies both values and releases the lock before the callback, so a slow callback cannot hold
    // up the download thread.
    AutoUpdateLocked g(lock);
    total = totalBytes;
    shown = downloadedBytes;
  }
  // Maps two downloads onto one bar, 85% for phase 0 and 15% for phase 1. With a total of 1000 and
  // 400 loaded, phase 0 shows 340 and phase 1 shows 850 + 60 = 910.
  if (splitProgress != 0 && shown >= 0.001) {
    if (downloadPhase == 0) {
      shown = shown * 0.85;
    } else if (downloadPhase == 1) {
      shown = total * 0.85 + shown * 0.15;
    }
  }
  int32_t changed = 0;
  callback->NotifyDownloadProgress(total, shown, &changed);
  // The callback decides what counts as progress; its answer restarts the stall period.
  if (changed != 0) {
    AutoUpdateLocked g(lock);
    lastProgressChange = Jvt::Time::Now();
  }
}

// Idle step that collects a finished job and reports it to the upgrade module exactly once.
// Success needs both a matching digest and a passed signature check.
void CTQNAutoUpdataMgr::ValidateDownloadedPackage() {
  if (checkSumThread == nullptr || checkSumJob == nullptr) return;
  if (checkSumThread->running != 0 || checkSumJob->done == 0) return;
  delete checkSumThread;
  checkSumThread = nullptr;
  PackageCheckSumJob* job = checkSumJob;
  // Cleared before the result is reported, so the module can ask for another check from inside
  // OnCheckSumResult without being refused.
  checkSumJob = nullptr;
  // The digest is compared as text: only a lowercase expected sum can match. A job without an
  // expected sum fails.
  const bool sumMatches = !job->expectedSum.IsEmpty() && job->computedSum == job->expectedSum;
  bool success = sumMatches;
  if (sumMatches && job->signatureOk == 0) {
    success = false;
    JVT_LOG(3) << "[CTQNAutoUpdataMgr::ValidateDownloadedPackage] refused " << job->filePath
               << ": signature check "
               << (job->signatureChecked != 0 ? "failed" : "not done");
    // Only a package with the right digest but no passed signature check is deleted here; after a
    // digest mismatch the file is left in place.
    const std::string path = AutoUpdateNarrow(job->filePath);
    ::unlink(path.c_str());
  }
  JVT_LOG(1) << "[CTQNAutoUpdataMgr::ValidateDownloadedPackage] File:" << job->filePath
             << " Input Sum:" << job->expectedSum << " Out Sum:" << job->computedSum
             << " success:" << (success ? 1 : 0);
  if (autoUpgradeApi != nullptr) {
    autoUpgradeApi->OnCheckSumResult(job->filePath, job->expectedSum, success ? 1 : 0);
  }
  delete job;
}

// ---- results from the web-service module ----

void CTQNAutoUpdataMgr::OnDownloadFileResult(const Jvt::CStringW& requestId,
                                             const Jvt::CStringW& localPath, int32_t result) {
  if (requestId.IsEmpty() || requestId != downloadRequestId || autoUpgradeApi == nullptr) return;
  // Emptied before the module is told, because it may start the next download inside that call and
  // AU_DownloadFile then stores a new id. It also makes a second report for the same id fall
  // through.
  downloadRequestId.Empty();
  autoUpgradeApi->OnDownloadFinished(localPath, result == 0 ? 1 : 0);
}

void CTQNAutoUpdataMgr::OnReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                                      const KV_webservice::ReleaseNoteRecord* record) {
  // Each check passes releaseNoteRequestId to be filled again, so an answer to a superseded
  // request is ignored.
  if (requestId.IsEmpty() || requestId != releaseNoteRequestId || autoUpgradeApi == nullptr) {
    return;
  }
  if (record == nullptr) {
    // No record is reported as a failure with empty texts, whatever `success` says, so the module
    // still gets an answer.
    autoUpgradeApi->OnReleaseNote(Jvt::CStringW(), Jvt::CStringW(), 0);
    return;
  }
  autoUpgradeApi->OnReleaseNote(record->autoUpdateInfo, record->note, success);
}

int CTQNAUWebServiceSink::SinkDownloadFileResult(const Jvt::CStringW& requestId,
                                                 const Jvt::CStringW& localPath, int32_t result) {
  // Both download callbacks of this sink end in the same manager method, where the id test lets a
  // result through once.
  mgr_->OnDownloadFileResult(requestId, localPath, result);
  return 0;
}

int CTQNAUWebServiceSink::SinkGetReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                                             const KV_webservice::ReleaseNoteRecord* record) {
  mgr_->OnReleaseNote(requestId, success, record);
  return 0;
}

void CTQNAUWebServiceSink::OnDownloadResult(const Jvt::CStringW& requestId, int result,
                                            const Jvt::CStringW& localPath) {
  // Result and path arrive in the opposite order from SinkDownloadFileResult and are swapped here.
  mgr_->OnDownloadFileResult(requestId, localPath, result);
}

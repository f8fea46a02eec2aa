#include "outside/autoupgrade/autoupgrade.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace outside::autoupgrade {

namespace {

std::string N(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()).GetString(); }

// True when path names something strictly inside root (after normalising both).
bool Inside(const std::string& root, const std::string& path) {
  if (root.empty() || path.empty()) return false;
  const std::filesystem::path r = std::filesystem::path(root).lexically_normal();
  const std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  auto ri = r.begin(), pi = p.begin();
  for (; ri != r.end() && !ri->empty(); ++ri, ++pi) {
    if (pi == p.end() || *ri != *pi) return false;
  }
  return pi != p.end() && !pi->empty();
}

}  // namespace

AutoUpgrade::AutoUpgrade(std::string root) : root_(std::move(root)) {}

std::vector<std::string> AutoUpgrade::Calls() const {
  std::lock_guard<std::mutex> g(mu_);
  return calls_;
}

std::vector<std::string> AutoUpgrade::ToInstall() const {
  std::lock_guard<std::mutex> g(mu_);
  return to_install_;
}

std::string AutoUpgrade::WorkingDir() const { return root_ + "/work-" + N(script_.version); }

void AutoUpgrade::Record(const std::string& call) {
  {
    std::lock_guard<std::mutex> g(mu_);
    calls_.push_back(call);
  }
  if (observer_) observer_(call);
}

void* AutoUpgrade::QueryInterfaceByClassID(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, TQN_autoupgrade::kAutoUpgradeClassId) != 0) {
    return nullptr;
  }
  return static_cast<TQN_autoupgrade::IKVAutoUpgradeAPI*>(this);
}

int AutoUpgrade::RegisterSink(TQN_autoupgrade::IKVAutoUpgradeSink* sink, int32_t value) {
  Record("RegisterSink(" + std::to_string(value) + ")");
  sink_ = sink;
  return 1;
}

int AutoUpgrade::OnReleaseNote(const Jvt::CStringW& autoUpdateInfo,
                               const Jvt::CStringW& releaseNote, int32_t success) {
  Record("OnReleaseNote(" + N(autoUpdateInfo) + "|" + N(releaseNote) + "|" +
         std::to_string(success) + ")");
  if (sink_ == nullptr) return 0;
  if (success == 0 || script_.answer == script::release::failed) {
    sink_->AU_CheckFailed(L"release note", success == 0 ? 1 : script_.fail_reason);
    return 1;
  }
  if (script_.answer == script::release::none) {
    sink_->AU_NoNewVersion();
    return 1;
  }
  sink_->AU_NewVersionFound(script_.version, script_.description, script_.check_sum, script_.url,
                            script_.package_name, script_.force);
  std::error_code ec;
  std::filesystem::create_directories(WorkingDir(), ec);
  const std::string target = WorkingDir() + "/" + N(script_.package_name);
  sink_->AU_DownloadFile(script_.phase, script_.url, Jvt::UTF8ToWide(target));
  return 1;
}

int AutoUpgrade::OnDownloadFinished(const Jvt::CStringW& localPath, int32_t success) {
  Record("OnDownloadFinished(" + N(localPath) + "|" + std::to_string(success) + ")");
  if (sink_ == nullptr) return 0;
  if (success == 0) {
    sink_->AU_CheckFailed(localPath, 3);
    return 1;
  }
  if (sink_->AU_CheckFileWithCheckSum(localPath, script_.check_sum) == 0) {
    Record("CheckRefused");
  }
  return 1;
}

int AutoUpgrade::OnCheckSumResult(const Jvt::CStringW& filePath, const Jvt::CStringW& expectedSum,
                                  int32_t success) {
  Record("OnCheckSumResult(" + N(filePath) + "|" + N(expectedSum) + "|" +
         std::to_string(success) + ")");
  if (sink_ == nullptr) return 0;
  if (success == 0) {
    sink_->AU_CheckFailed(filePath, 2);
    return 1;
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    to_install_.push_back(N(filePath));
  }
  sink_->AU_NewVersionAvaiable(script_.version, script_.description,
                               Jvt::UTF8ToWide(WorkingDir()), script_.force);
  return 1;
}

bool AutoUpgrade::EraseWorkingDir(const Jvt::CStringW& path) {
  const std::string p = N(path);
  Record("EraseWorkingDir(" + p + ")");
  if (script_.erase_fails || !Inside(root_, p)) return false;
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  return !ec;
}

int AutoUpgrade::IsNextDownloadSplit() {
  Record("IsNextDownloadSplit");
  return script_.split;
}

}  // namespace outside::autoupgrade

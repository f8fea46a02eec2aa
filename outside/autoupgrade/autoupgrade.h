// A SIMULATION of the outside auto-upgrade module, for tests: it makes no version decisions of
// its own and installs nothing. A script says what the service's release-note answer means
// (a version found, none, or a failure), which downloads to ask for (phase, split answer) and
// which sum the package must have; the module then drives the client's sink as the real module
// would. It erases working directories only inside the folder it was given, and records the
// package it would install.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "outside/autoupgrade/autoupgrade_api.h"
#include "outside/jvt/message_queue.h"

namespace outside::autoupgrade {

struct script {
  enum class release : int { found, none, failed };
  release answer = release::found;
  int fail_reason = 0;            // the AU_CheckFailed reason of a failed answer
  Jvt::CStringW version = L"9.9.9.9";
  Jvt::CStringW description = L"new features";
  Jvt::CStringW check_sum;        // the package's expected sum
  Jvt::CStringW url;              // where the package is downloaded from
  Jvt::CStringW package_name = L"package.exe";
  int32_t force = 0;
  int32_t phase = 0;              // the phase of the package download
  int split = 0;                  // the answer of IsNextDownloadSplit
  bool erase_fails = false;
};

class AutoUpgrade final : public Jvt::IJvtMessageQueueClient,
                          public TQN_autoupgrade::IKVAutoUpgradeAPI {
 public:
  // Working directories are made and erased only inside `root`.
  explicit AutoUpgrade(std::string root);

  // Sees every call as it is recorded (the room program prints them).
  using observer_fn = std::function<void(const std::string& call)>;
  void SetObserver(observer_fn observer) { observer_ = std::move(observer); }

  script& Script() { return script_; }
  // Every call, in order ("Op(args)").
  std::vector<std::string> Calls() const;
  // The packages it would install (one per success).
  std::vector<std::string> ToInstall() const;
  // The working directory of the scripted version.
  std::string WorkingDir() const;
  TQN_autoupgrade::IKVAutoUpgradeSink* Sink() const { return sink_; }

  // IJvtMessageQueueClient
  void AsyncMessageReceived(const char*, void*, void*) override {}
  int SyncMessageReceived(const char*, void*, const Jvt::JvtMQ_Msg*, void*) override { return 0; }
  const char* GetModuleID() override { return TQN_autoupgrade::kAutoUpgradeModuleId; }
  void* QueryInterfaceByClassID(const char* class_id) override;

  // IKVAutoUpgradeAPI
  int RegisterSink(TQN_autoupgrade::IKVAutoUpgradeSink* sink, int32_t value) override;
  int OnReleaseNote(const Jvt::CStringW& autoUpdateInfo, const Jvt::CStringW& releaseNote,
                    int32_t success) override;
  int OnDownloadFinished(const Jvt::CStringW& localPath, int32_t success) override;
  int OnCheckSumResult(const Jvt::CStringW& filePath, const Jvt::CStringW& expectedSum,
                       int32_t success) override;
  bool EraseWorkingDir(const Jvt::CStringW& path) override;
  int IsNextDownloadSplit() override;

 private:
  void Record(const std::string& call);

  const std::string root_;
  script script_;
  TQN_autoupgrade::IKVAutoUpgradeSink* sink_ = nullptr;
  observer_fn observer_;
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::string> to_install_;
};

}  // namespace outside::autoupgrade

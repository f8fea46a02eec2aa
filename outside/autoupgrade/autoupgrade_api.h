// The auto-upgrade module's interfaces: the API object the room client looks up by its module
// and class identifiers, and the sink through which the module drives the client's update
// manager. Slots are in table order.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace TQN_autoupgrade {

inline constexpr char kAutoUpgradeModuleId[] = "com.ruvevu.module.AutoUpgrade";
inline constexpr char kAutoUpgradeClassId[] = "ruvevu.class.IKVAutoUpgradeAPI";

class IKVAutoUpgradeSink {
 public:
  // 0: a version was announced; 1 when taken.
  virtual int AU_NewVersionFound(const Jvt::CStringW& version, const Jvt::CStringW& description,
                                 const Jvt::CStringW& checkSum, const Jvt::CStringW& url,
                                 const Jvt::CStringW& packageName, int32_t force) = 0;
  // 1: a package is prepared in the working path; 1 when taken.
  virtual int AU_NewVersionAvaiable(const Jvt::CStringW& version, const Jvt::CStringW& releaseNote,
                                    const Jvt::CStringW& workingPath, int32_t force) = 0;
  // 2: download text1 (the URL) to text2 (the local path); phase 0 first, 1 second.
  virtual int AU_DownloadFile(int32_t phase, const Jvt::CStringW& text1,
                              const Jvt::CStringW& text2) = 0;
  // 3: check the file against the expected sum; 1 when a check job was made.
  virtual int AU_CheckFileWithCheckSum(const Jvt::CStringW& filePath,
                                       const Jvt::CStringW& expectedSum) = 0;
  // 4: the check failed for the reason (0 to 4 are reported with the detail).
  virtual int AU_CheckFailed(const Jvt::CStringW& detail, int32_t reason) = 0;
  // 5: the service knows no newer version.
  virtual int AU_NoNewVersion() = 0;
  // 6: asks for a check (force ignores the check state); 1 when the request went out.
  virtual int AU_CheckNewVersion(int32_t force, int32_t requestFlag) = 0;

 protected:
  ~IKVAutoUpgradeSink() = default;
};

class IKVAutoUpgradeAPI {
 public:
  // 0: registers the sink (with 1).
  virtual int RegisterSink(IKVAutoUpgradeSink* sink, int32_t value) = 0;
  // 1: the release-note answer: automatic-update information, release note, success.
  virtual int OnReleaseNote(const Jvt::CStringW& autoUpdateInfo, const Jvt::CStringW& releaseNote,
                            int32_t success) = 0;
  // 2: a download the module asked for ended.
  virtual int OnDownloadFinished(const Jvt::CStringW& localPath, int32_t success) = 0;
  // 3: a checksum job ended.
  virtual int OnCheckSumResult(const Jvt::CStringW& filePath, const Jvt::CStringW& expectedSum,
                               int32_t success) = 0;
  // 4: erases a working directory; true on success.
  virtual bool EraseWorkingDir(const Jvt::CStringW& path) = 0;
  // 5: whether the progress of the next download is split with a second one.
  virtual int IsNextDownloadSplit() = 0;

 protected:
  ~IKVAutoUpgradeAPI() = default;
};

}  // namespace TQN_autoupgrade

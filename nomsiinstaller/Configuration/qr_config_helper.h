// The room's Windows settings (lock screen, power plan and time-outs, hibernation, password on
// wake-up, automatic log-on, and the policy settings) with their saved previous values: each
// setter given the save flag first records the value Windows had, once (the first save wins),
// in "OldValues" of the install-option file, and RestoreSystemConfig puts them all back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/winsys/winsys.h"

using PowerScheme = plat::winsys::guid_t;

// A scheme as text: lower-case "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", no braces.
std::wstring PowerSchemeText(const PowerScheme& scheme);
// The text read back (braced and parsed as a class identifier); false for anything else.
bool PowerSchemeFromText(const std::wstring& text, PowerScheme* out);

class CQRConfigHelper {
 public:
  virtual ~CQRConfigHelper() = default;
  static CQRConfigHelper& GetInstance();

  void ClearInstallConfigIfNeed();

  bool EnableAutoLockScreen(int seconds, bool bSaveRestorePoint);
  bool SetHighPerfermanceMode(const PowerScheme& scheme, bool bSaveRestorePoint);
  bool EnableHibernation(bool enable, bool bSaveRestorePoint);
  // scheme null: the active scheme.
  bool EnableReloginOnWakeup(uint32_t value, const PowerScheme* scheme, bool bSaveRestorePoint);
  bool SetTurnOffDisplayAfterSeconds(uint32_t seconds, const PowerScheme* scheme, bool bSaveRestorePoint);
  bool SetPutComputerSleepAfterSeconds(uint32_t seconds, const PowerScheme* scheme, bool bSaveRestorePoint);
  int EnableOSAutoLogon(const wchar_t* user, const wchar_t* password, const wchar_t* domain, bool enable,
                        bool bSaveRestorePoint);
  bool EnableCortana(bool enable, bool bSaveRestorePoint);
  bool EnablePushNotification(bool enable, const wchar_t* sid);
  bool EnableWindowsAutoUpdate(bool enable);

  bool GetPowercfgPath(wchar_t* path, size_t capacity);
  bool GetActivePowerPlan(std::wstring* text);
  // The AC value of the scheme (null: the active one), -1 when it cannot be read.
  int64_t GetReloginOnWakeup(const PowerScheme* scheme);
  int64_t GetTurnOffDisplayAfterSeconds(const PowerScheme* scheme);
  int64_t GetPutComputerSleepAfterSeconds(const PowerScheme* scheme);

  bool RestoreAutoLockScreen();
  bool RestoreReloginOnWakeup();
  bool RestoreOSAutoLogon();
  bool RestoreCortana();
  bool RestoreHibernation();
  bool RestoreTurnOffDisplayAfterSeconds();
  bool RestorePutComputerSleepAfterSeconds();
  bool RestorePushNotification();
  bool RestoreWindowsAutoUpdate();
  bool RestorePowerPlan();
  // Every restore, the power plan last, so the scheme-bound values go back into the scheme they
  // were changed in before the earlier scheme is active again.
  void RestoreSystemConfig();

 protected:
  CQRConfigHelper() = default;
};

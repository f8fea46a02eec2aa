// The room settings kept as policies: no notifications, no Cortana, no automatic Windows
// Update. Each is written into the local group policy object and straight into the registry
// value the policy produces; the value before the first change is saved in the install-option
// file and restored at uninstall.
#pragma once

#include <cstdint>
#include <vector>

// One value a policy change writes or (value below 0) deletes, with the two lines its key's
// creation logs.
struct PolicyValue {
  const wchar_t* path;
  const wchar_t* name;
  int64_t value;
  const char* missing_line;
  const char* create_failed_line;
};

// Runs one change through the local group policy object's section (user 1, machine 2) and saves
// it. False when the object could not be opened, its section not had or a key not created: the
// operation then stops before its direct writes. True otherwise, also when the object could
// not be created (the direct writes go on).
bool ChangeGroupPolicy(const char* tag, uint32_t section, const std::vector<PolicyValue>& values);

// sid null (or empty) means none: the policy's user section and HKEY_CURRENT_USER.
bool EnablePushNotification(bool enable, const wchar_t* sid, bool save);
bool RestorePushNotification();
// mode 0 disables, 1 enables, 2 enables and removes the policy value.
bool EnableWindowsAutoUpdate(int mode, bool save);
bool RestoreWindowsAutoUpdate();

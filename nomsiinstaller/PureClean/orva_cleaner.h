// Cleanup of older installations in every user profile, and the standalone cleaner that also
// stops the product's programs and removes the product family's installer packages.
#pragma once

#include <string>
#include <vector>

#include "nomsiinstaller/PureClean/impersonation.h"
#include "nomsiinstaller/PureClean/user_profile.h"

namespace orva_cleaner {

// One profile's cleanup, run on an impersonation worker as the profile's user.
class CleanJob : public qImpersonation::IJob {
 public:
  CleanJob(CPerUserCleaner* cleaner, installer::CUserProfile* profile, bool keep_data)
      : cleaner_(cleaner), profile_(profile), keep_data_(keep_data) {}
  ~CleanJob() override = default;
  bool ShouldRun(bool impersonated) override { return impersonated; }
  void Run() override;
  void AfterRun() override {}
  bool result() const { return result_; }

 private:
  CPerUserCleaner* cleaner_;
  installer::CUserProfile* profile_;
  bool keep_data_;
  bool result_ = false;
};

// Empties folder\Larkel (keeping its "data" subfolder when asked); the folder itself stays.
bool CleanOrvaFolder(const std::wstring& folder, bool keep_data);
// Removes a folder tree, by the shell and else entry by entry.
bool CleanFolder(const wchar_t* path);
// Whether the elevated pass may clean folder\Larkel of the profile's user: not through a link,
// and outside his profile only when he owns it. Logs a refusal.
bool OrvaFolderIsContained(const installer::CUserProfile& profile, const std::wstring& folder);

class IMSICleaner {
 public:
  virtual ~IMSICleaner() = default;
  virtual bool CollectProducts(bool keep_outlook, bool keep_lync, bool keep_notes) = 0;
  virtual bool UninstallMSI() = 0;
};

class CMSICleaner : public IMSICleaner {
 public:
  bool CollectProducts(bool keep_outlook, bool keep_lync, bool keep_notes) override;
  bool UninstallMSI() override;
  const std::vector<std::string>& products() const { return products_; }

 private:
  void Collect(const char* upgrade_code);
  std::vector<std::string> products_;
};

// The process's one MSI cleaner, made on first use; null when it cannot be made.
IMSICleaner* GetMSICleaner();
void ReleaseMSICleaner();

}  // namespace orva_cleaner

// The standalone cleanup sequence: stop the programs, remove the packages, clean every profile.
class OrvaCleanerInstance {
 public:
  OrvaCleanerInstance() = default;
  ~OrvaCleanerInstance() = default;
  void InitWith(const wchar_t* command_line);
  bool DoClean();

  bool keep_lync_plugin() const { return keep_lync_plugin_; }
  bool keep_outlook_plugin() const { return keep_outlook_plugin_; }
  bool keep_notes_plugin() const { return keep_notes_plugin_; }
  bool keep_data() const { return keep_data_; }

 private:
  bool keep_lync_plugin_ = false;
  bool keep_outlook_plugin_ = false;
  bool keep_notes_plugin_ = false;
  bool keep_data_ = false;
  orva_cleaner::CPerUserCleaner per_user_cleaner_;
};

bool KillOrvaProcesses();
bool ForEachProcess(bool (*callback)(const plat::winsys::process_entry32w& entry));
bool FindOneProcess(const plat::winsys::process_entry32w& entry);
bool KillAppAsAdmin(uint32_t pid);

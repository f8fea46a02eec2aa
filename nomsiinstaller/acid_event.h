// The installer's reversible operations: one file, registry or shortcut job of the install
// manifest as an object that can be done, undone (where that needs no stored state) and that says
// whether its failure may be ignored. Operations never make backups; removals are not undone.
#pragma once

#include <string>

#include "nomsiinstaller/manifest.h"

namespace installer {

class IOrvaACIDEvent {
 public:
  virtual ~IOrvaACIDEvent() = default;
  // Performs the operation; errorCode becomes 0 on success, the failure's code otherwise.
  virtual bool Do(int& errorCode) = 0;
  virtual void Undo() = 0;
  virtual bool IsOptional() = 0;
};

class COrvaFileOpEvent : public IOrvaACIDEvent {
 public:
  enum Op { kNone = 0, kAdd = 1, kRemove = 2, kMove = 3, kAddDir = 4, kRemoveDir = 5 };
  void SetJob(const FileJob& job) { m_job = job; }
  const FileJob& Job() const { return m_job; }
  bool Do(int& errorCode) override;
  void Undo() override;
  bool IsOptional() override { return m_job.optional != 0; }

 private:
  FileJob m_job{};
};

class COrvaRegistryOpEvent : public IOrvaACIDEvent {
 public:
  enum Op { kNone = 0, kAddDir = 1, kAddKey = 2, kRemoveDir = 3, kRemoveKey = 4 };
  void SetJob(const RegJob& job) { m_job = job; }
  const RegJob& Job() const { return m_job; }
  bool Do(int& errorCode) override;
  void Undo() override;
  bool IsOptional() override { return true; }

 private:
  int AddDir();
  int AddKey();
  int RemoveDir();
  int RemoveKey();
  RegJob m_job{};
};

class COrvaShortCutOpEvent : public IOrvaACIDEvent {
 public:
  enum Op { kNone = 0, kAdd = 1, kRemove = 2, kAddDir = 3, kRemoveDir = 4 };
  COrvaShortCutOpEvent() { m_job.showMode = 0; }
  void SetJob(const ShortCutJob& job) { m_job = job; }
  const ShortCutJob& Job() const { return m_job; }
  bool Do(int& errorCode) override;
  void Undo() override {}
  bool IsOptional() override { return true; }

 private:
  ShortCutJob m_job{};
};

// Removes the product's desktop shortcut and start-menu folder of one user (the folders without
// a trailing backslash); true when both removals succeeded or were ignored.
bool RemoveOrvaShortCuts(const std::wstring& desktopFolder, const std::wstring& programsFolder);

}  // namespace installer

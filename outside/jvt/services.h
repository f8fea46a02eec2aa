// Small services of the host library: GUIDs, special folders and files, the command line,
// process start, versions, identity, threads and locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace plat::process {
class process;
}  // namespace plat::process

namespace Jvt {

// A new random (version 4) GUID as braced upper-case text, "{8-4-4-4-12}".
class JvtGUID {
 public:
  JvtGUID();
  const CStringW& GetStr() const { return text_; }

 private:
  CStringW text_;
};

// Folders and file names. Windows names given by callers are split at '\\'; a name with a ".."
// component is refused (empty result / false).
class CFileName {
 public:
  enum special_folder { kAppData = 0, kDocuments = 5, kLogHome = 6, kDesktop = 9 };
  // A file name held as a copy of the caller's text.
  CFileName() = default;
  explicit CFileName(const wchar_t* name) : name_(name) {}
  const CStringW& GetName() const { return name_; }
  // The program's folder.
  static CStringW GetModuleFolder();
  // 0 the app-data root, 5 the documents folder (the avatar caches live there), 6 the log
  // home (tqn::log_directory()), 9 the desktop; empty for any other number.
  static CStringW GetSpecialFolder(int which);
  // base joined with a relative name; empty when the name holds "..".
  static CStringW Join(const wchar_t* base, const wchar_t* relative);
  // Whether the disk that holds the path's folder has at least `size` bytes free for this
  // user (the nearest existing folder above the path is measured); false for a path with ".."
  // or when no folder above it exists.
  static bool HasEnoughDiskSpace(const wchar_t* path, uint64_t size);
  // "qcacert.pem" in the library's data folder, written from plat::trust's roots on first use.
  static CStringW GetAppPubCertPath();

 private:
  CStringW name_;
};

// A file opened by path (Windows or native form; ".." refused).
class CFile {
 public:
  enum mode { kRead = 1, kWrite = 2, kCreate = 4, kTruncate = 8, kAppend = 16 };
  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  bool Open(const wchar_t* path, int mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int64_t Read(void* buffer, size_t size);
  int64_t Write(const void* data, size_t size);
  int64_t GetLength() const;
  bool Seek(int64_t offset);
  // Deletes a file (never a folder) by path, Windows or native form (".." refused); true when
  // it was deleted.
  static bool Delete(const wchar_t* path);

 private:
  int fd_ = -1;
};

// Removes a folder and everything in it without following symbolic links (a link is removed,
// never its target) and without leaving the folder. True when it is gone.
bool jvt_fs_rmdirs(const wchar_t* path);

// The vCard file of an id: one file name inside "<data>/vcards/<login type>" ('/', '\\',
// "..", NUL and control characters percent-encoded, so any id stays inside the folder).
bool QMGetVCardFileName(int login_type, const wchar_t* user_id, int reserved, CStringW* path);

// A command line of "--name=value" switches (also "-name=value", "--name" and "/name").
class CommandLine {
 public:
  CommandLine() = default;
  // argv form (the program first).
  CommandLine(int argc, const char* const* argv);
  // A text; the program part may be missing.
  static CommandLine FromString(const wchar_t* text);
  // The process's own command line (set by the host's main through Init, else /proc).
  static const CommandLine* ForCurrentProcess();
  static void Init(int argc, const char* const* argv);

  bool HasSwitch(const char* name) const;
  std::string GetSwitchValueASCII(const char* name) const;
  CStringW GetSwitchValueNative(const char* name) const;
  const std::vector<std::string>& GetArgs() const { return args_; }
  // The switches in their order (names folded to lower case), as (name, value).
  const std::vector<std::pair<std::string, std::string>>& GetSwitches() const { return switches_; }

 private:
  void Parse(const std::vector<std::string>& words, bool has_program);
  // With "--secrets-fd": the block read once per process (then the descriptor is closed) and
  // its "url" and "qak" added as if given.
  void MergeSecrets();
  std::vector<std::pair<std::string, std::string>> switches_;
  std::vector<std::string> args_;
  std::string program_;
};

// Starts a room-application process (the program and its arguments, no shell) through
// plat::process; the pid, or 0 on failure.
int32_t StartRoomProcess(const wchar_t* program, const std::vector<CStringW>& args);

// Secrets for a further room process (access keys, action URLs with tokens) travel through an
// inherited pipe named by "--secrets-fd=N", never on the command line every local user can
// read. The block: u32 (little-endian) length of the body, then per item a u32 name length,
// the name, a u32 value length and the value. Empty when the block would exceed
// kMaxSecretsBlock (it is written whole before the child starts, so it must fit the pipe).
constexpr size_t kMaxSecretsBlock = 16384;
using SecretItems = std::vector<std::pair<std::string, std::string>>;
std::string EncodeSecretsBlock(const SecretItems& items);
// false for a malformed block (short, longer, lengths past its end).
bool DecodeSecretsBlock(std::string_view block, SecretItems* out);
// Starts this program again (with the current "--parlane" switch, then args and
// "--secrets-fd=N"); the secrets are written and the pipe's write end closed before the start.
// The pid, or 0 when the block is too large or the start failed.
int32_t StartRoomProcessWithSecrets(const std::vector<CStringW>& args, const SecretItems& secrets);
// Starts any program (argv with the program first; no shell) with the secrets in a pipe named
// by "--secrets-fd=N" after its arguments, written whole and closed before the start. The
// process, or null with *error (E2BIG when the block is too large, else the start's errno).
std::unique_ptr<plat::process::process> SpawnWithSecrets(const std::string& path,
                                                         std::vector<std::string> argv,
                                                         const SecretItems& secrets, int* error);
// Tests start a probe instead of this program (empty: this program).
void SetRoomProgramForTesting(const std::string& path);

// Counts the meeting processes started normally (not through the capture service); the count
// is what the host keeps of it here.
void OrvaVideoProcess_NormalStart();
int32_t OrvaVideoProcessNormalStarts();

// Marks in the application properties that the meeting process ended as it should ("OrvaChat",
// "videoprocess.exit.state" = "0"), so the next start does not treat its end as a crash.
void OrvaVideoProcess_ExitCorrectly();

// The tracking code of the current meeting join: the "tid" a web join brought, which the
// post-meeting page carries back. One per process, empty until set; any thread.
CStringW GetOrvaJoinMeetingTrackingCode();
void UpdateOrvaJoinMeetingTrackingCode(const CStringW& code);

// "4.5.5375.1116" (shared with the installer).
CStringW GetCurrentVersion();
// True when a is newer than b (dotted numbers compared part by part; missing parts are 0).
bool IsNewerVersion(const wchar_t* a, const wchar_t* b);

// The user's security identifier as text ("S-1-5-21-..." built from the uid).
CStringW GetUserSID();
// The MAC address of the first non-loopback adapter as "AA-BB-CC-DD-EE-FF"; empty when none.
CStringW GetMacAddress();

// "audio:video", each decimal 0-63; false (and both 0) otherwise.
bool ParseCustomDSCPValue(const wchar_t* text, int* audio, int* video);

// The log service's channel for a started process (kind 4: a further room process): recorded
// with its kind; false for pid 0. OpenedLogChannels lists them (pid, kind), oldest first.
bool OpenLogChannelForProcess(int32_t pid, int32_t kind);
std::vector<std::pair<int32_t, int32_t>> OpenedLogChannels();

// A log channel for a started process: it records the lines it is given.
class CLogService {
 public:
  explicit CLogService(const wchar_t* name);
  void Log(const wchar_t* line);
  const std::vector<CStringW>& Lines() const { return lines_; }
  const CStringW& Name() const { return name_; }

 private:
  CStringW name_;
  std::vector<CStringW> lines_;
};

// Threads.
class IThread {
 public:
  virtual ~IThread() = default;
  virtual void Run() = 0;
};

class CThread {
 public:
  CThread();
  ~CThread();  // joins
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  // Starts body->Run() on a new plat::thread; false when running already or it cannot start.
  bool Create(IThread* body, const char* name = "jvt.thread");
  bool IsValid() const;
  bool Join(uint32_t timeout_ms = 0xFFFFFFFFu);
  static void Sleep(uint32_t ms);  // on plat::clock

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// A recursive critical section.
class CCritical {
 public:
  CCritical();
  ~CCritical();
  CCritical(const CCritical&) = delete;
  CCritical& operator=(const CCritical&) = delete;
  void Lock();
  void Unlock();
  // The standard lock names, so std::lock_guard holds it for a scope.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

class IJvtGDPRConfirmer {
 public:
  virtual ~IJvtGDPRConfirmer() = default;  // 0
  virtual void OnUserAgreeGDPR() = 0;      // 1
  virtual void OnUserDisagreeGDPR() = 0;   // 2
};

// A TLS certificate item of the verification callbacks (narrow texts).
struct TLSCertItem {
  std::string sn;       // serial number
  std::string fp;       // fingerprint
  std::string cafp;     // issuer's fingerprint
  std::string dns;      // DNS names
  std::string issuer;
  std::string reqId;    // the request that met it
  std::string subject;
};

}  // namespace Jvt

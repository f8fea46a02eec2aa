// The capture-service library ("DwxShare.dll", a module of the installation's own folder): it
// can start a program with administrator rights without a consent prompt. Its one export,
// "dwx_create_helper", hands out the helper; the helper gives the service, the service its
// process launcher. The objects belong to the library and live while it is loaded.
#pragma once

#include <cstdint>

class IDwxProcessLauncher {
 public:
  // Starts the program with the command-line text (the program first): 0 with the new process
  // id in *processId, non-zero on failure. elevated is 1 for a start with administrator rights;
  // the two flags and the reserved value are 0.
  virtual int32_t StartProcess(const wchar_t* programPath, const wchar_t* commandLine,
                               int32_t elevated, int32_t flags1, int32_t flags2,
                               uint32_t* processId, int32_t reserved) = 0;

 protected:
  ~IDwxProcessLauncher() = default;
};

class IDwxService {
 public:
  // Null when the service cannot start programs.
  virtual IDwxProcessLauncher* GetProcessLauncher() = 0;

 protected:
  ~IDwxService() = default;
};

// The installer's side of the service: installs, removes and describes the capture service.
// Slots before the ones used here are the library's own and are never called.
class IDwxInstallService {
 public:
  virtual void Reserved0() = 0;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  // 0 done, else the library's error code.
  virtual int32_t Install() = 0;
  virtual int32_t Remove() = 0;
  // 0 with the service's state word in *state (bit 0x4: the service can be installed).
  virtual int32_t QueryState(uint32_t* state) = 0;

 protected:
  ~IDwxInstallService() = default;
};

class IDwxHelper {
 public:
  // 0 with the service (which may still be null), non-zero when the service is not available.
  virtual int32_t GetService(IDwxService** out) = 0;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  // 0 with the install service in *out, else the library's error code.
  virtual int32_t GetInstallService(IDwxInstallService** out) = 0;

 protected:
  ~IDwxHelper() = default;
};

// The export's type: sets *out to the helper (null when the library cannot give one).
extern "C" {
typedef void (*dwx_create_helper_fn)(IDwxHelper** out);
}

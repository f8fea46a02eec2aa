// CAB install packages: the extractor that drives the cabinet library's FDI calls through its
// callbacks, and the package helper the product installer calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "platform/cabinet/cabinet.h"

namespace plat::module {
struct module_t;
}

namespace Cabinet {

// Codes of the extractor itself (FDI's own are 0 to 11).
enum {
  ERR_LOAD_CABINET_DLL = 1000,
  ERR_LOAD_WININET_DLL = 1001,
  ERR_INVALID_PARAMETERS = 1002,
  ERR_READ_CAB_FILE = 1003,
  ERR_OPEN_RESOURCE = 1004,
  ERR_PATH_TOO_LONG = 1005,
  ERR_INTERNET = 1006,
  ERR_NOT_ENCRYPTED = 1007,
  ERR_ENCRYPTED = 1008,
  ERR_FILE_LONGER = 1009,
  ERR_OFFLINE = 1010,
  ERR_DIFFERENT_THREAD = 1011,
  ERR_ONE_INSTANCE_PER_THREAD = 1012,
};

// The text of an FDI or extractor code.
const char* ErrorText(int code);

class CExtract {
 public:
  struct kCabinetFileInfo {
    std::wstring sPath;        // name in the cabinet, '\' separated
    std::wstring sSubFolder;   // its folder part with the trailing '\' ("" when none)
    std::wstring sFile;        // its file name
    std::wstring sFullPath;    // the target path
    std::wstring sTargetFolder;
    int64_t nFileSize = 0;
    uint16_t nAttributes = 0;
    uint16_t nDate = 0;
    uint16_t nTime = 0;
  };
  struct kProgressInfo {
    std::wstring sFullPath;
    int64_t nWritten = 0;
    int64_t nFileSize = 0;
    float fPercent = 0;
  };
  struct kCabinetInfo {
    std::wstring sNextCabinet;
    std::wstring sNextDisk;
    std::wstring sPath;
    uint16_t nSetID = 0;
    uint16_t nCabinet = 0;
  };
  // The caller's event handlers; any may be null.
  struct kCallbacks {
    bool (*f_OnBeforeCopyFile)(kCabinetFileInfo* info, void* param) = nullptr;
    void (*f_OnAfterCopyFile)(const std::wstring& path, void* param) = nullptr;
    void (*f_OnProgressInfo)(kProgressInfo* info, void* param) = nullptr;
    void (*f_OnCabinetInfo)(kCabinetInfo* info, void* param) = nullptr;
    void (*f_OnNextCabinet)(kCabinetInfo* info, int fdi_error, void* param) = nullptr;
  };
  // The error record: the extractor's own code, a system error and FDI's record.
  struct kError {
    int nErrorCode = 0;
    uint32_t nSystemError = 0;
    plat::cabinet::erf_t kFdi;
    void Clear() { *this = kError(); }
    bool HasError() const { return nErrorCode || nSystemError || kFdi.error; }
    int Code() const { return nErrorCode ? nErrorCode : kFdi.oper; }
    uint32_t SystemError() const { return nSystemError ? nSystemError : static_cast<uint32_t>(kFdi.type); }
  };

  CExtract();
  virtual ~CExtract();
  CExtract(const CExtract&) = delete;
  CExtract& operator=(const CExtract&) = delete;

  // Slots: abort, then the five file callbacks.
  virtual void AbortOperation();
  virtual uint32_t OnRead(intptr_t hf, void* buffer, uint32_t count);
  virtual uint32_t OnWrite(intptr_t hf, void* buffer, uint32_t count);
  virtual int OnClose(intptr_t hf);
  virtual long OnSeek(intptr_t hf, long distance, int origin);
  virtual intptr_t OnOpen(const char* name, int flags, int mode);

  void SetCallbacks(const kCallbacks& callbacks) { m_kCallbacks = callbacks; }
  bool CreateFDIContext();
  bool IsCabinet(const std::wstring& path);
  bool ExtractFile(const std::wstring& cabinet, const std::wstring& dest, void* param);
  void CleanUp();

  const kError& GetError() const { return m_kError; }
  // The reported code's text, "%s\nError %d: %s" with a system error; "" without an error.
  std::string GetLastErrorText() const;

  // FDI's notification, reached through the thread slot.
  intptr_t OnNotify(plat::cabinet::notification_type type, plat::cabinet::notification* n);

 private:
  bool CheckThread();
  void ClearOutFile();
  bool TargetOf(const plat::cabinet::notification* n, kCabinetFileInfo* info);
  void Progress(bool force);

  std::thread::id m_idThread;
  plat::module::module_t* m_hCabinetDll = nullptr;
  plat::cabinet::FDICreate_fn m_pfnFDICreate = nullptr;
  plat::cabinet::FDICopy_fn m_pfnFDICopy = nullptr;
  plat::cabinet::FDIIsCabinet_fn m_pfnFDIIsCabinet = nullptr;
  plat::cabinet::FDIDestroy_fn m_pfnFDIDestroy = nullptr;
  plat::cabinet::hfdi m_hFDIContext = nullptr;
  kError m_kError;
  std::wstring m_sDestFolder;
  std::wstring m_sNextCabinet;
  std::wstring m_sLastFolder;  // the folder of the last file, known to exist
  // The output file in progress.
  intptr_t m_hOutFile = 0;
  std::wstring m_sOutPath;
  std::wstring m_sOutCabPath;
  int64_t m_nOutSize = 0;
  int64_t m_nOutWritten = 0;
  uint64_t m_nOutStart = 0;
  uint64_t m_nLastProgress = 0;
  uint32_t m_nCodePage = 1252;
  uint32_t m_nProgressInterval = 200;
  std::map<intptr_t, int64_t> m_handles;  // open handles and their positions
  kCallbacks m_kCallbacks;
  void* m_pParam = nullptr;
  bool m_bAbort = false;
};

}  // namespace Cabinet

// Result codes of ExtractCabFile.
enum {
  kCabOk = 0,
  kCabSetupFailed = 10082,
  kCabExtractFailed = 10083,
  kCabDiskFull = 10016,
};

class COrvaCabPackageHelper {
 public:
  int ExtractCabFile(const std::wstring& cabinet, const std::wstring& dest);
};

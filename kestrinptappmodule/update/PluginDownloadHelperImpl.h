// The desktop plug-ins' download helpers: each looks at most every 12 hours whether its plug-in
// is installed and in which version, asks the web service for the newest one, downloads its
// installer into a folder of its own and describes the download in "version.json" there.
// Installing it is not their business. UI thread only.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/update/PluginDownloadHelpers.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

// The plug-ins' registration identifiers (without braces): settings of section "DovenaChat"
// ("OutlookPlugin.clsid", "LyncPlugin.appid") in the application context, these by default.
inline constexpr const wchar_t kOutlookPluginClsidDefault[] = L"4F6A2C1E-8B3D-4C7A-9E15-2D7B6A9C3F01";
inline constexpr const wchar_t kLyncPluginAppIdDefault[] = L"9B2E5D47-1C6F-4A83-B0D2-7E4F1A6C8D95";

// What both helpers share: their fields and the version answer, download result and
// "version.json" steps. The plug-in specific parts (key, names, folder) are the subclasses'.
class CPluginDownloadState {
 public:
  virtual ~CPluginDownloadState() = default;

  Jvt::Time lastCheck;  // zero: never
  KV_webservice::IKVWebServiceAPI* webService = nullptr;
  Jvt::CStringW requestId;
  Jvt::CStringW version;
  Jvt::CStringW downloadUrl;
  Jvt::CStringW releaseNotes;
  Jvt::CStringW checkSum;  // nothing fills it: "version.json" gets the empty text

  // The "%d.%d.%d" product version of the installed plug-in's file, "0.0.0" when the key opens
  // but the file has no readable version, empty when the plug-in is not installed.
  virtual Jvt::CStringW GetInstalledVersion() const = 0;
  // The download folder (created when missing), ending with a separator; empty when it cannot
  // be made.
  virtual Jvt::CStringW GetDownloadFolder() const = 0;
  // "version.json"'s version when it is newer than the installed one and its installer exists.
  Jvt::CStringW GetDownloadedVersion() const;

 protected:
  // NeedCheck: 1 when the look is due and the plug-in installed.
  int32_t CheckDue(int64_t nowUs);
  bool Installed() const;
  virtual bool OpenPluginKey() const = 0;
  virtual int32_t Kind() const = 0;
  virtual const wchar_t* VersionKey() const = 0;
  virtual const char* Name() const = 0;
  void Request();
  int32_t OnVersion(const Jvt::CStringW& newest, const Jvt::CStringW& url,
                    const Jvt::CStringW& notes, const KV_webservice::VersionResultRecord* record,
                    int32_t failed);
  int32_t OnDownload(const Jvt::CStringW& id, int32_t result);
};

class COutlookPluginDownloadHelperImpl final : public COutlookPluginDownloadHelper,
                                               public CPluginDownloadState {
 public:
  void SetWebService(KV_webservice::IKVWebServiceAPI* ws) override { webService = ws; }
  int32_t NeedCheck(int64_t now) override { return CheckDue(now); }
  void RequestVersion() override { Request(); }
  int32_t HandleDownloadFileResponse(const Jvt::CStringW& id, int32_t result) override {
    return OnDownload(id, result);
  }
  int32_t HandleVersionResponse(const Jvt::CStringW& newest, const Jvt::CStringW& url,
                                const Jvt::CStringW& notes,
                                const KV_webservice::VersionResultRecord* record,
                                int32_t failed) override {
    return OnVersion(newest, url, notes, record, failed);
  }
  Jvt::CStringW GetInstalledVersion() const override;
  Jvt::CStringW GetDownloadFolder() const override;

 private:
  bool OpenPluginKey() const override;
  int32_t Kind() const override { return 2; }
  const wchar_t* VersionKey() const override { return L"OutlookPlugin.version"; }
  const char* Name() const override { return "COutlookPluginDownloadHelper"; }
};

class CLyncPluginDownloadHelperImpl final : public CLyncPluginDownloadHelper,
                                            public CPluginDownloadState {
 public:
  // NeedCheck and, when it answers 1, RequestVersion.
  int OnIdle() override;
  void SetWebService(KV_webservice::IKVWebServiceAPI* ws) override { webService = ws; }
  int32_t NeedCheck(int64_t now) { return CheckDue(now); }
  void RequestVersion() { Request(); }
  int32_t HandleDownloadFileResponse(const Jvt::CStringW& id, int32_t result) override {
    return OnDownload(id, result);
  }
  int32_t HandleVersionResponse(const Jvt::CStringW& newest, const Jvt::CStringW& url,
                                const Jvt::CStringW& notes,
                                const KV_webservice::VersionResultRecord* record,
                                int32_t failed) override {
    return OnVersion(newest, url, notes, record, failed);
  }
  Jvt::CStringW GetInstalledVersion() const override;
  Jvt::CStringW GetDownloadFolder() const override;

 private:
  bool OpenPluginKey() const override;
  int32_t Kind() const override { return 3; }
  const wchar_t* VersionKey() const override { return L"LyncPlugin.version"; }
  const char* Name() const override { return "CLyncPluginDownloadHelper"; }
};

// The desktop plug-ins' download helpers against the web-service stand-in, a private registry
// and the test's app-data folder: the 12-hour look, the version request, the download into the
// plug-in's folder from python's http.server and "version.json" (read back by Python), and the
// installer's signature.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/verify_signature_helper.h"
#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/tests/served_folder.h"
#include "kestrinptappmodule/update/PluginDownloadHelperImpl.h"
#include "kestrinptappmodule/update/PluginVersionCompare.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/webservice_sink.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/trust/trust.h"
#include "platform/trust/trust_fixtures.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

// The white-label suite's PE image with product version 5.4.3.2 (pso_version_test.cc).
std::string PsoVersionedImage(const std::string& name);

namespace {

namespace reg = plat::registry;
namespace fs = std::filesystem;
constexpr int64_t kSecond = 1000000;

std::string PluginsN(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

void SetString(reg::hive root, const std::string& path, const char* name, const std::string& value) {
  reg::key_t k;
  ASSERT_EQ(reg::create_key(root, path, reg::key_all_access, &k, nullptr), 0);
  const std::string bytes = plat::text::wide_to_utf16le(plat::text::utf8_to_wide(value)) +
                            std::string(2, '\0');
  ASSERT_EQ(reg::set_value(k, name, reg::reg_sz, bytes.data(), bytes.size()), 0);
}

std::string OutlookKey() {
  return std::string("CLSID\\{") + PluginsN(Jvt::CStringW(kOutlookPluginClsidDefault)) + "}\\InprocServer32";
}
std::string LyncKey(const char* product) {
  return std::string("SOFTWARE\\Microsoft\\") + product + "\\SessionManager\\Apps\\{" +
         PluginsN(Jvt::CStringW(kLyncPluginAppIdDefault)) + "}";
}

fs::path AppData() { return fs::path(PluginsN(Jvt::CFileName::GetSpecialFolder(0))); }

class PluginHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
    ws_ = std::make_unique<outside::websvc::WebService>();
    std::string why;
    files_ = &plat::trust::fixtures::make(
        plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
    ASSERT_FALSE(files_->dir.empty()) << why;
    ASSERT_TRUE(plat::trust::set_trusted_roots({files_->root_pem}, false));
    reg::delete_key(reg::hive::classes_root, "CLSID", reg::key_all_access);
    reg::delete_key(reg::hive::local_machine, "SOFTWARE\\Microsoft", reg::key_all_access);
    std::error_code ec;
    fs::remove_all(AppData() / "Orva Plugin", ec);
    fs::remove_all(AppData() / "Orva Outlook Plugin", ec);
    fs::remove_all(AppData() / "Orva Lync Plugin", ec);
  }
  void TearDown() override {
    if (app_ != nullptr) {
      ws_->UnregisterDownloadSink(&seen_);
      ws_->UnregisterSink(app_sink_.get());
      // The application object deletes its own helpers, not the test's.
      app_->m_outlookPluginHelper = own_outlook_;
      app_->m_lyncPluginHelper = own_lync_;
      app_.reset();
      app_sink_.reset();
    }
    ws_.reset();
    http_.reset();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
  }

  // Registers the calendar plug-in with its file (empty: the default value left out).
  void RegisterOutlook(const std::string& file) {
    if (file.empty()) {
      reg::key_t k;
      ASSERT_EQ(reg::create_key(reg::hive::classes_root, OutlookKey(), reg::key_all_access, &k,
                                nullptr), 0);
      return;
    }
    SetString(reg::hive::classes_root, OutlookKey(), "", file);
  }

  std::vector<std::string> Ops(const std::string& op) {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == op) out.push_back(c.args);
    }
    return out;
  }

  // Answers the helper's version request with the served installer's address.
  int32_t AnswerVersion(CPluginDownloadState* h, COutlookPluginDownloadHelper* outlook,
                        CLyncPluginDownloadHelper* lync, const std::string& version,
                        int32_t failed = 0) {
    KV_webservice::VersionResultRecord record;
    record.requestId = h->requestId;
    const Jvt::CStringW url = W(http_ != nullptr ? http_->Url("p.msi") : "http://127.0.0.1:9/p.msi");
    return outlook != nullptr
               ? outlook->HandleVersionResponse(W(version), url, L"notes \u00e9", &record, failed)
               : lync->HandleVersionResponse(W(version), url, L"notes \u00e9", &record, failed);
  }

  // The installers come from python's http.server on loopback: `file` is served as "p.msi".
  // Finished downloads reach the helpers the way they do in the room program: the module hands
  // them to the application object's result sink, which offers them to its plug-in helpers (here
  // the test's).
  void Serve(const std::string& file, COutlookPluginDownloadHelper* outlook,
             CLyncPluginDownloadHelper* lync) {
    if (http_ == nullptr) {
      http_ = std::make_unique<ptapp_test::ServedFolder>("plugin_served");
      ASSERT_TRUE(http_->ok());
      app_ = std::make_unique<ptapp_test::TestApp>(&factory_);
      own_outlook_ = app_->m_outlookPluginHelper;
      own_lync_ = app_->m_lyncPluginHelper;
      app_sink_ = std::make_unique<CKVPTWebServiceSink>();
      ASSERT_EQ(ws_->RegisterSink(app_sink_.get()), 1);
      ASSERT_EQ(ws_->RegisterDownloadSink(&seen_), 1);
    }
    app_->m_outlookPluginHelper = outlook;
    app_->m_lyncPluginHelper = lync;
    fs::copy_file(file, fs::path(http_->dir()) / "p.msi", fs::copy_options::overwrite_existing);
  }
  // Runs the UI loop until the download `id` was reported; its result. The module tells its
  // result sinks in the same pass of the loop as its download sinks.
  int Finished(const Jvt::CStringW& id) {
    const bool done = tqn::test::wait_until([&] {
      loop_->RunOnce(5);
      return seen_.results.count(PluginsN(id)) != 0;
    });
    return done ? seen_.results[PluginsN(id)] : -1;
  }

  // Notes which downloads the module finished, and how.
  struct Seen final : KV_webservice::IKVDownloadResultSink {
    void OnDownloadResult(const Jvt::CStringW& requestId, int result,
                          const Jvt::CStringW&) override {
      results[PluginsN(requestId)] = result;
    }
    std::map<std::string, int> results;
  };
  std::unique_ptr<ptapp_test::ServedFolder> http_;
  ptapp_test::RecordingFactory factory_;
  std::unique_ptr<ptapp_test::TestApp> app_;
  std::unique_ptr<CKVPTWebServiceSink> app_sink_;
  COutlookPluginDownloadHelper* own_outlook_ = nullptr;
  CLyncPluginDownloadHelper* own_lync_ = nullptr;
  Seen seen_;

  std::unique_ptr<Jvt::MessageLoop> loop_;
  std::unique_ptr<outside::websvc::WebService> ws_;
  const plat::trust::fixtures::files* files_ = nullptr;
};

TEST(PluginVersionCompare, ThreePiecesCompared) {
  EXPECT_EQ(CompareVersion(L"4.0.37702", L"4.0.37701.9"), 1);
  EXPECT_EQ(CompareVersion(L"4", L"4.0.0"), 0);
  EXPECT_EQ(CompareVersion(L"4.1", L"4.0.99999"), 1);
  EXPECT_EQ(CompareVersion(L"4.0.99999", L"4.1"), -1);
}

TEST_F(PluginHelperTest, LooksEveryTwelveHoursAlsoWhenThePluginIsMissing) {
  COutlookPluginDownloadHelperImpl outlook;
  const int64_t t0 = 1700000000LL * kSecond;
  EXPECT_EQ(outlook.NeedCheck(t0), 0);  // not installed, but the time is taken
  RegisterOutlook("");
  EXPECT_EQ(outlook.NeedCheck(t0 + 43199 * kSecond), 0);
  EXPECT_EQ(outlook.NeedCheck(t0 + 43200 * kSecond), 1);
  EXPECT_EQ(outlook.NeedCheck(t0 + (43200 + 43199) * kSecond), 0);
  EXPECT_EQ(outlook.NeedCheck(t0 + 2 * 43200 * kSecond), 1);
  // A clock set back looks at once.
  EXPECT_EQ(outlook.NeedCheck(t0), 1);

  // The chat client: the Office key first, then the older client's.
  CLyncPluginDownloadHelperImpl lync;
  EXPECT_EQ(lync.NeedCheck(t0), 0);
  SetString(reg::hive::local_machine, LyncKey("Communicator"), "ApplicationInstallPath", "/none");
  EXPECT_EQ(lync.NeedCheck(t0 + 43200 * kSecond), 1);
  EXPECT_EQ(lync.GetInstalledVersion(), L"0.0.0");  // no such file: no version
}

TEST_F(PluginHelperTest, InstalledVersionsAndFolders) {
  COutlookPluginDownloadHelperImpl outlook;
  EXPECT_TRUE(outlook.GetInstalledVersion().IsEmpty());
  EXPECT_EQ(PluginsN(outlook.GetDownloadFolder()), (AppData() / "Orva Outlook Plugin" / "CheckForUpdate" / "").string());
  RegisterOutlook("");  // a key without a file path
  EXPECT_EQ(outlook.GetInstalledVersion(), L"0.0.0");
  const std::string pe = PsoVersionedImage("plugin5432");
  RegisterOutlook(pe);
  EXPECT_EQ(outlook.GetInstalledVersion(), L"5.4.3");
  const fs::path folder = AppData() / "Orva Plugin" / "CheckForUpdate" / "";
  EXPECT_EQ(PluginsN(outlook.GetDownloadFolder()), folder.string());
  EXPECT_TRUE(fs::is_directory(folder));

  CLyncPluginDownloadHelperImpl lync;
  SetString(reg::hive::local_machine, LyncKey("Office\\15.0\\Lync"), "ApplicationInstallPath", pe);
  SetString(reg::hive::local_machine, LyncKey("Communicator"), "ApplicationInstallPath", "/none");
  EXPECT_EQ(lync.GetInstalledVersion(), L"5.4.3");
  EXPECT_EQ(PluginsN(lync.GetDownloadFolder()), (AppData() / "Orva Lync Plugin" / "CheckForUpdate" / "").string());
}

TEST_F(PluginHelperTest, NewerVersionDownloadsTheSignedInstallerAndDescribesIt) {
  RegisterOutlook(PsoVersionedImage("plugin5432b"));
  COutlookPluginDownloadHelperImpl outlook;
  outlook.RequestVersion();  // without a web service: nothing
  EXPECT_TRUE(Ops("QueryPluginVersion").empty());
  outlook.SetWebService(ws_.get());
  outlook.RequestVersion();
  EXPECT_EQ(Ops("QueryPluginVersion"), std::vector<std::string>{"2"});
  Jvt::CStringW stored;
  ASSERT_NE(Jvt::GetAppContext(), nullptr);
  EXPECT_TRUE(Jvt::GetAppContext()->ReadString(L"OutlookPlugin.version", &stored, L"DovenaChat"));
  EXPECT_EQ(stored, L"5.4.3");
  const Jvt::CStringW asked = outlook.requestId;
  ASSERT_FALSE(asked.IsEmpty());

  // Other ids pass on; failures, empty and not newer versions are taken without a download.
  KV_webservice::VersionResultRecord other;
  other.requestId = L"someone-else";
  EXPECT_EQ(outlook.HandleVersionResponse(L"9.0.0", L"u", L"n", &other, 0), 0);
  EXPECT_EQ(outlook.HandleVersionResponse(L"9.0.0", L"u", L"n", nullptr, 0), 0);
  EXPECT_EQ(AnswerVersion(&outlook, &outlook, nullptr, "9.0.0", 1), 1);
  EXPECT_EQ(AnswerVersion(&outlook, &outlook, nullptr, ""), 1);
  EXPECT_EQ(AnswerVersion(&outlook, &outlook, nullptr, "5.4.3.9"), 1);
  EXPECT_EQ(AnswerVersion(&outlook, &outlook, nullptr, "5.9.0/../../x"), 1);  // no file name
  EXPECT_TRUE(Ops("DownloadFile").empty());
  EXPECT_EQ(outlook.requestId, asked);

  // A newer one downloads "<version>.msi" into the plug-in's folder.
  Serve(files_->signed_msi, &outlook, nullptr);
  EXPECT_EQ(AnswerVersion(&outlook, &outlook, nullptr, "5.5.0"), 1);
  const fs::path folder = AppData() / "Orva Plugin" / "CheckForUpdate";
  ASSERT_EQ(Ops("DownloadFile").size(), 1u);
  EXPECT_NE(Ops("DownloadFile")[0].find(" path=" + (folder / "5.5.0.msi").string()), std::string::npos);
  const Jvt::CStringW download = outlook.requestId;
  EXPECT_NE(download, asked);

  // A failed download keeps its id and changes nothing; another id passes on.
  EXPECT_EQ(outlook.HandleDownloadFileResponse(L"other", 0), 0);
  EXPECT_EQ(outlook.HandleDownloadFileResponse(download, 3), 1);
  EXPECT_EQ(outlook.requestId, download);
  EXPECT_FALSE(fs::exists(folder / "version.json"));

  // The real download ends and is taken.
  EXPECT_EQ(Finished(download), 0);
  EXPECT_TRUE(fs::exists(folder / "5.5.0.msi"));
  EXPECT_TRUE(outlook.requestId.IsEmpty());
  EXPECT_TRUE(outlook.version.IsEmpty());
  // Python reads the four members.
  const std::string out = tqn::test::tmp_path("version_json.out");
  tqn::test::peer_t reader("/usr/bin/python3",
                           {"-c",
                            "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                            "print(sorted(d.items()))",
                            (folder / "version.json").string()},
                           out);
  ASSERT_TRUE(reader.wait_exit());
  EXPECT_EQ(reader.output(),
            "[('checkSum', ''), ('installer', '5.5.0.msi'), ('releaseNotes', 'notes \u00e9'), "
            "('version', '5.5.0')]\n");
  EXPECT_EQ(outlook.GetDownloadedVersion(), L"5.5.0");

  // The same version again with the installer present starts nothing; once it is deleted the
  // download starts again.
  outlook.RequestVersion();
  EXPECT_EQ(AnswerVersion(&outlook, &outlook, nullptr, "5.5.0"), 1);
  EXPECT_EQ(Ops("DownloadFile").size(), 1u);
  fs::remove(folder / "5.5.0.msi");
  EXPECT_TRUE(outlook.GetDownloadedVersion().IsEmpty());
  EXPECT_EQ(AnswerVersion(&outlook, &outlook, nullptr, "5.5.0"), 1);
  EXPECT_EQ(Ops("DownloadFile").size(), 2u);
}

TEST_F(PluginHelperTest, OnlyOurSignedInstallerIsKept) {
  CLyncPluginDownloadHelperImpl lync;
  lync.SetWebService(ws_.get());
  SetString(reg::hive::local_machine, LyncKey("Office\\15.0\\Lync"), "ApplicationInstallPath",
            PsoVersionedImage("lync5432"));
  const fs::path folder = AppData() / "Orva Lync Plugin" / "CheckForUpdate";
  struct row {
    std::string file;
    bool kept;
  } rows[] = {{files_->unsigned_msi, false}, {files_->tampered_msi, false},
              {files_->other_msi, false},    {files_->untrusted_msi, false},
              {files_->signed_msi, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    std::error_code ec;
    fs::remove(folder / "version.json", ec);
    Serve(r.file, nullptr, &lync);
    lync.RequestVersion();
    EXPECT_EQ(Ops("QueryPluginVersion").back(), "3");
    ASSERT_EQ(AnswerVersion(&lync, nullptr, &lync, "6.0.1"), 1);
    const Jvt::CStringW id = lync.requestId;
    ASSERT_FALSE(id.IsEmpty());
    tqn::test::log_capture cap;
    EXPECT_EQ(Finished(id), 0);
    EXPECT_TRUE(lync.requestId.IsEmpty());
    EXPECT_EQ(fs::exists(folder / "version.json"), r.kept);
    EXPECT_EQ(fs::exists(folder / "6.0.1.msi"), r.kept);
    EXPECT_EQ(cap.count("ERROR", "installer 6.0.1.msi refused, signature check"), r.kept ? 0u : 1u);
    EXPECT_EQ(lync.GetDownloadedVersion(), r.kept ? L"6.0.1" : L"");
  }
}

TEST_F(PluginHelperTest, LyncIdleLooksAndAsks) {
  CLyncPluginDownloadHelperImpl lync;
  lync.SetWebService(ws_.get());
  EXPECT_EQ(lync.OnIdle(), 0);  // not installed
  EXPECT_TRUE(Ops("QueryPluginVersion").empty());
  CLyncPluginDownloadHelperImpl again;
  again.SetWebService(ws_.get());
  SetString(reg::hive::local_machine, LyncKey("Communicator"), "ApplicationInstallPath", "/none");
  again.OnIdle();
  again.OnIdle();  // within 12 hours: nothing more
  EXPECT_EQ(Ops("QueryPluginVersion"), std::vector<std::string>{"3"});
  Jvt::CStringW stored;
  EXPECT_TRUE(Jvt::GetAppContext()->ReadString(L"LyncPlugin.version", &stored, L"DovenaChat"));
  EXPECT_EQ(stored, L"0.0.0");
}

}  // namespace

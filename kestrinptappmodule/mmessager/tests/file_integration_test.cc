// Saving a chat file to a cloud drive: the cloud-drive manager over the application object (its
// saving setting and the crypto utility), the web-service stand-in's save page addresses, a
// message container with one file message and a recording sink. The list, the link request,
// the composed address read back by Python's urllib, the drive's answer matched by its nonce
// (also through the application's "uic" launch command), and a log that keeps the link, the
// nonce and the address out.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/MessageContainerStub.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/user_profile.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace file_integration_test {

using V = std::vector<std::string>;

// The std::string is built while the temporary UTF-8 string still exists; returning its view would
// leave a dangling pointer.
std::string N(const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }
Jvt::CStringW Wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

// One chat session with one file message (m1) whose file has a web file id and a name.
class Messages : public testing::MessageContainerStub {
 public:
  // The file is attached in the constructor's body, when both members have been constructed.
  Messages() : message_(L"bob@h", nullptr, nullptr), file_(L"bob@h") {
    file_.webFileId = L"wf1";
    file_.fileName = L"report.pdf";
    message_.SetFile(&file_);
  }
  // Changes the name of the one shared file, so a later request through the same message composes
  // its address with the new name.
  void SetName(const Jvt::CStringW& name) { file_.fileName = name; }
  // Answers for the pair bob@h and m1 and gives null for any other pair, which is how the tests
  // produce an unknown message. FindMessage goes through the same lookup.
  IOrvaMessage* GetMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override {
    return sessionId == L"bob@h" && messageId == L"m1" ? &message_ : nullptr;
  }
  IOrvaMessage* FindMessage(const Jvt::CStringW& s, const Jvt::CStringW& m) override { return GetMessage(s, m); }
  IOrvaMessage* QueryMessageByServerTime(const Jvt::CStringW&, int64_t, int32_t) override { return nullptr; }
  void SaveMessage(IOrvaMessage*) override {}
  void UpdateFileOfMessage(IOrvaFile*) override {}
  IOrvaMessage* QueryMessageByXMPPGuid(const Jvt::CStringW&, const Jvt::CStringW&) override { return nullptr; }
  IOrvaMessage* FindMessageByServerTime(const Jvt::CStringW&, int64_t) override { return nullptr; }
  bool SetSessionText(const Jvt::CStringW&, const Jvt::CStringW&) override { return false; }
  bool GetSessionText(const Jvt::CStringW&, Jvt::CStringW&) override { return false; }

 private:
  COrvaMessage message_;
  COrvaRawFile file_;
};

// The messenger's side: link requests answer the ids queued in `ids` (refused when empty).
class DriveSink : public IFileIntegrationSink {
 public:
  // The call is recorded before the refusal, so a refused request still shows up in `calls`. Each
  // accepted request takes one id from the front of the queue, which lets a test choose the
  // request ids in advance.
  bool RequestPublicDownloadLink(const Jvt::CStringW& sessionId, const Jvt::CStringW& fileId, int64_t value,
                                 Jvt::CStringW& outRequestId) override {
    calls.push_back("Link(" + N(sessionId) + "," + N(fileId) + "," + std::to_string(value) + ")");
    if (ids.empty()) return false;
    outRequestId = Wide(ids.front());
    ids.erase(ids.begin());
    return true;
  }
  // The recorded text leaves out the address and the nonce, because the nonce differs from request
  // to request. Both are kept in lastUrl and lastNonce, where the latest call overwrites the one
  // before.
  void OnOpenUrlForIntegration(const Jvt::CStringW& requestId, const IntegrationRequest& request,
                               const Jvt::CStringW& url, int32_t result) override {
    calls.push_back("Open(" + N(requestId) + "," + std::to_string(request.type) + "," + std::to_string(result) + ")");
    lastUrl = N(url);
    lastNonce = N(request.nonce);
  }
  // The session, message and type come from the manager's stored request, so the recorded line
  // shows which request an answer was matched to.
  void OnIntegrationSaveResult(const Jvt::CStringW& requestId, const IntegrationSaveResult& r) override {
    calls.push_back("Saved(" + N(requestId) + "," + std::to_string(r.type) + "," + N(r.sessionId) + "," +
                    N(r.messageId) + "," + std::to_string(r.result) + ")");
  }
  V calls;
  std::vector<std::string> ids;
  std::string lastUrl;
  std::string lastNonce;
};

// Wires a manager to a test application, one message and the recording sink, with the log
// captured. A request passes from the manager to the sink, the test plays the link's answer back
// into the manager, and the composed address ends up in the sink again.
class CloudDriveTest : public ptapp_test::PTAppTest {
 protected:
  void SetUp() override {
    ptapp_test::PTAppTest::SetUp();
    app_ = std::make_unique<ptapp_test::TestApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    // Box is left out of the setting, which lets the tests ask for a known type (4) that isn't
    // configured.
    Setting({{L"onedrive", L"OneDrive"}, {L"dropbox", L"Dropbox"}, {L"gdrive", L"Drive"}});
    mgr_ = std::make_unique<CFileIntegrationMgr>();
    mgr_->SetCollaborators(static_cast<IOrvaMessagerUtil*>(app_.get()), &messages_, &sink_);
    // The callback captures this fixture and appends to logs_, so it must be removed before the
    // fixture goes away.
    outside::jvt::testing::set_log_capture([this](int, const char* line) { logs_.emplace_back(line); });
  }
  void TearDown() override {
    // Capture ends first, so nothing logged during the rest of the teardown reaches logs_.
    outside::jvt::testing::set_log_capture(nullptr);
    // The manager goes before the application, since it was given a pointer to it as a
    // collaborator.
    mgr_.reset();
    // One test stores the manager's pointer in the application. It is cleared here, as the manager
    // has just been destroyed and the application is about to be.
    app_->m_fileIntegrationMgr = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    ptapp_test::PTAppTest::TearDown();
  }
  // Builds a setting with one launch address and an entry per drive, and merges it through the
  // account manager, where the cloud-drive manager finds it. The entry's key is the drive's type
  // name, and that name later becomes a path segment of the composed address.
  void Setting(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& drives) {
    KV_webservice::FileIntegrationSetting s;
    s.text = L"https://save.example.invalid/launch/";
    for (const auto& [type, name] : drives) {
      KV_webservice::FileIntegrationEntry e;
      e.key = type;
      e.text1 = name;
      e.text2 = L"icon.png";
      e.value = 2;
      s.entries.push_back(e);
    }
    app_->m_accountMgr->MergeFileIntegration(1, s, 1);
  }
  // A valid request for the one known message; tests spoil single fields of it to reach the
  // refusals.
  static IntegrationRequest Request(int32_t type, int32_t preview = 0) {
    IntegrationRequest r;
    r.type = type;
    r.sessionId = L"bob@h";
    r.messageId = L"m1";
    r.isPreview = preview;
    return r;
  }
  // A request that got its link: the save page's address is with the sink.
  void Opened(const char* requestId, const char* link) {
    // Replaces the queue, so this request gets exactly the given id.
    sink_.ids = {requestId};
    Jvt::CStringW id;
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on with
    // whatever the sink holds.
    ASSERT_EQ(mgr_->RequestOpenUrlForIntegrationSave(Request(1), id), 0);
    mgr_->ResponseForGetPublicDownloadLink(id, 0, Wide(link));
    ASSERT_EQ(sink_.calls.back(), std::string("Open(") + requestId + ",1,0)");
  }
  // Counts the lines that contain the text, not its occurrences, over everything logged since
  // SetUp. A count of 1 therefore also says that no earlier step of the test logged it.
  int Logged(const std::string& text) const {
    int n = 0;
    for (const std::string& l : logs_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // The query parameters of the address as Python's parse_qs reads them: "key=value" per value,
  // values as UTF-8 hex so that every character comes back exactly.
  V ParsedQuery(const std::string& url) {
    // The address travels in a file and not on the command line, so characters such as & or a
    // quote in it can't be changed by the shell.
    const std::string path = std::string(getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp") + "/url.txt";
    EXPECT_TRUE(tqn::test::write_file(path, url));
    const std::string script =
        "import sys, urllib.parse\n"
        "u = open(sys.argv[1], encoding='utf-8').read()\n"
        "q = urllib.parse.parse_qs(urllib.parse.urlsplit(u).query, keep_blank_values=True, strict_parsing=True)\n"
        "for k in sorted(q):\n"
        "    for v in q[k]: print(k + '=' + v.encode('utf-8').hex())\n";
    EXPECT_TRUE(tqn::test::write_file(path + ".py", script));
    // One element per output line, in the order of the sorted keys. A name with a line break or
    // any other odd character still stays on one line because the values are in hex.
    return tqn::test::log_lines(tqn::test::sh_out("/usr/bin/python3 '" + path + ".py' '" + path + "'"));
  }
  // Lowercase hex of the bytes, to match Python's bytes.hex(): "a b" gives 612062.
  static std::string Hex(const std::string& s) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters for UTF-8: byte 0xf0 must give the indices 15 and 0, while as a
    // signed char it would be negative and index before the table.
    for (unsigned char c : s) {
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
    return out;
  }

  // The application holds this factory's address, so the factory is declared before it.
  ptapp_test::RecordingFactory factory_;
  std::unique_ptr<ptapp_test::TestApp> app_;
  Messages messages_;
  DriveSink sink_;
  std::unique_ptr<CFileIntegrationMgr> mgr_;
  std::vector<std::string> logs_;
};

TEST_F(CloudDriveTest, OnlyDropboxIsListedForSaving) {
  std::vector<FileIntegrationItem_s> list;
  ASSERT_TRUE(mgr_->GetListForIntegrationSave(list));
  // The setting has three drives, but the save list keeps Dropbox alone.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type, 1);
  EXPECT_EQ(N(list[0].name), "Dropbox");
  EXPECT_EQ(N(list[0].icon), "icon.png");
  EXPECT_EQ(Logged("[CFileIntegrationMgr::GetListForIntegrationSave], support file integration num: 1"), 1);
  // A drive that doesn't make it into the list is still logged while the setting is walked.
  EXPECT_EQ(Logged("[CFileIntegrationMgr::GetListForIntegrationSave], type:onedrive, name:OneDrive, icon:icon.png, tech type:2"), 1);
  EXPECT_EQ(N(CFileIntegrationTypeName(3)), "gdrive");
  // An unknown code gives an empty name, and an unknown name gives code 0. The lookup is
  // case-sensitive: "box" is 4, "Box" is 0.
  EXPECT_EQ(N(CFileIntegrationTypeName(5)), "");
  EXPECT_EQ(CFileIntegrationTypeCode(L"box"), 4);
  EXPECT_EQ(CFileIntegrationTypeCode(L"Box"), 0);

  // Without a setting, or without a collaborator, nothing is listed.
  CFileIntegrationMgr bare;
  EXPECT_FALSE(bare.GetListForIntegrationSave(list));
  // Takes the account manager out of the application for a moment, so that the manager has its
  // collaborators but finds no setting.
  COrvaAccountManager* accounts = std::exchange(app_->m_accountMgr, nullptr);
  list.clear();
  EXPECT_FALSE(mgr_->GetListForIntegrationSave(list));
  // Put back before the remaining checks, so that the teardown meets a complete application.
  app_->m_accountMgr = accounts;
  EXPECT_TRUE(list.empty());
  // Two managers failed above but the line was logged once, so the two failures don't both get as
  // far as this message.
  EXPECT_EQ(Logged("[CFileIntegrationMgr::GetListForIntegrationSave], get context for file integration save failed"), 1);
}

TEST_F(CloudDriveTest, RequestsReachTheLinkRequestOnlyForListedDrivesAndKnownFiles) {
  struct Case {
    const char* what;
    IntegrationRequest request;
    // 0 means the link was asked for, 1 that the request was refused, and 3 that a preview was
    // wanted but no preview address is known locally.
    int32_t answer;
    bool linkAsked;
  };
  IntegrationRequest noSession = Request(1);
  noSession.sessionId = L"";
  IntegrationRequest noMessage = Request(1);
  noMessage.messageId = L"m9";
  // Google's drive (3) is accepted here although the save list doesn't show it: a request is
  // checked against the setting's entries and not against that list.
  const Case cases[] = {
      {"gdrive listed", Request(3), 0, true},
      {"box not listed", Request(4), 1, false},
      {"no type", Request(0), 1, false},
      {"no session", noSession, 1, false},
      {"unknown message", noMessage, 1, false},
      {"preview", Request(1, 1), 3, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.calls.clear();
    // Every case gets its own id, r1 to r6, so none can fail because of an id that is already
    // pending.
    sink_.ids = {"r" + std::to_string(++n)};
    Jvt::CStringW id;
    EXPECT_EQ(mgr_->RequestOpenUrlForIntegrationSave(c.request, id), c.answer);
    EXPECT_EQ(sink_.calls, c.linkAsked ? V{"Link(bob@h,wf1,0)"} : V{});
  }
  // The one request that asked for a link is waiting; refused requests leave nothing behind.
  EXPECT_EQ(mgr_->pending.size(), 1u);
  EXPECT_EQ(Logged("[CFileIntegrationMgr::RequestOpenUrlForIntegrationSave], get url format for save failed, type:4"), 1);
  // Both the missing type and the missing session end in this message, hence 2.
  EXPECT_EQ(Logged("[CFileIntegrationMgr::RequestOpenUrlForIntegrationSave], invalid parameters"), 2);
  EXPECT_EQ(Logged("[CFileIntegrationMgr::RequestPreviewLink], can't find preview url at local, integration type:1"), 1);
  EXPECT_EQ(Logged("[CFileIntegrationMgr::GetOrvaFile], get message failed, session id:bob@h, message id:m9"), 1);

  // A refused link request, and a second request under an id already pending.
  sink_.ids = {};
  Jvt::CStringW id;
  EXPECT_EQ(mgr_->RequestOpenUrlForIntegrationSave(Request(1), id), 1);
  // r1 is still pending from the first case above, so handing it out again is a conflict.
  sink_.ids = {"r1"};
  // The old value shows that a failing request clears the output id and doesn't just leave it
  // untouched.
  id = L"before";
  EXPECT_EQ(mgr_->RequestOpenUrlForIntegrationSave(Request(1), id), 1);
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_EQ(Logged("[CFileIntegrationMgr::RequestDownloadLink], conflict reqID:r1"), 1);
  // The conflict hasn't replaced or removed the request that was pending under r1.
  EXPECT_EQ(mgr_->pending.size(), 1u);
}

TEST_F(CloudDriveTest, AFailedLinkOrAFailingLauncherAnswersThreeAndDropsTheRequest) {
  struct Case {
    const char* what;
    int32_t result;
    const wchar_t* link;
    bool launcher;
  };
  const Case cases[] = {
      {"empty link", 0, L"", true},
      {"failed link", 4300, L"https://files.example.invalid/s/abc", true},
      {"no launcher", 0, L"https://files.example.invalid/s/abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.calls.clear();
    // The same id is used in every round. That works because a failed answer drops its request; if
    // one stayed pending, the next round would end in the id conflict.
    sink_.ids = {"r1"};
    ws_->SetActionLaunchWebAPIPresent(c.launcher);
    Jvt::CStringW id;
    ASSERT_EQ(mgr_->RequestOpenUrlForIntegrationSave(Request(1), id), 0);
    mgr_->ResponseForGetPublicDownloadLink(id, c.result, c.link);
    EXPECT_EQ(sink_.calls, (V{"Link(bob@h,wf1,0)", "Open(r1,1,3)"}));
    EXPECT_TRUE(sink_.lastUrl.empty());
    EXPECT_TRUE(mgr_->pending.empty());
  }
  // One line for three cases: an empty or failed link is turned away before any address is
  // composed, so just the case without the launcher gets there.
  EXPECT_EQ(Logged("[CFileIntegrationMgr::GetComposedUrl], GetOrvaActionLaunchWebAPI failed"), 1);
  // An answer for no pending request changes nothing.
  sink_.calls.clear();
  mgr_->ResponseForGetPublicDownloadLink(L"r9", 0, L"https://x.invalid/");
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(CloudDriveTest, TheComposedAddressGivesBackExactlyTheLinkAndTheName) {
  // The link carries a space, an ampersand, a second file_url and a fragment. Unescaped, the
  // ampersand would start another parameter and the # would cut off the rest of the query.
  const std::string link = "https://files.example.invalid/s/a b?x=1&file_url=y#frag";
  // Each name has something that a query treats specially or that needs UTF-8 escaping. In "a+b
  // c.txt", for example, a plain + would be read back as a space.
  const char* names[] = {"plain.pdf",        "a&file_url=x.pdf", "a=b.txt",     "#hash.png",
                         "100%.doc",         "a+b c.txt",        "../../etc/passwd",
                         "\xf0\x9f\x98\x80 smile \xe4\xb8\xad.png"};
  std::set<std::string> nonces;
  int n = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    messages_.SetName(Wide(name));
    const std::string id = "r" + std::to_string(++n);
    Opened(id.c_str(), link.c_str());
    // rfind with position 0 is a starts-with test. The nonce is a segment of the path, so it
    // doesn't appear among the query parameters.
    ASSERT_EQ(sink_.lastUrl.rfind("https://save.example.invalid/launch/dropbox/" + sink_.lastNonce + "?", 0), 0u);
    // The whole parsed list is compared, so an extra parameter slipped in by a name or the link
    // would fail as well as a changed value.
    EXPECT_EQ(ParsedQuery(sink_.lastUrl), (V{"file_name=" + Hex(name), "file_url=" + Hex(link)}));
    EXPECT_GE(sink_.lastNonce.size(), 32u);
    nonces.insert(sink_.lastNonce);
  }
  // Eight requests for the same message and link still get eight different nonces.
  EXPECT_EQ(nonces.size(), std::size(names));
  EXPECT_EQ(mgr_->pending.size(), std::size(names));  // each waits for the drive's answer
}

TEST_F(CloudDriveTest, TheDrivesAnswerIsMatchedByItsNonceOnly) {
  struct Case {
    const char* result;  // null: missing
    int32_t code;
  };
  // The drive's texts "1001" to "1004" become the codes 2 to 5 and "0" stays 0. Text that isn't
  // known and a missing result both become 1.
  const Case cases[] = {{"0", 0}, {"1001", 2}, {"1002", 3}, {"1003", 4}, {"1004", 5}, {"x", 1}, {nullptr, 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result != nullptr ? c.result : "<missing>");
    const std::string id = "r" + std::to_string(++n);
    Opened(id.c_str(), "https://files.example.invalid/s/k");
    // The answer has no request id, session or message; the nonce is all that leads back to the
    // pending request.
    std::map<Jvt::CStringW, Jvt::CStringW> answer{{L"cnonce", Wide(sink_.lastNonce)},
                                                  {L"previewUrl", L"https://p.invalid/secret"}};
    if (c.result != nullptr) answer[L"result"] = Wide(c.result);
    mgr_->ResponseForIntegrationSave(answer);
    EXPECT_EQ(sink_.calls.back(), "Saved(" + id + ",1,bob@h,m1," + std::to_string(c.code) + ")");
    EXPECT_TRUE(mgr_->pending.empty());
    // The same answer again finds nothing.
    const size_t calls = sink_.calls.size();
    // The first answer removed the request, so a repeated one has nothing to match and can't
    // report a second result.
    mgr_->ResponseForIntegrationSave(answer);
    EXPECT_EQ(sink_.calls.size(), calls);
  }

  // Unknown and missing nonces change nothing.
  Opened("r-open", "https://files.example.invalid/s/k");
  const size_t calls = sink_.calls.size();
  mgr_->ResponseForIntegrationSave({{L"cnonce", L"0123456789abcdef0123456789abcdef"}, {L"result", L"0"}});
  mgr_->ResponseForIntegrationSave({{L"result", L"0"}});
  mgr_->ResponseForIntegrationSave({{L"cnonce", L""}, {L"result", L"0"}});
  EXPECT_EQ(sink_.calls.size(), calls);
  EXPECT_EQ(mgr_->pending.size(), 1u);
  // The missing and the empty nonce are logged here. The unknown one isn't, because it is present
  // and merely matches nothing.
  EXPECT_EQ(Logged("[CFileIntegrationMgr::ResponseForIntegrationSave], have no nonce"), 2);

  // Through the application's "uic" launch command.
  app_->m_fileIntegrationMgr = mgr_.get();
  Json::Value command;
  ASSERT_TRUE(tqn::json::parse("{\"cmd\":\"uic\",\"from\":\"web\",\"result\":\"1003\",\"cnonce\":\"" + sink_.lastNonce + "\"}",
                               &command));
  // The application passes the command's members on to the manager: the nonce finds r-open and
  // "1003" becomes 4. The members it has no use for, such as "from", arrive too, as the log line
  // below shows.
  EXPECT_EQ(app_->HandleExtActionCommand(command), 1);
  EXPECT_EQ(sink_.calls.back(), "Saved(r-open,1,bob@h,m1,4)");
  EXPECT_TRUE(mgr_->pending.empty());
  EXPECT_EQ(Logged("[CFileIntegrationMgr::ResponseForIntegrationSave], key:from, value:web"), 1);
}

TEST_F(CloudDriveTest, TheLogHoldsNeitherTheLinkTheNonceNorTheAddress) {
  const std::string link = "https://files.example.invalid/s/capability-7f3a";
  Opened("r1", link.c_str());
  const std::string url = sink_.lastUrl;
  const std::string nonce = sink_.lastNonce;
  ASSERT_FALSE(url.empty());
  mgr_->ResponseForIntegrationSave({{L"cnonce", Wide(nonce)}, {L"previewUrl", L"https://p.invalid/preview-9c1"},
                                    {L"result", L"0"}});
  ASSERT_EQ(sink_.calls.back(), "Saved(r1,1,bob@h,m1,0)");
  // The searched parts are distinctive tails made of characters that URL escaping leaves alone, so
  // they would also be found inside an escaped address.
  for (const std::string& line : logs_) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("capability-7f3a"), std::string::npos);
    EXPECT_EQ(line.find(nonce), std::string::npos);
    EXPECT_EQ(line.find("preview-9c1"), std::string::npos);
    EXPECT_EQ(line.find("file_url="), std::string::npos);
  }
  // The lengths are logged in place of the values, which still tells a missing link or nonce from
  // a present one.
  EXPECT_EQ(Logged("download link length:" + std::to_string(link.size())), 1);
  EXPECT_EQ(Logged("nonce length:32"), 1);
}

}  // namespace file_integration_test
}  // namespace ns_orva_messager

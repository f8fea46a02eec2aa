// Cloud-drive file sharing on the test user's signed-in messenger: the drives of the account's
// share setting (as the application's utility answers it), the picker's address from the
// web-service stand-in's integration launcher with the pending share kept under its nonce until
// the drive's answer comes back, and the saving side, forwarded to the cloud-drive manager and
// served by the messenger's sink over the stand-in's file storage and the user interface.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/script.h"
#include "outside/websvc/text_coding.h"
#include "outside/websvc/user_profile.h"
#include "platform/text/text.h"

namespace ns_orva_messager::extras_cloud_test {
namespace {

using Jvt::CStringW;
using outside::websvc::Script;

std::string U8(const CStringW& text) { return plat::text::wide_to_utf8(text.GetString()); }

constexpr const wchar_t* kLaunchUrl = L"https://drives.example.invalid/launch/";

KV_webservice::FileIntegrationEntry Entry(const wchar_t* key, int32_t techType) {
  KV_webservice::FileIntegrationEntry entry;
  entry.key = key;
  entry.text1 = CStringW(key) + L" name";
  entry.text2 = CStringW(key) + L".png";
  entry.value = techType;
  return entry;
}

KV_webservice::FileIntegrationSetting Setting(std::vector<KV_webservice::FileIntegrationEntry> entries) {
  KV_webservice::FileIntegrationSetting setting;
  setting.text = kLaunchUrl;
  setting.entries = std::move(entries);
  return setting;
}

FileIntegrationShareRequest_s Share(int32_t type, const wchar_t* text = L"room.cloud@conference.core.invalid") {
  FileIntegrationShareRequest_s request;
  request.type = type;
  request.text = text;
  request.text2 = L"second";
  request.word = 7;
  return request;
}

class ServiceCloudTest : public testing::E2EServiceFixture {
 protected:
  void SetUp() override {
    testing::E2EServiceFixture::SetUp();
    web = &UseWebService();
    me().util.fileIntegrationSettings[1] = Setting({Entry(L"dropbox", 1), Entry(L"onedrive", 2),
                                                   Entry(L"gdrive", 3), Entry(L"icloud", 1), Entry(L"box", 2)});
  }
  std::map<CStringW, std::pair<int32_t, CStringW>>& Pending() { return messenger().PendingFileIntegrationNonces(); }
  size_t Logged(const char* level, const std::string& text) { return log_.count(level, text); }

  outside::websvc::WebService* web = nullptr;
};

// Only drives of technology type 1 or 2 whose key names a drive are offered; without the share
// setting nothing is, with its level-3 line; without the application's utility 0.
TEST_F(ServiceCloudTest, ListOffersKnownDrivesOfTheShareTechTypes) {
  std::vector<FileIntegrationDrive_s> drives;
  ASSERT_EQ(1, messenger().GetListForFileIntegrationShare(drives));
  ASSERT_EQ(3u, drives.size());
  const int32_t types[] = {1, 2, 4};
  for (size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(types[i], drives[i].type);
  EXPECT_EQ(L"onedrive name", drives[1].displayName);
  EXPECT_EQ(L"onedrive.png", drives[1].icon);
  EXPECT_EQ(std::vector<int32_t>{1}, me().util.fileIntegrationKinds);
  EXPECT_EQ(1u, Logged("INFO", "[COrvaMessenger::GetListForFileIntegrationShare], type:gdrive, name:gdrive name, "
                               "icon:gdrive.pngtech type:3"));
  EXPECT_EQ(1u, Logged("INFO", "[COrvaMessenger::GetListForFileIntegrationShare], support file integration num: 3"));

  me().util.fileIntegrationSettings.clear();
  std::vector<FileIntegrationDrive_s> none;
  EXPECT_EQ(0, messenger().GetListForFileIntegrationShare(none));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(1u, Logged("ERROR", "[COrvaMessenger::GetListForFileIntegrationShare], get context for file "
                                "integration share failed"));
  COrvaMessenger unlinked;
  EXPECT_EQ(0, unlinked.GetListForFileIntegrationShare(none));
}

// A share request that names nothing, or a drive the setting does not offer, answers 1 with its
// line and asks the launcher nothing.
TEST_F(ServiceCloudTest, RequestsWithoutADriveAnswerOne) {
  struct Row {
    FileIntegrationShareRequest_s request;
    const char* line;
  } rows[] = {
      {Share(0), "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], invalid parameters"},
      {Share(1, L""), "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], invalid parameters"},
      {Share(5), "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], unsupport type: 5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    const size_t before = Logged("ERROR", r.line);
    CStringW url;
    EXPECT_EQ(1, messenger().GetOpenUrlForFileIntegrationShare(r.request, url));
    EXPECT_EQ(before + 1, Logged("ERROR", r.line));
    EXPECT_TRUE(url.IsEmpty());
  }
  me().util.fileIntegrationSettings[1] = Setting({Entry(L"dropbox", 1)});
  CStringW url;
  EXPECT_EQ(1, messenger().GetOpenUrlForFileIntegrationShare(Share(4), url));
  EXPECT_EQ(1u, Logged("ERROR", "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], unsupport type: 4"));
  me().util.fileIntegrationSettings.clear();
  EXPECT_EQ(1, messenger().GetOpenUrlForFileIntegrationShare(Share(1), url));
  EXPECT_EQ(0u, web->script().Calls().size());
  EXPECT_TRUE(Pending().empty());
}

// The picker's address is the launcher's for the drive's key and the setting's launch URL, with
// a 128-bit nonce; the share waits under that nonce, and the drive's answer carrying it reaches
// the user interface with the share's text and the drive's type, once.
TEST_F(ServiceCloudTest, ThePickerAddressAndTheShareUnderItsNonce) {
  CStringW url;
  ASSERT_EQ(0, messenger().GetOpenUrlForFileIntegrationShare(Share(4), url));
  ASSERT_EQ(1u, Pending().size());
  const CStringW nonce = Pending().begin()->first;
  EXPECT_EQ(32, nonce.GetLength());
  EXPECT_EQ(L"https://drives.example.invalid/launch/box/" + nonce, url);
  EXPECT_EQ(4, Pending().begin()->second.first);
  EXPECT_EQ(L"room.cloud@conference.core.invalid", Pending().begin()->second.second);
  // The address and its nonce are capabilities.
  EXPECT_EQ(0u, log_.count("INFO", U8(nonce)) + log_.count("ERROR", U8(nonce)));

  CStringW second;
  ASSERT_EQ(0, messenger().GetOpenUrlForFileIntegrationShare(Share(1), second));
  EXPECT_EQ(2u, Pending().size());
  EXPECT_NE(url, second);

  messenger().WSResponse_FileIntegration({{L"cnonce", nonce}, {L"fileId", L"box-file"}, {L"fileSize", L"12"}});
  ASSERT_EQ(1, me().ui.count("UI_Slot155"));
  ASSERT_EQ(1u, me().ui.integrationFiles.size());
  EXPECT_EQ(L"room.cloud@conference.core.invalid", me().ui.integrationFiles[0].first);
  EXPECT_EQ(4, me().ui.integrationFiles[0].second.type);
  EXPECT_EQ(L"box-file", me().ui.integrationFiles[0].second.fileId);
  EXPECT_EQ(1u, Pending().size());
  messenger().WSResponse_FileIntegration({{L"cnonce", nonce}});
  EXPECT_EQ(1, me().ui.count("UI_Slot155"));
}

// Every way the launcher gives no address answers 3 with the failure's own line and then the
// operation's, and keeps nothing: no module, no launcher, a refusal (also of a launch URL that is
// no web address) and a success with an empty nonce.
TEST_F(ServiceCloudTest, NoAddressAnswersThreeAndKeepsNothing) {
  const char* failed = "[COrvaMessenger::GetOpenUrlForFileIntegrationShare], get file integration url failed";
  const Script::rule refused = testing::RefusedRule();
  Script::rule emptyNonce;
  emptyNonce.how = Script::answer::value;
  struct Row {
    const char* name;
    std::function<void()> arrange;
    const char* line;  // the launcher step's own, or none
  } rows[] = {
      {"success with an empty nonce", [&] { web->script().On("Gen3rdParyIntegrationUrl", emptyNonce); }, nullptr},
      {"refused", [&] { web->script().On("Gen3rdParyIntegrationUrl", refused); },
       "[COrvaMessenger::GenFileIntegrationUrl] Gen3rdParyIntegrationUrl failed"},
      {"no web address",
       [&] {
         web->script().On("Gen3rdParyIntegrationUrl", Script::rule());
         me().util.fileIntegrationSettings[1].text = L"file:///launch";
       },
       "[COrvaMessenger::GenFileIntegrationUrl] Gen3rdParyIntegrationUrl failed"},
      {"no launcher", [&] { web->SetActionLaunchWebAPIPresent(false); },
       "[COrvaMessenger::GenFileIntegrationUrl] GetOrvaActionLaunchWebAPI failed"},
      {"no module", [&] { PTApp_SetServicesTestOverride(true, nullptr, nullptr); },
       "[COrvaMessenger::GenFileIntegrationUrl] GetKVWebService failed"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.arrange();
    const size_t before = Logged("ERROR", failed);
    const size_t own = r.line != nullptr ? Logged("ERROR", r.line) : 0;
    CStringW url;
    EXPECT_EQ(3, messenger().GetOpenUrlForFileIntegrationShare(Share(1), url));
    EXPECT_EQ(before + 1, Logged("ERROR", failed));
    if (r.line != nullptr) {
      EXPECT_EQ(own + 1, Logged("ERROR", r.line));
    }
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_TRUE(Pending().empty());
  }
}

// Saving a chat file: the two forwarders reach the cloud-drive manager with the save setting;
// the manager's link request goes through the sink's first operation to the file storage, and
// the page to open and the drive's answer reach the user interface through the other two.
TEST_F(ServiceCloudTest, SavingGoesThroughTheManagerAndTheSink) {
  me().util.fileIntegrationSettings[2] = Setting({Entry(L"dropbox", 2), Entry(L"box", 2)});
  outside::websvc::TextCoding coding;
  me().util.cryptoUtil = &coding;
  UseRealFileStorage();
  Script::rule link;
  link.delivery = Script::when::next_pump;
  link.text = "https://files.example.invalid/public/abc";
  web->script().On("FileStorage.GetPublicDownloadLink", link);

  std::vector<FileIntegrationItem_s> offered;
  ASSERT_TRUE(messenger().GetListForIntegrationSave(offered));
  ASSERT_EQ(1u, offered.size());
  EXPECT_EQ(1, offered[0].type);

  const CStringW peer = L"peer.cloud@core.invalid";
  AddBuddy(peer);
  int32_t created = 0, isGroup = 0, changed = 0;
  COrvaMessage* message = data()->MakeMessage(created, peer, isGroup);
  ASSERT_NE(nullptr, message);
  message->m_messageId = L"m-save";
  message->m_type = MessageType_OtherFile;
  message->m_senderJid = peer;
  message->m_messageTime = Jvt::Time::Now();
  auto* file = new COrvaRawFile(peer);
  file->SetMessageId(L"m-save");
  file->SetMessageFileId(L"mf-save");
  file->SetWebFileId(L"wf-save");
  file->SetFileName(L"plan.pdf");
  ASSERT_TRUE(data()->SaveFile(file));
  message->SetFile(file);
  ASSERT_TRUE(data()->AddMessage(message, changed, 1));

  IntegrationRequest request;
  request.type = 1;
  request.sessionId = peer;
  request.messageId = L"m-save";
  CStringW requestId;
  ASSERT_EQ(0, messenger().RequestOpenUrlForIntegrationSave(request, requestId));
  ASSERT_EQ(1u, web->file_storage().links.size());
  EXPECT_EQ(peer, web->file_storage().links[0].sessionId);
  EXPECT_EQ(L"wf-save", web->file_storage().links[0].fileId);
  EXPECT_EQ(0, web->file_storage().links[0].expiryTime);
  ASSERT_TRUE(Pump([&] { return me().ui.count("Indicate_OpenUrlForIntegration") == 1; }));
  ASSERT_EQ(1u, me().ui.integrationPages.size());
  const auto& page = me().ui.integrationPages[0];
  EXPECT_EQ(requestId, page.requestId);
  EXPECT_EQ(0, page.result);
  EXPECT_EQ(0, page.url.Find(L"https://drives.example.invalid/launch/dropbox/" + page.nonce + L"?file_url="));
  EXPECT_NE(-1, page.url.Find(L"&file_name=plan.pdf"));

  messenger().member_as<CFileIntegrationMgr>(MessengerMember::FileIntegrationMgr)
      ->ResponseForIntegrationSave({{L"cnonce", page.nonce}, {L"result", L"1002"}});
  ASSERT_EQ(1u, me().ui.integrationSaves.size());
  EXPECT_EQ(requestId, me().ui.integrationSaves[0].first);
  EXPECT_EQ(peer, me().ui.integrationSaves[0].second.sessionId);
  EXPECT_EQ(L"m-save", me().ui.integrationSaves[0].second.messageId);
  EXPECT_EQ(3, me().ui.integrationSaves[0].second.result);

  // A refused link request answers 1 and opens nothing.
  web->script().On("FileStorage.GetPublicDownloadLink", testing::RefusedRule());
  EXPECT_EQ(1, messenger().RequestOpenUrlForIntegrationSave(request, requestId));
  PumpIdle();
  EXPECT_EQ(1, me().ui.count("Indicate_OpenUrlForIntegration"));
  me().util.cryptoUtil = nullptr;
}

}  // namespace
}  // namespace ns_orva_messager::extras_cloud_test

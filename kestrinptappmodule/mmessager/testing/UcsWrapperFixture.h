// The contact-service wrapper's test fixture: the real wrapper with a recording messenger sink in
// sync mode 2 over a real data model, the web-service stand-in whose script plays the contact
// service for the buddy-group sync (request type 5001), reached through the application's
// accessors, and builders of groups, members and versions. Header only, like the data-model
// fixture it extends: it leans on gtest, which the doubles' library does not link.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/message_loop.h"
#include "outside/websvc/ucs_requests.h"
#include "outside/websvc/webservice.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing::ucs {

using KV_webservice::UcsGroupInfo;
using KV_webservice::UcsMemberItem;

inline std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
inline Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }

// A cached version (group id, local version, describe).
inline BuddyGroupVersion V(const wchar_t* id, const wchar_t* local, const wchar_t* describe) {
  BuddyGroupVersion v;
  v.s[0] = id;
  v.s[1] = local;
  v.s[3] = describe;
  return v;
}

// An answered group: "<id>-name", started at version 1, group attribute 5.
inline UcsGroupInfo G(const wchar_t* id, const wchar_t* current, int status = 3) {
  UcsGroupInfo g;
  g.groupId = id;
  g.name = W(U8(id) + "-name");
  g.currentVersion = current;
  g.startVersion = L"1";
  g.status = status;
  g.groupAttribute = 5;
  return g;
}

// A member whose texts are its JID followed by " name", " first", " last", and made-up vCard
// texts.
inline UcsMemberItem M(const wchar_t* jid, int subtype = 0, int removed = 0) {
  const std::string j = U8(jid);
  UcsMemberItem m;
  m.jid = jid;
  m.text1 = W(j + " name");
  m.text2 = W(j + " first");
  m.text3 = W(j + " last");
  m.vcardText1 = W("mail." + j);
  m.vcardText2 = W("+4930" + std::to_string(j.size()));
  m.vcardText3 = W("http://pictures.invalid/" + j);
  m.subtypeCode = subtype;
  m.removedFlag = removed;
  return m;
}

// The contact service's answer to one request.
struct PageAnswer {
  int result = 0;
  int nextCursor = -1;
  std::vector<UcsGroupInfo> groups;
};

// The messenger as the wrapper sees it: the cached versions it reports and every page it was
// handed (copies of the updates, which the wrapper frees).
class RecordingUcsSink final : public IOrvaUcsWrapperSink {
 public:
  struct Page {
    std::vector<BuddyGroupUpdate> updates;
    std::map<Jvt::CStringW, int32_t> statusMap;
    std::string context;
    int32_t responseOk = -1;
    // "group:jid" per action, "group:" for a group without any.
    std::vector<std::string> Jids() const {
      std::vector<std::string> out;
      for (const BuddyGroupUpdate& u : updates) {
        if (u.actions.empty()) out.push_back(U8(u.groupId) + ":");
        for (const BuddyMemberAction& a : u.actions) out.push_back(U8(u.groupId) + ":" + U8(a.jid));
      }
      return out;
    }
  };

  int32_t mode = 2;
  std::vector<BuddyGroupVersion> cached;
  std::map<Jvt::CStringW, Jvt::CStringW> groupVersions;  // what slot 2 knows
  std::vector<Page> pages;
  int already = 0;

  int32_t UCS_GetBuddyGroupSyncMode() override { return mode; }
  void UCS_GetBuddyGroupVersions(std::vector<StringQuad_s>& outList) override { outList = cached; }
  orva_data::WideStringPair_s& UCS_GetBuddyGroupVersionByGroupID(orva_data::WideStringPair_s& outRecord,
                                                                 const Jvt::CStringW& groupId) override {
    outRecord.first = groupId;
    if (auto it = groupVersions.find(groupId); it != groupVersions.end()) outRecord.second = it->second;
    return outRecord;
  }
  bool UCS_CheckBuddyGroupExisted(const Jvt::CStringW& groupId) override { return groupVersions.count(groupId) != 0; }
  void UCS_OnSyncBuddyGroupsAlready() override { ++already; }
  void UCS_OnSyncBuddyGroups(const std::vector<BuddyGroupUpdate*>& updates,
                             const std::map<Jvt::CStringW, int32_t>& statusMap, const Jvt::CStringW& context,
                             int32_t responseOk) override {
    Page page;
    for (const BuddyGroupUpdate* u : updates) page.updates.push_back(*u);
    page.statusMap = statusMap;
    page.context = U8(context);
    page.responseOk = responseOk;
    pages.push_back(std::move(page));
  }
};

// The contact service as the stand-in's script plays it: each accepted request gets the next
// queued answer (an empty last page when none is queued) at the UI loop's next pass.
class ContactService {
 public:
  explicit ContactService(outside::websvc::WebService& ws) : ws_(ws) { Answering(); }

  std::deque<PageAnswer> answers;
  // The script refuses every request after the next answer (a follow-up that cannot go out).
  bool refuseAfterAnswer = false;

  void Answering() {
    outside::websvc::Script::rule r;
    r.how = outside::websvc::Script::answer::sent;
    r.delivery = outside::websvc::Script::when::next_pump;
    r.fill = [this](KV_webservice::BaseRequest& b) { Fill(static_cast<KV_webservice::UCS_SyncBuddyGroup&>(b)); };
    ws_.script().OnRequestType(KV_webservice::UCS_SyncBuddyGroup::kType, r);
  }
  void Refusing() {
    outside::websvc::Script::rule r;
    r.how = outside::websvc::Script::answer::refused;
    ws_.script().OnRequestType(KV_webservice::UCS_SyncBuddyGroup::kType, r);
  }
  // Accepted, then completed with the error code.
  void Failing(int code) {
    outside::websvc::Script::rule r;
    r.how = outside::websvc::Script::answer::fail;
    r.delivery = outside::websvc::Script::when::next_pump;
    r.code = code;
    ws_.script().OnRequestType(KV_webservice::UCS_SyncBuddyGroup::kType, r);
  }
  // Every request handed to the module (accepted or not), as its log shows it: "cursor=N
  // versions=id/local/target,...". Each went with the value 1.
  std::vector<std::string> Asked() const {
    const std::string prefix = "type=5001 flag=1 ";
    std::vector<std::string> out;
    for (const auto& c : ws_.script().Calls()) {
      if (c.op != "RunRequest" || c.args.rfind("type=5001 ", 0) != 0) continue;
      EXPECT_EQ(c.args.rfind(prefix, 0), 0u) << c.args;
      out.push_back(c.args.substr(prefix.size()));
    }
    return out;
  }

 private:
  void Fill(KV_webservice::UCS_SyncBuddyGroup& request) {
    PageAnswer answer;
    if (!answers.empty()) {
      answer = std::move(answers.front());
      answers.pop_front();
    }
    request.result = answer.result;
    request.nextCursor = answer.nextCursor;
    for (UcsGroupInfo& g : answer.groups) request.groups.push_back(std::make_unique<UcsGroupInfo>(std::move(g)));
    if (refuseAfterAnswer) {
      refuseAfterAnswer = false;
      Refusing();
    }
  }

  outside::websvc::WebService& ws_;
};

class UcsWrapperFixture : public DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
    loop_ = Jvt::MessageLoop::current();
    PTApp_SetServicesTestOverride(true, &ws_, Qpns());
    NewWrapper();
  }
  void TearDown() override {
    wrapper_.reset();
    PTApp_SetServicesTestOverride(false, nullptr, nullptr);
    Pump();
    DataModelFixture::TearDown();
  }
  // The push manager the accessors answer (none here).
  virtual ns_qpns::QpnsMgr* Qpns() { return nullptr; }

  // A fresh wrapper linked to the sink and the data model, with my groups g1, g2, g3 (my
  // account is "me"); the call log, the pages and the queued answers start empty.
  void NewWrapper() {
    wrapper_.reset();
    Pump();
    wrapper_ = std::make_unique<COrvaUcsWrapper>();
    wrapper_->SetSink(&ucsSink_, model_.get());
    wrapper_->SetUserGroup({L"g1", L"g2", L"g3", L"addon.mex"}, L"me");
    ws_.script().ClearCalls();
    ucsSink_.pages.clear();
    ucsSink_.already = 0;
    service_.answers.clear();
    service_.Answering();
  }
  // Runs the UI loop: every answer due and what it starts.
  void Pump(int passes = 12) {
    for (int i = 0; i < passes; ++i) loop_->RunOnce(0);
  }
  // A push of category 16 naming the groups.
  void Push(int type, const std::vector<std::string>& groups) {
    std::string text = R"({"encoding":"json","event":{"type":)" + std::to_string(type) + R"(,"groups":[)";
    for (size_t i = 0; i < groups.size(); ++i) text += (i ? ",\"" : "\"") + groups[i] + "\"";
    wrapper_->OnPushData(kBuddyGroupPushCategory, W(text + "]}}"));
  }
  // A buddy the data model knows, with texts of its own.
  COrvaBuddy* AddBuddy(const wchar_t* jid, const wchar_t* kept, int32_t subscription) {
    const std::string j = U8(jid);
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = W("first of " + j);
    info.lastName = W("last of " + j);
    info.email = W("buddy." + j);
    info.phoneNumber = L"+4930999";
    info.pictureUrl = W("http://pictures.invalid/old/" + j);
    info.vcardText = kept;
    info.phoneNumber2 = L"+4930888";
    info.savedText = W("saved-" + j);
    info.subscriptionType = subscription;
    return dynamic_cast<COrvaBuddy*>(model_->AddOrUpdateBuddy(info, 0, 0, 0));
  }

  outside::websvc::WebService ws_;
  ContactService service_{ws_};
  RecordingUcsSink ucsSink_;
  std::unique_ptr<COrvaUcsWrapper> wrapper_;
  Jvt::MessageLoop* loop_ = nullptr;
};

}  // namespace ns_orva_messager::testing::ucs

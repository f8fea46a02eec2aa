// The user service's SSO site list: the cached section, the fetch through the partner
// interface's client sync and the merge of an answer into the cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/pso/KVPTAppPso.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"

namespace ptapp_test {
namespace {

using Sites = std::vector<WStringPair>;

// The cached site section as the host's property store holds it, in key order.
std::vector<std::pair<std::string, std::string>> Section() {
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> all;
  Jvt::GetOrvaAppPropData()->GetSectionValues(kSSOListSection, &all);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : all) out.emplace_back(W(k), W(v));
  return out;
}

class RecordingSitesSink final : public IRidiDeveServiceSink {
 public:
  void OnSSOSitesUpdated(int32_t result, const Sites& sites) override {
    std::string line = std::to_string(result) + ":";
    for (const WStringPair& s : sites) line += " " + W(s.first) + "=" + W(s.second);
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

class SitesTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    for (const auto& kv : Section()) {
      Jvt::GetOrvaAppPropData()->RemoveValue(Jvt::UTF8ToWide(kv.first).GetString(), kSSOListSection);
    }
  }
  void Cache(const wchar_t* key, const wchar_t* value) {
    Jvt::GetOrvaAppPropData()->SetStringValue(key, value, kSSOListSection, 0);
  }
  size_t ClientSyncs() const {
    size_t n = 0;
    for (const auto& c : ws_->script().Calls()) n += c.op == "ClientSync" ? 1 : 0;
    return n;
  }
  Jvt::CStringW Fetch(CRidiDeveService& s) {
    EXPECT_EQ(s.FetchSSOSites(), 1);
    const auto calls = ws_->script().Calls();
    EXPECT_FALSE(calls.empty());
    if (!calls.empty()) {
      EXPECT_EQ(calls.back().args, "ssodomain|");
    }
    return Jvt::UTF8ToWide("pso-" + std::to_string(ClientSyncs()));
  }
  RecordingSitesSink sink_;
};

TEST_F(SitesTest, CachedSectionLoadsInKeyOrderWithThePlaceholderEmptied) {
  Cache(L"b.example", kSSOEmptyDescription);
  Cache(L"a.example", L"Alpha");
  CRidiDeveService s;
  s.InitWith(&sink_, ws_.get());
  Sites got;
  EXPECT_EQ(s.GetSSOSites(&got), 1);
  EXPECT_EQ(got, (Sites{{L"a.example", L"Alpha"}, {L"b.example", L""}}));
  // A later InitWith keeps what was loaded.
  Cache(L"c.example", L"Gamma");
  s.InitWith(&sink_, ws_.get());
  EXPECT_EQ(s.GetSSOSites(&got), 1);
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(SitesTest, AnEmptyCacheLeavesStateZero) {
  CRidiDeveService s;
  s.InitWith(nullptr, nullptr);
  Sites got{{L"x", L"y"}};
  EXPECT_EQ(s.GetSSOSites(&got), 0);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(s.FetchSSOSites(), 0);  // no API object
}

TEST_F(SitesTest, TwoFetchesBeforeTheAnswerSendOneRequest) {
  CRidiDeveService s;
  s.InitWith(&sink_, ws_.get());
  Fetch(s);
  EXPECT_EQ(s.State(), 2);
  EXPECT_EQ(s.FetchSSOSites(), 1);
  EXPECT_EQ(ClientSyncs(), 1u);
}

TEST_F(SitesTest, ARefusedRequestIsNotUnderWay) {
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().On("ClientSync", refused);
  CRidiDeveService s;
  s.InitWith(&sink_, ws_.get());
  EXPECT_EQ(s.FetchSSOSites(), 0);
  EXPECT_EQ(s.State(), 0);
}

TEST_F(SitesTest, AnswerMergesAddedDroppedAndChangedSites) {
  Cache(L"a.example", L"Alpha");
  Cache(L"b.example", L"Beta");
  Cache(L"c.example", L"Gamma");
  CRidiDeveService s;
  s.InitWith(&sink_, ws_.get());
  const Jvt::CStringW id = Fetch(s);
  // b dropped, d added (empty description), c changed, a unchanged; received order kept.
  const Sites answer{{L"d.example", L""}, {L"c.example", L"Gamma 2"}, {L"a.example", L"Alpha"}};
  EXPECT_EQ(s.OnClientSync(answer, id, 0), 1);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"0: d.example= c.example=Gamma 2 a.example=Alpha"}));
  Sites got;
  EXPECT_EQ(s.GetSSOSites(&got), 1);
  EXPECT_EQ(got, answer);
  // The store removes an entry written empty: the dropped key is gone, the added one carries
  // the placeholder.
  EXPECT_EQ(Section(), (std::vector<std::pair<std::string, std::string>>{
                           {"a.example", "Alpha"},
                           {"c.example", "Gamma 2"},
                           {"d.example", plat::text::wide_to_utf8(kSSOEmptyDescription)}}));
  // The request id is kept: the list is fetched once per process.
  EXPECT_EQ(s.FetchSSOSites(), 1);
  EXPECT_EQ(ClientSyncs(), 1u);
}

TEST_F(SitesTest, AnAnswerEqualToTheCacheWritesNothingButNotifies) {
  Cache(L"a.example", L"Alpha");
  CRidiDeveService s;
  s.InitWith(&sink_, ws_.get());
  const Jvt::CStringW id = Fetch(s);
  // A value in the store that the service would overwrite, were it to write.
  Jvt::GetOrvaAppPropData()->SetStringValue(L"a.example", L"Changed behind", kSSOListSection, 0);
  EXPECT_EQ(s.OnClientSync({{L"a.example", L"Alpha"}}, id, 0), 1);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"0: a.example=Alpha"}));
  EXPECT_EQ(Section(), (std::vector<std::pair<std::string, std::string>>{{"a.example", "Changed behind"}}));
}

TEST_F(SitesTest, FailedAnswersAndForeignIds) {
  CRidiDeveService s;
  s.InitWith(&sink_, ws_.get());
  EXPECT_EQ(s.OnClientSync({{L"x", L"y"}}, Jvt::CStringW(), 0), 0);  // nothing pending
  const Jvt::CStringW id = Fetch(s);
  EXPECT_EQ(s.OnClientSync({{L"x", L"y"}}, L"other-id", 0), 0);
  EXPECT_EQ(s.State(), 2);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(s.OnClientSync({{L"x", L"y"}}, id, 5003), 1);
  EXPECT_EQ(s.State(), 0);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"5003:"}));
  EXPECT_TRUE(Section().empty());
  // After a failure the next fetch sends a new request.
  Fetch(s);
  EXPECT_EQ(ClientSyncs(), 2u);
}

TEST_F(SitesTest, TheApplicationObjectRegistersAsThePartnerSink) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  app.InitUserService(&sink_);
  EXPECT_EQ(ws_->PSOSink(), static_cast<KV_webservice::IOrvaPSOWebAPISink*>(&app));
  EXPECT_EQ(app.GetUserService()->FetchSSOSites(), 1);
  EXPECT_EQ(ClientSyncs(), 1u);
}

}  // namespace
}  // namespace ptapp_test

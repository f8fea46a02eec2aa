// The launch-action web interface: the cloud drives' save page addresses with their nonces.
#include <gtest/gtest.h>

#include <string>

#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/webservice.h"

namespace {

std::string Utf8Of(const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }

bool IsLowerHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

TEST(IntegrationUrlTest, EachCompositionHasAFreshNonceOfAtLeast128Bits) {
  outside::websvc::WebService ws;
  KV_webservice::IOrvaActionLaunchWebAPI* launch = ws.GetMain()->GetOrvaActionLaunchWebAPI();
  ASSERT_NE(launch, nullptr);
  Jvt::CStringW nonce1, nonce2, base1, base2;
  ASSERT_TRUE(launch->Gen3rdParyIntegrationUrl(L"dropbox", L"https://save.example.invalid/launch//", &nonce1, &base1));
  ASSERT_TRUE(launch->Gen3rdParyIntegrationUrl(L"dropbox", L"https://save.example.invalid/launch", &nonce2, &base2));
  EXPECT_GE(Utf8Of(nonce1).size(), 32u);
  EXPECT_TRUE(IsLowerHex(Utf8Of(nonce1)));
  EXPECT_TRUE(IsLowerHex(Utf8Of(nonce2)));
  EXPECT_NE(Utf8Of(nonce1), Utf8Of(nonce2));
  EXPECT_EQ(Utf8Of(base1), "https://save.example.invalid/launch/dropbox/" + Utf8Of(nonce1));
  EXPECT_EQ(Utf8Of(base2), "https://save.example.invalid/launch/dropbox/" + Utf8Of(nonce2));
  // The call log names the drive only.
  for (const auto& c : ws.script().Calls()) {
    if (c.op != "Gen3rdParyIntegrationUrl") continue;
    EXPECT_EQ(c.args, "dropbox");
  }

  ws.SetActionLaunchWebAPIPresent(false);
  EXPECT_EQ(ws.GetMain()->GetOrvaActionLaunchWebAPI(), nullptr);
}

TEST(IntegrationUrlTest, DriveNamesAndLaunchUrlsOutsideTheFormAreRefused) {
  outside::websvc::WebService ws;
  struct Case {
    const wchar_t* drive;
    const wchar_t* launch;
  };
  const Case cases[] = {
      {L"", L"https://a.invalid/l"},          {L"Dropbox", L"https://a.invalid/l"},
      {L"drop box", L"https://a.invalid/l"},  {L"../x", L"https://a.invalid/l"},
      {L"dropbox", L""},                      {L"dropbox", L"ftp://a.invalid/l"},
      {L"dropbox", L"https://a.invalid/l?x=1"}, {L"dropbox", L"https://a.invalid/l#f"},
      {L"dropbox", L"https://"},              {L"dropbox", L"https:///"},
      {L"dropbox", L"https://a.invalid/l m"}, {L"dropbox", L"https://a.invalid/\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Of(c.drive) + " " + Utf8Of(c.launch));
    Jvt::CStringW nonce = L"keep", base = L"keep";
    EXPECT_FALSE(ws.Gen3rdParyIntegrationUrl(c.drive, c.launch, &nonce, &base));
    EXPECT_EQ(Utf8Of(nonce), "keep");
    EXPECT_EQ(Utf8Of(base), "keep");
  }
  Jvt::CStringW out;
  EXPECT_FALSE(ws.Gen3rdParyIntegrationUrl(L"dropbox", L"https://a.invalid", nullptr, &out));
  // A scripted refusal.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws.script().On("Gen3rdParyIntegrationUrl", refused);
  EXPECT_FALSE(ws.Gen3rdParyIntegrationUrl(L"dropbox", L"https://a.invalid", &out, &out));
}

// A rule answering a value makes its text the nonce, an empty one too; the form's checks stay.
TEST(IntegrationUrlTest, AScriptedNonceIsTheRulesText) {
  outside::websvc::WebService ws;
  outside::websvc::Script::rule scripted;
  scripted.how = outside::websvc::Script::answer::value;
  for (const char* text : {"fixed", ""}) {
    SCOPED_TRACE(text);
    scripted.text = text;
    ws.script().On("Gen3rdParyIntegrationUrl", scripted);
    Jvt::CStringW nonce = L"keep", base;
    ASSERT_TRUE(ws.Gen3rdParyIntegrationUrl(L"box", L"https://a.invalid/l/", &nonce, &base));
    EXPECT_EQ(Utf8Of(nonce), text);
    EXPECT_EQ(Utf8Of(base), std::string("https://a.invalid/l/box/") + text);
  }
  Jvt::CStringW nonce, base;
  EXPECT_FALSE(ws.Gen3rdParyIntegrationUrl(L"box", L"ftp://a.invalid/l", &nonce, &base));
}

}  // namespace

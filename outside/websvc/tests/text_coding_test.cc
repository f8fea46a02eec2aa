// The module's text forms of pushed records: what one side writes the other reads back whole,
// and text that is not the form leaves the record as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/websvc/push_records.h"
#include "outside/websvc/text_coding.h"
#include "outside/websvc/webservice.h"

namespace {

using outside::websvc::TextCoding;

KV_webservice::ProfileAmendment FullAmendment() {
  KV_webservice::ProfileAmendment a;
  a.changedBits = {{1, 0x8000000000000001ull, 1}, {13, 4, 0}};
  a.hasLists = 1;
  a.listBits = 0x18;
  KV_webservice::AmendmentAlterHost h;
  h.hostId = L"h-1";
  h.email.Set(L"alt@example.test");
  h.pmi.Set(-5);
  a.alterHosts = {h, KV_webservice::AmendmentAlterHost{}};
  KV_webservice::BitOptionItem b;
  b.values[4] = -9;
  b.text.Set(L"opt");
  a.bitOptionItems = {b};
  a.userId.Set(L"u-\u00e9\U0001F600");
  a.start.Set(0xFFFFFFFFFFFFFFFFull);
  a.days.Set(-1);
  a.role.Set(2);
  a.pmi.Set(-9223372036854775807LL - 1);
  a.hasBackground = 1;
  a.backgroundUrl2.Set(L"");
  a.roomPassword.Set(L"pw \"quoted\"\n");
  a.hasSip = 1;
  a.sipPresent = 1;
  a.sip.password.Set(Jvt::CStringA("sip-pw"));
  a.sip.status.Set(3);
  KV_webservice::KeyValueItem kv;
  kv.valid = 1;
  kv.key = L"app_es";
  kv.value.Set(L"v");
  kv.operation.Set(1);
  a.keyValueItems = {kv};
  a.hasAes = 1;
  a.aesKey.Set(Jvt::CStringA("k"));
  a.isQRSupportEncForDirectShare.Set(255);
  return a;
}

std::string Text(TextCoding& c, const KV_webservice::ProfileAmendment& a) {
  Jvt::CStringA out;
  EXPECT_EQ(c.SerializeProfileAmendment(a, &out), 1);
  return out.str();
}

TEST(TextCoding, AmendmentReadsBackWhole) {
  TextCoding c;
  const KV_webservice::ProfileAmendment a = FullAmendment();
  const std::string text = Text(c, a);
  KV_webservice::ProfileAmendment back;
  ASSERT_EQ(c.ParseProfileAmendment(text, &back), 1);
  EXPECT_EQ(Text(c, back), text);
  EXPECT_EQ(back.start.value, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(back.pmi.value, -9223372036854775807LL - 1);
  EXPECT_EQ(back.userId.value, a.userId.value);
  EXPECT_EQ(back.backgroundUrl2.has, 1);  // present though empty
  EXPECT_EQ(back.backgroundUrl1.has, 0);
  EXPECT_EQ(back.alterHosts.size(), 2u);
  EXPECT_EQ(back.bitOptionItems[0].values[4], -9);
  EXPECT_EQ(back.sip.password.value.str(), "sip-pw");
  EXPECT_EQ(back.keyValueItems[0].operation.value, 1);
  // An empty object is an empty amendment.
  ASSERT_EQ(c.ParseProfileAmendment("{}", &back), 1);
  EXPECT_EQ(Text(c, back), Text(c, KV_webservice::ProfileAmendment()));
}

TEST(TextCoding, TextThatIsNotTheFormChangesNothing) {
  TextCoding c;
  const char* bad[] = {
      "", "[]", "\"x\"", "{", "{} {}", R"({"roomName":1})", R"({"pmi":"5"})",
      R"({"role":2147483648})", R"({"isQRSupportEncForDirectShare":256})",
      R"({"start":-1})", R"({"changedBits":{}})", R"({"changedBits":[1]})",
      R"({"bitOptionItems":[{"values":[1,2,3]}]})", R"({"sip":[]})", R"({"sip":{"status":"x"}})",
      R"({"roomName":"a","roomName":"b"})", R"({"keyValueItems":[{"valid":-1}]})",
  };
  for (const char* text : bad) {
    KV_webservice::ProfileAmendment a = FullAmendment();
    EXPECT_EQ(c.ParseProfileAmendment(text, &a), 0) << text;
    EXPECT_EQ(Text(c, a), Text(c, FullAmendment())) << text;
  }
  KV_webservice::ProfileAmendment a;
  EXPECT_EQ(c.ParseProfileAmendment(std::string(2 << 20, ' ') + "{}", &a), 0);  // too large
  EXPECT_EQ(c.ParseProfileAmendment("{}", nullptr), 0);
  // Unknown members are ignored.
  EXPECT_EQ(c.ParseProfileAmendment(R"({"later":[1,{"x":2}],"roomName":"R"})", &a), 1);
  EXPECT_EQ(a.roomName.value, Jvt::CStringW(L"R"));
}

TEST(TextCoding, RemoteControlRequestReadsBackWhole) {
  TextCoding c;
  KV_webservice::RemoteControlRequest r;
  r.requestId = L"rc-\u00fc";
  r.type = 11;
  r.number2.Set(-3);
  r.record1.has = 1;
  r.record1.value.texts[1].Set(L"t2");
  KV_webservice::ProfileAmendmentRequestInfo info;
  info.min = 5;
  info.max = 4000000000u;
  info.fields = {{L"a"}, {L""}};
  r.amendmentRequest.Set(info);
  r.list.Set({});
  r.options.Set(0xFFFFFFFFFFFFFFFFull);
  KV_webservice::RemoteControlAutoLogin login;
  login.password.Set(L"c2VjcmV0");
  login.narrow.Set(Jvt::CStringA("n"));
  r.autoLogin.Set(login);
  r.update.Set(KV_webservice::RemoteControlUpdate{});
  r.record6.has = 1;
  r.record6.value.flags[2].Set(0);
  Jvt::CStringA text;
  ASSERT_EQ(c.SerializeRemoteControlRequest(r, &text), 1);
  KV_webservice::RemoteControlRequest back;
  ASSERT_EQ(c.ParseRemoteControlRequest(text, &back), 1);
  EXPECT_TRUE(back == r) << text.str();

  // A request without a type keeps -1; broken ones change nothing.
  ASSERT_EQ(c.ParseRemoteControlRequest(R"({"requestId":"x"})", &back), 1);
  EXPECT_EQ(back.type, -1);
  for (const char* bad : {R"({"type":"5"})", R"({"options":-1})", R"({"autoLogin":"x"})",
                          R"({"amendmentRequest":{"fields":[1]}})", R"({"list":[null]})",
                          R"({"update":{"updateKind":1.5}})", "null"}) {
    KV_webservice::RemoteControlRequest kept = r;
    EXPECT_EQ(c.ParseRemoteControlRequest(bad, &kept), 0) << bad;
    EXPECT_TRUE(kept == r) << bad;
  }
}

TEST(TextCoding, CloudPbxPayload) {
  outside::websvc::WebService ws;
  KV_webservice::IKVPbxWebAPI* pbx = ws.GetPbxWebAPI();
  ASSERT_NE(pbx, nullptr);
  KV_webservice::SipPhoneStatus status;
  KV_webservice::CloudPbxInfo info;
  ASSERT_EQ(pbx->ParseCloudPbxConfig(
                R"({"sipPhoneStatus":{"text1":"desk","flag4":7},"cloudPbxInfo":{"text1":"a",)"
                R"("text8":"h","listA":["1"],"listE":["x","y"],"number2":9,"lastText":"z",)"
                R"("sipPhone":{"text5":"s"}}})",
                &status, &info),
            1);
  EXPECT_EQ(status.texts[0].value, Jvt::CStringW(L"desk"));
  EXPECT_EQ(status.flags[3].value, 7);
  EXPECT_EQ(info.texts[7].value, Jvt::CStringW(L"h"));
  EXPECT_EQ(info.listE.size(), 2u);
  EXPECT_EQ(info.numbers[1].value, 9);
  EXPECT_EQ(info.numbers[0].has, 0);
  EXPECT_EQ(info.text.value, Jvt::CStringW(L"z"));
  EXPECT_EQ(info.sipPhone.value.texts[4].value, Jvt::CStringW(L"s"));
  KV_webservice::SipPhoneStatus kept = status;
  EXPECT_EQ(pbx->ParseCloudPbxConfig(R"({"cloudPbxInfo":{"number1":"9"}})", &status, &info), 0);
  EXPECT_EQ(pbx->ParseCloudPbxConfig("", &status, &info), 0);
  EXPECT_EQ(status.texts[0].value, kept.texts[0].value);
  // The payload is logged by length only.
  for (const auto& call : ws.script().Calls()) EXPECT_EQ(call.args.find("desk"), std::string::npos);
  ws.SetPbxWebAPIPresent(false);
  EXPECT_EQ(ws.GetPbxWebAPI(), nullptr);
  // The messenger's value answers 0 until scripted.
  EXPECT_EQ(ws.GetMain()->GetServiceValue(), 0);
}

}  // namespace

/*
 * Checks the JSON text frames that QpnsWrapper composes and the fields that ParseData takes from
 * incoming ones. Login frames are held against what Python's json module writes for the same
 * object, so key order, spacing and the closing line feed are judged by a second writer. Subscribe
 * and push-ack frames are compared with literal text, and the reader is driven by a table of
 * inputs. PARLANE_PYTHON must name a Python interpreter that the shell can run.
 */
#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>
#include <string>

#include "kestrinptappmodule/qpns/QpnsFrames.h"
#include "kestrinptappmodule/qpns/QpnsWrapper.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "util/json/json_parse.h"

namespace {

using ns_qpns::QpnsFrame;
using ns_qpns::QpnsWrapper;

// What Python writes for the same object: keys sorted, no blanks, then a line feed.
std::string PythonDump(const std::string& frame) {
  // The counter gives each call its own file, frame1.json, frame2.json and so on, so dumps in one
  // process do not overwrite each other.
  static int n = 0;
  const std::string path = tqn::test::tmp_path("frame" + std::to_string(++n) + ".json");
  tqn::test::write_file(path, frame);
  return tqn::test::sh_out(std::string(PARLANE_PYTHON) +
                           " -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])),"
                           " sort_keys=True, separators=(\",\", \":\")))' " + path);
}

Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::string err;
  // A parse failure is recorded but does not stop the test, so the caller still gets a value back.
  EXPECT_TRUE(tqn::json::parse(text, &v, &err)) << text << ": " << err;
  return v;
}

ns_qpns::QpnsLoginRequest Login() {
  ns_qpns::QpnsLoginRequest l;
  l.user = L"u1@chat.example.test";
  l.token = L"push-token-0123456789";
  l.resource = L"OrvaChat_pc";
  l.mail = L"u1@example.test";
  l.version = L"4.5.5375.1116";
  return l;
}

TEST(PushFrames, LoginWithoutTopicsIsThirteenStringMembersAsPythonWritesThem) {
  Jvt::CStringW id;
  const std::string frame = QpnsWrapper::ComposeLoginRequest(Login(), &id);
  EXPECT_EQ(frame, PythonDump(frame));
  const Json::Value v = Parse(frame);
  ASSERT_TRUE(v.isObject());
  // Unset fields count too: account is written as an empty string, while an empty subs list is
  // left out altogether.
  EXPECT_EQ(v.size(), 13u);
  for (const auto& name : v.getMemberNames()) EXPECT_TRUE(v[name].isString()) << name;
  EXPECT_FALSE(v.isMember("subs"));
  EXPECT_EQ(v["type"].asString(), "login");
  EXPECT_EQ(v["id"].asString(), std::string(Jvt::WideToUTF8(id.view()).view()));
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_EQ(v["version"].asString(), "4.5.5375.1116");
  EXPECT_EQ(v["account"].asString(), "");
  EXPECT_EQ(frame.back(), '\n');
  EXPECT_EQ(frame.find('\n'), frame.size() - 1);
}

TEST(PushFrames, LoginSubsStandSortedBetweenResourceAndToken) {
  auto l = Login();
  // Given in reverse, so the sorted order found below cannot be mere insertion order.
  l.subs = {L"topic-b", L"topic-a"};
  const std::string frame = QpnsWrapper::ComposeLoginRequest(l, nullptr);
  EXPECT_EQ(frame, PythonDump(frame));
  const size_t resource = frame.find("\"resource\"");
  const size_t subs = frame.find("\"subs\":[\"topic-a\",\"topic-b\"]");
  const size_t token = frame.find("\"token\"");
  // Must stop here: npos is the largest size_t, so a missing subs would still pass the resource
  // comparison.
  ASSERT_NE(subs, std::string::npos) << frame;
  EXPECT_LT(resource, subs);
  EXPECT_LT(subs, token);
}

TEST(PushFrames, NonAsciiValuesAreUtf8) {
  auto l = Login();
  l.mail = L"j\u00f6rg@example.test";
  l.subs = {L"\u5f20"};
  const std::string frame = QpnsWrapper::ComposeLoginRequest(l, nullptr);
  EXPECT_EQ(Parse(frame), Parse(PythonDump(frame)));
  const Json::Value v = Parse(frame);
  EXPECT_EQ(v["mail"].asString(), "j\xC3\xB6rg@example.test");
  EXPECT_EQ(v["subs"][0].asString(), "\xE5\xBC\xA0");
}

TEST(PushFrames, SubAndUnsubListTheirTopicsSorted) {
  ns_qpns::QpnsSubRequest r;
  r.isSub = 1;
  r.topics = {L"b", L"a"};
  Jvt::CStringW id;
  const std::string sub = QpnsWrapper::ComposeSubRequest(&r, &id);
  EXPECT_EQ(sub, "{\"id\":\"" + std::string(Jvt::WideToUTF8(id.view()).view()) +
                     "\",\"topics\":[\"a\",\"b\"],\"type\":\"sub\"}\n");
  // The id is handed back twice, through the out parameter and in the request itself.
  EXPECT_EQ(r.requestId, id);
  r.isSub = 0;
  EXPECT_EQ(Parse(QpnsWrapper::ComposeSubRequest(&r, &id))["type"].asString(), "unsub");
}

TEST(PushFrames, PushAckHasIdAndTypeOnly) {
  std::string out;
  EXPECT_EQ(QpnsWrapper::ComposePushDataAck(&out, "p-1"), "{\"id\":\"p-1\",\"type\":\"push-ack\"}\n");
  EXPECT_EQ(out, "{\"id\":\"p-1\",\"type\":\"push-ack\"}\n");
  // A null out pointer is accepted, and an empty id is still written as a member.
  EXPECT_EQ(QpnsWrapper::ComposePushDataAck(nullptr, ""), "{\"id\":\"\",\"type\":\"push-ack\"}\n");
}

TEST(PushFrames, ReaderMemberRules) {
  // Expected defaults are type 0, empty id, result -1 and category 0, used when a member is absent
  // or of the wrong kind. A result of 4294967296 (2^32) must give -1, since cutting it to 32 bits
  // would yield 0. Category takes the full unsigned 64-bit range.
  const struct {
    const char* text;
    int type;
    std::string id;
    int result;
    uint64_t category;
  } rows[] = {
      {R"({"type":"login-ack","id":"L","result":0,"msg":"ok"})", 1, "L", 0, 0},
      {R"({"type":"login-ack","id":"L","result":"0"})", 1, "L", -1, 0},
      {R"({"type":"login-ack","id":"L"})", 1, "L", -1, 0},
      {R"({"type":"login-ack","result":4294967296})", 1, "", -1, 0},
      {R"({"type":"login-ack","result":1.5})", 1, "", -1, 0},
      {R"({"type":"sub-ack","id":"S","result":7})", 2, "S", 7, 0},
      {R"({"type":"unsub-ack","id":5,"result":-3})", 3, "", -3, 0},
      {R"({"type":"pub-ack","id":"P","result":0})", 4, "P", 0, 0},
      {R"({"type":"push","id":"X","category":16,"result":0})", 5, "X", -1, 16},
      {R"({"type":"push","id":"X","category":18446744073709551615})", 5, "X", -1,
       18446744073709551615ull},
      {R"({"type":"push","id":"X","category":-1})", 5, "X", -1, 0},
      {R"({"type":"push","id":"X","category":1.5})", 5, "X", -1, 0},
      {R"({"type":"push","id":"X","category":"16"})", 5, "X", -1, 0},
      {R"({"type":"push","id":"X","result":2})", 5, "X", 2, 0},
      {R"({"type":"other","id":"O","result":1})", 0, "O", 1, 0},
      {R"({"type":5,"id":"O"})", 0, "O", -1, 0},
      {R"([1,2])", 0, "", -1, 0},
      {"not json", 0, "", -1, 0},
      {"", 0, "", -1, 0},
  };
  for (const auto& row : rows) {
    // A new frame for each row, so values from the row before cannot pass as defaults.
    QpnsFrame f;
    QpnsWrapper::ParseData(row.text, &f);
    EXPECT_EQ(f.type, row.type) << row.text;
    EXPECT_EQ(f.id, row.id) << row.text;
    EXPECT_EQ(f.result, row.result) << row.text;
    EXPECT_EQ(f.category, row.category) << row.text;
  }
  // The whole object is kept untouched, with the members the reader looked for not added.
  QpnsFrame f;
  // Four members go in and four must remain: jsoncpp's non-const operator[] inserts a null for a
  // missing name, so looking up result that way would make five.
  QpnsWrapper::ParseData(R"({"type":"push","id":"X","category":16,"body":{"k":[1]}})", &f);
  EXPECT_EQ(f.object.size(), 4u);
  EXPECT_EQ(f.object["body"]["k"][0].asInt(), 1);
  QpnsFrame bare;
  QpnsWrapper::ParseData(R"({"type":"push"})", &bare);
  EXPECT_EQ(bare.object.size(), 1u);
}

}  // namespace

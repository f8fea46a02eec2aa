// The usage-metrics cache: its counters, the JSON list text (merge, both parse forms, Python's
// reading of it), the per-day compression and the 100-entry cut; and the package checksum's MD5
// against md5sum, openssl and RFC 1321's suite.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/update/HalbrekMD5.h"
#include "kestrinptappmodule/update/MetricsCache.h"
#include "kestrinptappmodule/update/PluginIPCSource.h"
#include "kestrinptappmodule/update/PluginVersionCompare.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

// Follows usage counters from a live cache into the stored JSON list, back out through both
// parsers, and on to the per-day compression, then checks version comparison, the plug-in source
// number and MD5. The metrics tests share a fixture whose fake clock makes time stamps exact.
// Lists hold raw pointers and delete the members not marked kept, so the helper that builds
// entries hands ownership over by that flag. One MD5 test starts this same program again in a
// child process with another OpenSSL configuration.
std::string MetricsN(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
Jvt::CStringW MetricsW(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// 2027-01-15 08:00:00 UTC, and two hours later.
constexpr int64_t kDay = 1'800'000'000;
// kDay is 08:00 and not midnight, so its UTC day ends at kDay + 57600. The offsets of up to 7200
// seconds used below stay inside that day.
constexpr int64_t kMorning = kDay + 7200;

Jvt::Time At(int64_t seconds) { return Jvt::Time::FromTimeT(static_cast<time_t>(seconds)); }

// Returns a heap object. With kept false, the list it is put into deletes it; with kept true, the
// caller must.
MetricsCache* Entry(const char* jid, int64_t start, int64_t end, uint64_t login, bool kept = false,
                    const char* os = "win") {
  auto* c = new MetricsCache();
  c->kept = kept;
  c->jid = MetricsW(jid);
  c->osName = MetricsW(os);
  c->timeStart = At(start);
  c->timeEnd = At(end);
  // Add leaves timeEnd as set above, unlike AddLogin and its like, which move it to the current
  // time. Both counters get the same count, which the tests read back through GetLogin and
  // GetLogout.
  c->Add(17, login);
  c->Add(18, login);
  return c;
}

class Metrics : public ::testing::Test {
 protected:
  // The fake clock takes microseconds. It is set before each test body, so caches built there
  // start at kMorning.
  void SetUp() override { clock_.set_real_time_us(kMorning * 1'000'000); }
  plat::clock::fake_clock clock_;
};

TEST_F(Metrics, CountersPartsAndDaySpan) {
  MetricsCache c;
  // A cache built directly is kept by default, so a list that holds it will not delete it.
  EXPECT_TRUE(c.kept);
  EXPECT_EQ(c.timeStart, At(kMorning));
  c.AddImSent(2);
  c.AddEmojiSent(3);
  c.AddCallRcvd(4);
  // Moves the clock between construction and the last add, so that the start and end times differ.
  clock_.advance_ms(60'000);
  c.AddLogin(1);
  EXPECT_EQ(c.GetImSent(), 2u);
  EXPECT_EQ(c.GetEmojiSent(), 3u);
  EXPECT_EQ(c.GetCallRcvd(), 4u);
  EXPECT_EQ(c.GetLogin(), 1u);
  EXPECT_EQ(c.timeEnd, At(kMorning + 60));  // an add moves the end time
  // A missing part adds nothing and reads 0.
  c.app.reset();
  c.AddLogout(5);
  EXPECT_EQ(c.GetLogout(), 0u);
  // The login counted above went away with the dropped part, so it reads 0 and not 1.
  EXPECT_EQ(c.GetLogin(), 0u);
  // More than 1439 whole minutes.
  c.timeStart = At(kMorning);
  // 86399 seconds are 1439 whole minutes, one second short of the limit; the next case, 86400
  // seconds, is 1440 minutes and passes it.
  c.timeEnd = At(kMorning + 1439 * 60 + 59);
  EXPECT_FALSE(c.SpansOneDay());
  c.timeEnd = At(kMorning + 1440 * 60);
  EXPECT_TRUE(c.SpansOneDay());
  // An end a full day before the start gives a negative span, which must not count as a day.
  c.timeEnd = At(kMorning - 1440 * 60);
  EXPECT_FALSE(c.SpansOneDay());
  clock_.advance_ms(1000);
  c.Reset();
  EXPECT_EQ(c.GetImSent(), 0u);
  // The clock has moved 60 + 1 seconds since the start, and Reset stamps both times with the
  // present.
  EXPECT_EQ(c.timeStart, At(kMorning + 61));
  EXPECT_EQ(c.timeEnd, c.timeStart);
  EXPECT_STREQ(MetricsOsName(1), L"win");
  EXPECT_STREQ(MetricsOsName(4), L"android");
  // A number without a name of its own falls back to "win".
  EXPECT_STREQ(MetricsOsName(9), L"win");
}

TEST_F(Metrics, MergeAndParseTheListText) {
  MetricsCache live;
  live.AddImSent(7);
  live.AddCallSent(1);
  // The times are set after the counters, because each add above moved timeEnd to the clock's
  // time.
  live.timeStart = At(kDay);
  live.timeEnd = At(kDay + 30);
  Jvt::CStringW text;
  // The text is both input and output: empty, it starts a new list, and the next call appends to
  // what this one wrote.
  ASSERT_TRUE(MetricsCacheFormatter::MergeCache2Json(live, &text, L"Room@Chat.Example", L"win"));
  EXPECT_EQ(MetricsN(text).back(), '\n');
  EXPECT_EQ(MetricsN(text).find(' '), std::string::npos);
  // The same user in other letter case appends.
  ASSERT_TRUE(MetricsCacheFormatter::MergeCache2Json(live, &text, L"room@chat.example", L"win"));

  // Python's json reads the members with their types.
  const std::string file = tqn::test::tmp_path("metrics.json");
  ASSERT_TRUE(tqn::test::write_file(file, MetricsN(text)));
  // Comparing with "type is int" also rejects true, false and floats, which a looser check in
  // Python would let through.
  std::string py = tqn::test::sh_out(
      "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1]))['datas']; e=d[0]; "
      "print(len(d), len(e), type(e['jid']).__name__, type(e['os_info']).__name__, e['time_start'], e['time_end'], "
      "e['im_sent'], e['call_sent'], e['logout'], all(type(e[k]) is int for k in e if k not in ('jid','os_info')))\" " +
      file);
  EXPECT_EQ(py, "2 24 str str " + std::to_string(kDay) + " " + std::to_string(kDay + 30) + " 7 1 0 True\n");

  MetricsCacheList list;
  ASSERT_TRUE(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(text, &list));
  ASSERT_EQ(list.members.size(), 2u);
  // Parsed members are not kept, the reverse of a cache built directly, so the list frees them.
  EXPECT_FALSE(list.members[0]->kept);
  // The name keeps the letter case of its own entry, although matching ignores case.
  EXPECT_EQ(MetricsN(list.members[0]->jid), "Room@Chat.Example");
  EXPECT_EQ(list.members[1]->GetImSent(), 7u);
  EXPECT_EQ(list.members[1]->timeEnd, At(kDay + 30));

  // The single form adds the first entry's counts and copies its texts and times.
  MetricsCache single;
  single.AddImSent(1);
  // The text holds two entries of 7 sent messages each; only the first is added, so 1 + 7 gives 8
  // and not 15.
  ASSERT_TRUE(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(text, &single));
  EXPECT_EQ(single.GetImSent(), 8u);
  EXPECT_EQ(single.timeStart, At(kDay));
  EXPECT_EQ(MetricsN(single.osName), "win");
  // Empty text counts as nothing stored and succeeds, while an empty datas array has no first
  // entry to read and fails.
  EXPECT_TRUE(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(Jvt::CStringW(), &single));
  EXPECT_FALSE(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(L"{\"datas\":[]}", &single));

  // Another user: the merge fails (the broker then starts a new list).
  Jvt::CStringW other = text;
  EXPECT_FALSE(MetricsCacheFormatter::MergeCache2Json(live, &other, L"someone@else", L"win"));
  // A failed merge leaves the caller's text as it was.
  EXPECT_EQ(other, text);
}

TEST_F(Metrics, BadStoredTextsNeverAbort) {
  // Signed 64-bit microseconds reach about 9223372036854 seconds, so 18001800090000 is refused
  // while 253402300799 fits. A single flag covers both the list parse and the merge, which must
  // agree on each text.
  struct Row {
    const char* text;
    bool list_ok;
  } rows[] = {
      {"not json", false},
      {"[1,2]", false},
      {"{\"datas\":[{\"jid\":5,\"os_info\":\"win\"}]}", false},
      {"{\"datas\":[{\"jid\":\"a\",\"os_info\":[]}]}", false},
      {"{\"datas\":[{\"jid\":\"a\",\"im_sent\":\"many\"}]}", false},
      {"{\"datas\":[{\"jid\":\"a\",\"im_sent\":-1}]}", false},
      {"{\"datas\":7}", false},
      // Times far past what microseconds since 1970 can hold are refused, not wrapped.
      {"{\"datas\":[{\"jid\":\"a\",\"time_end\":18001800090000}]}", false},
      {"{\"datas\":[{\"jid\":\"a\",\"time_start\":-9223372036854775807}]}", false},
      {"{\"datas\":[{\"jid\":\"a\",\"time_start\":253402300799}]}", true},
      {"{\"datas\":[{\"jid\":\"a\"}]}", true},  // missing members read as 0
      {"{}", true},
  };
  for (const Row& r : rows) {
    MetricsCacheList list;
    EXPECT_EQ(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(MetricsW(r.text), &list), r.list_ok) << r.text;
    MetricsCache c;
    c.AddImSent(3);
    // The result is not checked, only the effect: a refused text must not leave some of its counts
    // added.
    Json2MetricsCacheParser::ParseJson2MetricsCacheItem(MetricsW(r.text), &c);
    if (!r.list_ok) {
      EXPECT_EQ(c.GetImSent(), 3u) << r.text;  // left as it was
    }
    Jvt::CStringW merged = MetricsW(r.text);
    MetricsCache live;
    // The user is "a" to match the rows that name one, so a refusal here comes from the text and
    // not from another user's name.
    const bool merges = MetricsCacheFormatter::MergeCache2Json(live, &merged, L"a", L"win");
    EXPECT_EQ(merges, r.list_ok) << r.text;
  }
  // Nesting this deep could exhaust the stack of a parser that recurses without a limit; the call
  // must return false instead.
  std::string deep(100000, '[');
  MetricsCacheList list;
  EXPECT_FALSE(Json2MetricsCacheParser::ParseJson2MetricsCacheItem(MetricsW(deep), &list));
}

TEST_F(Metrics, CompressJoinsOneDayAndKeepsDaysApart) {
  // Set well past the end of each entry, so a joined entry stamped with the current time would
  // fail the end check below.
  clock_.set_real_time_us((kDay + 5 * 86400) * 1'000'000);
  // Two sign-in cycles on one UTC day, and one on the next day.
  MetricsCacheList list;
  // The later cycle comes first on purpose. The joined entry takes the earliest start, kDay, the
  // latest end, kDay + 7200, and the sum of the logins, 1 + 1.
  list.members = {Entry("me", kDay + 3600, kDay + 7200, 1), Entry("me", kDay, kDay + 600, 1),
                  Entry("me", kDay + 86400, kDay + 90000, 1)};
  ASSERT_TRUE(list.Compress());
  ASSERT_EQ(list.members.size(), 2u);
  EXPECT_EQ(list.members[0]->GetLogin(), 2u);
  EXPECT_EQ(list.members[0]->GetLogout(), 2u);
  EXPECT_EQ(list.members[0]->timeStart, At(kDay));
  EXPECT_EQ(list.members[0]->timeEnd, At(kDay + 7200));
  EXPECT_EQ(list.members[1]->GetLogin(), 1u);
  EXPECT_EQ(list.members[1]->timeStart, At(kDay + 86400));

  // A member ending no later than the entry's end joins it, whatever its day; groups by JID
  // and OS stay apart.
  MetricsCacheList joined;
  // The second entry starts a day later but ends at kDay + 86460, before the first one's end at
  // kDay + 172800, so the two join into one with 2 logins.
  joined.members = {Entry("me", kDay, kDay + 86400 * 2, 1), Entry("me", kDay + 86400, kDay + 86400 + 60, 1),
                    Entry("me", kDay, kDay + 60, 5, false, "mac"), Entry("ALSO", kDay, kDay + 60, 3)};
  ASSERT_TRUE(joined.Compress());
  ASSERT_EQ(joined.members.size(), 3u);
  uint64_t me = 0, mac = 0, also = 0;
  // Looks the groups up by name and system, so the test does not depend on their order in the
  // list.
  for (MetricsCache* c : joined.members) {
    if (MetricsN(c->jid) == "ALSO") also = c->GetLogin();
    else if (MetricsN(c->osName) == "mac") mac = c->GetLogin();
    else me = c->GetLogin();
  }
  EXPECT_EQ(me, 2u);
  EXPECT_EQ(mac, 5u);
  EXPECT_EQ(also, 3u);

  // A kept member (the live cache) is never deleted by the list.
  auto live = std::unique_ptr<MetricsCache>(Entry("me", kDay, kDay + 10, 1, true));
  {
    MetricsCacheList withLive;
    // The list gets a bare pointer that the unique_ptr still owns. Only the kept flag prevents a
    // second delete.
    withLive.members = {live.get()};
    ASSERT_TRUE(withLive.Compress());
    // Compress puts a different object in the list, so the live cache does not take part in later
    // joins.
    EXPECT_NE(withLive.members[0], live.get());
  }
  // Read after the inner block has destroyed the list, to show that the live cache outlived it
  // with its count unchanged.
  EXPECT_EQ(live->GetLogin(), 1u);
  MetricsCacheList empty;
  EXPECT_TRUE(empty.Compress());
  EXPECT_FALSE(empty.SpansMoreThanADay());
}

TEST_F(Metrics, SpanAndTheHundredEntryCut) {
  MetricsCacheList list;
  // The latest end is 86370 seconds after kDay, the start of the other entry, so the span is taken
  // over the whole list and not within one entry.
  list.members = {Entry("me", kDay + 100, kDay + 1439 * 60 + 30, 1), Entry("me", kDay, kDay + 10, 1)};
  EXPECT_FALSE(list.SpansMoreThanADay());  // 1439 whole minutes from the earliest start
  list.members.push_back(Entry("me", kDay + 200, kDay + 1440 * 60, 1));
  EXPECT_TRUE(list.SpansMoreThanADay());
  // The entry starting at kDay was put in second; the span check has sorted the list as a side
  // effect.
  EXPECT_EQ(list.members.front()->timeStart, At(kDay));  // sorted by start

  MetricsCacheList many;
  // The login count carries the index, 0 to 100, so the checks below can tell which entry was
  // removed.
  for (int i = 0; i < 101; ++i) many.members.push_back(Entry("me", kDay + i * 86400, kDay + i * 86400 + 60, i));
  many.AbandonItemsExceedLimit();
  ASSERT_EQ(many.members.size(), 100u);
  EXPECT_EQ(many.members.front()->GetLogin(), 1u);  // the first entry went
  EXPECT_EQ(many.members.back()->GetLogin(), 100u);
}

// ---- plug-in versions ----

TEST(PluginVersion, CompareVersionByTheFirstThreePieces) {
  // Missing pieces and pieces without digits read as 0, so "4" equals "4.0.0" and "x.2" is above
  // "0.1". A fourth piece is ignored, a negative one counts as negative, and one too large for 32
  // bits compares below 1.
  struct Row {
    const wchar_t* a;
    const wchar_t* b;
    int32_t want;
  } rows[] = {
      {L"4.0.37702", L"4.0.37701.9", 1}, {L"4", L"4.0.0", 0},          {L"4.1", L"4.0.99999", 1},
      {L"4.0.0.1", L"4.0.0.9", 0},       {L"5.4.3.2", L"5.4.3", 0},    {L"", L"0.0.0", 0},
      {L"x.2", L"0.1", 1},               {L"4.-1", L"4.0", -1},        {L"99999999999", L"1", -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CompareVersion(r.a, r.b), r.want) << MetricsN(r.a) << " " << MetricsN(r.b);
    // Swapping the arguments must flip the sign, and equal versions stay 0.
    EXPECT_EQ(CompareVersion(r.b, r.a), -r.want) << MetricsN(r.a) << " " << MetricsN(r.b);
  }
}

TEST(PluginVersion, IPCActionSourceOfTheOutlookPlugin) {
  using Params = std::map<Jvt::CStringW, Jvt::CStringW>;
  // Only an Outlook plug-in, Windows or Mac, together with groupShare gives 4; if either is absent
  // or different the answer is 3. Letter case is ignored in names and values.
  struct Row {
    Params params;
    int32_t want;
  } rows[] = {
      {Params{{L"from", L"winOutlookPlugin"}, {L"launchtype", L"groupShare"}}, 4},
      {Params{{L"FROM", L"MACOUTLOOKPLUGIN"}, {L"LaunchType", L"GROUPSHARE"}}, 4},
      {Params{{L"from", L"winOutlookPlugin"}}, 3},  // "groupVideo"
      {Params{{L"from", L"winOutlookPlugin"}, {L"launchtype", L"groupVideo"}}, 3},
      {Params{{L"from", L"lyncPlugin"}, {L"launchtype", L"groupShare"}}, 3},
      {Params{{L"launchtype", L"groupShare"}}, 3},
      {Params{}, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(GetIPCActionSource(r.params), r.want);
}

// ---- MD5 ----

std::string Md5(const std::string& bytes) {
  Halbrek::MD5 m;
  m.Update(bytes.data(), bytes.size());
  // ToString finishes the digest itself, so no call to Final is needed first.
  return m.ToString();
}

TEST(HalbrekMD5, Rfc1321Suite) {
  // The variable is set for the child process only. Without this check, a child whose library
  // still had MD5 would pass without having used the own transform.
  if (std::getenv("TQN_MD5_OWN_TRANSFORM")) {
    // The run of OwnTransformWhenTheLibraryLacksMD5: the digest must come from the own transform.
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_free(md);
    ASSERT_EQ(md, nullptr) << "the library still offers MD5";
  }
  const std::pair<const char*, const char*> rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(Md5(in), want) << in;
  // Final once: a second call, and updates after it, change nothing.
  Halbrek::MD5 m;
  m.Update("abc", 3);
  m.Final();
  m.Final();
  m.Update("more", 4);
  EXPECT_EQ(m.ToString(), "900150983cd24fb0d6963f7d28e17f72");
  // Init makes a finished object usable again, so with no new bytes it gives the digest of empty
  // input.
  m.Init();
  EXPECT_EQ(m.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

// A library whose providers lack MD5 leaves the digest to the own transform: this program runs
// the RFC suite again under a configuration that activates only the base provider (no digests).
TEST(HalbrekMD5, OwnTransformWhenTheLibraryLacksMD5) {
  // OpenSSL reads its configuration when the library starts up, so the setting needs a new process
  // and cannot be switched inside this one.
  const std::string conf = tqn::test::tmp_path("openssl-base-only.cnf");
  ASSERT_TRUE(tqn::test::write_file(
      conf, "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nbase = base\n[base]\nactivate = 1\n"));
  char self[4096];
  // readlink writes no terminating zero, so one byte is held back for the one added below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string out = tqn::test::tmp_path("md5-own-transform.log");
  // The filter names just the RFC test, which also keeps the child from running this test and
  // starting children of its own.
  const int rc = tqn::test::sh("OPENSSL_CONF='" + conf + "' TQN_MD5_OWN_TRANSFORM=1 '" + std::string(self) +
                               "' --gtest_filter=HalbrekMD5.Rfc1321Suite > '" + out + "' 2>&1");
  const std::string log = tqn::test::read_file(out);
  EXPECT_EQ(rc, 0) << log;
  // The exit code alone is not enough: googletest also returns 0 when the filter matches no test.
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

TEST(HalbrekMD5, MatchesMd5sumAndOpenssl) {
  // Covers empty input, a single byte, the sizes around 1024 and a full mebibyte.
  for (size_t size : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(1) << 20}) {
    std::string bytes(size, '\0');
    if (size) {
      ASSERT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)), 1);
    }
    const std::string file = tqn::test::tmp_path("md5-" + std::to_string(size));
    ASSERT_TRUE(tqn::test::write_file(file, bytes));
    // In pieces of odd sizes, as the checksum thread's reads may come.
    Halbrek::MD5 m;
    for (size_t at = 0; at < size;) {
      // Pieces run from 1 to 1249 bytes: offset 0 takes 1 byte, offset 1 takes 14, offset 15 takes
      // 196. The leading 1 keeps the loop moving and min stops it at the end. For size 0, Update
      // is not called at all.
      const size_t n = std::min<size_t>(size - at, 1 + (at % 97) * 13);
      m.Update(bytes.data() + at, n);
      at += n;
    }
    const std::string ours = m.ToString();
    EXPECT_EQ(ours, Md5(bytes));
    EXPECT_EQ(tqn::test::sh_out("md5sum " + file + " | cut -d' ' -f1"), ours + "\n") << size;
    // With -r, openssl prints the digest first, as md5sum does, so the same cut works for both.
    EXPECT_EQ(tqn::test::sh_out(std::string(OPENSSL_PROGRAM) + " dgst -md5 -r " + file + " | cut -d' ' -f1"),
              ours + "\n")
        << size;
  }
}

}  // namespace

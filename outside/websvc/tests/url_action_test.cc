/*
 * Feeds literal launch URLs to parse_url_action and compares the PTJoinParam it fills with the
 * expected texts. The parser is first called directly, where its error number is the return value,
 * and then through WebService's main place, where the result shrinks to 1 or 0 and the number is
 * read back with LastParseError. The last test drives DecodeText on that same place, with real
 * input at first and then with answers set through the service's script. Wide fields pass through
 * N, so the comparisons are made on UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "outside/websvc/url_action.h"
#include "outside/websvc/webservice.h"

namespace {

using KV_webservice::PTJoinParam;
using outside::websvc::parse_url_action;

std::string N(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.GetString()).GetString(); }

// What the launch URL writer produces: every one of its seventeen keys, in its order.
TEST(UrlAction, ReadsEveryKeyOfTheLaunchUrl) {
  // pwd=p%26w requires the query to be split at "&" before the escapes are undone; the other way
  // round the password would end at "p". In ID%201 the escape is %20 and the 1 after it is plain
  // text.
  const std::string url =
      "dovena://web.example.test/join?confid=ID%201&confno=8123456789&qc=4096&pwd=p%26w"
      "&pk=PK&tk=TK&sid=S1&stype=google&token=T0K&rtoken=RT&uid=U1"
      "&uname=%E5%BC%A0%E4%B8%89%F0%9F%98%80&mcv=5&browser=ff&keep_voip=1&from=web&launchtype=3"
      "&app=room&nonce=n1&qak=K";
  PTJoinParam p;
  ASSERT_EQ(parse_url_action(url, &p), 0);
  EXPECT_EQ(p.actionType, 2);
  EXPECT_EQ(N(p.confId), "ID 1");
  EXPECT_EQ(N(p.confNo), "8123456789");
  EXPECT_EQ(N(p.meetingOptions), "4096");
  EXPECT_EQ(N(p.meetingPassword), "p&w");
  EXPECT_EQ(N(p.panelistKey), "PK");
  EXPECT_EQ(N(p.webinarToken), "TK");
  EXPECT_EQ(N(p.snsId), "S1");
  EXPECT_EQ(N(p.snsType), "google");
  EXPECT_EQ(N(p.snsToken), "T0K");
  EXPECT_EQ(N(p.refreshToken), "RT");
  EXPECT_EQ(N(p.snsUserId), "U1");
  // The same bytes as the escapes in the URL. The last four form one character above U+FFFF, which
  // needs a surrogate pair where wide characters have 16 bits.
  EXPECT_EQ(N(p.snsUserName), "\xE5\xBC\xA0\xE4\xB8\x89\xF0\x9F\x98\x80");
  EXPECT_EQ(N(p.text1), "5");
  EXPECT_EQ(N(p.currBrowser), "ff");
  EXPECT_EQ(N(p.keepVoip), "1");
  EXPECT_EQ(N(p.text2), "web");
  EXPECT_EQ(N(p.text3), "3");
  // app, nonce and qak have no field of their own and are collected here under their own names.
  EXPECT_EQ(p.extParams.size(), 3u);
  EXPECT_EQ(p.extParams["app"], "room");
  EXPECT_EQ(p.extParams["qak"], "K");
  EXPECT_TRUE(p.HasSnsCredential());
}

// A direct share names the room's address and the share key; both arrive unescaped.
TEST(UrlAction, DirectShareCarriesTheRoomAddressAndKey) {
  PTJoinParam p;
  ASSERT_EQ(parse_url_action("dovena://web.example.test/start?directshare=1"
                             "&shareaddr=http%3A%2F%2F10.1.1.1%3A8890%2F&sharekey=K%261",
                             &p),
            0);
  // directshare=1 arrives as a number in int1, while the address and the key stay texts.
  EXPECT_EQ(p.int1, 1);
  EXPECT_EQ(N(p.directShareAddress), "http://10.1.1.1:8890/");
  EXPECT_EQ(N(p.directShareKey), "K&1");
  // The three share keys are known to the parser, so none is left over as an extra.
  EXPECT_TRUE(p.extParams.empty());
}

TEST(UrlAction, ActionsAndBrokenInputs) {
  // Scheme and path match in either case, and empty pairs such as "&&=&a" are tolerated. %4 and
  // %zz are broken escapes; %C3 is a good escape, but its byte is a UTF-8 lead byte with nothing
  // after it. The action of a failing row is 0 and is not compared.
  const struct {
    const char* url;
    int error;
    int action;
  } cases[] = {
      {"dovena://h/start", 0, 1},
      {"DOVENA://h/Start?confno=1", 0, 1},
      {"dovena://h/google?code=c&state=s&error=e&error_description=d", 0, 8},
      {"dovena://h/facebook?token=t&uid=u", 0, 10},
      {"dovena://h/ui?x=1", 0, 11},
      {"dovena://h/join?&&=&a", 0, 2},
      {"https://h/join?confno=1", outside::websvc::kUrlNotAction, 0},
      {"dovena:/h/join", outside::websvc::kUrlNotAction, 0},
      {"dovena://h", outside::websvc::kUrlUnknownPath, 0},
      {"dovena://h/leave?x=1", outside::websvc::kUrlUnknownPath, 0},
      {"dovena://h/join?confno=%4", outside::websvc::kUrlBadEncoding, 0},
      {"dovena://h/join?confno=%zz", outside::websvc::kUrlBadEncoding, 0},
      {"dovena://h/join?confno=%C3", outside::websvc::kUrlBadEncoding, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    PTJoinParam p;
    // A marker that shows whether a refused URL has touched the caller's record.
    p.confNo = L"unchanged";
    EXPECT_EQ(parse_url_action(c.url, &p), c.error);
    if (c.error == 0) {
      EXPECT_EQ(p.actionType, c.action);
    } else {
      EXPECT_EQ(N(p.confNo), "unchanged");
    }
  }
  PTJoinParam g;
  ASSERT_EQ(parse_url_action("dovena://h/google?code=c&state=s&error=e&error_description=d", &g), 0);
  EXPECT_EQ(std::string(g.oauthCode.GetString()), "c");
  EXPECT_EQ(std::string(g.oauthState.GetString()), "s");
  EXPECT_EQ(std::string(g.errorCode.GetString()), "e");
  EXPECT_EQ(std::string(g.errorDescription.GetString()), "d");
  // The 70,000-byte value alone takes the URL past the parser's length limit.
  EXPECT_EQ(parse_url_action("dovena://h/join?x=" + std::string(70000, 'a'), &g),
            outside::websvc::kUrlTooLong);
}

// Both calls share one record: the first stores confno 7, and the refused second one must leave it
// there while replacing the error number.
TEST(UrlAction, MainPlaceZeroKeepsTheErrorNumber) {
  outside::websvc::WebService ws;
  PTJoinParam p;
  EXPECT_EQ(ws.GetMain()->ParseURLAction(L"dovena://h/join?confno=7", &p), 1);
  EXPECT_EQ(ws.LastParseError(), 0);
  EXPECT_EQ(ws.GetMain()->ParseURLAction(L"dovena://h/nothing", &p), 0);
  EXPECT_EQ(ws.LastParseError(), outside::websvc::kUrlUnknownPath);
  EXPECT_EQ(N(p.confNo), "7");
}

// The text decoder (main place 5): percent escapes undone, "+" kept (a telephone number's),
// broken escapes or UTF-8 refused; a scripted value or refusal wins.
TEST(UrlAction, TextDecoderUndoesPercentEscapes) {
  outside::websvc::WebService ws;
  // %C3%28 has valid escapes, but 0x28 is no continuation byte for the lead byte 0xC3, so the
  // check has to run on the decoded bytes. An empty text is a success with an empty result.
  const struct {
    const char* in;
    int ok;
    const char* out;
  } cases[] = {{"tel:%2b1%20555", 1, "tel:+1 555"}, {"a+b", 1, "a+b"},
               {"%E5%BC%A0", 1, "\xe5\xbc\xa0"},  {"", 1, ""},
               {"%zz", 0, ""},                    {"%4", 0, ""},
               {"%C3", 0, ""},                    {"%C3%28", 0, ""}};
  for (const auto& c : cases) {
    Jvt::CStringA out("unchanged");
    EXPECT_EQ(ws.GetMain()->DecodeText(Jvt::CStringA(c.in), &out, 0), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(std::string(out.GetString()), c.out) << c.in;
    }
  }
  using outside::websvc::Script;
  ws.script().On("DecodeText", {Script::answer::value, Script::when::nothing, 0, 0, "Scripted", 0,
                                nullptr});
  Jvt::CStringA out;
  // Unscripted, %zz is refused, so the 1 and the text can come from the script alone.
  EXPECT_EQ(ws.GetMain()->DecodeText(Jvt::CStringA("%zz"), &out, 1), 1);
  EXPECT_EQ(std::string(out.GetString()), "Scripted");
  ws.script().On("DecodeText", {Script::answer::refused, Script::when::nothing, 0, 0, "", 0,
                                nullptr});
  // "abc" has nothing to undo and would succeed unscripted, so the 0 shows that the scripted
  // refusal wins.
  EXPECT_EQ(ws.GetMain()->DecodeText(Jvt::CStringA("abc"), &out, 0), 0);
}

}  // namespace

// ParseEventContentsFromEWSCalendar over 1,000 invitation texts of 2-16 KiB (the test fixtures
// padded with ordinary prose), with the built-in and a web rule set loaded, beside the anchor:
// the same patterns compiled once and run directly with Boost.Regex on the same lower-cased
// texts in the same order. Printed: our time / the anchor's time (aim: at most 1.2). Also the
// time of the hostile pattern "(a+)+$" against 4 KiB and 64 KiB of "a" and "!" (no aim: it
// shows the bound).
#include <benchmark/benchmark.h>

#include <boost/regex.hpp>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"
#include "outside/jvt/jvt_log.h"

namespace {

constexpr int kTexts = 1000;

const char* const kFixtures[] = {"webex.txt",     "gotomeeting.html", "skype.txt",
                                 "skype_vtc.txt", "teams.txt",        "bluejeans.txt"};

const wchar_t kWebRules[] =
    LR"J([{"account_id":"acme","company_name":"acme","policy_list":[
      {"meeting_name":"teams_meeting","meeting_type_keyword":["acme video bridge"],
       "meeting_number":["bridge number[^0-9]+([0-9 ]+)"]},
      {"meeting_name":"webex_meeting","meeting_type_keyword":["acme webex"],
       "phone_number":["acme dial-in[^0-9]+([0-9 -]+)"]}]}])J";

// Each sentence ends in a space, so repeated padding never runs two words together.
const wchar_t* const kProse[] = {
    L"Please review the attached agenda before the meeting and bring your notes. ",
    L"We will go over the quarterly numbers, the hiring plan and the office move. ",
    L"If you cannot attend, send a delegate or leave your comments in the shared folder. ",
    L"Lunch will be served in the east wing after the session ends at noon. ",
    L"The building entrance on Elm Street is closed for repairs this week. ",
};

// Binary mode keeps the fixture's line endings as they are stored.
std::wstring ReadFixture(const char* name) {
  std::ifstream in(std::string(CALENDAR_INVITATIONS) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return Jvt::UTF8ToWide(ss.str()).str();
}

// Built on the first call and then shared, so the parser and the anchor read the same texts in the
// same order.
const std::vector<Jvt::CStringW>& Texts() {
  static const std::vector<Jvt::CStringW> texts = [] {
    std::vector<Jvt::CStringW> out;
    // The seed is fixed and the generator's sequence is set by the C++ standard. Taking plain
    // remainders, rather than a library distribution whose results may vary, gives the same
    // choices on every run.
    std::mt19937 random(20261215);
    for (int i = 0; i < kTexts; ++i) {
      // The target lies between 2048 and 16383 and counts wide characters, not bytes. Padding
      // stops once the target is reached, so a text may overshoot by part of a sentence, and an
      // invitation that is already longer gets no padding.
      const size_t target = 2048 + random() % (14 * 1024);
      // The 6 here and the 5 below are the lengths of kFixtures and kProse; they must follow when
      // either list changes.
      const std::wstring invitation = ReadFixture(kFixtures[i % 6]);
      std::wstring before, after;
      while (before.size() + after.size() + invitation.size() < target) {
        // Choosing a side at random moves the invitation to varying depths, so a search cannot
        // always find it near the start.
        std::wstring& side = random() % 2 ? before : after;
        side += kProse[random() % 5];
      }
      out.emplace_back(before + invitation + after);
    }
    return out;
  }();
  return texts;
}

// Both compared benchmarks call this ahead of their timed loops; the static makes the body run
// once, so the rules load outside the measured time.
void Setup() {
  static const bool once = [] {
    logging::SetMinLogLevel(3);
    QMThirdpartyCallParserHelper::GetInstance()->SetWebParserRuleData(kWebRules);
    return true;
  }();
  (void)once;
}

void BM_ParseEventContentsFromEWSCalendar(benchmark::State& state) {
  Setup();
  const auto& texts = Texts();
  CQMOutlookCalenderScheduleHelper helper;
  for (auto _ : state) {
    // One iteration covers all 1,000 texts, so the reported time is for the whole set. The outputs
    // are created anew for each text, so no result carries over to the next.
    for (const Jvt::CStringW& text : texts) {
      Jvt::CStringW link, password, sip, h323;
      int64_t meetNo = 0, thirdpartyMeetNo = 0;
      int32_t provider = 0;
      std::set<Jvt::CStringW> phones;
      helper.ParseEventContentsFromEWSCalendar(text, link, meetNo, thirdpartyMeetNo, password,
                                               provider, phones, sip, h323);
      benchmark::DoNotOptimize(provider);
    }
  }
}

// ---- the anchor: the parser's patterns, compiled once, in the parser's order ----

struct AnchorSet {
  // Keywords are found by plain text search; every other list holds regular expressions.
  std::vector<std::wstring> keywords;
  std::vector<boost::wregex> filters, numbers, phones, sips, h323s;
};
using AnchorMap = std::map<int32_t, AnchorSet>;

AnchorMap Compile(const ThirdPartyParseRuleMap& rules) {
  AnchorMap out;
  const auto add = [](std::vector<boost::wregex>& v, const std::set<Jvt::CStringW>& s) {
    for (const Jvt::CStringW& p : s) v.emplace_back(p.str());
  };
  for (const auto& [type, rule] : rules) {
    AnchorSet& a = out[type];
    for (const Jvt::CStringW& k : rule.meetingTypeKeyWords) a.keywords.push_back(k.str());
    add(a.filters, rule.meetingTypeFilters);
    add(a.numbers, rule.meetingNumberRules);
    add(a.phones, rule.phoneNumberRules);
    add(a.sips, rule.sipAddressRules);
    add(a.h323s, rule.h323AddressRules);
  }
  return out;
}

// Types are tried in ascending order, so if a text holds keywords of types 2 and 3, type 2 wins.
// The result 0 stands for no match.
int32_t Keyword(const AnchorMap& m, const std::wstring& text) {
  for (const auto& [type, a] : m)
    for (const std::wstring& k : a.keywords)
      if (text.find(k) != std::wstring::npos) return type;
  return 0;
}
int32_t Filter(const AnchorMap& m, const std::wstring& text) {
  boost::wsmatch match;
  for (const auto& [type, a] : m)
    for (const boost::wregex& re : a.filters)
      if (boost::regex_search(text, match, re)) return type;
  return 0;
}
// A hit counts only if the first capture group took part. With "bridge number[^0-9]+([0-9 ]+)" the
// text "bridge number: 123 456" captures "123 456"; a pattern without a group never counts.
bool First(const std::vector<boost::wregex>& v, const std::wstring& text) {
  boost::wsmatch match;
  for (const boost::wregex& re : v)
    if (boost::regex_search(text, match, re) && match.size() > 1 && match[1].matched)
      return true;
  return false;
}

void BM_BoostRegexAnchor(benchmark::State& state) {
  Setup();
  QMThirdpartyCallParserHelper* parser = QMThirdpartyCallParserHelper::GetInstance();
  const AnchorMap web = Compile(parser->GetWebRuleMap());
  const AnchorMap local = Compile(parser->GetLocalRuleMap());
  const boost::wregex breaks(L"(<br>)|(<span>)"), tags(L"<.*?>");
  // Lower-casing and compiling are done before the timed loop, so the anchor's figure covers only
  // searching and tag removal.
  std::vector<std::wstring> lower;
  for (const Jvt::CStringW& t : Texts()) {
    Jvt::CStringW l = t;
    l.MakeLower();
    lower.push_back(l.str());
  }
  for (auto _ : state) {
    for (const std::wstring& text : lower) {
      // Each step runs only if the one before found nothing: keywords before filters, and web
      // rules before local ones within each. A local keyword therefore beats a web filter.
      int32_t type = Keyword(web, text);
      if (type == 0) type = Keyword(local, text);
      if (type == 0) type = Filter(web, text);
      if (type == 0) type = Filter(local, text);
      if (type == 0) continue;
      std::wstring work = text;
      // The breaks must become spaces before the remaining tags are dropped: "123<br>456" gives
      // "123 456", while dropping all tags first would join the digits into "123456".
      if (type == 3)
        work = boost::regex_replace(boost::regex_replace(text, breaks, std::wstring(L" ")), tags,
                                    std::wstring());
      const auto w = web.find(type);
      const auto l = local.find(type);
      // Web rules go first, and local rules are tried only if those gave nothing. The type may be
      // present in just one of the maps, so each iterator is checked on its own.
      const auto field = [&](std::vector<boost::wregex> AnchorSet::*member) {
        bool found = w != web.end() && First(w->second.*member, work);
        if (!found && l != local.end()) found = First(l->second.*member, work);
        benchmark::DoNotOptimize(found);
      };
      field(&AnchorSet::numbers);
      field(&AnchorSet::phones);
      field(&AnchorSet::sips);
      field(&AnchorSet::h323s);
    }
  }
}

// The hostile pattern in a web rule set, through the parser (runs last: it replaces the web
// rules).
void BM_HostilePattern(benchmark::State& state) {
  logging::SetMinLogLevel(3);
  QMThirdpartyCallParserHelper* parser = QMThirdpartyCallParserHelper::GetInstance();
  // The keyword "bridge" matters: it occurs in the text below and selects the rule, so that the
  // number pattern is actually tried.
  parser->SetWebParserRuleData(
      LR"J([{"policy_list":[{"meeting_name":"teams_meeting","meeting_type_keyword":["bridge"],
            "meeting_number":["(a+)+$"]}]}])J");
  // The final "!" keeps "$" from matching right after the run of "a". A run of n letters can be
  // split among the nested groups in 2^(n-1) ways, 8 for four letters, and a plain backtracking
  // search would try them all. The argument counts only the "a" letters: 4096 gives a text of 4104
  // characters.
  const Jvt::CStringW text(L"bridge " + std::wstring(static_cast<size_t>(state.range(0)), L'a') +
                           L"!");
  for (auto _ : state) {
    std::set<Jvt::CStringW> phones;
    int32_t type = 0;
    int64_t number = 0;
    Jvt::CStringW sip, h323;
    parser->ParseEventContentsFromCalendarDescription(phones, type, text, number, sip, h323);
    benchmark::DoNotOptimize(number);
  }
}

// A fixed iteration count becomes part of the benchmark's name as "/iterations:1", and main looks
// the figures up by that full name.
BENCHMARK(BM_ParseEventContentsFromEWSCalendar)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostRegexAnchor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostilePattern)->Arg(4096)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Both names must equal the registered ones, suffix included, or the line reads "(not
  // measured)". The aim is only printed text: a ratio above 1.2 does not change the exit code.
  return bench::run_and_print_ratios(
      argc, argv,
      {{"event text reading / Boost.Regex (aim <= 1.2)", "BM_ParseEventContentsFromEWSCalendar/iterations:1",
        "BM_BoostRegexAnchor/iterations:1"}},
      "parser");
}

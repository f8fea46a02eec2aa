// One keystroke of the local contact search: LocalStrictSearchBuddies with at most 50 results
// and without a cap over 10,000 contacts in 500 buddy groups and 2,000 one-to-one sessions,
// beside memmem over the same names (sessions' contacts and groups' contacts) lowered once.
// Aims: under one frame (16 ms) and within 5x of the anchor.
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMLocalBuddySearch.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::CMessengerBuddyGroup;
using ns_orva_messager::COrvaMessengerData;
using ns_orva_messager::LocalBuddySearchRequest_s;

constexpr int kBuddies = 10000;
constexpr int kBuddyGroups = 500;
// 10,000 / 500 = 20 contacts to a group. The division has to come out even: group g takes contacts
// g * 20 to g * 20 + 19, so the last group (499) ends at contact 9,999 and each contact is in
// exactly one group.
constexpr int kMembers = kBuddies / kBuddyGroups;
constexpr int kSessions = 2000;
const CStringW kMyJid = L"bench-search@x";

const wchar_t* kFirst[] = {L"Anna", L"Bert", L"Chloé", L"Dmitri", L"Eva", L"Farid", L"Greta",
                           L"Hiro", L"Ines", L"Jonas", L"Karin", L"Liam", L"Mei", L"Nils"};
const wchar_t* kLast[] = {L"Lee", L"Müller", L"Okafor", L"Novak", L"Schmidt", L"Tanaka",
                          L"Olsen", L"Weiß", L"Garcia", L"Kowalski", L"Leclerc"};

// The jid is what ties a contact, its session row and its group membership together, so all three
// are built through this function.
CStringW Jid(int i) { return CStringW(L"user" + std::to_wstring(i) + L"@x"); }
// The moduli 14 here and 14 and 11 in Last() are the lengths of kFirst and kLast and must change
// with them. Contact 100 gets kFirst[2] and 100 % 97 = 3, so "Chloé3", and its last name is
// kLast[7], "Weiß".
CStringW First(int i) { return CStringW(kFirst[i % 14]) + CStringW(std::to_wstring(i % 97)); }
CStringW Last(int i) { return kLast[(i / 14) % 11]; }

// The signed-in model: contacts and sessions from the file, the buddy groups made in memory.
COrvaMessengerData& Model() {
  // Built on the first call and kept until the process ends, so all the search benchmarks share
  // one model and its set-up stays outside their timed loops.
  static COrvaMessengerData* model = [] {
    auto* db = mmessager_bench::Db();
    db->SignOff();
    mmessager_bench::OpenDb(kMyJid);
    std::vector<orva_data::BuddyDBRecord_s> existing;
    db->QueryAllBuddies(&existing);
    // The number of stored contacts alone decides whether contacts and sessions are written. A
    // file that already holds 10,000 contacts is used as it is, so a changed name pattern or
    // session rule does not reach it.
    if (existing.size() != static_cast<size_t>(kBuddies)) {
      // One transaction spans all 12,000 rows. The block ends with this if, before the SignOff
      // below.
      Jvt::COrvaCurrMessengerDBTransactionBlock block;
      for (int i = 0; i < kBuddies; ++i) {
        orva_data::BuddyDBRecord_s b;
        b.jid = Jid(i);
        b.firstName = First(i);
        b.lastName = Last(i);
        b.email = CStringW(L"user" + std::to_wstring(i) + L"@mail.example");
        db->SaveBuddy(b);
      }
      for (int s = 0; s < kSessions; ++s) {
        orva_data::SessionDBRecord_s row;
        // Every fifth contact has a session: the last is 1,999 * 5 = 9,995, still a valid contact.
        // The anchor repeats this step of 5 and has to follow any change to it.
        row.sessionId = Jid(s * 5);
        row.lastMessageTime = 1700000000 + s;
        db->SaveSession(row);
      }
    }
    db->SignOff();
    auto* m = new COrvaMessengerData();
    m->InitDesktopIMData(kMyJid, nullptr, {}, {}, nullptr, nullptr);
    Jvt::COrvaCurrMessengerDBTransactionBlock block;
    for (int g = 0; g < kBuddyGroups; ++g) {
      CMessengerBuddyGroup* group = m->CreateBuddyGroup(CStringW(L"Team " + std::to_wstring(g)), L"", 500);
      std::set<CStringW> members;
      // Group g = 2, for example, gets contacts 40 to 59.
      for (int k = 0; k < kMembers; ++k) members.insert(Jid(g * kMembers + k));
      if (group) group->SetBuddies(members);
    }
    return m;
  }();
  return *model;
}

LocalBuddySearchRequest_s Request(const wchar_t* keyword, uint32_t maximum) {
  LocalBuddySearchRequest_s r;
  r.keyword = keyword;
  r.maxResults = maximum;
  return r;
}

void BM_LocalStrictSearch(benchmark::State& state, uint32_t maximum) {
  COrvaMessengerData& model = Model();
  // Of the names only "Liam" contains "li", which is every contact with i % 14 == 11: 714 of
  // 10,000, far more than the cap of 50. The anchor must look for the same keyword.
  const LocalBuddySearchRequest_s request = Request(L"li", maximum);
  std::set<CStringW> out;
  for (auto _ : state) {
    model.LocalStrictSearchBuddies(request, out);
    benchmark::DoNotOptimize(out.size());
  }
  // Reads the set as the last iteration left it, after the timing has ended.
  state.counters["results"] = static_cast<double>(out.size());
}

// Lowering happens before the anchor's timed loop, which then only scans bytes. The std::string
// copies the UTF-8 text before the temporary it views is destroyed.
std::string LowerUtf8(const CStringW& w) {
  CStringW l(w);
  l.MakeLower();
  return std::string(Jvt::WideToUTF8(l.view()).view());
}

// The names the search looks at (the sessions' contacts, then every group's), lowered once.
void BM_MemmemAnchor(benchmark::State& state) {
  std::vector<std::string> names;
  // A contact with a session goes in twice, here and in the next loop, which makes 2,000 + 10,000
  // = 12,000 names to scan.
  for (int s = 0; s < kSessions; ++s) names.push_back(LowerUtf8(First(s * 5) + L" " + Last(s * 5)));
  for (int i = 0; i < kBuddies; ++i) names.push_back(LowerUtf8(First(i) + L" " + Last(i)));
  const std::string keyword = "li";
  for (auto _ : state) {
    int hits = 0;
    // The comparison adds 0 or 1, so a name counts once however often the keyword occurs in it.
    for (const std::string& n : names) hits += memmem(n.data(), n.size(), keyword.data(), keyword.size()) != nullptr;
    benchmark::DoNotOptimize(hits);
  }
}

// The same searches with the level-1 lines of the search switched off (log level 2).
void BM_LocalStrictSearchQuiet(benchmark::State& state, uint32_t maximum) {
  // The level is reloaded after the inner run, so that the quiet setting does not carry over into
  // the benchmarks that run next.
  logging::SetMinLogLevel(2);
  BM_LocalStrictSearch(state, maximum);
  logging::ReloadMinLogLevel();
}

// The second argument becomes the suffix of the benchmark's name, here
// "BM_LocalStrictSearch/max50". The ratio table in main finds its rows by these strings, so both
// must change together.
BENCHMARK_CAPTURE(BM_LocalStrictSearch, max50, 50u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LocalStrictSearch, unlimited, std::numeric_limits<uint32_t>::max())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LocalStrictSearchQuiet, max50, 50u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LocalStrictSearchQuiet, unlimited, std::numeric_limits<uint32_t>::max())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemmemAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"search, at most 50 (aim <= 5)", "BM_LocalStrictSearch/max50", "BM_MemmemAnchor"},
       {"search, no cap (aim <= 5)", "BM_LocalStrictSearch/unlimited", "BM_MemmemAnchor"},
       {"search, at most 50, log level 2 (aim <= 5)", "BM_LocalStrictSearchQuiet/max50", "BM_MemmemAnchor"},
       {"search, no cap, log level 2 (aim <= 5)", "BM_LocalStrictSearchQuiet/unlimited", "BM_MemmemAnchor"}},
      "local search");
}

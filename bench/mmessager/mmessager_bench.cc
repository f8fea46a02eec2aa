// What one keystroke in the contact search costs: MatchKeywords with one and two keywords over
// 10,000 contacts, beside memmem over the same texts lowered once (the least a substring pass
// can do); and FindBuddyWithNumber over 20,000 contacts with a table phone-number helper,
// beside a plain loop comparing the same numbers. A frame is 16 ms.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::COrvaBuddy;
using ns_orva_messager::COrvaVCardMgr;

// Card divides by the literal lengths 14 and 11 of the two name tables, so a name added or removed
// here needs the same change there.
const wchar_t* kFirst[] = {L"Anna", L"Bert", L"Chloé", L"Dmitri", L"Eva", L"Farid", L"Greta",
                           L"Hiro", L"Ines", L"Jonas", L"Karin", L"Liam", L"Mei", L"Nils"};
const wchar_t* kLast[] = {L"Lee", L"Müller", L"Okafor", L"Novak", L"Schmidt", L"Tanaka",
                          L"Olsen", L"Weiß", L"Garcia", L"Kowalski", L"Leclerc"};

CStringW Num(const wchar_t* prefix, int i) { return CStringW(prefix) + CStringW(std::to_wstring(i).c_str()); }

// Everything derives from i, so Contacts and the anchors can rebuild contact i separately and
// still hold the same texts. Field 5 is left as constructed.
tqn_xmpp::VCardInfo_s Card(int i) {
  tqn_xmpp::VCardInfo_s v;
  v.fields[0] = Num(L"user", i) + L"@corp.example";
  v.fields[1] = Num(L"+4930", 1000000 + i);
  v.fields[2] = Num(L"+4917", 2000000 + i);
  v.fields[3] = CStringW(kFirst[i % 14]) + CStringW(std::to_wstring(i % 97).c_str());
  // The last name advances once per full round of first names, so the pairs repeat after 154
  // contacts. Contact 30 gets "Chloé30" (30 % 14 = 2) and "Okafor" (30 / 14 = 2).
  v.fields[4] = kLast[(i / 14) % 11];
  v.fields[6] = Num(L"user", i) + L"@mail.example";
  return v;
}

// The vector holds the same pointers that go to mgr, in index order, and frees none of them
// itself.
struct Contacts {
  explicit Contacts(int n) {
    for (int i = 0; i < n; ++i) {
      COrvaBuddy* b = COrvaBuddy::CreateOrvaBuddy(nullptr);
      b->SetJidAndPhoneNumber(Card(i).fields[0], CStringW());
      int32_t pic = 0;
      b->UpdateBuddyInfo(Card(i), &pic, 0);
      // The number loop writes this one joined: for contact 5, "49" and "303000005" here are
      // "+49303000005" there.
      b->SetCountryCodeAndProfilePhone(L"49", Num(L"30", 3000000 + i));
      // Contact 5 gets {"cn":"corp","ext":"105","dn":["0305000005"]}. Extensions stay within 100
      // to 999, so they repeat every 900 contacts.
      b->SetPbxNumber(L"{\"cn\":\"corp\",\"ext\":\"" + Num(L"", 100 + i % 900) + L"\",\"dn\":[\"" +
                      Num(L"030", 5000000 + i) + L"\"]}");
      buddies.push_back(b);
      mgr.AddBuddy(b);
    }
  }
  COrvaVCardMgr mgr;
  std::vector<COrvaBuddy*> buddies;
};

std::string LowerUtf8(const CStringW& w) {
  CStringW l(w);
  l.MakeLower();
  // The string is copied out before the temporary conversion result is destroyed at the end of
  // this statement.
  return std::string(Jvt::WideToUTF8(l.view()).view());
}

void BM_MatchKeywords(benchmark::State& state, std::vector<CStringW> keywords) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count. Both keyword variants share the one set, and building it stays outside the
  // timed loop.
  static Contacts contacts(10000);
  for (auto _ : state) {
    int hits = 0;
    for (COrvaBuddy* b : contacts.buddies) hits += b->MatchKeywords(keywords, 1, 1);
    benchmark::DoNotOptimize(hits);
  }
}

// The same texts MatchKeywords reads (the two names, e-mail, second phone, the PBX company
// number, extension and direct number), lowered once.
void BM_MemmemAnchor(benchmark::State& state, std::vector<std::string> keywords) {
  std::vector<std::vector<std::string>> texts;
  for (int i = 0; i < 10000; ++i) {
    const auto v = Card(i);
    // These formulas must stay equal to those in Contacts, or the two benchmarks search different
    // texts.
    texts.push_back({LowerUtf8(v.fields[3]), LowerUtf8(v.fields[4]), LowerUtf8(v.fields[6]),
                     LowerUtf8(v.fields[2]), "corp", LowerUtf8(Num(L"", 100 + i % 900)),
                     LowerUtf8(Num(L"030", 5000000 + i))});
  }
  for (auto _ : state) {
    int hits = 0;
    for (const auto& t : texts) {
      for (const std::string& s : t) {
        bool all = true;
        // All keywords must occur in the same text. Contact 0 has "an" in "anna0" and "le" in
        // "lee", which is no hit. After the first miss, memmem is not called again for that text.
        for (const std::string& k : keywords)
          all = all && memmem(s.data(), s.size(), k.data(), k.size()) != nullptr;
        if (all) {
          ++hits;
          // A contact counts once, however many of its texts match.
          break;
        }
      }
    }
    benchmark::DoNotOptimize(hits);
  }
}

// Does almost no work per call, so the time measured is mostly the search's own and not that of
// parsing numbers.
class TableHelper : public OrvaPhoneNumber::IQMPhoneNumberHelper {
 public:
  int GetE164Number(CStringW& out, const CStringW& n, const CStringW&, const CStringW&) override {
    if (n.GetLength() < 2) return 0;
    // The first character is dropped unchecked, on the assumption that it is a leading zero:
    // "0305000005" becomes "+49305000005". Inputs under two characters return 0 and leave out
    // untouched.
    out = L"+49" + n.Mid(1);
    return 1;
  }
  // From here on each override returns a constant, ignores its arguments and writes no output.
  int IsValidPhoneNumber(const CStringW&, const CStringW&, const CStringW&) override { return 0; }
  int IsShortNumber(const CStringW&) override { return 0; }
  int CompareResolvedNumbers(const PhoneNumberInfo&, const PhoneNumberInfo&) override { return 1; }
  int ComparePhoneNumbers(const CStringW&, const CStringW&, const CStringW&, const CStringW&,
                          const CStringW&, const CStringW&) override { return 1; }
  int CompareNumbersWithoutContext(const CStringW&, const CStringW&, int) override { return 1; }
  int ResolvePhoneNumber(PhoneNumberInfo&, const CStringW&, const CStringW&, const CStringW&) override { return 0; }
  int FormatE164Number(CStringW&, const PhoneNumberInfo&) override { return 0; }
  int ResolveAndFormatPhoneNumber(CStringW&, const CStringW&, const CStringW&, const CStringW&) override { return 0; }
  int FormatPhoneNumber(CStringW&, const PhoneNumberInfo&, const CStringW&, const CStringW&) override { return 0; }
  int ResolveAndFormatCalloutPeerUri(CStringW&, const CStringW&, const CStringW&, const CStringW&) override { return 0; }
  int FormatCalloutPeerUri(CStringW&, const PhoneNumberInfo&, const CStringW&, const CStringW&) override { return 0; }
};

void BM_FindBuddyWithNumber(benchmark::State& state) {
  static Contacts contacts(20000);
  TableHelper helper;
  // This is "+49172012345", the second phone of contact 12345 and of no other contact.
  const CStringW wanted = Num(L"+4917", 2000000 + 12345);
  std::vector<std::pair<ns_orva_messager::IOrvaBuddy*, int32_t>> found;
  for (auto _ : state) {
    contacts.mgr.FindBuddyWithNumber(wanted, &helper, found);
    benchmark::DoNotOptimize(found.data());
  }
}

// The same five numbers per contact compared in a plain loop.
void BM_NumberLoopAnchor(benchmark::State& state) {
  struct Numbers { std::wstring phone, alt, direct, ext, full; };
  std::vector<Numbers> all;
  for (int i = 0; i < 20000; ++i) {
    const auto v = Card(i);
    all.push_back({v.fields[1].str(), v.fields[2].str(), Num(L"030", 5000000 + i).str(),
                   Num(L"", 100 + i % 900).str(), Num(L"+4930", 3000000 + i).str()});
  }
  const std::wstring wanted = Num(L"+4917", 2000000 + 12345).str();
  for (auto _ : state) {
    int hits = 0;
    // Adding the results instead of joining them with || makes all five comparisons run for each
    // contact, with no early exit after the match. The direct number and extension differ from the
    // wanted number in length, while the other three have its 12 characters.
    for (const Numbers& n : all)
      hits += (n.phone == wanted) + (n.alt == wanted) + (n.direct == wanted) + (n.ext == wanted) +
              (n.full == wanted);
    benchmark::DoNotOptimize(hits);
  }
}

// Each pair needs the same keywords in both encodings. The anchor's must be lower case, since
// memmem compares bytes and its texts are already lowered.
BENCHMARK_CAPTURE(BM_MatchKeywords, one, std::vector<CStringW>{L"li"})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MemmemAnchor, one, std::vector<std::string>{"li"})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MatchKeywords, two, std::vector<CStringW>{L"an", L"le"})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MemmemAnchor, two, std::vector<std::string>{"an", "le"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindBuddyWithNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumberLoopAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Each row gives a label, the measured benchmark and its anchor. The names must match the
  // registered ones, with the capture name after the slash, so renaming a function or capture
  // means changing them here too.
  return bench::run_and_print_ratios(
      argc, argv,
      {{"MatchKeywords, one keyword, 10,000", "BM_MatchKeywords/one", "BM_MemmemAnchor/one"},
       {"MatchKeywords, two keywords, 10,000", "BM_MatchKeywords/two", "BM_MemmemAnchor/two"},
       {"FindBuddyWithNumber, 20,000", "BM_FindBuddyWithNumber", "BM_NumberLoopAnchor"}},
      "messenger data");
}

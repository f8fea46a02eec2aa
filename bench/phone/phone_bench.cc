// ResolvePhoneNumber over 1,000,000 mixed numbers (international and national, with and
// without separators, in the shapes people and systems write) beside libphonenumber's
// PhoneNumberUtil::Parse with region "US" on the same texts (the anchor). One run of each;
// printed: our time / the anchor's time (aim: at most 1.0).
#include <benchmark/benchmark.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"

namespace {

constexpr int kNumbers = 1000000;

struct Texts {
  std::vector<std::string> narrow;
  std::vector<Jvt::CStringW> wide;
};

// Each shape: '#' stands for a random digit.
const char* const kShapes[] = {
    "+1 (###) ###-####", "(###) ###-####",    "###-###-####",      "###-####",
    "1##########",       "##########",        "011 44 ##########", "+44 (0)### ### ###",
    "+44 #### ######",   "+49 30 #### ####",  "+49 ###########",   "+86 10 ########",
    "+86-###-####-####", "+33 # ## ## ## ##", "+33.#.##.##.##.##", "+61 # #### ####",
    "0011 61 # #### ####", "###.###.####",    "+1 ###.###.####",   "##########-##",
    "+81 3-####-####",   "+7 (###) ###-##-##", "00 49 30 ########", "+91 ##### #####",
};

const Texts& AllTexts() {
  static const Texts texts = [] {
    Texts t;
    t.narrow.reserve(kNumbers);
    t.wide.reserve(kNumbers);
    std::mt19937 random(20261215);
    const size_t shapes = sizeof(kShapes) / sizeof(kShapes[0]);
    for (int i = 0; i < kNumbers; ++i) {
      std::string text = kShapes[random() % shapes];
      bool first = true;
      for (char& c : text) {
        if (c != '#') continue;
        c = static_cast<char>('0' + (first ? 2 + random() % 8 : random() % 10));
        first = false;
      }
      t.wide.emplace_back(std::wstring(text.begin(), text.end()));
      t.narrow.push_back(std::move(text));
    }
    return t;
  }();
  return texts;
}

void BM_ResolvePhoneNumber(benchmark::State& state) {
  const Texts& texts = AllTexts();
  OrvaPhoneNumber::QMPhoneNumberHelper helper;
  const Jvt::CStringW country = L"1", area;
  int64_t resolved = 0;
  for (auto _ : state) {
    for (const Jvt::CStringW& text : texts.wide) {
      PhoneNumberInfo record;
      resolved += helper.ResolvePhoneNumber(record, text, country, area);
      benchmark::DoNotOptimize(record);
    }
  }
  state.counters["resolved"] = static_cast<double>(resolved);
}
BENCHMARK(BM_ResolvePhoneNumber)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LibphonenumberParse(benchmark::State& state) {
  const Texts& texts = AllTexts();
  const i18n::phonenumbers::PhoneNumberUtil* util =
      i18n::phonenumbers::PhoneNumberUtil::GetInstance();
  int64_t parsed = 0;
  for (auto _ : state) {
    for (const std::string& text : texts.narrow) {
      i18n::phonenumbers::PhoneNumber number;
      parsed += util->Parse(text, "US", &number) == i18n::phonenumbers::PhoneNumberUtil::NO_PARSING_ERROR;
      benchmark::DoNotOptimize(number);
    }
  }
  state.counters["parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_LibphonenumberParse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  AllTexts();  // made before either run
  return bench::run_and_print_ratios(
      argc, argv,
      {{"ResolvePhoneNumber vs Parse(\"US\") (aim <= 1.0)", "BM_ResolvePhoneNumber/iterations:1",
        "BM_LibphonenumberParse/iterations:1"}},
      "ResolvePhoneNumber");
}

// The record-store items of the launch parameters: the update text the meeting process sends
// for one item, and the computer-audio item.
#include <gtest/gtest.h>

#include <string>

#include "kestrinptappmodule/confinstance/ConfAppRecordItem.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "outside/websvc/launch_param.h"

namespace {

using conf_test::U8;

// The key, value and section fields are compared just when stored is true, so the rows expecting a
// refusal leave them empty.
struct ParseCase {
  const char* name;
  const wchar_t* text;
  bool stored;
  const char* key;
  const char* value;
  const char* section;
};

class AppRecordParse : public ::testing::TestWithParam<ParseCase> {};

// A macro and not a constant, because only adjacent literals are joined at compile time: L"K" SEP
// L"V" SEP L"S" becomes one wide string. The spelling is part of the format and must stay as it
// is.
#define SEP L"__record__item__seperator__"

TEST_P(AppRecordParse, StoresOnlyWithKeyAndSection) {
  const ParseCase& c = GetParam();
  outside::websvc::LaunchConfParam p;
  ConfAppRecordItem item;
  EXPECT_EQ(StoreAppRecordItem(&p, c.text, &item), c.stored);
  if (!c.stored) return;
  EXPECT_EQ(U8(item.key), c.key);
  EXPECT_EQ(U8(item.value), c.value);
  EXPECT_EQ(U8(item.section), c.section);
  Jvt::CStringW read;
  // Reading back through the parameters shows that the item was stored there under its key and
  // section, not merely split into the out item.
  ASSERT_EQ(p.GetRecordItem(item.key, &read, item.section), 1);
  EXPECT_EQ(U8(read), c.value);
}

// The first two separators split the text and whatever follows belongs to the section, so K, V, A,
// B gives the section A, separator, B. An empty value is accepted, an empty key or section is not.
INSTANTIATE_TEST_SUITE_P(
    Table, AppRecordParse,
    ::testing::Values(
        ParseCase{"Plain", L"K" SEP L"V" SEP L"S", true, "K", "V", "S"},
        ParseCase{"EmptyValue", L"K" SEP SEP L"S", true, "K", "", "S"},
        ParseCase{"NoSecondSeparator", L"K" SEP L"V", false, "", "", ""},
        ParseCase{"StartsWithSeparator", SEP L"V" SEP L"S", false, "", "", ""},
        ParseCase{"EmptySection", L"K" SEP L"V" SEP, false, "", "", ""},
        ParseCase{"NoSeparator", L"just text", false, "", "", ""},
        ParseCase{"Empty", L"", false, "", "", ""},
        ParseCase{"SeparatorInSection", L"K" SEP L"V" SEP L"A" SEP L"B", true, "K", "V",
                  "A__record__item__seperator__B"},
        ParseCase{"CorrectSpellingIsNotTheSeparator",
                  L"K__record__item__separator__V__record__item__separator__S", false, "", "",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppRecordParse, WithoutParametersNothingIsStored) {
  EXPECT_FALSE(StoreAppRecordItem(nullptr, L"K" SEP L"V" SEP L"S", nullptr));
}

TEST(ConfInComputerAudio, OnlyTheExactValueOne) {
  struct {
    const wchar_t* value;  // null: item missing
    int32_t expected;
  } cases[] = {{L"1", 1}, {L"true", 0}, {L"01", 0}, {L"", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    // Fresh parameters for each row, so the row with the null value really has no item in the
    // agent section.
    auto* p = new outside::websvc::LaunchConfParam();
    p->SetLaunchType(2);
    if (c.value != nullptr) {
      p->SetRecordItem(conf_record::kInComputerAudio, c.value, conf_record::kSectionConfAgent);
    }
    // The same key in the other section does not count.
    p->SetRecordItem(conf_record::kInComputerAudio, L"1", conf_record::kSectionPT);
    // With "1" present in the other section, a lookup that ignored the section could return 1 for
    // the rows expecting 0.
    CTQNConfInstance inst(p, nullptr);
    EXPECT_EQ(inst.IsInComputerAudio(), c.expected) << (c.value ? U8(c.value) : "missing");
  }
  // An instance without launch parameters must answer 0 too.
  CTQNConfInstance preload(nullptr, nullptr);
  EXPECT_EQ(preload.IsInComputerAudio(), 0);
}

}  // namespace

#undef SEP

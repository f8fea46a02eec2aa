// The notification text templates by message type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMSNSContext.h"
#include "outside/jvt/testing.h"

namespace ns_orva_messager {
namespace {

// A row's two templates differ only in wording: the one-to-one form uses one placeholder and the
// group form also names the group through a second. Types 1, 5, 6 and 12 share the picture text,
// 10 and 15 the file text, and types without a template give an empty string.
TEST(SNSContextTest, TemplatesByMessageType) {
  struct Row {
    int32_t type;
    const wchar_t* oneToOne;
    const wchar_t* group;
  };
  const std::vector<Row> rows = {
      {1, L"%1$@ sent you a picture", L"%1$@ in %2$@ sent a picture"},
      {2, L"%1$@ sent you a voice message", L"%1$@ in %2$@ sent a voice message"},
      {3, L"", L""},  // video: none
      {5, L"%1$@ sent you a picture", L"%1$@ in %2$@ sent a picture"},
      {6, L"%1$@ sent you a picture", L"%1$@ in %2$@ sent a picture"},
      {10, L"%1$@ sent you a file", L"%1$@ in %2$@ sent a file"},
      {12, L"%1$@ sent you a picture", L"%1$@ in %2$@ sent a picture"},
      {13, L"%1$@ sent you a code snippet", L"%1$@ in %2$@ sent a code snippet"},
      {15, L"%1$@ sent you a file", L"%1$@ in %2$@ sent a file"},
      {0, L"", L""},
      {-1, L"", L""},
  };
  SNSContext sns;
  for (const Row& r : rows) {
    EXPECT_EQ(Jvt::CStringW(r.oneToOne), sns.GetOneToOneTemplate(r.type)) << r.type;
    EXPECT_EQ(Jvt::CStringW(r.group), sns.GetGroupTemplate(r.type)) << r.type;
  }
  EXPECT_EQ(Jvt::CStringW(L"%1$@ in %2$@: %3$@"), SNSContext::GetGroupTextTemplate());
  EXPECT_EQ(Jvt::CStringW(L"%1$@ sent you an encrypted message"), SNSContext::GetEncryptedTemplate(0));
  EXPECT_EQ(Jvt::CStringW(L"%1$@ in %2$@ sent an encrypted message"), SNSContext::GetEncryptedTemplate(1));
  // -3 gives the same group wording as 1, so the argument must not be compared with 1 alone; 0
  // gives the one-to-one wording.
  EXPECT_EQ(Jvt::CStringW(L"%1$@ in %2$@ sent an encrypted message"), SNSContext::GetEncryptedTemplate(-3));
}

TEST(SNSContextTest, LogsItsMakingAndEnd) {
  std::vector<std::string> lines;
  outside::jvt::testing::set_log_capture([&](int level, const char* line) {
    if (level == 1) lines.push_back(line);
  });
  { SNSContext sns; }
  // The lambda holds lines by reference, so it is taken out before lines ends. The inner scope has
  // closed by now, so the destructor's line is already in.
  outside::jvt::testing::set_log_capture(nullptr);
  int made = 0, gone = 0;
  for (const auto& l : lines) {
    // The search text stops at 0x because the address differs from run to run. The tilde keeps the
    // two searches apart, so one object's line cannot count as both.
    if (l.find("ns_orva_messager::SNSContext::SNSContext -this-:0x") != std::string::npos) ++made;
    if (l.find("ns_orva_messager::SNSContext::~SNSContext -this-:0x") != std::string::npos) ++gone;
  }
  EXPECT_EQ(1, made);
  EXPECT_EQ(1, gone);
}

}  // namespace
}  // namespace ns_orva_messager

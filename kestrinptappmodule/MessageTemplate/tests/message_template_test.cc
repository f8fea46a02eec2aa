// The message templates the web service delivers, found by id until a reset.
#include <gtest/gtest.h>

#include "kestrinptappmodule/MessageTemplate/OrvaMessageTemplate.h"

namespace ns_orva_messager {
namespace {

TEST(MessageTemplateTest, DeliveredTemplateIsFoundByIdUntilReset) {
  COrvaMessageTemplate templates;
  templates.Init(nullptr, nullptr);
  templates.Prepare(nullptr, nullptr);
  IMessageTemplateSink* sink = &templates;
  // The second entry has an empty id and must be dropped on delivery.
  sink->OnMessageTemplatesReceived({{L"t1", L"Late", L"Running late"}, {L"", L"no id", L"x"}});
  MessageTemplate_s found;
  ASSERT_TRUE(templates.FindTemplate(L"t1", &found));
  EXPECT_EQ(L"Running late", found.content.str());
  // Also shows that a null output is accepted when only presence is asked.
  EXPECT_FALSE(templates.FindTemplate(L"", nullptr));
  sink->OnMessageTemplatesReceived({{L"t1", L"Late", L"Ten minutes late"}});
  ASSERT_TRUE(templates.FindTemplate(L"t1", &found));
  EXPECT_EQ(L"Ten minutes late", found.content.str());
  // One entry remains after two deliveries: the repeated id replaced its template, and the entry
  // without an id was never stored.
  EXPECT_EQ(1u, templates.TemplateCount());
  templates.Reset();
  EXPECT_FALSE(templates.FindTemplate(L"t1", nullptr));
}

}  // namespace
}  // namespace ns_orva_messager

// The data model's message container with the deletes, queries, send infos and the rest that
// the chat session's doubles do not serve answered empty (0, false, nothing): a double derives
// from it and gives only the look-ups, stores and session texts it needs. Header only, so that
// benchmarks use it without the test library.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"

namespace ns_orva_messager::testing {

class MessageContainerStub : public IOrvaMessageContainer {
 public:
  // clang-format off
  int32_t DeleteMessage(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  bool IsMessageExists(const Jvt::CStringW&, const Jvt::CStringW&) override { return false; }
  bool QueryMessages(const Jvt::CStringW&, std::vector<Jvt::CStringW>&, int64_t, int32_t) override { return false; }
  int32_t PassThroughMessageOption(const Jvt::CStringW&, const Jvt::CStringW&, int32_t) override { return 0; }
  int32_t RemoveMessageFromCache(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  void OnAsynQueryMessage(const std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>>&) override {}
  Jvt::CStringW GetMyJID() override { return {}; }
  bool GetAllMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>&, std::vector<int32_t>&) override { return false; }
  bool GetFlaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>&) override { return false; }
  bool GetUnflaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>&) override { return false; }
  bool AddMessageSendInfo(const Jvt::CStringW&, const Jvt::CStringW&, uint8_t, int64_t) override { return false; }
  bool UpdateMessageSendInfo(const Jvt::CStringW&, uint8_t, int64_t) override { return false; }
  bool DeleteMessageSendInfo(const Jvt::CStringW&) override { return false; }
  bool DeleteMessageSendInfoArray(const std::vector<Jvt::CStringW>&) override { return false; }
  bool ClearMessageSendInfoFlags() override { return false; }
  // clang-format on

 protected:
  ~MessageContainerStub() = default;
};

}  // namespace ns_orva_messager::testing

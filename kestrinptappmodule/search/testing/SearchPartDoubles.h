// The search parts' surroundings for their suites: a listener that keeps a copy of every
// report in arrival order, the manager's my-notes filter mode and a retention source with a set
// erase time. Header only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/search/FileSearchResults.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager::testing {

class RecordingSearchUI final : public ISearchMgrUI {
 public:
  template <typename Set>
  struct Report {
    Jvt::CStringW requestId;
    int32_t result = 0;  // 0 for the local searches, which carry no code
    Set set;
  };
  struct Context {
    Jvt::CStringW requestId;
    std::vector<Jvt::CStringW> messageIds;
  };

  void OnSearchMessageContentResult(const Jvt::CStringW& requestId, int32_t result,
                                    const MessageSearchResultSet_s& results) override {
    order.push_back("message content");
    messageContent.push_back({requestId, result, results});
  }
  void OnQueryMessagesCtxResult(const Jvt::CStringW& requestId, const std::vector<Jvt::CStringW>& messageIds) override {
    order.push_back("context");
    contexts.push_back({requestId, messageIds});
  }
  void OnSearchFileContentResult(const Jvt::CStringW& requestId, int32_t result,
                                 const FileSearchResultSet_s& results) override {
    order.push_back("file content");
    fileContent.push_back({requestId, result, results});
  }
  void OnLocalSearchMessageResult(const Jvt::CStringW& requestId, const MessageSearchResultSet_s& results) override {
    order.push_back("local message");
    localMessages.push_back({requestId, 0, results});
  }
  void OnLocalSearchFileResult(const Jvt::CStringW& requestId, const FileSearchResultSet_s& results) override {
    order.push_back("local file");
    localFiles.push_back({requestId, 0, results});
  }

  std::vector<std::string> order;  // the kinds of report, as they came
  std::vector<Report<MessageSearchResultSet_s>> messageContent, localMessages;
  std::vector<Report<FileSearchResultSet_s>> fileContent, localFiles;
  std::vector<Context> contexts;
};

// The manager as its parts ask it.
struct FilterModeSink final : ISearchMgrSink {
  int32_t GetMyNotesFilterMode() override { return mode; }
  int32_t mode = 1;
};

struct Retention final : IOutdatedHistoryData {
  int64_t GetEraseTime() override { return eraseTime; }
  int64_t eraseTime = 0;
};

}  // namespace ns_orva_messager::testing

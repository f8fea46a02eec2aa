// The results of a file search as the user interface's search listener receives them, local
// (the file index) and from the server alike.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/file_list.h"

namespace ns_orva_messager {

// One match inside a file.
struct FileMatchInfo_s {
  int32_t kind = 0;  // 1 a local match; the server's kind for a server match
  // Each a (start, end) pair of the match in `text`.
  std::vector<std::pair<int64_t, int64_t>> highlights;
  Jvt::CStringW text;  // the matched text
  int32_t highlightState = 2;  // 1 once decoded from a local position list
};

// One file found.
struct FileSearchResult_s {
  Jvt::CStringW fileId;
  Jvt::CStringW keyword;  // the searched keyword (local), the matched text (server)
  std::vector<FileMatchInfo_s> matches;
};

struct FileSearchResultSet_s {
  std::vector<FileSearchResult_s> results;
  int64_t totalCount = 0;
  int32_t needMyNotesTimedChat = 0;  // 1: the user interface now searches my notes' files
};

// A file a server search found, as the listener gets it: its id, the matched text and one match
// per match the server reports, its pairs unchanged (the highlight state stays 2).
inline FileSearchResult_s FileSearchResultOf(const KV_webservice::SearchedWebFile& file) {
  FileSearchResult_s result;
  result.fileId = file.fileId;
  result.keyword = file.matchedText;
  for (const KV_webservice::SearchedFileMatch& m : file.matches) {
    FileMatchInfo_s match;
    match.kind = m.kind;
    match.text = m.text;
    match.highlights = m.highlights;
    result.matches.push_back(std::move(match));
  }
  return result;
}

}  // namespace ns_orva_messager

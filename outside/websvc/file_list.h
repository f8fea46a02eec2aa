// The web file service's answer to a file-list request, as the web-service module hands it to
// the messenger (SinkListFileInfo's answer): the time to ask the next page from and the listed
// files by web file id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

struct FileListShare {
  Jvt::CStringW sharee;  // a session or user JID
  int64_t time = 0;      // ms since 1970
};

struct FileListAttribute {
  Jvt::CStringW text;
  int32_t code = 0;
};

struct FileListEntry {
  Jvt::CStringW owner;
  Jvt::CStringW fileName;
  Jvt::CStringW extension;
  int64_t size = 0;
  int64_t createTime = 0;  // ms since 1970
  int64_t auxValue = 0;
  std::vector<FileListShare> shares;
  std::vector<FileListAttribute> attributes;
};

struct FileListAnswer {
  int64_t nextTime = 0;
  // Web file id -> file; an entry the module could not read is null.
  std::map<Jvt::CStringW, std::shared_ptr<FileListEntry>> entries;
};

// The answer to a share, unshare or rename of a web file (SinkShareFile, SinkUnshareFile and
// SinkRenameFile): the file id the share produced or the request named, and a rename's new name.
struct FileActionAnswer {
  Jvt::CStringW fileId;
  Jvt::CStringW fileName;
};

// A web file's attachment information (SinkListFileAttachInfo): the file it belongs to and its
// items, each a type text ("extfile" for a cloud-drive file), a key and a value.
struct FileAttachInfoItem {
  Jvt::CStringW type;
  Jvt::CStringW key;
  Jvt::CStringW value;
};
struct FileAttachInfoAnswer {
  Jvt::CStringW fileId;
  std::vector<FileAttachInfoItem> items;
};

// The answer to a request that makes a sticker of an existing web file: the sticker's new web
// file id and the web file id the request named (its source).
class IDuplicateFileResponse {
 public:
  virtual Jvt::CStringW GetNewFileID() const = 0;
  virtual Jvt::CStringW GetOrigFileID() const = 0;

 protected:
  ~IDuplicateFileResponse() = default;
};

}  // namespace KV_webservice

namespace KV_webservice {

// What a file-content search answers (SinkSearchFileContent): the number of files found on the
// server and the files of this page by web file id, each with its share list, its file types and
// the matches the server found in it; an entry the module could not read is null.
struct SearchedFileShare {
  Jvt::CStringW sessionId;
  int64_t time = 0;  // ms since 1970
};
struct SearchedFileMatch {
  int32_t kind = 0;
  Jvt::CStringW text;
  std::vector<std::pair<int64_t, int64_t>> highlights;  // (start, end) in the text
};
struct SearchedWebFile {
  Jvt::CStringW fileId;
  Jvt::CStringW fileName;
  Jvt::CStringW extension;
  Jvt::CStringW extraText;  // the owner's JID
  int32_t size = 0;
  int64_t timestamp = 0;  // ms since 1970
  int64_t second = 0;
  std::vector<SearchedFileShare> shares;
  std::vector<int32_t> types;  // 1-7 the file kinds, 11 a cloud-drive file
  Jvt::CStringW matchedText;
  std::vector<SearchedFileMatch> matches;
};
struct FileContentSearchAnswer {
  int64_t totalCount = 0;
  std::map<Jvt::CStringW, std::shared_ptr<SearchedWebFile>> results;
};

}  // namespace KV_webservice

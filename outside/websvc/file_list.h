// The web file service's answer to a file-list request, as the web-service module hands it to
// the messenger (SinkListFileInfo's answer): the time to ask the next page from and the listed
// files by web file id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

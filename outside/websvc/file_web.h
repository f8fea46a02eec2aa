// The file interface of the web-service module: requests about web files made from a record.
// A caller creates a request from its record (null: refused), sends it (non-zero when sent, the
// request id in *requestId) and frees the created handle whether or not it was sent; a sent
// request lives on in the module until its answer reaches the result sinks
// (IKVWebServiceSink's SinkShareFile, SinkUnshareFile, SinkRenameFile, SinkListFileInfo,
// SinkListFileAttachInfo and SinkSearchFileContent, with the answers of file_list.h).
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/content_search.h"

namespace KV_webservice {

// A share or unshare of a web file into sessions, fields in record order.
struct ShareFileParam_s {
  Jvt::CStringW account;  // the application's account text for file requests
  Jvt::CStringW myJid;
  std::vector<Jvt::CStringW> sessionIds;
  Jvt::CStringW webFileId;
  int32_t unshare = 0;  // 0 share, 1 unshare
  int32_t fileType = 0;
  int32_t sticker = 0;  // 1 for a sticker
};

// A new name for a web file.
struct RenameFileParam_s {
  Jvt::CStringW myJid;
  Jvt::CStringW webFileId;
  Jvt::CStringW newName;
};

// A page of the web file list, fields in record order.
struct ListFileInfoParam_s {
  int32_t kind = 0;
  Jvt::CStringW myJid;
  Jvt::CStringW account;
  Jvt::CStringW sessionId;  // the session listed (kind 2), else empty
  Jvt::CStringW targetId;
  // The page: at most `count` files older than `fromTime` (ms since 1970), passed unchanged.
  int32_t count = 0;
  int64_t fromTime = 0;
  std::vector<Jvt::CStringW> list;  // file-name extensions; empty lists all
  int64_t lowerTime = 0;  // ms since 1970: nothing older is listed; 0 no bound
};

// A request on one stored file (making a private sticker of it is kind 5).
struct FileStorageParam_s {
  Jvt::CStringW fileId;
  int32_t kind = 0;
  Jvt::CStringW name;
};

// A search of file contents on the server, fields in record order; all zero or empty at first.
struct FileContentSearchRequest_s {
  int32_t scope = 0;  // 1 all files, 2 one's own files
  Jvt::CStringW text1;  // two texts the messenger leaves empty
  Jvt::CStringW text2;
  Jvt::CStringW extraText;
  Jvt::CStringW sessionId;  // the chat searched in; one's own JID: one's own notes
  int32_t pageSize = 0;
  int32_t pageNum = 0;
  Jvt::CStringW keyword;
  int32_t option = 0;
  std::vector<Jvt::CStringW> extensions;  // file-name extensions; empty: every file
  int64_t fromTime = 0;  // ms since 1970: nothing older is searched
  int64_t toTime = 0;    // ms since 1970: nothing newer is searched; 0 no bound
  Jvt::CStringW sendBy;  // a JID passed on unchanged
};

// A created request; opaque to callers.
class FileWebRequest;

class IOrvaFileWebAPI {
 public:
  // 0: a share or, with the record's unshare flag, an unshare.
  virtual FileWebRequest* CreateShareFileRequest(const ShareFileParam_s& param) = 0;
  virtual FileWebRequest* CreateRenameFileRequest(const RenameFileParam_s& param) = 0;  // 1
  virtual FileWebRequest* CreateListFileInfoRequest(const ListFileInfoParam_s& param) = 0;  // 2
  virtual FileWebRequest* CreateListFileByIDRequest(const Jvt::CStringW& fileId) = 0;  // 3
  virtual FileWebRequest* CreateListFileAttachInfoRequest(const Jvt::CStringW& fileId) = 0;  // 4
  virtual FileWebRequest* CreateFileStorageRequest(const FileStorageParam_s& param) = 0;  // 5
  // 6: non-zero when sent, the request id in *requestId.
  virtual int32_t SendFileRequest(FileWebRequest* request, Jvt::CStringW* requestId) = 0;
  virtual void FreeFileRequest(FileWebRequest* request) = 0;  // 7: null is ignored
  // 8: a search of file contents; its answer (FileContentSearchAnswer) reaches
  // SinkSearchFileContent. A sent search is dropped by the request runner's TakeRequest.
  virtual FileWebRequest* CreateFileContentSearchRequest(const FileContentSearchRequest_s& param) = 0;
  // 9: a search of message contents; its answer reaches SinkSearchMessageContent with a
  // MessageContentSearchResponse (content_search.h).
  virtual FileWebRequest* CreateMessageContentSearchRequest(const MessageContentSearchRequest_s& param) = 0;

 protected:
  ~IOrvaFileWebAPI() = default;
};

}  // namespace KV_webservice

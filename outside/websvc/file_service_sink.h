// The web-service module's file-service sink: the file-storage results it delivers to the
// messenger, in slot order. A slot without behaviour of its own keeps its body. Argument lists
// are completed by the change that builds each result's handling.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

class IOrvaFileServiceSink {
 public:
  virtual int32_t MM_OnUploadFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& objectKey, const Jvt::CStringW& webFileId, int32_t uploadedBytes) = 0;  // 0
  virtual int32_t MM_OnDownloadFile(const Jvt::CStringW& requestId, int32_t result, int32_t previewFlag, const Jvt::CStringW& savedPath) = 0;  // 1
  virtual int32_t MM_OnDeleteFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& fileId) = 0;  // 2
  virtual void FileServiceSink_Slot03() { }  // 3
  virtual int32_t MM_OnDownloadAttachment(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& savedPath) = 0;  // 4
  virtual int32_t MM_OnUpdateFile(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& webFileId) = 0;  // 5
  // (request id, result, the public link)
  virtual int32_t MM_OnGetPublicDownloadLink(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& link) = 0;  // 6

 protected:
  ~IOrvaFileServiceSink() = default;
};

}  // namespace KV_webservice

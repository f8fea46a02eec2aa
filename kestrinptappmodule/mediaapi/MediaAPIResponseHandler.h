// Where a meeting process's answer to a media request goes: the application's media API.
#pragma once

struct ConfMediaAPIResponseRecord;

namespace pt_media {

class IMediaAPIResponseHandler {
 public:
  virtual void OnMediaAPIRequestHandled(const ConfMediaAPIResponseRecord& response) = 0;  // 0

 protected:
  ~IMediaAPIResponseHandler() = default;
};

}  // namespace pt_media

// The worker of the media API client: sends a request to the idle preloaded meeting process.
#pragma once

#include <cstdint>

namespace pt_media {

struct MediaAPIRequest;

class IMediaAPIWorker {
 public:
  // 0: fills the request's id; 0 when the request was sent (or kept for a preloaded process
  // that is being started), else a failure number.
  virtual int ForwardMediaAPIRequest(MediaAPIRequest* request) = 0;

 protected:
  ~IMediaAPIWorker() = default;
};

}  // namespace pt_media

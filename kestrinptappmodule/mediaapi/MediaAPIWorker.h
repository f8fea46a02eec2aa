// The worker of the media API client.
#pragma once

#include <cstdint>

namespace pt_media {

class IMediaAPIWorker {
 public:
  virtual int ForwardMediaAPIRequest() = 0;  // 0

 protected:
  ~IMediaAPIWorker() = default;
};

}  // namespace pt_media

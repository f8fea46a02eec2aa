// Recording doubles of the local-share service (through its start), room detection and the
// media-API client.
#pragma once

#include <string>
#include <vector>

namespace localshare_service {
class CLocalShareServiceFactory;
}  // namespace localshare_service
namespace detect_qr {
class CDetectRoomHelper;
}  // namespace detect_qr
namespace pt_media {
class ZAVMediaAPI;
}  // namespace pt_media

localshare_service::CLocalShareServiceFactory* NewLocalShareFactoryDouble(
    std::vector<std::string>* log);
detect_qr::CDetectRoomHelper* NewDetectRoomHelperDouble(std::vector<std::string>* log);
pt_media::ZAVMediaAPI* NewMediaAPIDouble(std::vector<std::string>* log);

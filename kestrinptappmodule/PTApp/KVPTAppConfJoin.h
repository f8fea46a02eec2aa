// The application object's join through the conference-instance manager with a meeting item
// handed over (confinstance/ConfItemHandOver.h): every join path of the application object
// goes through it, so an item is released exactly once whatever the manager answers.
#pragma once

#include <cstdint>

class CKVPTApp;
struct VideoCallJoinParam;
namespace KV_webservice {
class IMeetingItem;
}  // namespace KV_webservice

// The manager's join with the item (may be null); the manager keeps or releases the item, and
// an item it leaves with the caller (no manager, or the failure reason kConfJoinItemKept) is
// released here once. 1 on success; *failReason gets the manager's reason.
int HandItemToConfJoin(CKVPTApp* app, KV_webservice::IMeetingItem* item,
                       const VideoCallJoinParam& join, int32_t* failReason);

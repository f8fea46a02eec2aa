// The file-content manager, the file checks, the sticker manager and the cloud-drive
// integration as the application object uses them.
#pragma once

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"

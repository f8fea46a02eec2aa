// Recording doubles of the XMPP layer's classes, until the XMPP subsystem builds them.
#pragma once

#include <string>
#include <vector>

class CKVPTDataHelper;
class CTQNPTXmppMgr;

CKVPTDataHelper* NewDataHelperDouble(std::vector<std::string>* log);
CTQNPTXmppMgr* NewXmppMgrDouble(std::vector<std::string>* log);

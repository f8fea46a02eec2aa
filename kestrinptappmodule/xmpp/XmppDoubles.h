// Recording doubles of the XMPP layer's classes: the data helper's for the application object's
// tests (the real helper has a suite of its own), the social manager's until it is built.
#pragma once

#include <string>
#include <vector>

class CKVPTDataHelper;
class CTQNPTXmppMgr;

CKVPTDataHelper* NewDataHelperDouble(std::vector<std::string>* log);
CTQNPTXmppMgr* NewXmppMgrDouble(std::vector<std::string>* log);

// Recording doubles of the ping-list manager and the P2P helper thread.
#pragma once

#include <string>
#include <vector>

class COrvaPingListManager;
class CQPP2PHelperThread;

COrvaPingListManager* NewPingListMgrDouble(std::vector<std::string>* log);
CQPP2PHelperThread* NewP2PHelperDouble(std::vector<std::string>* log);

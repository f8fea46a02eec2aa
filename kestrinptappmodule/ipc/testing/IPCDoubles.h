// The recording double of the local IPC window.
#pragma once

#include <string>
#include <vector>

class QPPTAppIPCWindow;

QPPTAppIPCWindow* NewIPCWindowDouble(std::vector<std::string>* log);

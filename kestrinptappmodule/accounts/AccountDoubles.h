// Recording doubles of the accounts subsystem's classes (the account manager is real), until that subsystem builds them.
#pragma once

#include <string>
#include <vector>

class CFBAuthHelper;

CFBAuthHelper* NewFBAuthHelperDouble(std::vector<std::string>* log);

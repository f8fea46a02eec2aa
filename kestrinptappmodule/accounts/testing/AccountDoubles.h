// The recording double of the sign-in helper, for the application object's suites (their
// factory makes it in the real helper's place).
#pragma once

#include <string>
#include <vector>

class CFBAuthHelper;

CFBAuthHelper* NewFBAuthHelperDouble(std::vector<std::string>* log);

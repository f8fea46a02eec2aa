// The dial-in parser's web rules as the application object feeds them (the parser's own header
// is kept out of the application object's files, which see the parser's interface by the same
// name).
#pragma once

#include <cstddef>

#include "outside/jvt/jvt_string.h"

// Hands the JSON rule text to the process's dial-in parser; answers how many web rule sets the
// parser then holds.
size_t KVPTAppSetWebParserRules(const Jvt::CStringW& json);

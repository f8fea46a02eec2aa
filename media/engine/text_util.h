// Small text routines shared by the engine's parsers.
#pragma once

#include <string>
#include <vector>

namespace Pelam {

// Splits at every `sep`, keeping empty parts ("a;;b" -> "a", "", "b"; "" -> one empty part).
std::vector<std::string> SplitText(const std::string& text, char sep);

// ASCII comparison without regard to case.
bool EqualsNoCase(const std::string& a, const char* b);

}  // namespace Pelam

// ns_util file helpers for dump files: existence test and directory chains (Windows-style names
// are split at the platform seam).
#pragma once

#include <string>

namespace ns_util {

// 1 when the path exists and is not a directory.
int IsExistingFile(const std::string& path);
// Creates every directory along the path ("a\\b\\c" makes a, a/b and a/b/c); failures of single
// steps are skipped. Returns 1.
int CreateDirectoryChain(const std::string& path);

}  // namespace ns_util

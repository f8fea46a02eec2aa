/*
 * Converts paths to native form before the platform calls; creation reports 1 whatever happened,
 * so callers cannot detect failure here.
 */
#include "codec/util/files.h"

#include "platform/paths/paths.h"

namespace ns_util {

int IsExistingFile(const std::string& path) {
  return plat::paths::file_exists(plat::paths::to_native(path)) ? 1 : 0;
}

int CreateDirectoryChain(const std::string& path) {
  plat::paths::create_directory_chain(plat::paths::to_native(path));
  return 1;
}

}  // namespace ns_util

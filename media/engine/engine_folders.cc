#include "media/engine/engine_folders.h"

#include <filesystem>

#include "platform/paths/paths.h"

namespace Pelam {
namespace {

std::string canonical(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

bool GetRoomDataFolder(std::string* path) {
  if (path == nullptr) return false;
  std::string root = plat::paths::app_data_root();
  if (root.empty()) return false;
  *path = canonical(plat::paths::join(root, "Larkel"));
  return true;
}

bool GetRoomFilePath(const std::string& subfolder, const std::string& file_name, std::string* path) {
  std::string folder;
  if (path == nullptr || !GetRoomDataFolder(&folder)) return false;
  *path = canonical(plat::paths::join(folder, subfolder, file_name));
  return true;
}

bool GetRoomLogPath(const std::string& file_name, std::string* path) {
  return GetRoomFilePath("logs", file_name, path);
}

bool GetMjpgDumpPath(std::string* path) {
  if (path == nullptr) return false;
  std::string dir = plat::paths::user_temp_dir();
  if (dir.empty()) return false;
  *path = canonical(plat::paths::join(dir, "mjpg.mjpg"));
  return true;
}

}  // namespace Pelam

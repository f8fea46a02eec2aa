// The consistency check of the data model's file maps, to run after every step of a scripted
// sequence: every file and info object sits in at most one map entry, each under its own id;
// everything a map keeps, every file a cached message points at and every info a file points
// at is still alive (the doubles of DataFileDoubles.h record what is alive, so the check only
// compares pointers and never reads freed memory). Header only, like the fixture.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataFileDoubles.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager::testing {

// One line per fault; empty when the maps are consistent.
inline std::vector<std::string> CheckFileMaps(const COrvaMessengerData& model) {
  std::vector<std::string> faults;
  auto text = [](const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); };
  const COrvaMessengerData::FileMapsView_s view = model.GetFileMapsView();
  const auto& liveFiles = DataFileDouble::Live();
  const auto& liveDownloads = DownloadInfoDouble::Live();
  const auto& liveShares = ShareInfoDouble::Live();

  std::map<const void*, std::string> seen;  // object -> the first entry holding it
  auto place = [&](const void* object, const std::string& entry) {
    if (!object) return;
    auto [it, fresh] = seen.emplace(object, entry);
    if (!fresh) faults.push_back(entry + " holds the object of " + it->second);
  };
  for (const auto& [id, file] : view.messageFiles) {
    const std::string entry = "message file " + text(id);
    place(file, entry);
    if (file && !liveFiles.count(file)) {
      faults.push_back(entry + " is freed");
      continue;
    }
    IOrvaDataFile* data = DataFileOf(file);
    if (data && data->GetMessageID() != id) faults.push_back(entry + " belongs to message " + text(data->GetMessageID()));
  }
  for (const auto& [id, file] : view.webFiles) {
    const std::string entry = "web file " + text(id);
    place(file, entry);
    if (file && !liveFiles.count(file)) {
      faults.push_back(entry + " is freed");
      continue;
    }
    IOrvaDataFile* data = DataFileOf(file);
    if (data && data->GetWebFileID() != id) faults.push_back(entry + " has the id " + text(data->GetWebFileID()));
  }
  for (const auto& [id, info] : view.downloadInfos) {
    const std::string entry = "download info " + text(id);
    place(info, entry);
    if (info && !liveDownloads.count(info)) faults.push_back(entry + " is freed");
    else if (info && info->GetWebFileID() != id) faults.push_back(entry + " has the id " + text(info->GetWebFileID()));
  }
  for (const auto& [id, info] : view.shareInfos) {
    const std::string entry = "share info " + text(id);
    place(info, entry);
    if (info && !liveShares.count(info)) faults.push_back(entry + " is freed");
    else if (info && info->GetFileID() != id) faults.push_back(entry + " has the id " + text(info->GetFileID()));
  }
  for (const auto& [messageId, file] : view.cachedMessageFiles) {
    if (!liveFiles.count(file)) faults.push_back("cached message " + text(messageId) + " points at a freed file");
  }
  // Every file still alive, kept or not, points only at live infos.
  for (const IOrvaFile* file : liveFiles) {
    auto* data = DataFileOf(const_cast<IOrvaFile*>(file));
    if (!data) continue;
    const std::string name = "file " + text(data->GetWebFileID()) + "/" + text(data->GetMessageID());
    if (data->GetDownloadInfo() && !liveDownloads.count(data->GetDownloadInfo()))
      faults.push_back(name + " points at a freed download info");
    if (data->GetShareInfo() && !liveShares.count(data->GetShareInfo()))
      faults.push_back(name + " points at a freed share info");
  }
  return faults;
}

}  // namespace ns_orva_messager::testing

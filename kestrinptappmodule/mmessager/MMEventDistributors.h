// The messenger's two event distributors: the messenger data fires file and contact events into
// one object each, which hands every event on, unchanged, to each registered listener in the
// set's order. Listeners are not owned and unregister before they go; UI thread only.
#pragma once

#include <cstdint>
#include <set>

#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"

namespace ns_orva_messager {

class CFileEventDistributor final : public IFileEventListener {
 public:
  CFileEventDistributor() = default;
  ~CFileEventDistributor() = default;
  CFileEventDistributor(const CFileEventDistributor&) = delete;
  CFileEventDistributor& operator=(const CFileEventDistributor&) = delete;

  // Plain set insertion and erasure: a listener added twice is held once.
  void AddListener(IFileEventListener* listener) { m_listeners.insert(listener); }
  void RemoveListener(IFileEventListener* listener) { m_listeners.erase(listener); }
  bool HasListener(IFileEventListener* listener) const { return m_listeners.count(listener) != 0; }
  size_t size() const { return m_listeners.size(); }

  void OnFileAdded(const orva_data::FileDBRecord_s& row) override;
  void OnFileUpdated(const orva_data::FileDBRecord_s& row) override;
  void OnFileDeleted(const orva_data::FileDBRecord_s& row) override;
  void OnWebFilesDeleted(const Jvt::CStringW& webFileId) override;
  void OnWebFileAdded(const orva_data::WebFileInfo_s& row) override;
  void OnWebFileUpdated(const orva_data::WebFileInfo_s& row) override;
  void OnFileWiped(const Jvt::CStringW& webFileId) override;
  void OnDownloadInfoChanged(const Jvt::CStringW& fileId) override;
  void OnShareInfoChanged(const Jvt::CStringW& fileId) override;
  void OnShareInfoDetached(COrvaFileShareInfo* info) override;
  void OnDownloadInfoDetached(COrvaFileDownloadInfo* info) override;

 private:
  std::set<IFileEventListener*> m_listeners;
};

class CMSGEventDistributor final : public IMSGEventListener {
 public:
  CMSGEventDistributor() = default;
  ~CMSGEventDistributor() = default;
  CMSGEventDistributor(const CMSGEventDistributor&) = delete;
  CMSGEventDistributor& operator=(const CMSGEventDistributor&) = delete;

  void AddListener(IMSGEventListener* listener) { m_listeners.insert(listener); }
  void RemoveListener(IMSGEventListener* listener) { m_listeners.erase(listener); }
  bool HasListener(IMSGEventListener* listener) const { return m_listeners.count(listener) != 0; }
  size_t size() const { return m_listeners.size(); }

  void OnUserBeFriends(const Jvt::CStringW& jid, int32_t op) override;
  void OnUserBeSharedGroupContact(const Jvt::CStringW& jid, int32_t op) override;
  void OnUserSharedMUCChanged(const Jvt::CStringW& jid, int32_t op) override;
  void IncUserMessageCount(const Jvt::CStringW& jid, int32_t isRecv, int32_t isMUC) override;
  void IncUserRequestCount(const Jvt::CStringW& jid, int32_t type) override;

 private:
  std::set<IMSGEventListener*> m_listeners;
};

}  // namespace ns_orva_messager

// The local side of the file lists: the files that chat messages carry (by session) and the
// files of the web file service (by web file id) kept in memory, filled from the messenger
// database only when a list cannot be answered from them, kept current by the data layer's file
// events, and the list queries over them (criteria, filters, time order, list items).
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace orva_data {
class IOrvaMessengerDB;
}

namespace ns_orva_messager {

class IOrvaFile;
class IOrvaFileInfoContainer;
class IOrvaFileShareInfo;
class IOrvaMessageContainer;

// The kind bits every list of the content manager asks for: {2, 1}.
void SetDefaultKindFilter(std::vector<int32_t>& kindFilter);

// The files of one chat session; a group session's JID contains "@conference".
struct SessionFileCriterion {
  SessionFileCriterion();
  ~SessionFileCriterion();
  SessionFileCriterion(const SessionFileCriterion&) = default;
  SessionFileCriterion& operator=(const SessionFileCriterion&) = default;

  Jvt::CStringW sessionId;
  std::set<int32_t> fileTypes;  // empty: all types
  uint32_t count = 0;
  int64_t fromTime = 0;  // ms since 1970: files at or before it
  std::vector<int32_t> kindFilter;
};

// The files one user owns.
struct OwnerShipCriterion {
  OwnerShipCriterion();
  ~OwnerShipCriterion();
  OwnerShipCriterion(const OwnerShipCriterion&) = default;
  OwnerShipCriterion& operator=(const OwnerShipCriterion&) = default;

  Jvt::CStringW ownerJid;
  uint32_t count = 0;
  int64_t fromTime = 0;
  std::set<int32_t> fileTypes;
  std::vector<int32_t> kindFilter;
};

// One entry of a file list handed to the user interface.
struct FileContentItem {
  Jvt::CStringW sessionId;
  Jvt::CStringW messageId;
  int32_t fileType = 100;
  int32_t mediaLength = 0;  // audio and video only
  Jvt::CStringW fileName;
  int64_t fileSize = 0;
  Jvt::CStringW messageFileId;
  Jvt::CStringW webFileId;
};
using FileContentList = std::vector<FileContentItem>;

// What a load reads from the database.
struct LocalFileQuery {
  Jvt::CStringW jid;
  Jvt::CStringW sessionId;
  std::set<int32_t> fileTypes;
  std::vector<int32_t> kindFilter;
  int64_t fromTime = 0;
  uint32_t count = 0;
};

// A file map by cache key that does not own its files.
using FileMap = std::map<Jvt::CStringW, IOrvaFile*>;

// The extensions the database and the web service know for picture types: 1 "jpg" and
// "jpeg", 4 "png", 5 "gif"; other types add nothing.
std::set<Jvt::CStringW> ExtensionsOfTypes(const std::set<int32_t>& fileTypes);
// Message files (origin 0 or 1) by message id, web files (2) by web file id, others empty.
Jvt::CStringW FileCacheKey(const IOrvaFile* file);

class LocalFileContentProvider : public IFileEventListener {
 public:
  LocalFileContentProvider();
  virtual ~LocalFileContentProvider();
  LocalFileContentProvider(const LocalFileContentProvider&) = delete;
  LocalFileContentProvider& operator=(const LocalFileContentProvider&) = delete;

  // The data layer's file events.
  void OnFileAdded(const orva_data::FileDBRecord_s& row) override;
  void OnFileUpdated(const orva_data::FileDBRecord_s& row) override;
  void OnFileDeleted(const orva_data::FileDBRecord_s& row) override;
  void OnWebFilesDeleted(const Jvt::CStringW& webFileId) override;
  void OnWebFileAdded(const orva_data::WebFileInfo_s& row) override;
  void OnWebFileUpdated(const orva_data::WebFileInfo_s& row) override;
  void OnFileWiped(const Jvt::CStringW& webFileId) override;
  void OnDownloadInfoChanged(const Jvt::CStringW& webFileId) override;
  void OnShareInfoChanged(const Jvt::CStringW& webFileId) override;
  void OnShareInfoDetached(COrvaFileShareInfo* info) override;
  void OnDownloadInfoDetached(COrvaFileDownloadInfo* info) override;

  // Loads from the database into the caches.
  virtual bool LoadFilesForSharedQuery(const std::set<int32_t>& fileTypes, const std::vector<int32_t>& kindFilter,
                                       const Jvt::CStringW& jid, int64_t fromTime, uint32_t count);
  virtual bool LoadOwnedFiles(const OwnerShipCriterion& c);
  virtual bool LoadFilesByType(const LocalFileQuery& q);
  virtual bool LoadSessionFiles(const SessionFileCriterion& c);

  // Destroys every cached file.
  void ClearCaches();

  // Lookups; the provider keeps the files.
  IOrvaFile* GetFileWithMessageID(const Jvt::CStringW& sessionId, const Jvt::CStringW& msgId);
  IOrvaFile* ProbeFileWithWebFileID(const Jvt::CStringW& webFileId);
  IOrvaFile* GetFileWithWebFileID(const Jvt::CStringW& webFileId);
  Jvt::CStringW GetMyJid() const;

  bool AddMsgFiles(const std::vector<orva_data::FileDBRecord_s>& rows);
  bool AddWebFiles(const std::vector<orva_data::WebFileInfo_s>& rows);
  bool LoadMsgFileByMessageID(const Jvt::CStringW& msgId, const Jvt::CStringW& sessionId);
  bool LoadWebFileByID(const Jvt::CStringW& webFileId);
  bool HasMsgFile(const orva_data::FileDBRecord_s& row) const;

  // The database wrappers; false without a database.
  bool QueryMsgFilesBySession(const LocalFileQuery& q, std::vector<orva_data::FileDBRecord_s>& rows);
  bool QueryFilesByType(const LocalFileQuery& q, std::vector<orva_data::FileDBRecord_s>& rows);
  bool QueryMsgFiles(const LocalFileQuery& q, std::vector<orva_data::FileDBRecord_s>& rows);
  bool QueryWebFilesBySession(const LocalFileQuery& q, std::vector<orva_data::WebFileInfo_s>& rows);
  bool QueryWebFilesByOwner(const LocalFileQuery& q, std::vector<orva_data::WebFileInfo_s>& rows);
  bool QueryWebFilesByOwner(const LocalFileQuery& q, std::vector<orva_data::WebFileInfo_s>& rows,
                            std::vector<Jvt::CStringW>& excludedIds);

  // The list queries: items appended to `out`.
  bool QueryFilesData(const SessionFileCriterion& c, FileContentList& out);
  bool QueryMyFilesData(const OwnerShipCriterion& c, FileContentList& out);
  bool QuerySharedFilesData(const std::set<int32_t>& fileTypes, const Jvt::CStringW& jid, int64_t fromTime,
                            uint32_t count, FileContentList& out);
  bool QueryAllFilesData(FileContentList& out, int64_t fromTime, uint32_t count, bool imagesOnly);

  // The rules the queries apply.
  static bool IsListableFile(const IOrvaFile* file);
  bool IsFileOfEncryptedMessage(const IOrvaFile* file) const;
  static bool MatchesFileTypes(const std::set<int32_t>& types, const IOrvaFile* file);
  static bool MatchesKindFilter(const std::vector<int32_t>& kindFilter, const IOrvaFile* file);
  bool MatchesSessionCriterion(const SessionFileCriterion& c, const IOrvaFile* file) const;
  bool IsHiddenSelfSharedFile(const IOrvaFile* file) const;
  // Newest first by earliest share time, else by timestamp; equal times keep key order.
  static std::vector<IOrvaFile*> SortFilesByTime(const FileMap& files);
  static void MergeFileMaps(const FileMap& messageFiles, const FileMap& webFiles, FileMap& out);
  void MergeFileMaps(const FileMap& webFiles, FileMap& out) const;  // every session's message files
  static void FillItem(FileContentItem& item, IOrvaFile* file);

  // Where a file stands in the lists: its earliest share time, or its own time without a share
  // info; a share info without actions puts it after every other file.
  struct ListTime {
    bool hasShareInfo = false;
    bool hasAction = false;
    int64_t time = 0;
  };
  static ListTime ListTimeOf(IOrvaFileShareInfo* info, int64_t timestamp);
  // Whether a is listed before b, newest first.
  static bool ListsBefore(const ListTime& a, const ListTime& b);

  orva_data::IOrvaMessengerDB* db = nullptr;  // not owned
  std::map<Jvt::CStringW, std::map<Jvt::CStringW, IOrvaFile*>> msgFileCache;  // session -> key -> file
  std::map<Jvt::CStringW, IOrvaFile*> webFileCache;  // web file id -> file
  IOrvaFileInfoContainer* fileInfoContainer = nullptr;  // not owned
  IOrvaMessageContainer* messageContainer = nullptr;  // not owned
  int32_t listMode = 1;  // 2: files I shared only to myself stay out of the lists

 private:
  // A list order over cached files, kept while the caches and every file's list time stay as
  // they were, so that a list walks from its newest file and stops at its count instead of
  // sorting every cached file again.
  struct OrderedFiles {
    bool built = false;
    uint64_t generation = 0;
    uint64_t epoch = 0;
    size_t webFiles = 0;
    size_t sessions = 0;
    size_t mapSize = 0;  // the files of the merged map the order was made of
    std::vector<IOrvaFile*> files;
  };
  bool IsCurrent(const OrderedFiles& order) const;
  void Stamp(OrderedFiles& order) const;
  // Every message file not shown by a cached web file, and the web files.
  const OrderedFiles& AllFilesInOrder();
  const OrderedFiles& WebFilesInOrder();
  const OrderedFiles& SessionFilesInOrder(const Jvt::CStringW& sessionId);
  // The number of message files over all sessions, by key.
  size_t MessageFileKeyCount();
  // Every change of the caches or of a cached file's place in the lists (its share info or
  // time) that the provider makes or is told of by a file event.
  void CachesChanged() const { ++generation_; }
  bool MatchesSessionCriterion(const SessionFileCriterion& c, const IOrvaFile* file, const Jvt::CStringW& myJid) const;
  bool IsEncryptedMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) const;
  template <class Row>
  void KeepListedNewest(std::vector<Row>& rows, uint32_t count) const;

  mutable uint64_t generation_ = 1;
  OrderedFiles allOrder_;
  OrderedFiles webOrder_;
  std::map<Jvt::CStringW, OrderedFiles> sessionOrders_;
  OrderedFiles msgKeyCount_;  // mapSize only
  // What the caches hold under one web file id: the web file cache's entry (there may be one
  // holding null) and the first message file in session and message order. Hashed and rebuilt
  // once the caches changed, as every list item is looked up by its web file id, most twice.
  struct WebIdFiles {
    bool inWebCache = false;
    IOrvaFile* web = nullptr;
    IOrvaFile* firstMsg = nullptr;
  };
  OrderedFiles byWebIdStamp_;
  std::unordered_map<std::wstring, WebIdFiles> byWebId_;
  const WebIdFiles* FilesWithWebFileID(const Jvt::CStringW& webFileId);

  void CompleteFileInfo(IOrvaFile* file) const;
  IOrvaFile* FirstMsgFileWithWebFileID(const Jvt::CStringW& webFileId);
  Jvt::CStringW MyJidOfMessages() const;

  void AddMsgFile(const orva_data::FileDBRecord_s& row);
  void UpdateMsgFile(const orva_data::FileDBRecord_s& row);
  void DeleteMsgFile(const orva_data::FileDBRecord_s& row);
  void DeleteWebFile(const Jvt::CStringW& webFileId);
  void AddWebFile(const orva_data::WebFileInfo_s& row);
  void UpdateWebFile(const orva_data::WebFileInfo_s& row);

  // Files in cache-key order, each key once: what a file map's values are, without its nodes
  // and key copies (lists of the caches are made of these).
  using KeyOrderedFiles = std::vector<IOrvaFile*>;
  // Sorts by cache key and keeps the first file of equal keys, as emplacing into a file map in
  // the same order would.
  static void PutInKeyOrder(KeyOrderedFiles& files);
  static KeyOrderedFiles ValuesOf(const FileMap& files);
  // SortFilesByTime over files already in key order.
  static std::vector<IOrvaFile*> SortKeyOrderedByTime(const KeyOrderedFiles& files);

  bool NeedPrepareFileData(const SessionFileCriterion& c, KeyOrderedFiles& listed);
  bool NeedPrepareFileData(const std::set<int32_t>& fileTypes, const std::vector<int32_t>& kindFilter,
                           const Jvt::CStringW& jid, int64_t fromTime, uint32_t count, KeyOrderedFiles& listed);
  bool NeedPrepareFileData(const OwnerShipCriterion& c, KeyOrderedFiles& listed);
  bool PassesSharedTests(const std::set<int32_t>& fileTypes, const std::vector<int32_t>& kindFilter,
                         const Jvt::CStringW& jid, int64_t fromTime, const IOrvaFile* file) const;
  void FilterSessionFiles(const SessionFileCriterion& c, const FileMap& source, FileMap& dest) const;
  void FilterSharedFiles(const std::set<int32_t>& fileTypes, const std::vector<int32_t>& kindFilter,
                         const Jvt::CStringW& jid, int64_t fromTime, uint32_t count, const FileMap& source,
                         FileMap& dest) const;
  void FilterSharedFilesOfSessions(const std::set<int32_t>& fileTypes, const std::vector<int32_t>& kindFilter,
                                   const Jvt::CStringW& jid, int64_t fromTime, uint32_t count, FileMap& dest) const;
  void FilterOwnedFiles(const OwnerShipCriterion& c, const FileMap& source, FileMap& dest) const;
  bool GetFilesData(const SessionFileCriterion& c, KeyOrderedFiles& result);
  bool GetFilesData(const OwnerShipCriterion& c, KeyOrderedFiles& result);
  bool GetSharedFilesData(const std::set<int32_t>& fileTypes, const std::vector<int32_t>& kindFilter,
                          const Jvt::CStringW& jid, int64_t fromTime, uint32_t count, KeyOrderedFiles& result);
  // The files of QueryMyFilesData and QuerySharedFilesData before they become items.
  bool MyFiles(const OwnerShipCriterion& c, KeyOrderedFiles& files);
  bool SharedFiles(const std::set<int32_t>& fileTypes, const Jvt::CStringW& jid, int64_t fromTime, uint32_t count,
                   KeyOrderedFiles& files);
  // Whether ConvertToItems makes an item of the file.
  bool IsConvertible(const IOrvaFile* file) const;
  void ConvertToItems(const FileMap& files, FileContentList& out) const;
  void ConvertToItems(const std::vector<IOrvaFile*>& files, uint32_t limit, FileContentList& out) const;
  // Over the files that ConvertToItems would make the two lists' items of: each item's web
  // file id is looked up as the item's would be.
  void MergeAllFilesResult(const KeyOrderedFiles& mine, const KeyOrderedFiles& shared, uint32_t count,
                           FileContentList& out);
};

}  // namespace ns_orva_messager

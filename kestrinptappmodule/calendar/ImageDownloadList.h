// The records the application object keeps while it downloads the meeting background images
// that the web settings list: one record per running download, in a list that owns them.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

// One download. Construction leaves every text empty and every number 0; the application
// object fills the fields as it starts the download.
struct ImageDownloadRecord {
  int32_t kind = 0;                 // 1 for a background image
  Jvt::CStringW url;                // the image's web address (the FindByUrl key)
  Jvt::CStringW name;               // the web list entry's second text
  Jvt::CStringW downloadRequestId;  // the running request (the FindByRequest key)
  Jvt::CStringW localPath;          // the target file
  Jvt::CStringW extra;              // the web list entry's third text
  int32_t state = 0;
  Jvt::CStringW note;
  int32_t index = 0;                // 1-based place of the entry in the web list
  int32_t flag = 0;
  // Appended for the background downloads: the entry's second address, tried once when the
  // download from the first fails, and whether that retry is still to come (1) or used up (0).
  Jvt::CStringW secondUrl;
  int32_t retry = 0;
};

// The running downloads. Texts compare exactly (case counts).
class ImageDownloadList {
 public:
  ImageDownloadList() = default;
  ~ImageDownloadList() { Destroy(); }
  ImageDownloadList(const ImageDownloadList&) = delete;
  ImageDownloadList& operator=(const ImageDownloadList&) = delete;

  // Whether a record of exactly this address is in the list.
  bool FindByUrl(const Jvt::CStringW& url) const;
  // The first record of the request id (the list's; valid until it leaves the list), or null.
  ImageDownloadRecord* FindByRequest(const Jvt::CStringW& id) const;
  // Appends a copy of the record (also when one of the same address is listed already).
  void AddCopy(const ImageDownloadRecord& record);
  // Removes and frees the first record of the request id: 0 when there is none. The record is
  // copied into *out (when given) and 1 answered only for flag 0 and a non-empty text;
  // otherwise 0.
  int32_t TakeByRequest(const Jvt::CStringW& id, const Jvt::CStringW& text, int32_t flag,
                        ImageDownloadRecord* out);
  // Frees every record.
  void Clear();
  // Clear, then gives the list's own storage back.
  void Destroy();

  size_t size() const { return records_.size(); }
  const std::vector<ImageDownloadRecord*>& records() const { return records_; }

 private:
  std::vector<ImageDownloadRecord*> records_;
};

// 7z install packages: unpacked entry by entry into a destination folder, through libarchive's
// 7z reader over the archive file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct archive;

namespace OrvaInstaller {

// Result codes of the extraction.
enum {
  k7zOk = 0,
  k7zEmptyPath = 10100,
  k7zOpenFailed = 10101,
  k7zBadEntryPath = 10102,
  k7zDecodeFailed = 10103,
  k7zCreateDirFailed = 10104,
  k7zCreateFileFailed = 10105,
  k7zWriteFailed = 10106,
  k7zCloseFailed = 10107,
  k7zNoWrapper = 10108,
  // Not an extraction result: the install refused a package whose private copy could not be
  // made or did not match the digest its parent handed over.
  kPackageRefused = 10109,
  k7zDiskFull = 10016,
};

class C7zWrap {
 public:
  C7zWrap(const std::wstring& source, const std::wstring& dest);
  virtual ~C7zWrap();
  C7zWrap(const C7zWrap&) = delete;
  C7zWrap& operator=(const C7zWrap&) = delete;

  int Extract();
  // Opens the archive and reads its first entry's header.
  int OpenFile();
  // Reads the current entry (index) into the output buffer.
  int ExtractOneFile(uint32_t index, const std::wstring& path);
  int CreateDir(const std::wstring& path);
  int OutFile(uint32_t index, const std::wstring& path);
  // The destination path of the current entry; "" for a name that is empty or would leave the
  // destination (a ".." component, a leading separator, a drive).
  std::wstring GetFilePath(uint32_t index);

  // The largest entry read into memory (a setting: 2 GiB by default).
  static uint64_t MaxEntryBytes();
  static void SetMaxEntryBytes(uint64_t bytes);

  // For libarchive's callbacks.
  uint32_t SourceHandle() const { return m_hSource; }
  std::vector<uint8_t>& ReadBuffer() { return m_readBuffer; }

 private:
  std::wstring m_strSource;
  std::wstring m_strDest;
  uint32_t m_hSource = 0;
  struct archive* m_pArchive = nullptr;
  bool m_bHaveEntry = false;  // a header was read and not yet consumed
  bool m_bAtEnd = false;
  // The current entry.
  std::wstring m_strName;
  bool m_bDirectory = false;
  bool m_bReadOnly = false;
  int64_t m_nDeclaredSize = -1;
  // The output buffer, reused and grown to the largest entry, and the current entry's size.
  std::vector<uint8_t> m_outBuffer;
  size_t m_nOutSize = 0;
  std::vector<uint8_t> m_readBuffer;

  int ReadHeader();
};

class C7zPackageHepler {
 public:
  virtual ~C7zPackageHepler() = default;
  int Extract7zFile(const std::wstring& source, const std::wstring& dest);
};

}  // namespace OrvaInstaller

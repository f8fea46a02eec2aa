#include "nomsiinstaller/package_7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <atomic>
#include <cerrno>

#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace OrvaInstaller {
namespace ws = plat::winsys;
namespace {

std::atomic<uint64_t> g_maxEntryBytes{uint64_t(2) << 30};

std::string Narrow(const std::wstring& w) { return plat::text::wide_to_utf8(w); }

la_ssize_t ReadCallback(struct archive*, void* client, const void** buffer) {
  auto* wrap = static_cast<C7zWrap*>(client);
  std::vector<uint8_t>& b = wrap->ReadBuffer();
  uint32_t done = 0;
  if (!ws::read_file(wrap->SourceHandle(), b.data(), static_cast<uint32_t>(b.size()), &done)) return -1;
  *buffer = b.data();
  return static_cast<la_ssize_t>(done);
}

la_int64_t SeekCallback(struct archive*, void* client, la_int64_t offset, int whence) {
  auto* wrap = static_cast<C7zWrap*>(client);
  int64_t position = 0;
  int w = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
  if (!ws::set_file_pointer(wrap->SourceHandle(), offset, w, &position)) return ARCHIVE_FATAL;
  return position;
}

la_int64_t SkipCallback(struct archive* a, void* client, la_int64_t request) {
  la_int64_t before = SeekCallback(a, client, 0, SEEK_CUR);
  if (before < 0) return 0;
  la_int64_t after = SeekCallback(a, client, request, SEEK_CUR);
  return after < 0 ? 0 : after - before;
}

// Entry names in UTF-8 whatever the process's locale: libarchive converts the archive's UTF-16
// names through the thread's locale.
// The locale is made once for the process (loading it reads the locale files each time) and
// only switched per header.
class Utf8Locale {
 public:
  Utf8Locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (loc) {
      old_ = uselocale(loc);
      switched_ = true;
    }
  }
  ~Utf8Locale() {
    if (switched_) uselocale(old_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t old_ = static_cast<locale_t>(0);
  bool switched_ = false;
};

// A name that stays below the destination: no ".." component, no leading separator, no drive.
bool SafeName(const std::wstring& name) {
  if (name.empty() || name[0] == L'/' || name[0] == L'\\') return false;
  if (name.size() >= 2 && name[1] == L':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = name.size();
    if (name.compare(start, end - start, L"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

uint64_t C7zWrap::MaxEntryBytes() { return g_maxEntryBytes.load(); }
void C7zWrap::SetMaxEntryBytes(uint64_t bytes) { g_maxEntryBytes.store(bytes); }

C7zWrap::C7zWrap(const std::wstring& source, const std::wstring& dest) : m_strSource(source), m_strDest(dest) {}

C7zWrap::~C7zWrap() {
  if (m_pArchive) archive_read_free(m_pArchive);
  if (m_hSource) ws::close_file(m_hSource);
}

int C7zWrap::ReadHeader() {
  Utf8Locale utf8;
  struct archive_entry* e = nullptr;
  int r = archive_read_next_header(m_pArchive, &e);
  if (r == ARCHIVE_EOF) {
    m_bAtEnd = true;
    m_bHaveEntry = false;
    return ARCHIVE_OK;
  }
  if (r < ARCHIVE_WARN) return r;
  const char* name = archive_entry_pathname(e);
  m_strName = name ? plat::text::utf8_to_wide(name) : std::wstring();
  m_bDirectory = archive_entry_filetype(e) == AE_IFDIR;
  // libarchive 3.6 gives the read-only bit as the mode's write bits.
  m_bReadOnly = !m_bDirectory && (archive_entry_mode(e) & 0222) == 0;
  m_nDeclaredSize = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
  m_bHaveEntry = true;
  return ARCHIVE_OK;
}

int C7zWrap::OpenFile() {
  if (m_strSource.empty()) {
    INSTALLER_LOG(ERROR) << "C7zWrap::OpenFile() source file is empty.";
    return k7zEmptyPath;
  }
  m_hSource = ws::open_file_for_read(m_strSource);
  if (!m_hSource) {
    INSTALLER_LOG(ERROR) << "C7zWrap::OpenFile() invalid source file, filename:" << Narrow(m_strSource)
                         << ", 7z return error code = " << ws::last_error();
    return k7zOpenFailed;
  }
  m_readBuffer.resize(64 * 1024);
  m_pArchive = archive_read_new();
  archive_read_support_format_7zip(m_pArchive);
  archive_read_set_callback_data(m_pArchive, this);
  archive_read_set_read_callback(m_pArchive, ReadCallback);
  archive_read_set_seek_callback(m_pArchive, SeekCallback);
  archive_read_set_skip_callback(m_pArchive, SkipCallback);
  int r = archive_read_open1(m_pArchive);
  if (r == ARCHIVE_OK) r = ReadHeader();
  if (r != ARCHIVE_OK) {
    INSTALLER_LOG(ERROR) << "C7zWrap::OpenFile() invalid source file, filename:" << Narrow(m_strSource)
                         << ", 7z return error code = " << archive_errno(m_pArchive);
    return k7zOpenFailed;
  }
  return k7zOk;
}

std::wstring C7zWrap::GetFilePath(uint32_t /*index*/) {
  if (!SafeName(m_strName)) return std::wstring();
  return m_strDest.empty() ? m_strName : m_strDest + L"\\" + m_strName;
}

int C7zWrap::ExtractOneFile(uint32_t /*index*/, const std::wstring& path) {
  m_nOutSize = 0;
  auto fail = [&](int code) {
    INSTALLER_LOG(ERROR) << "C7zWrap::ExtractOneFile(), extract file failed, filename is:" << Narrow(path)
                         << ", 7z return error code = " << code;
    return k7zDecodeFailed;
  };
  const uint64_t max = MaxEntryBytes();
  if (m_nDeclaredSize > 0 && static_cast<uint64_t>(m_nDeclaredSize) > max) return fail(EFBIG);
  if (m_nDeclaredSize > 0 && m_outBuffer.size() < static_cast<size_t>(m_nDeclaredSize)) {
    m_outBuffer.resize(static_cast<size_t>(m_nDeclaredSize));
  }
  for (;;) {
    if (m_nOutSize == m_outBuffer.size()) {
      if (m_nDeclaredSize >= 0 && m_nOutSize == static_cast<size_t>(m_nDeclaredSize)) {
        // The whole declared entry is in: its data must end here.
        uint8_t extra = 0;
        la_ssize_t n = archive_read_data(m_pArchive, &extra, 1);
        if (n < 0) return fail(archive_errno(m_pArchive) ? archive_errno(m_pArchive) : static_cast<int>(n));
        if (n > 0) return fail(EIO);
        break;
      }
      size_t want = m_outBuffer.empty() ? size_t(64) * 1024 : m_outBuffer.size() * 2;
      if (want > max + 1) want = static_cast<size_t>(max) + 1;  // one byte past the bound shows an over-long entry
      if (want <= m_outBuffer.size()) return fail(EFBIG);
      m_outBuffer.resize(want);
    }
    la_ssize_t n = archive_read_data(m_pArchive, m_outBuffer.data() + m_nOutSize, m_outBuffer.size() - m_nOutSize);
    if (n < 0) return fail(archive_errno(m_pArchive) ? archive_errno(m_pArchive) : static_cast<int>(n));
    if (n == 0) break;
    m_nOutSize += static_cast<size_t>(n);
    if (m_nOutSize > max) return fail(EFBIG);
  }
  if (m_nDeclaredSize >= 0 && m_nOutSize != static_cast<size_t>(m_nDeclaredSize)) return fail(EIO);
  return k7zOk;
}

int C7zWrap::CreateDir(const std::wstring& path) {
  if (!ws::create_directory(path)) {
    INSTALLER_LOG(ERROR) << "C7zWrap::CreateDir(), create directory failed, directory is:" << Narrow(path);
    return k7zCreateDirFailed;
  }
  return k7zOk;
}

int C7zWrap::OutFile(uint32_t /*index*/, const std::wstring& path) {
  ws::file_handle f = ws::create_file_for_write(path);
  if (!f) {
    INSTALLER_LOG(ERROR) << "C7zWrap::OutFile(), open dest file failed, filename is:" << Narrow(path);
    return k7zCreateFileFailed;
  }
  uint32_t done = 0;
  bool ok = m_nOutSize == 0 ||
            ws::write_file(f, m_outBuffer.data(), static_cast<uint32_t>(m_nOutSize), &done);
  if (!ok || (m_nOutSize && done != m_nOutSize)) {
    uint32_t error = ws::last_error();
    INSTALLER_LOG(ERROR) << "C7zWrap::OutFile(), write dest file failed, filename is:" << Narrow(path);
    ws::close_file(f);
    ws::set_last_error(error);
    return k7zWriteFailed;
  }
  if (!ws::close_file(f)) {
    INSTALLER_LOG(ERROR) << "C7zWrap::OutFile(), close dest file failed, filename is:" << Narrow(path);
    return k7zCloseFailed;
  }
  if (m_bReadOnly) ws::set_file_attributes(path, ws::FILE_ATTRIBUTE_READONLY);
  return k7zOk;
}

int C7zWrap::Extract() {
  int r = OpenFile();
  if (r != k7zOk) return r;
  for (uint32_t index = 0; !m_bAtEnd; ++index) {
    std::wstring path = GetFilePath(index);
    if (path.empty()) return k7zBadEntryPath;
    if (m_bDirectory) {
      r = CreateDir(path);
      if (r != k7zOk) return r;
    } else {
      r = ExtractOneFile(index, path);
      if (r != k7zOk) return r;
      r = OutFile(index, path);
      if (r != k7zOk) return ws::last_error() == ws::ERROR_DISK_FULL ? k7zDiskFull : r;
    }
    int h = ReadHeader();
    if (h != ARCHIVE_OK) {
      INSTALLER_LOG(ERROR) << "C7zWrap::ExtractOneFile(), extract file failed, filename is:" << Narrow(m_strSource)
                           << ", 7z return error code = " << archive_errno(m_pArchive);
      return k7zDecodeFailed;
    }
  }
  return k7zOk;
}

int C7zPackageHepler::Extract7zFile(const std::wstring& source, const std::wstring& dest) {
  if (source.empty() || dest.empty()) {
    INSTALLER_LOG(ERROR) << "[C7zPackageHepler::Extract7zFile] source file or dest path is empty";
    return k7zEmptyPath;
  }
  auto* wrap = new (std::nothrow) C7zWrap(source, dest);
  if (!wrap) {
    INSTALLER_LOG(ERROR) << "[C7zPackageHepler::Extract7zFile] source file decompress failed";
    return k7zNoWrapper;
  }
  int r = wrap->Extract();
  delete wrap;
  return r;
}

}  // namespace OrvaInstaller

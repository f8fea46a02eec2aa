// Local paths for message files, web files and previews: a fresh GUID in the folder the
// messenger names, so nothing on disk is overwritten. A name from a peer or the file service is
// one harmless component after the GUID, never a way out of the folder: the download road later
// deletes whatever the stored path names.
#include <filesystem>
#include <string>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/text/text.h"

namespace ns_orva_messager {

namespace {

// Counted in wide characters, not bytes, and without the GUID that NewLeaf puts in front.
constexpr size_t kMaxNameLength = 128;

// An unlisted type gives an empty string, which tells NewLeaf to fall back on the offered name.
const wchar_t* ExtensionOf(int32_t fileType) {
  switch (fileType) {
    case 1: return L".jpg";
    case 4: return L".png";
    case 5: return L".gif";
    default: return L"";
  }
}

// "/data/x//" becomes "/data/x", while a lone "/" stays, since stripping it would leave no folder
// at all.
std::wstring WithoutTrailingSeparators(std::wstring folder) {
  while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
  return folder;
}

// folder + "/" + leaf, or "" when the result's parent is not the folder.
Jvt::CStringW JoinChecked(const Jvt::CStringW& folderText, const std::wstring& leaf, const char* where) {
  // The trailing separator has to go first: a normalised path keeps it, so "/d/" and "/d" would
  // compare as different parents and every name would be refused.
  const std::wstring folder = WithoutTrailingSeparators(std::wstring(folderText.view()));
  const std::wstring joined = folder + L"/" + leaf;
  const std::filesystem::path path(plat::text::wide_to_utf8(joined));
  const std::filesystem::path parent(plat::text::wide_to_utf8(folder));
  // With folder "/d" and leaf "../x" the parent "/d/.." normalises to "/", which isn't "/d", so
  // the name is refused. The check works on the text alone: nothing has to exist on disk, and
  // links aren't followed.
  if (leaf.empty() || path.parent_path().lexically_normal() != parent.lexically_normal() ||
      path.filename() == "." || path.filename() == "..") {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::" << where << "] refused a name that leaves the folder, length:"
               << static_cast<int64_t>(leaf.size());
    return Jvt::CStringW();
  }
  return Jvt::CStringW(joined.c_str());
}

}  // namespace

Jvt::CStringW COrvaMMXmppWrapper::CleanFileName(const Jvt::CStringW& name) {
  std::wstring s(name.view());
  // Both kinds of slash count on every platform, so "a\..\b.txt" leaves "b.txt". A name ending in
  // a slash leaves nothing and comes back empty.
  const size_t cut = s.find_last_of(L"/\\");
  if (cut != std::wstring::npos) s = s.substr(cut + 1);
  for (wchar_t& c : s) {
    if (c < 0x20 || c == 0x7f || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) c = L'_';
  }
  if (s.find_first_not_of(L'.') == std::wstring::npos) return Jvt::CStringW();  // "", ".", "..", "..."
  if (s.size() > kMaxNameLength) {
    const size_t dot = s.rfind(L'.');
    const size_t extLength = dot == std::wstring::npos || dot == 0 ? 0 : s.size() - dot;
    // Keeps the extension when shortening: 200 characters ending in ".txt" become the first 124
    // plus those 4. An extension of 64 characters or more, or a name whose only dot is the first
    // character, is simply cut at 128.
    if (extLength > 0 && extLength < kMaxNameLength / 2) {
      s = s.substr(0, kMaxNameLength - extLength) + s.substr(dot);
    } else {
      s.resize(kMaxNameLength);
    }
  }
  return Jvt::CStringW(s.c_str());
}

// A new GUID, then the type's extension, or else "_" and the cleaned name when one is left.
std::wstring COrvaMMXmppWrapper::NewLeaf(int32_t fileType, const Jvt::CStringW& name) {
  std::wstring leaf(Jvt::JvtGUID().GetStr().view());
  const std::wstring extension = ExtensionOf(fileType);
  // A known type decides alone: type 4 with "cat.bmp" gives the GUID plus ".png", and the name is
  // dropped. Type 0 with "notes.txt" gives the GUID plus "_notes.txt".
  if (!extension.empty()) {
    leaf += extension;
  } else if (const Jvt::CStringW clean = CleanFileName(name); !clean.IsEmpty()) {
    leaf += L"_" + std::wstring(clean.view());
  }
  return leaf;
}

// An empty result means no path could be made, for want of a sink, a session or a folder, or
// because the name was refused; callers must check for it. No file is created here.
Jvt::CStringW COrvaMMXmppWrapper::GenLocalFilePath(const Jvt::CStringW& sessionId, int32_t fileType,
                                                   const Jvt::CStringW& name) {
  if (m_sink == nullptr) return Jvt::CStringW();
  if (sessionId.IsEmpty()) return Jvt::CStringW();
  Jvt::CStringW folder;
  m_sink->GetSessionFileFolder(folder, sessionId);
  if (folder.IsEmpty()) return Jvt::CStringW();
  const std::wstring leaf = NewLeaf(fileType, name);
  const Jvt::CStringW path = JoinChecked(folder, leaf, "GenLocalFilePath");
  JVT_LOG(1) << "[COrvaMMXmppWrapper::GenLocalFilePath] Return path:" << path;
  return path;
}

// Web files belong to no session, so they go in the data folder. Name and type are in the opposite
// order to GenLocalFilePath.
Jvt::CStringW COrvaMMXmppWrapper::GenLocalPathForWebFile(const Jvt::CStringW& name, int32_t fileType) {
  if (m_sink == nullptr) return Jvt::CStringW();
  Jvt::CStringW folder;
  m_sink->GetDataFolder(folder);
  if (folder.IsEmpty()) return Jvt::CStringW();
  const std::wstring leaf = NewLeaf(fileType, name);
  const Jvt::CStringW path = JoinChecked(folder, leaf, "GenLocalPathForWebFile");
  JVT_LOG(1) << "[COrvaMMXmppWrapper::GenLocalPathForWebFile] Return path:" << path;
  return path;
}

Jvt::CStringW COrvaMMXmppWrapper::GenLocalPathForPreview(const Jvt::CStringW& sessionId, int32_t fileType,
                                                         const Jvt::CStringW& extension) {
  if (m_sink == nullptr) return Jvt::CStringW();
  if (sessionId.IsEmpty()) return Jvt::CStringW();
  Jvt::CStringW folder;
  m_sink->GetSessionFileFolder(folder, sessionId);
  if (folder.IsEmpty()) return Jvt::CStringW();
  std::wstring leaf(Jvt::JvtGUID().GetStr().view());
  const Jvt::CStringW cleanExtension = CleanFileName(extension);
  // The extension is expected without its dot, which is added here, and it wins over the type:
  // "jpg" with type 4 gives ".jpg". Only an empty or unusable one falls back to the type.
  if (!cleanExtension.IsEmpty()) {
    leaf += L"." + std::wstring(cleanExtension.view());
  } else {
    leaf += ExtensionOf(fileType);
  }
  const Jvt::CStringW path = JoinChecked(folder, leaf, "GenLocalPathForPreview");
  JVT_LOG(1) << "[COrvaMMXmppWrapper::GenLocalPathForPreview] Return path:" << path;
  return path;
}

}  // namespace ns_orva_messager

/*
 * Converts the values that describe a file between the forms used by names, messages, database
 * rows and JSON, and reads a picture's size from its first bytes. The conversions keep no state;
 * unknown input gets a fallback value or leaves the target untouched. File types and message types
 * are separate number ranges, so a value must go through the matching function. Picture reading
 * works on a PictureByteSource; the overload for a path wraps an opened file in one, and the
 * plausibility check builds on that overload.
 */
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"

#include <json/json.h>

#include <cstdio>
#include <cwctype>
#include <string>

#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {

namespace {

std::string FormatsUtf8(const Jvt::CStringW& text) { return plat::text::wide_to_utf8(text.view()); }

// The whole file through the C library, as the picture reader always did.
class FilePictureSource final : public PictureByteSource {
 public:
  // A file that cannot be opened leaves the handle null; a failed seek or tell leaves the size at
  // 0, which ReadPictureDimensions rejects as too short.
  explicit FilePictureSource(const Jvt::CStringW& path)
      : file_(std::fopen(plat::paths::to_native(FormatsUtf8(path)).c_str(), "rb")) {
    if (file_ != nullptr && ::fseeko(file_, 0, SEEK_END) == 0) {
      const off_t end = ::ftello(file_);
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
  ~FilePictureSource() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  // The object owns the handle, and a copy would close it a second time.
  FilePictureSource(const FilePictureSource&) = delete;
  FilePictureSource& operator=(const FilePictureSource&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t pos, uint8_t* out, size_t n) override {
    if (file_ == nullptr || ::fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    // A short read counts as failure, though the buffer may already be partly overwritten.
    return std::fread(out, 1, n, file_) == n;
  }

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

// These markers open a JPEG frame header, the segment that holds height and width. Neighbours such
// as 0xC4, the Huffman tables, lie in the same range but carry no dimensions.
bool IsFrameMarker(uint8_t marker) {
  switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC9:
    case 0xCA:
    case 0xCB:
      return true;
    default:
      return false;
  }
}

void TakeJsonText(const Json::Value& root, const char* key, Jvt::CStringW& into) {
  const Json::Value& v = root[key];
  // A missing key gives a null value, which is not a string, so the field keeps what it had.
  if (v.isString()) into = Jvt::UTF8ToWide(v.asString());
}

template <class T>
void TakeJsonInt(const Json::Value& root, const char* key, T& into) {
  const Json::Value& v = root[key];
  // Only whole numbers that fit the field; a float or a text is not taken.
  if (!v.isIntegral()) return;
  // The field's width picks the range check: 3000000000 fits a 64-bit size but is refused for a
  // 32-bit field, which then keeps its old value.
  if constexpr (sizeof(T) == 8) {
    if (v.isInt64()) into = v.asInt64();
  } else {
    if (v.isInt()) into = v.asInt();
  }
}

}  // namespace

// Gives the text after the last dot: "a.tar.gz" gives "gz", while "a" and "a." give nothing.
// Expects a bare name, because a dot in a folder name would count too.
Jvt::CStringW ExtensionOf(const Jvt::CStringW& name) {
  const std::wstring_view text = name.view();
  const size_t dot = text.rfind(L'.');
  if (dot == std::wstring_view::npos || dot + 1 == text.size()) return {};
  return Jvt::CStringW(std::wstring(text.substr(dot + 1)));
}

Jvt::CStringW FileNameOfPath(const Jvt::CStringW& path) {
  const std::wstring_view text = path.view();
  // Both separators count, whatever the platform; a path that ends in one gives an empty name.
  const size_t slash = text.find_last_of(L"/\\");
  return Jvt::CStringW(std::wstring(slash == std::wstring_view::npos ? text : text.substr(slash + 1)));
}

// Answers a file type, where PNG is 4 and GIF 5; MessageTypeFromExtension gives 5 and 6 for the
// same extensions.
int32_t FileTypeFromExtension(const Jvt::CStringW& extension) {
  std::wstring lower(extension.view());
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (lower == L"jpg" || lower == L"jpeg") return 1;
  if (lower == L"png") return 4;
  if (lower == L"gif") return 5;
  return 100;
}

// Tests a single bit, so other bits may be set beside it; CreateOrvaFileObject compares the whole
// kind instead.
bool IsIntegrationKind(uint64_t kind) { return (kind & kIntegrationKindBit) != 0; }

int32_t MessageTypeFromExtension(const Jvt::CStringW& extension) {
  std::wstring lower(extension.view());
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  if (lower == L"jpg" || lower == L"jpeg") return 1;
  if (lower == L"png") return 5;
  if (lower == L"gif") return 6;
  return 10;
}

int32_t MessageTypeFromFileRecordType(int32_t fileType) {
  switch (fileType) {
    case 1: return 1;
    case 4: return 5;
    case 5: return 6;
    case 6: return 13;
    case 128: return 15;
    case 100: return 10;
    default: return 100;
  }
}

// On false outType is left untouched, so the caller must check the answer before using it.
bool AttachmentTypeFromMessageType(int32_t messageType, int32_t& outType) {
  switch (messageType) {
    case 5: outType = 4; return true;
    case 6: outType = 5; return true;
    case 13: outType = 6; return true;
    case 15: outType = 7; return true;
    case 10: outType = 100; return true;
    default: return false;
  }
}

const char* ExtensionFromPictureKind(int32_t pictureKind) {
  switch (pictureKind) {
    case 1: return "jpg";
    case 4: return "png";
    case 5: return "gif";
    default: return "";
  }
}

// Each known type has a bit of its own, so several can be combined: types 0 and 5 give 0x14. An
// unknown type adds nothing.
uint64_t ContentBitOfMessageType(int32_t messageType) {
  switch (messageType) {
    case 0: return 0x4;
    case 1: return 0x20;
    case 2: return 0x80;
    case 5: return 0x10;
    case 6: return 0x40;
    case 10: return 0x8;
    case 13: return 0x400;
    case 15: return 0x800;
    default: return 0;
  }
}

Jvt::CStringW SizeToText(uint64_t size) { return Jvt::CStringW(std::to_wstring(size)); }

int64_t SizeFromText(const Jvt::CStringW& text) {
  int64_t size = 5;
  Jvt::StringToInt64(text.view(), &size);
  return size;
}

Jvt::CStringW WriteIntegrationJson(const IntegrationFileInfo& info) {
  // Type 0 stands for no record and gives empty text, which ReadIntegrationJson skips in turn.
  if (info.type == 0) return {};
  Json::Value root(Json::objectValue);
  root["t"] = info.type;
  root["id"] = FormatsUtf8(info.fileId);
  root["pl"] = FormatsUtf8(info.previewUrl);
  root["dl"] = FormatsUtf8(info.downloadUrl);
  root["tl"] = FormatsUtf8(info.thumbnailUrl);
  root["n"] = FormatsUtf8(info.fileName);
  root["s"] = Json::Int64(info.fileSize);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  // Characters outside ASCII are written as they are instead of as escapes.
  writer["emitUTF8"] = true;
  return Jvt::UTF8ToWide(Json::writeString(writer, root));
}

void ReadIntegrationJson(const Jvt::CStringW& text, IntegrationFileInfo& info) {
  if (text.IsEmpty()) return;
  Json::Value root;
  if (!tqn::json::parse(FormatsUtf8(text), &root) || !root.isObject()) return;
  // Fields are taken one by one under the keys the writer uses; a missing or mistyped one keeps
  // its previous value.
  TakeJsonInt(root, "t", info.type);
  TakeJsonText(root, "id", info.fileId);
  TakeJsonText(root, "pl", info.previewUrl);
  TakeJsonText(root, "dl", info.downloadUrl);
  TakeJsonText(root, "tl", info.thumbnailUrl);
  TakeJsonText(root, "n", info.fileName);
  TakeJsonInt(root, "s", info.fileSize);
}

bool ReadPictureDimensions(PictureByteSource& source, uint32_t& width, uint32_t& height) {
  // 24 bytes reach just to the end of the height in a PNG header, the furthest field read;
  // anything shorter is refused.
  uint8_t b[24] = {};
  const uint64_t length = source.Size();
  if (length < sizeof(b) || !source.ReadAt(0, b, sizeof(b))) return false;
  const bool jfif = b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 && b[6] == 'J' && b[7] == 'F' &&
                    b[8] == 'I' && b[9] == 'F';
  if (jfif) {
    // From segment to segment until the frame header; every segment read lies wholly inside.
    uint64_t pos = 2;
    while (!IsFrameMarker(b[3])) {
      // A segment's length leaves out its two marker bytes, hence the 2. With the usual JFIF
      // length of 16, pos goes from 2 to 20. Each step moves on by at least 2, so the loop ends.
      pos += uint64_t{b[4]} * 256 + b[5] + 2;
      // Reading into b + 2 puts the marker at b[3] and the length at b[4] and b[5] again, and for
      // a frame header the height at b[7] and the width at b[9].
      if (pos + 12 > length || !source.ReadAt(pos, b + 2, 12)) break;
      if (b[2] != 0xFF) break;
    }
  }
  if (b[0] == 0xFF) {
    // For a JPEG that is not JFIF these are the header's bytes at those places.
    if (b[1] != 0xD8 || b[2] != 0xFF) return false;
    // JPEG stores the high byte first: 0x01 0xE0 is 480.
    height = uint32_t{b[7]} * 256 + b[8];
    width = uint32_t{b[9]} * 256 + b[10];
    return true;
  }
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') {
    // GIF stores the low byte first: 0x40 0x01 is 320.
    width = uint32_t{b[7]} * 256 + b[6];
    height = uint32_t{b[9]} * 256 + b[8];
    return true;
  }
  static constexpr uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  bool png = b[12] == 'I' && b[13] == 'H' && b[14] == 'D' && b[15] == 'R';
  for (size_t i = 0; png && i < sizeof(kPng); ++i) png = b[i] == kPng[i];
  if (png) {
    // Each byte is widened before the shift, as a high byte shifted by 24 would not fit a signed
    // int.
    width = uint32_t{b[16]} << 24 | uint32_t{b[17]} << 16 | uint32_t{b[18]} << 8 | b[19];
    height = uint32_t{b[20]} << 24 | uint32_t{b[21]} << 16 | uint32_t{b[22]} << 8 | b[23];
    return true;
  }
  return false;
}

bool ReadPictureDimensions(const Jvt::CStringW& path, uint32_t& width, uint32_t& height) {
  FilePictureSource source(path);
  return source.IsOpen() && ReadPictureDimensions(source, width, height);
}

bool IsPictureFilePlausible(const Jvt::CStringW& path) {
  if (path.IsEmpty()) return true;
  uint32_t width = 0;
  uint32_t height = 0;
  // A file whose dimensions cannot be read gets the benefit of the doubt; only readable dimensions
  // can rule a picture out.
  if (!ReadPictureDimensions(path, width, height)) return true;
  // Also keeps the division below from dividing by zero.
  if (width == 0 || height == 0) return false;
  const uint64_t pixels = uint64_t{width} * height;  // at most (2^32 - 1)^2: fits
  const auto size = static_cast<uint64_t>(GetFileSize64(path.GetString()));
  // Fewer than 10240 whole bytes per pixel pass: for 100 by 100 pixels, 102399999 bytes give 10239
  // and pass, while 102400000 give 10240 and fail.
  return size / pixels < 10240;
}

}  // namespace ns_orva_messager

// The text and byte formats of the file records: extensions and the type codes they give, the
// decimal size of file messages, the stored JSON of a cloud-drive file and the dimensions of a
// picture file with the plausibility test that the file info checker applies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

// The text after the last '.'; empty when the name is empty, has no dot or ends with the dot.
Jvt::CStringW ExtensionOf(const Jvt::CStringW& name);
// The last component of a path ('/' or '\\' separated); the whole text without a separator.
Jvt::CStringW FileNameOfPath(const Jvt::CStringW& path);
// Case-insensitive: "jpg"/"jpeg" 1, "png" 4, "gif" 5, anything else 100.
int32_t FileTypeFromExtension(const Jvt::CStringW& extension);
// Bit 0x80 of a web file's kind word: a file kept on a cloud drive.
constexpr uint64_t kIntegrationKindBit = 0x80;
bool IsIntegrationKind(uint64_t kind);

// The message types of the send path and the codes they meet. Extensions compare without
// regard to ASCII case only, so no locale makes another name a picture.
// "jpg"/"jpeg" 1, "png" 5, "gif" 6, anything else 10.
int32_t MessageTypeFromExtension(const Jvt::CStringW& extension);
// A message-file record's type: 1 1, 4 5, 5 6, 6 13, 128 15, 100 10, anything else 100.
int32_t MessageTypeFromFileRecordType(int32_t fileType);
// 5 4, 6 5, 13 6, 15 7, 10 100; false (nothing written) for any other message type.
bool AttachmentTypeFromMessageType(int32_t messageType, int32_t& outType);
// A picture kind's extension: 1 "jpg", 4 "png", 5 "gif", any other "".
const char* ExtensionFromPictureKind(int32_t pictureKind);
// A message type's content bit: 0 4, 1 0x20, 2 0x80, 5 0x10, 6 0x40, 10 8, 13 0x400, 15 0x800,
// any other 0.
uint64_t ContentBitOfMessageType(int32_t messageType);

// The decimal size field of file messages. SizeFromText answers what the host library's
// conversion leaves for the text (0 for text that is not a whole number).
Jvt::CStringW SizeToText(uint64_t size);
int64_t SizeFromText(const Jvt::CStringW& text);

// A cloud-drive file record as its stored JSON ("t", "id", "pl", "dl", "tl", "n", "s"); type 0
// is stored as an empty text.
Jvt::CStringW WriteIntegrationJson(const IntegrationFileInfo& info);
// Takes the members that hold a value of their type; anything else (a text that does not parse,
// a root that is not an object, a member of another type or out of range) leaves the record
// as it was. Never throws.
void ReadIntegrationJson(const Jvt::CStringW& text, IntegrationFileInfo& info);

// Where the dimension reader takes its bytes from (a file, or memory for the fuzz target).
class PictureByteSource {
 public:
  virtual ~PictureByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly n bytes at pos, or false.
  virtual bool ReadAt(uint64_t pos, uint8_t* out, size_t n) = 0;
};

// Width and height of a JPEG (JFIF walk to the frame header), GIF or PNG picture; false for
// anything else or a source shorter than 24 bytes.
bool ReadPictureDimensions(PictureByteSource& source, uint32_t& width, uint32_t& height);
bool ReadPictureDimensions(const Jvt::CStringW& path, uint32_t& width, uint32_t& height);
// False only for a readable picture with a zero side or with 10,240 bytes or more per pixel.
bool IsPictureFilePlausible(const Jvt::CStringW& path);

}  // namespace ns_orva_messager

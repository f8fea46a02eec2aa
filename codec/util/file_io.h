// The codec's small file-I/O family for dumps and test runs: hvqCIO (a binary file over a
// standard stream that writes and reads whole pictures in any pixel format and raw byte runs),
// hvqCMemReadIO (the same over a file read whole into memory), picture and bitstream readers
// and writers (the bitstream reader splits an Annex-B byte stream into NAL units), and two test
// routines with fixed file names in the working folder.
//
// Results are 1 for success and 0 for failure; one thread uses an object at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codec/api/result.h"
#include "codec/util/yuv_picture.h"

namespace ns_util {

// A byte run handed to a writer.
struct hvqBufferDesc {
  uint8_t* data;
  uint32_t unused;
  int32_t length;
};

// One NAL unit with its leading start code.
struct hvqNalDesc {
  uint8_t* data;
  int32_t length;
};

class hvqCIO {
 public:
  // Works on the caller's stream (null: a closed file); nothing is opened or closed.
  explicit hvqCIO(std::FILE* stream);
  // Mode 1 opens the path for binary output, mode 0 for binary input; other modes open nothing.
  hvqCIO(int mode, const char* path);

  virtual int WriteBuffer(const hvqBufferDesc& buffer);
  // The picture's planes, size, crop window, strides and format as a record, then WritePicture.
  virtual int WritePictureOf(const hvqCYuvPicBase& picture);
  // The visible samples of every plane, row by row. 0 when closed, for a format without a file
  // layout (I422, the overlay picture, 4:4:4 packed) or when a write fails.
  virtual int WritePicture(const hvqPictureRecord& record);
  // Writes and flushes; 0 when closed, for null data or length <= 0, or when the write or the
  // flush fails.
  virtual int Write(const void* data, int length);
  // The mirror of WritePicture: the record's format, size, strides and planes say where.
  virtual int ReadPicture(hvqPictureRecord* record);
  // 1 only when exactly length bytes arrived.
  virtual int Read(void* data, int length);
  virtual ~hvqCIO();
  virtual int IsOpen() const;
  // Seeks to the end and back to the start (a reader's position goes back to the start).
  virtual int64_t GetSize();

  hvqCIO(const hvqCIO&) = delete;
  hvqCIO& operator=(const hvqCIO&) = delete;

 protected:
  std::FILE* stream_ = nullptr;  // the stream in use
  std::FILE* file_ = nullptr;    // the stream this object opened
  int owns_ = 0;
};

// Reads a whole file into a 32-byte aligned buffer at construction (mode 0 only) and serves
// reads from it. A missing or unreadable file behaves as a closed file; the file is never
// created. Writes answer 0.
class hvqCMemReadIO : public hvqCIO {
 public:
  hvqCMemReadIO(const char* path, int mode);
  ~hvqCMemReadIO() override;

  int WriteBuffer(const hvqBufferDesc& buffer) override;
  int WritePictureOf(const hvqCYuvPicBase& picture) override;
  int WritePicture(const hvqPictureRecord& record) override;
  int Write(const void* data, int length) override;
  // 0 when position + length passes the end (the position stays) or there is no buffer.
  int Read(void* data, int length) override;
  int IsOpen() const override;
  int64_t GetSize() override;

 private:
  int fd_ = -1;
  uint8_t* buffer_ = nullptr;
  int64_t position_ = 0;
  int64_t size_ = 0;
};

class hvqCPictureReader {
 public:
  explicit hvqCPictureReader(const char* path);
  virtual ~hvqCPictureReader();
  // The record's format, width and height give the frame size (BytesPerPixel x width x height);
  // the record is pointed into the reader's frame buffer and filled. 0 for an unsupported
  // format, a size that does not fit an int, or a short file.
  virtual int ReadFrame(hvqPictureRecord* record);

  hvqCPictureReader(const hvqCPictureReader&) = delete;
  hvqCPictureReader& operator=(const hvqCPictureReader&) = delete;

 private:
  hvqCIO io_;
  uint8_t* frame_ = nullptr;
  int frame_size_ = 0;
};

class hvqCPictureWriter {
 public:
  explicit hvqCPictureWriter(const char* path);
  virtual ~hvqCPictureWriter() = default;
  int WriteFrame(const hvqPictureRecord& record);

 private:
  hvqCIO io_;
};

class hvqCBitstreamWriter {
 public:
  explicit hvqCBitstreamWriter(const char* path);
  virtual ~hvqCBitstreamWriter() = default;
  int WriteData(const hvqBufferDesc& buffer);

 private:
  hvqCIO io_;
};

class hvqCBitstreamReader {
 public:
  // The whole file is read at the first ReadNal.
  explicit hvqCBitstreamReader(const char* path);
  // The caller's memory, which must outlive the reader.
  hvqCBitstreamReader(const uint8_t* buffer, int size);
  virtual ~hvqCBitstreamReader();
  // The next NAL unit from the read position up to the next start code (00 00 00 01, or
  // 00 00 01 not preceded by a zero byte), its own start code included; the last unit ends at
  // the end of the data. 0 at the end of the stream or when the file cannot be read.
  virtual int ReadNal(hvqNalDesc* nal);

  hvqCBitstreamReader(const hvqCBitstreamReader&) = delete;
  hvqCBitstreamReader& operator=(const hvqCBitstreamReader&) = delete;

 private:
  hvqCIO io_;
  uint8_t* buffer_ = nullptr;
  int size_ = 0;
  int position_ = 0;
  int last_length_ = 0;
  int external_ = 0;
  int loaded_ = 0;
};

// Test routine: a map of 16x16-block luma differences between each picture and the matching
// picture of a fixed reference file in the working folder, appended to "diff.yuv" as an I420
// picture. Without its reference file it does nothing.
class DiffMapWriter {
 public:
  static constexpr const char* kReferenceName =
      "enc_brisal_640x360_cfg0_bs0_dec_cfg0_rec0_[320x192]_highq.yuv";
  static constexpr const char* kOutputName = "diff.yuv";

  DiffMapWriter();
  virtual ~DiffMapWriter();
  // Plane 0 of the record, its width, height and stride; the picture is skipped when the
  // reference file has no whole picture left.
  void Process(const hvqPictureRecord& picture);

  DiffMapWriter(const DiffMapWriter&) = delete;
  DiffMapWriter& operator=(const DiffMapWriter&) = delete;

 private:
  std::FILE* reference_ = nullptr;
  std::FILE* output_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  uint8_t* ref_luma_ = nullptr;
  uint8_t* out_luma_ = nullptr;
  uint8_t* out_chroma_ = nullptr;
  uint32_t* block_sums_ = nullptr;
};

// Test routine: fills the picture's planes from a fixed reference file in the working folder
// (width x height luma, then the two quarter-size chroma planes) and extends the borders.
constexpr const char* kReferenceFrameName = "codec_decoder_ref_[ 640x 368]_2012_09_18_17_25_07.yuv";
constexpr hvq::Result kReferenceFrameMissing = 0xfb85fff5;  // site 0xfb85, kind 0xfff5
// 0 on success; kReferenceFrameMissing when the file cannot be opened; a failure when the file
// is shorter than a picture.
hvq::Result LoadReferenceFrame(hvqCYuvPicBase* picture);

}  // namespace ns_util

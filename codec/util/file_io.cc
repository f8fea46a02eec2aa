// Moves raw pictures and NAL units between files and memory. LayoutOf turns a format and size into
// rows and row lengths, and ForEachRow hands each row to the virtual Read or Write, so the
// in-memory reader shares the picture-reading walk with the stream class. The picture and
// bitstream readers and writers wrap an hvqCIO member; the readers allocate their buffer on first
// need and keep it for later calls. The two routines at the end bypass these classes and use stdio
// with fixed file names.
#define HVQ_SITE_BASE 0xD400

#include "codec/util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "codec/util/memory.h"

namespace ns_util {
namespace {

// Which rows of which planes a format's file layout holds.
struct PlaneRows {
  int count = 0;          // planes used; 0 for a format without a file layout
  int rows[3] = {};       // rows per plane
  int64_t bytes[3] = {};  // bytes per row
};

PlaneRows LayoutOf(const hvqPictureRecord& r) {
  PlaneRows p;
  const uint32_t f = r.format;
  const int w = r.width, h = r.height;
  if (((f & 0xF) != 0 && f != RGBP) || f == YUY2 || f == YVYU || f == UYVY || f == YUYV) {
    p.count = 1;
    p.rows[0] = h;
    p.bytes[0] = static_cast<int64_t>(static_cast<double>(BytesPerPixel(f)) * w);
  } else if (f == RGBP || f == I444) {
    p.count = 3;
    for (int i = 0; i < 3; ++i) {
      p.rows[i] = h;
      p.bytes[i] = w;
    }
  } else if (f == NV12 || f == NV21) {
    p.count = 2;
    p.rows[0] = h;
    p.bytes[0] = w;
    // NV chroma interleaves two half-width components, so there are half the rows but still w
    // bytes in each: 640x360 gives 180 rows of 640.
    p.rows[1] = h / 2;
    p.bytes[1] = w;
  } else if (f == I420 || f == YV12) {
    p.count = 3;
    p.rows[0] = h;
    p.bytes[0] = w;
    // Halves round down: 5x5 gives 2 rows of 2 bytes per chroma plane. Planes are walked in index
    // order, so I420 and YV12 differ here only in where the record's planes 1 and 2 point.
    p.rows[1] = p.rows[2] = h / 2;
    p.bytes[1] = p.bytes[2] = w / 2;
  }
  return p;
}

// Runs fn(row pointer, bytes) over every row of the layout; stops at the first 0.
template <typename Fn>
int ForEachRow(const hvqPictureRecord& r, Fn fn) {
  const PlaneRows p = LayoutOf(r);
  if (p.count == 0) return 0;
  for (int i = 0; i < p.count; ++i) {
    // An empty plane is skipped before the null check, so the chroma of a one-row I420 picture may
    // be null without failing the call.
    if (p.rows[i] <= 0 || p.bytes[i] <= 0) continue;
    if (p.bytes[i] > INT_MAX || r.plane[i] == nullptr) return 0;
    for (int y = 0; y < p.rows[i]; ++y) {
      // Only the row bytes are passed on; stride padding never reaches the file. A failure
      // part-way leaves the earlier rows transferred.
      uint8_t* row = r.plane[i] + static_cast<ptrdiff_t>(y) * r.stride[i];
      if (fn(row, static_cast<int>(p.bytes[i])) == 0) return 0;
    }
  }
  return 1;
}

}  // namespace

// ---- hvqCIO --------------------------------------------------------------------------------

hvqCIO::hvqCIO(std::FILE* stream) : stream_(stream) {}

hvqCIO::hvqCIO(int mode, const char* path) : owns_(1) {
  if (path != nullptr && (mode == 0 || mode == 1)) file_ = std::fopen(path, mode == 1 ? "wb" : "rb");
  stream_ = file_;
}

hvqCIO::~hvqCIO() {
  if (owns_ != 0 && file_ != nullptr) std::fclose(file_);
}

int hvqCIO::IsOpen() const { return stream_ != nullptr ? 1 : 0; }

int64_t hvqCIO::GetSize() {
  if (stream_ == nullptr) return 0;
  if (fseeko(stream_, 0, SEEK_END) != 0) return 0;
  const off_t size = ftello(stream_);
  fseeko(stream_, 0, SEEK_SET);
  return size < 0 ? 0 : static_cast<int64_t>(size);
}

int hvqCIO::Write(const void* data, int length) {
  if (stream_ == nullptr || data == nullptr || length <= 0) return 0;
  const size_t n = std::fwrite(data, 1, static_cast<size_t>(length), stream_);
  // Flushing inside the call lets the result cover write errors that buffering would hide until
  // later; WritePicture therefore flushes once per row.
  const int flushed = std::fflush(stream_);
  return n == static_cast<size_t>(length) && flushed == 0 ? 1 : 0;
}

int hvqCIO::Read(void* data, int length) {
  if (stream_ == nullptr || data == nullptr || length <= 0) return 0;
  return std::fread(data, 1, static_cast<size_t>(length), stream_) == static_cast<size_t>(length)
             ? 1
             : 0;
}

int hvqCIO::WriteBuffer(const hvqBufferDesc& buffer) {
  if (IsOpen() == 0) return 0;
  return Write(buffer.data, buffer.length);
}

int hvqCIO::WritePictureOf(const hvqCYuvPicBase& picture) {
  if (IsOpen() == 0) return 0;
  hvqPictureRecord r{};
  r.plane[0] = picture.y();
  r.plane[1] = picture.u();
  r.plane[2] = picture.v();
  r.width = picture.width();
  r.height = picture.height();
  // The crop window is only carried along: LayoutOf looks at width and height, so the whole
  // picture is written.
  r.regionX = picture.crop_x();
  r.regionY = picture.crop_y();
  r.regionWidth = picture.crop_width();
  r.regionHeight = picture.crop_height();
  r.stride[0] = picture.luma_stride();
  r.stride[1] = r.stride[2] = picture.chroma_stride();
  r.format = picture.format();
  return WritePicture(r);
}

int hvqCIO::WritePicture(const hvqPictureRecord& record) {
  if (IsOpen() == 0) return 0;
  return ForEachRow(record, [this](uint8_t* row, int n) { return Write(row, n); });
}

int hvqCIO::ReadPicture(hvqPictureRecord* record) {
  if (record == nullptr) return 0;
  return ForEachRow(*record, [this](uint8_t* row, int n) { return Read(row, n); });
}

// ---- hvqCMemReadIO -------------------------------------------------------------------------

hvqCMemReadIO::hvqCMemReadIO(const char* path, int mode) : hvqCIO(mode, path) {
  if (mode != 0 || path == nullptr) return;
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st {};
  bool ok = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    size_ = static_cast<int64_t>(st.st_size);
    buffer_ = static_cast<uint8_t*>(AlignedMalloc(size_, 0, 0));
    ok = buffer_ != nullptr;
  }
  for (int64_t done = 0; ok && done < size_;) {
    const ssize_t n = ::read(fd_, buffer_ + done, static_cast<size_t>(size_ - done));
    // read may return fewer bytes than asked, hence the loop. A 0 before size_ bytes means the
    // file shrank meanwhile and counts as a failure, like an error.
    if (n <= 0) ok = false;
    done += n > 0 ? n : 0;
  }
  // Back to the closed state: without a buffer IsOpen and Read answer 0, and fd_ at -1 keeps the
  // destructor from closing the descriptor twice.
  if (!ok) {
    ::close(fd_);
    fd_ = -1;
    AlignedFree(buffer_);
    buffer_ = nullptr;
    size_ = 0;
  }
}

hvqCMemReadIO::~hvqCMemReadIO() {
  if (fd_ >= 0) ::close(fd_);
  AlignedFree(buffer_);
  buffer_ = nullptr;
  size_ = position_ = 0;
}

int hvqCMemReadIO::WriteBuffer(const hvqBufferDesc&) { return 0; }
int hvqCMemReadIO::WritePictureOf(const hvqCYuvPicBase&) { return 0; }
int hvqCMemReadIO::WritePicture(const hvqPictureRecord&) { return 0; }
int hvqCMemReadIO::Write(const void*, int) { return 0; }

int hvqCMemReadIO::Read(void* data, int length) {
  if (buffer_ == nullptr || data == nullptr || length <= 0) return 0;
  // All or nothing: with 10 bytes and position 8, a read of 4 fails and a following read of 2
  // succeeds.
  if (position_ + length > size_) return 0;
  std::memcpy(data, buffer_ + position_, static_cast<size_t>(length));
  position_ += length;
  return 1;
}

int hvqCMemReadIO::IsOpen() const { return buffer_ != nullptr ? 1 : 0; }

// Leaves the read position alone, unlike the base class, which rewinds.
int64_t hvqCMemReadIO::GetSize() { return size_; }

// ---- readers and writers -------------------------------------------------------------------

hvqCPictureReader::hvqCPictureReader(const char* path) : io_(0, path) {}

hvqCPictureReader::~hvqCPictureReader() { AlignedFree(frame_); }

int hvqCPictureReader::ReadFrame(hvqPictureRecord* record) {
  if (record == nullptr || record->width <= 0 || record->height <= 0) return 0;
  // Computed in double so that large sides cannot overflow an int before the range check; 640x360
  // at 1.5 bytes per pixel gives 345600.
  const double bytes =
      static_cast<double>(BytesPerPixel(record->format)) * record->width * record->height;
  if (bytes > INT_MAX) return 0;
  const int size = static_cast<int>(bytes);
  if (size != frame_size_ || frame_ == nullptr) {
    AlignedFree(frame_);
    frame_size_ = 0;
    frame_ = static_cast<uint8_t*>(AlignedCalloc(size, 0, 226));
    if (frame_ == nullptr) return 0;
    frame_size_ = size;
  }
  // The record now points into frame_: its samples last until the next ReadFrame, which may
  // overwrite or free them, or the reader's end.
  if (SetRecordLayout(record, frame_) == 0) return 0;
  return io_.ReadPicture(record);
}

hvqCPictureWriter::hvqCPictureWriter(const char* path) : io_(1, path) {}

int hvqCPictureWriter::WriteFrame(const hvqPictureRecord& record) {
  return io_.IsOpen() != 0 ? io_.WritePicture(record) : 0;
}

hvqCBitstreamWriter::hvqCBitstreamWriter(const char* path) : io_(1, path) {}

int hvqCBitstreamWriter::WriteData(const hvqBufferDesc& buffer) {
  return io_.IsOpen() != 0 ? io_.WriteBuffer(buffer) : 0;
}

hvqCBitstreamReader::hvqCBitstreamReader(const char* path) : io_(0, path) {}

// loaded_ = 1 makes ReadNal skip the file, and external_ = 1 keeps the destructor from freeing the
// caller's memory. Units from ReadNal point straight into that memory.
hvqCBitstreamReader::hvqCBitstreamReader(const uint8_t* buffer, int size)
    : io_(nullptr),
      buffer_(const_cast<uint8_t*>(buffer)),
      size_(buffer != nullptr && size > 0 ? size : 0),
      external_(1),
      loaded_(1) {}

hvqCBitstreamReader::~hvqCBitstreamReader() {
  if (external_ == 0) AlignedFree(buffer_);
}

int hvqCBitstreamReader::ReadNal(hvqNalDesc* nal) {
  if (nal == nullptr) return 0;
  if (external_ == 0 && loaded_ == 0) {
    if (io_.IsOpen() == 0) return 0;
    const int64_t size = io_.GetSize();
    // The whole file and its 4-byte sentinel must fit the int sizes of the reader.
    if (size <= 0 || size > INT_MAX - 4) return 0;
    if (size != size_ || buffer_ == nullptr) {
      AlignedFree(buffer_);
      size_ = 0;
      buffer_ = static_cast<uint8_t*>(AlignedCalloc(size + 4, 0, 349));
      if (buffer_ == nullptr) return 0;
    }
    size_ = static_cast<int>(size);
    // GetSize has rewound the stream, so this starts at byte 0. After a failure loaded_ stays 0
    // and the next call tries the whole load again.
    if (io_.Read(buffer_, size_) == 0) return 0;
    const uint8_t sentinel[4] = {0, 0, 0, 1};
    std::memcpy(buffer_ + size_, sentinel, 4);
    loaded_ = 1;
  }
  if (buffer_ == nullptr || position_ >= size_) return 0;
  // The scan stops at the end of the data: a start code needs all its bytes inside it (the
  // sentinel of a loaded file could never complete one earlier, and caller memory has none).
  const uint8_t* b = buffer_;
  const int end = size_;
  // Starting one byte in avoids finding the unit's own start code: in 00 00 00 01 67 00 00 01 68
  // the three-byte match at 1 is refused because a zero precedes it, and the one at 5 ends the
  // first unit with length 5.
  int at = position_ + 1;
  for (; at < end; ++at) {
    if (at + 3 < end && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 0 && b[at + 3] == 1) break;
    if (at + 2 < end && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at - 1] != 0) break;
  }
  const int length = at - position_;
  nal->data = buffer_ + position_;
  nal->length = length;
  position_ += length;
  last_length_ = length;
  return 1;
}

// ---- test routines -------------------------------------------------------------------------

// Without its reference the routine does nothing at all, so it does not create the output.
DiffMapWriter::DiffMapWriter() : reference_(std::fopen(kReferenceName, "rb")) {
  if (reference_ != nullptr) output_ = std::fopen(kOutputName, "ab");
}

DiffMapWriter::~DiffMapWriter() {
  if (reference_ != nullptr) std::fclose(reference_);
  if (output_ != nullptr) std::fclose(output_);
  AlignedFree(ref_luma_);
  AlignedFree(out_luma_);
  AlignedFree(out_chroma_);
  AlignedFree(block_sums_);
}

void DiffMapWriter::Process(const hvqPictureRecord& picture) {
  const int w = picture.width, h = picture.height;
  if (reference_ == nullptr || output_ == nullptr || picture.plane[0] == nullptr || w <= 0 ||
      h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
    return;
  }
  const int64_t luma = int64_t{w} * h;
  // Whole blocks only: 360 rows give 22 block rows, and the last 8 rows of the map keep the 0 from
  // their allocation.
  const int bw = w / 16, bh = h / 16;
  if (w != width_ || h != height_) {
    // The work buffers follow the picture size, so no pass reads or writes past them.
    AlignedFree(ref_luma_);
    AlignedFree(out_luma_);
    AlignedFree(out_chroma_);
    AlignedFree(block_sums_);
    ref_luma_ = static_cast<uint8_t*>(AlignedCalloc(luma, 0, 0));
    out_luma_ = static_cast<uint8_t*>(AlignedCalloc(luma, 0, 0));
    out_chroma_ = static_cast<uint8_t*>(AlignedMalloc(luma / 2, 0, 0));
    block_sums_ = static_cast<uint32_t*>(
        AlignedCalloc(static_cast<int64_t>(std::max(1, bw * bh)) * 4, 0, 0));
    // The size is forgotten until all four buffers exist. A failed allocation thus leads to a new
    // attempt on the next picture instead of a pass over null buffers.
    width_ = height_ = 0;
    if (ref_luma_ == nullptr || out_luma_ == nullptr || out_chroma_ == nullptr ||
        block_sums_ == nullptr) {
      return;
    }
    std::memset(out_chroma_, 128, static_cast<size_t>(luma / 2));
    width_ = w;
    height_ = h;
  }
  if (std::fread(ref_luma_, 1, static_cast<size_t>(luma), reference_) !=
      static_cast<size_t>(luma)) {
    return;
  }
  uint32_t max_sum = 0;
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      uint32_t sum = 0;
      for (int y = 0; y < 16; ++y) {
        const uint8_t* ref = ref_luma_ + static_cast<int64_t>(by * 16 + y) * w + bx * 16;
        const uint8_t* pic =
            picture.plane[0] + static_cast<ptrdiff_t>(by * 16 + y) * picture.stride[0] + bx * 16;
        for (int x = 0; x < 16; ++x) sum += static_cast<uint32_t>(std::abs(ref[x] - pic[x]));
      }
      block_sums_[by * bw + bx] = sum;
      max_sum = std::max(max_sum, sum);
    }
  }
  // All sums are 0 here, so any non-zero divisor yields level 0. The value is the largest possible
  // block sum, 256 x 255.
  if (max_sum == 0) max_sum = 65280;
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      // Levels are relative to the worst block of this picture: with a maximum of 1000, a sum of
      // 250 gives 63 and the worst block 255. They do not compare between pictures.
      const uint64_t v = uint64_t{block_sums_[by * bw + bx]} * 255 / max_sum;
      const uint8_t level = static_cast<uint8_t>(std::min<uint64_t>(v, 255));
      for (int y = 0; y < 16; ++y) {
        std::memset(out_luma_ + static_cast<int64_t>(by * 16 + y) * w + bx * 16, level, 16);
      }
    }
  }
  std::fwrite(out_luma_, 1, static_cast<size_t>(luma), output_);
  std::fwrite(out_chroma_, 1, static_cast<size_t>(luma / 2), output_);
  std::fflush(output_);
}

hvq::Result LoadReferenceFrame(hvqCYuvPicBase* picture) {
  if (picture == nullptr || picture->y() == nullptr || picture->u() == nullptr ||
      picture->v() == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  std::FILE* f = std::fopen(kReferenceFrameName, "rb");
  if (f == nullptr) return kReferenceFrameMissing;
  const int w = picture->width(), h = picture->height();
  bool complete = true;
  for (int y = 0; y < h && complete; ++y) {
    // Read row by row because the stride may exceed the width; the first short row stops the
    // remaining reads but still reaches the fclose.
    complete = std::fread(picture->y() + static_cast<ptrdiff_t>(y) * picture->luma_stride(), 1,
                          static_cast<size_t>(w), f) == static_cast<size_t>(w);
  }
  for (uint8_t* plane : {picture->u(), picture->v()}) {
    for (int y = 0; y < h / 2 && complete; ++y) {
      complete = std::fread(plane + static_cast<ptrdiff_t>(y) * picture->chroma_stride(), 1,
                            static_cast<size_t>(w / 2), f) == static_cast<size_t>(w / 2);
    }
  }
  std::fclose(f);
  // Rows read before the shortfall stay in the picture, and the borders are extended only after a
  // complete read.
  if (!complete) return HVQ_FAIL(hvq::kSize);
  return PadBorders(picture);
}

}  // namespace ns_util

#undef HVQ_SITE_BASE

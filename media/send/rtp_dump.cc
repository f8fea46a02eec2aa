/*
 * Appends RTP and RTCP packets to a dump file, one record per call. Opening only creates the file;
 * the first accepted write puts the text line and a 16-byte header in front, and its time becomes
 * the base from which record offsets are measured. Both public writers go through one routine and
 * differ only in the second length field, which is zero for RTCP. Closing resets this state, so
 * the same writer can open another file.
 */
#include "media/send/rtp_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include "media/send/wire.h"

namespace Pelam {

bool RtpDumpWriter::open(const char* path) {
  close();
  if (path == nullptr) return false;
  // Never through a link: a diagnostic file must not overwrite what a link points at.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  // fdopen takes over the descriptor only when it succeeds, so on failure it still has to be
  // closed here.
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  return true;
}

void RtpDumpWriter::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  headerWritten_ = false;
  startMs_ = 0;
}

bool RtpDumpWriter::WriteRtp(uint64_t nowMs, const uint8_t* packet, uint32_t length) {
  return Write(nowMs, packet, length, true);
}

bool RtpDumpWriter::WriteRtcp(uint64_t nowMs, const uint8_t* packet, uint32_t length) {
  return Write(nowMs, packet, length, false);
}

bool RtpDumpWriter::Write(uint64_t nowMs, const uint8_t* packet, uint32_t length, bool rtp) {
  // The record length (packet + 8) travels in 16 bits.
  if (file_ == nullptr || (packet == nullptr && length != 0) || length > 0xFFFF - 8) return false;
  if (!headerWritten_) {
    static const char kLine[] = "#!rtpplay1.0 0.0.0.0/0\n";
    uint8_t header[16] = {};
    wire::Put32(header, uint32_t(nowMs / 1000));
    // The part below one second, in microseconds: 12345 ms is stored as 12 and 345000.
    wire::Put32(header + 4, uint32_t(nowMs % 1000 * 1000));
    if (std::fwrite(kLine, 1, sizeof kLine - 1, file_) != sizeof kLine - 1 ||
        std::fwrite(header, 1, sizeof header, file_) != sizeof header)
      return false;
    headerWritten_ = true;
    startMs_ = nowMs;
  }
  uint8_t record[8];
  wire::Put16(record, uint16_t(length + 8));
  wire::Put16(record + 2, rtp ? uint16_t(length) : 0);
  wire::Put32(record + 4, uint32_t(nowMs - startMs_));
  if (std::fwrite(record, 1, sizeof record, file_) != sizeof record) return false;
  if (length != 0 && std::fwrite(packet, 1, length, file_) != length) return false;
  // Flushing each record hands it to the system at once, so a later crash of the process does not
  // lose it.
  return std::fflush(file_) == 0;
}

void FormatDumpName(RtpDumpRecord* record, const char* name) {
  if (record == nullptr) return;
  std::snprintf(record->name, sizeof record->name, "%s", name != nullptr ? name : "");
}

}  // namespace Pelam

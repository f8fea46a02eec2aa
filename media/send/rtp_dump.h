// rtpdump files ("#!rtpplay1.0" format) of sent and received packets, and the per-source dump
// record of a channel.
#pragma once

#include <cstdint>
#include <cstdio>

namespace Pelam {

class RtpDumpWriter {
 public:
  RtpDumpWriter() = default;
  ~RtpDumpWriter() { close(); }
  RtpDumpWriter(const RtpDumpWriter&) = delete;
  RtpDumpWriter& operator=(const RtpDumpWriter&) = delete;

  // Creates or truncates the file (mode 0600). A path that is a symbolic link fails.
  bool open(const char* path);
  void close();
  bool is_open() const { return file_ != nullptr; }
  // The first record also writes the file header with its time; offsets count from it.
  bool WriteRtp(uint64_t nowMs, const uint8_t* packet, uint32_t length);
  bool WriteRtcp(uint64_t nowMs, const uint8_t* packet, uint32_t length);

 private:
  bool Write(uint64_t nowMs, const uint8_t* packet, uint32_t length, bool rtp);

  std::FILE* file_ = nullptr;
  bool headerWritten_ = false;
  uint64_t startMs_ = 0;
};

struct RtpDumpRecord {
  uint32_t handle = 0;
  uint8_t payloadType = 98;  // the share send channels set 99
  char name[1024] = {};
};

// Copies the name into the record's name field (cut to fit, always terminated).
void FormatDumpName(RtpDumpRecord* record, const char* name);

}  // namespace Pelam

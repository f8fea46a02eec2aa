// plat::cabinet - the cabinet decompression library ("Cabinet.dll") as a built-in module: the
// four FDI calls FDICreate, FDIIsCabinet, FDICopy and FDIDestroy with their callback and
// notification contract, over libarchive's CAB reader.
//
// Every byte of the cabinet is read through the caller's open, read, seek and close callbacks
// (libarchive's read and seek callbacks call them), so the caller's checks see the whole file.
// Each file goes out through fdintCOPY_FILE (the caller answers a handle, 0 to skip, -1 to stop),
// the caller's write callback and fdintCLOSE_FILE_INFO. What libarchive 3.6 gives is what the
// caller gets: every name in UTF-8 with attribute bit 0x80 (names the cabinet does not mark as
// UTF-8 are decoded from code page 1252), the time as local DOS date and time, and of the
// attributes only read-only (hidden, system and archive are lost in libarchive 3.6). Spanned sets
// are not read: a cabinet that continues in another one fails as corrupt (4), and no next
// cabinet is ever announced.
//
// FDI error codes in the caller's error record: 1 the cabinet cannot be opened, 2 not a cabinet,
// 3 an unknown version, 4 a damaged cabinet or a spanned set, 5 out of memory, 6 an unsupported
// compression, 7 a data or checksum failure, 8 the caller's write failed, 11 a notification
// answered -1 (or 0 from fdintCLOSE_FILE_INFO).
#pragma once

#include <cstdint>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::cabinet {

// The error record FDI fills: FDI's code, a C run-time error and the error flag.
struct erf_t {
  int32_t oper = 0;
  int32_t type = 0;
  int32_t error = 0;
};

enum fdi_error : int32_t {
  FDIERROR_NONE = 0,
  FDIERROR_CABINET_NOT_FOUND = 1,
  FDIERROR_NOT_A_CABINET = 2,
  FDIERROR_UNKNOWN_CABINET_VERSION = 3,
  FDIERROR_CORRUPT_CABINET = 4,
  FDIERROR_ALLOC_FAIL = 5,
  FDIERROR_BAD_COMPR_TYPE = 6,
  FDIERROR_MDI_FAIL = 7,
  FDIERROR_TARGET_FILE = 8,
  FDIERROR_RESERVE_MISMATCH = 9,
  FDIERROR_WRONG_CABINET = 10,
  FDIERROR_USER_ABORT = 11,
};

// The open flags FDI and its callers pass (the C run time's values).
inline constexpr int kOpenReadOnly = 0x0000;
inline constexpr int kOpenWriteOnly = 0x0001;
inline constexpr int kOpenReadWrite = 0x0002;
inline constexpr int kOpenSequential = 0x0020;
inline constexpr int kOpenCreate = 0x0100;
inline constexpr int kOpenTruncate = 0x0200;
inline constexpr int kOpenExclusive = 0x0400;
inline constexpr int kOpenBinary = 0x8000;
inline constexpr int kPermRead = 0x0100;
inline constexpr int kPermWrite = 0x0080;

// Attribute bits of a file record.
inline constexpr uint16_t kAttrReadOnly = 0x01;
inline constexpr uint16_t kAttrHidden = 0x02;
inline constexpr uint16_t kAttrSystem = 0x04;
inline constexpr uint16_t kAttrArchive = 0x20;
inline constexpr uint16_t kAttrExecute = 0x40;
inline constexpr uint16_t kAttrNameIsUtf8 = 0x80;
inline constexpr uint16_t kAttrTimeIsUtc = 0x100;

inline constexpr int kCpu80386 = 1;

using alloc_fn = void* (*)(uint32_t size);
using free_fn = void (*)(void* memory);
using open_fn = intptr_t (*)(char* name, int flags, int mode);
using read_fn = uint32_t (*)(intptr_t handle, void* buffer, uint32_t count);
using write_fn = uint32_t (*)(intptr_t handle, void* buffer, uint32_t count);
using close_fn = int (*)(intptr_t handle);
using seek_fn = long (*)(intptr_t handle, long distance, int origin);  // origin as SEEK_SET/CUR/END

using hfdi = void*;

// FDIIsCabinet's answer.
struct cabinet_info {
  int32_t size = 0;  // the cabinet's length as its header gives it
  uint16_t folders = 0;
  uint16_t files = 0;
  uint16_t set_id = 0;
  uint16_t index = 0;  // the cabinet's number in its set
  int32_t reserve = 0;
  int32_t has_prev = 0;
  int32_t has_next = 0;
};

enum notification_type : int32_t {
  fdintCABINET_INFO = 0,
  fdintPARTIAL_FILE = 1,
  fdintCOPY_FILE = 2,
  fdintCLOSE_FILE_INFO = 3,
  fdintNEXT_CABINET = 4,
  fdintENUMERATE = 5,
};

// One notification: which fields mean what depends on the type.
//   fdintCABINET_INFO:    psz1 next cabinet, psz2 next disk, psz3 cabinet path, set_id, cabinet
//   fdintCOPY_FILE:       psz1 name in the cabinet, cb size, date, time, attribs, pv
//   fdintCLOSE_FILE_INFO: psz1 name, hf the caller's handle, date, time, attribs, cb (1: run it)
//   fdintNEXT_CABINET:    psz1 the cabinet asked for, psz2 disk, psz3 path, fdie an error
struct notification {
  int32_t cb = 0;
  char* psz1 = nullptr;
  char* psz2 = nullptr;
  char* psz3 = nullptr;
  void* pv = nullptr;  // the caller value given to FDICopy
  intptr_t hf = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint16_t attribs = 0;
  uint16_t set_id = 0;
  uint16_t cabinet = 0;
  uint16_t folder = 0;
  int32_t fdie = 0;
};

using notify_fn = intptr_t (*)(notification_type type, notification* n);
using decrypt_fn = int (*)(void* decrypt);

// The exports' signatures, for the callers' look-ups by name.
using FDICreate_fn = hfdi (*)(alloc_fn, free_fn, open_fn, read_fn, write_fn, close_fn, seek_fn, int cpu, erf_t* erf);
using FDIIsCabinet_fn = int (*)(hfdi context, intptr_t handle, cabinet_info* info);
using FDICopy_fn = int (*)(hfdi context, char* cabinet_name, char* cabinet_path, int flags, notify_fn notify,
                           decrypt_fn decrypt, void* user);
using FDIDestroy_fn = int (*)(hfdi context);

// Registers "Cabinet.dll" with plat::module (again: a test that replaced exports restores them).
void register_module();

}  // namespace plat::cabinet

PLAT_API_END

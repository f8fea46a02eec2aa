// Buffers: one OpenCL memory object bound to a host picture or plane, filled through mapping.
#include <cstdlib>
#include <cstring>
#include <new>

#include "vpp/vwg/vwg_internal.h"

namespace ns_vwg {

// Derives the plane count and the buffer size from the byte size of plane 0 alone. With size0 =
// 1000, the three-plane and two-plane formats get 4000 bytes, the 256/768/1792 group gets 2000,
// and formats 1 to 12 get 1000. The product is formed in 64 bits so that a large size0 can't
// overflow. On an unknown format the outputs stay untouched.
bool FormatLayout(int format, int32_t size0, int* planes, int64_t* alloc) {
  switch (format) {
    case 1280: case 1536: case 13: case 1024: case 2560:
      *planes = 3;
      *alloc = 4 * static_cast<int64_t>(size0);
      return true;
    case 2048: case 2304:
      *planes = 2;
      *alloc = 4 * static_cast<int64_t>(size0);
      return true;
    case 256: case 768: case 1792:
      *planes = 1;
      *alloc = 2 * static_cast<int64_t>(size0);
      return true;
    default:
      if (format >= 1 && format <= 12) {
        *planes = 1;
        *alloc = size0;
        return true;
      }
      return false;
  }
}

int PlaneRows(int format, int plane, int height) {
  // Planes after the first have half the rows in these formats, rounded up, so a height of 5 gives
  // 3 rows.
  if (plane > 0 && (format == 1280 || format == 2048 || format == 2304)) return (height + 1) / 2;
  return height;
}

// Returns the lowest address of a plane. With a negative stride the given pointer is at the
// highest row in memory, so it is moved back by rows - 1 strides: 4 rows at stride -100 move it by
// 300 bytes. The sign of strides[0] decides for every plane.
uint8_t* PlaneTop(const vwgPicture& p, int plane) {
  uint8_t* ptr = p.planes[plane];
  if (ptr == nullptr || p.strides[0] >= 0) return ptr;
  const int rows = PlaneRows(p.format, plane, p.height);
  const int64_t stride = std::llabs(static_cast<int64_t>(p.strides[plane]));
  return rows > 1 ? ptr - stride * (rows - 1) : ptr;
}

const char* vwgBuffer::DriverVersion() const { return Driver(device); }

bool vwgBuffer::PlanesInside() const {
  // Buffers built from a plane have format 0 and leave allocSize at 0, so their limit is the size
  // of the single plane.
  const int64_t limit = format == 0 ? static_cast<int64_t>(sizes[0]) : allocSize;
  for (int i = 0; i < planeCount; ++i) {
    if (sizes[i] < 0 || offsets[i] < 0) return false;
    // Widened before adding, so the sum of two large 32-bit values can't wrap and pass the test.
    if (static_cast<int64_t>(offsets[i]) + sizes[i] > limit) return false;
  }
  return true;
}

// Steps 2-3 of CreateFromPicture: the description without the memory object.
hvq::Result vwgBuffer::Describe(const vwgPicture* pic, uint32_t format_site,
                                hvq::Result format_code) {
  int planes = 1;
  int64_t alloc = 4 * static_cast<int64_t>(pic->planeSizes[0]);
  // An unknown format leaves before any field is written, so the previous description survives the
  // failure.
  if (!FormatLayout(pic->format, pic->planeSizes[0], &planes, &alloc)) {
    reporter->Report(false, "[G];E;%d;%0x", static_cast<int>(format_site), pic->format);
    return format_code;
  }
  width = pic->width;
  height = pic->height;
  std::memcpy(sizeInfo, pic->sizeInfo, sizeof sizeInfo);
  kind = 2;
  format = pic->format;
  planeCount = planes;
  int32_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    if (i < planes) {
      // The sign can be dropped because host[i] below already points at the lowest row in memory.
      strides[i] = std::abs(pic->strides[i]);
      host[i] = PlaneTop(*pic, i);
      sizes[i] = pic->planeSizes[i];
      // Planes are packed back to back: sizes 1000, 250 and 250 give offsets 0, 1000 and 1250. Map
      // relies on this when it takes the end of the last plane as the length to map.
      offsets[i] = offset;
      offset += pic->planeSizes[i];
    } else {
      strides[i] = 0;
      host[i] = nullptr;
      sizes[i] = 0;
      offsets[i] = 0;
    }
  }
  return 0;
}

hvq::Result vwgBuffer::CreateFromPicture(const vwgPicture* pic) {
  if (pic == nullptr) return 0xffceffbfu;
  // The old object goes first, so a failure further down leaves the buffer with no memory object.
  // UpdateFromPicture sees the null mem and creates again on the next call.
  Release();
  if (context == nullptr || context->context == nullptr) return 0xffc8ffbfu;
  int planes = 1;
  int64_t alloc = 0;
  const hvq::Result r = Describe(pic, 99, 0xff9bffffu);
  if (hvq::Failed(r)) return r;
  // Describe keeps its computed size to itself, so it is worked out again here. The result needs
  // no check because the same arguments have just succeeded.
  FormatLayout(pic->format, pic->planeSizes[0], &planes, &alloc);
  cl_int err = CL_SUCCESS;
  cl_mem m = nullptr;
  // The lambda reports success whatever happens, since clCreateBuffer delivers its status through
  // err. A different value from Guard therefore replaces err below.
  const cl_int thrown = Guard(0xff8bffcfu, [&] {
    // CL_MEM_ALLOC_HOST_PTR lets OpenCL allocate the memory itself. The picture's own memory is
    // not wrapped, so pixels move only through Map and CopyPlanes.
    m = entries->clCreateBuffer(context->context, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR,
                                static_cast<size_t>(alloc), nullptr, &err);
    return CL_SUCCESS;
  });
  if (thrown != CL_SUCCESS) err = thrown;
  if (err != CL_SUCCESS || m == nullptr) {
    reporter->Report(false, "[G];E;%d;%d,%d,%s", 120, err, static_cast<int>(alloc),
                     DriverVersion());
    return 0xff86ffcfu;
  }
  mem = m;
  allocSize = alloc;
  return 0;
}

// Fits the buffer to a picture while avoiding a new allocation where possible. An identical layout
// changes nothing, a larger need or a missing object recreates it, and a smaller need keeps the
// object and only rewrites the description. For example, 6000 bytes needed in an 8000-byte buffer
// keeps allocSize at 8000.
hvq::Result vwgBuffer::UpdateFromPicture(const vwgPicture* pic, int* changed) {
  if (pic == nullptr) return 0xff3fffbfu;
  if (changed != nullptr) *changed = 0;
  int planes = 1;
  int64_t alloc = 0;
  if (!FormatLayout(pic->format, pic->planeSizes[0], &planes, &alloc)) {
    reporter->Report(false, "[G];E;%d;%0x", 234, pic->format);
    return 0xff14ffffu;
  }
  if (alloc == allocSize && mem != nullptr) {
    bool same = pic->format == format && pic->width == width && pic->height == height;
    for (int i = 0; i < planes && same; ++i) same = std::abs(pic->strides[i]) == strides[i];
    if (same) return 0;
  }
  if (alloc > allocSize || mem == nullptr) {
    const hvq::Result r = CreateFromPicture(pic);
    if (hvq::Failed(r)) return r;
    allocSize = alloc;
    if (changed != nullptr) *changed = 1;
    return 0;
  }
  const hvq::Result r = Describe(pic, 234, 0xff14ffffu);
  if (hvq::Failed(r)) return r;
  if (changed != nullptr) *changed = 1;
  return 0;
}

hvq::Result vwgBuffer::CreateFromPlane(const vwgPlaneDesc* plane) {
  if (plane == nullptr) return 0xff7dffbfu;
  if (plane->kind != 1 && plane->kind != 2) return 0xff7affbau;
  Release();
  if (context == nullptr || context->context == nullptr) return 0xff74ffbfu;
  kind = static_cast<uint8_t>(plane->kind);
  // FormatLayout rejects 0, so this value can't be confused with the format of an accepted
  // picture.
  format = 0;
  planeCount = 1;
  host[0] = plane->host;
  host[1] = host[2] = nullptr;
  strides[0] = plane->stride;
  strides[1] = strides[2] = 0;
  std::memset(sizes, 0, sizeof sizes);
  std::memset(offsets, 0, sizeof offsets);
  width = plane->width;
  // Kind 2 spans height rows, so stride 100 and height 20 give 2000 bytes. Kind 1 is a single run
  // of stride bytes.
  if (kind == 2) {
    height = plane->height;
    sizes[0] = plane->height * plane->stride;
  } else {
    height = 1;
    sizes[0] = plane->stride;
  }
  if (sizes[0] <= 0) return 0xff7affbau;  // nothing to allocate: a record of no size
  cl_int err = CL_SUCCESS;
  cl_mem m = nullptr;
  const cl_int thrown = Guard(0xff5cffcfu, [&] {
    m = entries->clCreateBuffer(context->context, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR,
                                static_cast<size_t>(sizes[0]), nullptr, &err);
    return CL_SUCCESS;
  });
  if (thrown != CL_SUCCESS) err = thrown;
  if (err != CL_SUCCESS || m == nullptr) {
    reporter->Report(false, "[G];E;%d;%d,%d,%s", 167, err, sizes[0], DriverVersion());
    return 0xff57ffcfu;
  }
  mem = m;
  return 0;
}

hvq::Result vwgBuffer::Release() {
  hvq::Result r = Unmap();
  // A failed Unmap keeps the mapped pointer, which is what makes this second attempt possible.
  if (hvq::Failed(r)) r = Unmap();
  if (mem != nullptr) {
    const cl_int err = Guard(0xff4affcfu, [&] { return entries->clReleaseMemObject(mem); });
    if (err != CL_SUCCESS) {
      reporter->Report(false, "[G];E;%d;%d,%s", 182, err, DriverVersion());
      r = 0xff49ffcfu;
    }
  }
  // Cleared even when the release failed, so the same handle is never released twice. The error
  // still reaches the caller through r.
  mem = nullptr;
  allocSize = 0;
  return hvq::Failed(r) ? r : 0;
}

hvq::Result vwgBuffer::Map(cl_map_flags flags) {
  if (queue == nullptr || queue->queue == nullptr) return 0xfe5effbfu;
  mapFlags = flags;
  if (mapped != nullptr) return 0;
  // Offset plus size of the last plane covers all planes in one mapping. This needs planeCount to
  // be at least 1, so the buffer must have been described first.
  const size_t size = static_cast<size_t>(offsets[planeCount - 1]) +
                      static_cast<size_t>(sizes[planeCount - 1]);
  cl_int err = CL_SUCCESS;
  void* p = nullptr;
  const cl_int thrown = Guard(0xfe57ffcfu, [&] {
    // CL_TRUE makes the call block, so the pointer can be used as soon as it returns.
    p = entries->clEnqueueMapBuffer(queue->queue, mem, CL_TRUE, flags, 0, size, 0, nullptr,
                                    nullptr, &err);
    return CL_SUCCESS;
  });
  if (thrown != CL_SUCCESS) err = thrown;
  if (err != CL_SUCCESS || p == nullptr) {
    reporter->Report(false, "[G];E;%d;%d,%s", 425, err, DriverVersion());
    return 0xfe56ffcfu;
  }
  mapped = static_cast<uint8_t*>(p);
  return 0;
}

hvq::Result vwgBuffer::Unmap() {
  // Without a queue nothing can be unmapped, which is an error only if a mapping exists.
  if (queue == nullptr || queue->queue == nullptr) return mapped == nullptr ? 0 : 0xfe49ffbfu;
  if (mapped == nullptr) return 0;
  if (mem == nullptr) {
    reporter->Report(false, "[G];E;%d;", 444);
    return 0xfe42ffbfu;
  }
  const cl_int err = Guard(0xfe40ffcfu, [&] {
    return entries->clEnqueueUnmapMemObject(queue->queue, mem, mapped, 0, nullptr, nullptr);
  });
  if (err != CL_SUCCESS) {
    reporter->Report(false, "[G];E;%d;%d,%s", 448, err, DriverVersion());
    return 0xfe3fffcfu;
  }
  mapped = nullptr;
  return 0;
}

// Direction 1 copies host to mapping and needs CL_MAP_WRITE; direction 2 copies mapping to host
// and needs CL_MAP_READ. Any other combination fails on the first plane, before a byte is copied.
// CL_MAP_WRITE_INVALIDATE_REGION is a separate bit and does not satisfy the write test.
hvq::Result vwgBuffer::CopyPlanes(int direction) {
  if (mapped == nullptr) {
    reporter->Report(false, "[G];E;%d;", 317);
    return 0xfec1ffbfu;
  }
  for (int i = 0; i < planeCount; ++i) {
    const bool up = direction == 1 && (mapFlags & CL_MAP_WRITE) != 0;
    const bool down = direction == 2 && (mapFlags & CL_MAP_READ) != 0;
    if (!up && !down) {
      reporter->Report(false, "[G];E;%d;", 330);
      return 0xfeb4fff8u;
    }
    if (host[i] == nullptr || sizes[i] <= 0) continue;
    if (up) {
      // The whole plane goes in one block, row padding included, which works because host[i] is
      // its lowest address.
      std::memcpy(mapped + offsets[i], host[i], static_cast<size_t>(sizes[i]));
    } else {
      std::memcpy(host[i], mapped + offsets[i], static_cast<size_t>(sizes[i]));
    }
  }
  return 0;
}

// ---- list ----

vwgBuffer* vwgBufferList::NewBuffer() {
  auto* b = new (std::nothrow) vwgBuffer;
  if (b == nullptr) return nullptr;
  b->queue = queue;
  b->device = device;
  b->context = context;
  b->entries = entries;
  b->reporter = reporter;
  return b;
}

// Builds from pic if it is given, otherwise from plane. A buffer enters the list only after
// creation succeeded, and from then on the list owns it. The callers have already checked kernel
// as an index into marks.
vwgBuffer* vwgBufferList::AddNew(const vwgPicture* pic, const vwgPlaneDesc* plane, int kernel) {
  vwgBuffer* b = NewBuffer();
  if (b == nullptr) return nullptr;
  if (hvq::Failed(pic != nullptr ? b->CreateFromPicture(pic) : b->CreateFromPlane(plane))) {
    delete b;
    return nullptr;
  }
  b->marks[kernel] = 1;
  buffers.push_back(b);
  return b;
}

vwgBuffer* vwgBufferList::GetForPicture(const vwgPicture* pic, int kernel, int* changed) {
  // Preset to 1 so that a newly added buffer counts as changed; UpdateFromPicture overwrites it
  // for an existing one.
  if (changed != nullptr) *changed = 1;
  if (pic == nullptr || kernel < 0 || kernel >= kKernelCount) return nullptr;
  const uint8_t* top = PlaneTop(*pic, 0);
  for (vwgBuffer* b : buffers) {
    // Stored host addresses went through PlaneTop in Describe, so the picture's address must be
    // converted the same way before comparing.
    if (b->host[0] != nullptr && b->host[0] == top) {
      if (hvq::Failed(b->UpdateFromPicture(pic, changed))) return nullptr;
      b->marks[kernel] = 1;
      return b;
    }
    // Besides the same host address, a buffer this kernel already uses is taken if format and
    // allocation size agree. The factor 4 matches the two-plane and three-plane layouts of
    // FormatLayout.
    if (b->mem != nullptr && b->format == pic->format &&
        b->allocSize == 4 * static_cast<int64_t>(pic->planeSizes[0]) && b->marks[kernel]) {
      if (hvq::Failed(b->UpdateFromPicture(pic, changed))) return nullptr;
      // Another picture of the same layout takes this buffer over: its planes, top rows first.
      for (int i = 0; i < 3; ++i) b->host[i] = i < b->planeCount ? PlaneTop(*pic, i) : nullptr;
      return b;
    }
  }
  return AddNew(pic, nullptr, kernel);
}

vwgBuffer* vwgBufferList::GetForPictureOrHandle(const vwgPicture* pic, int kernel, int* changed) {
  if (changed != nullptr) *changed = 1;
  if (pic == nullptr || kernel < 0 || kernel >= kKernelCount) return nullptr;
  const uint8_t* top = PlaneTop(*pic, 0);
  for (vwgBuffer* b : buffers) {
    if ((b->host[0] != nullptr && b->host[0] == top) ||
        (pic->device != nullptr && b->mem == pic->device)) {
      if (hvq::Failed(b->UpdateFromPicture(pic, changed))) return nullptr;
      b->marks[kernel] = 1;
      return b;
    }
  }
  return AddNew(pic, nullptr, kernel);
}

vwgBuffer* vwgBufferList::GetForPlane(const vwgPlaneDesc* plane, int kernel, int* changed) {
  if (changed != nullptr) *changed = 1;
  if (plane == nullptr || kernel < 0 || kernel >= kKernelCount) return nullptr;
  for (vwgBuffer* b : buffers) {
    if ((b->host[0] != nullptr && b->host[0] == plane->host) ||
        (plane->device != nullptr && b->mem == plane->device)) {
      if (changed != nullptr) *changed = 0;
      // Any difference in shape, or a buffer last described by a picture, replaces the memory
      // object. Handles taken from the old one are then stale, which changed = 1 signals.
      if (plane->width != b->width || plane->height != b->height || b->format != 0 ||
          plane->stride != b->strides[0] || plane->kind != b->kind) {
        if (hvq::Failed(b->CreateFromPlane(plane))) return nullptr;
        if (changed != nullptr) *changed = 1;
      }
      b->marks[kernel] = 1;
      return b;
    }
  }
  return AddNew(nullptr, plane, kernel);
}

// Compares with the stored lowest address, so for a bottom-up picture the caller has to pass the
// PlaneTop result, not planes[0].
vwgBuffer* vwgBufferList::FindByHost(const void* p) const {
  if (p == nullptr) return nullptr;
  for (vwgBuffer* b : buffers) {
    if (b->host[0] != nullptr && b->host[0] == p) return b;
  }
  return nullptr;
}

// Withdraws one kernel's mark from every buffer and destroys those with no mark left; a buffer
// another kernel still marks stays. Pointers to destroyed buffers become invalid.
void vwgBufferList::Remove(int kernel) {
  if (kernel < 0 || kernel >= kKernelCount) return;
  bool again = true;
  while (again) {
    again = false;
    for (size_t i = 0; i < buffers.size(); ++i) {
      vwgBuffer* b = buffers[i];
      if (!b->marks[kernel]) continue;
      b->marks[kernel] = 0;
      bool any = false;
      for (int m : b->marks) any = any || m != 0;
      if (!any) {
        b->Release();
        delete b;
        buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(i));
      }
      // The erase shifts later entries, so the scan restarts from the beginning. It ends because
      // every restart has cleared one mark.
      again = true;
      break;
    }
  }
}

// Destroys every buffer whatever its marks, so all pointers handed out by the list become invalid.
void vwgBufferList::Clear() {
  for (vwgBuffer* b : buffers) {
    b->Release();
    delete b;
  }
  buffers.clear();
}

}  // namespace ns_vwg

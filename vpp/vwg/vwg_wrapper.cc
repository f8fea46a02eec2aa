// The processing wrapper and its method list.
#include <new>

#include "vpp/vwg/vwg_internal.h"

namespace ns_vwg {

// The list owns its methods and deletes those still in it. vwgWrapper's destructor deletes them
// itself and empties the list beforehand, so nothing is left for this loop in that case.
vwgMethodList::~vwgMethodList() {
  for (vwgMethod* m : methods) delete m;
}

vwgMethod* vwgMethodList::Find(int id) const {
  for (vwgMethod* m : methods) {
    if (m->id == id) return m;
  }
  return nullptr;
}

// Keeps at most one method per id. Ids 0 and 1 have a class; another id, or a failed allocation,
// gives nullptr and leaves the list unchanged.
vwgMethod* vwgMethodList::GetOrCreate(int id) {
  if (vwgMethod* m = Find(id)) return m;
  vwgMethod* m = nullptr;
  if (id == 0) m = new (std::nothrow) vwgBackgroundExtracton;
  else if (id == 1) m = new (std::nothrow) vwgColorSpaceCvt;
  if (m == nullptr) return nullptr;
  m->id = id;
  methods.push_back(m);
  return m;
}

// A null platform also fails the dynamic_cast and takes the first error path. On success *result,
// if given, is 0 and the caller owns the returned wrapper.
vwgInterface* CreateWrapper(vwgPlatform* platform, hvq::Result* result) {
  auto* imp = dynamic_cast<vwgPlatformImp*>(platform);
  if (imp == nullptr) {
    if (result != nullptr) *result = 0xfe2effbfu;
    return nullptr;
  }
  auto* w = new (std::nothrow) vwgWrapper;
  if (w == nullptr) {
    if (result != nullptr) *result = 0xfe30ffeeu;
    return nullptr;
  }
  w->device = imp->device;
  w->context = imp->context;
  w->program = imp->program;
  w->queue = imp->queue;
  w->entries = imp->entries;
  w->reporter = imp->reporter;
  hvq::Result r = 0;
  w->buffers.queue = w->queue;
  w->buffers.device = w->device;
  w->buffers.context = w->context;
  w->buffers.entries = w->entries;
  w->buffers.reporter = w->reporter;
  if (w->queue == nullptr || w->device == nullptr || w->context == nullptr ||
      w->entries == nullptr || w->reporter == nullptr) {
    r = 0xfe2affbfu;
  }
  w->kernels.entries = w->entries;
  w->kernels.reporter = w->reporter;
  if (r == 0 && (w->entries == nullptr || w->reporter == nullptr)) r = 0xfeddffbfu;
  if (result != nullptr) *result = r;
  if (r != 0) {
    delete w;
    return nullptr;
  }
  return w;
}

vwgWrapper::~vwgWrapper() {
  // The methods let go of their buffers first: background extraction unmaps the matte and the
  // block flags it left mapped, which must still exist then.
  for (vwgMethod* m : methods.methods) m->Uninit();
  buffers.Clear();
  kernels.Clear();
  for (vwgMethod* m : methods.methods) delete m;
  // The member list is destroyed after this body and deletes what it still holds, so the pointers
  // deleted above must be gone by then.
  methods.methods.clear();
}

int vwgWrapper::InitMethod(int method) {
  vwgMethod* m = methods.GetOrCreate(method);
  if (m == nullptr) return static_cast<int>(0xff16ffbau);
  return m->Init(this);
}

// Creates the method if it is not there yet, without checking that InitMethod or SetMethodParam
// ran before; that order is the caller's to keep.
int vwgWrapper::RunMethod(int method) {
  vwgMethod* m = methods.GetOrCreate(method);
  if (m == nullptr) return static_cast<int>(0xff06ffbau);
  return m->Process();
}

int vwgWrapper::RemoveMethod(int method) {
  kernels.Remove(method);
  // The index stays put after an erase, because the next element has moved into slot i. An id that
  // is not in the list still returns 0.
  for (size_t i = 0; i < methods.methods.size();) {
    vwgMethod* m = methods.methods[i];
    if (m->id == method) {
      m->Uninit();
      delete m;
      methods.methods.erase(methods.methods.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return 0;
}

int vwgWrapper::SetMethodParam(int method, void* params, int count) {
  vwgMethod* m = methods.GetOrCreate(method);
  if (m == nullptr) return static_cast<int>(0xfeeeffbau);
  return m->SetParam(params, count);
}

// Types 1 and 2 are answered from the wrapper's own buffers and ignore method, a and b. Other
// types go to the method, which is created if needed. An unknown host is no error: the pointers
// come back null with result 0.
int vwgWrapper::QueryMethod(int method, void* query, int a, int type, int b) {
  auto* q = static_cast<vwgQuery*>(query);
  if (type == 1 || type == 2) {
    if (q == nullptr || q->buffer == nullptr) {
      return static_cast<int>(type == 1 ? 0xfecbffbfu : 0xfedeffbfu);
    }
    vwgBufferQuery* bq = q->buffer;
    vwgBuffer* buf = buffers.FindByHost(bq->host);
    if (type == 1) {
      bq->mapped = buf != nullptr ? buf->mapped : nullptr;
      return 0;
    }
    for (int i = 0; i < 3; ++i) {
      bq->planes[i] = nullptr;
      // Plane 0 starts at the mapping itself, planes 1 and 2 at their offsets from it. Without a
      // mapping the three pointers stay null.
      if (buf != nullptr && buf->mapped != nullptr) {
        bq->planes[i] = buf->mapped + (i == 0 ? 0 : buf->offsets[i]);
      }
    }
    return 0;
  }
  vwgMethod* m = methods.GetOrCreate(method);
  if (m == nullptr) return static_cast<int>(0xfebbffbau);
  return m->GetParam(query, a, type, b);
}

}  // namespace ns_vwg

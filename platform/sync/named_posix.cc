// Named events and semaphores shared between processes of one user (see sync.h for the
// layout: a mapped state file plus a FIFO per object in the user's object folder).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/process_query.h"
#include "platform/sync/event_core.h"
#include "platform/sync/sync.h"

namespace plat::sync {
namespace {

// Implements named objects on a mapped state file and a FIFO, with one common core for events,
// semaphores and mutexes. Opening a name either attaches to the existing state file or builds a
// new one privately and links it into place. From then on, operations take the robust mutex inside
// the mapping, change the state and bring the FIFO into step before unlocking. Holder slots in the
// mapping count the open handles of each process, so the last live holder can remove the files and
// a later opener can tell that all holders died.
constexpr uint32_t kMagic = 0x324e5154;  // layout version 2
// The kind is stored in the state file and checked on attach, so an event name cannot be opened as
// a semaphore or a mutex.
constexpr uint32_t kKindEvent = 1;
constexpr uint32_t kKindSemaphore = 2;
constexpr uint32_t kKindMutex = 3;
// Once 64 processes have slots, a further process is counted in overflow_handles instead.
constexpr size_t kHolderSlots = 64;
// Size of the dir field including its terminating zero, so a folder path of up to 1023 bytes fits.
constexpr size_t kMaxDir = 1024;

// A process holding the object: its id and start time (so a recycled id is not taken for a
// live holder), and how many handles it has open.
struct holder_slot {
  int32_t pid;
  // Zero marks the slot as free, whatever pid and start_time still hold.
  uint32_t handles;
  uint64_t start_time;
};

// A named mutex: its owning thread (process id, the process's start time, thread id) and
// how often that thread took it; owner_pid 0 when free.
struct mutex_state {
  int32_t owner_pid;
  // Raised by each nested take and lowered by each release; the mutex becomes free when it gets
  // back to zero.
  uint32_t recursion;
  uint64_t owner_start_time;
  int64_t owner_tid;
};

// The shared state of one named object. Only processes of the same program build (same
// layout and ABI) share it; the magic tells a foreign file apart.
struct shared_block {
  // Part of the layout shared through the file: a change to any field's size, order or meaning
  // needs a new kMagic, or processes with different layouts would accept each other's files.
  uint32_t magic;
  uint32_t kind;
  uint32_t dead;              // the last holder left; the files are being removed
  uint32_t overflow_handles;  // handles of processes beyond the slot table (never purged)
  char name[kMaxObjectName + 1];
  // Folder of the object's files, kept here so that from_fd can find the FIFO from a bare
  // descriptor; empty when the path did not fit.
  char dir[kMaxDir];
  // Robust, so that a process dying while it holds the lock hands the next locker EOWNERDEAD
  // instead of blocking it for good.
  pthread_mutex_t mu;  // process-shared, robust
  holder_slot slots[kHolderSlots];
  // kind tells which member is in use; attach has checked it before any operation reads the union.
  union {
    detail::event_state ev;
    detail::semaphore_state sem;
    mutex_state mtx;
  } u;
};

// A FIFO that holds one byte exactly while raised. Every holder's fd refers to the same pipe,
// so the byte is seen by all of them.
struct fifo_line {
  int fd;
  void raise() {
    // FIONREAD gives the number of bytes waiting. Skipping the write when there is one keeps
    // repeated raises from filling the pipe; the check and the write belong together because
    // callers hold the object's lock.
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) == 0 && n > 0) return;
    char b = 1;
    while (::write(fd, &b, 1) < 0 && errno == EINTR) {
    }
  }
  void lower() {
    // Reads until the pipe is empty. This ends because the descriptor is non-blocking: the read on
    // an empty FIFO fails with EAGAIN and leaves the loop.
    char buf[64];
    for (;;) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) continue;
      if (r < 0 && errno == EINTR) continue;
      break;
    }
  }
};

// Folds ASCII letters only, so the result does not depend on the locale. "GLOBAL\x" matches the
// prefix "Global\".
bool starts_with_ci(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

uint64_t process_start_time(int32_t pid) { return plat::process::start_time(pid); }

// Looked up once on first use and then reused, as every slot and ownership check compares it.
uint64_t own_start_time() {
  static const uint64_t t = process_start_time(static_cast<int32_t>(::getpid()));
  return t;
}

// A holder that has ended holds nothing, even while its parent has not collected it yet: an
// ended process's handles close with it. Its id answers to kill() until then, for as long as a
// busy or careless parent takes.
bool holder_alive(const holder_slot& s) {
  // kill() treats zero and negative ids as process groups, so these must not reach it.
  if (s.pid <= 0) return false;
  // Signal 0 only tests for existence. EPERM still means that the process exists, so it does not
  // count as dead here.
  if (::kill(s.pid, 0) != 0 && errno != EPERM) return false;
  if (!plat::process::is_running(s.pid)) return false;
  // The same id with another start time is a later process that was given a recycled id.
  return process_start_time(s.pid) == s.start_time;
}

// One process's hold on a named object.
struct named_object {
  int state_fd = -1;
  int fifo_fd = -1;
  shared_block* blk = nullptr;
  std::string name;
  std::string state_path;
  std::string fifo_path;

  named_object() = default;
  named_object(const named_object&) = delete;
  named_object& operator=(const named_object&) = delete;
  ~named_object() { release(); }

  fifo_line line() const { return fifo_line{fifo_fd}; }

  // Derives the FIFO's content from the state alone: raised for a free mutex, a set or still
  // pulsing event, or a semaphore count above zero. The caller holds the lock. It is needed on
  // attach too, since a pipe loses its byte when the last descriptor to it closes.
  void repair() {
    fifo_line l = line();
    if (blk->kind == kKindMutex) {
      if (blk->u.mtx.owner_pid == 0) {
        l.raise();
      } else {
        l.lower();
      }
    } else if (blk->kind == kKindEvent) {
      detail::event_sync_line(blk->u.ev, l);
    } else if (blk->u.sem.count > 0) {
      l.raise();
    } else {
      l.lower();
    }
  }

  // Locks the shared mutex; a holder that died inside it leaves state that every operation
  // keeps consistent, so the line is re-derived from the state and work goes on.
  bool lock() {
    int rc = pthread_mutex_lock(&blk->mu);
    if (rc == EOWNERDEAD) {
      // Without this call, unlocking would make the mutex permanently unusable (ENOTRECOVERABLE)
      // for all processes.
      pthread_mutex_consistent(&blk->mu);
      // attach locks before the FIFO is open; it calls repair itself once it has the descriptor.
      if (fifo_fd >= 0) repair();
      return true;
    }
    return rc == 0;
  }
  void unlock() { pthread_mutex_unlock(&blk->mu); }

  // Counts open handles, not processes, and frees the slots of dead processes on the way. The lock
  // must be held. Two slots with 2 and 1 handles, the second of a dead process, and no overflow
  // give 2.
  uint32_t live_holders() {
    uint32_t total = blk->overflow_handles;
    for (auto& s : blk->slots) {
      if (s.handles == 0) continue;
      if (!holder_alive(s)) {
        s = holder_slot{};
        continue;
      }
      total += s.handles;
    }
    return total;
  }

  // Uses the process's existing slot if it has one, otherwise the first free slot, otherwise the
  // overflow count. The scan goes through the whole table before taking a free slot, because the
  // process's own slot may lie behind it. attach calls live_holders first, so slots of dead
  // processes are free by now.
  void add_holder() {
    const int32_t me = static_cast<int32_t>(::getpid());
    holder_slot* free_slot = nullptr;
    for (auto& s : blk->slots) {
      if (s.handles != 0 && s.pid == me && s.start_time == own_start_time()) {
        ++s.handles;
        return;
      }
      if (s.handles == 0 && free_slot == nullptr) free_slot = &s;
    }
    if (free_slot) {
      *free_slot = holder_slot{me, 1, own_start_time()};
    } else {
      ++blk->overflow_handles;
    }
  }

  void remove_holder() {
    const int32_t me = static_cast<int32_t>(::getpid());
    for (auto& s : blk->slots) {
      if (s.handles != 0 && s.pid == me && s.start_time == own_start_time()) {
        if (--s.handles == 0) s.pid = 0;
        return;
      }
    }
    // A process can have handles both in the overflow count and, opened after a slot came free, in
    // a slot. The slot is used up first; the sum stays right whichever is lowered.
    if (blk->overflow_handles > 0) --blk->overflow_handles;
  }

  // Opens (making it when missing) the FIFO; called with the lock held on a live object, so a
  // last holder cannot remove it meanwhile.
  bool open_fifo() {
    // The first turn may find no FIFO and make it, the second then opens it. EEXIST from mkfifo
    // means that another process made it in between, which serves as well.
    for (int i = 0; i < 2; ++i) {
      // O_RDWR lets the open succeed without waiting for a peer and keeps a writer on the pipe, so
      // an empty FIFO does not read as end of file. O_NONBLOCK is what lets lower() stop.
      fifo_fd = ::open(fifo_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
      if (fifo_fd >= 0) break;
      if (errno != ENOENT) return false;
      if (::mkfifo(fifo_path.c_str(), 0600) != 0 && errno != EEXIST) return false;
    }
    if (fifo_fd < 0) return false;
    // The checks run on the open descriptor rather than the path, so they cover the very file that
    // will be used: it must be a FIFO owned by this user.
    struct stat st {};
    if (::fstat(fifo_fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fifo_fd);
      fifo_fd = -1;
      return false;
    }
    return true;
  }

  // Frees the local resources without touching the holder count, and resets the fields so that
  // open_object can attach again with the same named_object and a later release does nothing.
  void unmap() {
    if (fifo_fd >= 0) ::close(fifo_fd);
    if (blk) ::munmap(blk, sizeof(shared_block));
    if (state_fd >= 0) ::close(state_fd);
    fifo_fd = -1;
    blk = nullptr;
    state_fd = -1;
  }

  // Gives back this handle. live_holders drops crashed processes as it counts, so the last live
  // process removes the files even if others died without closing.
  void release() {
    if (blk == nullptr) return;
    if (lock()) {
      remove_holder();
      if (live_holders() == 0) {
        // Another process may already have opened the state file and be waiting for the lock; the
        // flag tells it that its mapping no longer has a name, and attach answers retry.
        blk->dead = 1;
        // FIFO first: a process that creates the name again makes its FIFO only after its own
        // state file is in place, which needs ours gone.
        ::unlink(fifo_path.c_str());
        ::unlink(state_path.c_str());
      }
      unlock();
    }
    unmap();
  }
};

// retry: the object was removed between open and lock, so the name is worth opening again. stale:
// all its holders had died and the caller did not ask to create. fail: the file is unusable or a
// system call failed.
enum class attach_result { ok, retry, fail, stale };

using init_fn = void (*)(shared_block*, const void*);

// Maps the state file behind fd (taken) and registers this process as a holder.
attach_result attach(named_object& o, int fd, uint32_t kind, bool create, init_fn init,
                     const void* init_arg, bool* reinitialised) {
  // Stored before the first check, so that unmap closes the descriptor on every failure path.
  o.state_fd = fd;
  struct stat st {};
  // The exact size matters: touching mapped pages beyond the end of a shorter file would raise
  // SIGBUS. A file under construction cannot show up here, as it gets its name only when complete.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<size_t>(st.st_size) != sizeof(shared_block)) {
    o.unmap();
    return attach_result::fail;
  }
  void* p = ::mmap(nullptr, sizeof(shared_block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    o.unmap();
    return attach_result::fail;
  }
  o.blk = static_cast<shared_block*>(p);
  // Checked before locking, because in a foreign file the bytes at mu need not be a mutex at all.
  if (o.blk->magic != kMagic || o.blk->kind != kind) {
    o.unmap();
    return attach_result::fail;
  }
  if (!o.lock()) {
    o.unmap();
    return attach_result::fail;
  }
  if (o.blk->dead) {
    o.unlock();
    o.unmap();
    return attach_result::retry;
  }
  // A count of zero with dead unset means that no holder got to run release. Creating then starts
  // afresh in the same file, and the caller is told that the object did not exist.
  if (o.live_holders() == 0) {
    // Every holder died without closing: the object is gone as far as Windows semantics go.
    if (!create) {
      o.blk->dead = 1;
      ::unlink(o.fifo_path.c_str());
      ::unlink(o.state_path.c_str());
      o.unlock();
      o.unmap();
      return attach_result::stale;
    }
    init(o.blk, init_arg);
    *reinitialised = true;
  }
  if (!o.open_fifo()) {
    o.unlock();
    o.unmap();
    return attach_result::fail;
  }
  // Registered only after the FIFO is open, so a failure above leaves no handle to take back. All
  // of this happens under one lock, so no last holder can remove the files in between.
  o.add_holder();
  o.repair();
  o.unlock();
  return attach_result::ok;
}

// The prefixes keep the two files apart: "foo" gives "s.foo" and "f.foo". They also make a name
// such as ".." an ordinary file name.
void set_paths(named_object& o, const std::string& dir, const std::string& mapped) {
  o.name = mapped;
  o.state_path = dir + "/s." + mapped;
  o.fifo_path = dir + "/f." + mapped;
}

// Creates (create == true) or opens the object of that name and kind.
std::unique_ptr<named_object> open_object(const std::string& name, uint32_t kind, bool create,
                                          init_fn init, const void* init_arg, bool* existed) {
  std::string mapped;
  if (!map_object_name(name, &mapped)) return nullptr;
  const std::string dir = object_directory();
  if (dir.empty()) return nullptr;
  auto o = std::make_unique<named_object>();
  set_paths(*o, dir, mapped);

  // Another turn follows a lost race: the object died between open and lock, or another process
  // linked the same name first. The limit ends the loop with nullptr if that keeps happening.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(o->state_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      bool reinit = false;
      switch (attach(*o, fd, kind, create, init, init_arg, &reinit)) {
        case attach_result::ok:
          if (existed) *existed = !reinit;
          return o;
        case attach_result::retry:
          continue;
        case attach_result::stale:
          return nullptr;
        case attach_result::fail:
          return nullptr;
      }
    }
    // Anything but a missing file is final. A missing file is final too when only opening was
    // asked for.
    if (errno != ENOENT || !create) return nullptr;

    // Build the object completely in a private file, then give it its name in one step.
    std::string tmp = dir + "/t.XXXXXX";
    // Made in the object folder itself, because link() cannot cross file systems.
    int tfd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (tfd < 0) return nullptr;
    // ftruncate fills the file with zeros, which already means: not dead, no overflow, all slots
    // free and both strings terminated.
    if (::fchmod(tfd, 0600) != 0 || ::ftruncate(tfd, sizeof(shared_block)) != 0) {
      ::close(tfd);
      ::unlink(tmp.c_str());
      return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(shared_block), PROT_READ | PROT_WRITE, MAP_SHARED, tfd, 0);
    if (p == MAP_FAILED) {
      ::close(tfd);
      ::unlink(tmp.c_str());
      return nullptr;
    }
    auto* blk = static_cast<shared_block*>(p);
    blk->magic = kMagic;
    blk->kind = kind;
    // map_object_name allows at most 200 bytes and the field has 201, so a zero remains at the
    // end.
    std::memcpy(blk->name, mapped.data(), mapped.size());
    // A path that does not fit leaves dir empty. The object still works by name, but from_fd
    // refuses it.
    if (dir.size() < kMaxDir) std::memcpy(blk->dir, dir.data(), dir.size());
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&blk->mu, &attr);
    pthread_mutexattr_destroy(&attr);
    // The creator is entered before the file gets its name. Otherwise a process opening it right
    // after link() would count no holders and take the object for abandoned.
    blk->slots[0] = holder_slot{static_cast<int32_t>(::getpid()), 1, own_start_time()};
    init(blk, init_arg);
    // EEXIST is fine: the FIFO may be left over or come from a competing creator. If it is removed
    // again before the lock is taken, open_fifo below makes a new one.
    if (::mkfifo(o->fifo_path.c_str(), 0600) != 0 && errno != EEXIST) {
      ::munmap(p, sizeof(shared_block));
      ::close(tfd);
      ::unlink(tmp.c_str());
      return nullptr;
    }
    // link() fails with EEXIST when the name is taken, where rename() would replace the other
    // process's live object.
    int lrc = ::link(tmp.c_str(), o->state_path.c_str());
    // Saved because the unlink that follows may change errno.
    int lerr = errno;
    ::unlink(tmp.c_str());
    if (lrc != 0) {
      ::munmap(p, sizeof(shared_block));
      ::close(tfd);
      // Another creator was first; the next turn opens its object.
      if (lerr == EEXIST) continue;
      return nullptr;
    }
    o->state_fd = tfd;
    o->blk = blk;
    // From here the object is visible to others, so the FIFO is opened and brought into step under
    // the lock.
    if (!o->lock()) return nullptr;  // the destructor unregisters
    bool ok = o->open_fifo();
    if (ok) o->repair();
    o->unlock();
    if (!ok) return nullptr;
    if (existed) *existed = false;
    return o;
  }
  return nullptr;
}

// Passed through init_fn as const void*, so it must be paired with init_event; the compiler does
// not check the match.
struct event_init_args {
  bool manual;
  bool initially_set;
};

void init_event(shared_block* blk, const void* arg) {
  auto* a = static_cast<const event_init_args*>(arg);
  detail::event_init(blk->u.ev, a->manual, a->initially_set);
}

struct semaphore_init_args {
  long initial;
  long maximum;
};

void init_semaphore(shared_block* blk, const void* arg) {
  auto* a = static_cast<const semaphore_init_args*>(arg);
  blk->u.sem.count = a->initial;
  blk->u.sem.maximum = a->maximum;
}

// For callers that only open: attach and open_object return before running init when create is
// false.
void init_none(shared_block*, const void*) {}

// Runs fn(state, line) under the object's lock.
template <typename Fn>
auto locked(named_object& o, Fn fn) -> decltype(fn()) {
  // fn does not run when the lock cannot be had. It must return normally for the unlock to run,
  // and must not call another locking operation on the same object, as the mutex is not recursive.
  if (!o.lock()) return decltype(fn())();
  auto r = fn();
  o.unlock();
  return r;
}

}  // namespace

std::string object_directory() {
  const std::string runtime = plat::paths::runtime_dir();
  if (runtime.empty()) return std::string();
  std::string dir = plat::paths::join(runtime, "tqn-objects");
  // An empty result makes open_object fail before it touches any file.
  return plat::paths::ensure_private_dir(dir) ? dir : std::string();
}

bool map_object_name(const std::string& name, std::string* mapped) {
  std::string n = name;
  // At most one prefix is dropped: "Global\foo" becomes "foo", while "Global\Local\foo" keeps a
  // backslash and is refused below.
  if (starts_with_ci(n, "Global\\")) {
    n.erase(0, 7);
  } else if (starts_with_ci(n, "Local\\")) {
    n.erase(0, 6);
  }
  if (n.empty() || n.size() > kMaxObjectName) return false;
  // unsigned char matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and be
  // refused as control characters.
  for (unsigned char c : n) {
    if (c == '/' || c == '\\' || c < 0x20) return false;
  }
  if (mapped) *mapped = n;
  return true;
}

// ---------------------------------------------------------------------------------------------
// named_event

struct named_event::impl {
  std::unique_ptr<named_object> obj;
};

named_event::named_event(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
// Defaulted here, where impl is complete, as unique_ptr needs that to delete it. Destroying impl
// runs named_object::release.
named_event::~named_event() = default;

std::unique_ptr<named_event> named_event::create(const std::string& name, bool manual_reset,
                                                 bool initially_set, bool* existed) {
  event_init_args args{manual_reset, initially_set};
  auto o = open_object(name, kKindEvent, true, init_event, &args, existed);
  if (!o) return nullptr;
  auto i = std::make_unique<impl>();
  i->obj = std::move(o);
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<named_event>(new named_event(std::move(i)));
}

std::unique_ptr<named_event> named_event::open(const std::string& name) {
  auto o = open_object(name, kKindEvent, false, init_none, nullptr, nullptr);
  if (!o) return nullptr;
  auto i = std::make_unique<impl>();
  i->obj = std::move(o);
  return std::unique_ptr<named_event>(new named_event(std::move(i)));
}

std::unique_ptr<named_event> named_event::from_fd(int fd) {
  if (fd < 0) return nullptr;
  // Read the name and folder from the block, then attach through a private duplicate.
  int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (dup < 0) return nullptr;
  struct stat st {};
  if (::fstat(dup, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) != sizeof(shared_block)) {
    ::close(dup);
    return nullptr;
  }
  // A read-only look without the lock is enough: magic, kind, name and dir are written before the
  // file is linked and not changed afterwards.
  void* p = ::mmap(nullptr, sizeof(shared_block), PROT_READ, MAP_SHARED, dup, 0);
  if (p == MAP_FAILED) {
    ::close(dup);
    return nullptr;
  }
  const auto* blk = static_cast<const shared_block*>(p);
  // strnlen stops at the field's end, so a block without a terminating zero cannot lead the read
  // past it.
  std::string name(blk->name, ::strnlen(blk->name, sizeof blk->name));
  std::string dir(blk->dir, ::strnlen(blk->dir, sizeof blk->dir));
  bool ok = blk->magic == kMagic && blk->kind == kKindEvent && map_object_name(name, nullptr) &&
            !dir.empty() && dir.size() < kMaxDir;
  ::munmap(p, sizeof(shared_block));
  if (!ok) {
    ::close(dup);
    return nullptr;
  }
  auto o = std::make_unique<named_object>();
  // Uses the folder recorded in the block, so the FIFO is found even if this process would work
  // out another object folder.
  set_paths(*o, dir, name);
  bool reinit = false;
  // attach takes dup over and closes it on failure. No other name is tried: an object that is dead
  // or has no live holder gives nullptr.
  if (attach(*o, dup, kKindEvent, false, init_none, nullptr, &reinit) != attach_result::ok) {
    return nullptr;
  }
  auto i = std::make_unique<impl>();
  i->obj = std::move(o);
  return std::unique_ptr<named_event>(new named_event(std::move(i)));
}

void named_event::set() {
  named_object& o = *impl_->obj;
  locked(o, [&] {
    fifo_line l = o.line();
    detail::event_set(o.blk->u.ev, l);
    return 0;
  });
}

void named_event::reset() {
  named_object& o = *impl_->obj;
  locked(o, [&] {
    fifo_line l = o.line();
    detail::event_reset(o.blk->u.ev, l);
    return 0;
  });
}

// A pulse is remembered as releases owed, not as a set event. With three waiters on a manual-reset
// event three are owed, and the line stays raised until they are taken or lapse; an auto-reset
// event owes one.
void named_event::pulse() {
  named_object& o = *impl_->obj;
  locked(o, [&] {
    fifo_line l = o.line();
    detail::event_pulse(o.blk->u.ev, l);
    return 0;
  });
}

// Stays false during a pulse, even while releases are still owed.
bool named_event::is_set() const {
  named_object& o = *impl_->obj;
  return locked(o, [&] { return o.blk->u.ev.signalled != 0; });
}

const std::string& named_event::name() const { return impl_->obj->name; }

// Remains owned by this object; closing it elsewhere would break the handle.
int named_event::handle_fd() const { return impl_->obj->state_fd; }

// Changes the flag on this one descriptor; the FIFO's stays close-on-exec, since a child opens the
// FIFO itself in from_fd.
bool named_event::set_inheritable(bool inheritable) {
  int fd = impl_->obj->state_fd;
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  flags = inheritable ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC);
  return ::fcntl(fd, F_SETFD, flags) == 0;
}

// For polling only: reading from it would take the byte that tells all holders that the event can
// be taken.
int named_event::poll_fd() const { return impl_->obj->fifo_fd; }

// Not counted as a waiter, so it takes a set event but no release owed by a pulse; the token 0 is
// ignored.
bool named_event::try_acquire() {
  named_object& o = *impl_->obj;
  return locked(o, [&] {
    fifo_line l = o.line();
    return detail::event_try_acquire(o.blk->u.ev, l, false, 0);
  });
}

// The token is the current pulse number. A waiter that gets 4 is let through by the pulse that
// makes it 5, while one that starts after that pulse gets 5 and is not.
uint64_t named_event::begin_wait() {
  named_object& o = *impl_->obj;
  return locked(o, [&] { return detail::event_begin_wait(o.blk->u.ev); });
}

bool named_event::try_acquire_waiting(uint64_t token) {
  named_object& o = *impl_->obj;
  return locked(o, [&] {
    fifo_line l = o.line();
    return detail::event_try_acquire(o.blk->u.ev, l, true, token);
  });
}

// Must follow each begin_wait once, or the waiter count stays too high and later pulses owe too
// much. After a manual pulse with three waiters, one that times out lowers the eligible waiters
// and the owed releases to 2, so the line cannot stay raised for it.
void named_event::end_wait(uint64_t token, bool /*acquired*/) {
  named_object& o = *impl_->obj;
  locked(o, [&] {
    fifo_line l = o.line();
    detail::event_end_wait(o.blk->u.ev, l, token);
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------
// named_semaphore

struct named_semaphore::impl {
  std::unique_ptr<named_object> obj;
};

named_semaphore::named_semaphore(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
named_semaphore::~named_semaphore() = default;

std::unique_ptr<named_semaphore> named_semaphore::create(const std::string& name, long initial,
                                                         long maximum, bool* existed) {
  // Checked even if the object turns out to exist, in which case the values are otherwise ignored.
  if (maximum < 1 || initial < 0 || initial > maximum) return nullptr;
  semaphore_init_args args{initial, maximum};
  auto o = open_object(name, kKindSemaphore, true, init_semaphore, &args, existed);
  if (!o) return nullptr;
  auto i = std::make_unique<impl>();
  i->obj = std::move(o);
  return std::unique_ptr<named_semaphore>(new named_semaphore(std::move(i)));
}

std::unique_ptr<named_semaphore> named_semaphore::open(const std::string& name) {
  auto o = open_object(name, kKindSemaphore, false, init_none, nullptr, nullptr);
  if (!o) return nullptr;
  auto i = std::make_unique<impl>();
  i->obj = std::move(o);
  return std::unique_ptr<named_semaphore>(new named_semaphore(std::move(i)));
}

// The limit is tested as count > maximum - current, which cannot overflow. With maximum 10 and
// current 8, releasing 3 is refused because only 2 fit. *previous is written only on success.
bool named_semaphore::release(long count, long* previous) {
  named_object& o = *impl_->obj;
  return locked(o, [&] {
    fifo_line l = o.line();
    int64_t prev = 0;
    bool ok = detail::semaphore_release(o.blk->u.sem, l, count, &prev);
    if (ok && previous) *previous = static_cast<long>(prev);
    return ok;
  });
}

long named_semaphore::count() const {
  named_object& o = *impl_->obj;
  return locked(o, [&] { return static_cast<long>(o.blk->u.sem.count); });
}

const std::string& named_semaphore::name() const { return impl_->obj->name; }

int named_semaphore::poll_fd() const { return impl_->obj->fifo_fd; }

// Lowers the line only when the last unit is taken, so other waiters still wake while some are
// left.
bool named_semaphore::try_acquire() {
  named_object& o = *impl_->obj;
  return locked(o, [&] {
    fifo_line l = o.line();
    return detail::semaphore_try_acquire(o.blk->u.sem, l);
  });
}

// ---------------------------------------------------------------------------------------------
// named_mutex

namespace {

// Runs before the object is visible, or under its lock when an abandoned one is reused, so no
// other thread can take the mutex before the initial owner.
void init_mutex(shared_block* blk, const void* arg) {
  blk->u.mtx = mutex_state{};
  if (arg && *static_cast<const bool*>(arg)) {
    blk->u.mtx.owner_pid = static_cast<int32_t>(::getpid());
    blk->u.mtx.owner_start_time = own_start_time();
    blk->u.mtx.owner_tid = static_cast<int64_t>(::gettid());
    blk->u.mtx.recursion = 1;
  }
}

}  // namespace

struct named_mutex::impl {
  std::unique_ptr<named_object> obj;
};

named_mutex::named_mutex(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
named_mutex::~named_mutex() = default;

std::unique_ptr<named_mutex> named_mutex::create(const std::string& name, bool initially_owned,
                                                 bool* existed) {
  bool was = false;
  auto o = open_object(name, kKindMutex, true, init_mutex, &initially_owned, &was);
  if (!o) return nullptr;
  if (existed) *existed = was;
  auto i = std::make_unique<impl>();
  i->obj = std::move(o);
  return std::unique_ptr<named_mutex>(new named_mutex(std::move(i)));
}

std::unique_ptr<named_mutex> named_mutex::open(const std::string& name) {
  auto o = open_object(name, kKindMutex, false, init_none, nullptr, nullptr);
  if (!o) return nullptr;
  auto i = std::make_unique<impl>();
  i->obj = std::move(o);
  return std::unique_ptr<named_mutex>(new named_mutex(std::move(i)));
}

// 0: taken, 1: taken from an owner that died, 2: owned by another live thread.
int named_mutex::try_take() {
  named_object& o = *impl_->obj;
  return locked(o, [&] {
    mutex_state& m = o.blk->u.mtx;
    const int32_t me = static_cast<int32_t>(::getpid());
    const int64_t tid = static_cast<int64_t>(::gettid());
    int result = 0;
    if (m.owner_pid != 0) {
      // All three must match: another thread of this process is refused like a stranger, and a
      // recycled process id does not pass as the owner.
      if (m.owner_pid == me && m.owner_start_time == own_start_time() && m.owner_tid == tid) {
        // The line is already low from the first take, so only the depth changes.
        ++m.recursion;
        return 0;
      }
      // Wrapped in a slot just to reuse holder_alive, which reads the id and start time; the
      // handle count plays no part.
      holder_slot owner{m.owner_pid, 1, m.owner_start_time};
      if (holder_alive(owner)) return 2;
      result = 1;  // abandoned by a process that ended while owning it
    }
    m.owner_pid = me;
    m.owner_start_time = own_start_time();
    m.owner_tid = tid;
    m.recursion = 1;
    // Keeps other waiters asleep in poll() while the mutex is owned.
    o.line().lower();
    return result;
  });
}

uint32_t named_mutex::wait(uint32_t timeout_ms) {
  const uint64_t start = plat::clock::tick_ms();
  for (;;) {
    // Tried before the time is looked at, so a time-out of 0 still makes one attempt.
    int r = try_take();
    if (r == 0) return wait_object_0;
    if (r == 1) return wait_abandoned_0;
    uint64_t waited = plat::clock::tick_ms() - start;
    if (timeout_ms != kInfinite && waited >= timeout_ms) return wait_timeout;
    // The line rises when the owner releases; an owner that dies raises nothing, so the
    // owner's life is looked at again after a short slice.
    uint64_t slice = 50;
    // Shortens the last slice to the time left: with a time-out of 120 and 100 ms waited it is 20.
    // The subtraction cannot wrap, because the check above has returned once waited reaches the
    // time-out.
    if (timeout_ms != kInfinite && timeout_ms - waited < slice) slice = timeout_ms - waited;
    pollfd p{impl_->obj->fifo_fd, POLLIN, 0};
    // With the fake clock the slice is slept on plat::clock, which also measures the time-out,
    // instead of passing in real time inside poll().
    if (plat::clock::is_fake()) {
      plat::clock::sleep_ms(static_cast<uint32_t>(slice));
    } else {
      ::poll(&p, 1, static_cast<int>(slice));
    }
  }
}

bool named_mutex::release() {
  named_object& o = *impl_->obj;
  return locked(o, [&] {
    mutex_state& m = o.blk->u.mtx;
    if (m.owner_pid != static_cast<int32_t>(::getpid()) || m.owner_start_time != own_start_time() ||
        m.owner_tid != static_cast<int64_t>(::gettid())) {
      return false;
    }
    // A thread that took the mutex three times must release it three times; the first two calls
    // return true and leave it owned.
    if (--m.recursion == 0) {
      // Zero here is what try_take and repair read as free; the raised line then wakes waiters in
      // any process, and the first to lock takes the mutex.
      m.owner_pid = 0;
      m.owner_tid = 0;
      m.owner_start_time = 0;
      o.line().raise();
    }
    return true;
  });
}

// The answer holds beyond the lock for the calling thread, as ownership by a live thread ends only
// through its own release.
bool named_mutex::owned_by_caller() const {
  named_object& o = *impl_->obj;
  return locked(o, [&] {
    const mutex_state& m = o.blk->u.mtx;
    return m.owner_pid == static_cast<int32_t>(::getpid()) && m.owner_start_time == own_start_time() &&
           m.owner_tid == static_cast<int64_t>(::gettid());
  });
}

const std::string& named_mutex::name() const { return impl_->obj->name; }

}  // namespace plat::sync

/*
 * Serves time from one of two sources: the kernel's clocks, or a process-wide set of atomics while
 * a fake clock is installed. Ticks and the performance counter derive from monotonic_us(), so the
 * choice of source and the step-per-read mode are settled there for all of them. An explicit move
 * of the fake clock changes the atomics under the state mutex, releases it, then runs the
 * listeners and after them the watches. Sleeping threads hold such a watch, which wakes them to
 * check their deadline again. Calendar conversions work on a given real-time value through the C
 * library's struct tm.
 */
#include "platform/clock/clock.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::clock {
namespace {

// A change_watch's function. Its own lock is held while the function runs, so the watch's
// destructor (which clears `live` under that lock) cannot return during a call.
struct watch_entry {
  // Held during the call, so fn must not destroy its own watch: the destructor would lock this
  // mutex again on the same thread.
  std::mutex mu;
  bool live = true;
  std::function<void()> fn;
};

// State of the installed fake clock. The values are atomics so readers take no lock; the mutex
// serialises writers and the listener and watch tables. Watches outlive any one fake clock: a
// waiter registers without knowing which clock a test installed.
struct fake_state {
  std::atomic<bool> active{false};
  std::atomic<uint64_t> mono_us{0};
  std::atomic<int64_t> real_us{0};
  std::atomic<uint64_t> step_per_read_us{0};
  std::mutex mu;
  std::map<int, fake_clock::listener_t> listeners;
  std::map<int, std::shared_ptr<watch_entry>> watches;
  // Signalled under mu when a watch is added or removed; wait_for_waiters() sleeps on it.
  std::condition_variable watches_changed;
  // Shared by both tables and not reset by a new fake clock, so a listener id kept from an earlier
  // clock cannot match a later entry.
  int next_id = 1;
};

fake_state& fake() {
  static fake_state* s = new fake_state;  // never destroyed: clocks are read during exit
  return *s;
}

// Holds real readings only. Fake time never enters it, so a fake clock set far ahead does not hold
// the real clock there after its removal.
std::atomic<uint64_t> g_last_mono_us{0};

uint64_t raw_monotonic_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Copies the table under its lock and calls without it, so a watch function may itself read the
// table or register another watch.
void notify_watches() {
  std::vector<std::shared_ptr<watch_entry>> copy;
  {
    std::lock_guard<std::mutex> lock(fake().mu);
    for (auto& [id, w] : fake().watches) copy.push_back(w);
  }
  for (auto& w : copy) {
    std::lock_guard<std::mutex> lock(w->mu);
    // Covers a watch destroyed after the copy was taken: the shared pointer keeps the entry, but
    // what fn captured may be gone.
    if (w->live) w->fn();
  }
}

// Works on copies, so a listener may add or remove listeners while it runs; the change counts from
// the next move.
void notify_listeners() {
  std::vector<fake_clock::listener_t> copy;
  {
    std::lock_guard<std::mutex> lock(fake().mu);
    for (auto& [id, fn] : fake().listeners) copy.push_back(fn);
  }
  for (auto& fn : copy) fn();
  notify_watches();
}

// The milliseconds come from real_us because struct tm has no field below the second. The result
// is true in every case, so callers can return it directly.
bool fill(const std::tm& tm, int64_t real_us, long offset, local_time_t* out) {
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  int64_t ms = (real_us / 1000) % 1000;
  if (ms < 0) ms += 1000;
  out->millisecond = static_cast<int>(ms);
  out->day_of_week = tm.tm_wday;
  out->day_of_year = tm.tm_yday;
  out->utc_offset_s = offset;
  out->is_dst = tm.tm_isdst > 0;
  return true;
}

time_t seconds_of(int64_t real_us) {
  int64_t s = real_us / 1000000;
  // The remainder test leaves whole seconds alone: -1000000 stays -1, while -1500000 truncates to
  // -1 and becomes -2.
  if (real_us < 0 && real_us % 1000000 != 0) --s;  // floor, so -0.5 s is 1969-12-31 23:59:59
  return static_cast<time_t>(s);
}

}  // namespace

uint64_t monotonic_us() {
  if (fake().active.load(std::memory_order_acquire)) {
    const uint64_t step = fake().step_per_read_us.load();
    if (step == 0) return fake().mono_us.load();
    // One atomic move per read: each reader gets its own instant, none twice.
    const uint64_t now = fake().mono_us.fetch_add(step);
    fake().real_us.fetch_add(static_cast<int64_t>(step));
    return now;
  }
  uint64_t now = raw_monotonic_us();
  // Keep the largest value handed out, so no reader ever sees time step back.
  uint64_t last = g_last_mono_us.load(std::memory_order_relaxed);
  // A failed exchange reloads last, so the loop ends once this value is stored or another thread
  // has stored one at least as large. With now = 100 and a published 105, last becomes 105 and is
  // returned; after a successful store last still holds the older value and now is returned.
  while (now > last && !g_last_mono_us.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
  }
  return now > last ? now : last;
}

uint64_t tick_ms() { return monotonic_us() / 1000u; }

// The cast keeps the low 32 bits: 0x100000010 becomes 0x10.
uint32_t tick32_ms() { return static_cast<uint32_t>(tick_ms()); }

int64_t real_time_us() {
  if (fake().active.load(std::memory_order_acquire)) return fake().real_us.load();
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool to_local(int64_t real_us, local_time_t* out) {
  if (out == nullptr) return false;
  time_t t = seconds_of(real_us);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return false;
  return fill(tm, real_us, tm.tm_gmtoff, out);
}

bool to_local_tm(int64_t real_us, std::tm* out) {
  if (out == nullptr) return false;
  time_t t = seconds_of(real_us);
  return ::localtime_r(&t, out) != nullptr;
}

bool to_utc(int64_t real_us, local_time_t* out) {
  if (out == nullptr) return false;
  time_t t = seconds_of(real_us);
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) return false;
  return fill(tm, real_us, 0, out);
}

// Drops the milliseconds, which finish() adds back. The weekday and day of the year are carried
// along for formatting; timegm and mktime ignore them on input.
std::tm to_tm(const local_time_t& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_wday = t.day_of_week;
  tm.tm_yday = t.day_of_year;
  tm.tm_gmtoff = t.utc_offset_s;
  tm.tm_isdst = -1;
  return tm;
}

namespace {

bool finish(time_t secs, const local_time_t& t, int64_t* real_us) {
  // Keeps the multiplication within 64 bits and leaves a second to spare for a millisecond field
  // of 0-999. Out-of-range input leaves *real_us untouched.
  const int64_t limit = INT64_MAX / 1000000 - 1;
  if (secs > limit || secs < -limit) return false;
  *real_us = static_cast<int64_t>(secs) * 1000000 + static_cast<int64_t>(t.millisecond) * 1000;
  return true;
}

}  // namespace

bool from_utc(const local_time_t& t, int64_t* real_us) {
  if (real_us == nullptr) return false;
  std::tm tm = to_tm(t);
  tm.tm_isdst = 0;
  // -1 is also the valid result for 1969-12-31 23:59:59 UTC, so only errno tells it from a
  // failure, and it must be cleared first.
  errno = 0;
  const time_t secs = ::timegm(&tm);
  if (secs == static_cast<time_t>(-1) && errno != 0) return false;
  return finish(secs, t, real_us);
}

bool from_local(const local_time_t& t, int64_t* real_us, int daylight) {
  if (real_us == nullptr) return false;
  std::tm tm = to_tm(t);
  // Where autumn repeats an hour, 1 selects the daylight-time pass and 0 the standard-time one.
  tm.tm_isdst = daylight < 0 ? -1 : (daylight > 0 ? 1 : 0);
  errno = 0;
  const time_t secs = ::mktime(&tm);
  if (secs == static_cast<time_t>(-1) && errno != 0) return false;
  return finish(secs, t, real_us);
}

local_time_t local_now() {
  local_time_t lt;
  // If the conversion fails, the zero defaults are returned; month 0 occurs in no valid time.
  to_local(real_time_us(), &lt);
  return lt;
}

// 1601-01-01 to 1970-01-01 in 100-ns units.
constexpr uint64_t kFiletimeEpochOffset = 116444736000000000ULL;

uint64_t unix_us_to_filetime(int64_t real_us) {
  // The sum is signed so that times before 1970 work: -1 s gives 116444736000000000 - 10000000.
  return static_cast<uint64_t>(static_cast<int64_t>(kFiletimeEpochOffset) + real_us * 10);
}

int64_t filetime_to_unix_us(uint64_t filetime) {
  // The division drops what is below a microsecond: 15 units after 1970 give 1.
  return (static_cast<int64_t>(filetime) - static_cast<int64_t>(kFiletimeEpochOffset)) / 10;
}

namespace {
std::atomic<int64_t> g_perf_frequency{10000000};
}  // namespace

int64_t performance_frequency() { return g_perf_frequency.load(std::memory_order_relaxed); }

void set_performance_frequency_for_testing(int64_t frequency) {
  g_perf_frequency.store(frequency, std::memory_order_relaxed);
}

int64_t performance_counter() {
  const int64_t f = performance_frequency();
  // 128 bits because at 10 MHz the product outgrows 64 bits after about 21 days of uptime. 40000
  // us at that frequency give 400000 ticks.
  const unsigned __int128 us = monotonic_us();
  if (f <= 0) return static_cast<int64_t>(us);
  return static_cast<int64_t>(us * static_cast<unsigned __int128>(f) / 1000000u);
}

bool is_fake() { return fake().active.load(std::memory_order_acquire); }

fake_clock::fake_clock(uint64_t start_tick_ms, int64_t start_real_us) {
  bool was = fake().active.exchange(true);
  assert(!was && "only one plat::clock::fake_clock at a time");
  (void)was;
  fake().mono_us.store(start_tick_ms * 1000);
  fake().real_us.store(start_real_us);
  // A step set on an earlier fake clock must not carry over to this one.
  fake().step_per_read_us.store(0);
}

fake_clock::~fake_clock() {
  {
    std::lock_guard<std::mutex> lock(fake().mu);
    fake().listeners.clear();
  }
  // Must come before the watches run: a sleeper that still found the clock active would see the
  // old time and wait again, with no further change to wake it.
  fake().active.store(false, std::memory_order_release);
  // Waiters on the fake clock end their waits rather than wait for real time they never meant.
  notify_watches();
}

void fake_clock::advance_us(uint64_t us) {
  {
    std::lock_guard<std::mutex> lock(fake().mu);
    fake().mono_us.fetch_add(us);
    fake().real_us.fetch_add(static_cast<int64_t>(us));
  }
  notify_listeners();
}

void fake_clock::set_tick_ms(uint64_t tick) {
  {
    std::lock_guard<std::mutex> lock(fake().mu);
    // Signed, so a backward move takes real time back too: from 6500 ms to 5000 ms it is -1500000.
    int64_t delta = static_cast<int64_t>(tick * 1000) - static_cast<int64_t>(fake().mono_us.load());
    fake().mono_us.store(tick * 1000);
    fake().real_us.fetch_add(delta);
  }
  notify_listeners();
}

// Sleepers are woken here as well, but as ticks did not move they find their deadline unchanged
// and wait on.
void fake_clock::set_real_time_us(int64_t real_us) {
  {
    std::lock_guard<std::mutex> lock(fake().mu);
    fake().real_us.store(real_us);
  }
  notify_listeners();
}

uint64_t fake_clock::now_us() const { return fake().mono_us.load(); }

void fake_clock::set_step_per_read_us(uint64_t us) { fake().step_per_read_us.store(us); }

int fake_clock::add_listener(listener_t fn) {
  std::lock_guard<std::mutex> lock(fake().mu);
  int id = fake().next_id++;
  fake().listeners.emplace(id, std::move(fn));
  return id;
}

// Does not wait for a call in progress, as the end of a change_watch does.
void fake_clock::remove_listener(int id) {
  std::lock_guard<std::mutex> lock(fake().mu);
  fake().listeners.erase(id);
}

// sleep_us() computes its deadline before the watch is registered, so a counted sleeper's deadline
// is already fixed.
void fake_clock::wait_for_waiters(size_t n) const {
  std::unique_lock<std::mutex> lock(fake().mu);
  fake().watches_changed.wait(lock, [n] { return fake().watches.size() >= n; });
}

change_watch::change_watch(std::function<void()> fn) {
  auto entry = std::make_shared<watch_entry>();
  entry->fn = std::move(fn);
  std::lock_guard<std::mutex> lock(fake().mu);
  id_ = fake().next_id++;
  // From here another thread may call fn, even before the constructor returns, so whatever fn uses
  // must exist before the watch.
  fake().watches.emplace(id_, std::move(entry));
  fake().watches_changed.notify_all();
}

// The table lock is released before the entry's lock is taken, so a running watch function that
// needs the table can finish while this waits for it.
change_watch::~change_watch() {
  std::shared_ptr<watch_entry> entry;
  {
    std::lock_guard<std::mutex> lock(fake().mu);
    auto it = fake().watches.find(id_);
    entry = std::move(it->second);
    fake().watches.erase(it);
    fake().watches_changed.notify_all();
  }
  std::lock_guard<std::mutex> lock(entry->mu);
  entry->live = false;
}

void sleep_until_us(uint64_t deadline_us) {
  // The source is chosen once: a sleep begun on the real clock stays with the kernel even if a
  // fake clock is installed meanwhile.
  if (!is_fake()) {
    timespec ts{static_cast<time_t>(deadline_us / 1000000u),
                static_cast<long>(deadline_us % 1000000u) * 1000L};
    // Absolute on the same clock monotonic_us() reads, so an interrupted sleep resumes as is.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  // Declared after mu and cv and before the lock, because destruction runs in reverse: the lock
  // lets go of mu first, then the watch waits out a running call, which needs mu, while mu and cv
  // still exist.
  change_watch watch([&] {
    std::lock_guard<std::mutex> lock(mu);
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu);
  // Read under the lock the watch takes, so no change slips between the check and the wait.
  cv.wait(lock, [&] { return !is_fake() || monotonic_us() >= deadline_us; });
}

void sleep_us(uint64_t us) {
  // Returns before any clock read, so a zero sleep neither registers a watch nor uses up a step in
  // step-per-read mode.
  if (us == 0) return;
  sleep_until_us(monotonic_us() + us);
}

void sleep_ms(uint32_t ms) { sleep_us(static_cast<uint64_t>(ms) * 1000u); }

}  // namespace plat::clock

// plat::clock - ticks, real time and local time for the whole system.
//
// Every clock of the seam reads through here, and every one of them honours the test clock:
// while a plat::clock::fake_clock exists, ticks, monotonic time, real time and local time all
// come from it and move only when the test advances it. Nothing else in the tree may call
// clock_gettime, time() or localtime directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::clock {

// Milliseconds since an arbitrary start. Never steps back, also when read on several threads
// (the last value handed out is kept as an atomic maximum).
uint64_t tick_ms();

// The 32-bit form of tick_ms(): wraps after about 49.7 days, as a 32-bit tick counter does.
uint32_t tick32_ms();

// Microseconds since the same start as tick_ms(); never steps back.
uint64_t monotonic_us();

// Microseconds since 1970-01-01 00:00:00 UTC.
int64_t real_time_us();

struct local_time_t {
  int year = 0;         // e.g. 2021
  int month = 0;        // 1-12
  int day = 0;          // 1-31
  int hour = 0;         // 0-23
  int minute = 0;       // 0-59
  int second = 0;       // 0-60
  int millisecond = 0;  // 0-999
  int day_of_week = 0;  // 0 Sunday - 6 Saturday
  int day_of_year = 0;  // 0-365
  long utc_offset_s = 0;  // seconds east of UTC in effect at that moment
  bool is_dst = false;    // daylight-saving time in effect at that moment (local times)
};

// The local time (the process's TZ) of a real-time value; false for a value localtime cannot
// represent.
bool to_local(int64_t real_us, local_time_t* out);

// The local time now (fake clock honoured).
local_time_t local_now();

// The UTC calendar time of a real-time value.
bool to_utc(int64_t real_us, local_time_t* out);

// Calendar -> real time: the microseconds since 1970 of a calendar time given as UTC
// (from_utc, as timegm) or as the process's local time (from_local, as mktime with the
// daylight-saving state found by the C library: a time inside a spring-forward gap moves
// forward by the gap, an ambiguous one takes the first occurrence). Fields outside their range
// are normalised (month 13 is January of the next year, day 0 the last day of the month
// before); millisecond is added as given. False when the result cannot be represented.
bool from_utc(const local_time_t& t, int64_t* real_us);
// daylight: -1 unknown (the C library decides), 0 standard time, 1 daylight time.
bool from_local(const local_time_t& t, int64_t* real_us, int daylight = -1);

// The local time of a real-time value as the C library's struct tm, with the zone's daylight
// flag and abbreviation (for strftime's %Z); false when it cannot be represented.
bool to_local_tm(int64_t real_us, std::tm* out);

// The same fields as a struct tm (tm_year since 1900, tm_mon 0-11; tm_isdst -1, unknown).
std::tm to_tm(const local_time_t& t);

// Windows FILETIME (100-ns intervals since 1601-01-01 UTC) <-> Unix microseconds.
uint64_t unix_us_to_filetime(int64_t real_us);
int64_t filetime_to_unix_us(uint64_t filetime);

// The high-resolution performance counter (QueryPerformanceCounter/-Frequency): ticks of
// performance_frequency() per second over monotonic_us(), so the fake clock drives it too. The
// frequency is 10 MHz unless a test sets another one (0 included: a system whose frequency reads
// as 0; the counter then counts microseconds).
int64_t performance_counter();
int64_t performance_frequency();
void set_performance_frequency_for_testing(int64_t frequency);

// True while a fake_clock is installed.
bool is_fake();

// Sleeps on this clock: for real time normally; while a fake_clock is installed, until the test
// moves it past the deadline (or removes it). The deadline is taken when the call starts.
void sleep_ms(uint32_t ms);
void sleep_us(uint64_t us);
// The same up to an absolute monotonic_us() value; returns at once when it has passed.
void sleep_until_us(uint64_t deadline_us);

// The link of a waiter to the fake clock. While a watch exists, its function runs after every
// change of the fake clock and when the fake clock is removed, so a thread waiting for a
// deadline of this clock can re-check it. The function runs on the thread that changed the
// clock; the destructor waits for a call in progress, so the function may use the waiter's
// stack. Real time never calls it: a waiter on the real clock sets its own kernel time-out.
class change_watch {
 public:
  explicit change_watch(std::function<void()> fn);
  ~change_watch();
  change_watch(const change_watch&) = delete;
  change_watch& operator=(const change_watch&) = delete;

 private:
  int id_;
};

// The test clock. Constructing one makes it the source of every clock above for the whole
// process until it is destroyed; at most one exists at a time. Ticks and real time advance
// together. Listeners are called (outside the clock's lock) after every change, so that a
// thread waiting for a deadline can re-check it against the new time.
class fake_clock {
 public:
  // Default start: tick 1000 ms, real time 2021-03-07 09:05:07.042 UTC.
  explicit fake_clock(uint64_t start_tick_ms = 1000,
                      int64_t start_real_us = 1615107907042000LL);
  ~fake_clock();
  fake_clock(const fake_clock&) = delete;
  fake_clock& operator=(const fake_clock&) = delete;

  void advance_ms(uint64_t ms) { advance_us(ms * 1000); }
  void advance_us(uint64_t us);
  // Puts the tick at an absolute value (forward or back: tests of 32-bit wrap need it);
  // real time moves by the same amount.
  void set_tick_ms(uint64_t tick_ms);
  // Moves real time alone (a wall-clock change); ticks do not move.
  void set_real_time_us(int64_t real_us);

  uint64_t now_us() const;

  // Step-per-read mode (off by default: 0): every read of monotonic_us() (and so of tick_ms(),
  // tick32_ms() and performance_counter()) hands out the current time and then moves the clock
  // by `us`, real time with it, so code that times itself sees time pass without anything
  // sleeping. These moves call no listeners: a waiter sees them at its next check.
  void set_step_per_read_us(uint64_t us);

  using listener_t = std::function<void()>;
  int add_listener(listener_t fn);
  void remove_listener(int id);

  // Blocks until at least n change_watches exist (threads sleeping or waiting with a deadline
  // on this clock), so a test moves the clock only once its waiters have taken their deadline.
  void wait_for_waiters(size_t n) const;
};

}  // namespace plat::clock

PLAT_API_END

#include "tp/udp_backlog.h"

#include <algorithm>

#include "platform/clock/clock.h"

namespace tqn {

namespace {

constexpr uint64_t kReportEveryMs = 1000;

uint32_t clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

}  // namespace

uint32_t udp_backlog_t::held_bytes(const msg_db_t* data) {
  uint64_t n = 0;
  for (const msg_db_t* d = data; d; d = d->next()) n += d->capacity();
  return clamp32(n);
}

uint32_t udp_backlog_t::push(msg_db_t* data, socket_ctx_t* peer) {
  if (!data) return 0;
  m_items.push_back({data, socket_ctx_ptr(peer)});
  m_bytes += held_bytes(data);
  return trim();
}

bool udp_backlog_t::pop(entry_t* out) {
  if (m_items.empty()) return false;
  *out = std::move(m_items.front());
  m_items.pop_front();
  m_bytes -= held_bytes(out->data);
  publish();
  return true;
}

uint32_t udp_backlog_t::set_limits(const udp_backlog_limits_t& limits) {
  m_limit_datagrams.store(limits.datagrams, std::memory_order_relaxed);
  m_limit_bytes.store(limits.bytes, std::memory_order_relaxed);
  return trim();
}

void udp_backlog_t::clear() {
  // Released from a moved-out list: a release may not reach back into this one.
  std::deque<entry_t> gone;
  gone.swap(m_items);
  m_bytes = 0;
  publish();
  for (entry_t& e : gone) e.data->release();
}

uint32_t udp_backlog_t::trim() {
  const uint32_t max_datagrams = m_limit_datagrams.load(std::memory_order_relaxed);
  const uint32_t max_bytes = m_limit_bytes.load(std::memory_order_relaxed);
  uint32_t dropped = 0;
  while (!m_items.empty() && (m_items.size() > max_datagrams || m_bytes > max_bytes)) {
    entry_t& e = m_items.front();
    m_bytes -= held_bytes(e.data);
    e.data->release();
    m_items.pop_front();
    ++dropped;
  }
  if (dropped) m_dropped.fetch_add(dropped, std::memory_order_relaxed);
  publish();
  return dropped;
}

void udp_backlog_t::publish() {
  m_queued.store(clamp32(m_items.size()), std::memory_order_relaxed);
  m_queued_bytes.store(clamp32(m_bytes), std::memory_order_relaxed);
}

udp_backlog_state_t udp_backlog_t::state() const {
  udp_backlog_state_t s;
  s.limits.datagrams = m_limit_datagrams.load(std::memory_order_relaxed);
  s.limits.bytes = m_limit_bytes.load(std::memory_order_relaxed);
  s.queued = m_queued.load(std::memory_order_relaxed);
  s.queued_bytes = m_queued_bytes.load(std::memory_order_relaxed);
  s.dropped = m_dropped.load(std::memory_order_relaxed);
  return s;
}

bool drop_report_t::add(uint32_t n, uint32_t* since_last) {
  m_unreported += n;
  if (m_unreported == 0) return false;
  const uint64_t now = plat::clock::tick_ms();
  if (m_reported && now - m_last_ms < kReportEveryMs) return false;
  m_reported = true;
  m_last_ms = now;
  *since_last = m_unreported;
  m_unreported = 0;
  return true;
}

}  // namespace tqn

/*
 * Counts the packets of media streams and bandwidth bursts as they arrive, and turns the counts
 * into receive reports for the sender and status blocks for the local sink. on_media_packet()
 * filters audio duplicates, runs loss control, then passes the packet to account() and evaluate().
 * account() fills one report per stream or burst; when the report interval is over it closes,
 * sends and restarts the media reports together. evaluate() condenses several closed intervals
 * into a status block. PDUs from the sender end bursts and set the levels and retransmission
 * limits that the other methods read.
 */
#include "tp/qos_receiver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/paths/paths.h"
#include "tp/qos_override.h"
#include "util/log.h"
#include "util/start.h"
#include "util/thread/tick.h"

namespace tqn {

namespace {

constexpr uint8_t kInvalidControl = 224;  // controller id 7

// Saturates at 0xFFFFFFFF, so an oversized 64-bit total shows up as the maximum and not as a small
// wrapped number.
uint32_t clamp_u32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// now - then as a signed distance of the 32-bit tick.
int32_t signed_diff(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

}  // namespace

// ---- delay estimator --------------------------------------------------------------------------

int32_t receiver_report_t::delay_estimator_t::feed(uint32_t send_time, uint32_t arrival) {
  // Both values at zero mean that there is no earlier packet to compare with, so the first call
  // just stores its times.
  if (last_send == 0 && last_arrival == 0) {
    last_send = send_time;
    last_arrival = arrival;
    return output;
  }
  // Unsigned on purpose: an arrival that lies before the last one wraps to a huge gap and takes
  // the same reset as a pause of more than 10000 ticks.
  const uint32_t e = arrival - last_arrival;
  if (e > 10000) {
    reset();
    last_send = send_time;
    last_arrival = arrival;
    return output;
  }
  // Growth of the one-way delay since the last packet. Arrivals 20 apart for packets sent 10 apart
  // give 10; a negative value means that a queue is draining.
  const int32_t d = static_cast<int32_t>(e - (send_time - last_send));
  if (static_cast<uint32_t>(d) + 10000u > 20000u) {  // |d| > 10000, in unsigned arithmetic
    reset();
    return 0;
  }
  // The accumulator is kept in 1/1024 units and leaks 1/256 of the elapsed time, so clock drift
  // does not pile up as delay. With e = 20 and d = 10 it gains 10240 - 80 = 10160.
  accumulator += 1024 * int64_t{d} - (1024 * int64_t{e}) / 256;
  if (accumulator < 0) accumulator = 0;
  // Moves output an eighth of the way to the accumulated delay. An accumulator of 10160 is 9 whole
  // units, so output goes from 0 to 1. Integer division leaves it still while the difference is
  // below 8.
  output += static_cast<int32_t>((accumulator / 1024 - output) / 8);
  if (output < 0) output = 0;
  last_send = send_time;
  last_arrival = arrival;
  return output;
}

// ---- one report -------------------------------------------------------------------------------

receiver_report_t::receiver_report_t(uint8_t kind, uint8_t cid, uint8_t index, uint32_t now)
    : controller_id(cid), media_index(index) {
  // Must be set before restart(), which reads entry.kind to choose the base and puts it back after
  // clearing the entry.
  entry.kind = kind;
  restart(now, true);
}

// Begins a new interval. With restart_flag false the sequence state carries on: lowest becomes
// highest + 1, so packets lost across the boundary count in the new interval. With true the next
// packet in a space sets its numbers afresh. Jitter and the delay estimator survive both.
void receiver_report_t::restart(uint32_t now, bool restart_flag) {
  start = now;
  active = true;
  const uint8_t kind = entry.kind;
  entry.clear();
  entry.kind = kind;
  bytes = 0;
  delay_max = 0;
  for (space_t& s : spaces) {
    s.count = 0;
    // 1 means lost. A slot turns to 0 when its packet arrives, so gaps need no marking of their
    // own.
    std::memset(s.map, 1, sizeof s.map);
    s.lowest = static_cast<uint16_t>(s.highest + 1);
    s.offset = 0;
    if (restart_flag) s.first = true;
    s.base = kind == 1 ? 0 : static_cast<uint16_t>(s.highest + 1);
  }
  if (restart_flag) track_lowest = true;
}

// Counts one packet that is not a retransmission. Returns 255 when its number does not fit the map
// counted from base; account() then restarts the media reports. Sequence numbers run separately
// for protected and unprotected packets, while jitter and delay are taken over both.
int receiver_report_t::count_packet(uint32_t now, const qos_packet_header_t& h, uint16_t q) {
  // Until one space has seen a packet, last_arrival and last_send_time hold nothing to measure
  // against.
  if (spaces[0].first && spaces[1].first) {
    jitter = 0;
  } else {
    const int64_t arrival_gap = signed_diff(now, last_arrival);
    // The smaller of the two unsigned differences is the distance between the send times,
    // whichever packet was sent first and also across a wrap of the tick.
    const uint32_t a = h.send_time - last_send_time, b = last_send_time - h.send_time;
    const int64_t send_gap = std::min(a, b);
    const double d = static_cast<double>(std::llabs(arrival_gap - send_gap));
    // Running average with weight 1/8: jitter 8 and a deviation of 16 give 2 + 7 = 9.
    jitter = static_cast<float>(d / 8 + jitter * 7.0 / 8);
    delay_max = std::max(delay_max, delay.feed(h.send_time, now));
  }
  space_t& s = spaces[h.nack_protected() ? 1 : 0];
  ++s.count;
  if (s.first) {
    s.first = false;
    s.lowest = s.highest = s.base = q;
  } else {
    // Only the first interval after a full restart may move lowest down for a reordered packet.
    // Later intervals have a fixed start at the previous highest + 1.
    if (track_lowest && !seq_newer(q, s.lowest)) s.lowest = q;
    if (!seq_newer(s.highest, q)) s.highest = q;
  }
  // A number before base wraps in 16 bits: base 100 and q 98 give 65534, which is then held
  // against kMapSize like a jump ahead.
  s.offset = static_cast<uint16_t>(q - s.base);
  if (s.offset >= kMapSize) return 255;
  s.map[s.offset] = 0;
  last_arrival = now;
  last_send_time = h.send_time;
  return 0;
}

// Freezes the interval into entry and adds it to the sums that evaluate() reads. Must run before
// the report is sent, and restart() must follow, since it clears entry. The rate is in bits per
// second: 37500 bytes in 300 ms give 1000000.
void receiver_report_t::close(uint32_t now) {
  active = false;
  const bool burst = entry.kind == 1;
  // A burst lasts from its start to its last packet (none counted yet: 0).
  const int32_t burst_span = signed_diff(last_arrival, start);
  entry.duration = burst ? static_cast<uint32_t>(burst_span > 0 ? burst_span : 0) : now - start;
  uint64_t expected = 0;
  // Burst numbers start at 0, so highest + 1 packets were sent as far as can be seen. A media
  // space counts from lowest to highest, and one without packets has lowest just past highest and
  // adds nothing.
  if (burst) {
    expected = uint32_t{spaces[0].highest} + 1;
  } else {
    for (const space_t& s : spaces)
      if (!seq_newer(s.lowest, s.highest)) expected += static_cast<uint16_t>(s.highest - s.lowest) + 1u;
  }
  entry.expected = clamp_u32(expected);
  // 64 bits: bytes x 8000 overflows 32 bits above about 14 Mbit/s in a 300-ms interval.
  entry.received_rate = entry.duration ? clamp_u32(bytes * 8000 / entry.duration) : 0;
  entry.last_send_time = last_send_time;
  const int32_t idle = signed_diff(now, last_arrival);
  entry.idle = idle > 0 ? static_cast<uint32_t>(idle) : 0;
  entry.jitter = static_cast<uint32_t>(std::lround(jitter));
  entry.queue_delay = static_cast<uint32_t>(delay_max);

  const uint32_t o1 = spaces[0].offset, o2 = spaces[1].offset;
  // Skips the loss pattern when there is at most one map slot per space to look at, which leaves
  // lost at 0.
  if ((o1 != 0 || o2 != 0) && o1 + o2 < expected) {
    uint32_t bit = 0;
    auto walk = [&](const space_t& s, uint32_t o) {
      if (o == 0 || o >= kMapSize) return;
      // The first slot has no predecessor and is counted as if a received packet came before it.
      // If 100 was the last highest and 102 arrives first, map is 1, 0: pattern[1] and pattern[2]
      // become 1 and lost is 1.
      entry.pattern[s.map[0] ? 1 : 0] += 1;
      for (uint32_t i = 0; i < o; ++i) {
        const int from = s.map[i], to = s.map[i + 1];
        // received->received, received->lost, lost->received, lost->lost
        entry.pattern[from * 2 + to] += 1;
        if (from) entry.bitmap[(bit + i) / 8] |= static_cast<uint8_t>(0x80 >> ((bit + i) % 8));
      }
      // The last slot belongs to a received packet, so its bit stays 0 but still takes a place;
      // the second space follows directly behind. Ten bits make a bitmap_length of 2.
      bit += o + 1;
    };
    walk(spaces[0], o1);
    walk(spaces[1], o2);
    entry.span = static_cast<uint16_t>(bit);
    entry.bitmap_length = static_cast<uint16_t>(bit ? (bit - 1) / 8 + 1 : 0);
  }
  // Transitions that end in a lost slot, from received or from lost, add up to the number of lost
  // packets.
  entry.lost = uint32_t{entry.pattern[1]} + entry.pattern[3];

  agg.jitter += entry.jitter;
  agg.queue_delay += entry.queue_delay;
  agg.received_rate += entry.received_rate;
  agg.expected += entry.expected;
  agg.lost += entry.lost;
  ++agg.count;
  track_lowest = false;
  loss_window.add(entry.expected, entry.lost);
  agg.max_window_loss = std::max(agg.max_window_loss, loss_window.loss());
  agg.max_lost_after_lost = std::max<uint32_t>(agg.max_lost_after_lost, entry.pattern[3]);
  life_expected += entry.expected;
  life_lost += entry.lost;
}

// ---- receiver ---------------------------------------------------------------------------------

qos_receiver_t::qos_receiver_t(qos_receiver_sink_it* sink) : sink_(sink) {
  register_logger(kQosLogModule, "QOS", 31, nullptr, 0);
}

qos_receiver_t::~qos_receiver_t() = default;

// Without a sink, or when encoding yields nothing, the PDU is silently skipped. The encoded buffer
// goes to the sink and is not released here.
void qos_receiver_t::send_pdu(int kind, uint8_t media_index, pdu_base_t& pdu) {
  if (!sink_) return;
  msg_db_t* db = encode_pdu(pdu);
  if (!db) return;
  sink_->send_qos_data(kind, media_index, db);
}

void qos_receiver_t::send_nack(nack_t* nack) {
  if (nack) send_pdu(2, nack->media_index(), *nack);
}

int qos_receiver_t::on_command(uint8_t media_index, qos_command_block_t* block) {
  if (!block || media_index > kQosMaxMediaIndex) return -1;
  switch (block->code()) {
    case qos_cmd::report_interval: {
      if (!block->data() || block->length() < 4) return -1;
      uint32_t v = 0;
      // Copied bytewise because the block's data need not be aligned for a 32-bit read. Bytes
      // after the fourth are ignored.
      std::memcpy(&v, block->data(), 4);
      report_interval_ = v;
      return 0;
    }
    case qos_cmd::loss_confirmed: {
      qos_loss_congestion_confirm_notification_pdu_t pdu(media_index);
      send_pdu(1, media_index, pdu);
      return 0;
    }
    default: return -1;
  }
}

// Restarts the streams together so that the entries of one report cover the same span of time, and
// moves the report timer with them.
void qos_receiver_t::restart_media(uint32_t now, bool restart_flag) {
  for (auto& r : media_)
    if (r) r->restart(now, restart_flag);
  last_report_time_ = now;
}

void qos_receiver_t::send_media_report() {
  qos_recv_report_pdu_t pdu(kPduRecvReports);
  uint8_t n = 0, last_index = 0;
  for (uint8_t i = 0; i < kStreams; ++i) {
    const receiver_report_t* r = media_[i].get();
    // Streams that expected no packets are left out; if that applies to every stream, no report
    // goes out.
    if (!r || r->entry.expected == 0) continue;
    // The audio capability goes out once, ahead of the first report with audio in it.
    // reset_stream() arms it again.
    if (i == kQosMediaAudio && !capability_sent_[i]) {
      qos_receiver_capability_pdu_t cap(kQosMediaAudio, 1);
      send_pdu(1, kQosMediaAudio, cap);
      capability_sent_[i] = true;
    }
    pdu.add_entry(n++, qos_recv_report_pdu_t::kMarker, r->controller_id, r->media_index, r->entry);
    last_index = i;
  }
  if (n == 0) return;
  send_pdu(2, last_index, pdu);
}

int qos_receiver_t::account(uint32_t now, const qos_packet_header_t& h, uint32_t size) {
  const uint8_t index = h.media_index();
  if (index > kQosMaxMediaIndex || h.control >= kInvalidControl) return -1;
  if (h.in_burst()) {
    const uint8_t cid = h.controller_id();
    auto& r = burst_[cid];
    if (!r) r = std::make_unique<receiver_report_t>(1, cid, index, now);
    // The top bit tells one burst from the next, the lower 15 bits number the packets: 0x8003 is
    // packet 3 of generation 1. A changed bit starts a new burst even if the end of the old one
    // never arrived.
    const uint16_t g = h.sequence >> 15;
    if (!r->active) {
      if (g == r->generation) return 0;  // a packet of a closed burst
      r->generation = g;
      r->media_index = index;
      r->restart(now, true);
    } else if (g != r->generation) {
      r->generation = g;
      r->media_index = index;
      r->restart(now, true);
    }
    r->bytes += size;
    // Retransmissions add to the bytes, and so to the rate, but not to the sequence map: a
    // repaired loss is still reported as a loss.
    if (!h.retransmission()) r->count_packet(now, h, h.sequence & 0x7FFF);
    return h.padding() ? 1 : 0;
  }
  auto& r = media_[index];
  // A change of controller replaces the report object, and with it the sums, levels and history of
  // that stream.
  if (!r || r->controller_id != h.controller_id()) {
    r = std::make_unique<receiver_report_t>(0, h.controller_id(), index, now);
    restart_media(now, true);
  }
  r->bytes += size;
  // A number outside the map discards the running interval of the media streams unreported.
  if (!h.retransmission() && r->count_packet(now, h, h.sequence) != 0) restart_media(now, true);
  if (tick_diff(now, last_report_time_) >= report_interval_) {
    // The order matters: close() fills the entries, send_media_report() reads them, and the
    // restart clears them. The false flag keeps the sequence numbers running on.
    for (auto& m : media_)
      if (m) m->close(now);
    send_media_report();
    restart_media(now, false);
  }
  return 0;
}

loss_control_receiver_t* qos_receiver_t::loss_control_for(uint8_t index) {
  if (loss_[index]) return loss_[index].get();
  if (no_timer_[index]) return nullptr;
  auto lc = std::make_unique<loss_control_receiver_t>(this, index, max_nacks_[index]);
  if (lc->timer_result() != 0) {
    TQN_LOG_ERROR("qos_receiver_t::loss_control_for() no timer for the loss control of media index "
                  << static_cast<uint32_t>(index) << " (schedule result " << lc->timer_result()
                  << "): its packets are delivered as they come, this = " << this << "\n");
    // Remembered so that the timer is not tried again for each packet; reset_stream() clears it.
    no_timer_[index] = true;
    return nullptr;
  }
  loss_[index] = std::move(lc);
  return loss_[index].get();
}

int qos_receiver_t::on_media_packet(uint32_t now, const qos_packet_header_t& h, msg_db_t* packet, uint8_t* drop,
                                    uint32_t* count, msg_db_t*** array, uint32_t size) {
  uint8_t d = 0;
  uint32_t c = 0;
  msg_db_t** a = nullptr;
  if (drop) *drop = 0;
  if (count) *count = 0;
  if (array) *array = nullptr;
  const uint8_t index = h.media_index();
  if (index > kQosMaxMediaIndex || h.control >= kInvalidControl) return -1;
  bool duplicate = false;
  if (index == kQosMediaAudio && !h.nack_protected()) {
    // Remembers the last sequence per low byte; the first use of an entry is never a duplicate.
    uint16_t& last = audio_seq_[index][h.sequence & 0xFF];
    bool& seen = audio_seen_[h.sequence & 0xFF];
    // Finds a repeat as long as no other number with the same low byte came between: 0x0205
    // overwrites the entry of 0x0105. A duplicate gets drop code 255 and skips loss control, but
    // is still counted by account().
    if (seen && last == h.sequence) {
      duplicate = true;
      d = 255;
    } else {
      last = h.sequence;
      seen = true;
    }
  }
  if (!duplicate && (h.nack_protected() || (desktop_loss_control_ && index == kQosMediaDesktop))) {
    if (loss_control_receiver_t* lc = loss_control_for(index)) {
      if (nack_copies_[index] != 255) lc->set_copies(nack_copies_[index]);
      lc->set_timing(h.timing);
      // When loss control refuses the packet, it is neither accounted nor evaluated, and count and
      // array stay empty.
      if (!lc->on_packet(now, h.sequence, h.retransmission(), packet, &d, &c, &a)) {
        if (drop) *drop = 255;
        return 0;
      }
    }
  }
  if (drop) *drop = d;
  if (count) *count = c;
  if (array) *array = a;
  account(now, h, packet ? packet->total_length() : size);
  evaluate(now);
  return 0;
}

int qos_receiver_t::on_sender_pdu(uint32_t now, msg_db_t* data, uint32_t* count, msg_db_t*** array) {
  if (count) *count = 0;
  if (array) *array = nullptr;
  if (!data) return -1;
  // Read from a copy of the cursor: the owner's chain stays as it was given.
  msg_db_t* view = data->duplicate();
  if (!view) return -1;
  msg_db_reader_t reader(view);
  int result = 0;
  std::unique_ptr<pdu_base_t> pdu = read_qos_pdu(reader, &result);
  view->release();
  if (result != 0) return result;
  if (!pdu) return 0;
  switch (pdu->type()) {
    case kPduProbeEnd: {
      auto* p = static_cast<qos_probe_end_pdu_t*>(pdu.get());
      const uint8_t cid = p->controller_id();
      // An end for a burst that is unknown or already closed is ignored, so a repeated end sends
      // no second report.
      if (cid >= kStreams || !burst_[cid] || !burst_[cid]->active) break;
      receiver_report_t& r = *burst_[cid];
      r.close(now);
      // Bursts need a highest number of at least 3, that is four expected packets, to be reported.
      if (r.entry.expected > 3) {
        qos_recv_report_pdu_t single(kPduRecvReport);
        single.set_entry(r.controller_id, r.media_index, r.entry);
        send_pdu(1, r.media_index, single);
      }
      // The media streams start a fresh interval after the burst, without the counts gathered
      // while it ran.
      restart_media(now, true);
      break;
    }
    case kPduProbeDummyData: {
      auto* p = static_cast<qos_probe_dummy_data_pdu_t*>(pdu.get());
      uint8_t d = 0;
      uint32_t c = 0;
      msg_db_t** a = nullptr;
      on_media_packet(now, p->packet_header(), nullptr, &d, &c, &a, p->padding_length());
      // The padding is never delivered; real packets that loss control released behind it are.
      if (count) *count = c;
      if (array) *array = a;
      break;
    }
    case kPduNetworkInfo: {
      auto* p = static_cast<qos_network_info_pdu_t*>(pdu.get());
      // Takes the minimum over the listed entries, including those of streams without a report
      // here. An empty list leaves 255.
      uint8_t lowest = 255;
      for (uint8_t i = 0; i < p->count(); ++i) {
        const auto& e = p->entry(i);
        lowest = std::min(lowest, e.level);
        if (e.media_index >= kStreams || !media_[e.media_index]) continue;
        receiver_report_t& r = *media_[e.media_index];
        r.net_rate = e.rate;
        r.net_rtt = e.rtt;
        r.net_level = e.level;
        r.bw_level = p->bw_level(e.media_index);
      }
      minimum_level_ = lowest;
      break;
    }
    case kPduRetransInfo: {
      auto* p = static_cast<qos_retrans_info_pdu_t*>(pdu.get());
      const uint8_t m = p->max_nacks(), index = p->media_index();
      // A limit above 10 rejects the whole PDU. Accepted values are stored for a loss control
      // created later; an existing one is updated only if m is above 0.
      if (m > 10 || index >= kStreams) break;
      const uint8_t c = p->max_ack_num();
      max_nacks_[index] = m;
      nack_copies_[index] = c;
      if (m > 0 && loss_[index]) {
        loss_[index]->set_max_nacks(m);
        loss_[index]->set_copies(c);
      }
      break;
    }
    case kPduConfirmRequest: {
      auto* p = static_cast<qos_loss_congestion_confirm_request_pdu_t*>(pdu.get());
      if (!sink_) break;
      qos_command_block_t* block = qos_command_block_t::create(qos_cmd::confirm_request, 0, nullptr);
      sink_->on_qos_command(p->media_index(), block);
      block->release();
      break;
    }
    default: break;  // 52 monitor lines and the rest: read and dropped
  }
  return 0;
}

// Runs on accounted packets, not on a timer, so nothing is published while no packets come in. The
// first call only starts the clock.
void qos_receiver_t::evaluate(uint32_t now) {
  if (!level_started_) {
    level_started_ = true;
    level_timer_ = now;
    return;
  }
  if (tick_diff(now, level_timer_) <= kEvaluationMs) return;
  level_timer_ = now;
  for (uint8_t i = 0; i < kStreams; ++i) {
    receiver_report_t* r = media_[i].get();
    if (!r) continue;
    auto& g = r->agg;
    uint32_t loss = 0, avg_jitter = 0, avg_delay = 0, avg_rate = 0;
    if (g.count != 0) {
      // Loss in thousandths: 3 lost of 60 expected give 50.
      loss = g.expected ? clamp_u32(g.lost * 1000 / g.expected) : 0;
      avg_jitter = clamp_u32(g.jitter / g.count);
      avg_delay = clamp_u32(g.queue_delay / g.count);
      avg_rate = clamp_u32(g.received_rate / g.count);
      if (loss > 500 || avg_delay > 5000) {
        // Heavy loss or delay overrides the level announced by the sender until the next network
        // info PDU sets it again.
        r->net_level = 0;
        minimum_level_ = 0;
      }
    }
    if (history_off_[i] != 255) {
      if (loss <= 300) {
        r->history.clear();
        r->history_weight = 0;
      } else {
        // Bad rounds weigh 1 to 3 and append loss / 100: a loss of 450 adds "4" and weight 1, 750
        // adds "7" and weight 3. Two rounds at 750 reach 6, and the history is emptied below. A
        // round at 300 or less empties it at once.
        r->history_weight += loss > 700 ? 3 : loss > 500 ? 2 : 1;
        r->history += std::to_string(loss / 100);
      }
    }
    uint8_t* b = r->status_block;
    // Bytes that are not written below, such as 3 and 36 to 51, go out as zero. The multi-byte
    // values are in host byte order.
    std::memset(b, 0, sizeof r->status_block);
    b[0] = minimum_level_;
    b[1] = r->net_level;
    b[2] = r->bw_level;
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); };
    const uint16_t lal = static_cast<uint16_t>(std::min<uint32_t>(g.max_lost_after_lost, 0xFFFF));
    put32(4, r->net_rate);
    put32(8, loss);
    put32(12, g.max_window_loss);
    std::memcpy(b + 16, &lal, 2);
    put32(20, r->net_rtt);
    put32(24, avg_jitter);
    put32(28, avg_delay);
    put32(32, avg_rate);
    put32(52, clamp_u32(r->life_expected));
    put32(56, clamp_u32(r->life_lost));
    if (sink_) {
      qos_command_block_t* block = qos_command_block_t::create(qos_cmd::network_status, sizeof r->status_block, b);
      // r and g are used again after this call, so the sink must not reset this stream from within
      // it.
      sink_->on_qos_command(i, block);
      block->release();
    }
    if (r->history_weight > 5) {
      r->history.clear();
      r->history_weight = 0;
    }
    g = receiver_report_t::aggregate_t{};
  }
  apply_remote_qos_override();
}

void qos_receiver_t::reset_stream(uint8_t media_index, bool desktop_loss_control, uint8_t history_off) {
  // Applies to the whole receiver, and therefore takes effect even when media_index is out of
  // range.
  desktop_loss_control_ = desktop_loss_control;
  if (media_index >= kStreams) return;
  media_[media_index].reset();
  loss_[media_index].reset();
  no_timer_[media_index] = false;
  capability_sent_[media_index] = false;
  history_off_[media_index] = history_off;
}

void qos_receiver_t::clear_history(uint8_t media_index, int code) {
  if (media_index >= kStreams || !media_[media_index] || (code != 0 && code != 510)) return;
  media_[media_index]->history.clear();
  media_[media_index]->history_weight = 0;
}

// ---- diagnostic override ----------------------------------------------------------------------

namespace {

std::mutex g_override_mu;
// Last value sent per media index, shared by the receivers of the process. It starts at 0, so a 0
// in the file is sent only after some other value was.
uint32_t g_override_sent[qos_receiver_t::kStreams] = {};

}  // namespace

std::string remote_qos_override_path() { return plat::paths::join(plat::paths::app_data_root(), "orva", "remote_qos.ini"); }

void reset_remote_qos_override_for_testing() {
  std::lock_guard<std::mutex> hold(g_override_mu);
  std::fill(std::begin(g_override_sent), std::end(g_override_sent), 0u);
}

// Reads the file at the end of each evaluation but sends a value only when it differs from the
// last one. The lock is dropped before send_pdu(), so the sink is not called while it is held.
void qos_receiver_t::apply_remote_qos_override() {
  uint8_t index = 0;
  uint32_t value = 0;
  if (!read_qos_override_file(remote_qos_override_path(), &index, &value)) return;
  {
    std::lock_guard<std::mutex> hold(g_override_mu);
    if (g_override_sent[index] == value) return;
    g_override_sent[index] = value;
  }
  qos_set_remote_bw_pdu_t pdu(index, value);
  send_pdu(1, index, pdu);
}

// ---- creation ---------------------------------------------------------------------------------

int create_qos_receiver(qos_receiver_sink_it* sink, qos_receiver_it** out) {
  if (!out) return 2;
  *out = new qos_receiver_t(sink);
  return 0;
}

int destroy_qos_receiver(qos_receiver_it* receiver) {
  delete receiver;
  return 0;
}

}  // namespace tqn

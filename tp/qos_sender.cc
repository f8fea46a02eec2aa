/*
 * Routes a media owner's commands and packets to per-index entities, and feeds the receiver's PDUs
 * back into them. The slots in entities_ can hold the same shared_ entity at several indexes, so
 * code that deletes or loops over them has to allow for repeats. Commands add, replace or adjust
 * media; send_media passes a packet on and then drives the periodic tick. Incoming reports are
 * split by controller id: 0 goes to the shared entity, another id to the entity at that index. A
 * desktop share can borrow part of the shared rate, which must be given back before its entity
 * goes away.
 */
#include "tp/qos_sender.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/paths/paths.h"
#include "tp/qos_override.h"
#include "util/log.h"
#include "util/start.h"
#include "util/text_stream.h"

namespace tqn {

// ---- creation ------------------------------------------------------------------------------------

qos_sender_t::qos_sender_t(qos_sender_sink_it* sink) : sink_(sink) { register_logger(kQosLogModule, "QOS", 31, nullptr, 0); }

qos_sender_t::~qos_sender_t() {
  // The shared entity stands at several indexes: it is deleted once.
  for (uint8_t i = 0; i < 7; ++i) {
    if (entities_[i] && entities_[i] != shared_) delete entities_[i];
    entities_[i] = nullptr;
  }
  // The shared entity can outlive its last media, because delete_entity_at only takes the media
  // out of it, so it is deleted here even when no slot points to it.
  delete shared_;
  shared_ = nullptr;
}

int create_qos_sender(qos_sender_sink_it* sink, qos_sender_it** out) {
  if (!out) return 2;
  *out = new (std::nothrow) qos_sender_t(sink);
  return 0;
}

int qos_sender_t::send_pdu(int kind, uint8_t media_index, pdu_base_t& pdu) {
  if (!sink_) return -1;
  msg_db_t* db = encode_pdu(pdu);
  if (!db) return -1;
  // The sink takes the chain, so db is not touched after this call. Any non-zero answer becomes
  // -1.
  return sink_->send_qos_data(kind, media_index, db) == 0 ? 0 : -1;
}

void qos_sender_t::apply_scene_limits(qos_entity_t& e) const {
  if (e.scene() == 3) {
    // In scene 3 both limits get the same value, chosen by controller: 1048576 for controllers 0
    // and 2, 921600 for the others.
    const uint32_t limit = e.controller_id() == 0 || e.controller_id() == 2 ? 1048576 : 921600;
    e.estimator().set_limits(limit, limit);
  } else {
    e.estimator().set_limits(20971520, high_bandwidth_ ? 6291456 : 3145728);
  }
}

// ---- media -------------------------------------------------------------------------------------------

void qos_sender_t::delete_entity_at(uint8_t index) {
  qos_entity_t* e = entities_[index];
  // The slot is emptied in either case, but a shared entity only loses this media and keeps
  // serving its other indexes.
  entities_[index] = nullptr;
  if (!e) return;
  if (e == shared_) {
    e->remove_media(index);
  } else {
    delete e;
  }
}

int qos_sender_t::add_media(uint8_t index, const qos_media_desc_t& desc) {
  const uint32_t kind = desc.kind();
  // Checked before the old entity is deleted, so a description with a bad kind leaves the present
  // media in place.
  if (kind > 2) return -1;
  const bool replaced = entities_[index] != nullptr;
  if (replaced) delete_entity_at(index);
  qos_entity_t* e;
  if (kind == 0) {
    // The shared entity is made at the first kind 0 media and reused afterwards. Its controller id
    // is 0, while an entity of its own takes its index as id; on_report_pdu relies on this to
    // match reports.
    if (!shared_) shared_ = new qos_entity_t(this, 0, 0);
    e = shared_;
  } else {
    e = new qos_entity_t(this, index, static_cast<uint8_t>(kind));
  }
  // Must be stored before send_retrans_info, which looks the entity up by index and sends nothing
  // when the slot is empty.
  entities_[index] = e;
  e->add_media(index, desc, sink_);
  if (replaced) e->rebuild_estimator();
  send_retrans_info(index, desc.max_nacks());
  return 0;
}

int qos_sender_t::remove_media(uint8_t index) {
  qos_entity_t* e = entities_[index];
  if (!e) return -1;
  // Has to run while the desktop entity still exists: restore_shared_rate reads its target rate
  // and gives up when the slot is empty.
  if (index == kQosMediaDesktop && saved_shared_rate_) restore_shared_rate();
  e->set_active(index, false);
  delete_entity_at(index);
  return 0;
}

int qos_sender_t::update_media(uint8_t index, const qos_media_desc_t& desc) {
  qos_entity_t* e = entities_[index];
  if (!e) return -1;
  qos_app_info_t* rec = e->media(index);
  // A new kind means a different sort of entity, so the media is removed and added again instead
  // of being changed in place. The same happens when the entity has no record for the index.
  if (!rec || rec->desc.kind() != desc.kind()) {
    remove_media(index);
    return add_media(index, desc);
  }
  if (index == kQosMediaDesktop && desc.high_quality() != e->desktop_high_quality()) {
    e->set_desktop_flags(desc.high_quality(), desc.extra_high_quality());
    if (!feedback_) e->reset(index, false);
  } else {
    e->rebuild_estimator();
  }
  rec->desc = desc;
  send_retrans_info(index, desc.max_nacks());
  return 0;
}

void qos_sender_t::send_retrans_info(uint8_t index, uint8_t max_nacks) {
  qos_entity_t* e = entity(index);
  if (!e) return;
  // The local record keeps the same number that the receiver is told.
  if (qos_app_info_t* rec = e->media(index)) rec->max_nacks = max_nacks;
  qos_retrans_info_pdu_t pdu(index, max_nacks);
  send_pdu(1, index, pdu);
}

void qos_sender_t::desktop_split() {
  qos_entity_t* d = entity(kQosMediaDesktop);
  if (!d || d == shared_ || d->kind() != 2 || !shared_ || !shared_->media(kQosMediaVideo)) return;
  const uint32_t b = shared_->estimator().target_rate();
  // Only rates from 524289 to 2047999 are split. The saved rate is therefore never 0, which lets 0
  // mean that no split is in force.
  if (b < 524289 || b > 2047999) return;
  saved_shared_rate_ = b;
  // Two fifths go to the desktop and half stays with the shared entity: of 1000000, the desktop
  // gets 400000 and the shared entity 500000.
  d->estimator().set_target_rate(std::max<uint32_t>(static_cast<uint32_t>(uint64_t{b} * 2 / 5), 65536));
  shared_->estimator().set_target_rate(b / 2);
  // The shared entity is held to three fifths of its peak, but not below 65536: a peak of 1500000
  // gives 900000, one of 100000 gives 65536. The product is taken in 64 bits so that a high peak
  // cannot overflow.
  const uint32_t limit =
      std::max<uint32_t>(static_cast<uint32_t>(uint64_t{shared_->estimator().peak_rate()} * 3 / 5), 65536);
  shared_->estimator().set_limits(limit, limit);
}

void qos_sender_t::restore_shared_rate() {
  qos_entity_t* d = entity(kQosMediaDesktop);
  if (!saved_shared_rate_ || !d || d == shared_ || d->kind() != 2 || !shared_) return;
  // The shared entity gets back what both now use together, but no more than it had before the
  // split. With 1000000 saved, rates of 300000 and 450000 give 750000, while 500000 and 700000
  // give 1000000.
  const uint64_t sum = uint64_t{d->estimator().target_rate()} + shared_->estimator().target_rate();
  shared_->estimator().set_target_rate(static_cast<uint32_t>(std::min<uint64_t>(saved_shared_rate_, sum)));
  // Replaces the reduced limits that desktop_split set.
  apply_scene_limits(*shared_);
  // Marks the split as over, so removing the desktop after deactivating it does not restore a
  // second time.
  saved_shared_rate_ = 0;
}

// ---- qos_sender_it -----------------------------------------------------------------------------------

int qos_sender_t::on_command(uint8_t index, qos_command_block_t* block) {
  if (!block || index > kQosMaxMediaIndex) return -1;
  const uint8_t* data = static_cast<const uint8_t*>(block->data());
  // A block without data counts as length 0, so the length checks below also keep data from being
  // read when it is null.
  const uint32_t length = data ? block->length() : 0;
  // Copies the bytes in native order, whatever their alignment. It checks no bounds: the caller
  // must have checked length first.
  auto u32_at = [&](uint32_t off) {
    uint32_t v = 0;
    std::memcpy(&v, data + off, 4);
    return v;
  };
  auto desc_of = [&](qos_media_desc_t* d) {
    if (length < qos_media_desc_t::kSize) return false;
    std::memcpy(d->bytes, data, qos_media_desc_t::kSize);
    return true;
  };
  qos_entity_t* e = entity(index);
  switch (block->code()) {
    case qos_sender_cmd::add_media: {
      qos_media_desc_t d;
      return desc_of(&d) ? add_media(index, d) : -1;
    }
    case qos_sender_cmd::remove_media: return remove_media(index);
    case qos_sender_cmd::rate_range: {
      if (!e || length < 8 || !e->media(index)) return -1;
      // Both ends of the range are raised by 6 percent: 1000000 to 2000000 becomes 1060000 to
      // 2120000.
      const uint32_t lo = static_cast<uint32_t>(uint64_t{u32_at(0)} * 106 / 100);
      const uint32_t hi = static_cast<uint32_t>(uint64_t{u32_at(4)} * 106 / 100);
      qos_app_info_t* rec = e->media(index);
      // The record is compared with the raised values, not the ones in the block; an unchanged
      // range causes no new allocation.
      if (rec->minimum != lo || rec->maximum != hi) {
        e->set_rate_range(index, lo, hi);
        e->allocate();
      }
      return 0;
    }
    case qos_sender_cmd::app_limited: {
      if (!e || length < 4) return -1;
      e->set_app_limited(index, u32_at(0));
      return 0;
    }
    case qos_sender_cmd::activate: {
      if (!e) return -1;
      e->set_active(index, true);
      e->allocate();
      if (index == kQosMediaDesktop) desktop_split();
      return 0;
    }
    case qos_sender_cmd::deactivate: {
      if (!e) return -1;
      e->set_active(index, false);
      e->allocate();
      if (index == kQosMediaDesktop) restore_shared_rate();
      return 0;
    }
    case qos_sender_cmd::update_media: {
      qos_media_desc_t d;
      return desc_of(&d) ? update_media(index, d) : -1;
    }
    case qos_cmd::save_shared_rate:
      // saved_audio_rate_ holds the shared entity's target rate, or 0 when that entity has no
      // video. With 0 saved, restore_shared_rate changes nothing, as no rate is below 0.
      saved_audio_rate_ = shared_ && shared_->media(kQosMediaVideo) ? shared_->estimator().target_rate() : 0;
      return 0;
    case qos_cmd::restore_shared_rate:
      // Only ever raises the rate, and only from 524287 or less. With 2000000 saved, a rate of
      // 300000 goes to 1048576, while 600000 is left alone.
      if (shared_ && shared_->media(kQosMediaVideo) && shared_->estimator().target_rate() <= 524287 &&
          shared_->estimator().target_rate() < saved_audio_rate_)
        shared_->estimator().set_target_rate(std::min<uint32_t>(saved_audio_rate_, 1048576));
      return 0;
    case qos_cmd::loss_confirmed:
      if (!shared_) return -1;
      shared_->estimator().set_confirmed(true);
      return 0;
    case qos_cmd::video_max_nacks:
      if (length < 1) return -1;
      // Applies to video whatever index the command came with, as does option 6.
      send_retrans_info(kQosMediaVideo, data[0]);
      return 0;
    default: return -1;
  }
}

int qos_sender_t::set_transport(uint8_t index, qos_sender_transport* transport, bool feedback) {
  qos_entity_t* e = entity(index);
  if (!e) return -1;
  // The transport belongs to one index, but feedback_ is one flag for the whole sender: the latest
  // call decides whether tick sends network information.
  feedback_ = feedback;
  e->set_transport(index, transport, feedback);
  return 0;
}

int qos_sender_t::reset_media(int flag, uint8_t index) {
  qos_entity_t* e = entity(index);
  if (!e) return -1;
  // Any other flag is accepted and changes nothing.
  if (flag == 0) e->reset(index, true);
  return 0;
}

int qos_sender_t::set_scene(uint8_t index, uint8_t scene, uint8_t type) {
  qos_entity_t* e = entity(index);
  if (!e) return -1;
  e->set_scene(scene, type);
  return 0;
}

int qos_sender_t::set_option(int type, const void* data, uint32_t length) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  // Leaves *out untouched when the data is missing or shorter than 4 bytes, so a refused option
  // keeps its old value.
  auto u32 = [&](uint32_t* out) {
    if (!d || length < 4) return false;
    std::memcpy(out, d, 4);
    return true;
  };
  uint32_t v = 0;
  switch (type) {
    case 0:
      if (!d || length < 16) return -1;
      std::memcpy(&session_id_.first, d, 8);
      std::memcpy(&session_id_.second, d + 8, 8);
      return 0;
    case 1: return u32(&sender_id_) ? 0 : -1;
    case 2:
      if (!u32(&v)) return -1;
      high_bandwidth_ = v != 0;
      for (uint8_t i = 0; i < 7; ++i)
        if (entities_[i]) apply_scene_limits(*entities_[i]);
      return 0;
    case 3: return 0;
    case 4: return u32(&initial_rate_) ? 0 : -1;
    case 5: return u32(&min_rate_) ? 0 : -1;
    case 6:
      if (!d || length < 1) return -1;
      send_retrans_info(kQosMediaVideo, d[0]);
      return 0;
    case 7:
      if (!u32(&v)) return -1;
      // Setting the same cap again does not disturb the shared estimator.
      if (v != rate_cap_) {
        rate_cap_ = v;
        if (shared_) shared_->rebuild_estimator();
      }
      return 0;
    default: return -1;
  }
}

int qos_sender_t::clear_history(uint8_t index, int code) {
  qos_entity_t* e = entity(index);
  if (!e || (code != 0 && code != 510)) return 0;
  if (qos_app_info_t* rec = e->media(index)) {
    // The digits and their weight describe the same history, so they are cleared together.
    rec->history.clear();
    rec->history_weight = 0;
  }
  return 0;
}

int qos_sender_t::send_media(uint8_t index, uint8_t timing, uint32_t now, msg_db_t* packet, uint32_t size,
                             bool protect) {
  qos_entity_t* e = entity(index);
  if (!e) return -1;
  const int r = e->send_media(index, timing, now, packet, size, protect);
  // Not reached for an index without an entity, so such calls do not drive the periodic work.
  tick(now);
  return r;
}

// ---- receiver PDUs -----------------------------------------------------------------------------------

int qos_sender_t::on_report_pdu(uint32_t now, const qos_recv_report_pdu_t& pdu, bool refused) {
  cc_report_list_t shared_list;
  uint8_t first_shared = 0;
  for (uint8_t i = 0; i < pdu.count(); ++i) {
    const uint8_t index = pdu.media_index(i), id = pdu.controller_id(i);
    const qos_report_entry_t& r = pdu.entry(i);
    // A bad entry ends the whole list. Own-controller entries before it have already been handled,
    // but the shared ones gathered so far are dropped.
    if (index > kQosMaxMediaIndex || id > kQosMaxMediaIndex || r.bitmap_length > 1399 || r.span > 9999) return -1;
    cc_report_entry_t e;
    e.media_index = index;
    e.received_rate = r.received_rate;
    e.expected = r.expected;
    e.lost = r.lost;
    e.queue_delay = r.queue_delay;
    e.jitter = r.jitter;
    // Round trip is the time since the echoed send time, less the receiver's idle time: now 10500,
    // sent 10000 and idle 380 give 120. Signed 64-bit arithmetic lets a negative result show, and
    // anything below 1 becomes 1.
    const int64_t rtt = int64_t{now} - r.last_send_time - r.idle;
    e.rtt = rtt < 1 ? 1 : static_cast<uint32_t>(std::min<int64_t>(rtt, 0xFFFFFFFF));
    for (int k = 0; k < 4; ++k) e.pattern[k] = r.pattern[k];
    e.bitmap_length = r.bitmap_length;
    e.span = r.span;
    if (id == 0) {
      // Shared entries are collected and handed over in one call after the loop, so their
      // controller sees all its media together. The first index is kept to address a confirmation
      // request.
      if (shared_list.entries.empty()) first_shared = index;
      shared_list.entries.push_back(e);
      shared_list.duration = r.duration;
    } else if (id == index && entities_[index]) {
      // An entity with its own controller gets its entry at once, as a list of one, and is not
      // asked about confirmation.
      cc_report_list_t one;
      one.duration = r.duration;
      one.entries.push_back(e);
      entities_[index]->on_report_list(now, one, nullptr);
    }
  }
  if (refused) return -1;
  if (!shared_list.entries.empty() && shared_) {
    bool confirm = false;
    shared_->on_report_list(now, shared_list, &confirm);
    if (confirm) {
      qos_loss_congestion_confirm_request_pdu_t req(first_shared);
      send_pdu(1, first_shared, req);
    }
  }
  return 0;
}

int qos_sender_t::on_receiver_pdu(uint32_t now, msg_db_t* data) {
  if (!data) return -1;
  msg_db_reader_t r(data);
  int result = 0;
  std::unique_ptr<pdu_base_t> pdu = read_qos_pdu(r, &result);
  if (result != 0) {
    // A report list is taken entry by entry: the entries before the first bad one have had their
    // own-controller processing when the list is refused.
    if (pdu && pdu->type() == kPduRecvReports) on_report_pdu(now, *static_cast<qos_recv_report_pdu_t*>(pdu.get()), true);
    return result < 0 ? result : -1;
  }
  if (!pdu) return 0;
  switch (pdu->type()) {
    case kPduNack: {
      auto* n = static_cast<nack_t*>(pdu.get());
      if (qos_entity_t* e = entity(n->media_index())) e->on_nack(n->media_index(), n, now);
      return 0;
    }
    case kPduRecvReports:
    case kPduRecvReport: {
      auto* rp = static_cast<qos_recv_report_pdu_t*>(pdu.get());
      // The count is checked before entry 0 is read below.
      if (rp->count() < 1 || rp->count() > 6) return -1;
      if (rp->type() == kPduRecvReports) return on_report_pdu(now, *rp, false);
      const uint8_t id = rp->controller_id(0);
      if (id > kQosMaxMediaIndex) return -1;
      // A single report is matched by controller id, not by media index, and id 0 stands for the
      // shared entity.
      qos_entity_t* e = id == 0 ? shared_ : entity(id);
      if (e) e->on_probe_report(now, rp->entry(0));
      return 0;
    }
    case kPduSetRemoteBw: {
      auto* p = static_cast<qos_set_remote_bw_pdu_t*>(pdu.get());
      const uint8_t i = p->media_index();
      if (i >= 1 && i <= kQosMaxMediaIndex && entities_[i]) entities_[i]->estimator().set_remote_cap(p->bandwidth());
      return 0;
    }
    case kPduReceiverCapability: {
      auto* p = static_cast<qos_receiver_capability_pdu_t*>(pdu.get());
      if (p->media_index() == kQosMediaAudio && entities_[kQosMediaAudio])
        entities_[kQosMediaAudio]->enable_redundancy(p->redundancy() & 1);
      return 0;
    }
    case kPduConfirmNotification:
      // Same effect as the loss_confirmed command, but without a shared entity the answer is still
      // 0.
      if (shared_) shared_->estimator().set_confirmed(true);
      return 0;
    default: return 0;
  }
}

// ---- the 5-s tick ------------------------------------------------------------------------------------

void qos_sender_t::tick(uint32_t now) {
  // The first call only sets the starting times. A flag is used because 0 is a possible clock
  // value.
  if (!tick_started_) {
    tick_started_ = true;
    last_tick_ = last_log_ = now;
    return;
  }
  // Unsigned subtraction stays right when the clock wraps: from 4294966296 to 4000 is 5000.
  if (now - last_tick_ < kTickMs) return;
  // Counting restarts from now, so a pause of 20 s is followed by one tick, not four.
  last_tick_ = now;
  apply_local_qos_override();
  // 1.
  uint8_t min_level = 255;
  // All indexes are ticked before any level history is updated, because the third step needs the
  // minimum over all of them. It stays 255 when there is no entity.
  for (uint8_t i = 0; i < 7; ++i)
    if (entities_[i]) min_level = std::min(min_level, entities_[i]->network_tick(i, now));
  // 2.
  if (now - last_log_ > kLogMs) {
    last_log_ = now;
    char buf[1024];
    text_stream_t s(buf, sizeof buf);
    s << session_id_ << ",COMMAND_CENTER_UPLINK," << sender_id_;
    uint32_t groups = 0;
    for (uint8_t i = 0; i < 7; ++i)
      if (entities_[i] && entities_[i]->write_center_group(i, s)) ++groups;
    if (groups) {
      // The count covers the three leading values and 13 per group, so two groups give 29. Seven
      // groups give 94, which still fits in a byte.
      qos_monitor_pdu_t pdu(static_cast<uint8_t>(13 * groups + 3), s.c_str());
      send_pdu(0, kQosMediaAudio, pdu);
    }
  }
  // 3.
  for (uint8_t i = 0; i < 7; ++i)
    if (entities_[i]) entities_[i]->update_level_history(i, min_level);
  // 4.
  if (feedback_) {
    qos_network_info_pdu_t info;
    uint8_t highest = 0;
    for (uint8_t i = 0; i < 7; ++i) {
      qos_entity_t* e = entities_[i];
      if (!e) continue;
      // Set before the activity check, so the PDU is sent under the highest index that has an
      // entity, even if that media is inactive.
      highest = i;
      qos_app_info_t* rec = e->media(i);
      if (!rec || !rec->active) continue;
      // These sums must be read before the last step restarts the period.
      const auto& p = rec->period;
      qos_network_info_pdu_t::entry_t entry;
      entry.media_index = i;
      // The average of the reported rates, or the allotted rate when the period had no rate
      // reports.
      entry.rate = p.rate_reports ? static_cast<uint32_t>(p.rate_sum / p.rate_reports) : rec->allotted;
      entry.rtt = p.reports ? static_cast<uint32_t>(p.rtt_sum / p.reports) : 0;
      entry.level = rec->level;
      info.add(entry, i == kQosMediaAudio ? e->audio_bw_level() : rec->bw_level);
    }
    if (info.count()) send_pdu(2, highest, info);
  }
  // 5.
  for (uint8_t i = 0; i < 7; ++i)
    if (entities_[i]) entities_[i]->restart_period(i);
}

// ---- diagnostic override -----------------------------------------------------------------------------

namespace {
std::mutex g_local_mu;
// The value last applied at each index, for all senders in the process. It starts at 0, so a 0 in
// the file has no effect until another value has been applied.
uint32_t g_local_applied[7] = {};
}  // namespace

std::string local_qos_override_path() {
  return plat::paths::join(plat::paths::app_data_root(), "orva", "local_qos.ini");
}

void reset_local_qos_override_for_testing() {
  std::lock_guard<std::mutex> hold(g_local_mu);
  std::fill(std::begin(g_local_applied), std::end(g_local_applied), 0u);
}

void qos_sender_t::apply_local_qos_override() {
  uint8_t index = 0;
  uint32_t value = 0;
  if (!read_qos_override_file(local_qos_override_path(), &index, &value)) return;
  // Returns before the table is changed, so the value is still applied at a later tick once the
  // index has an entity.
  if (!entities_[index]) return;
  {
    std::lock_guard<std::mutex> hold(g_local_mu);
    if (g_local_applied[index] == value) return;
    g_local_applied[index] = value;
  }
  // The lock guards only the table and is released before the estimator is called.
  entities_[index]->estimator().set_remote_cap(value);
}

}  // namespace tqn

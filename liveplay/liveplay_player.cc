#include "liveplay/liveplay_player.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/print_message.h"

namespace ns_liveplay {

namespace {
constexpr const char* kPlayerSource = "liveplay";
}  // namespace

liveplay_t::~liveplay_t() { stop(); }

int liveplay_t::backup_window(const liveplay_render_list_t* list) {
  if (list == nullptr || list->count < 1 || list->count > 16) return liveplay_rc::invalid_count;
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::backup_window", 1, "liveplay_t::backup_window: input: %d, %d",
                list->count, list->action);
  for (int i = 0; i < list->count; ++i) {
    print_message(kPlayerSource, "ns_liveplay::liveplay_t::backup_window", 1, "liveplay_t::backup_window: input: %d, %p", i,
                  list->target[i]);
  }
  // Slots keep their places until the list is packed at the end.
  void* slots[16] = {};
  std::copy(targets_.target, targets_.target + std::min(targets_.count, 16), slots);
  targets_.action = 1;
  targets_.count = 0;
  for (int i = 0; i < list->count; ++i) {
    void* t = list->target[i];
    if (t == nullptr) continue;
    void** at = std::find(slots, slots + 16, t);
    if (list->action == 1) {
      if (at != slots + 16) continue;
      void** free_slot = std::find(slots, slots + 16, nullptr);
      if (free_slot != slots + 16) *free_slot = t;  // a 17th target is dropped
    } else if (at != slots + 16) {
      *at = nullptr;
    }
  }
  std::fill(targets_.target, targets_.target + 16, nullptr);
  for (void* t : slots) {
    if (t == nullptr) continue;
    targets_.target[targets_.count++] = t;
    print_message(kPlayerSource, "ns_liveplay::liveplay_t::backup_window", 1, "liveplay_t::backup_window: output: %d, %d, %p",
                  targets_.count - 1, targets_.action, t);
  }
  return 0;
}

void liveplay_t::update_window() {
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::update_window", 1, "liveplay_t::update_window:%p, %d, %d",
                static_cast<void*>(direct_.get()), 1, targets_.count);
  if (!direct_ || targets_.count < 1) return;
  liveplay_render_list_t list = targets_;
  list.action = 1;
  direct_->set(6, &list);
}

int liveplay_t::init(liveplay_init_t* record) {
  if (record == nullptr) return liveplay_rc::missing_argument;
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::init", 1, "liveplay_t::init:%d", record->mode);
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock_);
  if (!direct_) {
    direct_.reset(new (std::nothrow) directplay_t());
    if (!direct_) return liveplay_rc::no_memory;
  }
  if (record->mode == 0 || record->mode == 2) {
    record->targets.action = 1;
    backup_window(&record->targets);
  }
  direct_->set(8, const_cast<char*>(folder_.c_str()));
  const int r = direct_->init(record);
  if ((record->mode == 0 || record->mode == 1) && device_ != -999) direct_->set(11, &device_);
  return r;
}

int liveplay_t::load_notice() {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  if (!find_resource("JPG", 200, &bytes, &size)) return liveplay_rc::open_failed;
  notice_bytes_.assign(bytes, bytes + size);
  notice_info_ = liveplay_picture_info_t();
  notice_info_.flags = 2;  // show, do not cache
  notice_ = data_t();
  notice_.kind = liveplay_kind::picture;
  notice_.flags = 8;
  notice_.info_size = liveplay_info_size;
  notice_.info = &notice_info_;
  notice_.data = notice_bytes_.data();
  notice_.size = static_cast<int32_t>(notice_bytes_.size());
  notice_loaded_ = true;
  ++notice_loads_;
  return 0;
}

int liveplay_t::play(data_t* item) {
  if (item == nullptr) return liveplay_rc::missing_argument;
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::play", 1, "liveplay_t::play: %d", item->kind);
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock_);
  if (item->kind == liveplay_kind::url) {
    print_message(kPlayerSource, "ns_liveplay::liveplay_t::load_jpeg", 1, "liveplay_t::load_jpeg: %s ", "notify.jpg");
    const int r = notice_loaded_ ? 0 : load_notice();
    if (r != 0 || !direct_) {
      print_message(kPlayerSource, "ns_liveplay::liveplay_t::load_jpeg", 1, "liveplay_t::load_jpeg fail %d", r);
    } else {
      direct_->play(&notice_);
    }
    // The URL itself is never played.
    return liveplay_rc::not_supported;
  }
  if (!direct_) return liveplay_rc::not_supported;
  if (play_kind_ == 0) {
    update_window();
    play_kind_ = item->kind;
  }
  return direct_->play(item);
}

int liveplay_t::control(int code, double*) {
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::control", 1, "liveplay_t::control: %d ", code);
  return liveplay_rc::not_supported;
}

int liveplay_t::get(int selector, double* out) {
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::get", 1, "liveplay_t::get:%d", selector);
  return out == nullptr ? liveplay_rc::missing_argument : 0;
}

int liveplay_t::set(int option, void* value) {
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::set", 1, "liveplay_t::set:: %d", option);
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock_);
  if (value == nullptr) return 0;
  switch (option) {
    case 5: {
      int volume = std::clamp(*static_cast<int*>(value), 0, 255);
      print_message(kPlayerSource, "ns_liveplay::liveplay_t::set", 1, "liveplay_t::set::%d", volume);
      if (direct_) direct_->set(5, &volume);
      break;
    }
    case 6:
    case 7: {
      auto* list = static_cast<liveplay_render_list_t*>(value);
      list->action = option == 6 ? 1 : 0;
      if (direct_) direct_->set(option, list);
      backup_window(list);
      break;
    }
    case 8:
      folder_ = static_cast<const char*>(value);
      break;
    case 9:
      if (direct_) direct_->set(9, value);
      break;
    case 11:
      device_ = *static_cast<int*>(value);
      if (direct_) direct_->set(11, &device_);
      break;
    default:
      break;
  }
  return 0;
}

int liveplay_t::stop() {
  tqn::auto_lock<tqn::thread_mutex_recursive> hold(lock_);
  print_message(kPlayerSource, "ns_liveplay::liveplay_t::stop", 1, "liveplay_t::stop");
  direct_.reset();
  notice_bytes_.clear();
  notice_bytes_.shrink_to_fit();
  notice_ = data_t();
  notice_info_ = liveplay_picture_info_t();
  notice_loaded_ = false;
  play_kind_ = 0;
  return 0;
}

int create_liveplay(liveplay_it** out) {
  if (out == nullptr) return liveplay_rc::missing_argument;
  liveplay_t* p = new (std::nothrow) liveplay_t();
  if (p == nullptr) return liveplay_rc::no_memory;
  *out = p;
  return 0;
}

int destroy_liveplay(liveplay_it* player) {
  delete player;
  return 0;
}

}  // namespace ns_liveplay

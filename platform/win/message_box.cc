// MessageBoxW without a drawn box (see win.h): recorded, answered by the test hook.
#include <mutex>

#include "platform/win/win.h"

namespace plat::win {
namespace {

struct boxes_t {
  std::mutex mu;
  std::vector<message_box_record> shown;
  int (*answer)(const message_box_record&) = nullptr;
};

boxes_t& boxes() {
  // Allocated once and never deleted, so the mutex and the list stay usable even by code that runs
  // during static destruction.
  static auto* b = new boxes_t;
  return *b;
}

}  // namespace

int message_box(hwnd owner, const wchar_t* text, const wchar_t* title, uint32_t flags) {
  message_box_record r;
  r.owner = owner;
  r.title = title ? title : L"Error";
  r.text = text ? text : L"";
  r.flags = flags;
  int (*answer)(const message_box_record&) = nullptr;
  {
    std::lock_guard<std::mutex> lk(boxes().mu);
    boxes().shown.push_back(r);
    // The hook is copied under the lock but called after it is released. It can therefore call
    // back into these functions without deadlocking on the non-recursive mutex.
    answer = boxes().answer;
  }
  if (answer) return answer(r);
  // With no hook, the low four bits decide: 0x10 masks to 0 and gives IDOK, 0x34 masks to 4 and
  // gives IDNO.
  return (flags & 0xF) == MB_OK ? static_cast<int>(IDOK) : IDNO;
}

std::vector<message_box_record> message_boxes_for_testing() {
  std::lock_guard<std::mutex> lk(boxes().mu);
  return boxes().shown;
}

void set_message_box_answer_for_testing(int (*answer)(const message_box_record& box)) {
  std::lock_guard<std::mutex> lk(boxes().mu);
  boxes().answer = answer;
}

}  // namespace plat::win

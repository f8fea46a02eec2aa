#include "Common/critical_section.h"

#include <new>

critical_section_t::critical_section_t()
    : section_(new (std::nothrow) plat::sync::critical_section(4000)) {}

critical_section_t::~critical_section_t() = default;

void critical_section_t::enter() {
  if (section_) section_->enter();
}

void critical_section_t::leave() {
  if (section_) section_->leave();
}

bool critical_section_t::try_enter() { return section_ ? section_->try_enter() : false; }

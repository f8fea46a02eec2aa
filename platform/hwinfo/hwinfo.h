// plat::hwinfo - the machine's display adapters as the system's video-controller inventory
// reports them: a description, a PNP device identifier of the form
// "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&REV_rr\<instance>" and a driver version of four
// numbers. Read from sysfs: every PCI function of the display class (0x03xxxx). Also the
// processor cores.
#pragma once

#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::hwinfo {

struct video_controller {
  std::string description;
  std::string pnp_device_id;
  std::string driver_version;  // "a.b.c.d"; empty when unknown
};

// The display adapters in bus order. False when the inventory cannot be read (the records
// collected so far are then not returned).
bool query_video_controllers(std::vector<video_controller>* out);

// Processor cores (what GetLogicalProcessorInformation counts as RelationProcessorCore): the
// distinct (physical_package_id, core_id) pairs of the CPUs in devices/system/cpu; 0 when
// none can be read.
unsigned processor_core_count();

// Test hooks (off by default): read a fake sysfs tree ("" for the real /sys), and make the
// query fail after it has produced `n` records (-1: never).
void set_sysfs_root_for_testing(const std::string& root);
void fail_query_after_for_testing(int n);

}  // namespace plat::hwinfo

PLAT_API_END

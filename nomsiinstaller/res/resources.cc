#include "nomsiinstaller/res/resources.h"

namespace installer {

void RegisterResources(void* instance) {
  size_t count = 0;
  const plat::winsys::resource_t* table = ResourceTable(&count);
  plat::winsys::register_resources(instance, table, count);
}

}  // namespace installer

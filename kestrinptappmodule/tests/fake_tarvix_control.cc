#include "kestrinptappmodule/tests/fake_tarvix.h"

namespace fake_tarvix {

Control& Get() {
  static Control control;
  return control;
}

}  // namespace fake_tarvix

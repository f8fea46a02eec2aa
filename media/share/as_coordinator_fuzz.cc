// Deliver's arguments to the AS coordinator from arbitrary bytes: a 24-byte header gives the
// format (type, width, height), the region, the consumer's limit and a claimed length no longer
// than the bytes after it, which are the picture. The consumer copies whatever it receives, so
// a crop or scale that reads past the picture shows under ASan.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/share/as_coordinator.h"
#include "media/tests/test_nodes.h"

namespace {

uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Pelam;
  if (size < 24) return 0;
  const VideoFormat format{data[0] & 7u, 0, Word16(data + 1), Word16(data + 3)};
  const PelamRect region{static_cast<int16_t>(Word16(data + 5)), static_cast<int16_t>(Word16(data + 7)),
                         static_cast<int16_t>(Word16(data + 9)), static_cast<int16_t>(Word16(data + 11))};
  testing::ASConsumerOptions options;
  options.query = true;
  options.limit[0] = Word16(data + 13);
  options.limit[1] = Word16(data + 15);
  const uint8_t* picture = data + 24;
  const auto available = static_cast<uint32_t>(size - 24);
  uint32_t length = 0;
  std::memcpy(&length, data + 17, 4);
  if (length > available) length = available;
  const uint32_t count = data[21] & 3;
  const PelamRect rects[3] = {{0, 0, 2, 2}, {4, 4, 8, 8}, {1, 1, 1, 1}};

  CTqnPtr<ITqnUnknown> coordinator;
  if (CreateASCoordinator(coordinator.Receive()) != PELAM_OK) return 0;
  CTqnPtr<IASInput> input;
  CTqnPtr<IASOutput> output;
  QueryInterfaceAs(coordinator.get(), input.Receive());
  QueryInterfaceAs(coordinator.get(), output.Receive());
  auto* consumer = testing::CTestASConsumer::Make(options);
  output->Connect(consumer);
  const PelamPoint space{1920, 1080};
  input->Deliver(1, length != 0 ? picture : nullptr, length, &format, &region, (data[22] & 1) != 0 ? rects : nullptr,
                 count, &space, 0);
  output->Disconnect();
  consumer->Release();
  return 0;
}

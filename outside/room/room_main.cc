/*
 * Runs the Skylent room when its switches are given, the Parlane room otherwise.
 */
#include "outside/room/module_host.h"
#include "outside/room/skylent_room.h"

int main(int argc, char** argv) {
  if (outside::room::WantsSkylent(argc, argv)) return outside::room::SkylentRoomMain(argc, argv);
  return outside::room::RoomMain(argc, argv);
}

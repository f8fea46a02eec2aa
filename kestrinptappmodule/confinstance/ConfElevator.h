// Whether the elevated-launch service of this installation is known to be broken: read once
// from the settings ("dbrecord.key.elevator.broken", section "OrvaChat"), and once set, set for
// the life of the installation. Process-wide; UI thread.
#pragma once

#include <cstdint>

int32_t IsElevatorBroken();
void SetElevatorBroken();
// Forgets the loaded value, so the next IsElevatorBroken reads the settings again.
void ResetElevatorBrokenForTesting();

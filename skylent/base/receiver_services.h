// What the receiver application provides to the AirPlay receiver (defined by the application;
// tests link doubles).
#pragma once

#include <cstdint>

// True when the system's DNS-SD service runs and its client library ("dnssd.dll") loads.
bool is_bonjour_service_running();
// The primary screen's width and height in pixels.
void get_screen_size(int32_t* width, int32_t* height);

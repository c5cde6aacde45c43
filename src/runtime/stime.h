// The process-wide millisecond clock: the platform's 32-bit millisecond tick
// extended to 64 bits across its wraps.
#pragma once

#include <cstdint>

int stime_init();
double stime_read();
double stime_elapsed_ms();
void stime_sleep(uint32_t ms);

// Test support: forget the clock's state so the next use starts it anew.
void stime_reset_for_tests();

// The bound, in ms, of the tests' waits that must succeed: generous, so that a
// loaded machine does not fail them (a wait that ends early costs nothing).
#pragma once

#include <cstdint>

inline constexpr uint32_t kGenerous = 10000;

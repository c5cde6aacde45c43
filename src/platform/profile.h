// Profile (ini) files: reads one integer key of one section, as the library's
// own settings file needs it.
#pragma once

#include <cstdint>

namespace os {

// The value of key in [section] of the file at path. Section and key are
// compared without regard to case; the value is read as a decimal number with
// an optional sign, stopping at the first character that is not a digit (no
// digits give 0). A missing file, section or key gives defaultValue.
int32_t profile_get_int(const char* section, const char* key, int32_t defaultValue, const char* path);

}  // namespace os

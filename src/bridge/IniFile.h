// The library's own settings file "./HOLTAR.ini", section "INIT_PARAM".
#pragma once

#include <cstdint>

namespace HOLTAR {

// Keys and their defaults.
inline const char* const INI_JNI_LOG_MASK = "JNI_LOG_MASK";
inline const char* const INI_HSDAAG_LOG_MASK = "HSDAAG_LOG_MASK";
inline const char* const INI_TSDAAG_LOG_MASK = "TSDAAG_LOG_MASK";
inline const char* const INI_ZEBCOMM_LOG_MASK = "ZEBCOMM_LOG_MASK";
inline const char* const INI_HSDA_WAIT = "HSDA_WAIT";
inline const char* const INI_TSDA_WAIT = "TSDA_WAIT";
inline const char* const INI_GDA_WAIT = "GDA_WAIT";
constexpr int32_t INI_HSDA_WAIT_DEFAULT = 60000;
constexpr int32_t INI_TSDA_WAIT_DEFAULT = 30000;
constexpr int32_t INI_GDA_WAIT_DEFAULT = 60000;

// The integer value of key in the current directory's ini file; a missing file
// or key gives defaultValue. Read afresh at every call.
int32_t GetInitParam(const char* key, int32_t defaultValue);

}  // namespace HOLTAR

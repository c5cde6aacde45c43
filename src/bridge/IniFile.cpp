/*
 * Reads one integer setting from the library's ini file, section INIT_PARAM.
 */
#include "bridge/IniFile.h"

#include "platform/profile.h"

namespace HOLTAR {

int32_t GetInitParam(const char* key, int32_t defaultValue)
{
    return os::profile_get_int("INIT_PARAM", key, defaultValue, "./HOLTAR.ini");
}

}  // namespace HOLTAR

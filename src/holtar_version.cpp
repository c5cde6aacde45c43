// Identification of the native library image.
#include "platform/export.h"

extern "C" HOLTAR_EXPORT const char* holtar_build_time()
{
    return HOLTAR_BUILD_TIME;
}

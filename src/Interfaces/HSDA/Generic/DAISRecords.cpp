// Records of the real-time data-access interfaces.
#include "Interfaces/HSDA/Generic/DAISRecords.h"

namespace DAIS {

const char* ItemErrorReason(int16_t err)
{
    static const char* const reasons[] = {
        nullptr,          "Bad Access Rights", "Unknown Item ID",     "Clamped",        "Out Of Range",
        "Unknown Pathname", "Bad Type",        "Unknown Access Path", "Internal Server Error", "Invalid Handle",
    };
    if (err < 1 || err > 9)
        return nullptr;
    return reasons[err];
}

}  // namespace DAIS

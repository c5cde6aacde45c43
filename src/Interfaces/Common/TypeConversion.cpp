// Data-type conversion table.
#include "Interfaces/Common/TypeConversion.h"

namespace ZEB {

// Type codes: 0 null, 1 resource identifier, 2 URI, 3 string, 4 boolean, 5 signed
// integer, 6 unsigned integer, 7 double, 8 complex, 9 date and time, 10 unsigned
// 64-bit integer; 11 to 15 are reserved. Constant-initialised, so the table is filled
// when the library is loaded, before any static constructor can read it. Rows 10 to 15
// stay all zero: no type may be requested as unsigned 64-bit integer or as a reserved type.
constinit const uint8_t TypeConversionMatrix[TypeCodeCount][TypeCodeCount] = {
    // canonical: 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15
    /*  0 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    /*  1 */ {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /*  2 */ {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /*  3 */ {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    /*  4 */ {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    /*  5 */ {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    /*  6 */ {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    /*  7 */ {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    /*  8 */ {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    /*  9 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    /* 10 */ {},
    /* 11 */ {},
    /* 12 */ {},
    /* 13 */ {},
    /* 14 */ {},
    /* 15 */ {},
};

bool CanConvert(int16_t requested, int16_t canonical)
{
    if (requested < 0 || requested >= TypeCodeCount || canonical < 0 || canonical >= TypeCodeCount)
        return false;
    return TypeConversionMatrix[requested][canonical] != 0;
}

}  // namespace ZEB

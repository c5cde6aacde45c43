// Conversion of simple values between type codes, for items read in a type
// other than their own and for values written in another type than the item's.
// Text is parsed strictly and numbers are range-checked: a value that does not
// fit the target type does not convert.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/GDA/Client/SimpleValue.h"

namespace DAIS {

// Writes value converted to type `to` into out (which is reset first). False
// when the pair has no conversion or the value cannot be represented.
bool ConvertSimpleValue(const SimpleValue& value, int16_t to, SimpleValue& out);

// "true", "false", "1" or "0", in any case.
bool ParseBooleanText(const std::string& text, bool& out);

// The date-time text of item values: "YYYY-MM-DDTHH:MM:SS.fffffff" (UTC);
// empty when the time has no such text.
std::string DateTimeText(const DateTime& time);

}  // namespace DAIS

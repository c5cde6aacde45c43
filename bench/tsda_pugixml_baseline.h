// The baseline of the historical reply decoder: a read reply parsed with
// pugixml (the copy built from source, in a namespace of its own) and walked
// into records of the same content as the decoder's: each item's name and
// handle, and for each value its time stamp converted by the library's own
// XML time conversion into the same binary form, its type checked and its
// text read as a double. The decoder's work less its element framework.
#pragma once

#include <string>
#include <vector>

#include "runtime/time_str.h"

namespace tsdabench {

struct TimedValue {
    double value = 0;
    qv_date_time time{};
};

struct ReadItem {
    std::string name;
    std::string handle;
    std::vector<TimedValue> values;
};

// False when the text is no read reply, or a value is not a double or its
// time stamp does not convert (the decoder refuses those too).
bool DecodeWithPugixml(const std::string& text, std::vector<ReadItem>& items);

} // namespace tsdabench

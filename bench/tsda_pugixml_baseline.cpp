/*
 * Parses a read reply with pugixml into one record per item, reading each value as a double and
 * converting its time stamp, and stops at the first value that fails.
 */
#include "tsda_pugixml_baseline.h"

#include <cstdlib>
#include <cstring>

#include <pugixml.hpp>

namespace tsdabench {

bool DecodeWithPugixml(const std::string& text, std::vector<ReadItem>& items)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size()))
        return false;
    // Cleared only after a successful load, so text that does not parse leaves the caller's
    // records untouched.
    items.clear();
    for (pugi::xml_node item : doc.child("ReadResponse").child("RItemList").children("Items")) {
        ReadItem& out = items.emplace_back();
        out.name = item.attribute("ItemName").value();
        out.handle = item.attribute("ClientItemHandle").value();
        for (pugi::xml_node v : item.children("ItemValues")) {
            TimedValue& tv = out.values.emplace_back();
            const pugi::xml_node value = v.child("Value");
            const char* number = value.text().get();
            char* end = nullptr;
            tv.value = std::strtod(number, &end);
            // The whole text must be consumed: "12.3x" stops at 'x' and fails, as does an empty
            // value.
            if (std::strcmp(value.attribute("type").value(), "double") != 0 || end == number || *end != '\0' ||
                XmlStringToUtcValue(v.attribute("Timestamp").value(), &tv.time) != 0)
                return false;
        }
    }
    // A reply lacking ReadResponse, RItemList or any Items gives false.
    return !items.empty();
}

} // namespace tsdabench

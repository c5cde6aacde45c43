// The class-model schema a simulated data server serves under
// "IECTC57ClassModel" (replies in sim_class_model_reply.h): GetProperties of
// the class model gives its id, a Browse of the class model its classes, a
// Browse with a class id as ItemName that class's properties. Ids are braced
// text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace holtar_sim {

// The data type a measurement ("Analog") declares for a property: its name is
// text, its limit a signed whole number, its value and anything else a double.
// The class model declares it and the real-time server writes its values in
// it, both from here, so that the two cannot disagree.
inline const char* AnalogDataType(std::string_view property)
{
    if (property == "name")
        return "string";
    if (property == "limit")
        return "int";
    return "double";
}

struct ClassModel {
    struct Property {
        std::string name, id, description, dataType;
    };
    struct Class {
        std::string name, id, description;
        std::vector<Property> properties;
    };
    std::string classModelId; // empty: the GetProperties reply carries no property
    std::vector<Class> classes;
    bool classesMore = false;    // MoreElements on the class browse
    bool propertiesMore = false; // MoreElements on every property browse

    // Three classes with six properties, one of each data type.
    static ClassModel Default()
    {
        ClassModel s;
        s.classModelId = "{00000001-00000000-000000C0-00000001}";
        s.classes = {
            {"Analog", "{00000001-00000000-000000C1-00000001}", "measured value",
             {{"value", "{00000001-00000000-000000D1-00000001}", "the value", AnalogDataType("value")},
              {"name", "{00000001-00000000-000000D1-00000002}", "its name", AnalogDataType("name")},
              {"limit", "{00000001-00000000-000000D1-00000003}", "upper limit", AnalogDataType("limit")}}},
            {"Discrete", "{00000001-00000000-000000C1-00000002}", "state value",
             {{"state", "{00000001-00000000-000000D2-00000001}", "the state", "unsignedInt"},
              {"changed", "{00000001-00000000-000000D2-00000002}", "last change", "dateTime"}}},
            {"Breaker", "{00000001-00000000-000000C1-00000003}", "switching device",
             {{"closed", "{00000001-00000000-000000D3-00000001}", "is closed", "boolean"}}},
        };
        return s;
    }
};

} // namespace holtar_sim

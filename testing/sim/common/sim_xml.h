// Small pugixml helpers of the simulated servers: names without their
// namespace prefix, children and attributes by such names, text escaping and
// the bus envelope around a body.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace holtar_sim::xml {

inline std::string local(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

inline pugi::xml_node child(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && local(c.name()) == name)
            return c;
    return pugi::xml_node();
}

inline std::vector<pugi::xml_node> children(const pugi::xml_node& node, const char* name)
{
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && local(c.name()) == name)
            found.push_back(c);
    return found;
}

inline std::string attr(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_attribute a : node.attributes())
        if (local(a.name()) == name)
            return a.value();
    return std::string();
}

inline std::string esc(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

inline std::string envelope(const std::string& category, const std::string& body)
{
    // Sized once: a body may be a reply of a million values.
    static const char head[] = "\" Major=\"1\" Minor=\"0\" Subminor=\"0\"/></Header><Body>";
    static const char tail[] = "</Body></Envelope>";
    std::string out;
    out.reserve(64 + category.size() + sizeof head + body.size() + sizeof tail);
    out += "<Envelope><Header><Common Cat=\"";
    out += category;
    out += head;
    out += body;
    out += tail;
    return out;
}

} // namespace holtar_sim::xml

// Reading the simulated services' XML bodies: elements and attributes found
// by their name without the namespace prefix.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace holtar_sim {

// The name without its namespace prefix.
inline std::string local(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// The first child element of that name; an empty node when there is none.
inline pugi::xml_node child(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && local(c.name()) == name)
            return c;
    return pugi::xml_node();
}

// Every child element of that name, in document order.
inline std::vector<pugi::xml_node> children(const pugi::xml_node& node, const char* name)
{
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && local(c.name()) == name)
            found.push_back(c);
    return found;
}

// The value of the attribute of that name; empty when there is none.
inline std::string attr(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_attribute a : node.attributes())
        if (local(a.name()) == name)
            return a.value();
    return std::string();
}

} // namespace holtar_sim

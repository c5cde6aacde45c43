// What the files of the simulated model data server share: the DAF text
// helpers (escaping, numbers, identifiers, result codes) and a request as read
// with pugixml, with the reply it builds.
#pragma once

#include "sim_gda.h"
#include "sim_xml.h"

#include <pugixml.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace holtar_sim {

namespace gda_text {

inline std::string escape(const std::string& text)
{
    return xml::esc(text);
}

inline std::string num(int64_t n)
{
    return std::to_string(n);
}

// Identifier halves travel as signed decimals.
inline std::string half(uint32_t word)
{
    return num(static_cast<int32_t>(word));
}

inline std::string idElement(const std::string& name, const SimId& id)
{
    return "<" + name + "><Cntr><hi>" + half(id.cntrHi) + "</hi><lo>" + half(id.cntrLo) + "</lo></Cntr><Frag><hi>" +
           half(id.fragHi) + "</hi><lo>" + half(id.fragLo) + "</lo></Frag></" + name + ">";
}

inline uint32_t word(const pugi::xml_node& node)
{
    return static_cast<uint32_t>(std::strtoll(node.child_value(), nullptr, 10));
}

inline SimId readId(const pugi::xml_node& node)
{
    SimId id;
    id.cntrHi = word(node.child("Cntr").child("hi"));
    id.cntrLo = word(node.child("Cntr").child("lo"));
    id.fragHi = word(node.child("Frag").child("hi"));
    id.fragLo = word(node.child("Frag").child("lo"));
    return id;
}

inline std::vector<SimId> readIds(const pugi::xml_node& parent, const char* name)
{
    std::vector<SimId> ids;
    for (pugi::xml_node n = parent.child(name); n; n = n.next_sibling(name))
        ids.push_back(readId(n));
    return ids;
}

inline const char* codeText(int32_t code)
{
    switch (code) {
    case 0: return "Success    ";
    case 1: return "Failure";
    case 2: return "MoreFollows";
    case 3: return "QueryError";
    case 4: return "UnknownResource";
    case 6: return "PreconditionFailed";
    case 7: return "UpdateError";
    default: return "UnknownAssoc";
    }
}

inline std::string daf(const std::string& classElement)
{
    return "<ZebDafMsg><Hdr Ver=\"\" Src=\"Simulated GDA\" Dst=\"\"/>" + classElement + "</ZebDafMsg>";
}

} // namespace gda_text

// One request as read.
struct SimGdaServer::Request {
    int32_t msgClass = 0;
    int32_t cliId = 0;
    int32_t provId = 0;
    int32_t reqId = 0;
    pugi::xml_node element; // the class element
    int32_t forcedCode = -1; // 0 or more: every reply carries this code and forcedError
    std::string forcedError;

    // The response's class element with its OpResp (result code and error text) and the rest.
    std::string reply(int32_t replyClass, const std::string& rest, int32_t code = 0,
                      std::string error = std::string()) const
    {
        if (forcedCode >= 0) {
            code = forcedCode;
            error = forcedError;
        }
        const std::string name = ClassName(replyClass);
        std::string out =
            "<" + name + "><OpResp CliId=\"" + gda_text::num(cliId) + "\" ReqId=\"" + gda_text::num(reqId) + "\"";
        if (provId > 0)
            out += " ProvId=\"" + gda_text::num(provId) + "\"";
        out += "><Rslt><Code>" + std::string(gda_text::codeText(code)) + "</Code>";
        if (code != 0 && code != 2 && !error.empty())
            out += "<Error>" + gda_text::escape(error) + "</Error>";
        out += "</Rslt></OpResp>" + rest + "</" + name + ">";
        return gda_text::daf(out);
    }
};

} // namespace holtar_sim

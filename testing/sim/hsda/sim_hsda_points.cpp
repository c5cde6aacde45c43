/*
 * Serves Subscribe, Poll, Read and Write: each walks the request's Items and builds item elements
 * through ItemXml, with values from Generated unless a Write stored one. Scripted faults are
 * consulted per item: m_unknown refuses a name, m_results attaches a result code, and
 * m_overflowOnce is consumed by the next poll. Subscriptions live in m_subs under handles SUB1,
 * SUB2 and so on; Poll advances each named subscription's generation before generating, and
 * InvalidateSubscriptions empties m_subs so later polls report those handles invalid.
 */
#include "sim_hsda_points.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <pugixml.hpp>

#include "sim_class_model.h"
#include "sim_xml.h"

namespace holtar_sim {

using namespace xml;

namespace {


// The current UTC time with microseconds: the time of a change.
std::string nowText()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const time_t seconds = static_cast<time_t>(us / 1000000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[96];
    // The fraction is the microsecond remainder of the same reading, zero-padded to six digits, so
    // seconds and fraction never disagree.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06" PRId64 "Z", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us % 1000000);
    return text;
}

// Result codes whose item carries no value.
bool failing(const std::string& result)
{
    // An empty result or one starting with another letter, such as S_CLAMP, still carries a value.
    return !result.empty() && result[0] == 'E';
}

} // namespace

uint64_t SimHSDAPoints::PointNumber(const std::string& name)
{
    // 32-bit FNV-1a over the name's bytes, relying on unsigned wrap-around. Reducing below 10^8
    // keeps the number times kGenerations below 10^12, which a double holds exactly.
    uint32_t hash = 2166136261u; // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return hash % 100000000u;
}

const char* SimHSDAPoints::ValueType(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // The type comes from the text after the last dot, so "Grid.S001.B01.M001.limit" asks
    // AnalogDataType for "limit".
    return dot == std::string::npos ? "double" : AnalogDataType(std::string_view(name).substr(dot + 1));
}

std::string SimHSDAPoints::ValueText(const std::string& name, std::string_view type, uint64_t generation, bool read)
{
    if (type == "string")
        return name + " #" + std::to_string(generation);
    // Example: point number 1234 at generation 10005 gives 1234 × 10000 + 5 = 12340005, written
    // "12340005.5" in a poll, "12340005.25" in a read, and "12340005" as a whole number.
    const uint64_t whole = PointNumber(name) * kGenerations + generation % kGenerations;
    char text[48];
    if (type == "int" || type == "unsignedInt")
        std::snprintf(text, sizeof text, "%" PRIu64, whole % 1000000000u);
    else
        std::snprintf(text, sizeof text, read ? "%" PRIu64 ".25" : "%" PRIu64 ".5", whole);
    return text;
}

std::string SimHSDAPoints::ItemXml(const std::string& element, const std::string& name, const std::string& clientHandle,
                                   const std::string& result, const Value& value) const
{
    std::string out = "<" + element + " ItemName=\"" + esc(name) + "\" ClientItemHandle=\"" + esc(clientHandle) + "\"";
    if (!result.empty())
        out += " ResultID=\"" + esc(result) + "\"";
    // Refusals, write acknowledgments and Subscribe results with no values stay self-closing; a
    // value always comes with a fresh timestamp and good quality.
    if (value.text.empty())
        return out + "/>";
    return out + " Timestamp=\"" + nowText() + "\"><Value type=\"" + esc(value.type) + "\">" + esc(value.text) +
           "</Value><Quality QualityField=\"good\"/></" + element + ">";
}

void SimHSDAPoints::InvalidateSubscriptions()
{
    // The handles are recorded in m_invalid, and emptying m_subs makes every later Poll or
    // SubscribedItems treat them as unknown.
    for (const auto& sub : m_subs)
        m_invalid.insert(sub.first);
    m_subs.clear();
}

std::string SimHSDAPoints::Subscribe(const pugi::xml_node& request, std::string& handle, bool withValues)
{
    const pugi::xml_node list = child(request, "ItemList");
    const std::string rate = attr(list, "RequestedSamplingRate");
    // Handles count up from 1 and are never reused, even after Cancel or invalidation.
    handle = "SUB" + std::to_string(++m_nextHandle);
    // The subscription is created before its items are checked, so a list of only unknown names
    // still leaves a live, empty subscription.
    Subscription& sub = m_subs[handle];
    std::string out = "<RItemList RevisedSamplingRate=\"" + (rate.empty() ? std::string("0") : esc(rate)) + "\">";
    for (const pugi::xml_node& item : children(list, "Items")) {
        const std::string name = attr(item, "ItemName");
        const std::string clientHandle = attr(item, "ClientItemHandle");
        if (m_unknown.count(name) != 0) {
            out += ItemXml("ItemValue", name, clientHandle, "E_UNKNOWNITEMNAME", Value{});
            continue;
        }
        sub.items.push_back(Item{name, clientHandle});
        if (withValues)
            out += ItemXml("ItemValue", name, clientHandle, "", Generated(name, 0));
    }
    return out + "</RItemList>";
}

std::string SimHSDAPoints::Poll(const pugi::xml_node& request, bool& overflow)
{
    ++m_polls;
    // The flag is read and cleared together, so exactly one poll reports overflow per
    // SetOverflowOnce.
    overflow = m_overflowOnce;
    m_overflowOnce = false;
    std::string invalid;
    std::string lists;
    for (const pugi::xml_node& h : children(request, "ServerSubHandles")) {
        const std::string handle = h.text().get();
        auto it = m_subs.find(handle);
        if (it == m_subs.end()) {
            // Unknown handles, cancelled and invalidated ones included, are listed ahead of every
            // RItemList.
            invalid += "<InvalidServerSubHandles>" + esc(handle) + "</InvalidServerSubHandles>";
            continue;
        }
        Subscription& sub = it->second;
        // Each mention of a handle advances it, so a handle listed twice in one poll answers two
        // generations.
        ++sub.generation;
        lists += "<RItemList SubscriptionHandle=\"" + esc(handle) + "\">";
        for (const Item& item : sub.items)
            lists += ItemXml("Items", item.name, item.clientHandle, "", Generated(item.name, sub.generation));
        lists += "</RItemList>";
    }
    return invalid + lists;
}

std::string SimHSDAPoints::Read(const pugi::xml_node& request)
{
    // The read count is the generation for generated read values across all names, and the read
    // flag gives the .25 fraction.
    ++m_reads;
    std::string out = "<RItemList>";
    for (const pugi::xml_node& item : children(child(request, "ItemList"), "Items")) {
        const std::string name = attr(item, "ItemName");
        const std::string clientHandle = attr(item, "ClientItemHandle");
        // An unknown name takes precedence over a scripted result for the same name.
        std::string result = m_unknown.count(name) != 0 ? "E_UNKNOWNITEMNAME" : "";
        if (result.empty() && m_results.count(name) != 0)
            result = m_results.at(name);
        Value value;
        if (!failing(result)) {
            auto written = m_written.find(name);
            // A written value takes precedence over the generated one for every later read and is
            // never cleared.
            value = written != m_written.end() ? written->second : Generated(name, m_reads, true);
        }
        out += ItemXml("Items", name, clientHandle, result, value);
    }
    return out + "</RItemList>";
}

std::string SimHSDAPoints::Write(const pugi::xml_node& request)
{
    std::string out = "<RItemList>";
    for (const pugi::xml_node& item : children(child(request, "ItemList"), "Items")) {
        const std::string name = attr(item, "ItemName");
        std::string result = m_unknown.count(name) != 0 ? "E_UNKNOWNITEMNAME" : "";
        if (result.empty() && m_results.count(name) != 0)
            result = m_results.at(name);
        if (!failing(result)) {
            // Echoed by later reads as written, in the type it came in.
            const pugi::xml_node value = child(item, "Value");
            const std::string type = attr(value, "type");
            // The type is the Value element's type attribute, or the name's declared type when
            // absent; the acknowledgment itself carries no value.
            m_written[name] = Value{type.empty() ? ValueType(name) : type, value.text().get()};
        }
        out += ItemXml("Items", name, attr(item, "ClientItemHandle"), result, Value{});
    }
    return out + "</RItemList>";
}

size_t SimHSDAPoints::SubscribedItems(const std::string& handle) const
{
    auto it = m_subs.find(handle);
    return it != m_subs.end() ? it->second.items.size() : 0;
}

std::string SimHSDAPoints::Written(const std::string& name) const
{
    auto it = m_written.find(name);
    return it != m_written.end() ? it->second.text : std::string();
}

} // namespace holtar_sim

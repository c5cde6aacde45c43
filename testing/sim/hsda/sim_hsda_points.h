// The point data of the simulated real-time data server: subscriptions with
// server handles, polled refresh, Read and Write with per-item result codes,
// and scripted faults (unknown names, invalid subscription handles, a buffer
// overflow). Values come from a deterministic generator: a point's value
// depends only on its name and the generation of the subscription or read,
// and every poll of a subscription advances its generation, so each poll
// returns changed values. Not thread-safe: the server calls it under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

namespace holtar_sim {

class SimHSDAPoints {
public:
    // Names answered with E_UNKNOWNITEMNAME (216) by Subscribe, Read and Write.
    void SetUnknown(const std::string& name) { m_unknown.insert(name); }
    // The ResultID name (e.g. "S_CLAMP") a Read or Write answers for the name.
    void SetResult(const std::string& name, const std::string& resultName) { m_results[name] = resultName; }
    // Every live subscription handle is reported invalid from now on.
    void InvalidateSubscriptions();
    // The next poll answers DataBufferOverflow true.
    void SetOverflowOnce() { m_overflowOnce = true; }

    // The value type of an item: the type its measurement declares for the
    // property its name ends with (".name", ".limit", ".value"); double for
    // a name without a property.
    static const char* ValueType(const std::string& name);
    // The value text of an item at a generation, in its ValueType (type). A double
    // is a whole number and .5 in subscription and poll answers, .25 in read
    // answers, so that a client's read can tell its own answer from a poll's;
    // the whole number is the point's number times kGenerations plus the
    // generation (modulo kGenerations), so that a value names its point. A
    // string is the item's name, " #" and the generation. A whole number is
    // that double's whole part modulo 10^9, so that it fits 31 bits.
    static std::string ValueText(const std::string& name, std::string_view type, uint64_t generation,
                                 bool read = false);
    static std::string ValueText(const std::string& name, uint64_t generation, bool read = false)
    {
        return ValueText(name, ValueType(name), generation, read);
    }
    static constexpr uint64_t kGenerations = 10000;
    // A point's number: derived from its name (a hash below 10^8).
    static uint64_t PointNumber(const std::string& name);
    // The number of the point a value was made for.
    static uint64_t PointOfValue(double value) { return static_cast<uint64_t>(value) / kGenerations; }

    // The response element's body parts (after the result element) of a
    // request; the caller wraps them.
    // Subscribe: the RItemList; handle gets the new ServerSubHandle. Without
    // values the list names only the items refused (a server that has no
    // values to give yet; the first poll brings them).
    std::string Subscribe(const pugi::xml_node& request, std::string& handle, bool withValues = true);
    // SubscriptionPolledRefresh: InvalidServerSubHandles and RItemLists; overflow gets the flag.
    std::string Poll(const pugi::xml_node& request, bool& overflow);
    void Cancel(const std::string& handle) { m_subs.erase(handle); }
    std::string Read(const pugi::xml_node& request);
    std::string Write(const pugi::xml_node& request);

    size_t LiveSubscriptions() const { return m_subs.size(); }
    // Items of a live subscription (0 for an unknown handle).
    size_t SubscribedItems(const std::string& handle) const;
    // The last value text written to a name (empty when none).
    std::string Written(const std::string& name) const;
    // Every poll so far, over all subscriptions.
    uint64_t Polls() const { return m_polls; }

private:
    struct Item {
        std::string name;
        std::string clientHandle;
    };
    struct Subscription {
        std::vector<Item> items;
        uint64_t generation = 0;
    };
    // A value as written: its type and text.
    struct Value {
        std::string type, text;
    };
    // An item element; without a value text when value.text is empty.
    std::string ItemXml(const std::string& element, const std::string& name, const std::string& clientHandle,
                        const std::string& result, const Value& value) const;
    static Value Generated(const std::string& name, uint64_t generation, bool read = false)
    {
        const char* type = ValueType(name);
        return Value{type, ValueText(name, type, generation, read)};
    }

    std::set<std::string> m_unknown;
    std::map<std::string, std::string> m_results;
    std::map<std::string, Value> m_written;
    std::map<std::string, Subscription> m_subs;
    std::set<std::string> m_invalid;
    uint64_t m_nextHandle = 0;
    uint64_t m_reads = 0;
    uint64_t m_polls = 0;
    bool m_overflowOnce = false;
};

} // namespace holtar_sim

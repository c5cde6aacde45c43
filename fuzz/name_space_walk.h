// A client's walk through a browsable name space, its steps chosen by the
// input (fuzz_support.h's Choices): from the root down through children found
// by node iterators, items found under the nodes reached, properties and types
// of what was found, look-ups by identifier and by path name (the path names
// given back, cut or lengthened by the input), and raw identifiers from the
// input. Iterators are read in input-chosen batches, reset, cloned and
// destroyed on the way. What the homes refuse is caught; the homes' answers
// are only kept for the next steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Interfaces/GDA/Client/ResourceID.h"
#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "fuzz_support.h"

namespace holtar_fuzz {

// The element type of an iterator's batches.
template <class NextN> struct BatchOf;
template <class Iterator, class Description>
struct BatchOf<bool (Iterator::*)(uint32_t, std::vector<Description>&)> {
    using type = Description;
};

template <class NodeHome, class ItemHome> class NameSpaceWalk {
    using ResourceID = DAIS::ResourceID;

public:
    // wellKnown: identifiers a client knows beforehand (schemas, types).
    NameSpaceWalk(NodeHome& nodes, ItemHome& items, DAIS::Type::Home& types, DAIS::Property::Home& properties,
                  std::vector<ResourceID> wellKnown)
        : m_nodes(nodes), m_items(items), m_types(types), m_properties(properties), m_wellKnown(std::move(wellKnown))
    {
    }

    // One step; false once the input is spent.
    bool Step(Choices& in)
    {
        if (in.Empty())
            return false;
        Refused([&] { Do(in.Below(9), in); });
        return true;
    }

private:
    using ItemID = DAIS::ItemID;

    template <class F> static void Refused(F call)
    {
        try {
            call();
        } catch (const std::exception&) {
            // the home's refusal of what the walk asked
        }
    }

    void Do(uint32_t step, Choices& in)
    {
        switch (step) {
        case 0: // the root, and children of a node reached
            m_found.push_back(m_nodes.get_root());
            Drain(m_nodes.find_by_parent(Node(in), Filter(in)), in, [&](const DAIS::Node::Description& d) {
                m_found.push_back(d.resourceID);
                m_found.push_back(d.typeResourceID);
            });
            break;
        case 1:
            Drain(m_nodes.browse_by_parent(Node(in), Filter(in), {Filter(in), Filter(in)}), in,
                  [&](const DAIS::Node::Description& d) { m_found.push_back(d.resourceID); });
            break;
        case 2: { // items under a node reached
            const ResourceID parent = Node(in);
            const std::string filter = Filter(in);
            const uint32_t filter1 = in.Word();
            Drain(m_items.find_by_parent(parent, filter, filter1, in.Word()), in,
                  [&](const auto& d) { m_itemIds.push_back(d.item_id); });
            break;
        }
        case 3:
            Drain(m_items.browse_by_parent(Node(in), Filter(in), {Filter(in)}), in,
                  [&](const auto& d) { m_itemIds.push_back(d.item_id); });
            break;
        case 4: { // item look-ups
            const std::vector<ItemID> ids{Item(in), Item(in)};
            Refused([&] { (void)m_items.find(ids[0]); });
            Refused([&] { (void)m_items.find_each(ids); });
            if constexpr (std::is_base_of_v<DAIS::DataAccess::Item::Home, ItemHome>)
                Refused([&] { (void)m_items.find_by_item(ids[1]); });
            const auto paths = m_items.get_pathnames(ids);
            (void)m_items.get_ids(Altered(*paths, in));
            break;
        }
        case 5: { // node look-ups
            const std::vector<ResourceID> ids{Node(in), Node(in)};
            Refused([&] { (void)m_nodes.find(ids[0]); });
            Refused([&] { (void)m_nodes.find_each(ids); });
            const auto paths = m_nodes.get_pathnames(ids);
            const auto found = m_nodes.get_ids(Altered(*paths, in));
            m_found.insert(m_found.end(), found->begin(), found->end());
            break;
        }
        case 6: { // properties of a node, then by identifier
            const auto properties = m_properties.find_by_node(Node(in));
            for (const auto& d : *properties)
                m_found.push_back(d.resource_id);
            Refused([&] { (void)m_properties.find(Node(in)); });
            (void)m_properties.find_each({Node(in), Node(in)});
            break;
        }
        case 7: { // types of a schema, their properties
            Drain(m_types.find_by_schema(in.Flag() ? ResourceID{} : Node(in)), in, [&](const DAIS::Type::Description& d) {
                m_found.push_back(d.resource_id);
                m_found.insert(m_found.end(), d.properties.begin(), d.properties.end());
            });
            Refused([&] { (void)m_types.find(Node(in)); });
            (void)m_properties.find_by_type(Node(in));
            break;
        }
        default: // an identifier from the input
            m_found.push_back(Raw(in));
            break;
        }
    }

    // Reads an iterator in batches of input-chosen sizes (0 too), now and
    // then reset, cloned (the clone read on) or destroyed, until it says it is
    // done or a bound is reached.
    template <class Iterator, class Take> void Drain(std::shared_ptr<Iterator> it, Choices& in, Take take)
    {
        using Description = typename BatchOf<decltype(&Iterator::next_n)>::type;
        std::vector<Description> batch;
        for (int round = 0; it && round < 64; ++round) {
            switch (in.Below(8)) {
            case 0:
                it->reset();
                break;
            case 1:
                it = it->clone();
                break;
            case 2:
                it->destroy();
                break;
            default:
                break;
            }
            const bool more = it->next_n(in.Below(6), batch);
            for (const Description& d : batch)
                take(d);
            if (!more)
                break;
        }
        if (it)
            it->destroy();
    }

    // A node identifier: one found so far, the root, a well-known one or one
    // from the input.
    ResourceID Node(Choices& in)
    {
        const uint32_t pick = in.Byte();
        if (pick < 200 && !m_found.empty())
            return m_found[pick % m_found.size()];
        if (pick < 220 || m_wellKnown.empty())
            return m_nodes.get_root();
        if (pick < 240)
            return m_wellKnown[pick % m_wellKnown.size()];
        return Raw(in);
    }

    ItemID Item(Choices& in)
    {
        const uint32_t pick = in.Byte();
        if (pick < 220 && !m_itemIds.empty())
            return m_itemIds[pick % m_itemIds.size()];
        return ItemID{Node(in), Node(in)};
    }

    static ResourceID Raw(Choices& in)
    {
        ResourceID id;
        id.container.low = in.Word();
        id.container.high = in.Word();
        id.fragment.low = in.Word();
        id.fragment.high = in.Word();
        return id;
    }

    // Mostly empty (no filter), else a few bytes of the input.
    static std::string Filter(Choices& in) { return in.Below(4) == 0 ? in.Bytes(12) : std::string(); }

    // The path names given back, each kept, cut at an input-chosen length or
    // lengthened by bytes of the input.
    static std::vector<std::string> Altered(std::vector<std::string> paths, Choices& in)
    {
        for (std::string& path : paths) {
            switch (in.Below(4)) {
            case 0:
                path.resize(in.Below(static_cast<uint32_t>(path.size()) + 1));
                break;
            case 1:
                path += in.Bytes(16);
                break;
            default:
                break;
            }
        }
        return paths;
    }

    NodeHome& m_nodes;
    ItemHome& m_items;
    DAIS::Type::Home& m_types;
    DAIS::Property::Home& m_properties;
    const std::vector<ResourceID> m_wellKnown;
    std::vector<ResourceID> m_found;
    std::vector<ItemID> m_itemIds;
};

} // namespace holtar_fuzz

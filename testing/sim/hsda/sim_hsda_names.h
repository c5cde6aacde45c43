// The generated name space of the simulated real-time data server: a tree of
// one root ("Grid"), substations, bays and measurements, each measurement an
// "Analog" whose properties (value, name, limit) are its items. Nothing is
// stored per node: identifiers and path names are computed from a node's
// numbers and parsed back, so a name space of millions of points costs no
// memory. Not thread-safe: the server calls it under its lock.
//
// Path names: "Grid", "Grid.S001", "Grid.S001.B01", "Grid.S001.B01.M001";
// an item's path name is its node's followed by "." and the property name.
// Identifiers are braced text {NNNN0002-KIND-SUBSTATION-BAY<<16|MEASUREMENT},
// NNNN the shape's name-space number (0 unless set), so that several servers
// serve disjoint identifiers while the paths of one serve the same ones; an
// item's identifier is its node's followed by the property's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

namespace holtar_sim {

class SimHSDANames {
public:
    struct Shape {
        uint32_t substations = 2;
        uint32_t bays = 2;         // per substation
        uint32_t measurements = 3; // per bay
        uint32_t nameSpace = 0;    // written into the identifiers (0 to 0xFFFF)
    };
    // The shape with at least points measurements (10 bays of 100 each per substation).
    static Shape ShapeFor(uint64_t points);

    enum Kind : uint32_t { Root = 1, Substation = 2, Bay = 3, Measurement = 4 };
    struct Node {
        Kind kind = Root;
        uint32_t s = 0, b = 0, m = 0; // 1-based where the kind has them
    };
    struct ItemProperty {
        std::string name, id; // the value's type: SimHSDAPoints::ValueType
    };

    SimHSDANames();
    void SetShape(const Shape& shape) { m_shape = shape; }
    const Shape& GetShape() const { return m_shape; }
    uint64_t Points() const;
    const std::vector<ItemProperty>& ItemProperties() const { return m_properties; }
    const std::string& MeasurementType() const { return m_measurementType; }

    std::string Id(const Node& node) const;
    std::string Path(const Node& node) const;
    std::string Label(const Node& node) const;
    std::string TypeId(const Node& node) const;
    std::string TypeName(const Node& node) const;
    std::string Description(const Node& node) const;
    std::optional<Node> Parent(const Node& node) const;
    std::vector<Node> Children(const Node& node) const;
    std::optional<Node> ById(const std::string& text) const;
    std::optional<Node> ByPath(const std::string& path) const;
    // An item: a measurement and the index of its property.
    std::optional<std::pair<Node, size_t>> ItemById(const std::string& text) const;
    std::optional<std::pair<Node, size_t>> ItemByPath(const std::string& path) const;

    // Whether a GetProperties key is one of the name space's kinds
    // (ResourceID, ResourcePath, ItemID, ItemPath, or the empty root key).
    static bool IsNameKey(const std::string& itemPath, const std::string& itemName);
    // The PropertyLists of a GetProperties request whose keys are all name keys.
    std::string PropertyLists(const pugi::xml_node& request) const;
    // The body parts of a BrowseResponse from a resource identifier: the
    // element's attributes (ContinuationPoint, MoreElements) into attrs, the
    // Elements and Errors as returned text.
    std::string Browse(const pugi::xml_node& request, std::string& attrs) const;

private:
    bool Valid(const Node& node) const;
    uint32_t FirstWord() const { return 2u | ((m_shape.nameSpace & 0xFFFFu) << 16); }
    std::string NodeProperty(const Node& node, const std::string& name, bool& known) const;
    std::string ItemPropertyValue(const Node& node, size_t property, const std::string& name, bool& known) const;

    Shape m_shape;
    std::vector<ItemProperty> m_properties;
    std::string m_measurementType;
};

} // namespace holtar_sim

// The generated tree of the simulated name space: identifiers, path names and
// the navigation between nodes, all computed from a node's numbers.
#include "sim_hsda_names.h"

#include <cinttypes>
#include <cstdio>

#include "sim_hsda.h"

namespace holtar_sim {

namespace {

// Path names start with this root label; ByPath rejects any path whose first part differs.
const char* const kRootName = "Grid";
const char* const kTypeIds[] = {"", "{00000001-00000000-000000C2-00000001}", "{00000001-00000000-000000C2-00000002}",
                                "{00000001-00000000-000000C2-00000003}"};
// Indexed by Kind for the non-measurement kinds; index 0 is unused, and measurements take their
// type from the schema instead.
const char* const kTypeNames[] = {"", "Grid", "Substation", "Bay"};

std::string Format(const char* format, uint32_t n)
{
    // 32 bytes comfortably holds a one-letter prefix plus any 32-bit decimal.
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// Reads "PREFIX<number>" in the width the writer uses; 0 when it is not one.
uint32_t Number(const std::string& part, const char* format, uint32_t limit)
{
    // Assumes a one-character prefix, which is not compared here but by the round trip at 710.
    if (part.size() < 2)
        return 0;
    uint32_t n = 0;
    for (size_t i = 1; i < part.size(); ++i) {
        // The bound stops n*10 overflowing uint32_t before the next digit is added.
        if (part[i] < '0' || part[i] > '9' || n > 100000000u)
            return 0;
        n = n * 10 + static_cast<uint32_t>(part[i] - '0');
    }
    // Rewriting the number and comparing rejects wrong prefixes and widths: with format S%03u,
    // S007 gives 7, while S7, S0007 and S000 give 0.
    return n >= 1 && n <= limit && Format(format, n) == part ? n : 0;
}

std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

} // namespace

SimHSDANames::Shape SimHSDANames::ShapeFor(uint64_t points)
{
    Shape shape;
    shape.bays = 10;
    shape.measurements = 100;
    // Each substation holds 10 bays of 100 measurements, so 1000 points; rounding up with a
    // minimum of one substation, 2500 points gives 3 substations and 3000 points.
    shape.substations = static_cast<uint32_t>((points + 999) / 1000);
    if (shape.substations == 0)
        shape.substations = 1;
    return shape;
}

SimHSDANames::SimHSDANames()
{
    // The measurements are the "Analog" class of the default schema.
    const SimHSDAServer::Schema schema = SimHSDAServer::DefaultSchema();
    // at(0) throws if the default schema has no classes; the first class supplies the measurement
    // type and the property list, kept in schema order.
    const SimHSDAServer::SchemaClass& analog = schema.classes.at(0);
    m_measurementType = analog.id;
    for (const SimHSDAServer::SchemaProperty& p : analog.properties)
        m_properties.push_back({p.name, p.id});
}

uint64_t SimHSDANames::Points() const
{
    // Widened to 64 bits before multiplying, so large shapes cannot overflow 32 bits.
    return uint64_t{m_shape.substations} * m_shape.bays * m_shape.measurements;
}

bool SimHSDANames::Valid(const Node& n) const
{
    switch (n.kind) {
    case Root:
        return n.s == 0 && n.b == 0 && n.m == 0;
    case Substation:
        return n.s >= 1 && n.s <= m_shape.substations && n.b == 0 && n.m == 0;
    case Bay:
        return n.s >= 1 && n.s <= m_shape.substations && n.b >= 1 && n.b <= m_shape.bays && n.m == 0;
    case Measurement:
        // The 16-bit bounds are required because Id packs bay and measurement into one word;
        // larger values would collide.
        return n.s >= 1 && n.s <= m_shape.substations && n.b >= 1 && n.b <= m_shape.bays && n.m >= 1 &&
               n.m <= m_shape.measurements && n.m < 0x10000 && n.b < 0x10000;
    }
    return false;
}

std::string SimHSDANames::Id(const Node& n) const
{
    char text[48];
    // The last word is bay shifted left 16 bits, OR measurement: bay 3, measurement 7 gives
    // 00030007.
    std::snprintf(text, sizeof text, "{%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "-%08" PRIX32 "}", FirstWord(),
                  static_cast<uint32_t>(n.kind), n.s, (n.b << 16) | n.m);
    return text;
}

std::string SimHSDANames::Label(const Node& n) const
{
    switch (n.kind) {
    case Root:
        return kRootName;
    case Substation:
        return Format("S%03u", n.s);
    case Bay:
        return Format("B%02u", n.b);
    default:
        return Format("M%03u", n.m);
    }
}

std::string SimHSDANames::Path(const Node& n) const
{
    const std::optional<Node> parent = Parent(n);
    // Recurses up through Parent, so measurement s=1, b=2, m=3 becomes Grid.S001.B02.M003.
    return parent ? Path(*parent) + "." + Label(n) : Label(n);
}

std::string SimHSDANames::TypeId(const Node& n) const
{
    return n.kind == Measurement ? m_measurementType : kTypeIds[n.kind];
}

std::string SimHSDANames::TypeName(const Node& n) const
{
    return n.kind == Measurement ? "Analog" : kTypeNames[n.kind];
}

std::string SimHSDANames::Description(const Node& n) const
{
    switch (n.kind) {
    case Root:
        return "simulated grid";
    case Substation:
        return "substation " + std::to_string(n.s);
    case Bay:
        return "bay " + std::to_string(n.b) + " of substation " + std::to_string(n.s);
    default:
        return "measurement " + Path(n);
    }
}

std::optional<SimHSDANames::Node> SimHSDANames::Parent(const Node& n) const
{
    switch (n.kind) {
    case Root:
        return std::nullopt;
    case Substation:
        return Node{Root, 0, 0, 0};
    case Bay:
        return Node{Substation, n.s, 0, 0};
    default:
        return Node{Bay, n.s, n.b, 0};
    }
}

std::vector<SimHSDANames::Node> SimHSDANames::Children(const Node& n) const
{
    std::vector<Node> out;
    switch (n.kind) {
    case Root:
        for (uint32_t s = 1; s <= m_shape.substations; ++s)
            out.push_back(Node{Substation, s, 0, 0});
        break;
    case Substation:
        for (uint32_t b = 1; b <= m_shape.bays; ++b)
            out.push_back(Node{Bay, n.s, b, 0});
        break;
    case Bay:
        for (uint32_t m = 1; m <= m_shape.measurements; ++m)
            out.push_back(Node{Measurement, n.s, n.b, m});
        break;
    default:
        break;
    }
    return out;
}

std::optional<SimHSDANames::Node> SimHSDANames::ById(const std::string& text) const
{
    uint32_t w[4] = {};
    char end = 0;
    // 37 characters are the braces, four 8-digit words and three dashes; the trailing %c must read
    // exactly the closing brace.
    if (text.size() != 37 ||
        std::sscanf(text.c_str(), "{%8" SCNx32 "-%8" SCNx32 "-%8" SCNx32 "-%8" SCNx32 "%c", &w[0], &w[1], &w[2], &w[3],
                    &end) != 5 ||
        end != '}' || w[0] != FirstWord() || w[1] < Root || w[1] > Measurement)
        return std::nullopt;
    const Node n{static_cast<Kind>(w[1]), w[2], w[3] >> 16, w[3] & 0xFFFF};
    // Rebuilding the identifier rejects lowercase hex and out-of-range numbers, which sscanf alone
    // would accept.
    if (!Valid(n) || Id(n) != text)
        return std::nullopt;
    return n;
}

std::optional<SimHSDANames::Node> SimHSDANames::ByPath(const std::string& path) const
{
    const std::vector<std::string> parts = Split(path);
    if (parts.empty() || parts.size() > 4 || parts[0] != kRootName)
        return std::nullopt;
    Node n;
    // Each level parses only when the path is deep enough; any part failing the round trip in
    // Number rejects the whole path.
    if (parts.size() >= 2 && (n.s = Number(parts[1], "S%03u", m_shape.substations)) == 0)
        return std::nullopt;
    if (parts.size() >= 3 && (n.b = Number(parts[2], "B%02u", m_shape.bays)) == 0)
        return std::nullopt;
    if (parts.size() >= 4 && (n.m = Number(parts[3], "M%03u", m_shape.measurements)) == 0)
        return std::nullopt;
    // The number of parts selects the kind: a bare root name is Root, and four parts are a
    // Measurement.
    n.kind = static_cast<Kind>(parts.size());
    if (!Valid(n))
        return std::nullopt;
    return n;
}

std::optional<std::pair<SimHSDANames::Node, size_t>> SimHSDANames::ItemById(const std::string& text) const
{
    // An item identifier is the measurement identifier followed directly by a property id, so the
    // first closing brace splits them.
    const size_t close = text.find('}');
    if (close == std::string::npos)
        return std::nullopt;
    const std::optional<Node> n = ById(text.substr(0, close + 1));
    if (!n || n->kind != Measurement)
        return std::nullopt;
    for (size_t i = 0; i < m_properties.size(); ++i)
        if (m_properties[i].id == text.substr(close + 1))
            return std::make_pair(*n, i);
    return std::nullopt;
}

std::optional<std::pair<SimHSDANames::Node, size_t>> SimHSDANames::ItemByPath(const std::string& path) const
{
    // The last dot separates the property name; the prefix must resolve to a measurement, e.g.
    // Grid.S001.B01.M001 followed by a name from m_properties.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::optional<Node> n = ByPath(path.substr(0, dot));
    if (!n || n->kind != Measurement)
        return std::nullopt;
    for (size_t i = 0; i < m_properties.size(); ++i)
        if (m_properties[i].name == path.substr(dot + 1))
            return std::make_pair(*n, i);
    return std::nullopt;
}

} // namespace holtar_sim

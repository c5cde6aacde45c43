// The simulated server's class-model schema: GetProperties of the class
// model, the class browse and each class's property browse.
#include <string>

#include "sim_hsda.h"

#include "sim_xml.h"

namespace holtar_sim {

using xml::esc;

namespace {

// The ItemPath that marks a request as a class-model request, in both GetProperties and Browse.
const char* const kClassModel = "IECTC57ClassModel";


std::string property(const std::string& name, const std::string& value)
{
    // The name is written unescaped, so callers pass only fixed property names; every value is
    // typed string.
    return "<Properties Name=\"" + name + "\"><Value type=\"string\">" + esc(value) + "</Value></Properties>";
}

} // namespace

// Three classes with their property identifiers; each property's dataType is what a property
// browse reports.
SimHSDAServer::Schema SimHSDAServer::DefaultSchema()
{
    Schema s;
    s.classModelId = "{00000001-00000000-000000C0-00000001}";
    s.classes = {
        {"Analog", "{00000001-00000000-000000C1-00000001}", "measured value",
         {{"value", "{00000001-00000000-000000D1-00000001}", "the value", "double"},
          {"name", "{00000001-00000000-000000D1-00000002}", "its name", "string"},
          {"limit", "{00000001-00000000-000000D1-00000003}", "upper limit", "int"}}},
        {"Discrete", "{00000001-00000000-000000C1-00000002}", "state value",
         {{"state", "{00000001-00000000-000000D2-00000001}", "the state", "unsignedInt"},
          {"changed", "{00000001-00000000-000000D2-00000002}", "last change", "dateTime"}}},
        {"Breaker", "{00000001-00000000-000000C1-00000003}", "switching device",
         {{"closed", "{00000001-00000000-000000D3-00000001}", "is closed", "boolean"}}},
    };
    return s;
}

void SimHSDAServer::SetSchema(const Schema& schema)
{
    // Replaced under m_mutex because schemaReply reads m_schema while that lock is held.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_schema = schema;
}

// Called with m_mutex held (from handle).
std::string SimHSDAServer::schemaReply(const std::string& root, const std::string& itemPath,
                                       const std::string& itemName, const std::string& idPath,
                                       const std::string& resultElem)
{
    // The class model's GetProperties answers only resourceID, and with an empty classModelId the
    // PropertyLists is left empty.
    if (root == "GetProperties" && idPath == kClassModel) {
        std::string out = "<GetPropertiesResponse>" + resultElem + "<PropertyLists ItemPath=\"" +
                          std::string(kClassModel) + "\">";
        if (!m_schema.classModelId.empty())
            out += property("resourceID", m_schema.classModelId);
        return out + "</PropertyLists></GetPropertiesResponse>";
    }
    // An empty result means the request is not a class-model request.
    if (root != "Browse" || itemPath != kClassModel)
        return std::string();
    std::string elements;
    bool more = false;
    // An empty ItemName browses the classes; each class element carries its identifier as
    // ItemName, so browsing that name returns its properties.
    if (itemName.empty()) {
        more = m_schema.classesMore;
        for (const SchemaClass& c : m_schema.classes)
            elements += "<Elements Name=\"" + esc(c.name) + "\" ItemPath=\"" + kClassModel + "\" ItemName=\"" +
                        esc(c.id) + "\" IsItem=\"false\" HasChildren=\"true\">" + property("resourceID", c.id) +
                        property("description", c.description) + "</Elements>";
    } else {
        more = m_schema.propertiesMore;
        // An ItemName that matches no class identifier yields no elements and no error; each class
        // with that identifier contributes its properties.
        for (const SchemaClass& c : m_schema.classes) {
            if (c.id != itemName)
                continue;
            for (const SchemaProperty& p : c.properties)
                elements += "<Elements Name=\"" + esc(p.name) + "\" ItemPath=\"" + esc(c.id) + "\" ItemName=\"" +
                            esc(p.id) + "\" IsItem=\"true\" HasChildren=\"false\">" + property("resourceID", p.id) +
                            property("description", p.description) + property("dataType", p.dataType) +
                            "</Elements>";
        }
    }
    // MoreElements comes only from the schema's flags; no continuation point is ever given.
    return std::string("<BrowseResponse") + (more ? " MoreElements=\"true\"" : "") + ">" + resultElem + elements +
           "</BrowseResponse>";
}

} // namespace holtar_sim

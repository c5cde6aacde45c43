// The replies to class-model requests of a simulated data server.
#pragma once

#include <string>

#include "sim_class_model.h"
#include "sim_xml.h"

namespace holtar_sim {

inline const char* const kClassModelPath = "IECTC57ClassModel";

// The reply body to a class-model request, or empty text when the request
// is not one. root: the request element's name; itemPath, itemName: its
// attributes (Browse); idPath: the ItemPath of its first ItemIDs
// (GetProperties); resultElem: the reply's result element.
inline std::string ClassModelReply(const ClassModel& model, const std::string& root, const std::string& itemPath,
                                   const std::string& itemName, const std::string& idPath,
                                   const std::string& resultElem)
{
    using xml::esc;
    auto property = [](const std::string& name, const std::string& value) {
        return "<Properties Name=\"" + name + "\"><Value type=\"string\">" + esc(value) + "</Value></Properties>";
    };
    if (root == "GetProperties" && idPath == kClassModelPath) {
        std::string out = "<GetPropertiesResponse>" + resultElem + "<PropertyLists ItemPath=\"" +
                          std::string(kClassModelPath) + "\">";
        if (!model.classModelId.empty())
            out += property("resourceID", model.classModelId);
        return out + "</PropertyLists></GetPropertiesResponse>";
    }
    if (root != "Browse" || itemPath != kClassModelPath)
        return std::string();
    std::string elements;
    bool more = false;
    if (itemName.empty()) {
        more = model.classesMore;
        for (const ClassModel::Class& c : model.classes)
            elements += "<Elements Name=\"" + esc(c.name) + "\" ItemPath=\"" + kClassModelPath + "\" ItemName=\"" +
                        esc(c.id) + "\" IsItem=\"false\" HasChildren=\"true\">" + property("resourceID", c.id) +
                        property("description", c.description) + "</Elements>";
    } else {
        more = model.propertiesMore;
        for (const ClassModel::Class& c : model.classes) {
            if (c.id != itemName)
                continue;
            for (const ClassModel::Property& p : c.properties)
                elements += "<Elements Name=\"" + esc(p.name) + "\" ItemPath=\"" + esc(c.id) + "\" ItemName=\"" +
                            esc(p.id) + "\" IsItem=\"true\" HasChildren=\"false\">" + property("resourceID", p.id) +
                            property("description", p.description) + property("dataType", p.dataType) +
                            "</Elements>";
        }
    }
    return std::string("<BrowseResponse") + (more ? " MoreElements=\"true\"" : "") + ">" + resultElem + elements +
           "</BrowseResponse>";
}

} // namespace holtar_sim

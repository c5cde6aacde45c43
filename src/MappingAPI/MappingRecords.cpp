/*
 * Writes records to the log for inspection. Application::Dump opens with one log line, then prints
 * its fields and each pair as continuation lines; each pair prints its two models, indented by
 * two, four and six spaces. Empty optional texts are skipped, while numbers and the pair and model
 * names are always printed.
 */
#include "MappingAPI/MappingRecords.h"

#include <cinttypes>

#include "runtime/slog.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "MappingRecords.cpp";

void LineIfSet(const char* format, const std::string& text)
{
    // An empty text prints no line at all, so an unset field and an empty one look the same.
    if (!text.empty())
        slogc(sLogCtrl, format, text.c_str());
}
} // namespace

void ModelRecord::Dump() const
{
    slogc(sLogCtrl, "      Index = %" PRId32, ModelIndex);
    slogc(sLogCtrl, "      Name = %s", Name.c_str());
    // DisplayName and the four term fields are never printed.
    LineIfSet("      Version = %s", Version);
    LineIfSet("      Description = %s", Description);
    LineIfSet("      Type = %s", Type);
    LineIfSet("      Connector Info = %s", ConnectorInfo);
    LineIfSet("      User Info = %s", UserInfo);
}

void ModelPair::Dump() const
{
    slogc(sLogCtrl, "  ModelPair:");
    slogc(sLogCtrl, "    Index = %" PRId32, PairIndex);
    slogc(sLogCtrl, "    Name = %s", Name.c_str());
    LineIfSet("    Description = %s", Description);
    slogc(sLogCtrl, "    Instance Mapping Enabled = %" PRId32, InstanceMappingEnabled);
    slogc(sLogCtrl, "    Class Mapping Multiplicity = %" PRId32, MapMultiplicityClass);
    slogc(sLogCtrl, "    Property Mapping Multiplicity = %" PRId32, MapMultiplicityProperty);
    slogc(sLogCtrl, "    Instance Mapping Multiplicity = %" PRId32, MapMultiplicityInstance);
    slogc(sLogCtrl, "    Model A Info:");
    modelA.Dump();
    slogc(sLogCtrl, "    Model B Info:");
    modelB.Dump();
}

void Application::Dump() const
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Application:");
    slogc(sLogCtrl, "  Index = %" PRId32, AppIndex);
    LineIfSet("  Name = %s", Name);
    LineIfSet("  Description = %s", Description);
    LineIfSet("  UserInfo = %s", UserInfo);
    for (const ModelPair& pair : pairs)
        pair.Dump();
}

} // namespace MappingAPI

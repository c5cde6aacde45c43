// The plain records the mapping database reads and writes: applications,
// model pairs and model records. Copyable value types; a freshly made record
// has empty texts and zero numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MappingAPI {

struct ModelRecord {
    int32_t ModelIndex = 0;
    std::string Version;
    std::string Name;
    std::string Description;
    std::string DisplayName;
    std::string Type;
    std::string ClassTerm;
    std::string PropTerm;
    std::string AssocTerm;
    std::string InstanceTerm;
    std::string UserInfo;
    std::string ConnectorInfo;

    // Continuation lines of the log.
    void Dump() const;
};

struct ModelPair {
    int32_t ModelAIndex = 0;
    int32_t ModelBIndex = 0;
    int32_t PairIndex = 0;
    std::string Name;
    std::string Description;
    int32_t InstanceMappingEnabled = 0;
    int32_t MapMultiplicityClass = 0;
    int32_t MapMultiplicityProperty = 0;
    int32_t MapMultiplicityInstance = 0;
    ModelRecord modelA;
    ModelRecord modelB;

    // Continuation lines of the log, the two model records' included.
    void Dump() const;
};

struct Application {
    int32_t AppIndex = 0;
    std::string Name;
    std::string Description;
    std::string UserInfo;
    std::vector<ModelPair> pairs;

    // "Application:" as a log line, then the record and its pairs as continuation lines.
    void Dump() const;
};

} // namespace MappingAPI

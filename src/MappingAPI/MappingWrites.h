// The mapping database's write statements. Each runs once as a command
// without a rowset; every text is a bound parameter, never statement text; an
// optional text that is empty is stored as NULL. A text longer than its
// column (255 bytes for a short text, 7999 for a long one) is refused.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/db.h"

namespace MappingAPI {

struct ModelTexts {
    std::string Version, Name, Description, DisplayName, Type, ClassTerm, PropTerm, AssocTerm, InstanceTerm, UserInfo,
        ConnectorInfo;
};

struct PairValues {
    int32_t ModelAIndex = 0;
    int32_t ModelBIndex = 0;
    std::string Name;
    std::string Description;
    int32_t InstanceMappingEnabled = 0;
    int32_t MapMultiplicityClass = 0;
    int32_t MapMultiplicityProperty = 0;
    int32_t MapMultiplicityInstance = 0;
};

// Description and UserInfo optional.
db::HRESULT InsertApplicationRow(db::Session& session, const std::string& name, const std::string& description,
                                 const std::string& userInfo);
// All optional but Name and DisplayName, which are stored as they are.
db::HRESULT InsertModelRow(db::Session& session, int32_t side, const ModelTexts& model);
// Description optional; the integers as they are.
db::HRESULT InsertModelPairRow(db::Session& session, const PairValues& pair);
db::HRESULT LinkPairToApplication(db::Session& session, int32_t appIndex, int32_t pairIndex);

// Done when the command succeeds, whether or not a row had that name.
db::HRESULT DeleteApplicationRow(db::Session& session, const std::string& name);
db::HRESULT DeleteModelRow(db::Session& session, int32_t side, const std::string& name);
db::HRESULT DeleteModelPairRow(db::Session& session, const std::string& name);

// E_FAIL when no row has the name, so that the caller may insert instead.
db::HRESULT UpdateApplicationRow(db::Session& session, const std::string& name, const std::string& description,
                                 const std::string& userInfo);
db::HRESULT UpdateModelRow(db::Session& session, int32_t side, const std::string& name, const std::string& description,
                           const std::string& userInfo);
db::HRESULT UpdateModelPairRow(db::Session& session, const std::string& name, const std::string& description);

// The elements whose user information can be set, by their key.
enum class Element { Class, Property, Instance, Association, ClassMapping, PropertyMapping, InstanceMapping };
// side is used by the model elements only; the text is optional.
db::HRESULT SetUserInfo(db::Session& session, Element element, int32_t side, int32_t index,
                        const std::string& userInfo);

} // namespace MappingAPI

// The mapping database's row shapes and read statements: one accessor per
// row shape, each a record of value, length and status per column (in
// statement order) with the statements it runs. Side 0 reads the Model A
// tables and views, side 1 the Model B ones.
#pragma once

#include <cstdint>
#include <string>

#include "MappingAPI/RowsetAccessor.h"

namespace MappingAPI {

// Reads a single short-text column, Version; Open takes no key beyond the session, so the
// statement it runs is fixed.
class VersionAccessor : public RowsetAccessor {
public:
    VersionAccessor();
    db::HRESULT Open(db::Session& session);
    ShortText Version;
};

// OpenAll takes no key and OpenByName takes a name. Both fill the same four fields, so code that
// walks the rows does not depend on which opener was used.
class Applications : public RowsetAccessor {
public:
    Applications();
    db::HRESULT OpenAll(db::Session& session);
    db::HRESULT OpenByName(db::Session& session, const std::string& name);
    IntColumn AppIndex;
    LongText Description;
    ShortText Name;
    LongText UserInfo;
};

// One row carries application columns (the App prefix) beside model pair columns (the Pair prefix
// and the multiplicity settings), keyed by the application index given to Open.
class AppModelPairs : public RowsetAccessor {
public:
    AppModelPairs();
    db::HRESULT Open(db::Session& session, int32_t appIndex);
    LongText AppDescription;
    IntColumn AppIndex;
    ShortText AppName;
    LongText AppUserInfo;
    IntColumn InstanceMappingEnabled;
    IntColumn MapMultiplicityClass;
    IntColumn MapMultiplicityInstance;
    IntColumn MapMultiplicityProperty;
    IntColumn ModelAIndex;
    IntColumn ModelBIndex;
    LongText PairDescription;
    IntColumn PairIndex;
    ShortText PairName;
};

// Holds the same pair columns as AppModelPairs without the application ones; ModelAIndex and
// ModelBIndex are model indexes on side 0 and side 1 respectively.
class ModelPairs : public RowsetAccessor {
public:
    ModelPairs();
    db::HRESULT OpenAll(db::Session& session);
    db::HRESULT OpenByName(db::Session& session, const std::string& name);
    LongText Description;
    IntColumn InstanceMappingEnabled;
    IntColumn MapMultiplicityClass;
    IntColumn MapMultiplicityInstance;
    IntColumn MapMultiplicityProperty;
    IntColumn ModelAIndex;
    IntColumn ModelBIndex;
    ShortText Name;
    IntColumn PairIndex;
};

// Every opener takes side first, so the same fields hold either a Model A or a Model B row. The
// openers differ only in their key: none, a name, a model index or a type.
class Models : public RowsetAccessor {
public:
    Models();
    db::HRESULT OpenAll(db::Session& session, int32_t side);
    db::HRESULT OpenByName(db::Session& session, int32_t side, const std::string& name);
    db::HRESULT OpenByIndex(db::Session& session, int32_t side, int32_t modelIndex);
    db::HRESULT OpenByType(db::Session& session, int32_t side, const std::string& type);
    ShortText AssocTerm;
    ShortText ClassTerm;
    LongText ConnectorInfo;
    LongText Description;
    ShortText DisplayName;
    ShortText InstanceTerm;
    IntColumn ModelIndex;
    ShortText Name;
    ShortText PropTerm;
    ShortText Type;
    LongText UserInfo;
    ShortText Version;
};

// Keyed by pair index. MappingIndex is the key column that SetUserInfo with Element::ClassMapping
// matches in the ClassMappings table.
class ClassMappings : public RowsetAccessor {
public:
    ClassMappings();
    db::HRESULT Open(db::Session& session, int32_t pairIndex);
    IntColumn A2BDTIndex;
    IntColumn B2ADTIndex;
    IntColumn MappingIndex;
    IntColumn ModelAClassIndex;
    IntColumn ModelBClassIndex;
    LongText UserInfo;
    LongText ConnectorInfo;
};

// Holds the owner class index beside the property index on each side, plus a Status column.
// MappingIndex is the key that SetUserInfo with Element::PropertyMapping matches in
// PropertyMappings.
class PropMappings : public RowsetAccessor {
public:
    PropMappings();
    db::HRESULT Open(db::Session& session, int32_t pairIndex);
    IntColumn A2BDTIndex;
    IntColumn B2ADTIndex;
    IntColumn MappingIndex;
    IntColumn ModelAClassIndex;
    IntColumn ModelAPropIndex;
    IntColumn ModelBClassIndex;
    IntColumn ModelBPropIndex;
    LongText UserInfo;
    LongText ConnectorInfo;
    IntColumn Status;
};

// The fifteen columns of one side of an instance mapping.
struct InstanceMappingSide {
    // Model A and Model B share this layout, so InstanceMappings holds it twice, once per side.
    IntColumn ClassIndex;
    LongText IDPath;
    LongText InstanceConnectorInfo;
    LongText InstanceDescription;
    ShortText InstanceID;
    IntColumn InstanceIndex;
    ShortText InstanceName;
    LongText InstanceUserInfo;
    IntColumn ParentInstanceIndex;
    IntColumn Sourced;
    IntColumn State;
    LongText URI;
    LongText FromBackendValue;
    LongText ToBackendValue;
};

// Keyed by pair index. MappingIndex is the key that SetUserInfo with Element::InstanceMapping
// matches in InstanceMappings.
class InstanceMappings : public RowsetAccessor {
public:
    InstanceMappings();
    db::HRESULT Open(db::Session& session, int32_t pairIndex);
    IntColumn A2BDTIndex;
    IntColumn B2ADTIndex;
    IntColumn MappingIndex;
    // Because fields follow statement order, every ModelA column comes before every ModelB column
    // in the statement; moving a member changes which column it receives.
    InstanceMappingSide ModelA;
    InstanceMappingSide ModelB;
    LongText UserInfo;
    LongText ConnectorInfo;
    IntColumn Status;
};

// Keyed by side and model index. Each row carries class columns (the Class prefix) and property
// columns (the Prop prefix) together, with DataType and DomainIndex left unprefixed.
class ClassesWithProps : public RowsetAccessor {
public:
    ClassesWithProps();
    db::HRESULT Open(db::Session& session, int32_t side, int32_t modelIndex);
    LongText ClassConnectorInfo;
    LongText ClassDescription;
    ShortText ClassID;
    IntColumn ClassIndex;
    ShortText ClassName;
    LongText ClassUserInfo;
    IntColumn DataType;
    IntColumn DomainIndex;
    IntColumn ModelIndex;
    LongText PropConnectorInfo;
    LongText PropDescription;
    ShortText PropID;
    IntColumn PropIndex;
    ShortText PropName;
    LongText PropUserInfo;
};

// Keyed by side and model index. AssocIndex is the key column that SetUserInfo with
// Element::Association matches in the side's associations table.
class Associations : public RowsetAccessor {
public:
    Associations();
    db::HRESULT Open(db::Session& session, int32_t side, int32_t modelIndex);
    IntColumn AssociatedClassIndex;
    IntColumn AssocIndex;
    IntColumn ClassIndex;
    LongText ConnectorInfo;
    LongText Description;
    ShortText ID;
    IntColumn InverseAssocIndex;
    ShortText InverseRoleName;
    IntColumn ModelIndex;
    IntColumn Multiplicity;
    ShortText Name;
    LongText UserInfo;
};

// Holds integer columns only, keyed by side and model index.
class Items : public RowsetAccessor {
public:
    Items();
    db::HRESULT Open(db::Session& session, int32_t side, int32_t modelIndex);
    IntColumn DataType;
    IntColumn InstanceIndex;
    IntColumn ItemIndex;
    IntColumn PropIndex;
};

// Holds the instance columns of InstanceMappingSide plus the class's ID, name, description and
// infos and the parent's ID. Every opener takes side and model index, and OpenChildren also takes
// a parent instance index.
class InstancesWithClassInfo : public RowsetAccessor {
public:
    InstancesWithClassInfo();
    db::HRESULT OpenAll(db::Session& session, int32_t side, int32_t modelIndex);
    db::HRESULT OpenRoots(db::Session& session, int32_t side, int32_t modelIndex);
    db::HRESULT OpenLeaves(db::Session& session, int32_t side, int32_t modelIndex);
    db::HRESULT OpenChildren(db::Session& session, int32_t side, int32_t modelIndex, int32_t parentInstanceIndex);
    LongText ClassConnectorInfo;
    LongText ClassDescription;
    ShortText ClassID;
    IntColumn ClassIndex;
    ShortText ClassName;
    LongText ClassUserInfo;
    LongText IDPath;
    LongText InstanceConnectorInfo;
    LongText InstanceDescription;
    ShortText InstanceID;
    IntColumn InstanceIndex;
    ShortText InstanceName;
    LongText InstanceUserInfo;
    ShortText ParentID;
    IntColumn ParentInstanceIndex;
    IntColumn Sourced;
    IntColumn State;
    LongText URI;
    LongText FromBackendValue;
    LongText ToBackendValue;

private:
    // Takes a statement tail as text alongside side and model index; because it is private, only
    // the class's own members can call it.
    db::HRESULT OpenWith(db::Session& session, int32_t side, int32_t modelIndex, const std::string& tail);
};

// Domain columns and enum columns share one row, keyed by side and model index.
class EnumDomainsAccessor : public RowsetAccessor {
public:
    EnumDomainsAccessor();
    db::HRESULT Open(db::Session& session, int32_t side, int32_t modelIndex);
    LongText Description;
    ShortText DomainID;
    IntColumn DomainIndex;
    ShortText DomainName;
    ShortText EnumID;
    IntColumn EnumIndex;
    ShortText EnumName;
    IntColumn Type;
    ShortText Units;
    ShortText UnitsID;
    IntColumn Value;
    ShortText ValueID;
};

// Statements read with run-time bindings (zebutil/DBHelpers.h).
// One column, ParentClassIndex (integer).
std::string ClassParentsStatement(int32_t side, int32_t modelIndex, int32_t classIndex);
// One column, Name (short text): the pair of the application whose EndTime is NULL.
std::string CurrentPairStatement(int32_t appIndex);
// Name (short text), StartTime and EndTime (time stamps) of every pair of the application.
std::string AllPairsStatement(int32_t appIndex);

} // namespace MappingAPI

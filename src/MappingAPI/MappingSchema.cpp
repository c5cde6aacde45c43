/*
 * Holds the text of every read statement and the accessors that run them. Each accessor's
 * constructor gives RowsetAccessor its error text and registers its column members in the same
 * order as its SELECT lists them. Each Open method sets the one bound parameter or calls NoParam,
 * and uses FillStatement where a side's table or view name or an integer goes into the text. It
 * then hands the statement to RowsetAccessor::Open with an options argument and a logging mode.
 * The three Statement functions at the end only return filled statement text.
 */
#include "MappingAPI/MappingSchema.h"

namespace MappingAPI {

namespace {

// The statements, as the database is read; "%s" is a table or view of the
// side, "%d" a decimal integer, "?" the one bound parameter.
const char kVersion[] =
    " \tSELECT \t\tVersion \tFROM Version";
// Ordered by Name, which gives GetApps its sorted list; this and the other whole-table statements
// have no parameter.
const char kAppsAll[] =
    " \tSELECT \t\tAppIndex, \t\tDescription, \t\tName, \t\tUserInfo \tFROM Applications ORDER BY Name";
// The name is a bound parameter, never spliced into the text; duplicate names return several rows,
// and callers take the first.
const char kAppByName[] =
    "SELECT \t\tAppIndex, \t\tDescription, \t\tName, \t\tUserInfo \tFROM Applications \tWHERE Name = ?";
// Reads the qAppModelPairs view filtered by one application index; pair texts come as PairName and
// PairDescription beside the App* columns.
const char kAppModelPairs[] =
    " \tSELECT \t\tAppDescription, \t\tAppIndex, \t\tAppName, \t\tAppUserInfo, \t\tInstanceMappingEnabled, \t\tMapMultiplicityClass, \t\tMapMultiplicityInstance, \t\tMapMultiplicityProperty, \t\tModelAIndex, \t\tModelBIndex, \t\tPairDescription, \t\tPairIndex, \t\tPairName \tFROM qAppModelPairs \tWHERE AppIndex = ?";
const char kPairsAll[] =
    " \tSELECT \t\tDescription, \t\tInstanceMappingEnabled, \t\tMapMultiplicityClass, \t\tMapMultiplicityInstance, \t\tMapMultiplicityProperty, \t\tModelAIndex, \t\tModelBIndex, \t\tName, \t\tPairIndex \tFROM ModelPairs ORDER BY Name";
const char kPairByName[] =
    "SELECT \t\tDescription, \t\tInstanceMappingEnabled, \t\tMapMultiplicityClass, \t\tMapMultiplicityInstance, \t\tMapMultiplicityProperty, \t\tModelAIndex, \t\tModelBIndex, \t\tName, \t\tPairIndex \tFROM ModelPairs \tWHERE Name = ?";
// The %s of the model statements is the side's table, filled in from ModelTable.
const char kModelsAll[] =
    "SELECT \t\tAssocTerm, \t\tClassTerm, \t\tConnectorInfo, \t\tDescription, \t\tDisplayName, \t\tInstanceTerm, \t\tModelIndex, \t\tName, \t\tPropTerm, \t\tType, \t\tUserInfo, \t\tVersion \tFROM %s ORDER BY Name";
const char kModelByName[] =
    "SELECT \t\tAssocTerm, \t\tClassTerm, \t\tConnectorInfo, \t\tDescription, \t\tDisplayName, \t\tInstanceTerm, \t\tModelIndex, \t\tName, \t\tPropTerm, \t\tType, \t\tUserInfo, \t\tVersion \tFROM %s \tWHERE Name = ?";
const char kModelByIndex[] =
    "SELECT \t\tAssocTerm, \t\tClassTerm, \t\tConnectorInfo, \t\tDescription, \t\tDisplayName, \t\tInstanceTerm, \t\tModelIndex, \t\tName, \t\tPropTerm, \t\tType, \t\tUserInfo, \t\tVersion \tFROM %s \tWHERE ModelIndex = ? \tORDER BY Name";
// Rows of one pair only, sorted by mapping index and then by class indexes, so rows with equal
// mapping indexes come out together.
const char kClassMappings[] =
    " \tSELECT \t\tA2BDTIndex, \t\tB2ADTIndex, \t\tMappingIndex, \t\tModelAClassIndex, \t\tModelBClassIndex, \t\tUserInfo, \t\tConnectorInfo \tFROM qClassMappings \tWHERE PairIndex = ? \tORDER BY MappingIndex, ModelAClassIndex, ModelBClassIndex";
const char kPropMappings[] =
    "   \tSELECT   \t\tA2BDTIndex,   \t\tB2ADTIndex, \t\tMappingIndex, \t\tModelAClassIndex, \t\tModelAPropIndex, \t\tModelBClassIndex, \t\tModelBPropIndex, \t\tUserInfo, \t\tConnectorInfo, \t\tStatus \tFROM qPropMappings \tWHERE PairIndex = ? \tORDER BY MappingIndex, ModelAClassIndex, ModelAPropIndex, ModelBClassIndex, ModelBPropIndex";
// Besides the pair filter, rows where either side's State is 1 or 4 are left out. The column order
// here is matched by the loop in the InstanceMappings constructor.
const char kInstanceMappings[] =
    "   \tSELECT   \t\tA2BDTIndex,   \t\tB2ADTIndex,   \t\tMappingIndex,   \t\tModelAClassIndex,   \t\tModelAIDPath, \t\tModelAInstanceConnectorInfo, \t\tModelAInstanceDescription, \t\tModelAInstanceID, \t\tModelAInstanceIndex, \t\tModelAInstanceName, \t\tModelAInstanceUserInfo, \t\tModelAParentInstanceIndex, \t\tModelASourced, \t\tModelAState, \t\tModelAURI, \t\tModelAFromBackendValue, \t\tModelAToBackendValue, \t\tModelBClassIndex, \t\tModelBIDPath, \t\tModelBInstanceConnectorInfo, \t\tModelBInstanceDescription, \t\tModelBInstanceID, \t\tModelBInstanceIndex, \t\tModelBInstanceName, \t\tModelBInstanceUserInfo, \t\tModelBParentInstanceIndex, \t\tModelBSourced, \t\tModelBState, \t\tModelBURI, \t\tModelBFromBackendValue, \t\tModelBToBackendValue, \t\tUserInfo, \t\tConnectorInfo, \t\tStatus \tFROM qInstanceMappings \tWHERE PairIndex = ? AND ModelAState != 1 AND ModelAState != 4 AND ModelBState != 1 AND ModelBState != 4 \tORDER BY MappingIndex, ModelAClassIndex, ModelAInstanceIndex, ModelBClassIndex, ModelBInstanceIndex";
// %s is a side's view and the model index is bound; rows come sorted by class and then property,
// so a class's properties are adjacent.
const char kClassesWithProps[] =
    "SELECT \t\tClassConnectorInfo, \t\tClassDescription, \t\tClassID, \t\tClassIndex, \t\tClassName, \t\tClassUserInfo, \t\tDataType, \t\tDomainIndex, \t\tModelIndex, \t\tPropConnectorInfo, \t\tPropDescription, \t\tPropID, \t\tPropIndex, \t\tPropName, \t\tPropUserInfo \tFROM %s \tWHERE ModelIndex = ? \tORDER BY ClassIndex, PropIndex";
const char kAssociations[] =
    "SELECT \t\tAssociatedClassIndex, \t\tAssocIndex, \t\tClassIndex, \t\tConnectorInfo, \t\tDescription, \t\tID, \t\tInverseAssocIndex, \t\tInverseRoleName, \t\tModelIndex, \t\tMultiplicity, \t\tName, \t\tUserInfo \tFROM %s \tWHERE ModelIndex = ? \tORDER BY ClassIndex";
const char kItems[] =
    "SELECT \t\tDataType, \t\tInstanceIndex, \t\tItemIndex, \t\tPropIndex \tFROM %s \tWHERE ModelIndex = ?";
// Unlike the bound statements, the model index is written into the text as %d. The tails below are
// appended after this WHERE, which is why each one starts with AND.
const char kInstances[] =
    "SELECT \t\tClassConnectorInfo, \t\tClassDescription, \t\tClassID, \t\tClassIndex, \t\tClassName, \t\tClassUserInfo, \t\tIDPath, \t\tInstanceConnectorInfo, \t\tInstanceDescription, \t\tInstanceID, \t\tInstanceIndex, \t\tInstanceName, \t\tInstanceUserInfo, \t\tParentID, \t\tParentInstanceIndex, \t\tSourced, \t\tState, \t\tURI, \t\tFromBackendValue, \t\tToBackendValue \tFROM %s \tWHERE ModelIndex = %d";
// Keeps instances that are no instance's parent in the same model. For model 3 with instance 10
// (no parent) and instance 11 (parent 10), the subquery yields {10}, so only 11 remains. The NOT
// NULL test keeps the roots' NULL parents out of the list; a NULL there would make NOT IN match no
// row.
const char kLeafTail[] =
    " AND InstanceIndex NOT IN \t(SELECT DISTINCT ParentInstanceIndex from %s where ModelIndex = %d and ParentInstanceIndex is not null)";
const char kEnumDomains[] =
    "SELECT \t\tDescription, \t\tDomainID, \t\tDomainIndex, \t\tDomainName, \t\tEnumID, \t\tEnumIndex, \t\tEnumName, \t\tType, \t\tUnits, \t\tUnitsID, \t\tValue, \t\tValueID \tFROM %s \tWHERE ModelIndex = ? \tORDER BY DomainIndex, EnumIndex";
// Both numbers are written into the text; the caller runs the statement that ClassParentsStatement
// returns.
const char kClassParents[] =
    "SELECT ParentClassIndex FROM %s WHERE ModelIndex = %d AND ClassIndex = %d";
// Joins pairs to an application through ApplicationModelPairs and keeps those whose EndTime is
// NULL.
const char kCurrentPair[] =
    "SELECT ModelPairs.Name FROM ModelPairs, ApplicationModelPairs WHERE ApplicationModelPairs.PairIndex = ModelPairs.PairIndex AND ApplicationModelPairs.AppIndex = %d AND ModelPairs.EndTime IS NULL";
// The same join without the EndTime filter, selecting StartTime and EndTime beside the name.
const char kAllPairs[] =
    "SELECT ModelPairs.Name, ModelPairs.StartTime, ModelPairs.EndTime FROM ModelPairs, ApplicationModelPairs WHERE ApplicationModelPairs.PairIndex = ModelPairs.PairIndex AND ApplicationModelPairs.AppIndex = %d";
// The type is bound as the parameter; the side's table comes from ModelTable.
const char kModelsByType[] =
    "SELECT \t\tAssocTerm, \t\tClassTerm, \t\tConnectorInfo, \t\tDescription, \t\tDisplayName, \t\tInstanceTerm, "
    "\t\tModelIndex, \t\tName, \t\tPropTerm, \t\tType, \t\tUserInfo, \t\tVersion \tFROM %s \tWHERE Type = ? \tORDER BY "
    "Name";
// Roots are the instances with no parent.
const char kRootTail[] = " AND ParentInstanceIndex IS NULL";
// Children of one instance: for parent 10 this appends " AND ParentInstanceIndex = 10".
const char kChildTail[] = " AND ParentInstanceIndex = %d";

using Log = RowsetAccessor::Log;

} // namespace

// The version statement runs with no parameter, no options and Log::None.
VersionAccessor::VersionAccessor() : RowsetAccessor("Error reading the Version Rowset") { Column(Version); }

db::HRESULT VersionAccessor::Open(db::Session& session)
{
    NoParam();
    return RowsetAccessor::Open(session, kVersion, nullptr, Log::None);
}

// Its error text is the same as the one the reads throw for this rowset.
Applications::Applications() : RowsetAccessor("Error opening the Applications Rowset")
{
    Column(AppIndex);
    Column(Description);
    Column(Name);
    Column(UserInfo);
}

db::HRESULT Applications::OpenAll(db::Session& session)
{
    NoParam();
    // Both application opens pass UpdatableChangeRequired, while the pair and model opens pass
    // UpdatableChangeOptional.
    return RowsetAccessor::Open(session, kAppsAll, &UpdatableChangeRequired(), Log::None);
}

db::HRESULT Applications::OpenByName(db::Session& session, const std::string& name)
{
    // Every Open sets its parameter, or calls NoParam, immediately before RowsetAccessor::Open.
    Param(name);
    return RowsetAccessor::Open(session, kAppByName, &UpdatableChangeRequired(), Log::WithParameter);
}

AppModelPairs::AppModelPairs() : RowsetAccessor("Error opening the AppModelPairs Rowset")
{
    Column(AppDescription);
    Column(AppIndex);
    Column(AppName);
    Column(AppUserInfo);
    Column(InstanceMappingEnabled);
    Column(MapMultiplicityClass);
    Column(MapMultiplicityInstance);
    Column(MapMultiplicityProperty);
    Column(ModelAIndex);
    Column(ModelBIndex);
    Column(PairDescription);
    Column(PairIndex);
    Column(PairName);
}

db::HRESULT AppModelPairs::Open(db::Session& session, int32_t appIndex)
{
    // The application index is the one bound parameter of the view's WHERE.
    Param(appIndex);
    return RowsetAccessor::Open(session, kAppModelPairs, &UpdatableChangeRequired(), Log::WithParameter);
}

ModelPairs::ModelPairs() : RowsetAccessor("Error opening the ModelPairs Rowset")
{
    Column(Description);
    Column(InstanceMappingEnabled);
    Column(MapMultiplicityClass);
    Column(MapMultiplicityInstance);
    Column(MapMultiplicityProperty);
    Column(ModelAIndex);
    Column(ModelBIndex);
    Column(Name);
    Column(PairIndex);
}

db::HRESULT ModelPairs::OpenAll(db::Session& session)
{
    NoParam();
    return RowsetAccessor::Open(session, kPairsAll, &UpdatableChangeOptional(), Log::None);
}

db::HRESULT ModelPairs::OpenByName(db::Session& session, const std::string& name)
{
    Param(name);
    return RowsetAccessor::Open(session, kPairByName, &UpdatableChangeOptional(), Log::WithParameter);
}

Models::Models() : RowsetAccessor("Error opening the Models Rowset")
{
    Column(AssocTerm);
    Column(ClassTerm);
    Column(ConnectorInfo);
    Column(Description);
    Column(DisplayName);
    Column(InstanceTerm);
    Column(ModelIndex);
    Column(Name);
    Column(PropTerm);
    Column(Type);
    Column(UserInfo);
    Column(Version);
}

namespace {
// Side 0 gives ModelAs and every other value gives ModelBs; side 1, and also side 2 or -1, all
// read the Model B table.
std::string ModelTable(int32_t side) { return side == 0 ? "ModelAs" : "ModelBs"; }
} // namespace

db::HRESULT Models::OpenAll(db::Session& session, int32_t side)
{
    NoParam();
    // FillStatement puts the table name in place of %s; no parameter is bound for the full list.
    return RowsetAccessor::Open(session, FillStatement(kModelsAll, {ModelTable(side)}), &UpdatableChangeOptional(),
                                Log::Plain);
}

db::HRESULT Models::OpenByName(db::Session& session, int32_t side, const std::string& name)
{
    Param(name);
    // The table name is filled into the text and the model name is bound as the parameter.
    return RowsetAccessor::Open(session, FillStatement(kModelByName, {ModelTable(side)}), &UpdatableChangeOptional(),
                                Log::WithParameter);
}

db::HRESULT Models::OpenByIndex(db::Session& session, int32_t side, int32_t modelIndex)
{
    // The index is bound as a parameter, so only its value varies between calls for the same side.
    Param(modelIndex);
    return RowsetAccessor::Open(session, FillStatement(kModelByIndex, {ModelTable(side)}), &UpdatableChangeOptional(),
                                Log::WithParameter);
}

db::HRESULT Models::OpenByType(db::Session& session, int32_t side, const std::string& type)
{
    Param(type);
    // Unlike the other model opens, this one logs with Log::None even though it binds a parameter.
    return RowsetAccessor::Open(session, FillStatement(kModelsByType, {ModelTable(side)}), &UpdatableChangeOptional(),
                                Log::None);
}

ClassMappings::ClassMappings() : RowsetAccessor("Error reading the ClassMappings Rowset")
{
    Column(A2BDTIndex);
    Column(B2ADTIndex);
    Column(MappingIndex);
    Column(ModelAClassIndex);
    Column(ModelBClassIndex);
    Column(UserInfo);
    Column(ConnectorInfo);
}

db::HRESULT ClassMappings::Open(db::Session& session, int32_t pairIndex)
{
    Param(pairIndex);
    // Mapping reads bind the pair index and pass no options.
    return RowsetAccessor::Open(session, kClassMappings, nullptr, Log::WithParameter);
}

PropMappings::PropMappings() : RowsetAccessor("Error reading the PropMappings Rowset")
{
    Column(A2BDTIndex);
    Column(B2ADTIndex);
    Column(MappingIndex);
    Column(ModelAClassIndex);
    Column(ModelAPropIndex);
    Column(ModelBClassIndex);
    Column(ModelBPropIndex);
    Column(UserInfo);
    Column(ConnectorInfo);
    Column(Status);
}

db::HRESULT PropMappings::Open(db::Session& session, int32_t pairIndex)
{
    Param(pairIndex);
    // Same binding as ClassMappings, but logged with Log::Plain instead of Log::WithParameter.
    return RowsetAccessor::Open(session, kPropMappings, nullptr, Log::Plain);
}

InstanceMappings::InstanceMappings() : RowsetAccessor("Error reading the InstanceMappings Rowset")
{
    Column(A2BDTIndex);
    Column(B2ADTIndex);
    Column(MappingIndex);
    // Registers ModelA's fourteen columns and then ModelB's in one pass, matching the
    // ModelA-then-ModelB order of kInstanceMappings; the shared UserInfo, ConnectorInfo and Status
    // follow.
    for (InstanceMappingSide* s : {&ModelA, &ModelB}) {
        Column(s->ClassIndex);
        Column(s->IDPath);
        Column(s->InstanceConnectorInfo);
        Column(s->InstanceDescription);
        Column(s->InstanceID);
        Column(s->InstanceIndex);
        Column(s->InstanceName);
        Column(s->InstanceUserInfo);
        Column(s->ParentInstanceIndex);
        Column(s->Sourced);
        Column(s->State);
        Column(s->URI);
        Column(s->FromBackendValue);
        Column(s->ToBackendValue);
    }
    Column(UserInfo);
    Column(ConnectorInfo);
    Column(Status);
}

db::HRESULT InstanceMappings::Open(db::Session& session, int32_t pairIndex)
{
    Param(pairIndex);
    // Instance mappings open with ServerCursor, as the instance reads do, rather than with the
    // updatable options.
    return RowsetAccessor::Open(session, kInstanceMappings, &ServerCursor(), Log::WithParameter);
}

ClassesWithProps::ClassesWithProps() : RowsetAccessor("Error reading the ClassesWithProps Rowset")
{
    Column(ClassConnectorInfo);
    Column(ClassDescription);
    Column(ClassID);
    Column(ClassIndex);
    Column(ClassName);
    Column(ClassUserInfo);
    Column(DataType);
    Column(DomainIndex);
    Column(ModelIndex);
    Column(PropConnectorInfo);
    Column(PropDescription);
    Column(PropID);
    Column(PropIndex);
    Column(PropName);
    Column(PropUserInfo);
}

db::HRESULT ClassesWithProps::Open(db::Session& session, int32_t side, int32_t modelIndex)
{
    Param(modelIndex);
    // The view name comes from SideName with the side and the texts given; the model index is
    // bound.
    return RowsetAccessor::Open(session, FillStatement(kClassesWithProps, {SideName(side, "qClassesWithProps", "")}),
                                nullptr, Log::WithParameter);
}

Associations::Associations() : RowsetAccessor("Error reading the Associations Rowset")
{
    Column(AssociatedClassIndex);
    Column(AssocIndex);
    Column(ClassIndex);
    Column(ConnectorInfo);
    Column(Description);
    Column(ID);
    Column(InverseAssocIndex);
    Column(InverseRoleName);
    Column(ModelIndex);
    Column(Multiplicity);
    Column(Name);
    Column(UserInfo);
}

db::HRESULT Associations::Open(db::Session& session, int32_t side, int32_t modelIndex)
{
    Param(modelIndex);
    // The associations table name is built by SideName from the side with "Model" and
    // "Associations".
    return RowsetAccessor::Open(session, FillStatement(kAssociations, {SideName(side, "Model", "Associations")}),
                                nullptr, Log::Plain);
}

Items::Items() : RowsetAccessor("Error reading the Items Rowset")
{
    Column(DataType);
    Column(InstanceIndex);
    Column(ItemIndex);
    Column(PropIndex);
}

db::HRESULT Items::Open(db::Session& session, int32_t side, int32_t modelIndex)
{
    Param(modelIndex);
    // Items follow the same pattern, with "Items" as the second text.
    return RowsetAccessor::Open(session, FillStatement(kItems, {SideName(side, "Model", "Items")}), nullptr,
                                Log::Plain);
}

InstancesWithClassInfo::InstancesWithClassInfo() : RowsetAccessor("Could not open Instances Rowset")
{
    Column(ClassConnectorInfo);
    Column(ClassDescription);
    Column(ClassID);
    Column(ClassIndex);
    Column(ClassName);
    Column(ClassUserInfo);
    Column(IDPath);
    Column(InstanceConnectorInfo);
    Column(InstanceDescription);
    Column(InstanceID);
    Column(InstanceIndex);
    Column(InstanceName);
    Column(InstanceUserInfo);
    Column(ParentID);
    Column(ParentInstanceIndex);
    Column(Sourced);
    Column(State);
    Column(URI);
    Column(FromBackendValue);
    Column(ToBackendValue);
}

// Calls NoParam because the model index is already in the text, and appends the tail after the
// filled base statement. For model 3 with the root tail, the text ends "WHERE ModelIndex = 3 AND
// ParentInstanceIndex IS NULL".
db::HRESULT InstancesWithClassInfo::OpenWith(db::Session& session, int32_t side, int32_t modelIndex,
                                             const std::string& tail)
{
    NoParam();
    std::string sql =
        FillStatement(kInstances, {SideName(side, "qInstancesWithClassInfo", ""), std::to_string(modelIndex)}) + tail;
    return RowsetAccessor::Open(session, sql, &ServerCursor(), Log::Plain);
}

db::HRESULT InstancesWithClassInfo::OpenAll(db::Session& session, int32_t side, int32_t modelIndex)
{
    // An empty tail reads every instance of the model.
    return OpenWith(session, side, modelIndex, "");
}

db::HRESULT InstancesWithClassInfo::OpenRoots(db::Session& session, int32_t side, int32_t modelIndex)
{
    return OpenWith(session, side, modelIndex, kRootTail);
}

db::HRESULT InstancesWithClassInfo::OpenLeaves(db::Session& session, int32_t side, int32_t modelIndex)
{
    // The model index appears twice: once in the base WHERE and once in the subquery's.
    return OpenWith(session, side, modelIndex,
                    FillStatement(kLeafTail, {SideName(side, "Model", "Instances"), std::to_string(modelIndex)}));
}

db::HRESULT InstancesWithClassInfo::OpenChildren(db::Session& session, int32_t side, int32_t modelIndex,
                                                 int32_t parentInstanceIndex)
{
    // Only the parent index is filled into the tail; the model filter still comes from the base
    // statement.
    return OpenWith(session, side, modelIndex, FillStatement(kChildTail, {std::to_string(parentInstanceIndex)}));
}

EnumDomainsAccessor::EnumDomainsAccessor() : RowsetAccessor("Error reading the EnumDomains Rowset")
{
    Column(Description);
    Column(DomainID);
    Column(DomainIndex);
    Column(DomainName);
    Column(EnumID);
    Column(EnumIndex);
    Column(EnumName);
    Column(Type);
    Column(Units);
    Column(UnitsID);
    Column(Value);
    Column(ValueID);
}

db::HRESULT EnumDomainsAccessor::Open(db::Session& session, int32_t side, int32_t modelIndex)
{
    Param(modelIndex);
    // Domain rows come sorted by domain index and then enum index, so a domain's values are
    // adjacent.
    return RowsetAccessor::Open(session, FillStatement(kEnumDomains, {SideName(side, "qEnumDomains", "")}), nullptr,
                                Log::None);
}

// Returns statement text only; nothing is opened here.
std::string ClassParentsStatement(int32_t side, int32_t modelIndex, int32_t classIndex)
{
    return FillStatement(kClassParents,
                         {SideName(side, "Model", "ClassParents"), std::to_string(modelIndex), std::to_string(classIndex)});
}

// For appIndex 7 the filter reads "ApplicationModelPairs.AppIndex = 7".
std::string CurrentPairStatement(int32_t appIndex) { return FillStatement(kCurrentPair, {std::to_string(appIndex)}); }

// Same application filter as CurrentPairStatement, covering every linked pair whatever its
// EndTime.
std::string AllPairsStatement(int32_t appIndex) { return FillStatement(kAllPairs, {std::to_string(appIndex)}); }

} // namespace MappingAPI

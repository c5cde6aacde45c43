// MappingDB's writes: inserts, updates and deletes of applications, models
// and model pairs, and the links between pairs and applications.
#include <string>

#include "MappingAPI/DBError.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/MappingWrites.h"
#include "runtime/slog.h"
#include "zebutil/oleDbConn.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "MappingDBWrites.cpp";

// 0, or 6 after logging the failed insert.
int InsertResult(db::HRESULT hr)
{
    if (db::Succeeded(hr))
        return 0;
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Insert failed, hr = 0x%X", static_cast<unsigned>(hr));
    return 6;
}

// Only the command's HRESULT decides here; the number of rows changed is not looked at.
int CommandResult(db::HRESULT hr) { return db::Succeeded(hr) ? 0 : 5; }

// Copies every text field. The index is not part of the insert; it comes back from the lookup
// afterwards.
ModelTexts TextsOf(const ModelRecord& m)
{
    ModelTexts t;
    t.Version = m.Version;
    t.Name = m.Name;
    t.Description = m.Description;
    t.DisplayName = m.DisplayName;
    t.Type = m.Type;
    t.ClassTerm = m.ClassTerm;
    t.PropTerm = m.PropTerm;
    t.AssocTerm = m.AssocTerm;
    t.InstanceTerm = m.InstanceTerm;
    t.UserInfo = m.UserInfo;
    t.ConnectorInfo = m.ConnectorInfo;
    return t;
}

// A lookup statement that did not open: logged, then 5 or thrown.
int LookUpFailed(db::HRESULT hr, const char* text, bool throwIt)
{
    std::string errors = GetOLEDBErrorText(hr);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s: %s", text, errors.c_str());
    // With throwIt set the function never returns, so callers that ignore its result use it only
    // to log and throw.
    if (throwIt)
        throw DBError(text);
    return 5;
}
} // namespace

int MappingDB::InsertApplication(Application& app)
{
    // The insert comes first; the new row is then found by name to learn the index the database
    // gave it.
    int result = InsertResult(InsertApplicationRow(session_, app.Name, app.Description, app.UserInfo));
    if (result != 0)
        return result;
    Applications rows;
    db::HRESULT hr = rows.OpenByName(session_, app.Name);
    if (db::Failed(hr))
        LookUpFailed(hr, "Error opening the Applications Rowset", true);
    // If no row comes back, the record keeps its old AppIndex; if several rows share the name, it
    // takes the first row's.
    if (rows.MoveNext())
        app.AppIndex = rows.AppIndex.value;
    return 0;
}

int MappingDB::InsertModel(int32_t side, ModelRecord& model)
{
    int result = InsertResult(InsertModelRow(session_, side, TextsOf(model)));
    if (result != 0)
        return result;
    int32_t index = 0;
    // The lookup throws when its statement does not open. A lookup that finds nothing leaves
    // ModelIndex unchanged, and the method still returns 0.
    if (LookUpModel(side, model.Name, index, true) == 0)
        model.ModelIndex = index;
    return 0;
}

int MappingDB::LookUpPairParts(const std::string& appName, ModelPair& pair, int32_t& appIndex)
{
    // A Model A lookup that does not open throws, the later ones give 5.
    if (LookUpModel(0, pair.modelA.Name, pair.ModelAIndex, true) != 0)
        return 5;
    // ModelAIndex is already written when this or a later step fails, so on 5 the caller's pair
    // can be partly updated.
    if (LookUpModel(1, pair.modelB.Name, pair.ModelBIndex, false) != 0)
        return 5;
    Applications rows;
    db::HRESULT hr = rows.OpenByName(session_, appName);
    if (db::Failed(hr))
        return LookUpFailed(hr, "Error opening the Applications Rowset", false);
    if (!rows.MoveNext())
        return 5;
    // The first application with the name is used.
    appIndex = rows.AppIndex.value;
    return 0;
}

int MappingDB::InsertModelPair(const std::string& appName, ModelPair& pair)
{
    int32_t appIndex = 0;
    int result = LookUpPairParts(appName, pair, appIndex);
    if (result != 0)
        return result;
    // The two model indexes come from the lookups just made, not from the caller's values.
    PairValues values;
    values.ModelAIndex = pair.ModelAIndex;
    values.ModelBIndex = pair.ModelBIndex;
    values.Name = pair.Name;
    values.Description = pair.Description;
    values.InstanceMappingEnabled = pair.InstanceMappingEnabled;
    values.MapMultiplicityClass = pair.MapMultiplicityClass;
    values.MapMultiplicityProperty = pair.MapMultiplicityProperty;
    values.MapMultiplicityInstance = pair.MapMultiplicityInstance;
    result = InsertResult(InsertModelPairRow(session_, values));
    if (result != 0)
        return result;
    {
        // The rowset lives only in this block, so it is destroyed before the link insert runs.
        ModelPairs rows;
        db::HRESULT hr = rows.OpenByName(session_, pair.Name);
        if (db::Failed(hr))
            LookUpFailed(hr, "Error opening the ModelPairs Rowset", true);
        // With no matching row, PairIndex keeps the caller's value, and that value is what gets
        // linked.
        if (rows.MoveNext())
            pair.PairIndex = rows.PairIndex.value;
    }
    // A pair left without its link is reported, not taken as done.
    return InsertResult(LinkPairToApplication(session_, appIndex, pair.PairIndex));
}

int MappingDB::AddModelPairToApplication(const std::string& appName, ModelPair& pair)
{
    int32_t appIndex = 0;
    int result = LookUpPairParts(appName, pair, appIndex);
    if (result != 0)
        return result;
    // PairIndex is taken from the caller's record as it stands; the lookups fill only the model
    // and application indexes.
    return InsertResult(LinkPairToApplication(session_, appIndex, pair.PairIndex));
}

int MappingDB::DeleteApplication(const std::string& name)
{
    return CommandResult(DeleteApplicationRow(session_, name));
}

int MappingDB::DeleteModel(int32_t side, const std::string& name)
{
    return CommandResult(DeleteModelRow(session_, side, name));
}

int MappingDB::DeleteModelPair(const std::string& name) { return CommandResult(DeleteModelPairRow(session_, name)); }

int MappingDB::UpdateApplication(const Application& app, bool insertIfMissing)
{
    // Only a failed update command leads to the insert; the application is found by Name.
    if (db::Succeeded(UpdateApplicationRow(session_, app.Name, app.Description, app.UserInfo)))
        return 0;
    if (!insertIfMissing)
        return 5;
    // InsertApplication writes the new index back into its argument, so a copy stands in for the
    // const record and that index is dropped.
    Application copy = app;
    return InsertApplication(copy);
}

int MappingDB::UpdateModel(int32_t side, const ModelRecord& model, bool insertIfMissing)
{
    // Only Description and UserInfo are written; the record's other texts reach the database only
    // through the insert path.
    if (db::Succeeded(UpdateModelRow(session_, side, model.Name, model.Description, model.UserInfo)))
        return 0;
    if (!insertIfMissing)
        return 5;
    ModelRecord copy = model;
    return InsertModel(side, copy);
}

int MappingDB::UpdateModelPair(const std::string& appName, const ModelPair& pair, bool insertIfMissing)
{
    if (db::Succeeded(UpdateModelPairRow(session_, pair.Name, pair.Description)))
        return 0;
    if (!insertIfMissing)
        return 5;
    // The copy goes through InsertModelPair's lookups, so the pair's modelA and modelB names must
    // be set for this path.
    ModelPair copy = pair;
    return InsertModelPair(appName, copy);
}

} // namespace MappingAPI

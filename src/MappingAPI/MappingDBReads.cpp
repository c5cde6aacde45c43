// MappingDB's reads: applications, model pairs and model records.
#include <string>
#include <vector>

#include "MappingAPI/DBError.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/MappingSchema.h"
#include "MappingAPI/MethodTrace.h"
#include "runtime/slog.h"
#include "zebutil/oleDbConn.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "MappingDBReads.cpp";

// A statement that did not open: logged with the provider's text, then thrown.
void ThrowIfFailed(db::HRESULT hr, const char* text)
{
    if (db::Succeeded(hr))
        return;
    std::string errors = GetOLEDBErrorText(hr);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s: %s", text, errors.c_str());
    throw DBError(text);
}

const char kApplications[] = "Error opening the Applications Rowset";
const char kAppModelPairs[] = "Error opening the AppModelPairs Rowset";
const char kModelPairs[] = "Error opening the ModelPairs Rowset";
const char kModels[] = "Error opening the Models Rowset";

// A NULL column leaves the field as it was, so a record reused across calls keeps its old text.
// For example, a second GetApp into the same Application keeps the first one's Description when
// the new row's is NULL.
template <uint32_t N>
void SetIfNotNull(std::string& field, const TextColumn<N>& column)
{
    if (!column.IsNull())
        field = column.value;
}

// NULL numbers read as 0, the same as a fresh record's default.
int32_t IntOf(const IntColumn& column) { return column.IsNull() ? 0 : column.value; }

void FillApplication(const Applications& row, Application& app)
{
    app.AppIndex = IntOf(row.AppIndex);
    // Name is copied by Text() without a NULL test, unlike the optional columns.
    app.Name = row.Name.Text();
    SetIfNotNull(app.Description, row.Description);
    SetIfNotNull(app.UserInfo, row.UserInfo);
}

void FillModel(const Models& row, ModelRecord& model)
{
    model.ModelIndex = IntOf(row.ModelIndex);
    model.Name = row.Name.Text();
    SetIfNotNull(model.Version, row.Version);
    SetIfNotNull(model.Description, row.Description);
    SetIfNotNull(model.DisplayName, row.DisplayName);
    SetIfNotNull(model.Type, row.Type);
    SetIfNotNull(model.ClassTerm, row.ClassTerm);
    SetIfNotNull(model.PropTerm, row.PropTerm);
    SetIfNotNull(model.AssocTerm, row.AssocTerm);
    SetIfNotNull(model.InstanceTerm, row.InstanceTerm);
    SetIfNotNull(model.UserInfo, row.UserInfo);
    SetIfNotNull(model.ConnectorInfo, row.ConnectorInfo);
}

// Every row of an opened models statement, appended as fresh records.
void AppendModels(Models& rows, std::vector<ModelRecord>& models)
{
    // Appends without clearing, so the results of several calls build up in one vector.
    while (rows.MoveNext()) {
        ModelRecord model;
        FillModel(rows, model);
        models.push_back(model);
    }
    rows.Close();
}

// The first row of an opened models statement into the record: 0, or 5 when there is none.
int FirstModel(Models& rows, ModelRecord& model)
{
    // Only the first row counts; later rows with the same name or index are skipped.
    int result = 5;
    if (rows.MoveNext()) {
        FillModel(rows, model);
        result = 0;
    }
    rows.Close();
    return result;
}
} // namespace

int MappingDB::GetApps(bool withPairs, std::vector<Application>& apps)
{
    MethodTrace trace("MappingDB::GetApps", thisFileName);
    // Only GetApps clears its vector; every other list read appends.
    apps.clear();
    Applications rows;
    ThrowIfFailed(rows.OpenAll(session_), kApplications);
    while (rows.MoveNext()) {
        Application app;
        FillApplication(rows, app);
        // This opens the pair rowset, plus two model reads per pair, while the applications rowset
        // is still open on the same session. For 3 applications with 2 pairs each that is 1 + 3 ×
        // (1 + 2 × 2) = 16 statements.
        if (withPairs)
            GetAppModelPairs(app.AppIndex, app.pairs);
        apps.push_back(app);
    }
    rows.Close();
    return 0;
}

int MappingDB::GetApp(bool withPairs, const std::string& name, Application& app)
{
    MethodTrace trace("MappingDB::GetApp", thisFileName);
    Applications rows;
    ThrowIfFailed(rows.OpenByName(session_, name), kApplications);
    // The record is left untouched here, before any field is written.
    if (!rows.MoveNext())
        return 5;
    FillApplication(rows, app);
    rows.Close();
    // Pairs are read after the applications rowset is closed, and are appended to whatever pairs
    // the record already holds.
    if (withPairs)
        GetAppModelPairs(app.AppIndex, app.pairs);
    return 0;
}

void MappingDB::ReadPairModels(ModelPair& pair)
{
    // GetModel's result is not checked: a missing model gives 5 and leaves that side's record as
    // it was (usually empty), while the pair is still kept.
    GetModel(0, pair.ModelAIndex, pair.modelA);
    GetModel(1, pair.ModelBIndex, pair.modelB);
}

int MappingDB::GetAppModelPairs(int32_t appIndex, std::vector<ModelPair>& pairs)
{
    MethodTrace trace("MappingDB::GetAppModelPairs", thisFileName);
    AppModelPairs rows;
    ThrowIfFailed(rows.Open(session_, appIndex), kAppModelPairs);
    while (rows.MoveNext()) {
        ModelPair pair;
        pair.ModelAIndex = IntOf(rows.ModelAIndex);
        pair.ModelBIndex = IntOf(rows.ModelBIndex);
        pair.PairIndex = IntOf(rows.PairIndex);
        // The view names the pair's texts PairName and PairDescription; its App* columns are not
        // copied into the pair.
        pair.Name = rows.PairName.Text();
        SetIfNotNull(pair.Description, rows.PairDescription);
        pair.InstanceMappingEnabled = IntOf(rows.InstanceMappingEnabled);
        pair.MapMultiplicityClass = IntOf(rows.MapMultiplicityClass);
        pair.MapMultiplicityProperty = IntOf(rows.MapMultiplicityProperty);
        pair.MapMultiplicityInstance = IntOf(rows.MapMultiplicityInstance);
        ReadPairModels(pair); // while the pair rowset stays open
        pairs.push_back(pair);
    }
    rows.Close();
    return 0;
}

int MappingDB::GetModelPairs(std::vector<ModelPair>& pairs)
{
    MethodTrace trace("MappingDB::GetModelPairs", thisFileName);
    ModelPairs rows;
    // Reads every pair from the ModelPairs table with no application filter; the loop body mirrors
    // GetAppModelPairs, using the table's own column names.
    ThrowIfFailed(rows.OpenAll(session_), kModelPairs);
    while (rows.MoveNext()) {
        ModelPair pair;
        pair.ModelAIndex = IntOf(rows.ModelAIndex);
        pair.ModelBIndex = IntOf(rows.ModelBIndex);
        pair.PairIndex = IntOf(rows.PairIndex);
        pair.Name = rows.Name.Text();
        SetIfNotNull(pair.Description, rows.Description);
        pair.InstanceMappingEnabled = IntOf(rows.InstanceMappingEnabled);
        pair.MapMultiplicityClass = IntOf(rows.MapMultiplicityClass);
        pair.MapMultiplicityProperty = IntOf(rows.MapMultiplicityProperty);
        pair.MapMultiplicityInstance = IntOf(rows.MapMultiplicityInstance);
        ReadPairModels(pair);
        pairs.push_back(pair);
    }
    rows.Close();
    return 0;
}

int MappingDB::GetModels(int32_t side, std::vector<ModelRecord>& models)
{
    MethodTrace trace("MappingDB::GetModels", thisFileName);
    Models rows;
    // The side picks the table: 0 is Model A, any other value is Model B.
    ThrowIfFailed(rows.OpenAll(session_, side), kModels);
    AppendModels(rows, models);
    return 0;
}

int MappingDB::GetModelsByType(int32_t side, const std::string& type, std::vector<ModelRecord>& models)
{
    MethodTrace trace("MappingDB::GetModelsByType", thisFileName);
    Models rows;
    ThrowIfFailed(rows.OpenByType(session_, side, type), kModels);
    AppendModels(rows, models);
    return 0;
}

int MappingDB::GetModel(int32_t side, const std::string& name, ModelRecord& model)
{
    MethodTrace trace("MappingDB::GetModel", thisFileName);
    Models rows;
    ThrowIfFailed(rows.OpenByName(session_, side, name), kModels);
    // 0 with the record filled, or 5 with it untouched; a statement that does not open throws
    // before that.
    return FirstModel(rows, model);
}

int MappingDB::GetModel(int32_t side, int32_t modelIndex, ModelRecord& model)
{
    MethodTrace trace("MappingDB::GetModel", thisFileName);
    Models rows;
    ThrowIfFailed(rows.OpenByIndex(session_, side, modelIndex), kModels);
    return FirstModel(rows, model);
}

int MappingDB::LookUpModel(int32_t side, const std::string& name, int32_t& modelIndex, bool throwOnOpenFailure)
{
    Models rows;
    db::HRESULT hr = rows.OpenByName(session_, side, name);
    // When opening fails and throwing is off, the failure is logged here and 5 is returned.
    // Otherwise ThrowIfFailed below throws on failure or returns at once on success. For example,
    // a failed open with throwOnOpenFailure true skips this block and throws with kModels.
    if (db::Failed(hr) && !throwOnOpenFailure) {
        std::string errors = GetOLEDBErrorText(hr);
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s: %s", kModels, errors.c_str());
        return 5;
    }
    ThrowIfFailed(hr, kModels);
    // The record is a scratch copy; only its index leaves the method.
    ModelRecord model;
    if (FirstModel(rows, model) != 0)
        return 5;
    // modelIndex is written only when a row is found, so on 5 the caller's value stays as it was.
    modelIndex = model.ModelIndex;
    return 0;
}

} // namespace MappingAPI

// The connection to the mapping database: opens the data source and one
// session, keeps them for the object's life, and keeps the database's version
// text; reads applications, model pairs and model records and writes them
// back. Its reads and writes build on the accessors of MappingSchema.h and the
// statements of MappingWrites.h. It takes no lock: callers sharing one object
// must not run statements on it from two threads at once.
//
// Results: 0 success; 1 the data source or session did not open; 5 the row
// sought does not exist, the version was unreadable, or a write command
// failed; 6 an insert failed. A rowset that does not open is logged and thrown
// as DBError. Side 0 is Model A, side 1 Model B.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MappingAPI/MappingRecords.h"
#include "platform/db/db.h"

namespace MappingAPI {

class MapInfo;
class ModelBrowser;

class MappingDB {
public:
    MappingDB() = default;
    virtual ~MappingDB() = default;
    MappingDB(const MappingDB&) = delete;
    MappingDB& operator=(const MappingDB&) = delete;

    // 1 the file database (the data source is the file's path), 2 the server
    // database (the data source is its connection text, without password).
    void SetDBType(int32_t type) { dbType_ = type; }
    void SetDataSource(const std::string& dataSource) { dataSource_ = dataSource; }
    void SetUserId(const std::string& userId) { userId_ = userId; }
    void SetPassword(const std::string& password) { password_ = password; }

    // 0 open (at once when already open), 1 the data source or the session
    // did not open, 5 the version could not be read (the connection stays
    // open). Throws std::runtime_error "Invalid Database Type" for a type
    // other than 1 and 2.
    int Open();
    // The connection stays open for later statements and Open calls.
    void Close() {}
    const std::string& GetVersion() const { return version_; }
    db::Session& GetSession() { return session_; }

    // Reading. Records are filled from their rows; a NULL optional column
    // leaves its field as it was (empty in a fresh record).
    // Every application ordered by name (the vector is cleared first), with
    // their pairs when withPairs is set.
    int GetApps(bool withPairs, std::vector<Application>& apps);
    // 0, or 5 (the record untouched) when no application has the name; with
    // withPairs the pairs are appended to the record's.
    int GetApp(bool withPairs, const std::string& name, Application& app);
    // The same without pairs.
    int GetApp(const std::string& name, Application& app) { return GetApp(false, name, app); }
    // Appends the pairs linked to the application, each with its two models.
    int GetAppModelPairs(int32_t appIndex, std::vector<ModelPair>& pairs);
    // Appends every pair ordered by name, each with its two models.
    int GetModelPairs(std::vector<ModelPair>& pairs);
    // Appends every model of the side ordered by name.
    int GetModels(int32_t side, std::vector<ModelRecord>& models);
    // Appends the side's models of that type ordered by name.
    int GetModelsByType(int32_t side, const std::string& type, std::vector<ModelRecord>& models);
    // 0, or 5 (the record untouched) when the side has no model of that name.
    int GetModel(int32_t side, const std::string& name, ModelRecord& model);
    // 0, or 5 (the record untouched) when the side has no model of that index.
    int GetModel(int32_t side, int32_t modelIndex, ModelRecord& model);

    // Writing; every value is a bound parameter. Inserts read the new row's
    // index back into the record.
    // 0, or 6 when the insert fails.
    int InsertApplication(Application& app);
    int InsertModel(int32_t side, ModelRecord& model);
    // Looks up the pair's two models by name (modelA on side 0, modelB on
    // side 1) and the application, inserts the pair and links it to the
    // application: 0, 5 when a lookup finds nothing, 6 when the pair or the
    // link cannot be inserted.
    int InsertModelPair(const std::string& appName, ModelPair& pair);
    // The same lookups, then links the record's PairIndex to the application:
    // 0, 5 when a lookup finds nothing, 6 when the link cannot be inserted.
    int AddModelPairToApplication(const std::string& appName, ModelPair& pair);
    // 0 (also when no row has the name), or 5 when the command fails.
    int DeleteApplication(const std::string& name);
    int DeleteModel(int32_t side, const std::string& name);
    int DeleteModelPair(const std::string& name);
    // Description and UserInfo (a pair: Description) of the row named by the
    // record's Name: 0; when no row changes, the insert's result with
    // insertIfMissing, else 5.
    int UpdateApplication(const Application& app, bool insertIfMissing);
    int UpdateModel(int32_t side, const ModelRecord& model, bool insertIfMissing);
    int UpdateModelPair(const std::string& appName, const ModelPair& pair, bool insertIfMissing);

    // Mapping information and model browsers (ModelBrowser.cpp).
    // A new MapInfo of the pair holding one reference; nothing is read. 0.
    int CreateMapInfo(const std::string& pairName, MapInfo*& mapInfo);
    // Releases one reference of a non-null MapInfo and sets the pointer to null.
    void ReleaseMapInfo(MapInfo*& mapInfo);
    // The side's model of that name, loaded: 0, or 5 when it cannot be built
    // (the pointer is then not written).
    int CreateModelBrowser(int32_t side, const std::string& modelName, ModelBrowser*& browser);
    // Deletes a non-null browser (and its model) and sets the pointer to null.
    void ReleaseModelBrowser(ModelBrowser*& browser);

private:
    // Fills pair.modelA and pair.modelB from their indexes.
    void ReadPairModels(ModelPair& pair);
    // The model's index by name (0 found, 5 none); throws DBError when the
    // lookup does not open and throwOnOpenFailure is set, else gives 5.
    int LookUpModel(int32_t side, const std::string& name, int32_t& modelIndex, bool throwOnOpenFailure);
    // Steps shared by InsertModelPair and AddModelPairToApplication.
    int LookUpPairParts(const std::string& appName, ModelPair& pair, int32_t& appIndex);

    db::HRESULT OpenFileDatabase();
    db::HRESULT OpenServerDatabase();

    int32_t dbType_ = 0;
    std::string dataSource_;
    std::string userId_;
    std::string password_;
    db::DataSource dataSourceObject_;
    db::Session session_;
    bool open_ = false;
    std::string version_;
};

} // namespace MappingAPI

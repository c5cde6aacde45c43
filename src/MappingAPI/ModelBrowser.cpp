// Model browsers, and the database's four operations that hand out and take
// back mapping information and model browsers.
#include "MappingAPI/ModelBrowser.h"

#include "MappingAPI/DBError.h"
#include "MappingAPI/Factory.h"
#include "MappingAPI/MapInfo.h"
#include "MappingAPI/MappingDB.h"
#include "runtime/slog.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "ModelBrowser.cpp";
}

ModelBrowser::ModelBrowser(MappingDB* db, int32_t side, const std::string& modelName) : side_(side), db_(db)
{
    if (db_->GetModel(side_, modelName, record_) == 5) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Model does not exist");
        throw DBError("Model does not exist");
    }
    model_ = std::make_unique<Model>(db_, side_, record_.ModelIndex, false);
    model_->SetFactory(GetDefaultFactory());
    model_->Load();
}

ModelBrowser::~ModelBrowser() = default;

int MappingDB::CreateMapInfo(const std::string& pairName, MapInfo*& mapInfo)
{
    // Born with the reference handed out; the last Release deletes it.
    mapInfo = std::make_unique<MapInfo>(this, pairName).release();
    return 0;
}

void MappingDB::ReleaseMapInfo(MapInfo*& mapInfo)
{
    if (mapInfo == nullptr)
        return;
    mapInfo->Release();
    mapInfo = nullptr;
}

int MappingDB::CreateModelBrowser(int32_t side, const std::string& modelName, ModelBrowser*& browser)
{
    try {
        auto made = std::make_unique<ModelBrowser>(this, side, modelName);
        browser = made.release();
        return 0;
    } catch (const DBError&) {
        return 5; // logged where it was thrown; the pointer stays as it was
    }
}

void MappingDB::ReleaseModelBrowser(ModelBrowser*& browser)
{
    delete browser;
    browser = nullptr;
}

} // namespace MappingAPI

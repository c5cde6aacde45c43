// One model loaded by name, with its domains and classes, on a mapping
// database's session; made and deleted by MappingDB::CreateModelBrowser and
// MappingDB::ReleaseModelBrowser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MappingAPI/MappingRecords.h"
#include "MappingAPI/Model.h"

namespace MappingAPI {

class MappingDB;

class ModelBrowser {
public:
    // Reads the side's model of that name and loads it (not truncated, the
    // default factory); throws DBError "Model does not exist" when the side
    // has no such model, and what the load throws.
    ModelBrowser(MappingDB* db, int32_t side, const std::string& modelName);
    ~ModelBrowser();
    ModelBrowser(const ModelBrowser&) = delete;
    ModelBrowser& operator=(const ModelBrowser&) = delete;

    int32_t GetSide() const { return side_; }
    const ModelRecord& GetRecord() const { return record_; }
    Model* GetModel() const { return model_.get(); }
    MappingDB* GetMappingDB() const { return db_; }

private:
    int32_t side_;
    ModelRecord record_;
    std::unique_ptr<Model> model_;
    MappingDB* db_;
};

} // namespace MappingAPI

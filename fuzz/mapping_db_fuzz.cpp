// Fuzz target of the mapping database's rows as the loaders read them: the
// input is either a whole database file (it starts with the file format's
// header: a damaged file) or SQL run into a fresh database of the schema (the
// rows of a hostile one). The database is then opened through the file
// provider and every loader reads it: applications with their pairs, pairs,
// models of both sides by name, index and type, a model browser of each
// model, and the mapping information of each pair, whole and truncated, with
// instance mappings. The longest texts read also go through the stream that
// carries large column values.
#include <sqlite3.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MappingAPI/MapInfo.h"
#include "MappingAPI/MappingDB.h"
#include "MappingAPI/ModelBrowser.h"
#include "fuzz_support.h"
#include "platform/db/db.h"
#include "zebutil/BLOBStream.h"

namespace {

constexpr char kFileHeader[] = "SQLite format 3";

std::string ReadText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The input's SQL may build rows but not reach outside its database.
int Authorize(void*, int action, const char*, const char*, const char*, const char*)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA: return SQLITE_DENY;
    default: return SQLITE_OK;
    }
}

// Bounds the work of one input's SQL (a recursive query has no end).
int Progress(void* steps)
{
    return ++*static_cast<int*>(steps) > 2000;
}

// The schema's empty database, made once; each input starts from a copy.
const std::vector<char>& EmptyDatabase()
{
    static const std::vector<char> bytes = [] {
        const holtar_fuzz::InputFile file("mapping_db_schema", ".db");
        sqlite3* db = nullptr;
        if (sqlite3_open(file.path().c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, ReadText(HOLTAR_MAPDB_SCHEMA).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_close(db);
        std::ifstream in(file.path(), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

bool BuildDatabase(const holtar_fuzz::InputFile& file, const uint8_t* data, size_t size)
{
    if (size >= sizeof kFileHeader && std::memcmp(data, kFileHeader, sizeof kFileHeader) == 0)
        return file.Write(data, size);
    const std::vector<char>& empty = EmptyDatabase();
    if (!file.Write(reinterpret_cast<const uint8_t*>(empty.data()), empty.size()))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // A scratch file: no waits for the disk.
    (void)sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr);
    int steps = 0;
    sqlite3_set_authorizer(db, &Authorize, nullptr);
    sqlite3_progress_handler(db, 1000, &Progress, &steps);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 100000);
    const std::string sql(reinterpret_cast<const char*>(data), size);
    // Statements before a failing one stay: a partly applied script is a
    // database too.
    (void)sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

// A text written into the large-value stream in two parts and read back in
// pieces of another size must come back whole.
void ThroughStream(const std::string& text)
{
    auto* stream = new BLOBStream();
    stream->AddRef();
    const auto half = static_cast<uint32_t>(text.size() / 2);
    uint32_t written = 0;
    if (stream->Write(text.data(), half, &written) != db::S_OK || written != half ||
        stream->Write(text.data() + half, static_cast<uint32_t>(text.size()) - half, &written) != db::S_OK)
        std::abort();
    std::string back;
    char piece[7];
    uint32_t read = 0;
    while (stream->Read(piece, sizeof piece, &read) == db::S_OK)
        back.append(piece, read);
    back.append(piece, read);
    if (back != text)
        std::abort();
    stream->Release();
}

template <class F> void Loader(F load)
{
    try {
        load();
    } catch (const std::exception&) {
        // the loader's refusal of what the database holds
    }
}

void ReadMappings(const std::string& path)
{
    MappingAPI::MappingDB db;
    db.SetDBType(1);
    db.SetDataSource(path);
    Loader([&] { (void)db.Open(); });
    std::string longest;
    auto keep = [&longest](const std::string& text) {
        if (text.size() > longest.size())
            longest = text;
    };
    std::vector<MappingAPI::Application> apps;
    Loader([&] { (void)db.GetApps(true, apps); });
    for (const auto& app : apps) {
        keep(app.Description);
        MappingAPI::Application again;
        Loader([&] { (void)db.GetApp(true, app.Name, again); });
    }
    std::vector<MappingAPI::ModelPair> pairs;
    Loader([&] { (void)db.GetModelPairs(pairs); });
    for (int32_t side = 0; side < 2; ++side) {
        std::vector<MappingAPI::ModelRecord> models;
        Loader([&] { (void)db.GetModels(side, models); });
        for (const auto& model : models) {
            keep(model.Description);
            MappingAPI::ModelRecord byName, byIndex;
            Loader([&] { (void)db.GetModel(side, model.Name, byName); });
            Loader([&] { (void)db.GetModel(side, model.ModelIndex, byIndex); });
            std::vector<MappingAPI::ModelRecord> sameType;
            Loader([&] { (void)db.GetModelsByType(side, model.Type, sameType); });
            MappingAPI::ModelBrowser* browser = nullptr;
            Loader([&] { (void)db.CreateModelBrowser(side, model.Name, browser); });
            if (browser != nullptr)
                db.ReleaseModelBrowser(browser);
        }
    }
    for (const auto& pair : pairs) {
        keep(pair.Description);
        for (const bool truncated : {false, true}) {
            MappingAPI::MapInfo* info = nullptr;
            Loader([&] { (void)db.CreateMapInfo(pair.Name, info); });
            if (info == nullptr)
                continue;
            Loader([&] { info->Execute(true, truncated); });
            db.ReleaseMapInfo(info);
        }
    }
    ThroughStream(longest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;
    const holtar_fuzz::InputFile file("mapping_db", ".db");
    if (BuildDatabase(file, data, size))
        ReadMappings(file.path());
    return 0;
}

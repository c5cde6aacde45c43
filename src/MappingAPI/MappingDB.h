// The connection to the mapping database: opens the data source and one
// session, keeps them for the object's life, and keeps the database's version
// text. Its reading and writing operations build on the accessors of
// MappingSchema.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/db.h"

namespace MappingAPI {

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

private:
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

#include "Aggregators/Mapped/SharedMappingDB.h"

#include <new>

#include "MappingAPI/MappingDB.h"

namespace DAIS {

namespace {

const char kFilePrefix[] = "sqlite:";

struct SharedDB {
    MappingAPI::MappingDB db;
    TAVREL::SystemObjects::Mutex mutex;
};

// Made once (the initialisation of a function-local static is thread-safe)
// in storage that is never released, so no server can outlive it.
SharedDB& Shared()
{
    alignas(SharedDB) static unsigned char storage[sizeof(SharedDB)];
    static SharedDB* const shared = new (storage) SharedDB();
    return *shared;
}

} // namespace

MappingAPI::MappingDB* GetSharedMappingDB()
{
    return &Shared().db;
}

TAVREL::SystemObjects::Mutex& GetSharedMappingDBMutex()
{
    return Shared().mutex;
}

void ConfigureMappingDB(MappingAPI::MappingDB& db, const std::string& dataSource, const std::string& userId,
                        const std::string& password)
{
    if (dataSource.rfind(kFilePrefix, 0) == 0) {
        db.SetDBType(1);
        db.SetDataSource(dataSource.substr(sizeof kFilePrefix - 1));
    } else {
        db.SetDBType(2);
        db.SetDataSource(dataSource);
    }
    db.SetUserId(userId);
    db.SetPassword(password);
}

} // namespace DAIS

// The one mapping-database object of the process, made on first use and never
// destroyed, and the mutex that every use of it holds: the database object
// takes no lock of its own, and the servers built from it (by the object
// managers of both aggregators, on their own threads) open it, load mappings
// and read browse levels through it concurrently.
#pragma once

#include <string>

#include "zebutil/SystemObjects.h"

namespace MappingAPI {
class MappingDB;
}

namespace DAIS {

MappingAPI::MappingDB* GetSharedMappingDB();
TAVREL::SystemObjects::Mutex& GetSharedMappingDBMutex();

// Sets type, data source, user id and password of the database, the type
// chosen by the data source: "sqlite:PATH" names a file database (type 1, the
// path after the prefix), any other text is a server connection text (type 2)
// with the user id and password set apart. The caller holds the mutex. The
// object opens once: the values in force at its first successful open stay.
void ConfigureMappingDB(MappingAPI::MappingDB& db, const std::string& dataSource, const std::string& userId,
                        const std::string& password);

} // namespace DAIS

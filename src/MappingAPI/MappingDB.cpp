/*
 * Opens the connection the setters describe. Type 1 opens a local data source and then the session
 * on it; type 2 opens the kept data source object with user and password, then the session,
 * tracing and logging each step. After the session opens, Open reads the first row of the Version
 * statement into version_. open_ is set before that read, so a failed version read still leaves a
 * usable connection, and later Open calls return 0 at once without reading the version again.
 */
#include "MappingAPI/MappingDB.h"

#include <stdexcept>

#include "MappingAPI/DBError.h"
#include "MappingAPI/MappingSchema.h"
#include "runtime/sev.h"
#include "runtime/slog.h"

namespace MappingAPI {

namespace {
const char thisFileName[] = "MappingDB.cpp";

void Trace(int32_t kind, const char* text)
{
    if (sev_trace_enabled())
        sev_trace(kind, 0, text, thisFileName, __LINE__);
}
} // namespace

int MappingDB::Open()
{
    // Repeated calls do nothing once a connection is up, whatever the setters have changed since.
    if (open_)
        return 0;
    db::HRESULT hr;
    if (dbType_ == 1)
        hr = OpenFileDatabase();
    else if (dbType_ == 2)
        hr = OpenServerDatabase();
    else
        throw std::runtime_error("Invalid Database Type");
    if (db::Failed(hr))
        return 1;
    open_ = true;

    VersionAccessor version;
    if (db::Failed(version.Open(session_)))
        return 5;
    try {
        // MoveNext can throw DBError; that and an empty Version table both give 5, with version_
        // still empty.
        if (!version.MoveNext())
            return 5; // no row: the version stays unknown
    } catch (const DBError&) {
        return 5;
    }
    version_ = version.Version.Text();
    version.Close();
    return 0;
}

db::HRESULT MappingDB::OpenFileDatabase()
{
    // The session holds what it needs of the data source, which is not kept.
    db::InitProperties properties;
    properties.type = 1;
    properties.dataSource = dataSource_;
    db::DataSource source;
    db::HRESULT hr = source.Open(properties);
    if (db::Failed(hr))
        return hr;
    return session_.Open(source);
}

db::HRESULT MappingDB::OpenServerDatabase()
{
    db::InitProperties properties;
    properties.type = 2;
    properties.dataSource = dataSource_;
    properties.user = userId_;
    properties.password = password_;
    Trace(6, "Calling CDataSource.Open");
    db::HRESULT hr = dataSourceObject_.Open(properties);
    Trace(7, "Back from CDataSource.Open");
    if (db::Failed(hr)) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not open database, hr = 0x%X",
             static_cast<unsigned>(hr));
        return hr;
    }
    Trace(6, "Calling CSession.Open");
    hr = session_.Open(dataSourceObject_);
    Trace(7, "Back from CSession.Open");
    if (db::Failed(hr)) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not open session, hr = 0x%X",
             static_cast<unsigned>(hr));
        dataSourceObject_.Close();
    }
    return hr;
}

} // namespace MappingAPI

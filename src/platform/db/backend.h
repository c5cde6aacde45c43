// What a database provider implements below the layer of db.h. The layer
// owns bindings, conversions, locking and the current error's clearing; a
// provider moves texts: parameters go in as text (or NULL) and every column
// comes out as text (or NULL).
#pragma once

#include "platform/db/db.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db::backend {

struct Param {
    bool isNull = false;
    bool isInteger = false; // a number, so a provider may bind it as one
    std::string text;
};

class Cursor {
public:
    virtual ~Cursor() = default;
    // S_OK on a row, DB_S_ENDOFROWSET at the end, negative (with SetError) on failure.
    virtual HRESULT Next() = 0;
    virtual int32_t ColumnCount() const = 0;
    // The current row's column (0-based) as text; nullopt for NULL.
    virtual std::optional<std::string_view> Field(int32_t column) const = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    // Runs one statement ('?' parameters); a rowset goes to cursor when given,
    // otherwise the statement runs to its end and rowsAffected is set.
    virtual HRESULT Run(const std::string& sql, const std::vector<Param>& params, std::unique_ptr<Cursor>* cursor,
                        int64_t* rowsAffected) = 0;
    virtual HRESULT RunScript(const std::string& script) = 0;
    virtual std::string Version() const = 0;
};

// Open a connection; on failure the current error is set and the result negative.
HRESULT OpenSqlite(const InitProperties& properties, std::unique_ptr<Connection>& out);
HRESULT OpenPgsql(const InitProperties& properties, std::unique_ptr<Connection>& out);

// The server connection's keywords and values, null-terminated, in the order
// libpq applies them (a later one overrides an earlier one, and the data source
// text is expanded where it stands): the connect time-out is a default the data
// source text may set, the user and password given apart and the client
// encoding override it. The values point into properties, which must outlive it.
class PgsqlConnectKeywords {
public:
    explicit PgsqlConnectKeywords(const InitProperties& properties);
    PgsqlConnectKeywords(const PgsqlConnectKeywords&) = delete;
    PgsqlConnectKeywords& operator=(const PgsqlConnectKeywords&) = delete;

    const char* const* Keys() const { return m_keys.data(); }
    const char* const* Values() const { return m_values.data(); }

private:
    std::vector<const char*> m_keys;
    std::vector<const char*> m_values;
};

// "?" parameters as "$1", "$2"... outside quoted texts and identifiers.
std::string NumberParameters(const std::string& sql, int32_t* count = nullptr);

} // namespace db::backend

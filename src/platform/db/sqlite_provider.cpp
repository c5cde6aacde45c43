// The file database provider over SQLite.
#include "platform/db/backend.h"

#include <sqlite3.h>

namespace db::backend {
namespace {

void SetSqliteError(sqlite3* handle, const char* fallback)
{
    // Without a handle there is no SQLite message, so the fallback text is used.
    const char* text = handle != nullptr ? sqlite3_errmsg(handle) : nullptr;
    SetError(text != nullptr ? text : fallback);
}

// Steps a prepared statement row by row; the cursor owns the statement and finalizes it, while the
// connection handle is only borrowed for error texts.
class SqliteCursor final : public Cursor {
public:
    SqliteCursor(sqlite3* handle, sqlite3_stmt* statement) : handle_(handle), statement_(statement) {}
    ~SqliteCursor() override { sqlite3_finalize(statement_); }

    HRESULT Next() override
    {
        // After SQLITE_DONE or an error the statement is not stepped again, since another
        // sqlite3_step could start it over; every later call reports the end.
        if (done_)
            return DB_S_ENDOFROWSET;
        int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW)
            return S_OK;
        done_ = true;
        if (rc == SQLITE_DONE)
            return DB_S_ENDOFROWSET;
        SetSqliteError(handle_, "reading the rowset failed");
        return E_FAIL;
    }
    int32_t ColumnCount() const override { return sqlite3_column_count(statement_); }
    std::optional<std::string_view> Field(int32_t column) const override
    {
        // The type is read before sqlite3_column_text, whose conversion to text could change it;
        // numbers come back as their decimal text.
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
            return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        // The byte count is read after the text, so it counts the converted UTF-8 form.
        int bytes = sqlite3_column_bytes(statement_, column);
        return std::string_view(text != nullptr ? text : "", static_cast<size_t>(bytes));
    }

private:
    sqlite3* handle_;
    sqlite3_stmt* statement_;
    bool done_ = false;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(sqlite3* handle) : handle_(handle) {}
    ~SqliteConnection() override { sqlite3_close_v2(handle_); }

    HRESULT Run(const std::string& sql, const std::vector<Param>& params, std::unique_ptr<Cursor>* cursor,
                int64_t* rowsAffected) override
    {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        // The length includes the terminating NUL, and tail is left pointing just past the first
        // statement.
        if (sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement, &tail) !=
            SQLITE_OK) {
            SetSqliteError(handle_, "the statement could not be prepared");
            return DB_E_ERRORSINCOMMAND;
        }
        // A text that is empty or holds only comments prepares to no statement.
        if (statement == nullptr) {
            SetError("the command text holds no statement");
            return DB_E_ERRORSINCOMMAND;
        }
        // Only blanks and semicolons may follow the first statement: "SELECT 1;  " passes, while
        // "SELECT 1; SELECT 2" is refused.
        for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
                sqlite3_finalize(statement);
                SetError("the command text holds more than one statement");
                return DB_E_ERRORSINCOMMAND;
            }
        }
        // SQLite counts the '?' markers itself; parameters bind by position 1..n in the order they
        // are given.
        if (sqlite3_bind_parameter_count(statement) != static_cast<int>(params.size())) {
            sqlite3_finalize(statement);
            SetError("the number of bound parameters does not match the statement");
            return DB_E_BADBINDINFO;
        }
        for (size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            int index = static_cast<int>(i) + 1;
            int rc;
            // A parameter binds as NULL, as a 64-bit integer parsed from its text, or as text;
            // SQLITE_TRANSIENT makes SQLite copy the text, so the Param need not outlive the
            // binding.
            if (p.isNull)
                rc = sqlite3_bind_null(statement, index);
            else if (p.isInteger)
                rc = sqlite3_bind_int64(statement, index, std::stoll(p.text));
            else
                rc = sqlite3_bind_text(statement, index, p.text.data(), static_cast<int>(p.text.size()),
                                       SQLITE_TRANSIENT);
            if (rc != SQLITE_OK) {
                SetSqliteError(handle_, "binding a parameter failed");
                sqlite3_finalize(statement);
                return DB_E_BADBINDINFO;
            }
        }
        // The cursor takes over the statement, and its first row is read by the first Next.
        if (cursor != nullptr) {
            *cursor = std::make_unique<SqliteCursor>(handle_, statement);
            return S_OK;
        }
        int rc;
        // Rows of a statement run without a rowset are stepped through and dropped, until
        // SQLITE_DONE or an error.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) {
            SetSqliteError(handle_, "the statement failed");
            return E_FAIL;
        }
        // sqlite3_changes64 gives the rows changed by the most recently completed INSERT, UPDATE
        // or DELETE on this connection.
        if (rowsAffected != nullptr)
            *rowsAffected = sqlite3_changes64(handle_);
        return S_OK;
    }

    HRESULT RunScript(const std::string& script) override
    {
        char* message = nullptr;
        // sqlite3_exec runs the statements one after another and stops at the first failure; its
        // message is allocated by SQLite, copied into the error, then freed with sqlite3_free.
        if (sqlite3_exec(handle_, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            SetError(message != nullptr ? message : "the script failed");
            sqlite3_free(message);
            return E_FAIL;
        }
        return S_OK;
    }

    // This is the SQLite library's version, not one stored in the database file.
    std::string Version() const override { return sqlite3_libversion(); }

private:
    sqlite3* handle_;
};

} // namespace

HRESULT OpenSqlite(const InitProperties& properties, std::unique_ptr<Connection>& out)
{
    // SQLITE_OPEN_FULLMUTEX makes SQLite serialize calls on the handle, on top of the session's
    // lock.
    sqlite3* handle = nullptr;
    // Never created: a wrong path must fail rather than leave an empty database.
    int rc = sqlite3_open_v2(properties.dataSource.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
        // A locked database is waited on for up to 10 seconds before a statement fails as busy,
        // and extended result codes give finer failure codes.
        sqlite3_busy_timeout(handle, 10000);
        sqlite3_extended_result_codes(handle, 1);
        // A file that is not a database fails here rather than at the first statement.
        rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle that holds the message, so the text is read
        // before sqlite3_close_v2, which also accepts a null handle.
        SetSqliteError(handle, "the database file could not be opened");
        sqlite3_close_v2(handle);
        return E_FAIL;
    }
    out = std::make_unique<SqliteConnection>(handle);
    return S_OK;
}

} // namespace db::backend

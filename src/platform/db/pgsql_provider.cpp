// The server database provider over PostgreSQL's libpq. A rowset's result is
// read whole by the client library, so several rowsets of one connection can be
// open and read at the same time.
#include "platform/db/backend.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace db::backend {
namespace {

// One line: libpq's texts end with a newline and may hold several lines.
std::string OneLine(const char* text)
{
    // A null text becomes "", so the caller's own fallback text is used in its place.
    std::string s = text != nullptr ? text : "";
    // Line breaks and tabs become spaces and trailing spaces are dropped, so "ERROR:  x\nDETAIL:
    // y\n" gives "ERROR:  x DETAIL: y".
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void SetResultError(PGconn* conn, PGresult* result)
{
    // The primary field holds the server's message without its severity prefix or detail lines;
    // when there is no result, the connection's own message is used instead.
    const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = OneLine(primary != nullptr ? primary : PQerrorMessage(conn));
    SetError(text.empty() ? "the statement failed" : text);
}

// Walks a result that libpq has read whole, by row index; the cursor owns the result and clears it
// when destroyed.
class PgsqlCursor final : public Cursor {
public:
    explicit PgsqlCursor(PGresult* result) : result_(result), rows_(PQntuples(result)) {}
    ~PgsqlCursor() override { PQclear(result_); }

    HRESULT Next() override
    {
        // row_ starts at -1, so with 2 rows the first two calls give rows 0 and 1 and the third
        // sets row_ to 2 and ends; later calls stay at the end.
        if (row_ + 1 >= rows_) {
            row_ = rows_;
            return DB_S_ENDOFROWSET;
        }
        ++row_;
        return S_OK;
    }
    int32_t ColumnCount() const override { return PQnfields(result_); }
    std::optional<std::string_view> Field(int32_t column) const override
    {
        // Before the first Next and after the end no row is current, so every field reads as NULL.
        if (row_ < 0 || row_ >= rows_ || PQgetisnull(result_, row_, column))
            return std::nullopt;
        return std::string_view(PQgetvalue(result_, row_, column),
                                static_cast<size_t>(PQgetlength(result_, row_, column)));
    }

private:
    PGresult* result_;
    int rows_;
    int row_ = -1;
};

class PgsqlConnection final : public Connection {
public:
    explicit PgsqlConnection(PGconn* conn) : conn_(conn) {}
    ~PgsqlConnection() override { PQfinish(conn_); }

    HRESULT Run(const std::string& sql, const std::vector<Param>& params, std::unique_ptr<Cursor>* cursor,
                int64_t* rowsAffected) override
    {
        // These are pointers into each Param's text, so params must stay alive until PQexecParams
        // returns; a null pointer sends SQL NULL.
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& p : params)
            values.push_back(p.isNull ? nullptr : p.text.c_str());
        int32_t markers = 0;
        // The count is checked before anything reaches the server, so a mismatch never runs the
        // statement.
        std::string text = NumberParameters(sql, &markers);
        if (markers != static_cast<int32_t>(params.size())) {
            SetError("the number of bound parameters does not match the statement");
            return DB_E_BADBINDINFO;
        }
        // No parameter types are given, so the server infers them, and values travel in text form
        // both ways, which Field hands out as is. Unlike PQexec, this call accepts at most one
        // statement, which keeps the one-statement rule.
        PGresult* result = PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0);
        ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            SetResultError(conn_, result);
            PQclear(result);
            // A broken connection is a provider failure; otherwise the statement itself failed.
            return PQstatus(conn_) == CONNECTION_BAD ? E_FAIL : DB_E_ERRORSINCOMMAND;
        }
        // The cursor takes over the result, so it is not cleared here.
        if (cursor != nullptr) {
            *cursor = std::make_unique<PgsqlCursor>(result);
            return S_OK;
        }
        if (rowsAffected != nullptr) {
            // PQcmdTuples gives an empty text for commands that report no count, and that becomes
            // 0.
            const char* tuples = PQcmdTuples(result);
            *rowsAffected = (tuples != nullptr && *tuples != '\0') ? std::strtoll(tuples, nullptr, 10) : 0;
        }
        PQclear(result);
        return S_OK;
    }

    HRESULT RunScript(const std::string& script) override
    {
        // PQexec accepts several statements in one text, as a script needs; the status checked is
        // that of the last result it returns.
        PGresult* result = PQexec(conn_, script.c_str());
        ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        HRESULT hr = S_OK;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            SetResultError(conn_, result);
            hr = E_FAIL;
        }
        PQclear(result);
        return hr;
    }

    std::string Version() const override
    {
        // The text is cut at the first space, so "15.18 (build text)" gives "15.18"; with no
        // space, substr keeps the whole text.
        const char* v = PQparameterStatus(conn_, "server_version");
        std::string s = v != nullptr ? v : "";
        return s.substr(0, s.find(' '));
    }

private:
    PGconn* conn_;
};

} // namespace

// The stored pointers point into the strings of properties and into literals, so properties must
// outlive every use of the keywords.
PgsqlConnectKeywords::PgsqlConnectKeywords(const InitProperties& properties)
{
    auto add = [this](const char* key, const char* value) {
        m_keys.push_back(key);
        m_values.push_back(value);
    };
    add("connect_timeout", "10");
    // OpenPgsql passes expand_dbname as 1, so a dbname holding "host=... port=..." is parsed as a
    // connection text; user and password go as keywords of their own and never enter the data
    // source text.
    add("dbname", properties.dataSource.c_str());
    if (!properties.user.empty())
        add("user", properties.user.c_str());
    if (!properties.password.empty())
        add("password", properties.password.c_str());
    add("client_encoding", "UTF8");
    // The null pair ends both arrays, as PQconnectdbParams requires.
    add(nullptr, nullptr);
}

HRESULT OpenPgsql(const InitProperties& properties, std::unique_ptr<Connection>& out)
{
    PgsqlConnectKeywords params(properties);
    PGconn* conn = PQconnectdbParams(params.Keys(), params.Values(), 1);
    if (conn == nullptr) {
        SetError("out of memory");
        return E_OUTOFMEMORY;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message is copied before PQfinish, which frees the connection that holds it.
        std::string text = OneLine(PQerrorMessage(conn));
        bool authFailed = PQconnectionNeedsPassword(conn) || text.find("authentication failed") != std::string::npos;
        PQfinish(conn);
        SetError(text.empty() ? "the database server could not be reached" : text);
        return authFailed ? DB_SEC_E_AUTH_FAILED : E_FAIL;
    }
    out = std::make_unique<PgsqlConnection>(conn);
    return S_OK;
}

// Each '?' outside quotes becomes $1, $2, ... in order and is counted, so "a = ? AND b = '?'"
// gives "a = $1 AND b = '?'" with a count of 1. A doubled quote inside a literal closes it and at
// once reopens it, so the scan stays inside the literal.
std::string NumberParameters(const std::string& sql, int32_t* count)
{
    std::string out;
    out.reserve(sql.size() + 8);
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$';
            out += std::to_string(++n);
        } else {
            out += c;
        }
    }
    if (count != nullptr)
        *count = n;
    return out;
}

} // namespace db::backend

// Database access: data source, session, command, rowset and accessor, with
// HRESULT-style results, over two providers.
//
// Providers, chosen by the data source's type:
//   1  a database file (SQLite). The data source is the file's path; the file
//      is opened read-write and never created, so a wrong path fails.
//   2  a database server (PostgreSQL through libpq). The data source is a
//      libpq connection text without password ("host=... port=... dbname=...");
//      user and password are given apart and never appear in an error text.
//
// The contract every provider keeps (testing/db_contract checks it):
// - Results: S_OK on success; negative values are failures; a rowset's
//   MoveNext gives S_OK on a row, DB_S_ENDOFROWSET after the last row and a
//   negative value when the provider fails or a column cannot be converted.
// - Current error: every call on these classes but Close first clears the
//   calling thread's current error; a failing call leaves one record holding
//   the provider's own text (one line). Close and destruction keep it. ErrorRecords() reads it; it is empty when
//   the last call succeeded. Passwords never appear in these texts.
// - Statements: '?' marks an input parameter in the text of either provider;
//   parameters and columns are bound by ordinal (from 1) through an Accessor.
//   One statement per command (a text of several statements is refused);
//   scripts of several statements run through Session::ExecuteScript.
// - Column bindings: each has a type, the size of its value area, and where
//   the value, length and status go. Per fetched row:
//     NULL            status DBSTATUS_S_ISNULL, length 0, value untouched;
//     DBTYPE_STR      the UTF-8 text with its terminating NUL; when the area is
//                     too small the text is cut at a character boundary,
//                     status DBSTATUS_S_TRUNCATED, length the full length;
//     DBTYPE_I4       a 32-bit integer (a value out of range is an error);
//     DBTYPE_I8       a 64-bit integer;
//     DBTYPE_R8       a double;
//     DBTYPE_DBTIMESTAMP  the time stamp's fields (fraction in nanoseconds).
//   A column that cannot be converted gets status DBSTATUS_E_CANTCONVERTVALUE
//   (DBSTATUS_E_DATAOVERFLOW for a number out of range) and MoveNext fails.
// - Parameter bindings: the same types; the value is read from the area
//   (a text of *length bytes, or up to its NUL when no length is bound, and
//   never more than the area's size); status DBSTATUS_S_ISNULL binds NULL.
// - Sessions: a session is one connection of its own to the data source's
//   database. Its calls, and those of the commands opened on it, take the
//   session's recursive lock, so a connection is never used by two threads
//   at once, while one thread may read a second rowset while the first is
//   still open on the same session.
// - Rowset properties: the set is checked; an unknown property that is
//   required fails the open with DB_E_ERRORSOCCURRED, an unknown optional one
//   is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace db {

using HRESULT = int32_t;
using DBTYPE = uint16_t;
using DBLENGTH = uint64_t;
using DBSTATUS = uint32_t;
using DBPARAMIO = uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT DB_S_ENDOFROWSET = 0x00040EC6;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);
constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14);
constexpr HRESULT DB_E_BADBINDINFO = static_cast<HRESULT>(0x80040E08);
constexpr HRESULT DB_E_ERRORSOCCURRED = static_cast<HRESULT>(0x80040E21);
constexpr HRESULT DB_E_NOTABLE = static_cast<HRESULT>(0x80040E37);
constexpr HRESULT DB_SEC_E_AUTH_FAILED = static_cast<HRESULT>(0x80040E4D);

inline bool Failed(HRESULT hr) { return hr < 0; }
inline bool Succeeded(HRESULT hr) { return hr >= 0; }

constexpr DBTYPE DBTYPE_I4 = 3;
constexpr DBTYPE DBTYPE_R8 = 5;
constexpr DBTYPE DBTYPE_UI4 = 19;
constexpr DBTYPE DBTYPE_I8 = 20;
constexpr DBTYPE DBTYPE_UI8 = 21;
constexpr DBTYPE DBTYPE_WSTR = 130;
constexpr DBTYPE DBTYPE_STR = 129;
constexpr DBTYPE DBTYPE_NUMERIC = 131;
constexpr DBTYPE DBTYPE_DBTIMESTAMP = 135;

constexpr DBSTATUS DBSTATUS_S_OK = 0;
constexpr DBSTATUS DBSTATUS_E_CANTCONVERTVALUE = 2;
constexpr DBSTATUS DBSTATUS_S_ISNULL = 3;
constexpr DBSTATUS DBSTATUS_S_TRUNCATED = 4;
constexpr DBSTATUS DBSTATUS_E_DATAOVERFLOW = 6;

constexpr DBPARAMIO DBPARAMIO_INPUT = 1;

// 16 bytes, as fetched for DBTYPE_DBTIMESTAMP.
struct DBTIMESTAMP {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction; // nanoseconds
};
static_assert(sizeof(DBTIMESTAMP) == 16);

// 19 bytes: a decimal number as a 128-bit little-endian magnitude with its
// precision, scale and sign (1 positive, 0 negative).
struct DB_NUMERIC {
    uint8_t precision;
    uint8_t scale;
    uint8_t sign;
    uint8_t val[16];
};
static_assert(sizeof(DB_NUMERIC) == 19);

// The calling thread's current error: one text per record, empty when none.
std::vector<std::string> ErrorRecords();
// Replaces the current error (used by the providers and by tests).
void SetError(const std::string& text);
void ClearError();

// Rowset properties, by the identifiers of the rowset property set.
constexpr uint32_t DBPROP_CANFETCHBACKWARDS = 0x12;
constexpr uint32_t DBPROP_CANSCROLLBACKWARDS = 0x15;
constexpr uint32_t DBPROP_SERVERCURSOR = 0x6C;
constexpr uint32_t DBPROP_UPDATABILITY = 0x75;
constexpr uint32_t DBPROP_IRowsetChange = 0x7F;
constexpr uint32_t DBPROP_SERVERDATAONINSERT = 0xEF;
constexpr uint32_t DBPROP_CLIENTCURSOR = 0x104;

struct Property {
    uint32_t id;
    int32_t value; // booleans as 1/0
    bool required;
};
using PropertySet = std::vector<Property>;

// What a data source is opened with. prompt, lcid and the like of other
// platforms have no meaning here and are not carried.
struct InitProperties {
    int32_t type = 1; // 1 file database, 2 server database
    std::string dataSource;
    std::string user;
    std::string password;
};

namespace backend {
class Connection;
}
struct DataSourceState;
struct SessionState;

class DataSource {
public:
    DataSource();
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // Checks that the database can be reached with these properties (a file
    // that exists and is a database; a server that accepts the login).
    // DB_SEC_E_AUTH_FAILED when the server refuses the login, E_INVALIDARG for
    // an unknown type, another failure otherwise.
    HRESULT Open(const InitProperties& properties);
    // The provider's version text ("3.40.1", "15.18"); E_UNEXPECTED when closed.
    HRESULT GetProviderVersion(std::string& version);
    void Close();
    bool IsOpen() const { return state_ != nullptr; }

private:
    friend class Session;
    std::shared_ptr<DataSourceState> state_;
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A connection of its own on the open data source; the session keeps the
    // data source's state alive after the DataSource object is closed.
    HRESULT Open(const DataSource& source);
    void Close();
    bool IsOpen() const { return state_ != nullptr; }
    // Runs a script of several statements (no parameters, no rows).
    HRESULT ExecuteScript(const std::string& script);

private:
    friend class Command;
    std::shared_ptr<SessionState> state_;
};

struct Binding {
    int32_t ordinal;
    DBTYPE type;
    uint32_t size; // bytes of the value area
    void* value;
    DBLENGTH* length; // may be null
    DBSTATUS* status; // may be null
    DBPARAMIO io;
};

// Column and parameter bindings of one command; the bound areas belong to the
// caller and must outlive the command's rowset.
class Accessor {
public:
    void AddColumn(int32_t ordinal, DBTYPE type, uint32_t size, void* value, DBLENGTH* length, DBSTATUS* status);
    void AddParameter(int32_t ordinal, DBTYPE type, uint32_t size, void* value, DBLENGTH* length, DBSTATUS* status,
                      DBPARAMIO io = DBPARAMIO_INPUT);
    void Clear();
    const std::vector<Binding>& Columns() const { return columns_; }
    const std::vector<Binding>& Parameters() const { return parameters_; }

private:
    std::vector<Binding> columns_;
    std::vector<Binding> parameters_;
};

class Command {
public:
    Command();
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Runs the statement with the accessor's parameters and keeps its rowset;
    // rows are read with MoveNext into the accessor's column bindings.
    HRESULT Open(Session& session, const std::string& sql, Accessor& accessor,
                 const PropertySet* properties = nullptr);
    // Runs a statement without a rowset; rowsAffected (when given) receives the
    // number of rows it inserted, changed or deleted.
    HRESULT Execute(Session& session, const std::string& sql, Accessor* accessor, int64_t* rowsAffected = nullptr);
    HRESULT MoveNext();
    // Releases the rowset; idempotent.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace db

// The provider-independent part of the database layer: current error,
// bindings and conversions, locking.
#include "platform/db/db.h"

#include "platform/db/backend.h"
#include "platform/thread_annotations.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace db {

namespace {
// Each thread has its own error list, so one thread's SetError or ClearError never touches another
// thread's records.
thread_local std::vector<std::string> t_errors;
} // namespace

// Returns a copy, so the caller's vector stays valid after a later call clears or replaces the
// errors.
std::vector<std::string> ErrorRecords() { return t_errors; }
// Replaces any earlier records with exactly one, so only the latest failure is kept.
void SetError(const std::string& text) { t_errors.assign(1, text); }
void ClearError() { t_errors.clear(); }

// A recursive lock the analysis can follow.
class CAPABILITY("mutex") SessionLock {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }

private:
    // Recursive, so a thread that already holds the session lock can lock it again without
    // blocking itself.
    std::recursive_mutex m_;
};

class SCOPED_CAPABILITY SessionGuard {
public:
    explicit SessionGuard(SessionLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~SessionGuard() RELEASE() { lock_.unlock(); }
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

private:
    SessionLock& lock_;
};

// Shared by a DataSource and every session opened from it. A session keeps this state alive even
// after its DataSource is closed.
struct DataSourceState {
    InitProperties properties;
    std::string version;
};

struct SessionState {
    std::shared_ptr<DataSourceState> source;
    SessionLock lock;
    // Provider calls on the connection are made only while the session lock is held.
    std::unique_ptr<backend::Connection> connection GUARDED_BY(lock);
};

namespace {

HRESULT Connect(const InitProperties& properties, std::unique_ptr<backend::Connection>& out)
{
    // Type 1 selects SQLite and type 2 selects PostgreSQL. Any other type sets an error and
    // returns E_INVALIDARG without opening anything.
    switch (properties.type) {
    case 1:
        return backend::OpenSqlite(properties, out);
    case 2:
        return backend::OpenPgsql(properties, out);
    default:
        SetError("unknown data source type");
        return E_INVALIDARG;
    }
}

bool SupportedType(DBTYPE type)
{
    return type == DBTYPE_I4 || type == DBTYPE_I8 || type == DBTYPE_R8 || type == DBTYPE_STR ||
           type == DBTYPE_DBTIMESTAMP;
}

bool ValidBinding(const Binding& b)
{
    // The size checks reserve room for the bound type: 4 bytes for I4, 8 for I8 and R8, a whole
    // DBTIMESTAMP, and for text at least 1 byte for the terminator.
    if (b.value == nullptr || !SupportedType(b.type) || b.ordinal < 1)
        return false;
    switch (b.type) {
    case DBTYPE_I4:
        return b.size >= 4;
    case DBTYPE_I8:
    case DBTYPE_R8:
        return b.size >= 8;
    case DBTYPE_DBTIMESTAMP:
        return b.size >= sizeof(DBTIMESTAMP);
    default:
        return b.size >= 1;
    }
}

// Length of the longest prefix of text, at most limit bytes, that ends at a
// UTF-8 character boundary.
size_t Utf8Prefix(std::string_view text, size_t limit)
{
    if (limit >= text.size())
        return text.size();
    size_t n = limit;
    // Back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

bool ParseInt(std::string_view text, int64_t& out, bool& overflow)
{
    overflow = false;
    // Surrounding spaces and one leading '+' are stripped, because from_chars accepts neither. "
    // +42 " parses as 42, while "+" alone leaves empty text and fails.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // Overflow is reported apart from a bad format, so Fetch can choose DATAOVERFLOW rather than
    // CANTCONVERTVALUE.
    if (ec == std::errc::result_out_of_range) {
        overflow = true;
        return false;
    }
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseDouble(std::string_view text, double& out)
{
    // The text is copied because strtod needs a NUL-terminated string. Trailing characters, or
    // ERANGE in errno, make the parse fail.
    std::string s(text);
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && errno == 0;
}

// "YYYY-MM-DD", optionally followed by " HH:MM:SS" (or 'T') and ".fraction".
bool ParseTimestamp(std::string_view text, DBTIMESTAMP& ts)
{
    std::string s(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3)
        return false;
    size_t pos = static_cast<size_t>(used);
    uint32_t fraction = 0;
    if (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T')) {
        int used2 = 0;
        if (std::sscanf(s.c_str() + pos + 1, "%2d:%2d:%2d%n", &h, &mi, &sec, &used2) != 3)
            return false;
        pos += 1 + static_cast<size_t>(used2);
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            // The fraction is in nanoseconds: each digit is weighted from 10^8 down. ".5" gives
            // 500000000 and ".123" gives 123000000, and any digit after the ninth adds 0.
            uint32_t scale = 100000000;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                fraction += static_cast<uint32_t>(s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
        }
    }
    // A zone suffix ("+00") of a server's time stamp is not part of the record.
    if (pos < s.size() && s[pos] != '+' && s[pos] != '-' && s[pos] != 'Z')
        return false;
    // The second may go up to 61 to admit leap seconds. The year is stored without a range check.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 61)
        return false;
    ts.year = static_cast<int16_t>(y);
    ts.month = static_cast<uint16_t>(mo);
    ts.day = static_cast<uint16_t>(d);
    ts.hour = static_cast<uint16_t>(h);
    ts.minute = static_cast<uint16_t>(mi);
    ts.second = static_cast<uint16_t>(sec);
    ts.fraction = fraction;
    return true;
}

void Put(const Binding& b, DBLENGTH length, DBSTATUS status)
{
    // Either output pointer may be null, and a null one is skipped.
    if (b.length != nullptr)
        *b.length = length;
    if (b.status != nullptr)
        *b.status = status;
}

// Fills one column binding; false when the value cannot be converted.
bool Fetch(const Binding& b, std::optional<std::string_view> field)
{
    if (!field) {
        // NULL counts as a successful fetch, with length 0 and status ISNULL, and the value buffer
        // is left untouched.
        Put(b, 0, DBSTATUS_S_ISNULL);
        return true;
    }
    std::string_view text = *field;
    switch (b.type) {
    case DBTYPE_STR: {
        // Example: size 4 with "hello" stores "hel" and a terminator, reports length 5 and sets
        // TRUNCATED. ValidBinding's size of at least 1 keeps size - 1 from wrapping.
        size_t n = Utf8Prefix(text, b.size - 1);
        std::memcpy(b.value, text.data(), n);
        static_cast<char*>(b.value)[n] = '\0';
        Put(b, text.size(), n < text.size() ? DBSTATUS_S_TRUNCATED : DBSTATUS_S_OK);
        return true;
    }
    case DBTYPE_I4:
    case DBTYPE_I8: {
        int64_t v = 0;
        bool overflow = false;
        if (!ParseInt(text, v, overflow)) {
            Put(b, 0, overflow ? DBSTATUS_E_DATAOVERFLOW : DBSTATUS_E_CANTCONVERTVALUE);
            return false;
        }
        if (b.type == DBTYPE_I4) {
            // I4 columns are parsed as 64-bit and then range-checked, so "3000000000" gives
            // DATAOVERFLOW and not a wrapped value.
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
                Put(b, 0, DBSTATUS_E_DATAOVERFLOW);
                return false;
            }
            auto v32 = static_cast<int32_t>(v);
            std::memcpy(b.value, &v32, sizeof v32);
            Put(b, sizeof v32, DBSTATUS_S_OK);
        } else {
            std::memcpy(b.value, &v, sizeof v);
            Put(b, sizeof v, DBSTATUS_S_OK);
        }
        return true;
    }
    case DBTYPE_R8: {
        double v = 0;
        if (!ParseDouble(text, v)) {
            Put(b, 0, DBSTATUS_E_CANTCONVERTVALUE);
            return false;
        }
        std::memcpy(b.value, &v, sizeof v);
        Put(b, sizeof v, DBSTATUS_S_OK);
        return true;
    }
    case DBTYPE_DBTIMESTAMP: {
        DBTIMESTAMP ts{};
        if (!ParseTimestamp(text, ts)) {
            Put(b, 0, DBSTATUS_E_CANTCONVERTVALUE);
            return false;
        }
        std::memcpy(b.value, &ts, sizeof ts);
        Put(b, sizeof ts, DBSTATUS_S_OK);
        return true;
    }
    default:
        return false;
    }
}

// The parameter's value as the provider takes it; false when the binding's
// length does not fit its area.
bool ToParam(const Binding& b, backend::Param& p)
{
    // An input status of ISNULL makes the parameter NULL whatever its value buffer holds.
    if (b.status != nullptr && *b.status == DBSTATUS_S_ISNULL) {
        p.isNull = true;
        return true;
    }
    switch (b.type) {
    case DBTYPE_STR: {
        const char* s = static_cast<const char*>(b.value);
        size_t n;
        if (b.length != nullptr) {
            // A stated length greater than the buffer size refuses the binding.
            if (*b.length > b.size)
                return false;
            n = static_cast<size_t>(*b.length);
        } else {
            // Without a length pointer, the text ends at the first NUL or at size bytes, whichever
            // comes first.
            n = strnlen(s, b.size);
        }
        p.text.assign(s, n);
        return true;
    }
    case DBTYPE_I4: {
        int32_t v;
        std::memcpy(&v, b.value, sizeof v);
        p.text = std::to_string(v);
        p.isInteger = true;
        return true;
    }
    case DBTYPE_I8: {
        int64_t v;
        std::memcpy(&v, b.value, sizeof v);
        p.text = std::to_string(v);
        p.isInteger = true;
        return true;
    }
    case DBTYPE_R8: {
        double v;
        std::memcpy(&v, b.value, sizeof v);
        char buf[40];
        // %.17g keeps enough digits for the text to read back as the same double.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        p.text = buf;
        return true;
    }
    case DBTYPE_DBTIMESTAMP: {
        DBTIMESTAMP ts;
        std::memcpy(&ts, b.value, sizeof ts);
        char buf[48];
        // Nanoseconds are cut to microseconds: a fraction of 123456789 is written as ".123456".
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.year, ts.month, ts.day, ts.hour,
                      ts.minute, ts.second, ts.fraction / 1000);
        p.text = buf;
        return true;
    }
    default:
        return false;
    }
}

HRESULT BuildParams(const Accessor* accessor, std::vector<backend::Param>& params)
{
    if (accessor == nullptr)
        return S_OK;
    size_t count = 0;
    for (const Binding& b : accessor->Parameters())
        count = std::max(count, static_cast<size_t>(b.ordinal > 0 ? b.ordinal : 0));
    params.assign(count, backend::Param{});
    std::vector<bool> seen(count, false);
    for (const Binding& b : accessor->Parameters()) {
        // ValidBinding is tested first, and it rejects any ordinal below 1 before that ordinal can
        // index seen or params. Duplicate ordinals and any direction other than input are refused.
        if (!ValidBinding(b) || b.io != DBPARAMIO_INPUT || seen[static_cast<size_t>(b.ordinal - 1)] ||
            !ToParam(b, params[static_cast<size_t>(b.ordinal - 1)])) {
            SetError("invalid parameter binding");
            return DB_E_BADBINDINFO;
        }
        seen[static_cast<size_t>(b.ordinal - 1)] = true;
    }
    for (bool s : seen)
        if (!s) {
            SetError("a parameter is not bound");
            return DB_E_BADBINDINFO;
        }
    return S_OK;
}

// Only required properties are checked against this list, and unknown optional ones pass. No
// property is passed on to the provider here.
bool KnownProperty(uint32_t id)
{
    switch (id) {
    case DBPROP_CANFETCHBACKWARDS:
    case DBPROP_CANSCROLLBACKWARDS:
    case DBPROP_SERVERCURSOR:
    case DBPROP_UPDATABILITY:
    case DBPROP_IRowsetChange:
    case DBPROP_SERVERDATAONINSERT:
    case DBPROP_CLIENTCURSOR:
        return true;
    default:
        return false;
    }
}

} // namespace

// ------------------------------------------------------------------ DataSource

DataSource::DataSource() = default;
DataSource::~DataSource() = default;

HRESULT DataSource::Open(const InitProperties& properties)
{
    // The state is reset before connecting, so a failed open leaves the data source closed and not
    // holding earlier properties.
    ClearError();
    state_.reset();
    std::unique_ptr<backend::Connection> probe;
    HRESULT hr = Connect(properties, probe);
    if (Failed(hr))
        return hr;
    auto state = std::make_shared<DataSourceState>();
    state->properties = properties;
    // The probe connection is used only to read the provider version, and it is closed when Open
    // returns.
    state->version = probe->Version();
    state_ = std::move(state);
    return S_OK;
}

HRESULT DataSource::GetProviderVersion(std::string& version)
{
    ClearError();
    if (!state_) {
        SetError("the data source is not open");
        return E_UNEXPECTED;
    }
    version = state_->version;
    return S_OK;
}

// Sessions already opened keep the shared source state, so they keep working after this.
void DataSource::Close() { state_.reset(); }

// ------------------------------------------------------------------ Session

Session::Session() = default;
Session::~Session() = default;

HRESULT Session::Open(const DataSource& source)
{
    ClearError();
    state_.reset();
    if (!source.state_) {
        SetError("the data source is not open");
        return E_UNEXPECTED;
    }
    std::unique_ptr<backend::Connection> connection;
    // Each session opens its own provider connection from the source's stored properties.
    HRESULT hr = Connect(source.state_->properties, connection);
    if (Failed(hr))
        return hr;
    auto state = std::make_shared<SessionState>();
    state->source = source.state_;
    {
        // The lock is taken even though the state is still private, because the connection is
        // declared as guarded by it.
        SessionGuard guard(state->lock);
        state->connection = std::move(connection);
    }
    state_ = std::move(state);
    return S_OK;
}

// Commands still holding this session state keep it, and its connection, alive until they close.
void Session::Close() { state_.reset(); }

HRESULT Session::ExecuteScript(const std::string& script)
{
    ClearError();
    if (!state_) {
        SetError("the session is not open");
        return E_UNEXPECTED;
    }
    // The script runs under the session lock, so it cannot interleave with a command's statement
    // or row fetch.
    SessionGuard guard(state_->lock);
    return state_->connection->RunScript(script);
}

// ------------------------------------------------------------------ Accessor

void Accessor::AddColumn(int32_t ordinal, DBTYPE type, uint32_t size, void* value, DBLENGTH* length, DBSTATUS* status)
{
    // Columns are recorded with direction 0. Only parameters carry a DBPARAMIO direction.
    columns_.push_back(Binding{ordinal, type, size, value, length, status, 0});
}

void Accessor::AddParameter(int32_t ordinal, DBTYPE type, uint32_t size, void* value, DBLENGTH* length,
                            DBSTATUS* status, DBPARAMIO io)
{
    parameters_.push_back(Binding{ordinal, type, size, value, length, status, io});
}

void Accessor::Clear()
{
    columns_.clear();
    parameters_.clear();
}

// ------------------------------------------------------------------ Command

struct Command::Impl {
    // Holding the session state keeps the connection and lock alive for as long as the cursor
    // exists.
    std::shared_ptr<SessionState> session;
    std::unique_ptr<backend::Cursor> cursor;
    std::vector<Binding> columns;
};

Command::Command() : impl_(std::make_unique<Impl>()) {}

// Closing here releases the cursor under the session lock before the session state can go away.
Command::~Command() { Close(); }

HRESULT Command::Open(Session& session, const std::string& sql, Accessor& accessor, const PropertySet* properties)
{
    // Any earlier rowset is closed first, so a failed open leaves the command with no rowset.
    Close();
    ClearError();
    if (!session.state_) {
        SetError("the session is not open");
        return E_UNEXPECTED;
    }
    if (properties != nullptr) {
        for (const Property& p : *properties) {
            if (p.required && !KnownProperty(p.id)) {
                SetError("a required rowset property is not supported");
                return DB_E_ERRORSOCCURRED;
            }
        }
    }
    // Column bindings are validated before the statement runs. Their ordinals can be checked
    // against the rowset only after it exists.
    for (const Binding& b : accessor.Columns()) {
        if (!ValidBinding(b)) {
            SetError("invalid column binding");
            return DB_E_BADBINDINFO;
        }
    }
    std::vector<backend::Param> params;
    HRESULT hr = BuildParams(&accessor, params);
    if (Failed(hr))
        return hr;
    SessionState& state = *session.state_;
    SessionGuard guard(state.lock);
    std::unique_ptr<backend::Cursor> cursor;
    hr = state.connection->Run(sql, params, &cursor, nullptr);
    if (Failed(hr))
        return hr;
    for (const Binding& b : accessor.Columns()) {
        // Example: binding ordinal 3 on a two-column rowset fails here, and the new cursor is
        // dropped unused.
        if (b.ordinal > cursor->ColumnCount()) {
            SetError("a column binding names a column the rowset does not have");
            return DB_E_BADBINDINFO;
        }
    }
    impl_->session = session.state_;
    impl_->cursor = std::move(cursor);
    // The bindings are copied, but their value, length and status pointers still point into the
    // caller's buffers, which must stay valid for each MoveNext.
    impl_->columns = accessor.Columns();
    return S_OK;
}

HRESULT Command::Execute(Session& session, const std::string& sql, Accessor* accessor, int64_t* rowsAffected)
{
    // Executing also closes any rowset this command had open.
    Close();
    ClearError();
    if (!session.state_) {
        SetError("the session is not open");
        return E_UNEXPECTED;
    }
    std::vector<backend::Param> params;
    HRESULT hr = BuildParams(accessor, params);
    if (Failed(hr))
        return hr;
    SessionState& state = *session.state_;
    SessionGuard guard(state.lock);
    int64_t rows = 0;
    hr = state.connection->Run(sql, params, nullptr, &rows);
    // rowsAffected may be null, and it is written only when the statement succeeded.
    if (Succeeded(hr) && rowsAffected != nullptr)
        *rowsAffected = rows;
    return hr;
}

HRESULT Command::MoveNext()
{
    ClearError();
    if (!impl_->cursor) {
        SetError("the command has no rowset");
        return E_UNEXPECTED;
    }
    SessionGuard guard(impl_->session->lock);
    HRESULT hr = impl_->cursor->Next();
    // DB_S_ENDOFROWSET and provider failures are returned unchanged, and no binding is written.
    if (hr != S_OK)
        return hr;
    bool ok = true;
    for (const Binding& b : impl_->columns)
        ok = Fetch(b, impl_->cursor->Field(b.ordinal - 1)) && ok;
    if (!ok) {
        SetError("a column value could not be converted to its binding's type");
        return DB_E_ERRORSOCCURRED;
    }
    return S_OK;
}

void Command::Close()
{
    if (impl_->cursor) {
        // The cursor is released under the session lock because it belongs to the session's shared
        // connection.
        SessionGuard guard(impl_->session->lock);
        impl_->cursor.reset();
    }
    // The session state is released only after the cursor, since the cursor's release needs that
    // state's lock.
    impl_->session.reset();
    impl_->columns.clear();
}

} // namespace db

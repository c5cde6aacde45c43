/*
 * Converts between DB_NUMERIC and machine numbers through a 128-bit magnitude, copies UTF-8 text
 * into narrow or wide column buffers, binds tables of Buffer objects by 1-based ordinal and opens
 * a session. A numeric sign of 0 means negative throughout, and the scale is applied by repeated
 * division or multiplication by ten. Conversion failures are logged and thrown as OLEDBConnErr.
 */
#include "zebutil/DBHelpers.h"

#include <cinttypes>
#include <cstring>
#include <cwchar>

#include "runtime/slog.h"

namespace {
const char thisFileName[] = "DBHelpers.cpp";

constexpr db::HRESULT DB_E_DATAOVERFLOW = static_cast<db::HRESULT>(0x80040E57);
using u128 = unsigned __int128;

// val holds the magnitude little-endian, val[0] being the lowest byte, so the loop starts at
// val[15] and shifts each lower byte in.
u128 Magnitude(const db::DB_NUMERIC& n)
{
    u128 v = 0;
    for (int i = 15; i >= 0; --i)
        v = (v << 8) | n.val[i];
    return v;
}

void SetMagnitude(db::DB_NUMERIC& n, uint64_t v)
{
    std::memset(n.val, 0, sizeof n.val);
    for (int i = 0; i < 8; ++i)
        n.val[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The magnitude with the scale applied once; false when it overflows.
bool Scaled(const db::DB_NUMERIC& n, u128& out)
{
    u128 v = Magnitude(n);
    // The scale is read as signed: a positive scale divides, so magnitude 12345 with scale 2 gives
    // 123, while a negative scale multiplies, with an overflow check before each step.
    auto s = static_cast<int8_t>(n.scale);
    for (int i = 0; i < s; ++i)
        v /= 10;
    for (int i = 0; i < -s; ++i) {
        if (v > ~static_cast<u128>(0) / 10)
            return false;
        v *= 10;
    }
    out = v;
    return true;
}

[[noreturn]] void FailToLong()
{
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not get convert Numeric to Long: 0x%X",
         static_cast<unsigned>(DB_E_DATAOVERFLOW));
    throw OLEDBConn::OLEDBConnErr("Could not convert Numeric to Long");
}

// Unsigned value of a numeric that must not be negative (zero may carry either sign).
uint64_t ToUnsigned(const db::DB_NUMERIC& in, uint64_t max)
{
    u128 v;
    // Sign 0 means negative, so -0 passes but -5 fails; the range check uses the scaled value, so
    // 4294967295.9 (magnitude 42949672959, scale 1) still fits UINT32_MAX.
    if (!Scaled(in, v) || v > max || (in.sign == 0 && v != 0))
        FailToLong();
    return static_cast<uint64_t>(v);
}

size_t Utf8Prefix(const char* s, size_t len, size_t limit)
{
    if (limit >= len)
        return len;
    size_t n = limit;
    // s[n] is the first byte left out; while it is a continuation byte the cut would split a
    // character, so n moves back. For "é" as C3 A9 with limit 1, the prefix shrinks to 0.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}
} // namespace

void OpenOracleSession(db::Session& session, const std::string& dataSourceName, const std::string& userId,
                       const std::string& password)
{
    db::InitProperties properties;
    properties.type = 2;
    properties.dataSource = dataSourceName;
    properties.user = userId;
    properties.password = password;
    db::DataSource source;
    if (db::Failed(source.Open(properties))) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not open Database");
        throw OLEDBConn::OLEDBConnErr("Could not open Database");
    }
    if (db::Failed(session.Open(source))) {
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Could not create session with Database");
        throw OLEDBConn::OLEDBConnErr("Could not create session with Database");
    }
    // The session keeps what it needs of the data source.
}

void Buffer::Allocate(db::DBTYPE t, uint32_t s)
{
    type = t;
    size = s;
    data = std::make_unique<uint8_t[]>(s);
    length = 0;
    status = 0;
}

void Buffer::Clear()
{
    if (data && size > 0)
        data[0] = 0;
    length = 0;
    status = 0;
}

int32_t Buffer::GetLong() const
{
    int32_t v = 0;
    if (data && size >= sizeof v)
        std::memcpy(&v, data.get(), sizeof v);
    return v;
}

void BindColumns(db::Accessor& accessor, int32_t count, Buffer* buffers)
{
    for (int32_t i = 1; i <= count; ++i) {
        Buffer& b = buffers[i - 1];
        // The binding keeps raw pointers into each buffer, so the buffers must not be reallocated
        // or destroyed while the accessor uses them.
        accessor.AddColumn(i, b.type, b.size, b.data.get(), &b.length, &b.status);
    }
}

void BindParameters(db::Accessor& accessor, int32_t count, Buffer* buffers)
{
    for (int32_t i = 1; i <= count; ++i) {
        Buffer& b = buffers[i - 1];
        accessor.AddParameter(i, b.type, b.size, b.data.get(), &b.length, &b.status, b.direction);
    }
}

void ClearBuffers(int32_t count, Buffer* buffers)
{
    for (int32_t i = 0; i < count; ++i)
        buffers[i].Clear();
}

void NumericToDouble(const db::DB_NUMERIC& in, double& out)
{
    double v = static_cast<double>(Magnitude(in));
    auto s = static_cast<int8_t>(in.scale);
    for (int i = 0; i < s; ++i)
        v /= 10;
    for (int i = 0; i < -s; ++i)
        v *= 10;
    out = in.sign == 0 ? -v : v;
}

void NumericToLong(const db::DB_NUMERIC& in, int32_t& out)
{
    auto s = static_cast<int8_t>(in.scale);
    if (s != 0) {
        u128 raw = Magnitude(in);
        int64_t shown = raw > static_cast<u128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(raw);
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "Scaling %" PRId64 " by %d",
             in.sign == 0 ? -shown : shown, static_cast<int>(s));
    }
    u128 v;
    // The negative limit is one larger, so with sign 0 and a scaled value of 2147483648 the result
    // is INT32_MIN.
    u128 limit = in.sign == 0 ? static_cast<u128>(INT32_MAX) + 1 : static_cast<u128>(INT32_MAX);
    if (!Scaled(in, v) || v > limit)
        FailToLong();
    out = in.sign == 0 ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

void NumericToULong(const db::DB_NUMERIC& in, uint32_t& out)
{
    out = static_cast<uint32_t>(ToUnsigned(in, UINT32_MAX));
}

void NumericToULongLong(const db::DB_NUMERIC& in, uint64_t& out) { out = ToUnsigned(in, UINT64_MAX); }

void LongToNumeric(int32_t in, db::DB_NUMERIC& out)
{
    out.precision = 10;
    out.scale = 0;
    out.sign = in < 0 ? 0 : 1;
    // Negating in int64_t lets INT32_MIN become magnitude 2147483648 without overflow.
    SetMagnitude(out, in < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(in)) : static_cast<uint64_t>(in));
}

void ULongToNumeric(uint32_t in, db::DB_NUMERIC& out)
{
    out.precision = 10;
    out.scale = 0;
    out.sign = 1;
    SetMagnitude(out, in);
}

void ULongLongToNumeric(uint64_t in, db::DB_NUMERIC& out)
{
    out.precision = 20;
    out.scale = 0;
    out.sign = 1;
    SetMagnitude(out, in);
}

bool CopyColumnText(bool wide, void* destination, size_t destinationBytes, const char* source)
{
    if (destination == nullptr || source == nullptr)
        return false;
    size_t len = std::strlen(source);
    if (!wide) {
        if (destinationBytes == 0)
            return false;
        // One byte is kept for the terminator, so 8 bytes hold at most 7 text bytes, cut back to a
        // character boundary.
        size_t n = Utf8Prefix(source, len, destinationBytes - 1);
        std::memcpy(destination, source, n);
        static_cast<char*>(destination)[n] = '\0';
        return n == len;
    }
    size_t room = destinationBytes / sizeof(wchar_t);
    if (room == 0)
        return false;
    auto* out = static_cast<wchar_t*>(destination);
    size_t used = 0;
    size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    while (i < len && used + 1 < room) {
        uint32_t c = s[i];
        // extra is the number of continuation bytes the lead byte announces; 4 marks a byte that
        // cannot start a character, such as a stray continuation byte.
        size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        // For a lead byte this catches a sequence cut off by the end of the text; for an ASCII
        // byte it never fires.
        if (extra == 4 || i + extra >= len + (extra == 0 ? 1 : 0)) {
            c = 0xFFFD; // not UTF-8: a replacement character
            extra = 0;
        } else if (extra > 0) {
            // Keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte and 0x07
            // for four-byte sequences.
            c &= 0x3Fu >> extra;
            for (size_t k = 1; k <= extra; ++k) {
                if (i + k >= len || (s[i + k] & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    // Only the valid continuation bytes are consumed, so the offending byte is
                    // decoded again as the next character.
                    extra = k - 1;
                    break;
                }
                c = (c << 6) | (s[i + k] & 0x3F);
            }
        }
        out[used++] = static_cast<wchar_t>(c);
        i += extra + 1;
    }
    out[used] = L'\0';
    // True only when every source byte was consumed; a cut text still ends in a terminator.
    return i >= len;
}

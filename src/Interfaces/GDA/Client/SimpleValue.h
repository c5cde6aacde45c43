// Simple value: a type code and one value of the matching simple type, or a
// sequence of them; the value record of every data service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/GDA/Client/ResourceID.h"

// Broken-down calendar form of a time (the fields of the C calendar record).
struct DateTimeCalendar {
    int32_t tm_sec = 0;
    int32_t tm_min = 0;
    int32_t tm_hour = 0;
    int32_t tm_mday = 0;
    int32_t tm_mon = 0;
    int32_t tm_year = 0;
    int32_t tm_wday = 0;
    int32_t tm_yday = 0;
    int32_t tm_isdst = 0;
};

// Seconds since 1970-01-01 UTC and microseconds within the second; the calendar
// form is filled only where a converter needs it. Copies, comparisons and
// texts use time and microseconds only.
struct DateTime {
    int64_t time = 0;
    DateTimeCalendar tm;
    int32_t microseconds = 0;
};

struct ComplexValue {
    double real = 0.0;
    double imaginary = 0.0;
};

// Kept for the record's shape; not read or written here.
struct ExtendedValue {
    uint64_t id = 0;
    std::string text;
};

// Type codes.
enum SimpleValueType : int16_t {
    SV_NULL = 0,
    SV_RESOURCE = 1,
    SV_URI = 2,
    SV_STRING = 3,
    SV_BOOLEAN = 4,
    SV_INT = 5,
    SV_UNSIGNED = 6,
    SV_DOUBLE = 7,
    SV_COMPLEX = 8,
    SV_DATETIME = 9,
    SV_ULONGLONG = 10,
    SV_EXTENDED = 11,
    SV_SHORT = 12,
    SV_SEQ_RESOURCE = 101,
    SV_SEQ_URI = 102,
    SV_SEQ_STRING = 103,
    SV_SEQ_BOOLEAN = 104,
    SV_SEQ_INT = 105,
    SV_SEQ_UNSIGNED = 106,
    SV_SEQ_DOUBLE = 107,
    SV_SEQ_COMPLEX = 108,
    SV_SEQ_DATETIME = 109,
    SV_SEQ_ULONGLONG = 110,
};

struct SimpleValueData {
    GDA::DAFIdentifiers::ResourceID resource_value;
    std::string uri_value;
    std::string string_value;
    bool boolean_value = false;
    int32_t int_value = 0;
    uint32_t unsigned_value = 0;
    double double_value = 0.0;
    ComplexValue complex_value;
    DateTime date_time_value;
    GDA::DAFIdentifiers::Word64 ulonglong_value;
    ExtendedValue extended_value;
    int16_t short_value = 0;
    std::vector<GDA::DAFIdentifiers::ResourceID> resource_seq;
    std::vector<std::string> uri_seq;
    std::vector<std::string> string_seq;
    std::vector<bool> boolean_seq;
    std::vector<int32_t> int_seq;
    std::vector<uint32_t> unsigned_seq;
    std::vector<double> double_seq;
    std::vector<ComplexValue> complex_seq;
    std::vector<DateTime> date_time_seq;
    std::vector<GDA::DAFIdentifiers::Word64> ulonglong_seq;
    std::vector<ExtendedValue> extended_seq;
    std::vector<int16_t> short_seq;
};

// Every member is always present; the type code says which one holds the value.
struct SimpleValue {
    int16_t type = SV_NULL;
    SimpleValueData v;
};

// Equality of two simple values (see CSimpleValue).
bool SimpleValueEquals(const SimpleValue& a, const SimpleValue& b);
// Copies the type code and the member that belongs to it into target; for a
// date-time only time and microseconds.
void SimpleValueCopy(SimpleValue& target, const SimpleValue& source);

namespace GDA {
namespace DAFDescriptions {

struct SimpleValueEqual {
    bool operator()(const SimpleValue& a, const SimpleValue& b) const { return SimpleValueEquals(a, b); }
};

class CSimpleValue {
public:
    CSimpleValue() = default;
    // Codes 4 to 7 only (false, 0, 0, 0.0); any other code throws
    // std::runtime_error "Invalid data type".
    explicit CSimpleValue(int16_t type);
    CSimpleValue(const SimpleValue& value);
    CSimpleValue(const CSimpleValue& other);
    virtual ~CSimpleValue() = default;

    CSimpleValue& operator=(const CSimpleValue& other);
    CSimpleValue& operator=(const SimpleValue& value);

    // Typed access on codes 4 to 7 only (else "Invalid data type"): a setter
    // stores the argument converted to the current type, a getter converts the
    // current value to the requested type.
    void SetBoolean(bool x);
    void SetInt(int32_t x);
    void SetUnsigned(uint32_t x);
    void SetDouble(double x);
    bool GetBoolean() const;
    int32_t GetInt() const;
    uint32_t GetUnsigned() const;
    double GetDouble() const;

    bool operator==(const CSimpleValue& other) const { return SimpleValueEquals(m_value, other.m_value); }
    bool operator==(const SimpleValue& other) const { return SimpleValueEquals(m_value, other); }
    bool operator!=(const CSimpleValue& other) const { return !SimpleValueEquals(m_value, other.m_value); }
    bool operator!=(const SimpleValue& other) const { return !SimpleValueEquals(m_value, other); }

    bool IsNull() const { return m_value.type == SV_NULL; }
    bool IsNullResource() const;
    std::string ToString() const;

    int16_t GetType() const { return m_value.type; }
    const SimpleValue& Get() const { return m_value; }
    SimpleValue& Get() { return m_value; }

    // Does nothing; kept in the class's table of operations.
    virtual void Reserved() {}

private:
    void CheckTyped() const;

    SimpleValue m_value;
};

}  // namespace DAFDescriptions
}  // namespace GDA

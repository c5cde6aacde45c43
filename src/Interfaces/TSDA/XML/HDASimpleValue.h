// The compact value records of historical series: a time of seconds and
// microseconds, a text shared by every copy of it, and a simple value that
// holds its type code and only the member that type uses (32 bytes, where a
// SimpleValue carries every member of the value union). A million values of
// a raw read are held in these.
//
// They read and write like the general records: `type`, `v.double_value`,
// `v.string_value` and so on, and a time's `time` and `microseconds`; each
// converts to and from SimpleValue and DateTime where a caller needs those.
// The historical format carries the types null, string, boolean, int,
// unsignedInt, double and dateTime; a value of any other type keeps its type
// code only (the writers write nothing for such a value).
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "Interfaces/GDA/Client/SimpleValue.h"

// A time stamp: seconds since 1970-01-01 UTC and microseconds within the
// second (a DateTime without its calendar form).
struct HDATime {
    int64_t time = 0;
    int32_t microseconds = 0;

    HDATime() = default;
    HDATime(int64_t seconds, int32_t usec) : time(seconds), microseconds(usec) {}
    HDATime(const DateTime& value) : time(value.time), microseconds(value.microseconds) {}
    // The DateTime of the same instant, its calendar form zero.
    operator DateTime() const;
};

inline bool operator==(const HDATime& a, const HDATime& b)
{
    return a.time == b.time && a.microseconds == b.microseconds;
}

// An immutable text whose copies share one reference-counted block (copies
// may live on different threads). Empty text needs no block.
class SharedText {
public:
    SharedText() noexcept = default;
    SharedText(std::string_view text);
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text != nullptr ? text : "")) {}
    SharedText(const SharedText& other) noexcept;
    SharedText(SharedText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    ~SharedText() { Release(); }

    const std::string& str() const;
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    size_t size() const { return str().size(); }
    bool empty() const { return m_block == nullptr || m_block->text.empty(); }
    // Copies that share this one's block (0 without a block); for tests.
    uint32_t use_count() const { return m_block != nullptr ? m_block->refs.load(std::memory_order_relaxed) : 0; }

    friend bool operator==(const SharedText& a, std::string_view b) { return std::string_view(a.str()) == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == (b != nullptr ? b : ""); }
    friend bool operator==(const SharedText& a, const SharedText& b)
    {
        return a.m_block == b.m_block || a.str() == b.str();
    }

private:
    struct Block {
        std::atomic<uint32_t> refs;
        std::string text;
    };
    void Release() noexcept;

    Block* m_block = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

// The member of a historical value that its type uses; texts in string_value.
struct HDAValueData {
    union {
        bool boolean_value;
        int32_t int_value;
        uint32_t unsigned_value;
        double double_value;
        HDATime date_time_value;
    };
    SharedText string_value;

    HDAValueData() noexcept : date_time_value() {}
};

// A simple value of a historical series.
struct HDASimpleValue {
    int16_t type = SV_NULL;
    HDAValueData v;

    HDASimpleValue() = default;
    // The type code and the member it uses (a date-time's time and
    // microseconds); of the types the format does not carry only the code.
    HDASimpleValue(const SimpleValue& value);
    HDASimpleValue& operator=(const SimpleValue& value);
    // The general record with the same type code and member.
    SimpleValue ToSimpleValue() const;
    operator SimpleValue() const { return ToSimpleValue(); }
};

// Same type code and same value of that type (as SimpleValueEquals).
bool operator==(const HDASimpleValue& a, const HDASimpleValue& b);

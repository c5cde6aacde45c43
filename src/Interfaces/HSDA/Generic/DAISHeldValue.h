// The value and time stamp as a tag or group item holds them. A value record
// carries every member of every type (several hundred bytes); a tag and a group
// item keep only the type code and the member of that type: the numbers, times,
// complex values and identifiers in place, a text or a sequence on the heap.
// Copies, comparisons and the records they give back follow SimpleValueCopy and
// SimpleValueEquals.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/GDA/Client/SimpleValue.h"

namespace DAIS {

class HeldValue {
public:
    HeldValue() = default;
    explicit HeldValue(const SimpleValue& value) { Set(value); }
    HeldValue(const HeldValue& other) { CopyFrom(other); }
    HeldValue& operator=(const HeldValue& other);
    HeldValue(HeldValue&& other) noexcept;
    HeldValue& operator=(HeldValue&& other) noexcept;
    ~HeldValue() { Release(); }

    int16_t GetType() const { return m_type; }
    // Takes the type code and the member that belongs to it.
    void Set(const SimpleValue& value);
    // Writes the type code and its member into out; out's other members stay.
    void CopyTo(SimpleValue& out) const;
    // A fresh record holding the value.
    SimpleValue Get() const;
    // SimpleValueEquals of the held value and value.
    bool Equals(const SimpleValue& value) const;

private:
    // Where the member of a type is kept.
    enum class Place : uint8_t { None, Inline, Text, Record };
    static Place PlaceOf(int16_t type);
    void Release();
    void CopyFrom(const HeldValue& other);
    std::string* Text() const;
    SimpleValue* Record() const;

    int16_t m_type = SV_NULL;
    // The member itself (at most 16 bytes), or the address of the heap copy.
    alignas(8) unsigned char m_data[16] = {};
};

// A time stamp: seconds and microseconds, the parts of a DateTime that copies
// and comparisons use (the calendar form is not kept).
class HeldTime {
public:
    HeldTime() = default;
    explicit HeldTime(const DateTime& time) { Set(time); }
    void Set(const DateTime& time)
    {
        m_time = time.time;
        m_microseconds = time.microseconds;
    }
    DateTime Get() const
    {
        DateTime out;
        out.time = m_time;
        out.microseconds = m_microseconds;
        return out;
    }

private:
    int64_t m_time = 0;
    int32_t m_microseconds = 0;
};

}  // namespace DAIS

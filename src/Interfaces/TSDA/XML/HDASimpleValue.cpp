// The compact value records of historical series.
#include "Interfaces/TSDA/XML/HDASimpleValue.h"

#include <ostream>

// Only the seconds and microseconds are copied; the rest of the DateTime keeps its
// default-constructed state.
HDATime::operator DateTime() const
{
    DateTime out;
    out.time = time;
    out.microseconds = microseconds;
    return out;
}

// ================================================================ shared text

SharedText::SharedText(std::string_view text)
{
    // Empty text keeps m_block null, so it needs no allocation and str() returns the static empty
    // string. A new block starts with a count of one.
    if (!text.empty())
        m_block = new Block{{1}, std::string(text)};
}

SharedText::SharedText(const SharedText& other) noexcept : m_block(other.m_block)
{
    if (m_block != nullptr)
        m_block->refs.fetch_add(1, std::memory_order_relaxed);
}

SharedText& SharedText::operator=(const SharedText& other) noexcept
{
    // The count is raised before Release, so assigning a text to itself, or to a copy that shares
    // its block, never drops the count to zero and frees the block before it is taken.
    if (other.m_block != nullptr)
        other.m_block->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_block = other.m_block;
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept
{
    if (this != &other) {
        // The moved-from text is left with no block, that is, empty.
        Release();
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

void SharedText::Release() noexcept
{
    // Only the holder whose decrement takes the count from 1 to 0 deletes the block; acq_rel
    // orders every other holder's earlier use before the delete. m_block is nulled either way.
    if (m_block != nullptr && m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_block;
    m_block = nullptr;
}

const std::string& SharedText::str() const
{
    // A function-local static gives text with no block a reference that outlives the call.
    static const std::string empty;
    return m_block != nullptr ? m_block->text : empty;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text)
{
    return out << text.str();
}

// ================================================================ values

HDASimpleValue::HDASimpleValue(const SimpleValue& value)
{
    *this = value;
}

HDASimpleValue& HDASimpleValue::operator=(const SimpleValue& value)
{
    // The text and the union are reset first: the text drops any block it held, and the union is
    // zeroed through its time member. A type the switch does not handle therefore keeps only its
    // code.
    type = value.type;
    v.string_value = SharedText();
    v.date_time_value = HDATime();
    switch (value.type) {
    case SV_STRING: v.string_value = SharedText(value.v.string_value); break;
    case SV_BOOLEAN: v.boolean_value = value.v.boolean_value; break;
    case SV_INT: v.int_value = value.v.int_value; break;
    case SV_UNSIGNED: v.unsigned_value = value.v.unsigned_value; break;
    case SV_DOUBLE: v.double_value = value.v.double_value; break;
    case SV_DATETIME: v.date_time_value = HDATime(value.v.date_time_value); break;
    default: break;
    }
    return *this;
}

SimpleValue HDASimpleValue::ToSimpleValue() const
{
    SimpleValue out;
    out.type = type;
    switch (type) {
    case SV_STRING: out.v.string_value = v.string_value.str(); break;
    case SV_BOOLEAN: out.v.boolean_value = v.boolean_value; break;
    case SV_INT: out.v.int_value = v.int_value; break;
    case SV_UNSIGNED: out.v.unsigned_value = v.unsigned_value; break;
    case SV_DOUBLE: out.v.double_value = v.double_value; break;
    case SV_DATETIME: out.v.date_time_value = v.date_time_value; break;
    default: break;
    }
    return out;
}

// Type codes that the switch does not handle compare equal on the code alone. Texts compare by
// block, then by content, and doubles use ==, so NaN never equals itself.
bool operator==(const HDASimpleValue& a, const HDASimpleValue& b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case SV_STRING: return a.v.string_value == b.v.string_value;
    case SV_BOOLEAN: return a.v.boolean_value == b.v.boolean_value;
    case SV_INT: return a.v.int_value == b.v.int_value;
    case SV_UNSIGNED: return a.v.unsigned_value == b.v.unsigned_value;
    case SV_DOUBLE: return a.v.double_value == b.v.double_value;
    case SV_DATETIME: return a.v.date_time_value == b.v.date_time_value;
    default: return true;
    }
}

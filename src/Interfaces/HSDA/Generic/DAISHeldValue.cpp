// The value as a tag or group item holds it.
#include "Interfaces/HSDA/Generic/DAISHeldValue.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace DAIS {

namespace {

// Copies a member's bytes into the raw buffer at the offset through memcpy, which sidesteps
// alignment and aliasing rules on the byte array. Only trivially copyable members compile.
template <class T>
void Store(unsigned char* data, const T& member, size_t offset = 0)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(data + offset, &member, sizeof member);
}

// Reads back what Store wrote. The caller must use the type and offset the value was stored with,
// which the held type code decides.
template <class T>
T Load(const unsigned char* data, size_t offset = 0)
{
    T member;
    std::memcpy(&member, data + offset, sizeof member);
    return member;
}

}  // namespace

// Decides how each type code is held: scalars inline in m_data, text as an owned heap string whose
// pointer sits in m_data, sequences as an owned heap SimpleValue, and the rest as the code alone.
// Release, CopyFrom, Set, CopyTo and Equals all branch on this, so a new type code needs a place
// here.
HeldValue::Place HeldValue::PlaceOf(int16_t type)
{
    switch (type) {
    case SV_RESOURCE:
    case SV_BOOLEAN:
    case SV_INT:
    case SV_UNSIGNED:
    case SV_DOUBLE:
    case SV_COMPLEX:
    case SV_DATETIME:
    case SV_ULONGLONG:
    case SV_SHORT:
        return Place::Inline;
    case SV_URI:
    case SV_STRING:
        return Place::Text;
    case SV_SEQ_RESOURCE:
    case SV_SEQ_URI:
    case SV_SEQ_STRING:
    case SV_SEQ_BOOLEAN:
    case SV_SEQ_INT:
    case SV_SEQ_UNSIGNED:
    case SV_SEQ_DOUBLE:
    case SV_SEQ_COMPLEX:
    case SV_SEQ_DATETIME:
    case SV_SEQ_ULONGLONG:
        return Place::Record;
    default:
        // The null value, and codes with no member that is copied: the code alone.
        return Place::None;
    }
}

// Meaningful only while the held type's place is Text; the pointer's bytes lie at the start of
// m_data. Record is the same for the Record place.
std::string* HeldValue::Text() const { return Load<std::string*>(m_data); }

SimpleValue* HeldValue::Record() const { return Load<SimpleValue*>(m_data); }

// Frees the heap part that the held type owns, then leaves the holder empty: SV_NULL with zeroed
// bytes, the state CopyFrom expects.
void HeldValue::Release()
{
    switch (PlaceOf(m_type)) {
    case Place::Text: delete Text(); break;
    case Place::Record: delete Record(); break;
    default: break;
    }
    m_type = SV_NULL;
    std::memset(m_data, 0, sizeof m_data);
}

HeldValue& HeldValue::operator=(const HeldValue& other)
{
    // Self-assignment is skipped because Release would free the heap part before CopyFrom reads
    // it.
    if (this != &other) {
        Release();
        CopyFrom(other);
    }
    return *this;
}

// Takes the bytes, any heap pointer included, and leaves the source null with zeroed data, so the
// source's Release frees nothing. Nothing is allocated, so this cannot throw.
HeldValue::HeldValue(HeldValue&& other) noexcept : m_type(other.m_type)
{
    std::memcpy(m_data, other.m_data, sizeof m_data);
    other.m_type = SV_NULL;
    std::memset(other.m_data, 0, sizeof other.m_data);
}

HeldValue& HeldValue::operator=(HeldValue&& other) noexcept
{
    // This holder's own heap part is freed before the other's pointer is taken over.
    if (this != &other) {
        Release();
        m_type = other.m_type;
        std::memcpy(m_data, other.m_data, sizeof m_data);
        other.m_type = SV_NULL;
        std::memset(other.m_data, 0, sizeof other.m_data);
    }
    return *this;
}

// Text and sequence records are deep-copied into new allocations, so each holder owns its own.
// Inline and code-only values copy the raw bytes.
void HeldValue::CopyFrom(const HeldValue& other)
{
    // Called on an empty holder.
    switch (PlaceOf(other.m_type)) {
    case Place::Text: Store(m_data, new std::string(*other.Text())); break;
    case Place::Record: {
        auto* record = new SimpleValue();
        SimpleValueCopy(*record, *other.Record());
        Store(m_data, record);
        break;
    }
    default: std::memcpy(m_data, other.m_data, sizeof m_data); break;
    }
    m_type = other.m_type;
}

void HeldValue::Set(const SimpleValue& value)
{
    const Place place = PlaceOf(value.type);
    const SimpleValueData& v = value.v;
    // Two fast paths reuse existing storage. Text into text, even across URI and string, assigns
    // into the owned string. A sequence of the same type copies into the owned record. A sequence
    // of another type falls through to release and reallocate.
    if (place == Place::Text && PlaceOf(m_type) == Place::Text) {
        // The text's own storage is reused.
        *Text() = value.type == SV_URI ? v.uri_value : v.string_value;
        m_type = value.type;
        return;
    }
    if (place == Place::Record && m_type == value.type) {
        SimpleValueCopy(*Record(), value);
        return;
    }
    Release();
    switch (value.type) {
    case SV_RESOURCE: Store(m_data, v.resource_value); break;
    case SV_BOOLEAN: Store(m_data, v.boolean_value); break;
    case SV_INT: Store(m_data, v.int_value); break;
    case SV_UNSIGNED: Store(m_data, v.unsigned_value); break;
    case SV_DOUBLE: Store(m_data, v.double_value); break;
    // Layout: the real part at offset 0 and the imaginary part at 8. A date-time likewise holds
    // 64-bit seconds at 0 and 32-bit microseconds at 8.
    case SV_COMPLEX:
        Store(m_data, v.complex_value.real);
        Store(m_data, v.complex_value.imaginary, sizeof(double));
        break;
    case SV_DATETIME:
        Store(m_data, v.date_time_value.time);
        Store(m_data, v.date_time_value.microseconds, sizeof(int64_t));
        break;
    case SV_ULONGLONG: Store(m_data, v.ulonglong_value); break;
    case SV_SHORT: Store(m_data, v.short_value); break;
    case SV_URI: Store(m_data, new std::string(v.uri_value)); break;
    case SV_STRING: Store(m_data, new std::string(v.string_value)); break;
    default:
        // Only sequence types need a record here. Code-only types keep the zeroed bytes left by
        // Release.
        if (place == Place::Record) {
            auto* record = new SimpleValue();
            SimpleValueCopy(*record, value);
            Store(m_data, record);
        }
        break;
    }
    m_type = value.type;
}

// Writes only the member for the held type, plus the type code; the other members of out keep what
// they held.
void HeldValue::CopyTo(SimpleValue& out) const
{
    SimpleValueData& v = out.v;
    switch (m_type) {
    case SV_RESOURCE: v.resource_value = Load<GDA::DAFIdentifiers::ResourceID>(m_data); break;
    case SV_BOOLEAN: v.boolean_value = Load<bool>(m_data); break;
    case SV_INT: v.int_value = Load<int32_t>(m_data); break;
    case SV_UNSIGNED: v.unsigned_value = Load<uint32_t>(m_data); break;
    case SV_DOUBLE: v.double_value = Load<double>(m_data); break;
    case SV_COMPLEX:
        v.complex_value.real = Load<double>(m_data);
        v.complex_value.imaginary = Load<double>(m_data, sizeof(double));
        break;
    case SV_DATETIME:
        v.date_time_value.time = Load<int64_t>(m_data);
        v.date_time_value.microseconds = Load<int32_t>(m_data, sizeof(int64_t));
        break;
    case SV_ULONGLONG: v.ulonglong_value = Load<GDA::DAFIdentifiers::Word64>(m_data); break;
    case SV_SHORT: v.short_value = Load<int16_t>(m_data); break;
    case SV_URI: v.uri_value = *Text(); break;
    case SV_STRING: v.string_value = *Text(); break;
    default:
        if (PlaceOf(m_type) == Place::Record)
            SimpleValueCopy(out, *Record());
        break;
    }
    out.type = m_type;
}

SimpleValue HeldValue::Get() const
{
    SimpleValue out;
    CopyTo(out);
    return out;
}

// Different type codes are never equal, so an int 1 and an unsigned 1 differ. Doubles compare with
// ==, so a NaN never equals itself, and SetState counts a NaN value as a change every time.
bool HeldValue::Equals(const SimpleValue& value) const
{
    if (value.type != m_type)
        return false;
    const SimpleValueData& v = value.v;
    switch (m_type) {
    case SV_NULL: return true;
    case SV_RESOURCE:
        return GDA::DAFIdentifiers::Equals(Load<GDA::DAFIdentifiers::ResourceID>(m_data), v.resource_value);
    case SV_BOOLEAN: return Load<bool>(m_data) == v.boolean_value;
    case SV_INT: return Load<int32_t>(m_data) == v.int_value;
    case SV_UNSIGNED: return Load<uint32_t>(m_data) == v.unsigned_value;
    case SV_DOUBLE: return Load<double>(m_data) == v.double_value;
    case SV_COMPLEX:
        return Load<double>(m_data) == v.complex_value.real &&
               Load<double>(m_data, sizeof(double)) == v.complex_value.imaginary;
    case SV_DATETIME:
        return Load<int64_t>(m_data) == v.date_time_value.time &&
               Load<int32_t>(m_data, sizeof(int64_t)) == v.date_time_value.microseconds;
    // The 64-bit word is compared by its low and high halves.
    case SV_ULONGLONG: {
        const auto w = Load<GDA::DAFIdentifiers::Word64>(m_data);
        return w.low == v.ulonglong_value.low && w.high == v.ulonglong_value.high;
    }
    case SV_SHORT: return Load<int16_t>(m_data) == v.short_value;
    case SV_URI: return *Text() == v.uri_value;
    case SV_STRING: return *Text() == v.string_value;
    default:
        // Sequences as the record compares them; other codes are never equal.
        return PlaceOf(m_type) == Place::Record && SimpleValueEquals(*Record(), value);
    }
}

}  // namespace DAIS

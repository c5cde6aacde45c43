// Element and attribute classes shared by the response and request readers:
// enumerations, the value with its conversions, the quality and the item value.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"

namespace OPCDAXML {

namespace {

// The same quality word QualityElem starts from; each item value gets it at its start tag, so an
// item with no Quality element still reads as good quality.
constexpr uint32_t kQualityGood = 192;

// Skips leading white space; the position of the first other character.
const char* SkipSpace(const std::string& text)
{
    const char* p = text.c_str();
    // Stops at the terminator, so an empty or all-space text gives a pointer to '\0' and the
    // readers below then find no number.
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// A signed decimal number at the start of the text (after white space); what
// follows it is ignored. False when no number can be read or it is out of range.
bool ReadInt32(const std::string& text, int32_t& value)
{
    const char* p = SkipSpace(text);
    // std::from_chars takes no leading plus sign, so it is stepped over here; for example " +42
    // kg" gives 42, and " kg" is left unread.
    if (*p == '+')
        ++p;
    const char* end = text.c_str() + text.size();
    int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(p, end, v, 10);
    // An empty text, or one with no digits, leaves ptr at p, and a number past the int32 range
    // sets result_out_of_range; either way value is left untouched.
    if (ec != std::errc() || ptr == p)
        return false;
    value = v;
    return true;
}

// An unsigned decimal number; a minus sign does not convert.
bool ReadUInt32(const std::string& text, uint32_t& value)
{
    const char* p = SkipSpace(text);
    if (*p == '+')
        ++p;
    const char* end = text.c_str() + text.size();
    uint32_t v = 0;
    // from_chars for an unsigned type stops at a minus sign, so "-1" leaves ptr at p and fails.
    const auto [ptr, ec] = std::from_chars(p, end, v, 10);
    if (ec != std::errc() || ptr == p)
        return false;
    value = v;
    return true;
}

// A decimal floating-point number (digits, point, exponent); no hexadecimal
// form, infinity or NaN. Read without the locale.
bool ReadDouble(const std::string& text, double& value)
{
    const char* p = SkipSpace(text);
    const char* start = p;
    // A plus sign is dropped from what from_chars sees; a minus sign stays at start so from_chars
    // reads it, and p steps past it only for the check below.
    if (*p == '+')
        start = ++p;
    else if (*p == '-')
        ++p;
    // Requiring a digit or a point first rejects "inf" and "nan", which from_chars would otherwise
    // read; for example "-.5e1" passes the check and reads as -5.
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.')
        return false;
    const char* end = text.c_str() + text.size();
    double v = 0;
    const auto [ptr, ec] = std::from_chars(start, end, v, std::chars_format::general);
    if (ec != std::errc() || ptr == start)
        return false;
    value = v;
    return true;
}

// Converts the text of a value by its type code into the value.
bool ConvertValue(const std::string& text, SimpleValue& value)
{
    SimpleValueData& v = value.v;
    // The type was stored by the required "type" attribute at the start tag; SV_NULL or any other
    // code falls to default and fails.
    switch (value.type) {
    case SV_STRING: v.string_value = text; return true;
    case SV_BOOLEAN:
        // Only these four exact texts convert; surrounding white space or "True" fails.
        if (text == "true" || text == "1") {
            v.boolean_value = true;
            return true;
        }
        if (text == "false" || text == "0") {
            v.boolean_value = false;
            return true;
        }
        return false;
    case SV_INT: return ReadInt32(text, v.int_value);
    case SV_UNSIGNED: return ReadUInt32(text, v.unsigned_value);
    case SV_DOUBLE: return ReadDouble(text, v.double_value);
    case SV_DATETIME: {
        qv_date_time t{};
        // A nonzero return from the converter counts as failure; on success its date_time and
        // microseconds are copied into the value's own pair.
        if (XmlStringToUtcValue(text.c_str(), &t) != 0)
            return false;
        v.date_time_value.time = t.date_time;
        v.date_time_value.microseconds = t.microseconds;
        return true;
    }
    default: return false;
    }
}

} // namespace

// ================================================================ enumerations

TypeAttr::TypeAttr(const std::string& name, bool required) : EnumAttribute(name, required)
{
    // The accepted texts are exactly what ValueTypeName gives for these six codes.
    for (int16_t type : {SV_STRING, SV_BOOLEAN, SV_INT, SV_UNSIGNED, SV_DOUBLE, SV_DATETIME})
        AddEnum(ValueTypeName(type), type);
}

ResultIDAttr::ResultIDAttr(const std::string& name, bool required) : EnumAttribute(name, required)
{
    // Every entry of the result code table is accepted under its name.
    for (const auto& entry : ResultCodeNames())
        AddEnum(entry.name, entry.code);
}

QualityFieldAttr::QualityFieldAttr() : EnumAttribute("QualityField", false)
{
    // Codes are tried in steps of 4 up to the mask; a code whose name is empty is not registered,
    // so no text maps to it.
    for (uint32_t field = 0; field <= QUALITY_FIELD_MASK; field += 4) {
        const char* name = QualityFieldName(field);
        if (*name != '\0')
            AddEnum(name, field);
    }
    // Read as the code of "badOutOfService".
    AddEnum("badWaitingForInitialData", 0x1C);
}

// Replaces the whole bound word instead of ORing into it, wiping any bits set before it, so it has
// to come ahead of LimitField's OR.
bool QualityFieldAttr::Store(const uint32_t& value)
{
    *static_cast<uint32_t*>(m_pBinding) = value;
    return true;
}

LimitFieldAttr::LimitFieldAttr() : OrIntoLeaf("LimitField", false)
{
    // Every code from 0 through the mask is registered under its name.
    for (uint32_t limit = 0; limit <= LIMIT_FIELD_MASK; ++limit)
        AddEnum(LimitFieldName(limit), limit);
}

// ================================================================ Value

ValueElem::ValueElem() : TypedElement("Value", false), m_type("type", true)
{
    AddAttribute(&m_type);
}

void ValueElem::Bind(void* target)
{
    // The base binding is set as well as the typed pointer, so framework code that works through
    // m_pBinding sees the same record.
    m_pBinding = target;
    m_pValue = static_cast<SimpleValue*>(target);
    m_type.Bind(&m_pValue->type);
}

bool ValueElem::OnStart()
{
    // Clears the type left by the previous item before the required attribute sets it; if that
    // attribute fails, SV_NULL remains and ConvertValue rejects it.
    m_pValue->type = SV_NULL;
    return true;
}

bool ValueElem::DecodeEnd(QV_DEC_CTRL* ctrl)
{
    std::string text;
    // Conversion waits for the end tag, because only then is the whole text known.
    if (!TAVREL::QvExtensions::ReadElementValue(ctrl, text))
        return false;
    if (!ConvertValue(text, *m_pValue)) {
        TAVREL::QvExtensions::LogDecodeFailure(ctrl, __FILE__, __LINE__,
                                               "Error: Value '%s' does not convert to type '%s' for tag '%s'",
                                               text.c_str(), ValueTypeName(m_pValue->type), m_name.c_str());
        return false;
    }
    // The framework's own end handling runs only after a successful conversion.
    return OnEnd();
}

// ================================================================ item values

template <class Value>
ItemValueElemT<Value>::ItemValueElemT(const std::string& name)
    : BodyDec::RecordListElem<Value>(name), m_diagnosticInfo("DiagnosticInfo", false), m_itemPath("ItemPath", false),
      m_itemName("ItemName", false), m_clientItemHandle("ClientItemHandle", true), m_timestamp("Timestamp", false),
      m_resultID("ResultID", false)
{
    this->AddSubElement(&m_diagnosticInfo);
    this->AddSubElement(&m_value);
    this->AddSubElement(&m_quality);
    this->AddAttribute(&m_itemPath);
    this->AddAttribute(&m_itemName);
    this->AddAttribute(&m_clientItemHandle);
    this->AddAttribute(&m_timestamp);
    this->AddAttribute(&m_resultID);
    // DiagnosticInfo may be empty; ClientItemHandle is the one required part of an item value.
    m_diagnosticInfo.SetEmptyAllowed(true);
}

template <class Value> void ItemValueElemT<Value>::BindWork(Value& work)
{
    // Each child is pointed at the matching field of the working record, so the children fill that
    // record directly.
    m_diagnosticInfo.Bind(&work.DiagnosticInfo);
    m_value.Bind(&work.Value);
    m_quality.Bind(&work.Quality);
    m_itemPath.Bind(&work.ItemPath);
    m_itemName.Bind(&work.ItemName);
    m_clientItemHandle.Bind(&work.ClientItemHandle);
    m_timestamp.Bind(&work.Timestamp);
    m_resultID.Bind(&work.ResultID);
}

template <class Value> bool ItemValueElemT<Value>::OnStart()
{
    // Resets every field so nothing carries over from the previous occurrence.
    this->m_work = Value();
    this->m_work.Quality.Quality = kQualityGood;
    return true;
}

// These supply the definitions for the two extern template declarations in the header.
template class ItemValueElemT<ItemValue>;
template class ItemValueElemT<SubItemValue>;

SubItemValueElem::SubItemValueElem(const std::string& name)
    : ItemValueElemT(name), m_revisedSamplingRate("RevisedSamplingRate", false)
{
    AddAttribute(&m_revisedSamplingRate);
}

void SubItemValueElem::BindWork(SubItemValue& work)
{
    // The base bindings come first, then the one extra field of the subscribe record.
    ItemValueElemT::BindWork(work);
    m_revisedSamplingRate.Bind(&work.RevisedSamplingRate);
}

// An empty occurrence is allowed, so it is not a decode failure.
ServerSubHandlesElem::ServerSubHandlesElem(const std::string& name) : AppendLeafElem(name) { SetEmptyAllowed(true); }

} // namespace OPCDAXML

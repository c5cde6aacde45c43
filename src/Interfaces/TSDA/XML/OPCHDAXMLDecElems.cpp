// Element and attribute classes shared by the historical request and
// response decoders: value types, names read as ids, qualities, values and
// item values.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "Interfaces/TSDA/XML/OPCHDAXMLDec.h"
#include "Interfaces/TSDA/XML/OPCHDAXMLRegistry.h"
#include "runtime/slog.h"

namespace OPCHDAXML {

static const char* const thisFileName = "Interfaces/TSDA/XML/OPCHDAXMLDecElems";

using TAVREL::QvExtensions::LogDecodeFailure;
using TAVREL::QvExtensions::ReadAttributeValue;
using TAVREL::QvExtensions::ReadElementValue;

namespace {

// The fixed table's id of a name, then the registry's; false for neither.
bool LookupIDName(IDNameAttr::Kind kind, const std::string& text, uint32_t& id)
{
    // Attributes and aggregates each have their own fixed table and their own registry. The fixed
    // table is searched first, so a fixed row wins over a registered name of the same text.
    const bool attribute = kind == IDNameAttr::ATTRIBUTE;
    for (const auto& row : attribute ? AttributeIDNames() : AggregateIDNames()) {
        // Only attribute rows are skipped at code 0. An aggregate text matching its code-0 row
        // reads as id 0, while for attributes that text can still match only through the registry.
        if (attribute && row.code == 0)
            continue; // "NOATTRIBUTE" names no attribute
        if (text == row.name) {
            id = row.code;
            return true;
        }
    }
    // The registry is searched by the exact text. An empty result makes the caller log the text
    // and fail the whole decode.
    auto found = (attribute ? AttributeIDRegistry() : AggregateIDRegistry()).FindByName(text);
    if (!found)
        return false;
    id = *found;
    return true;
}

// Fields bound to IDNameAttr are uint32_t ids, so the binding is cast straight to that word.
uint32_t* BoundWord(void* binding) { return static_cast<uint32_t*>(binding); }

// Numbers: leading white space skipped, the longest number taken, the rest
// ignored. A text without a number, or a number outside the 32-bit range,
// does not convert. The text is terminated (ParseTerminated).
bool ParseInt32(const char* begin, int32_t& out)
{
    char* end = nullptr;
    // errno is cleared first because strtoll sets it only on failure, and a value left over from
    // an earlier call would reject a good number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    // strtoll skips leading white space itself. "2147483648" parses to a long long above INT32_MAX
    // and fails, "12abc" gives 12, and "abc" leaves end at begin and fails.
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool ParseUInt32(const char* begin, uint32_t& out)
{
    // White space is skipped by hand so that the minus check sees the first significant character.
    // " -5" is then rejected instead of reaching strtoull, which accepts a sign.
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r' || *begin == '\f' || *begin == '\v')
        ++begin;
    if (*begin == '-')
        return false; // strtoull would wrap it
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(begin, &end, 10);
    // "4294967295" fits and converts, while "4294967296" exceeds UINT32_MAX and fails.
    if (end == begin || errno == ERANGE || v > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ParseDouble(const char* begin, double& out)
{
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // Unlike the two integer readers, no range check is made here: a text fails only when strtod
    // finds no number at its start.
    if (end == begin)
        return false;
    out = v;
    return true;
}

// Runs a number reader on a terminated copy of text (short texts on the
// stack): a view into the document has no terminator of its own, and the C
// readers would otherwise look past its end.
template <class Parse>
bool ParseTerminated(std::string_view text, Parse&& parse)
{
    char small[64];
    // Texts of at most 63 characters fit the 64-byte buffer with their terminator. A text of 64 or
    // more characters is copied into a std::string instead.
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
        return parse(small);
    }
    const std::string copy(text);
    return parse(copy.c_str());
}

} // namespace

// ================================================================ enumerations

ResultIDAttr::ResultIDAttr(const std::string& name, bool required) : EnumAttribute<int16_t>(name, required)
{
    // Every row of ResultCodeNames becomes an accepted text. The attribute takes its name and
    // whether it is required from the caller.
    for (const auto& row : ResultCodeNames())
        AddEnum(row.name, row.code);
}

IDNameAttr::IDNameAttr(const std::string& name, Kind kind) : Attribute(name, false), m_kind(kind) {}

bool IDNameAttr::Decode(QV_DEC_CTRL* ctrl)
{
    std::string text;
    // When the attribute is absent, true is returned without writing, so the bound id keeps the
    // value the record already had.
    if (!ReadAttributeValue(ctrl, m_name.c_str(), text))
        return true; // optional everywhere: the field keeps its value
    uint32_t id = 0;
    if (!LookupIDName(m_kind, text, id)) {
        LogDecodeFailure(ctrl, thisFileName, __LINE__, "Unexpected enumerated value '%s' encountered for Attribute '%s'",
                         text.c_str(), m_name.c_str());
        return false;
    }
    // The binding is checked only after the lookup succeeds, so an unknown name is logged as such
    // even when nothing is bound.
    if (!GS_ASSERT_TEXT(m_pBinding != nullptr, "m_pBinding"))
        return false;
    *BoundWord(m_pBinding) = id;
    return true;
}

// SetMaxOccurs(-1) lets "Attributes" repeat without limit.
AttributeIDsElem::AttributeIDsElem() : Element("Attributes", false) { SetMaxOccurs(-1); }

bool AttributeIDsElem::Decode(QV_DEC_CTRL* ctrl)
{
    // At the start tag only the occurrence is opened. The text is read and looked up at the end
    // tag.
    if (ctrl->reason == QV_ELEMENT_START)
        return StartOccurrence(ctrl);
    std::string text;
    // The result of ReadElementValue is not checked. Whatever text it leaves is looked up, and a
    // text naming no attribute fails the decode.
    ReadElementValue(ctrl, text);
    uint32_t id = 0;
    if (!LookupIDName(IDNameAttr::ATTRIBUTE, text, id)) {
        LogDecodeFailure(ctrl, thisFileName, __LINE__, "Unexpected enumerated value '%s' encountered for Element '%s'",
                         text.c_str(), m_name.c_str());
        return false;
    }
    if (!GS_ASSERT_TEXT(m_pBinding != nullptr, "m_pBinding"))
        return false;
    // Each occurrence appends, so three "Attributes" elements give three ids in document order.
    // Nothing here clears the vector.
    static_cast<std::vector<uint32_t>*>(m_pBinding)->push_back(id);
    return OnEnd();
}

QualityFieldAttr::QualityFieldAttr() : OrIntoLeaf("QualityField", false)
{
    // Only multiples of 4 up to the mask are tried. A code for which QualityFieldName returns
    // empty text gets no entry.
    for (uint32_t field = 0; field <= HDA_QUALITY_FIELD_MASK; field += 4) {
        const char* name = QualityFieldName(field);
        if (*name != '\0')
            AddEnum(name, field);
    }
    // The value of the standard's table (0x1C is badOutOfService's).
    AddEnum("badWaitingForInitialData", 0x20);
}

HDAQualityFieldElem::HDAQualityFieldElem() : OrIntoLeaf("HDAQualityField", false)
{
    SetMaxOccurs(-1);
    // "none" ORs 0, so it is accepted but leaves the quality word unchanged.
    AddEnum("none", 0);
    for (const auto& row : HDAQualityFlagNames())
        AddEnum(row.name, row.code);
}

// ================================================================ values

ValueElem::ValueElem() : TypedElement("Value", false), m_type("type", true)
{
    // An empty "Value" decodes as empty text. The required "type" attribute must still be present
    // or the decode fails.
    SetEmptyAllowed(true);
    AddAttribute(&m_type);
}

void ValueElem::Bind(void* target)
{
    m_pBinding = target;
    m_pValue = static_cast<HDASimpleValue*>(target);
    // The type attribute writes straight into the bound value's type, which DecodeEnd then
    // switches on.
    m_type.Bind(&m_pValue->type);
}

bool ValueElem::OnStart()
{
    if (!GS_ASSERT_TEXT(m_pValue != nullptr, "m_pValue"))
        return false;
    // The type is reset at each start tag, so a type left from an earlier value in the same record
    // cannot choose this value's conversion.
    m_pValue->type = SV_NULL;
    return true;
}

SharedText ValueElem::Intern(std::string_view text)
{
    // Empty text gets a default SharedText and is never stored in the map.
    if (text.empty())
        return SharedText();
    const auto found = m_texts.find(text);
    if (found != m_texts.end())
        return found->second;
    SharedText shared(text);
    // The key is a view into the SharedText's own text, so the key lives as long as the map entry
    // holds that text. After 4096 distinct texts, a new text is returned without being remembered,
    // so each repeat of it gets its own block.
    if (m_texts.size() < kMaxTexts)
        m_texts.emplace(std::string_view(shared.str()), shared);
    return shared;
}

bool ValueElem::DecodeEnd(QV_DEC_CTRL* ctrl)
{
    std::string_view text;
    if (!TAVREL::QvExtensions::ReadElementText(ctrl, text, m_scratch))
        text = std::string_view(); // an empty element reads as empty text
    HDASimpleValue& value = *m_pValue;
    bool converted = true;
    switch (value.type) {
    case SV_NULL: break;
    case SV_STRING: value.v.string_value = Intern(text); break;
    case SV_BOOLEAN:
        // Only these four exact texts convert: "True" or " true" fails.
        if (text == "true" || text == "1")
            value.v.boolean_value = true;
        else if (text == "false" || text == "0")
            value.v.boolean_value = false;
        else
            converted = false;
        break;
    case SV_INT:
        converted = ParseTerminated(text, [&](const char* c) { return ParseInt32(c, value.v.int_value); });
        break;
    case SV_UNSIGNED:
        converted = ParseTerminated(text, [&](const char* c) { return ParseUInt32(c, value.v.unsigned_value); });
        break;
    case SV_DOUBLE:
        converted = ParseTerminated(text, [&](const char* c) { return ParseDouble(c, value.v.double_value); });
        break;
    case SV_DATETIME: {
        qv_date_time t{};
        // The view is copied to get a terminator. A return of 0 from XmlStringToUtcValue counts as
        // converted.
        converted = XmlStringToUtcValue(std::string(text).c_str(), &t) == 0;
        if (converted)
            value.v.date_time_value = HDATime(t.date_time, t.microseconds);
        break;
    }
    // Any type not handled above fails the decode and is logged through ValueTypeName.
    default: converted = false; break;
    }
    if (!converted) {
        LogDecodeFailure(ctrl, thisFileName, __LINE__, "Value '%s' does not convert to type '%s'",
                         std::string(text).c_str(), ValueTypeName(value.type));
        return false;
    }
    return OnEnd();
}

QualityElem::QualityElem() : QualityElemT(0) { AddSubElement(&m_hdaQualityField); }

void QualityElem::Bind(void* target)
{
    QualityElemT::Bind(target);
    // The HDA flags are ORed into the same Quality word that the quality field and limit field
    // codes use.
    m_hdaQualityField.Bind(&static_cast<HDAQuality*>(target)->Quality);
}

template <class Value>
ItemValueElemT<Value>::ItemValueElemT(const std::string& name)
    : BodyDec::RecordListElem<Value>(name), m_timestamp("Timestamp", false)
{
    // An empty item value element yields the fresh value unchanged.
    this->SetEmptyAllowed(true);
    this->AddAttribute(&m_timestamp);
    this->AddSubElement(&m_value);
    this->AddSubElement(&m_quality);
}

template <class Value> void ItemValueElemT<Value>::BindWork(Value& work)
{
    // The children are pointed at the working record, so their decodes fill the value that is
    // appended at the end tag.
    m_value.Bind(&work.Value);
    m_quality.Bind(&work.Quality);
    m_timestamp.Bind(&work.Timestamp);
}

// These explicit instantiations match the extern declarations in the header, so other files use
// these instead of instantiating their own.
template class ItemValueElemT<ItemValue>;
template class ItemValueElemT<ModifiedItemValue>;

ModifiedItemValueElem::ModifiedItemValueElem()
    : ItemValueElemT("ModifiedItemValues"), m_modificationTime("ModificationTime", false), m_editType("EditType", false),
      m_user("User", false)
{
    // The four edit types are accepted by the texts EditTypeName gives them. Any other "EditType"
    // text fails the decode.
    for (uint16_t type : {EDIT_INSERT, EDIT_REPLACE, EDIT_INSERT_REPLACE, EDIT_DELETE})
        m_editType.AddEnum(EditTypeName(type), type);
    AddAttribute(&m_modificationTime);
    AddAttribute(&m_editType);
    AddAttribute(&m_user);
}

void ModifiedItemValueElem::BindWork(ModifiedItemValue& work)
{
    // The base children are bound first, then the three extra attributes onto the same working
    // record.
    ItemValueElemT::BindWork(work);
    m_modificationTime.Bind(&work.ModificationTime);
    m_editType.Bind(&work.EditType);
    m_user.Bind(&work.User);
}

} // namespace OPCHDAXML

// Readers of the historical data message bodies: the response decoder (every
// answer of a historical server) and the request decoder (the request a fault
// carries back), with the element and attribute classes both share.
//
// Each decoder is a parse tree of the element framework built for one call on
// the caller's stack, bound to the output record and run once over the body
// text with namespace prefixes stripped from names. Repeating elements decode
// into a working record of their own, cleared at each start tag and appended
// to their list at the end tag. A missing required part, a second occurrence
// of a single element, an unknown enumerated text or a text that does not
// convert fails the whole decode; the framework logs why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXMLDec.h"
#include "Interfaces/TSDA/XML/OPCHDAXML.h"
#include "zebutil/QvExtensions.h"

namespace OPCHDAXML {

// Decodes a request body (no envelope) into out, which must be freshly
// constructed (type 0). True when it decoded; a body whose element is none of
// the thirteen requests decodes with type 0. On false the record may be
// partly filled and must not be used.
bool DecodeTSDAReq(const char* xml, int32_t length, OPCHDAReq& out);

// The same for a response body (types 1, 5, 7, 8, 9, 15). Attribute and
// aggregate names that a GetItemAttributes or GetAggregates answer announces
// and the fixed tables do not know are registered (OPCHDAXMLRegistry.h).
bool DecodeTSDAResp(const char* xml, int32_t length, OPCHDAResp& out);

using TAVREL::QvExtensions::Attribute;
using TAVREL::QvExtensions::Element;
using TAVREL::QvExtensions::EnumAttribute;
using TAVREL::QvExtensions::EnumElement;
using TAVREL::QvExtensions::TypedAttribute;
using TAVREL::QvExtensions::TypedElement;

// ================================================================ enumerations

// A value type ("type", "ReqType", "DataType"): the real-time reader's, as
// the two formats name the value types alike.
using OPCDAXML::TypeAttr;

// A result code by its name ("ResultID", "ID").
class ResultIDAttr : public EnumAttribute<int16_t> {
public:
    ResultIDAttr(const std::string& name, bool required);
};

// An item attribute or aggregate name read as its id: the fixed table (for
// attributes without "NOATTRIBUTE"), then the names the registry holds at the
// moment of reading. Any other text fails the decode. Bound to a uint32_t.
class IDNameAttr : public Attribute {
public:
    enum Kind { ATTRIBUTE, AGGREGATE };
    IDNameAttr(const std::string& name, Kind kind);
    bool Decode(QV_DEC_CTRL* ctrl) override;

private:
    Kind m_kind;
};

// "Aggregate" of request and reply items.
class AggregateIDAttr : public IDNameAttr {
public:
    AggregateIDAttr() : IDNameAttr("Aggregate", AGGREGATE) {}
};

// "Attribute" of reply items.
class AttributeIDAttr : public IDNameAttr {
public:
    AttributeIDAttr() : IDNameAttr("Attribute", ATTRIBUTE) {}
};

// "Attributes" of request items, any number: each appends its id to the
// bound vector of uint32_t (names as IDNameAttr).
class AttributeIDsElem : public Element {
public:
    AttributeIDsElem();
    bool Decode(QV_DEC_CTRL* ctrl) override;
};

// "QualityField": ORs its code into the bound quality word. The quality
// names are those of the real-time format, with "badWaitingForInitialData"
// 0x20.
class QualityFieldAttr : public BodyDec::OrIntoLeaf<uint32_t, EnumAttribute> {
public:
    QualityFieldAttr();
};

// "LimitField": the real-time reader's, as the two formats name the limits
// alike and both OR them into the quality word.
using OPCDAXML::LimitFieldAttr;

// "HDAQualityField", any number: "none" 0 and the nine HDA flags, each ORed
// into the bound quality word.
class HDAQualityFieldElem : public BodyDec::OrIntoLeaf<uint32_t, EnumElement> {
public:
    HDAQualityFieldElem();
};

// ================================================================ values

// "Value": the "type" attribute (required; the bound HDASimpleValue's type
// starts at 0) and the text, converted by type at the end tag; an empty
// element reads as empty text. Texts that repeat within one message are
// stored once: every value of the same text shares one SharedText.
class ValueElem : public TypedElement<std::string> {
public:
    ValueElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool DecodeEnd(QV_DEC_CTRL* ctrl) override;

private:
    // The shared text of a decoded string value.
    SharedText Intern(std::string_view text);

    TypeAttr m_type;
    HDASimpleValue* m_pValue = nullptr;
    std::string m_scratch;
    // Texts seen in this message, keyed by the text of their own block; at
    // most kMaxTexts, further texts are stored per value.
    std::unordered_map<std::string_view, SharedText> m_texts;
    static constexpr size_t kMaxTexts = 4096;
};

// "Quality": the real-time reader's element with quality word 0 at the start
// and the "HDAQualityField" children. Bound to an HDAQuality.
class QualityElem : public OPCDAXML::QualityElemT<HDAQuality, QualityFieldAttr> {
public:
    QualityElem();
    void Bind(void* target) override;

private:
    HDAQualityFieldElem m_hdaQualityField;
};

// An item value, any number: "ItemValues" bound to a vector of ItemValue, or
// under another name to a vector of a record derived from it. Each
// occurrence starts from a fresh value (null, good quality, no time).
template <class Value> class ItemValueElemT : public BodyDec::RecordListElem<Value> {
public:
    explicit ItemValueElemT(const std::string& name = "ItemValues");

protected:
    void BindWork(Value& work) override;

private:
    ValueElem m_value;
    QualityElem m_quality;
    TypedAttribute<qv_date_time> m_timestamp;
};
extern template class ItemValueElemT<ItemValue>;
extern template class ItemValueElemT<ModifiedItemValue>;
using ItemValueElem = ItemValueElemT<ItemValue>;

// "ModifiedItemValues", any number: an item value with "ModificationTime",
// "EditType" and "User". Bound to a vector of ModifiedItemValue.
class ModifiedItemValueElem : public ItemValueElemT<ModifiedItemValue> {
public:
    ModifiedItemValueElem();

protected:
    void BindWork(ModifiedItemValue& work) override;

private:
    TypedAttribute<qv_date_time> m_modificationTime;
    EnumAttribute<uint16_t> m_editType;
    TypedAttribute<std::string> m_user;
};

// A text leaf that reads an empty element as empty text.
using BodyDec::TextElem;

} // namespace OPCHDAXML

// Readers of the real-time data message bodies: the response decoder (every
// answer of a data server) and the request decoder (the request a fault
// carries back), plus the element and attribute classes both share.
//
// Each decoder is a parse tree of the element framework built for one call on
// the caller's stack, bound to the output record, run once over the body text
// with namespace prefixes stripped from names. Repeating elements decode into
// a working record of their own, cleared at each start tag and appended to
// their list at the end tag. A missing required part, a second occurrence of
// a single element, an unknown enumerated text or a text that does not
// convert fails the whole decode; the framework logs why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/XML/BodyDecElems.h"
#include "zebutil/QvExtensions.h"

namespace OPCDAXML {

// Decodes a response body (no envelope, no terminator needed) into out, which
// must be freshly constructed (type 0). True when it decoded; a body without
// any of the eight response elements decodes with type 0. On false the record
// may be partly filled and must not be used.
bool DecodeHSDAResp(const char* xml, int32_t length, HSDAResp& out);

// The same for a request body.
bool DecodeHSDAReq(const char* xml, int32_t length, HSDAReq& out);

using TAVREL::QvExtensions::Element;
using TAVREL::QvExtensions::EnumAttribute;
using TAVREL::QvExtensions::EnumElement;
using TAVREL::QvExtensions::TypedAttribute;
using TAVREL::QvExtensions::TypedElement;

// ================================================================ enumerations

// A value type: "string" 3, "boolean" 4, "int" 5, "unsignedInt" 6,
// "double" 7, "dateTime" 9. "type" on a value, "ReqType" on request items.
class TypeAttr : public EnumAttribute<int16_t> {
public:
    TypeAttr(const std::string& name, bool required);
};

// A result code by its name ("S_OK" 0 ... "E_WRITEONLY" 218).
class ResultIDAttr : public EnumAttribute<int16_t> {
public:
    ResultIDAttr(const std::string& name, bool required);
};

// "QualityField": replaces the bound quality word with its code.
class QualityFieldAttr : public EnumAttribute<uint32_t> {
public:
    QualityFieldAttr();
    bool Store(const uint32_t& value) override;
};

// "LimitField": ORs its code into the bound quality word.
class LimitFieldAttr : public BodyDec::OrIntoLeaf<uint32_t, EnumAttribute> {
public:
    LimitFieldAttr();
};

// ================================================================ shared elements

// "Value": the "type" attribute and the text, converted at the end tag into
// the bound SimpleValue (its type starts at 0). The historical reader's
// derives from it with its own conversion.
class ValueElem : public TypedElement<std::string> {
public:
    ValueElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool DecodeEnd(QV_DEC_CTRL* ctrl) override;

protected:
    SimpleValue* m_pValue = nullptr;

private:
    TypeAttr m_type;
};

// "Quality": the quality word at its start value and vendor field 0, then
// "QualityField" (QualityFieldT), "LimitField" and "VendorField" in that
// order. Bound to a Quality record (OPCQuality here, the historical reader's
// HDAQuality there).
template <class Quality, class QualityFieldT> class QualityElemT : public Element {
public:
    explicit QualityElemT(uint32_t start) : Element("Quality", false), m_vendorField("VendorField", false), m_start(start)
    {
        AddAttribute(&m_qualityField);
        AddAttribute(&m_limitField);
        AddAttribute(&m_vendorField);
    }
    void Bind(void* target) override
    {
        m_pBinding = target;
        m_pQuality = static_cast<Quality*>(target);
        m_qualityField.Bind(&m_pQuality->Quality);
        m_limitField.Bind(&m_pQuality->Quality);
        m_vendorField.Bind(&m_pQuality->VendorField);
    }
    bool OnStart() override
    {
        if (!GS_ASSERT_TEXT(m_pQuality != nullptr, "m_pQuality"))
            return false;
        m_pQuality->Quality = m_start;
        m_pQuality->VendorField = 0;
        return true;
    }

private:
    QualityFieldT m_qualityField;
    LimitFieldAttr m_limitField;
    TypedAttribute<uint32_t> m_vendorField;
    Quality* m_pQuality = nullptr;
    uint32_t m_start;
};

// Quality word 192 at the start.
class QualityElem : public QualityElemT<OPCQuality, QualityFieldAttr> {
public:
    QualityElem() : QualityElemT(QUALITY_GOOD) {}
};

// An item value under its parent's name ("Items", "ItemValue"), any number,
// starting with a good quality. Bound to a vector of Value (ItemValue or a
// record derived from it).
template <class Value> class ItemValueElemT : public BodyDec::RecordListElem<Value> {
public:
    explicit ItemValueElemT(const std::string& name);
    bool OnStart() override;

protected:
    void BindWork(Value& work) override;

private:
    TypedElement<std::string> m_diagnosticInfo;
    ValueElem m_value;
    QualityElem m_quality;
    TypedAttribute<std::string> m_itemPath;
    TypedAttribute<std::string> m_itemName;
    TypedAttribute<std::string> m_clientItemHandle;
    TypedAttribute<qv_date_time> m_timestamp;
    ResultIDAttr m_resultID;
};
extern template class ItemValueElemT<ItemValue>;
extern template class ItemValueElemT<SubItemValue>;
using ItemValueElem = ItemValueElemT<ItemValue>;

// A subscribe item value ("ItemValue"): an item value with an optional
// "RevisedSamplingRate". Bound to a vector of SubItemValue.
class SubItemValueElem : public ItemValueElemT<SubItemValue> {
public:
    explicit SubItemValueElem(const std::string& name);

protected:
    void BindWork(SubItemValue& work) override;

private:
    TypedAttribute<int32_t> m_revisedSamplingRate;
};

// A repeating text element whose every occurrence appends its text to the
// bound vector of strings ("ServerSubHandles", "InvalidServerSubHandles",
// "PropertyNames"); an empty occurrence appends nothing.
class ServerSubHandlesElem : public BodyDec::AppendLeafElem<std::string> {
public:
    explicit ServerSubHandlesElem(const std::string& name);
};

using PropertyNamesElem = ServerSubHandlesElem;

} // namespace OPCDAXML

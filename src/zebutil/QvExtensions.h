// Element framework: declarative XML decoding and typed XML encoding over the
// plain XML reader and writer functions.
//
// Decoding: a codec describes the expected document as a tree of Element
// objects (each with its Attribute objects and child elements), binds the tree
// to the record that receives the values, and lets a ParseTree run the reader.
// Each element builds the reader's table for its children when its start tag
// arrives, checks occurrence counts, decodes its attributes and, for the leaf
// classes TypedElement / EnumElement, converts its text and stores it through
// the binding. Elements and attributes are normally members of the codec
// element that declares them; the framework never creates or deletes them.
//
// Encoding: BufferEncoder and FileEncoder wrap one encode control block and
// throw EncoderError at the first failed write.
//
// Value types: the system's 32-bit "long" is int32_t and its "unsigned long"
// uint32_t here; int and long therefore share one form.
//
// The implementation is the library holtar_xml.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/glbsem.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"
#include "runtime/time_str.h"

namespace TAVREL {
namespace QvExtensions {

class ParseTree;

// ============================================================== decoding

// Readers behind the typed classes. Each returns true when the value was
// present and could be converted; the number readers report a conversion
// failure in the decode control block (code 100) and log it.
//
// Element text (called at the end tag):
bool ReadElementValue(QV_DEC_CTRL* ctrl, std::string& value); // entities decoded, no length limit
// The same text without a copy where it has no entity: a view into the
// document, which ends at the end tag's '<' (so a number reader stops there);
// otherwise the decoded text in scratch, viewed.
bool ReadElementText(QV_DEC_CTRL* ctrl, std::string_view& text, std::string& scratch);
bool ReadElementValue(QV_DEC_CTRL* ctrl, int32_t& value);
bool ReadElementValue(QV_DEC_CTRL* ctrl, uint32_t& value);
bool ReadElementValue(QV_DEC_CTRL* ctrl, qv_date_time& value);
// Attribute values of the latest start tag:
bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, std::string& value);
bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name,
                        bool& value); // "1", "t", "true" / "0", "f", "false", any case
bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, int32_t& value);
bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, uint32_t& value);
bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, float& value);
bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, qv_date_time& value);
bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, qv_duration& value);

// Logs the document being decoded under SLOGXML (with the decoder's notice bit).
void LogDecodedXml(const QV_DEC_CTRL* ctrl);
// The reason line of a failed decode under QV_LOG_NERR (with its bit), then the document.
void LogDecodeFailure(const QV_DEC_CTRL* ctrl, const char* srcFile, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

class Attribute {
public:
    Attribute(); // no name, required
    Attribute(const std::string& name, bool required);
    virtual ~Attribute();
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    // Reads the attribute from the latest start tag; false fails the element.
    virtual bool Decode(QV_DEC_CTRL* ctrl) = 0;
    virtual void Bind(void* target) { m_pBinding = target; }
    virtual void* GetBinding() const { return m_pBinding; }

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void SetRequired(bool required) { m_required = required; }
    bool IsRequired() const { return m_required; }
    void SetParseTree(ParseTree* tree) { m_pParseTree = tree; }
    ParseTree* GetParseTree() const { return m_pParseTree; }

protected:
    // "Required Attribute '%s' not found" and the document; false.
    bool ReportMissing(QV_DEC_CTRL* ctrl) const;

    std::string m_name;
    bool m_required = true;
    ParseTree* m_pParseTree = nullptr;
    void* m_pBinding = nullptr;
};

class Element {
public:
    Element(); // no name, required, occurs exactly once
    Element(const std::string& name, bool required);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Occurrence count back to 0 (the parent does this each time it starts).
    virtual void Reset() { m_occurrences = 0; }
    // The reader's handler entry for this element (start and end tag).
    virtual bool Decode(QV_DEC_CTRL* ctrl);
    virtual bool DecodeStart(QV_DEC_CTRL* ctrl);
    virtual bool DecodeEnd(QV_DEC_CTRL* ctrl);
    // Hooks for codecs. OnStart runs after the occurrence check and before the
    // attributes, OnEnd after the children were checked.
    virtual bool OnStart() { return true; }
    virtual bool OnEnd() { return true; }
    // An undeclared child element (accepted and skipped by default); its span
    // is available through GetUnparsedContents in OnUnknownEnd.
    virtual bool OnUnknownStart(const char* /*tag*/) { return true; }
    virtual bool OnUnknownEnd(const char* /*tag*/) { return true; }
    // Stores the target and binds every child and attribute to it.
    virtual void Bind(void* target);
    virtual void* GetBinding() const { return m_pBinding; }

    // Set-up, before any parse.
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void SetRequired(bool required);  // false also sets minimum occurrences 0
    void SetMinOccurs(int32_t count); // 0 also clears required
    void SetMaxOccurs(int32_t count); // -1: unbounded
    int32_t GetMinOccurs() const { return m_minOccurs; }
    int32_t GetMaxOccurs() const { return m_maxOccurs; }
    void SetRawCapture(bool raw) { m_rawCapture = raw; }
    void SetEmptyAllowed(bool allowed) { m_emptyAllowed = allowed; }
    void AddAttribute(Attribute* attribute);
    void AddSubElement(Element* element);
    // Stores the tree here, in every attribute and, recursively, in every child.
    void SetParseTree(ParseTree* tree);
    ParseTree* GetParseTree() const { return m_pParseTree; }

    bool IsEmptyAllowed() const { return m_emptyAllowed; }
    bool IsRequired() const { return m_required; }
    bool IsRepeatable() const { return m_maxOccurs > 1 || m_maxOccurs == -1; }
    // True when not required or the minimum was reached; else logs
    // "Required Element '%s' not found".
    bool CheckRequired() const;
    int32_t GetOccurrences() const { return m_occurrences; }

    // Raw capture: the exact bytes between the start and the end tag. False
    // unless raw capture is set.
    bool GetRawContents(const char*& start, int32_t& length) const;
    // The latest undeclared child, from its '<' through its end tag.
    void GetUnparsedContents(const char*& start, int32_t& length) const;

protected:
    // Start steps shared with the leaves: count and check the maximum, OnStart,
    // the attributes.
    bool StartOccurrence(QV_DEC_CTRL* ctrl);
    bool DecodeAttributes(QV_DEC_CTRL* ctrl);
    // The reason of a handler call must be a start or an end.
    static bool CheckReason(const QV_DEC_CTRL* ctrl);

    std::string m_name;
    bool m_required = true;
    bool m_emptyAllowed = false;
    bool m_rawCapture = false;
    int32_t m_minOccurs = 1;
    int32_t m_maxOccurs = 1;
    int32_t m_occurrences = 0;
    std::vector<Element*> m_subElements;
    std::vector<Attribute*> m_attributes;
    std::vector<QV_ELEMENT> m_childTable; // from the start tag to the end tag
    const char* m_pElemStart = nullptr;
    int32_t m_rawLength = 0;
    const char* m_pUnknownStart = nullptr;
    int32_t m_unknownLength = 0;
    ParseTree* m_pParseTree = nullptr;
    void* m_pBinding = nullptr;
    QV_U_EL_FUN m_savedElStart = nullptr;
    QV_U_EL_FUN m_savedElEnd = nullptr;

private:
    friend class ParseTree;
    void FreeChildTable() { m_childTable.clear(); }
    static void ChildHandler(QV_DEC_CTRL* ctrl);
    static int UnknownStart(QV_DEC_CTRL* ctrl, const char* tag);
    static int UnknownEnd(QV_DEC_CTRL* ctrl, const char* tag);
};

// What the leaf elements and the attributes share: the value goes through the
// binding (a T) and a default may stand in for a missing one.
template <class Base, class T> class BoundValue : public Base {
public:
    using Base::Base;

    // Writes the value through the binding (a T).
    virtual bool Store(const T& value)
    {
        if (!GS_ASSERT_TEXT(this->m_pBinding != nullptr, "m_pBinding"))
            return false;
        *static_cast<T*>(this->m_pBinding) = value;
        return true;
    }

protected:
    bool m_hasDefault = false;
    T m_default{};
};

// Leaf element with a value of T: no children, the value taken at its end.
template <class T> class LeafElement : public BoundValue<Element, T> {
public:
    using BoundValue<Element, T>::BoundValue;

    bool Decode(QV_DEC_CTRL* ctrl) override
    {
        if (!this->CheckReason(ctrl))
            return false;
        return ctrl->reason == QV_ELEMENT_START ? this->DecodeStart(ctrl) : this->DecodeEnd(ctrl);
    }
    bool DecodeStart(QV_DEC_CTRL* ctrl) override { return this->StartOccurrence(ctrl); }

protected:
    // The end of an occurrence without a value: the default, else fine only
    // where the element may be empty.
    bool EndWithoutValue()
    {
        const bool ok = this->m_hasDefault ? this->Store(this->m_default) : this->m_emptyAllowed;
        return ok && this->OnEnd();
    }
};

// Leaf element whose text converts to T (string, int32_t, uint32_t, qv_date_time).
template <class T> class TypedElement : public LeafElement<T> {
public:
    TypedElement() = default;
    TypedElement(const std::string& name, bool required) : LeafElement<T>(name, required) {}

    bool DecodeEnd(QV_DEC_CTRL* ctrl) override
    {
        T value = this->m_default;
        if (ReadElementValue(ctrl, value))
            return this->Store(value) && this->OnEnd();
        return this->EndWithoutValue();
    }

    void SetDefault(const T& value)
    {
        this->m_hasDefault = true;
        this->m_default = value;
    }
    bool HasDefault() const { return this->m_hasDefault; }
};

// Leaf element whose text is one of a set of texts, each mapped to a T.
template <class T> class EnumElement : public LeafElement<T> {
public:
    EnumElement() = default;
    EnumElement(const std::string& name, bool required) : LeafElement<T>(name, required) {}

    bool DecodeEnd(QV_DEC_CTRL* ctrl) override
    {
        std::string text;
        if (!ReadElementValue(ctrl, text))
            return this->EndWithoutValue();
        auto it = m_enums.find(text);
        if (it == m_enums.end()) {
            LogDecodeFailure(ctrl, __FILE__, __LINE__, "Unexpected enumerated value '%s' encountered for Element '%s'",
                             text.c_str(), this->m_name.c_str());
            return false;
        }
        return this->Store(it->second) && this->OnEnd();
    }

    void AddEnum(const std::string& text, const T& value)
    {
        std::pair<const std::string, T> en(text, value);
        GS_ASSERT_TEXT((m_enums.insert(en)).second, "(m_enums.insert (en)).second");
    }
    bool HasEnum(const std::string& text) const { return m_enums.count(text) != 0; }
    // Only for elements that are not required.
    void SetDefault(const T& value)
    {
        if (!GS_ASSERT_TEXT(this->m_required == false, "m_required == false"))
            return;
        this->m_hasDefault = true;
        this->m_default = value;
    }

protected:
    std::map<std::string, T> m_enums;
};

// Attribute whose value converts to T (string, bool, int32_t, uint32_t, float,
// qv_date_time, qv_duration).
template <class T> class TypedAttribute : public BoundValue<Attribute, T> {
public:
    TypedAttribute() = default;
    TypedAttribute(const std::string& name, bool required) : BoundValue<Attribute, T>(name, required) {}

    bool Decode(QV_DEC_CTRL* ctrl) override
    {
        T value = this->m_default;
        if (ReadAttributeValue(ctrl, this->m_name.c_str(), value))
            return this->Store(value);
        if (this->m_hasDefault)
            return this->Store(this->m_default);
        if (this->m_required)
            return this->ReportMissing(ctrl);
        return true;
    }
    void SetDefault(const T& value)
    {
        this->m_hasDefault = true;
        this->m_default = value;
    }
};

// Attribute whose value is one of a set of texts, each mapped to a T.
template <class T> class EnumAttribute : public BoundValue<Attribute, T> {
public:
    EnumAttribute() = default;
    EnumAttribute(const std::string& name, bool required) : BoundValue<Attribute, T>(name, required) {}

    bool Decode(QV_DEC_CTRL* ctrl) override
    {
        std::string text;
        if (ReadAttributeValue(ctrl, this->m_name.c_str(), text)) {
            auto it = m_enums.find(text);
            if (it == m_enums.end()) {
                LogDecodeFailure(ctrl, __FILE__, __LINE__,
                                 "Unexpected enumerated value '%s' encountered for Attribute '%s'", text.c_str(),
                                 this->m_name.c_str());
                return false;
            }
            return this->Store(it->second);
        }
        if (this->m_hasDefault)
            return this->Store(this->m_default);
        if (this->m_required)
            return this->ReportMissing(ctrl);
        return true;
    }

    void AddEnum(const std::string& text, const T& value)
    {
        std::pair<const std::string, T> en(text, value);
        GS_ASSERT_TEXT((m_enums.insert(en)).second, "(m_enums.insert (en)).second");
    }
    void SetDefault(const T& value)
    {
        this->m_hasDefault = true;
        this->m_default = value;
    }

protected:
    std::map<std::string, T> m_enums;
};

// Entry point of declarative decoding: the roots a document may start with.
class ParseTree {
public:
    ParseTree();
    explicit ParseTree(Element* root);
    virtual ~ParseTree();
    ParseTree(const ParseTree&) = delete;
    ParseTree& operator=(const ParseTree&) = delete;

    virtual void Bind(void* target);
    virtual void* GetBinding() const { return m_pBinding; }
    // A top-level element that is not a root (accepted and skipped by default).
    virtual bool OnUnknownStart(const char* /*tag*/) { return true; }
    virtual bool OnUnknownEnd(const char* /*tag*/) { return true; }

    void SetRootElement(Element* root);
    void AddRootElement(Element* root);
    Element* FindRootElement(const char* name) const;

    // True only when the reader ends with code 0. With stripNamespaces, names
    // are matched without their namespace prefixes.
    bool Parse(const char* text, int32_t length, bool stripNamespaces);
    bool Parse(const std::string& text, bool stripNamespaces);
    // The same over a file read whole; a file that cannot be opened or read
    // throws std::invalid_argument("File Not Found").
    bool ParseFile(const std::string& path, bool stripNamespaces);

    // The latest top-level element that is not a root, from '<' through its end tag.
    void GetUnparsedContents(const char*& start, int32_t& length) const;

protected:
    std::vector<Element*> m_rootElems;
    const char* m_pUnknownStart = nullptr;
    int32_t m_unknownLength = 0;
    void* m_pBinding = nullptr;

private:
    // Builds the root table, runs the reader (over text or over the file) and
    // gives its code.
    template <class Run> int32_t RunParse(Run run);
    static void RootHandler(QV_DEC_CTRL* ctrl);
    static int UnknownStart(QV_DEC_CTRL* ctrl, const char* tag);
    static int UnknownEnd(QV_DEC_CTRL* ctrl, const char* tag);
};

// ============================================================== encoding

// A failed write: the control block's error code (7 buffer overrun, 1 file
// write, date-time conversion or a value beyond the writer's limits).
class EncoderError : public std::runtime_error {
public:
    explicit EncoderError(int32_t errorCode) : std::runtime_error("Encode error encountered"), m_errorCode(errorCode) {}
    EncoderError(const std::string& message, int32_t errorCode) : std::runtime_error(message), m_errorCode(errorCode) {}
    int32_t GetErrorCode() const noexcept { return m_errorCode; }

private:
    int32_t m_errorCode;
};

// Limits of the encoder classes.
constexpr size_t QV_MAX_TAG_LEN = 100;
constexpr size_t QV_MAX_ATTR_NAME = 100;
constexpr size_t QV_MAX_ATTR_VALUE = 1000;

// A 64-bit time value (seconds since 1970), written as local time "%m-%d-%Y %H:%M:%S".
struct Time64 {
    int64_t seconds;
};

// The text of one attribute.
class AttributeValue {
public:
    AttributeValue(const std::string& text) : m_value(text) {}
    AttributeValue(const char* text) : m_value(text != nullptr ? text : "") {}
    AttributeValue(const char* data, size_t length) : m_value(data != nullptr ? data : "", data != nullptr ? length : 0)
    {
    }
    AttributeValue(int value) : m_value(std::to_string(value)) {}
    AttributeValue(unsigned value) : m_value(std::to_string(value)) {}
    AttributeValue(long value) : m_value(std::to_string(value)) {}
    AttributeValue(unsigned long value) : m_value(std::to_string(value)) {}
    AttributeValue(long long value) : m_value(std::to_string(value)) {}
    AttributeValue(unsigned long long value) : m_value(std::to_string(value)) {}
    AttributeValue(float value);  // six significant digits, general notation
    AttributeValue(double value); // six significant digits, general notation
    AttributeValue(bool value) : m_value(value ? "1" : "0") {}
    AttributeValue(const qv_date_time& value); // XML date-time; EncoderError (1) when it has no text form
    AttributeValue(const qv_duration& value);
    AttributeValue(const std::tm& value); // "%m-%d-%Y %H:%M:%S"

    const std::string& GetValue() const { return m_value; }

private:
    std::string m_value;
};

// Attributes in writing order.
using AttributeList = std::vector<std::pair<std::string, AttributeValue>>;

class Encoder {
public:
    Encoder() = default;
    // Ends the encode if Close was not called, so the control block never leaks.
    virtual ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Ends the encode and frees the control block; safe to call twice.
    virtual void Close();

    // Structure.
    void StartElement(const std::string& name);
    void StartElement(const std::string& name, const AttributeList& attributes);
    void EndElement();
    void EmptyElement(const std::string& name);
    void EmptyElement(const std::string& name, const AttributeList& attributes);

    // Content at the current position; text is escaped unless raw.
    void WriteText(const std::string& text, bool raw = false);
    void WriteText(const char* text, bool raw = false);
    void WriteText(const char* data, int32_t length, bool raw);
    void WriteBitString(int32_t numBits, const uint8_t* bytes);
    void WriteValue(int16_t value);
    void WriteValue(uint16_t value);
    void WriteValue(int32_t value);
    void WriteValue(uint32_t value);
    void WriteValue(float value);
    void WriteValue(double value);
    void WriteValue(bool value);
    void WriteValue(const qv_date_time& value);
    void WriteValue(const qv_duration& value);
    void WriteValue(const std::tm& value);
    void WriteValue(Time64 value);
    void WriteCData(const char* data, int32_t length);
    void WriteComment(const std::string& text);

    // Whole elements on one line: start tag, value, end tag.
    void WriteElement(const std::string& name, const std::string& text, bool raw = false,
                      const AttributeList& attributes = {});
    void WriteElement(const std::string& name, const char* text, bool raw = false,
                      const AttributeList& attributes = {});
    void WriteElement(const std::string& name, const char* data, int32_t length, bool raw,
                      const AttributeList& attributes = {});
    void WriteElement(const std::string& name, int16_t value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, uint16_t value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, int32_t value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, uint32_t value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, float value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, double value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, bool value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, const qv_date_time& value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, const qv_duration& value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, const std::tm& value, const AttributeList& attributes = {});
    void WriteElement(const std::string& name, Time64 value, const AttributeList& attributes = {});
    // An element holding one CDATA section.
    void WriteCDataElement(const std::string& name, const char* data, int32_t length,
                           const AttributeList& attributes = {});

    // Throws EncoderError when the control block holds an error.
    void CheckError();

    // The control block, for body encoders that call the writer functions
    // directly (null before creation and after Close).
    QV_ENC_CTRL* GetEncCtrl() const { return m_pEncCtrl; }

protected:
    // Throws unless a control block is present (a write after Close, or an
    // encoder whose target could not be opened).
    void CheckCtrl();
    // Checks the name and the attributes against the writer's limits and fills
    // the attribute scratch; returns the attribute count.
    int PrepareElement(const std::string& name, const AttributeList* attributes);
    // Runs one writer call with the raw-text flag as given, then CheckError.
    template <class Write> void Run(bool raw, Write write);

    QV_ENC_CTRL* m_pEncCtrl = nullptr;
    QV_ATTR_PAIR m_attrs[QV_MAX_ATTRIB] = {};
};

// Writes into a caller's buffer.
class BufferEncoder : public Encoder {
public:
    BufferEncoder(char* buffer, int32_t size);
    ~BufferEncoder() override;

    // Records the encoded length, then ends the encode.
    void Close() override;
    // The length recorded by Close (bytes, no terminator).
    int32_t GetLength() const { return m_length; }
    // Close, then a new control block over the new buffer.
    void Reset(char* buffer, int32_t size);

protected:
    char* m_pBuffer = nullptr;
    int32_t m_length = 0;

private:
    void Open(char* buffer, int32_t size);
};

// Writes an indented file, one tag per line. A file that cannot be opened
// throws EncoderError (code 1).
class FileEncoder : public Encoder {
public:
    explicit FileEncoder(const std::string& path);
    ~FileEncoder() override;

    // Ends the encode; a write that fails only when the file is closed throws
    // EncoderError (code 1).
    void Close() override;

    void Reset(const std::string& path);

private:
    void Open(const std::string& path);
};

} // namespace QvExtensions
} // namespace TAVREL

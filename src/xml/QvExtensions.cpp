// Element framework: elements, attributes, the parse tree and the encoder classes.
#include "zebutil/QvExtensions.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "runtime/slog.h"

static const char* const thisFileName = __FILE__;

namespace TAVREL {
namespace QvExtensions {

namespace {

// Handlers are called from the reader: nothing may be thrown back through it.
// A hook that throws fails the element instead.
template <class F> bool Guarded(QV_DEC_CTRL* ctrl, F f)
{
    try {
        return f();
    } catch (const std::exception& e) {
        if (QvLogMask & QV_LOG_NERR_MASK)
            slog(sLogCtrl, QV_LOG_NERR, thisFileName, __LINE__, "Exception while decoding element '%s': %s", ctrl->tag,
                 e.what());
    } catch (...) {
        if (QvLogMask & QV_LOG_NERR_MASK)
            slog(sLogCtrl, QV_LOG_NERR, thisFileName, __LINE__, "Exception while decoding element '%s'", ctrl->tag);
    }
    return false;
}

// The five predefined entities replaced by their characters; any other '&' is
// copied unchanged.
std::string DecodeEntities(const char* p, size_t n)
{
    static const struct {
        const char* text;
        size_t len;
        char c;
    } entities[] = {{"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}};
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const char* amp = static_cast<const char*>(std::memchr(p + i, '&', n - i));
        if (amp == nullptr) {
            out.append(p + i, n - i);
            break;
        }
        size_t at = static_cast<size_t>(amp - p);
        out.append(p + i, at - i);
        i = at;
        bool replaced = false;
        for (const auto& e : entities) {
            if (n - i >= e.len && std::memcmp(p + i, e.text, e.len) == 0) {
                out.push_back(e.c);
                i += e.len;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

// A handler that failed: code 1, unless the reader already holds an error
// that stops the parse (which is kept as the more precise reason).
void HandlerFailed(QV_DEC_CTRL* ctrl)
{
    if (ctrl->errCode == QV_PARSING_OK || ctrl->errCode == QV_CONVERSION_ERROR)
        ctrl->errCode = QV_USER_ERROR;
}

} // namespace

// ============================================================== readers

bool ReadElementValue(QV_DEC_CTRL* ctrl, std::string& value)
{
    // The text between the latest start tag and this end tag, read in place
    // so that its length is bounded only by the document.
    const char* begin = ctrl->textStart;
    const char* end = ctrl->textEnd;
    const char* docEnd = ctrl->xml + ctrl->xmlLen;
    if (begin == nullptr || end == nullptr || end < begin || begin < ctrl->xml || end > docEnd)
        return false;
    value = DecodeEntities(begin, static_cast<size_t>(end - begin));
    return true;
}

bool ReadElementValue(QV_DEC_CTRL* ctrl, int32_t& value)
{
    return qv_get_int(ctrl, &value) == 0;
}

bool ReadElementValue(QV_DEC_CTRL* ctrl, uint32_t& value)
{
    return qv_get_ulong(ctrl, &value) == 0;
}

bool ReadElementValue(QV_DEC_CTRL* ctrl, qv_date_time& value)
{
    return qv_get_xtime(ctrl, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, std::string& value)
{
    const char* text = nullptr;
    if (qv_get_attr_ptr(ctrl, &text, name) != 0 || text == nullptr)
        return false;
    value = text;
    return true;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, bool& value)
{
    std::string text;
    if (!ReadAttributeValue(ctrl, name, text))
        return false;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "1" || text == "t" || text == "true") {
        value = true;
        return true;
    }
    if (text == "0" || text == "f" || text == "false") {
        value = false;
        return true;
    }
    return false;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, int32_t& value)
{
    return qv_get_attr_int(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, uint32_t& value)
{
    return qv_get_attr_ulong(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, float& value)
{
    return qv_get_attr_float(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, qv_date_time& value)
{
    return qv_get_attr_xtime(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, qv_duration& value)
{
    return qv_get_attr_duration(ctrl, name, &value) == 0;
}

void LogDecodedXml(const QV_DEC_CTRL* ctrl)
{
    if ((QvLogMask & QV_LOG_NERR_MASK) && ctrl != nullptr && ctrl->xml != nullptr)
        slog_xml(sLogCtrl, SLOGXML, thisFileName, __LINE__, ctrl->xmlLen, ctrl->xml);
}

void LogDecodeFailure(const QV_DEC_CTRL* ctrl, const char* srcFile, int line, const char* fmt, ...)
{
    if (!(QvLogMask & QV_LOG_NERR_MASK))
        return;
    va_list args;
    va_start(args, fmt);
    slog_core(sLogCtrl, SLOG_NORMAL, QV_LOG_NERR, srcFile, line, fmt, args);
    va_end(args);
    LogDecodedXml(ctrl);
}

// ============================================================== Attribute

Attribute::Attribute() = default;

Attribute::Attribute(const std::string& name, bool required) : m_name(name), m_required(required) {}

Attribute::~Attribute() = default;

bool Attribute::ReportMissing(QV_DEC_CTRL* ctrl) const
{
    LogDecodeFailure(ctrl, thisFileName, __LINE__, "Required Attribute '%s' not found", m_name.c_str());
    return false;
}

// ============================================================== Element

Element::Element() = default;

Element::Element(const std::string& name, bool required)
    : m_name(name), m_required(required), m_minOccurs(required ? 1 : 0)
{
}

Element::~Element() = default;

void Element::SetRequired(bool required)
{
    m_required = required;
    if (!required)
        m_minOccurs = 0;
}

void Element::SetMinOccurs(int32_t count)
{
    m_minOccurs = count;
    if (count == 0)
        m_required = false;
}

void Element::SetMaxOccurs(int32_t count)
{
    m_maxOccurs = count;
}

void Element::AddAttribute(Attribute* attribute)
{
    if (attribute == nullptr)
        return;
    auto it = std::find_if(m_attributes.begin(), m_attributes.end(),
                           [&](const Attribute* a) { return a->GetName() == attribute->GetName(); });
    if (!GS_ASSERT_TEXT(it == m_attributes.end(), "it == m_attributes.end ()"))
        return;
    m_attributes.push_back(attribute);
}

void Element::AddSubElement(Element* element)
{
    if (element == nullptr)
        return;
    auto it = std::find_if(m_subElements.begin(), m_subElements.end(),
                           [&](const Element* e) { return e->GetName() == element->GetName(); });
    if (!GS_ASSERT_TEXT(it == m_subElements.end(), "it == m_subElements.end ()"))
        return;
    m_subElements.push_back(element);
}

void Element::SetParseTree(ParseTree* tree)
{
    m_pParseTree = tree;
    for (Attribute* a : m_attributes)
        a->SetParseTree(tree);
    for (Element* e : m_subElements)
        e->SetParseTree(tree);
}

void Element::Bind(void* target)
{
    m_pBinding = target;
    for (Element* e : m_subElements)
        e->Bind(target);
    for (Attribute* a : m_attributes)
        a->Bind(target);
}

bool Element::CheckRequired() const
{
    if (!m_required || m_occurrences >= m_minOccurs)
        return true;
    if (QvLogMask & QV_LOG_NERR_MASK)
        slog(sLogCtrl, QV_LOG_NERR, thisFileName, __LINE__, "Required Element '%s' not found", m_name.c_str());
    return false;
}

bool Element::GetRawContents(const char*& start, int32_t& length) const
{
    if (!m_rawCapture)
        return false;
    if (!GS_ASSERT_TEXT(m_pElemStart != nullptr, "m_pElemStart"))
        return false;
    start = m_pElemStart;
    length = m_rawLength;
    return true;
}

void Element::GetUnparsedContents(const char*& start, int32_t& length) const
{
    start = m_pUnknownStart;
    length = m_unknownLength;
}

bool Element::CheckReason(const QV_DEC_CTRL* ctrl)
{
    return GS_ASSERT_TEXT(ctrl->reason == QV_ELEMENT_START || ctrl->reason == QV_ELEMENT_END,
                          "pDecCtrl->reason == QV_ELEMENT_START || pDecCtrl->reason == QV_ELEMENT_END");
}

bool Element::Decode(QV_DEC_CTRL* ctrl)
{
    if (!CheckReason(ctrl))
        return false;
    if (ctrl->reason == QV_ELEMENT_START) {
        // Undeclared children go to this element's hooks from now on.
        m_savedElStart = ctrl->u_qv_el_start;
        m_savedElEnd = ctrl->u_qv_el_end;
        ctrl->u_qv_el_start = &Element::UnknownStart;
        ctrl->u_qv_el_end = &Element::UnknownEnd;
        ctrl->curElement = this;
        bool ok = DecodeStart(ctrl);
        if (!ok) {
            ctrl->u_qv_el_start = m_savedElStart;
            ctrl->u_qv_el_end = m_savedElEnd;
        }
        return ok;
    }
    bool ok = DecodeEnd(ctrl);
    ctrl->u_qv_el_start = m_savedElStart;
    ctrl->u_qv_el_end = m_savedElEnd;
    return ok;
}

bool Element::StartOccurrence(QV_DEC_CTRL* ctrl)
{
    m_pElemStart = nullptr;
    m_rawLength = 0;
    ++m_occurrences;
    if (m_maxOccurs != -1 && m_occurrences > m_maxOccurs) {
        LogDecodeFailure(ctrl, thisFileName, __LINE__, "Max Occurrence Count exceeded for element '%s'",
                         m_name.c_str());
        return false;
    }
    if (!OnStart())
        return false;
    return DecodeAttributes(ctrl);
}

bool Element::DecodeAttributes(QV_DEC_CTRL* ctrl)
{
    for (Attribute* a : m_attributes) {
        if (!a->Decode(ctrl))
            return false;
    }
    return true;
}

bool Element::DecodeStart(QV_DEC_CTRL* ctrl)
{
    if (!StartOccurrence(ctrl))
        return false;
    if (m_rawCapture)
        return qv_find_element_contents(ctrl, &m_pElemStart, &m_rawLength) == 0;
    if (m_subElements.empty())
        return true; // tags inside are looked up in the parent's table
    m_childTable.clear();
    m_childTable.reserve(m_subElements.size());
    for (Element* child : m_subElements) {
        uint32_t flags = QV_EL_START | QV_EL_END;
        if (!child->IsRequired())
            flags |= QV_EL_OPTIONAL;
        if (child->IsRepeatable())
            flags |= QV_EL_REPEAT;
        if (child->IsEmptyAllowed())
            flags |= QV_EL_EMPTY_OK;
        m_childTable.push_back(QV_ELEMENT{child->GetName().c_str(), flags, &Element::ChildHandler, child, 0});
        child->Reset();
    }
    // A table the reader cannot take (too many entries, too deep) sets its own
    // error code, which ends the parse.
    qv_push(ctrl, static_cast<int32_t>(m_childTable.size()), m_childTable.data(), false);
    return true;
}

bool Element::DecodeEnd(QV_DEC_CTRL* ctrl)
{
    if (m_subElements.empty())
        return OnEnd();
    if (m_rawCapture) {
        FreeChildTable();
        return OnEnd();
    }
    for (const Element* child : m_subElements) {
        if (!child->CheckRequired()) {
            FreeChildTable();
            LogDecodedXml(ctrl);
            return false;
        }
    }
    if (!OnEnd()) {
        FreeChildTable();
        return false;
    }
    qv_pop(ctrl);
    FreeChildTable();
    return true;
}

void Element::ChildHandler(QV_DEC_CTRL* ctrl)
{
    auto* child = static_cast<Element*>(ctrl->entryUser);
    if (child == nullptr || !Guarded(ctrl, [&] { return child->Decode(ctrl); }))
        HandlerFailed(ctrl);
}

int Element::UnknownStart(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto* e = static_cast<Element*>(ctrl->curElement);
    if (e == nullptr)
        return 1;
    e->m_pUnknownStart = ctrl->tagStart;
    e->m_unknownLength = static_cast<int32_t>(ctrl->textStart - ctrl->tagStart);
    const char* contents = nullptr;
    int32_t length = 0;
    const bool endFound = qv_find_element_contents(ctrl, &contents, &length) == 0;
    if (!Guarded(ctrl, [&] { return e->OnUnknownStart(tag); }))
        return 1;
    if (!endFound)
        return Guarded(ctrl, [&] { return e->OnUnknownEnd(tag); }) ? 0 : 1;
    return 0;
}

int Element::UnknownEnd(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto* e = static_cast<Element*>(ctrl->curElement);
    if (e == nullptr)
        return 1;
    if (e->m_pUnknownStart != nullptr && ctrl->parsePos >= e->m_pUnknownStart)
        e->m_unknownLength = static_cast<int32_t>(ctrl->parsePos - e->m_pUnknownStart);
    return Guarded(ctrl, [&] { return e->OnUnknownEnd(tag); }) ? 0 : 1;
}

// ============================================================== ParseTree

ParseTree::ParseTree() = default;

ParseTree::ParseTree(Element* root)
{
    if (GS_ASSERT_TEXT(root != nullptr, "pElem"))
        m_rootElems.push_back(root);
}

ParseTree::~ParseTree() = default;

void ParseTree::Bind(void* target)
{
    m_pBinding = target;
    for (Element* root : m_rootElems)
        root->Bind(target);
}

void ParseTree::SetRootElement(Element* root)
{
    m_rootElems.clear();
    AddRootElement(root);
}

void ParseTree::AddRootElement(Element* root)
{
    if (root != nullptr)
        m_rootElems.push_back(root);
}

Element* ParseTree::FindRootElement(const char* name) const
{
    for (Element* root : m_rootElems) {
        if (root->GetName() == name)
            return root;
    }
    return nullptr;
}

void ParseTree::GetUnparsedContents(const char*& start, int32_t& length) const
{
    start = m_pUnknownStart;
    length = m_unknownLength;
}

template <class Run> int32_t ParseTree::RunParse(Run run)
{
    if (!GS_ASSERT_TEXT(m_rootElems.empty() == false, "m_rootElems.empty () == false"))
        return QV_USER_ERROR;
    std::vector<QV_ELEMENT> table;
    table.reserve(m_rootElems.size());
    for (Element* root : m_rootElems) {
        table.push_back(QV_ELEMENT{root->GetName().c_str(), QV_EL_START | QV_EL_END, &ParseTree::RootHandler, this, 0});
        root->SetParseTree(this);
    }
    return run(static_cast<int32_t>(table.size()), table.data());
}

bool ParseTree::Parse(const char* text, int32_t length, bool stripNamespaces)
{
    if (text == nullptr || length < 0)
        return false;
    // The strip setting goes to this parse alone, so that parses on other
    // threads are not disturbed.
    int32_t rc = RunParse([&](int32_t count, const QV_ELEMENT* entries) {
        return qv_parse_buffer_ex(length, text, stripNamespaces, count, entries, this, &ParseTree::UnknownStart,
                                  &ParseTree::UnknownEnd);
    });
    return rc == QV_PARSING_OK;
}

bool ParseTree::Parse(const std::string& text, bool stripNamespaces)
{
    if (text.size() > static_cast<size_t>(INT32_MAX))
        return false;
    return Parse(text.data(), static_cast<int32_t>(text.size()), stripNamespaces);
}

bool ParseTree::ParseFile(const std::string& path, bool stripNamespaces)
{
    int32_t rc = RunParse([&](int32_t count, const QV_ELEMENT* entries) {
        return qv_parse_file_ex(path.c_str(), stripNamespaces, count, entries, this, &ParseTree::UnknownStart,
                                &ParseTree::UnknownEnd);
    });
    if (rc == QV_FILE_NOT_FOUND)
        throw std::invalid_argument("File Not Found");
    return rc == QV_PARSING_OK;
}

void ParseTree::RootHandler(QV_DEC_CTRL* ctrl)
{
    auto* tree = static_cast<ParseTree*>(ctrl->entryUser);
    Element* root = tree != nullptr ? tree->FindRootElement(ctrl->tag) : nullptr;
    if (root == nullptr || !Guarded(ctrl, [&] { return root->Decode(ctrl); }))
        HandlerFailed(ctrl);
}

int ParseTree::UnknownStart(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto* tree = static_cast<ParseTree*>(ctrl->usr);
    if (tree == nullptr)
        return 1;
    tree->m_pUnknownStart = ctrl->tagStart;
    tree->m_unknownLength = static_cast<int32_t>(ctrl->textStart - ctrl->tagStart);
    const char* contents = nullptr;
    int32_t length = 0;
    const bool endFound = qv_find_element_contents(ctrl, &contents, &length) == 0;
    if (!Guarded(ctrl, [&] { return tree->OnUnknownStart(tag); }))
        return 1;
    if (!endFound)
        return Guarded(ctrl, [&] { return tree->OnUnknownEnd(tag); }) ? 0 : 1;
    return 0;
}

int ParseTree::UnknownEnd(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto* tree = static_cast<ParseTree*>(ctrl->usr);
    if (tree == nullptr)
        return 1;
    if (tree->m_pUnknownStart != nullptr && ctrl->parsePos >= tree->m_pUnknownStart)
        tree->m_unknownLength = static_cast<int32_t>(ctrl->parsePos - tree->m_pUnknownStart);
    return Guarded(ctrl, [&] { return tree->OnUnknownEnd(tag); }) ? 0 : 1;
}

// ============================================================== AttributeValue

namespace {

std::string GeneralFormat(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

} // namespace

AttributeValue::AttributeValue(float value) : m_value(GeneralFormat(static_cast<double>(value))) {}

AttributeValue::AttributeValue(double value) : m_value(GeneralFormat(value)) {}

AttributeValue::AttributeValue(const qv_date_time& value)
{
    char buf[256];
    if (UtcValueToXmlString(buf, sizeof buf, &value) != 0) {
        // A time from the data that has no text form: the encode fails, the
        // program goes on.
        if (QvLogMask & QV_LOG_NERR_MASK)
            slog(sLogCtrl, QV_LOG_NERR, thisFileName, __LINE__, "ERROR: Value to String date/time conversion ");
        throw EncoderError(QV_ENC_ERROR);
    }
    m_value = buf;
}

AttributeValue::AttributeValue(const qv_duration& value)
{
    char buf[100];
    qv_duration_to_string(buf, sizeof buf, &value);
    m_value = buf;
}

AttributeValue::AttributeValue(const std::tm& value)
{
    char buf[64];
    if (format_tm(&value, buf, sizeof buf) != 0)
        buf[0] = '\0';
    m_value = buf;
}

// ============================================================== Encoder

Encoder::~Encoder()
{
    if (m_pEncCtrl != nullptr) {
        qv_end_encode(m_pEncCtrl);
        m_pEncCtrl = nullptr;
    }
}

void Encoder::Close()
{
    if (m_pEncCtrl == nullptr)
        return;
    qv_end_encode(m_pEncCtrl);
    m_pEncCtrl = nullptr;
}

void Encoder::CheckError()
{
    if (m_pEncCtrl != nullptr && m_pEncCtrl->errCode != 0)
        throw EncoderError(m_pEncCtrl->errCode);
}

void Encoder::CheckCtrl()
{
    if (!GS_ASSERT_TEXT(m_pEncCtrl != nullptr, "m_pEncCtrl"))
        throw EncoderError(QV_ENC_ERROR);
}

namespace {

// A value beyond the writer's limits comes from data as often as from the
// program: the write fails with an EncoderError and the program goes on.
[[noreturn]] void LimitError(const char* what, const std::string& name, size_t size)
{
    if (QvLogMask & QV_LOG_ERR_MASK)
        slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "XML encode error: %s (%zu) for '%.100s'", what, size,
             name.c_str());
    throw EncoderError(QV_ENC_ERROR);
}

} // namespace

int Encoder::PrepareElement(const std::string& name, const AttributeList* attributes)
{
    CheckCtrl();
    if (name.size() > QV_MAX_TAG_LEN)
        LimitError("element name too long", name, name.size());
    if (attributes == nullptr)
        return 0;
    if (attributes->size() > static_cast<size_t>(QV_MAX_ATTRIB))
        LimitError("too many attributes", name, attributes->size());
    int count = 0;
    for (const auto& attr : *attributes) {
        if (attr.first.size() > QV_MAX_ATTR_NAME)
            LimitError("attribute name too long", attr.first, attr.first.size());
        const std::string& value = attr.second.GetValue();
        if (value.size() > QV_MAX_ATTR_VALUE)
            LimitError("attribute value too long", attr.first, value.size());
        // A value is only written when a reader can take it back: the decoder
        // reads at most QV_DEC_ATTR_VALUE_SIZE - 1 characters as written.
        const size_t written = qv_escaped_size(value.data(), value.size());
        if (written > static_cast<size_t>(QV_DEC_ATTR_VALUE_SIZE - 1))
            LimitError("attribute value too long", attr.first, written);
        m_attrs[count].name = attr.first.c_str();
        m_attrs[count].value = attr.second.GetValue().c_str();
        ++count;
    }
    return count;
}

template <class Write> void Encoder::Run(bool raw, Write write)
{
    m_pEncCtrl->rawText = raw;
    write();
    m_pEncCtrl->rawText = false;
    CheckError();
}

void Encoder::StartElement(const std::string& name)
{
    PrepareElement(name, nullptr);
    Run(false, [&] { qv_write_element(m_pEncCtrl, name.c_str(), 0, nullptr, false, false); });
}

void Encoder::StartElement(const std::string& name, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_write_element(m_pEncCtrl, name.c_str(), n, m_attrs, false, false); });
}

void Encoder::EndElement()
{
    CheckCtrl();
    Run(false, [&] { qv_wr_end_element(m_pEncCtrl); });
}

void Encoder::EmptyElement(const std::string& name)
{
    PrepareElement(name, nullptr);
    Run(false, [&] { qv_write_element(m_pEncCtrl, name.c_str(), 0, nullptr, false, true); });
}

void Encoder::EmptyElement(const std::string& name, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_write_element(m_pEncCtrl, name.c_str(), n, m_attrs, false, true); });
}

void Encoder::WriteText(const std::string& text, bool raw)
{
    CheckCtrl();
    if (text.size() > static_cast<size_t>(INT32_MAX))
        LimitError("text too long", "", text.size());
    Run(raw, [&] { qv_wr_nstring(m_pEncCtrl, text.data(), static_cast<int32_t>(text.size())); });
}

void Encoder::WriteText(const char* text, bool raw)
{
    CheckCtrl();
    Run(raw, [&] { qv_wr_string(m_pEncCtrl, text); });
}

void Encoder::WriteText(const char* data, int32_t length, bool raw)
{
    CheckCtrl();
    Run(raw, [&] { qv_wr_nstring(m_pEncCtrl, data, length); });
}

void Encoder::WriteBitString(int32_t numBits, const uint8_t* bytes)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_bitstring(m_pEncCtrl, numBits, bytes); });
}

void Encoder::WriteValue(int16_t value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_int(m_pEncCtrl, value); });
}

void Encoder::WriteValue(uint16_t value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_uint(m_pEncCtrl, value); });
}

void Encoder::WriteValue(int32_t value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_int(m_pEncCtrl, value); });
}

void Encoder::WriteValue(uint32_t value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_uint(m_pEncCtrl, value); });
}

void Encoder::WriteValue(float value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_float(m_pEncCtrl, value); });
}

void Encoder::WriteValue(double value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_double(m_pEncCtrl, value); });
}

void Encoder::WriteValue(bool value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_bool(m_pEncCtrl, value); });
}

void Encoder::WriteValue(const qv_date_time& value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_xtime(m_pEncCtrl, &value); });
}

void Encoder::WriteValue(const qv_duration& value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_duration(m_pEncCtrl, &value); });
}

void Encoder::WriteValue(const std::tm& value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_tm(m_pEncCtrl, &value); });
}

void Encoder::WriteValue(Time64 value)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_time(m_pEncCtrl, value.seconds); });
}

void Encoder::WriteCData(const char* data, int32_t length)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_cdata(m_pEncCtrl, data, length); });
}

void Encoder::WriteComment(const std::string& text)
{
    CheckCtrl();
    Run(false, [&] { qv_wr_comment(m_pEncCtrl, text.c_str()); });
}

void Encoder::WriteElement(const std::string& name, const std::string& text, bool raw, const AttributeList& attributes)
{
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        CheckCtrl();
        LimitError("text too long", name, text.size());
    }
    WriteElement(name, text.data(), static_cast<int32_t>(text.size()), raw, attributes);
}

void Encoder::WriteElement(const std::string& name, const char* text, bool raw, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(raw, [&] { qv_wr_string_el(m_pEncCtrl, name.c_str(), text, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, const char* data, int32_t length, bool raw,
                           const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(raw, [&] { qv_wr_nstring_el(m_pEncCtrl, name.c_str(), data, length, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, int16_t value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_int_el(m_pEncCtrl, name.c_str(), value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, uint16_t value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_uint_el(m_pEncCtrl, name.c_str(), value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, int32_t value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_int_el(m_pEncCtrl, name.c_str(), value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, uint32_t value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_uint_el(m_pEncCtrl, name.c_str(), value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, float value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_float_el(m_pEncCtrl, name.c_str(), value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, double value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_double_el(m_pEncCtrl, name.c_str(), value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, bool value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_bool_el(m_pEncCtrl, name.c_str(), value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, const qv_date_time& value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_xtime_el(m_pEncCtrl, name.c_str(), &value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, const qv_duration& value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_duration_el(m_pEncCtrl, name.c_str(), &value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, const std::tm& value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_tm_el(m_pEncCtrl, name.c_str(), &value, n, m_attrs); });
}

void Encoder::WriteElement(const std::string& name, Time64 value, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_time_el(m_pEncCtrl, name.c_str(), value.seconds, n, m_attrs); });
}

void Encoder::WriteCDataElement(const std::string& name, const char* data, int32_t length,
                                const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_wr_cdata_el(m_pEncCtrl, name.c_str(), data, length, n, m_attrs); });
}

// ============================================================== BufferEncoder

BufferEncoder::BufferEncoder(char* buffer, int32_t size)
{
    Open(buffer, size);
}

BufferEncoder::~BufferEncoder()
{
    BufferEncoder::Close();
}

void BufferEncoder::Open(char* buffer, int32_t size)
{
    m_pBuffer = buffer;
    m_length = 0;
    m_pEncCtrl = qv_start_encode(buffer, size);
    if (m_pEncCtrl == nullptr)
        throw EncoderError(QV_ENC_ERROR);
}

void BufferEncoder::Close()
{
    if (m_pEncCtrl == nullptr)
        return;
    m_length = static_cast<int32_t>(m_pEncCtrl->wrPtr - m_pEncCtrl->bufStart);
    Encoder::Close();
}

void BufferEncoder::Reset(char* buffer, int32_t size)
{
    Close();
    Open(buffer, size);
}

// ============================================================== FileEncoder

FileEncoder::FileEncoder(const std::string& path)
{
    Open(path);
}

FileEncoder::~FileEncoder() = default;

void FileEncoder::Close()
{
    if (m_pEncCtrl == nullptr)
        return;
    // Buffered output reaches the file only now: a failure here is a lost
    // write that no earlier call has reported.
    const bool hadError = m_pEncCtrl->errCode != 0;
    const int32_t rc = qv_end_encode(m_pEncCtrl);
    m_pEncCtrl = nullptr;
    if (!hadError && rc != 0)
        throw EncoderError(rc);
}

void FileEncoder::Open(const std::string& path)
{
    m_pEncCtrl = qv_start_encode_file(path.c_str());
    if (m_pEncCtrl == nullptr)
        throw EncoderError(QV_ENC_ERROR); // the writer has logged why
    // Files are indented one tab per level, one tag per line. Set on this
    // block alone rather than through the process-wide switch, which buffer
    // encoders on other threads read.
    m_pEncCtrl->indent = true;
}

void FileEncoder::Reset(const std::string& path)
{
    Close();
    Open(path);
}

} // namespace QvExtensions
} // namespace TAVREL

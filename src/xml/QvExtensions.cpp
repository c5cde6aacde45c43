// Element framework: elements, attributes and the parse tree.
#include "zebutil/QvExtensions.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "runtime/slog.h"

// Describes an expected document as a tree of Element objects, each with its Attribute objects and
// child Elements, under a ParseTree that drives the reader. Parse builds a table of the root names
// whose entries all lead to RootHandler, which passes each matching tag to that root's Decode. On
// a start, Decode redirects undeclared tags to the element, counts the occurrence, reads
// attributes and pushes a table of its children routed to ChildHandler. On the end, it checks
// required children, calls OnEnd and pops the table. The elements share the reader's control
// block, whose hooks and curElement they change.
static const char* const thisFileName = __FILE__;

namespace TAVREL {
namespace QvExtensions {

namespace {

// Handlers are called from the reader: nothing may be thrown back through it.
// A hook that throws fails the element instead.
template <class F> bool Guarded(QV_DEC_CTRL* ctrl, F f)
{
    // f returns the element's success. An exception of any kind is logged with the tag and counted
    // as a failure.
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

// A handler that failed: code 1, unless the reader already holds an error
// that stops the parse (which is kept as the more precise reason).
void HandlerFailed(QV_DEC_CTRL* ctrl)
{
    // A conversion error is treated like no error and replaced, so QV_CONVERSION_ERROR becomes
    // QV_USER_ERROR, while any other code set by the reader stays.
    if (ctrl->errCode == QV_PARSING_OK || ctrl->errCode == QV_CONVERSION_ERROR)
        ctrl->errCode = QV_USER_ERROR;
}

} // namespace

// ============================================================== Attribute

Attribute::Attribute() = default;

Attribute::Attribute(const std::string& name, bool required) : m_name(name), m_required(required) {}

Attribute::~Attribute() = default;

bool Attribute::ReportMissing(QV_DEC_CTRL* ctrl) const
{
    // Logs the name and then the document, and always returns false so that a caller can return
    // its result directly.
    LogDecodeFailure(ctrl, thisFileName, __LINE__, "Required Attribute '%s' not found", m_name.c_str());
    return false;
}

// ============================================================== Element

Element::Element() = default;

// A required element must occur at least once; an optional one has no minimum.
Element::Element(const std::string& name, bool required)
    : m_name(name), m_required(required), m_minOccurs(required ? 1 : 0)
{
}

Element::~Element() = default;

void Element::SetRequired(bool required)
{
    // Turning required on leaves the minimum as it is. Turning it off clears the minimum, so
    // CheckRequired then passes with no occurrences.
    m_required = required;
    if (!required)
        m_minOccurs = 0;
}

void Element::SetMinOccurs(int32_t count)
{
    // A minimum of 0 also clears required, but a higher minimum does not set it. Because
    // CheckRequired checks the count only while required is set, SetMinOccurs(2) on an optional
    // element enforces nothing.
    m_minOccurs = count;
    if (count == 0)
        m_required = false;
}

void Element::SetMaxOccurs(int32_t count)
{
    // A value of -1 means no limit, as StartOccurrence reads it.
    m_maxOccurs = count;
}

void Element::AddAttribute(Attribute* attribute)
{
    // The list stores the pointer without owning it; the default destructor deletes none of the
    // attributes, so they must outlive the element. A null is ignored, and an attribute whose name
    // is already listed is refused after the assertion, keeping the first.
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
    // The same rules as AddAttribute apply: a null is ignored, a repeated name is refused with the
    // first kept, and the child is not owned.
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
    // The tree pointer is pushed down through the whole subtree; RunParse does this for each root
    // before every parse.
    m_pParseTree = tree;
    for (Attribute* a : m_attributes)
        a->SetParseTree(tree);
    for (Element* e : m_subElements)
        e->SetParseTree(tree);
}

void Element::Bind(void* target)
{
    // Every element and attribute below this one gets the same target.
    m_pBinding = target;
    for (Element* e : m_subElements)
        e->Bind(target);
    for (Attribute* a : m_attributes)
        a->Bind(target);
}

bool Element::CheckRequired() const
{
    // Passes when the element is not required or when the count has reached the minimum. For
    // example, with a minimum of 2 and one occurrence, it fails and logs the name.
    if (!m_required || m_occurrences >= m_minOccurs)
        return true;
    if (QvLogMask & QV_LOG_NERR_MASK)
        slog(sLogCtrl, QV_LOG_NERR, thisFileName, __LINE__, "Required Element '%s' not found", m_name.c_str());
    return false;
}

bool Element::GetRawContents(const char*& start, int32_t& length) const
{
    // Raw contents exist only for an element set to capture them, and only after a start that
    // found them.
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
    // Describes only the most recent undeclared child, since each UnknownStart overwrites it.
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
    // The reader must call this only for a start or an end.
    if (!CheckReason(ctrl))
        return false;
    // The hooks in force are saved per element and put back when its end is decoded, so nested
    // elements restore one another's hooks in order.
    if (ctrl->reason == QV_ELEMENT_START) {
        // Undeclared children go to this element's hooks from now on.
        m_savedElStart = ctrl->u_qv_el_start;
        m_savedElEnd = ctrl->u_qv_el_end;
        ctrl->u_qv_el_start = &Element::UnknownStart;
        ctrl->u_qv_el_end = &Element::UnknownEnd;
        ctrl->curElement = this;
        bool ok = DecodeStart(ctrl);
        // A failed start puts the hooks back at once, so undeclared tags do not reach an element
        // that did not start.
        if (!ok) {
            ctrl->u_qv_el_start = m_savedElStart;
            ctrl->u_qv_el_end = m_savedElEnd;
        }
        return ok;
    }
    // The hooks are put back whether or not the end succeeds.
    bool ok = DecodeEnd(ctrl);
    ctrl->u_qv_el_start = m_savedElStart;
    ctrl->u_qv_el_end = m_savedElEnd;
    return ok;
}

bool Element::StartOccurrence(QV_DEC_CTRL* ctrl)
{
    // Cleared for each occurrence so that a raw capture from an earlier occurrence is not
    // reported.
    m_pElemStart = nullptr;
    m_rawLength = 0;
    // The count rises before the limit check. With a maximum of 3, the fourth occurrence makes it
    // 4 and fails.
    ++m_occurrences;
    if (m_maxOccurs != -1 && m_occurrences > m_maxOccurs) {
        LogDecodeFailure(ctrl, thisFileName, __LINE__, "Max Occurrence Count exceeded for element '%s'",
                         m_name.c_str());
        return false;
    }
    // OnStart runs before any attribute is read. Attributes are then decoded in the order they
    // were added, and the first failure stops the rest.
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
    // A captured element's contents are located whole and not parsed further, so no child table is
    // pushed for it.
    if (m_rawCapture)
        return qv_find_element_contents(ctrl, &m_pElemStart, &m_rawLength) == 0;
    if (m_subElements.empty())
        return true; // tags inside are looked up in the parent's table
    // The table is rebuilt for each occurrence of this element, and Reset is called on each child
    // before any of its own tags can arrive.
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
        // The entry holds the child's name as a pointer into its string and the child itself as
        // entryUser, which ChildHandler reads back. Neither may change while the table is pushed.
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
    // With no children, no table was pushed, so only OnEnd runs.
    if (m_subElements.empty())
        return OnEnd();
    // A captured element never pushed a table, so no pop is made for it.
    if (m_rawCapture) {
        FreeChildTable();
        return OnEnd();
    }
    // Required children are checked before OnEnd. The first child that falls short ends the
    // decode, and the whole document is logged.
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
    // The table is popped only after OnEnd succeeds.
    qv_pop(ctrl);
    FreeChildTable();
    return true;
}

void Element::ChildHandler(QV_DEC_CTRL* ctrl)
{
    // entryUser is the child that DecodeStart put in the table.
    auto* child = static_cast<Element*>(ctrl->entryUser);
    if (child == nullptr || !Guarded(ctrl, [&] { return child->Decode(ctrl); }))
        HandlerFailed(ctrl);
}

int Element::UnknownStart(QV_DEC_CTRL* ctrl, const char* tag)
{
    // curElement is the element whose start was decoded most recently.
    auto* e = static_cast<Element*>(ctrl->curElement);
    if (e == nullptr)
        return 1;
    e->m_pUnknownStart = ctrl->tagStart;
    // The span starts as the start tag alone, from its '<' to where its text begins. For example,
    // a tag at 100 with text at 112 gives 12; UnknownEnd later extends the span to the parse
    // position.
    e->m_unknownLength = static_cast<int32_t>(ctrl->textStart - ctrl->tagStart);
    const char* contents = nullptr;
    int32_t length = 0;
    // The reader skips the contents, so an undeclared child is never decoded, whatever it holds.
    const bool endFound = qv_skip_element_contents(ctrl, &contents, &length) == 0;
    if (!Guarded(ctrl, [&] { return e->OnUnknownStart(tag); }))
        return 1;
    // When no end is found, OnUnknownEnd follows at once, so the hooks still see an end for this
    // tag.
    if (!endFound)
        return Guarded(ctrl, [&] { return e->OnUnknownEnd(tag); }) ? 0 : 1;
    return 0;
}

int Element::UnknownEnd(QV_DEC_CTRL* ctrl, const char* tag)
{
    auto* e = static_cast<Element*>(ctrl->curElement);
    if (e == nullptr)
        return 1;
    // The span grows only when the parse position is at or after its start, so the length never
    // goes negative. For example, a start at 100 and a position of 140 give 40.
    if (e->m_pUnknownStart != nullptr && ctrl->parsePos >= e->m_pUnknownStart)
        e->m_unknownLength = static_cast<int32_t>(ctrl->parsePos - e->m_pUnknownStart);
    // Returns 0 when the hook succeeds and 1 when it fails or throws.
    return Guarded(ctrl, [&] { return e->OnUnknownEnd(tag); }) ? 0 : 1;
}

// ============================================================== ParseTree

ParseTree::ParseTree() = default;

ParseTree::ParseTree(Element* root)
{
    // A null root is refused, leaving the tree with no roots.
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
    // A null root leaves the tree empty, since AddRootElement ignores it.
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
    // Roots are compared by exact name; when two roots share a name, the first always wins.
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
    // A tree without roots does not parse and gives QV_USER_ERROR.
    if (!GS_ASSERT_TEXT(m_rootElems.empty() == false, "m_rootElems.empty () == false"))
        return QV_USER_ERROR;
    // The table lives only for the call of run, which is enough because the parse runs inside it.
    // Every entry leads to RootHandler with the tree as its user value, and RootHandler looks the
    // root up again by tag.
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
    // Null text or a negative length fails before any root is touched.
    if (text == nullptr || length < 0)
        return false;
    // The strip setting goes to this parse alone, so that parses on other
    // threads are not disturbed.
    int32_t rc = RunParse([&](int32_t count, const QV_ELEMENT* entries) {
        return qv_parse_buffer_ex(length, text, stripNamespaces, count, entries, this, &ParseTree::UnknownStart,
                                  &ParseTree::UnknownEnd);
    });
    // Any code other than QV_PARSING_OK is reported only as false.
    return rc == QV_PARSING_OK;
}

bool ParseTree::Parse(const std::string& text, bool stripNamespaces)
{
    // A length beyond int32_t is refused rather than cut short by the cast.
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
    // A missing file throws; every other failure returns false.
    if (rc == QV_FILE_NOT_FOUND)
        throw std::invalid_argument("File Not Found");
    return rc == QV_PARSING_OK;
}

void ParseTree::RootHandler(QV_DEC_CTRL* ctrl)
{
    auto* tree = static_cast<ParseTree*>(ctrl->entryUser);
    // The tag is matched against the roots again, since each table entry carries the tree rather
    // than a root.
    Element* root = tree != nullptr ? tree->FindRootElement(ctrl->tag) : nullptr;
    if (root == nullptr || !Guarded(ctrl, [&] { return root->Decode(ctrl); }))
        HandlerFailed(ctrl);
}

int ParseTree::UnknownStart(QV_DEC_CTRL* ctrl, const char* tag)
{
    // usr is the tree passed to the parse call. Undeclared tags outside any started element come
    // here and are handled the same way as in Element::UnknownStart.
    auto* tree = static_cast<ParseTree*>(ctrl->usr);
    if (tree == nullptr)
        return 1;
    tree->m_pUnknownStart = ctrl->tagStart;
    tree->m_unknownLength = static_cast<int32_t>(ctrl->textStart - ctrl->tagStart);
    const char* contents = nullptr;
    int32_t length = 0;
    const bool endFound = qv_skip_element_contents(ctrl, &contents, &length) == 0;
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

} // namespace QvExtensions
} // namespace TAVREL

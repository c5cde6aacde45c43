// Element templates the real-time and historical body decoders share: the
// parse tree over one body, the repeating element that decodes each occurrence into a working record, the
// message root that selects its body when its start tag is read, the leaves
// that append to a list or OR into a bit set, and the request options, reply
// base and errors both formats write alike. Templates over the record types,
// so each codec keeps its own records and vocabulary.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zebutil/QvExtensions.h"

namespace BodyDec {

using TAVREL::QvExtensions::Element;
using TAVREL::QvExtensions::EnumAttribute;
using TAVREL::QvExtensions::TypedAttribute;
using TAVREL::QvExtensions::TypedElement;

// ================================================================ structure

// The parse tree of one body text (no envelope): the roots the decoder adds,
// run once with namespace prefixes stripped. Decode is false for no text.
class BodyParseTree : public TAVREL::QvExtensions::ParseTree {
public:
    bool Decode() { return Parse(m_pXml, m_length, true); }

protected:
    BodyParseTree(const char* xml, int32_t length) : m_pXml(xml), m_length(length) {}
    void AddRoots(std::initializer_list<Element*> roots)
    {
        for (Element* root : roots)
            AddRootElement(root);
    }

private:
    const char* m_pXml;
    int32_t m_length;
};

// Decodes one body with a fresh Decoder (a BodyParseTree built over the
// text and the record).
template <class Decoder, class Msg> bool DecodeBody(const char* xml, int32_t length, Msg& out)
{
    Decoder decoder(xml, length, out);
    return decoder.Decode();
}

// A repeating element, any number. Each occurrence decodes into a working
// record, cleared at its start tag and appended to the bound vector of
// Record at its end tag. Subclasses add their children and attributes and
// bind them to the working record in BindWork.
template <class Record> class RecordListElem : public Element {
public:
    void Bind(void* target) override
    {
        m_pBinding = target;
        m_pList = static_cast<std::vector<Record>*>(target);
        BindWork(m_work);
    }
    bool OnStart() override
    {
        m_work = Record();
        return true;
    }
    bool OnEnd() override
    {
        if (!GS_ASSERT_TEXT(m_pList != nullptr, "m_pList"))
            return false;
        m_pList->push_back(std::move(m_work));
        return true;
    }

protected:
    explicit RecordListElem(const std::string& name) : Element(name, false) { SetMaxOccurs(-1); }
    virtual void BindWork(Record& work) = 0;

    Record m_work;

private:
    std::vector<Record>* m_pList = nullptr;
};

// A message root. Its start tag writes the message type into the record and
// binds the children to the body that type selects, so only the root that
// occurs is bound. Subclasses bind their children in BindBody.
template <class Msg, class Body> class BodyRootElem : public Element {
public:
    bool OnStart() override
    {
        m_out.type = m_type;
        Body& body = m_out.*m_body;
        m_pBinding = &body;
        BindBody(body);
        return true;
    }

protected:
    BodyRootElem(const std::string& name, int16_t type, Msg& out, Body Msg::*body)
        : Element(name, false), m_type(type), m_out(out), m_body(body)
    {
    }
    virtual void BindBody(Body& body) = 0;

private:
    int16_t m_type;
    Msg& m_out;
    Body Msg::*m_body;
};

// A root whose only content is a required "ClientRequestHandle", bound to the
// body's ClientRequestHandle, or to the body itself when that is the string.
template <class Msg, class Body> class HandleRootElem : public BodyRootElem<Msg, Body> {
public:
    HandleRootElem(const std::string& name, int16_t type, Msg& out, Body Msg::*body)
        : BodyRootElem<Msg, Body>(name, type, out, body), m_handle("ClientRequestHandle", true)
    {
        this->AddAttribute(&m_handle);
    }

protected:
    void BindBody(Body& body) override
    {
        if constexpr (std::is_same_v<Body, std::string>)
            m_handle.Bind(&body);
        else
            m_handle.Bind(&body.ClientRequestHandle);
    }

private:
    TypedAttribute<std::string> m_handle;
};

// ================================================================ leaves

// A repeating leaf, any number, whose every value is appended to the bound
// vector of T. Leaf is TypedElement or EnumElement.
template <class T, template <class> class Leaf = TypedElement> class AppendLeafElem : public Leaf<T> {
public:
    explicit AppendLeafElem(const std::string& name) : Leaf<T>(name, false) { this->SetMaxOccurs(-1); }
    bool Store(const T& value) override
    {
        if (!GS_ASSERT_TEXT(this->m_pBinding != nullptr, "m_pBinding"))
            return false;
        static_cast<std::vector<T>*>(this->m_pBinding)->push_back(value);
        return true;
    }
};

// An enumerated attribute or leaf whose code is ORed into the bound bit set
// of T. Leaf is EnumAttribute or EnumElement.
template <class T, template <class> class Leaf> class OrIntoLeaf : public Leaf<T> {
public:
    OrIntoLeaf(const std::string& name, bool required) : Leaf<T>(name, required) {}
    bool Store(const T& value) override
    {
        if (!GS_ASSERT_TEXT(this->m_pBinding != nullptr, "m_pBinding"))
            return false;
        *static_cast<T*>(this->m_pBinding) |= value;
        return true;
    }
};

// A text leaf that reads an empty element as empty text.
class TextElem : public TypedElement<std::string> {
public:
    TextElem(const std::string& name, bool required) : TypedElement<std::string>(name, required)
    {
        SetDefault(std::string());
    }
};

// ================================================================ shared parts

// "Options" of a request, required: the five Return flags, "RequestDeadline"
// and "ClientRequestHandle" (required as the format asks). Its start sets
// ReturnErrorText true, the other flags false and the deadline to zero.
// Bound to an Options record.
template <class Options> class ReqOptionsElem : public Element {
public:
    explicit ReqOptionsElem(bool handleRequired)
        : Element("Options", true), m_returnErrorText("ReturnErrorText", false),
          m_returnDiagnosticInfo("ReturnDiagnosticInfo", false), m_returnItemTime("ReturnItemTime", false),
          m_returnItemPath("ReturnItemPath", false), m_returnItemName("ReturnItemName", false),
          m_requestDeadline("RequestDeadline", false), m_clientRequestHandle("ClientRequestHandle", handleRequired)
    {
        AddAttribute(&m_returnErrorText);
        AddAttribute(&m_returnDiagnosticInfo);
        AddAttribute(&m_returnItemTime);
        AddAttribute(&m_returnItemPath);
        AddAttribute(&m_returnItemName);
        AddAttribute(&m_requestDeadline);
        AddAttribute(&m_clientRequestHandle);
    }
    void Bind(void* target) override
    {
        m_pBinding = target;
        m_pOptions = static_cast<Options*>(target);
        m_returnErrorText.Bind(&m_pOptions->ReturnErrorText);
        m_returnDiagnosticInfo.Bind(&m_pOptions->ReturnDiagnosticInfo);
        m_returnItemTime.Bind(&m_pOptions->ReturnItemTime);
        m_returnItemPath.Bind(&m_pOptions->ReturnItemPath);
        m_returnItemName.Bind(&m_pOptions->ReturnItemName);
        m_requestDeadline.Bind(&m_pOptions->RequestDeadline);
        m_clientRequestHandle.Bind(&m_pOptions->ClientRequestHandle);
    }
    bool OnStart() override
    {
        if (!GS_ASSERT_TEXT(m_pOptions != nullptr, "m_pBinding"))
            return false;
        m_pOptions->ReturnErrorText = true;
        m_pOptions->ReturnDiagnosticInfo = false;
        m_pOptions->ReturnItemTime = false;
        m_pOptions->ReturnItemPath = false;
        m_pOptions->ReturnItemName = false;
        m_pOptions->RequestDeadline = qv_date_time{0, 0, 0, false, false};
        return true;
    }

private:
    TypedAttribute<bool> m_returnErrorText;
    TypedAttribute<bool> m_returnDiagnosticInfo;
    TypedAttribute<bool> m_returnItemTime;
    TypedAttribute<bool> m_returnItemPath;
    TypedAttribute<bool> m_returnItemName;
    TypedAttribute<qv_date_time> m_requestDeadline;
    TypedAttribute<std::string> m_clientRequestHandle;
    Options* m_pOptions = nullptr;
};

// The reply base under its root's result name ("GetStatusResult",
// "ReadResult", ...): "RcvTime", "ReplyTime" and "ClientRequestHandle"
// required; "ServerState" optional, one of the states 1 to lastState by
// their names, 0 when absent (servers write it only for a named state).
// Bound to a Reply record.
template <class Reply> class ReplyBaseElem : public Element {
public:
    ReplyBaseElem(const std::string& name, const char* (*stateName)(int16_t), int16_t lastState)
        : Element(name, true), m_rcvTime("RcvTime", true), m_replyTime("ReplyTime", true),
          m_clientRequestHandle("ClientRequestHandle", true), m_serverState("ServerState", false)
    {
        for (int16_t state = 1; state <= lastState; ++state)
            m_serverState.AddEnum(stateName(state), state);
        m_serverState.SetDefault(0);
        AddAttribute(&m_rcvTime);
        AddAttribute(&m_replyTime);
        AddAttribute(&m_clientRequestHandle);
        AddAttribute(&m_serverState);
    }
    void Bind(void* target) override
    {
        m_pBinding = target;
        auto* base = static_cast<Reply*>(target);
        m_rcvTime.Bind(&base->RcvTime);
        m_replyTime.Bind(&base->ReplyTime);
        m_clientRequestHandle.Bind(&base->ClientRequestHandle);
        m_serverState.Bind(&base->ServerState);
    }

private:
    TypedAttribute<qv_date_time> m_rcvTime;
    TypedAttribute<qv_date_time> m_replyTime;
    TypedAttribute<std::string> m_clientRequestHandle;
    EnumAttribute<int16_t> m_serverState;
};

// "Errors", any number: "ID" required (a result code by its name, IDAttr),
// "Text" optional. Bound to a vector of Error.
template <class Error, class IDAttr> class ErrorElem : public RecordListElem<Error> {
public:
    ErrorElem() : RecordListElem<Error>("Errors"), m_text("Text", false), m_id("ID", true)
    {
        m_text.SetEmptyAllowed(true);
        this->AddSubElement(&m_text);
        this->AddAttribute(&m_id);
    }

protected:
    void BindWork(Error& work) override
    {
        m_text.Bind(&work.Text);
        m_id.Bind(&work.ID);
    }

private:
    TypedElement<std::string> m_text;
    IDAttr m_id;
};

} // namespace BodyDec

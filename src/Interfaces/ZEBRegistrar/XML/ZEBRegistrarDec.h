// Registrar protocol: decoders of requests and replies.
//
// Each decoder is a parse tree built per message over the body text of an
// envelope and bound to the record it fills. Element and attribute objects are
// members of the element that declares them; composite elements bind their
// children to the fields of the record they are bound to.
//
// Reading rules: required and optional elements and attributes as the message
// formats give them; a word outside its table, a missing required part, a
// second occurrence of a single element or a number that does not convert
// fails the decode (the element framework logs why). The body must hold
// exactly one message element of the decoder's set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarEnc.h"
#include "zebutil/QvExtensions.h"

namespace ZEBRegistrarED {

using TAVREL::QvExtensions::Element;
using TAVREL::QvExtensions::EnumAttribute;
using TAVREL::QvExtensions::EnumElement;
using TAVREL::QvExtensions::TypedAttribute;
using TAVREL::QvExtensions::TypedElement;

// ================================================================ shared elements

// "Cat": the five category words. Required.
class CatAttr : public EnumAttribute<int16_t> {
public:
    CatAttr();
};

// "Error" of the registration replies: the four registration words. Required.
class RegErrorAttr : public EnumAttribute<int16_t> {
public:
    RegErrorAttr();
};

// "Error" of FindReply: the five lookup words. Required.
class FindErrorAttr : public EnumAttribute<int16_t> {
public:
    FindErrorAttr();
};

// Two 32-bit words: "low32" then "high32", both required. Built as "ULong64";
// its parent names it "low64" or "high64" and binds it with BindWords.
class ULong64Elem : public Element {
public:
    ULong64Elem();
    void BindWords(uint32_t* low, uint32_t* high);
    void Bind(void* target) override; // keeps the target only; see BindWords

private:
    TypedElement<uint32_t> m_low;
    TypedElement<uint32_t> m_high;
};

// "ID": a service id, "low64" (w1, w2) then "high64" (w3, w4). Bound to a GUSID.
class GUSIDElem : public Element {
public:
    GUSIDElem();
    void Bind(void* target) override;

private:
    ULong64Elem m_low64;
    ULong64Elem m_high64;
};

// A version triple named by its parent: "Major" required, "Minor" and
// "Subminor" optional. Bound to a Version.
class VersionElem : public Element {
public:
    VersionElem(const std::string& name, bool required);
    void Bind(void* target) override;

private:
    TypedElement<int32_t> m_major;
    TypedElement<int32_t> m_minor;
    TypedElement<int32_t> m_subminor;
};

// "Path": keeps its text as the queue name only when the transport read from
// "Transport" is 2 or 3.
class PathElem : public TypedElement<std::string> {
public:
    PathElem(const int16_t& transport, std::string& queue);
    bool Store(const std::string& value) override;

private:
    const int16_t& m_transport;
    std::string& m_queue;
};

// "ServicePath": attribute "Transport" ("null" 0, "JMS" 3, "PYL" 3) and the
// child "Path", both required. Bound to a SAP, which it sets at its end:
// transport 3 with the queue name, or transport 0.
class ServicePathElem : public Element {
public:
    ServicePathElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    EnumAttribute<int16_t> m_transportAttr;
    PathElem m_path;
    int16_t m_transport = 0;
    std::string m_queue;
    SAP* m_pAddress = nullptr;
};

// "ServiceInfo": attribute "Cat"; children CatVersion, ID, Name and
// ServicePath required, Desc, VendorID, VendorVersion, UserDesc,
// CreationTime and LastUpdateTime optional. Bound to a ServiceInfo; an absent
// time reads as 0.
class ServiceInfoElem : public Element {
public:
    ServiceInfoElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

protected:
    void BindInfo(ServiceInfo* info);

private:
    ServiceInfo* m_pInfo = nullptr;
    CatAttr m_cat;
    VersionElem m_catVersion;
    GUSIDElem m_id;
    TypedElement<std::string> m_name;
    TypedElement<std::string> m_desc;
    TypedElement<std::string> m_vendorId;
    VersionElem m_vendorVersion;
    ServicePathElem m_path;
    TypedElement<std::string> m_userDesc;
    TypedElement<qv_date_time> m_creationTime;
    TypedElement<qv_date_time> m_lastUpdateTime;
    qv_date_time m_creation{};
    qv_date_time m_lastUpdate{};
};

// "ServiceInfo" inside "FindReply": any number of them. Bound to the reply's
// services; each one is read into a fresh working record and appended at its
// end tag.
class FindServiceInfoElem : public ServiceInfoElem {
public:
    FindServiceInfoElem();
    void Bind(void* target) override;
    bool OnStart() override;
    bool OnEnd() override;

private:
    ServiceInfo m_work;
    std::vector<ServiceInfo>* m_pServices = nullptr;
};

// "ClientInfo": CatVersion, Name and ServicePath required; Desc, VendorID,
// VendorVersion and SessionID optional. Bound to a ClientInfo.
class ClientInfoElem : public Element {
public:
    ClientInfoElem();
    void Bind(void* target) override;

private:
    VersionElem m_catVersion;
    TypedElement<std::string> m_name;
    TypedElement<std::string> m_desc;
    TypedElement<std::string> m_vendorId;
    VersionElem m_vendorVersion;
    ServicePathElem m_path;
    TypedElement<int32_t> m_sessionId;
};

// "Mode": the word "exclusive"; optional and repeatable. Each occurrence adds
// its bit to the bound mode.
class ModeElem : public EnumElement<int32_t> {
public:
    ModeElem();
    bool Store(const int32_t& value) override;
};

// ================================================================ requests

// A request element: writes its primitive into the bound RegistrarReq when it
// starts; "ReqID" (required) first unless the request carries none.
class RequestElem : public Element {
public:
    void Bind(void* target) override;
    bool OnStart() override;

protected:
    RequestElem(const std::string& name, int16_t primitive, bool hasRequestId);
    virtual void BindFields(RegistrarReq& request) = 0;
    RegistrarReq* m_pRequest = nullptr;

private:
    TypedAttribute<int32_t> m_reqId;
    int16_t m_primitive;
};

class RegisterElem : public RequestElem {
public:
    RegisterElem();
    bool OnStart() override; // the mode starts at 0

protected:
    void BindFields(RegistrarReq& request) override;

private:
    TypedAttribute<bool> m_perm;
    ServiceInfoElem m_service;
    ModeElem m_mode;
};

class DeregisterElem : public RequestElem {
public:
    DeregisterElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    GUSIDElem m_id;
    ServicePathElem m_path;
};

class RegisterClientElem : public RequestElem {
public:
    RegisterClientElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    ServiceInfoElem m_service;
    ClientInfoElem m_client;
};

class DeregisterClientElem : public RequestElem {
public:
    DeregisterClientElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    ServiceInfoElem m_service;
    ClientInfoElem m_client;
};

class FindCatElem : public RequestElem {
public:
    FindCatElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    CatAttr m_cat;
};

class FindNameElem : public RequestElem {
public:
    FindNameElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    CatAttr m_cat;
    TypedAttribute<std::string> m_name;
};

class FindIDElem : public RequestElem {
public:
    FindIDElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    GUSIDElem m_id;
};

class FindPathElem : public RequestElem {
public:
    FindPathElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    GUSIDElem m_id;
    ServicePathElem m_path;
};

class HeartbeatElem : public RequestElem {
public:
    HeartbeatElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    GUSIDElem m_id;
    ServicePathElem m_path;
};

class GetStateElem : public RequestElem {
public:
    GetStateElem();

protected:
    void BindFields(RegistrarReq& request) override;

private:
    GUSIDElem m_id;
    ServicePathElem m_path;
};

// The ten requests as roots: Register, Deregister, RegisterClient,
// DeregisterClient, FindCat, FindName, FindID, FindPath, Heartbeat, GetState.
class ZEBRegistrarReqDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    ZEBRegistrarReqDecoder(const char* xml, int32_t length, RegistrarReq& request);
    // True when the text is one of the ten requests and keeps its rules.
    bool Decode();

private:
    const char* m_pXml;
    int32_t m_length;
    RegistrarReq& m_request;
    RegisterElem m_register;
    DeregisterElem m_deregister;
    RegisterClientElem m_registerClient;
    DeregisterClientElem m_deregisterClient;
    FindCatElem m_findCat;
    FindNameElem m_findName;
    FindIDElem m_findId;
    FindPathElem m_findPath;
    HeartbeatElem m_heartbeat;
    GetStateElem m_getState;
};

// Parses the body text (namespace prefixes stripped) into the record; false
// when it is none of the ten requests or breaks their rules (the record may
// then be partly filled and must not be used).
bool DecodeRegistrarRequest(const char* xml, int32_t length, RegistrarReq& request);

// ================================================================ replies

// A reply element: writes its reply code into the bound RegistrarReply when
// it starts; attribute "ReqID" (required) first.
class ReplyElem : public Element {
public:
    void Bind(void* target) override;
    bool OnStart() override;

protected:
    ReplyElem(const std::string& name, int16_t primitive);
    virtual void BindFields(RegistrarReply& reply) = 0;
    RegistrarReply* m_pReply = nullptr;

private:
    TypedAttribute<int32_t> m_reqId;
    int16_t m_primitive;
};

// The registration replies: "ReqID" and "Error" (registration word).
class RegReplyElem : public ReplyElem {
protected:
    RegReplyElem(const std::string& name, int16_t primitive);
    void BindFields(RegistrarReply& reply) override;

private:
    RegErrorAttr m_error;
};

class RegisterReplyElem : public RegReplyElem {
public:
    RegisterReplyElem() : RegReplyElem("RegisterReply", ReplyRegister) {}
};

class DeregisterReplyElem : public RegReplyElem {
public:
    DeregisterReplyElem() : RegReplyElem("DeregisterReply", ReplyDeregister) {}
};

class RegisterClientReplyElem : public RegReplyElem {
public:
    RegisterClientReplyElem() : RegReplyElem("RegisterClientReply", ReplyRegisterClient) {}
};

class DeregisterClientReplyElem : public RegReplyElem {
public:
    DeregisterClientReplyElem() : RegReplyElem("DeregisterClientReply", ReplyDeregisterClient) {}
};

// "GetStateReply": "ReqID", "Error" and the optional boolean "State".
class GetStateReplyElem : public RegReplyElem {
public:
    GetStateReplyElem();

protected:
    void BindFields(RegistrarReply& reply) override;

private:
    TypedAttribute<bool> m_state;
};

// "FindReply": "ReqID", "Error" (lookup word) and any number of "ServiceInfo".
class FindReplyElem : public ReplyElem {
public:
    FindReplyElem();
    bool OnStart() override; // the services list starts empty

protected:
    void BindFields(RegistrarReply& reply) override;

private:
    FindErrorAttr m_error;
    FindServiceInfoElem m_service;
};

// The six replies as roots: RegisterReply, DeregisterReply,
// RegisterClientReply, DeregisterClientReply, FindReply, GetStateReply.
class ZEBRegistrarReplyDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    ZEBRegistrarReplyDecoder(const char* xml, int32_t length, RegistrarReply& reply);
    // True when the text is one of the six replies and keeps its rules.
    bool Decode();

private:
    const char* m_pXml;
    int32_t m_length;
    RegistrarReply& m_reply;
    RegisterReplyElem m_register;
    DeregisterReplyElem m_deregister;
    RegisterClientReplyElem m_registerClient;
    DeregisterClientReplyElem m_deregisterClient;
    FindReplyElem m_find;
    GetStateReplyElem m_getState;
};

// Parses the body text (namespace prefixes stripped) into the record; false
// when it is none of the six replies or breaks their rules (the record may
// then be partly filled and must not be used).
bool DecodeRegistrarReply(const char* xml, int32_t length, RegistrarReply& reply);

} // namespace ZEBRegistrarED

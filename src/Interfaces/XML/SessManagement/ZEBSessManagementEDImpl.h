// Session-management protocol: records, vocabulary, body encoders, decoders
// and log dumps.
//
// Every session-management message is the body of one bus envelope of
// category 2 (management), version 1.0.0. The client sends GetSession,
// ReleaseSession and Heartbeat and reads GetSessionReply and
// ReleaseSessionReply; a session manager sends Heartbeat too. The service's
// side (reply encoder, request decoder) is the exact inverse of the client's.
// The client description and the service path are the registrar protocol's
// elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBServiceInfo.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "Interfaces/ZEBRegistrar/XML/ZEBRegistrarDec.h"
#include "zebutil/QvExtensions.h"

namespace ZEBSessManagementED {

using ZEBCommManagement::SAP;
using ZEBRegistrar::RegistrationServices::ClientInfo;

// Envelope of every session-management message.
constexpr int16_t SessManagementCategory = ZEBMessageED::CategoryManagement;
// Category 2, version 1.0.0, no protocol header, no fault.
ZEBMessageED::HeaderInfo SessManagementEnvelopeHeader();

// Primitives: requests and the replies that answer them (Heartbeat is never answered).
constexpr int16_t PrimGetSession = 0;
constexpr int16_t PrimReleaseSession = 1;
constexpr int16_t PrimHeartbeat = 2;
constexpr int16_t ReplyGetSession = 0;
constexpr int16_t ReplyReleaseSession = 1;

// Error codes of the replies.
constexpr int16_t ErrSuccess = 0;
constexpr int16_t ErrResources = 1;
constexpr int16_t ErrUnknownSession = 2;
constexpr int16_t ErrOther = 3;

// The request record; each request reads the primitive, the request id and
// its own fields.
struct SessMgtReq {
    int16_t primitive = 0;
    int32_t requestId = 0;          // not written for Heartbeat
    int16_t category = 0;           // GetSession
    ClientInfo client;              // GetSession
    int32_t releaseSessionId = 0;   // ReleaseSession
    int32_t heartbeatSessionId = 0; // Heartbeat
    int32_t heartbeatInterval = 0;  // Heartbeat, seconds
};

// The reply record.
struct SessMgtReply {
    int16_t primitive = 0;
    int32_t requestId = 0;
    int16_t error = 0;
    SAP servicePath;       // GetSessionReply with error 0
    int32_t sessionId = 0; // GetSessionReply with error 0
};

// ---------------------------------------------------------------- vocabulary

// Error words ("success", "resources", "unknownSession", "other") and log
// texts; an unknown code gives an empty text.
const char* ErrorWord(int16_t code);
const char* ErrorLogText(int16_t code);

// ---------------------------------------------------------------- message properties

// The properties beside a GetSession body: for a non-empty user name
// "QELCredentialType" = "Username", "QELCredentialValue" = the user,
// "ZEBReqID" = the request id and "ZEBReplyToQueue" = the reply queue, in that
// order; none for an empty user name.
ZEBCommManagement::PropertyList GetSessionProperties(const std::string& user, int32_t requestId,
                                                     const std::string& replyQueue);

// ---------------------------------------------------------------- body encoders

using TAVREL::QvExtensions::Encoder;

// Writes the element of the request's primitive; any other primitive throws
// std::runtime_error "Unrecognized primitive", an unknown category
// "Unrecognized Category", both before anything is written.
class ZEBSessManagementReqEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit ZEBSessManagementReqEncoder(const SessMgtReq& request) : m_pRequest(&request) {}
    void Encode(Encoder& encoder) override;

private:
    const SessMgtReq* m_pRequest;
};

// Writes GetSessionReply or ReleaseSessionReply; another primitive throws
// "Unrecognized Reply primitive", an error code outside 0 to 3 "Unrecognized
// Error Code", both before anything is written.
class ZEBSessManagementReplyEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit ZEBSessManagementReplyEncoder(const SessMgtReply& reply) : m_pReply(&reply) {}
    void Encode(Encoder& encoder) override;

private:
    const SessMgtReply* m_pReply;
};

// ---------------------------------------------------------------- decoders

using TAVREL::QvExtensions::Element;
using TAVREL::QvExtensions::EnumAttribute;
using TAVREL::QvExtensions::TypedAttribute;
using TAVREL::QvExtensions::TypedElement;

// "Cat" of GetSession: "gda", "hsda", "tsda", "ges" (not "all"). Required.
class SessCatAttr : public EnumAttribute<int16_t> {
public:
    SessCatAttr();
};

// "Error": the four error words. Required.
class SessErrorAttr : public EnumAttribute<int16_t> {
public:
    SessErrorAttr();
};

// A request element: writes its primitive into the bound SessMgtReq when it starts.
class SessRequestElem : public Element {
public:
    void Bind(void* target) override;
    bool OnStart() override;

protected:
    SessRequestElem(const std::string& name, int16_t primitive);
    virtual void BindFields(SessMgtReq& request) = 0;

private:
    int16_t m_primitive;
    SessMgtReq* m_pRequest = nullptr;
};

class GetSessionElem : public SessRequestElem {
public:
    GetSessionElem();

protected:
    void BindFields(SessMgtReq& request) override;

private:
    TypedAttribute<int32_t> m_reqId;
    SessCatAttr m_cat;
    ZEBRegistrarED::ClientInfoElem m_client;
};

class ReleaseSessionElem : public SessRequestElem {
public:
    ReleaseSessionElem();

protected:
    void BindFields(SessMgtReq& request) override;

private:
    TypedAttribute<int32_t> m_reqId;
    TypedElement<int32_t> m_sessionId;
};

class HeartbeatElem : public SessRequestElem {
public:
    HeartbeatElem();

protected:
    void BindFields(SessMgtReq& request) override;

private:
    TypedAttribute<int32_t> m_interval;
    TypedElement<int32_t> m_sessionId;
};

// A reply element: writes its primitive into the bound SessMgtReply when it
// starts; "ReqID" and "Error" required.
class SessReplyElem : public Element {
public:
    void Bind(void* target) override;
    bool OnStart() override;

protected:
    SessReplyElem(const std::string& name, int16_t primitive);
    virtual void BindFields(SessMgtReply& /*reply*/) {}

private:
    TypedAttribute<int32_t> m_reqId;
    SessErrorAttr m_error;
    int16_t m_primitive;
    SessMgtReply* m_pReply = nullptr;
};

// "GetSessionReply": ServicePath and SessionID, both optional (an error reply has neither).
class GetSessionReplyElem : public SessReplyElem {
public:
    GetSessionReplyElem();

protected:
    void BindFields(SessMgtReply& reply) override;

private:
    ZEBRegistrarED::ServicePathElem m_path;
    TypedElement<int32_t> m_sessionId;
};

class ReleaseSessionReplyElem : public SessReplyElem {
public:
    ReleaseSessionReplyElem() : SessReplyElem("ReleaseSessionReply", ReplyReleaseSession) {}
};

// The three requests as roots; any other top-level element fails the decode.
class ZEBSessManagementReqDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    ZEBSessManagementReqDecoder(const char* xml, int32_t length, SessMgtReq& request);
    bool OnUnknownStart(const char* /*tag*/) override { return false; }
    bool OnUnknownEnd(const char* /*tag*/) override { return false; }
    // True when the text is exactly one request and keeps its rules.
    bool Decode();

private:
    const char* m_pXml;
    int32_t m_length;
    GetSessionElem m_getSession;
    ReleaseSessionElem m_releaseSession;
    HeartbeatElem m_heartbeat;
};

// The two replies as roots; any other top-level element fails the decode.
class ZEBSessManagementReplyDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    ZEBSessManagementReplyDecoder(const char* xml, int32_t length, SessMgtReply& reply);
    bool OnUnknownStart(const char* /*tag*/) override { return false; }
    bool OnUnknownEnd(const char* /*tag*/) override { return false; }
    bool Decode();

private:
    const char* m_pXml;
    int32_t m_length;
    GetSessionReplyElem m_getSession;
    ReleaseSessionReplyElem m_releaseSession;
};

// Body text (namespace prefixes stripped) into the record; false when it is
// not one message of the set or breaks its rules (the record must then not be used).
bool DecodeSessMgtRequest(const char* xml, int32_t length, SessMgtReq& request);
bool DecodeSessMgtReply(const char* xml, int32_t length, SessMgtReply& reply);

// ---------------------------------------------------------------- log dumps
// Written only while ZEB_COMM_SESS_ED is on.
void DumpSessMgtReq(const SessMgtReq& request);
void DumpSessMgtReply(const SessMgtReply& reply);

} // namespace ZEBSessManagementED

// Registrar protocol: records, vocabulary, writers and log dumps.
//
// Every registrar message is the body of one bus envelope of category 1
// (registrar), version 1.0.0. The client sends the ten requests (Register,
// Deregister, RegisterClient, DeregisterClient, FindCat, FindName, FindID,
// FindPath, Heartbeat, GetState) and reads the six replies (RegisterReply,
// DeregisterReply, RegisterClientReply, DeregisterClientReply, FindReply,
// GetStateReply); the registrar service's side (reply encoder, request
// decoder) is the exact inverse. The decoders are in ZEBRegistrarDec.h.
//
// Writers throw std::runtime_error for what they cannot write, before any of
// the element is written: "Unrecognized Request Type", "Unrecognized
// Transport Type", "Unrecognized Category", "Unrecognized Registration Error"
// and "Unrecognized Lookup Error". Inside the envelope encoder this makes
// EncodeMessage report failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBCommManagement.h"
#include "Interfaces/Common/ZEBServiceInfo.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "zebutil/QvExtensions.h"

namespace ZEBRegistrarED {

using ZEBCommManagement::SAP;
using ZEBRegistrar::RegistrationServices::ClientInfo;
using ZEBRegistrar::RegistrationServices::GUSID;
using ZEBRegistrar::RegistrationServices::ServiceInfo;
using ZEBRegistrar::RegistrationServices::Version;

// Envelope of every registrar message.
constexpr int16_t RegistrarCategory = ZEBMessageED::CategoryRegistrar;
constexpr int32_t RegistrarMajorVersion = 1;
constexpr int32_t RegistrarMinorVersion = 0;
constexpr int32_t RegistrarSubminorVersion = 0;
// Category 1, version 1.0.0, no protocol header, no fault.
ZEBMessageED::HeaderInfo RegistrarEnvelopeHeader();

// Request primitives.
constexpr int16_t PrimRegister = 0;
constexpr int16_t PrimDeregister = 1;
constexpr int16_t PrimRegisterClient = 2;
constexpr int16_t PrimDeregisterClient = 3;
constexpr int16_t PrimFindCat = 4;
constexpr int16_t PrimFindName = 5;
constexpr int16_t PrimFindID = 6;
constexpr int16_t PrimFindPath = 7;
constexpr int16_t PrimHeartbeat = 8;
constexpr int16_t PrimGetState = 9;

// Reply primitives; 4 to 8 are not reply codes (Heartbeat is never answered).
constexpr int16_t ReplyRegister = 0;
constexpr int16_t ReplyDeregister = 1;
constexpr int16_t ReplyRegisterClient = 2;
constexpr int16_t ReplyDeregisterClient = 3;
constexpr int16_t ReplyGetState = 9;
constexpr int16_t ReplyFind = 10; // answers FindCat, FindName, FindID and FindPath alike

// Category codes (the kind of a service).
constexpr int16_t CategoryAll = 0;
constexpr int16_t CategoryGDA = 1;
constexpr int16_t CategoryHSDA = 2;
constexpr int16_t CategoryTSDA = 3;
constexpr int16_t CategoryGES = 4;

// Registration error codes (RegisterReply, DeregisterReply,
// RegisterClientReply, DeregisterClientReply, GetStateReply).
constexpr int16_t RegSuccess = 0;
constexpr int16_t RegUnknownService = 1;
constexpr int16_t RegBadPath = 2;
constexpr int16_t RegOther = 3;

// Lookup error codes (FindReply).
constexpr int16_t LookupSuccess = 0;
constexpr int16_t LookupUnknownName = 1;
constexpr int16_t LookupUnknownID = 2;
constexpr int16_t LookupUnknownPath = 3;
constexpr int16_t LookupOther = 4;

// Register mode bits; only "exclusive" is defined.
constexpr int32_t ModeExclusive = 1;

// The request record. One record serves all ten requests; each reads only
// the primitive, the request id and its own group of fields.
struct RegistrarReq {
    int16_t primitive = 0;
    int32_t requestId = 0; // not written for Heartbeat

    ServiceInfo registerService; // Register
    bool permanent = false;
    int32_t mode = 0; // bit set, ModeExclusive

    GUSID deregisterId; // Deregister
    SAP deregisterPath;

    ServiceInfo registerClientService; // RegisterClient
    ClientInfo registerClientClient;

    ServiceInfo deregisterClientService; // DeregisterClient
    ClientInfo deregisterClientClient;

    int16_t findCategory = 0; // FindCat

    std::string findName; // FindName
    int16_t findNameCategory = 0;

    GUSID findId; // FindID

    SAP findPath; // FindPath
    GUSID findPathId;

    GUSID heartbeatId; // Heartbeat
    SAP heartbeatPath;

    GUSID stateId; // GetState
    SAP statePath;
};

// The reply record. One record serves every reply; a reply fills only the
// fields it carries.
struct RegistrarReply {
    int16_t primitive = 0;
    int32_t requestId = 0;             // the client matches replies to requests by it alone
    int16_t error = 0;                 // registration error, or lookup error in a FindReply
    std::vector<ServiceInfo> services; // FindReply, in document order
    bool state = false;                // GetStateReply: running; left alone when the reply has no State
};

// ---------------------------------------------------------------- vocabulary

// Words written for codes; an unknown code gives an empty word.
const char* CategoryWord(int16_t code);
const char* RegErrorWord(int16_t code);
const char* LookupErrorWord(int16_t code);
// The same for writing: an unknown code throws std::runtime_error
// "Unrecognized Category", "Unrecognized Registration Error" or
// "Unrecognized Lookup Error" instead of giving a word no reader accepts.
const char* CheckedCategoryWord(int16_t code);
const char* CheckedRegErrorWord(int16_t code);
const char* CheckedLookupErrorWord(int16_t code);
// Log texts; an unknown code gives an empty text.
const char* CategoryLogText(int16_t code);
const char* RegErrorLogText(int16_t code);
const char* LookupErrorLogText(int16_t code);

// "{w4-w3-w2-w1}", each word as eight upper-case hexadecimal digits.
std::string GUSIDToText(const GUSID& id);

// ---------------------------------------------------------------- element writers

using TAVREL::QvExtensions::Encoder;

// Whole elements "Major", "Minor", "Subminor" (inside an element the caller opened).
void WriteVersion(Encoder& encoder, const Version& version);
// "ID": low64 (low32 = w1, high32 = w2), high64 (low32 = w3, high32 = w4).
void WriteGUSID(Encoder& encoder, const GUSID& id);
// "ServicePath" Transport="null" with an empty Path for transport 0,
// Transport="JMS" with the queue name for transports 2 and 3; any other
// transport: "Unrecognized Transport Type".
void WriteServicePath(Encoder& encoder, const SAP& path);
// "ServiceInfo" Cat=".." with CatVersion, ID, Name, Desc, VendorID,
// VendorVersion, ServicePath, then UserDesc when not empty and the two times
// when not 0.
void WriteServiceInfo(Encoder& encoder, const ServiceInfo& info);
// "ClientInfo" with CatVersion, Name, Desc, VendorID, VendorVersion,
// ServicePath (the client path) and SessionID.
void WriteClientInfo(Encoder& encoder, const ClientInfo& info);

// ---------------------------------------------------------------- body encoders

// Writes the element of a request; a primitive outside 0 to 9 throws
// "Unrecognized Request Type" and writes nothing.
class ZEBRegistrarReqEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit ZEBRegistrarReqEncoder(const RegistrarReq& request) : m_pRequest(&request) {}
    void Encode(Encoder& encoder) override;

private:
    const RegistrarReq* m_pRequest;
};

// Writes the element of a reply; writes nothing for a primitive that is not a
// reply code.
class ZEBRegistrarReplyEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit ZEBRegistrarReplyEncoder(const RegistrarReply& reply) : m_pReply(&reply) {}
    void Encode(Encoder& encoder) override;

private:
    const RegistrarReply* m_pReply;
};

// The record must outlive the encoder.
std::unique_ptr<ZEBRegistrarReqEncoder> CreateRegistrarReqEncoder(const RegistrarReq& request);
std::unique_ptr<ZEBRegistrarReplyEncoder> CreateRegistrarReplyEncoder(const RegistrarReply& reply);

// ---------------------------------------------------------------- log dumps
// Written only while ZEB_COMM_REG_ED is on: one entry, then continuation lines.

void DumpRegistrarRequest(const RegistrarReq& request);
void DumpRegistrarReply(const RegistrarReply& reply);
// Continuation lines only.
void DumpServiceInfo(const ServiceInfo& info);
void DumpClientInfo(const ClientInfo& info);
void DumpServiceCategory(int16_t code, const char* prefix);
void DumpRegError(int16_t code);
void DumpLookupError(int16_t code);

} // namespace ZEBRegistrarED

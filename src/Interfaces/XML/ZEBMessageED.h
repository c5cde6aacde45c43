// Bus envelope codec: every message on the bus is one XML document
//
//   <Envelope>
//     <Header><Common Cat=".." Major=".." Minor=".." Subminor=".."/>[protocol header element]</Header>
//     <Body>[<Fault><faultcode/><faultstring/>[<Detail>..</Detail>]</Fault>][protocol body element]</Body>
//   </Envelope>
//
// EncodeMessage writes it into a caller's buffer, with the protocol body
// written by a body encoder; DecodeMessage reads it into a HeaderInfo record
// and hands the protocol header, the fault detail and the body on as raw XML
// spans into the input. The process-wide fault-code registry gives the texts of
// protocol-specific fault codes in both directions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zebutil/QvExtensions.h"

namespace ZEBMessageED {

// Categories (the Cat attribute).
constexpr int16_t CategoryRegistrar = 1;
constexpr int16_t CategoryManagement = 2;
constexpr int16_t CategoryGDA = 3;
constexpr int16_t CategoryHSDA = 4;
constexpr int16_t CategoryTSDA = 5;
constexpr int16_t CategoryGES = 6;

// Built-in fault codes (the faultcode element); any other code is protocol-specific.
constexpr int16_t FaultReceiver = 1;
constexpr int16_t FaultSender = 2;
constexpr int16_t FaultMismatch = 3;
constexpr int16_t FaultMisunderstood = 4;

// Size in bytes of every sender's first encode buffer.
constexpr int32_t InitialEncodeBufferSize = 150000;
// The data clients' send buffer grows by this much after a failed encode while
// the grown size stays within MaxEncodeBufferSize (sizes 150000 ... 4150000).
constexpr int32_t EncodeBufferGrowth = 100000;
constexpr int32_t MaxEncodeBufferSize = 0x3FFFFF;

// The envelope record. The three spans are never owned: for an encode they
// belong to the sender; after a decode they point into the decoded input and
// live as long as it.
struct HeaderInfo {
    int16_t category = 0;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    int32_t subminorVersion = 0;
    int32_t headerLength = 0;
    const char* header = nullptr; // protocol-dependent header element, raw XML
    bool fault = false;
    int16_t faultCode = 0; // meaningful only when fault is set
    std::string faultString;
    int32_t detailLength = 0;
    const char* detail = nullptr; // content of the fault's Detail element, raw XML
    int32_t bodyLength = 0;
    const char* body = nullptr; // protocol body element, raw XML
};

// Texts of a category: the envelope text (null outside 1-6) and the log text
// ("Unknown" outside 1-6).
const char* CategoryText(int16_t category);
const char* CategoryLogText(int16_t category);
// Texts of a fault code: the envelope text of a built-in code (null for any
// other) and the log text ("Protocol-specific" for any other).
const char* FaultCodeText(int16_t code);
const char* FaultCodeLogText(int16_t code);

// ---------------------------------------------------------------- fault-code registry
struct UserFaultCode {
    std::string name; // the text used in the envelope
    int16_t code = 0;

    bool operator==(const UserFaultCode& other) const { return name == other.name && code == other.code; }
};

// Adds the entry unless an equal one is present. Entries are never removed.
void RegisterUserFaultCode(const UserFaultCode& entry);
void RegisterUserFaultCodes(const std::vector<UserFaultCode>& entries);
// The first entry with that code or name.
std::optional<UserFaultCode> FindUserFaultCodeByCode(int16_t code);
std::optional<UserFaultCode> FindUserFaultCodeByName(const std::string& name);
// All entries in registration order.
std::vector<UserFaultCode> GetUserFaultCodes();

// ---------------------------------------------------------------- encoding
// Writes the protocol body at the current position inside Body.
class ZEBBodyEncoder {
public:
    virtual ~ZEBBodyEncoder() = default;
    virtual void Encode(TAVREL::QvExtensions::Encoder& encoder) = 0;
};

// The envelope encoder. Its own body encoder writes the record's body text as
// escaped character data.
class ZEBMessageEncoder : public TAVREL::QvExtensions::BufferEncoder, public ZEBBodyEncoder {
public:
    ZEBMessageEncoder(const HeaderInfo& header, char* buffer, int32_t size, ZEBBodyEncoder* bodyEncoder = nullptr);

    void Encode(TAVREL::QvExtensions::Encoder& encoder) override;
    // Writes the whole envelope and closes the encoder; throws runtime errors
    // (EncoderError, or what the body encoder throws).
    void EncodeEnvelope();

private:
    const HeaderInfo& m_header;
    ZEBBodyEncoder* m_pBodyEncoder;
};

// True: buffer holds the envelope and length its length in bytes (no
// terminator counted). False: it could not be written (buffer too small,
// category outside 1-6, an unregistered fault code, a runtime error of the
// body encoder); length is untouched. Logs nothing.
bool EncodeMessage(const HeaderInfo& header, char* buffer, int32_t bufferSize, int32_t& length,
                   ZEBBodyEncoder* bodyEncoder = nullptr);

// ---------------------------------------------------------------- decoding
class CatAttr : public TAVREL::QvExtensions::EnumAttribute<int16_t> {
public:
    CatAttr();
    bool Store(const int16_t& value) override;
};

class MajorVerAttr : public TAVREL::QvExtensions::TypedAttribute<int32_t> {
public:
    MajorVerAttr() : TypedAttribute("Major", false) {}
    bool Store(const int32_t& value) override;
};

class MinorVerAttr : public TAVREL::QvExtensions::TypedAttribute<int32_t> {
public:
    MinorVerAttr() : TypedAttribute("Minor", false) {}
    bool Store(const int32_t& value) override;
};

class SubminorVerAttr : public TAVREL::QvExtensions::TypedAttribute<int32_t> {
public:
    SubminorVerAttr() : TypedAttribute("Subminor", false) {}
    bool Store(const int32_t& value) override;
};

// Common; an undeclared element after it is kept as the header text.
class CommonHeaderElem : public TAVREL::QvExtensions::Element {
public:
    CommonHeaderElem();
    bool OnUnknownEnd(const char* tag) override;

private:
    CatAttr m_cat;
    MajorVerAttr m_major;
    MinorVerAttr m_minor;
    SubminorVerAttr m_subminor;
};

class HeaderElem : public TAVREL::QvExtensions::Element {
public:
    HeaderElem();

private:
    CommonHeaderElem m_common;
};

class FaultCodeElem : public TAVREL::QvExtensions::EnumElement<int16_t> {
public:
    FaultCodeElem(); // the built-in texts, then every registry entry in order
    bool Store(const int16_t& value) override;
};

class FaultStringElem : public TAVREL::QvExtensions::TypedElement<std::string> {
public:
    FaultStringElem() : TypedElement("faultstring", true) {}
    bool Store(const std::string& value) override;
};

// Detail, captured raw.
class FaultDetailElem : public TAVREL::QvExtensions::Element {
public:
    FaultDetailElem();
    bool OnEnd() override;
    bool OnUnknownEnd(const char* tag) override;
};

class FaultElem : public TAVREL::QvExtensions::Element {
public:
    FaultElem();
    bool OnStart() override;
    bool OnUnknownEnd(const char* tag) override;

private:
    FaultCodeElem m_code;
    FaultStringElem m_string;
    FaultDetailElem m_detail;
};

// Body; an undeclared element in it is kept as the body.
class BodyElem : public TAVREL::QvExtensions::Element {
public:
    BodyElem();
    bool OnUnknownEnd(const char* tag) override;

private:
    FaultElem m_fault;
};

class EnvElem : public TAVREL::QvExtensions::Element {
public:
    EnvElem();

private:
    HeaderElem m_header;
    BodyElem m_body;
};

// Decodes one envelope into the record it was made for.
class ZEBMessageDecoder : public TAVREL::QvExtensions::ParseTree {
public:
    // Sets every field of the record but the fault code to its empty value
    // and binds the element tree to it.
    ZEBMessageDecoder(const char* data, int32_t length, HeaderInfo& header);
    bool Decode();

protected:
    const char* m_pData;
    int32_t m_length;
    HeaderInfo& m_header;
    EnvElem m_env;
};

// True when data holds an envelope; the record then describes it (the record
// may be partly filled on false). Logs nothing itself.
bool DecodeMessage(const char* data, int32_t length, HeaderInfo& header);

// Writes the record to the main log as continuation lines. Callers test their
// protocol's message-dump bit first.
void LogMessageEnvelope(const HeaderInfo& header);

// ---------------------------------------------------------------- the data clients' send buffer
// One per data client object, used by one thread at a time. Allocated at
// InitialEncodeBufferSize on the first encode and kept, with its size, between
// encodes; a message that does not fit makes it grow and the encode start over.
class EncodeBuffer {
public:
    // Writes the message into (buffer, size) and returns its length, or throws
    // ZEB::GeneralError when it does not fit.
    using EncodeFunction = std::function<int32_t(char* buffer, int32_t size)>;

    // Runs encode until it succeeds. After a ZEB::GeneralError the buffer grows
    // by EncodeBufferGrowth and encode runs again from the start; when the
    // next size would pass MaxEncodeBufferSize, giveUp runs (the caller logs)
    // and the error passes on. Other exceptions pass on at once.
    int32_t Encode(const EncodeFunction& encode, const std::function<void()>& giveUp = {});
    // The same for an envelope: EncodeMessage, whose failure is the
    // ZEB::GeneralError "Encode Error: message too big".
    int32_t Encode(const HeaderInfo& header, ZEBBodyEncoder* bodyEncoder, const std::function<void()>& giveUp = {});

    char* Data() { return m_buffer.get(); }
    int32_t Size() const { return m_size; }

private:
    std::unique_ptr<char[]> m_buffer;
    int32_t m_size = 0;
};

// The text of the data clients' encode failure.
extern const char* const EncodeTooBigText; // "Encode Error: message too big"

} // namespace ZEBMessageED

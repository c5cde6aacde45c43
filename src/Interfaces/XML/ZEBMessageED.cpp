// Bus envelope codec.
#include "Interfaces/XML/ZEBMessageED.h"

#include <memory>
#include <stdexcept>

#include "Interfaces/Common/ZEBErrors.h"
#include "runtime/slog.h"
#include "zebutil/SystemObjects.h"

// Passed to slog_xml so the XML dumps in LogMessageEnvelope name this file.
static const char* const thisFileName = __FILE__;

namespace ZEBMessageED {

using TAVREL::QvExtensions::AttributeList;
using TAVREL::QvExtensions::Encoder;
using TAVREL::QvExtensions::EncoderError;

// The text that the lambda in the second EncodeBuffer::Encode throws as a GeneralError when
// EncodeMessage fails. The first EncodeBuffer::Encode catches that error and retries with a bigger
// buffer.
const char* const EncodeTooBigText = "Encode Error: message too big";

namespace {

// Indexed by category minus 1: 1 is "registrar", 2 is "management", and so on up to 6, "ges".
// CatAttr registers these same words, so the envelope encoder and decoder agree.
const char* const categoryTexts[] = {"registrar", "management", "gda", "hsda", "tsda", "ges"};
const char* const categoryLogTexts[] = {"Registrar", "Management", "GDA", "HSDA", "TSDA", "GES"};
// Indexed by fault code minus 1, for codes 1 to 4. Any other code must come from the user
// fault-code registry.
const char* const faultTexts[] = {"receiver", "sender", "mismatch", "misunderstood"};
const char* const faultLogTexts[] = {"Receiver", "Sender", "Version Mismatch", "Message not understood"};

// The process-wide fault-code registry: made empty when the library loads,
// never cleared.
struct Registry {
    // Guards entries. Every registry function below holds it for its whole access.
    TAVREL::SystemObjects::Mutex mutex;
    std::vector<UserFaultCode> entries;
};

// Never destroyed: listener threads may still decode while the library's
// statics go at its unload.
Registry& registry()
{
    // release() hands the object to a raw pointer that is never deleted. The function-local static
    // is initialised only once, even when several threads make the first call together.
    static Registry* const r = std::make_unique<Registry>().release();
    return *r;
}

// Valid only while the element's binding is the HeaderInfo that ZEBMessageDecoder passed to Bind.
HeaderInfo& Record(void* binding)
{
    return *static_cast<HeaderInfo*>(binding);
}

} // namespace

const char* CategoryText(int16_t category)
{
    // Returning nullptr outside 1 to 6 lets EncodeEnvelope detect an unknown category; for
    // example, 7 gives nullptr.
    return category >= 1 && category <= 6 ? categoryTexts[category - 1] : nullptr;
}

const char* CategoryLogText(int16_t category)
{
    // The log variant is never null: 0 or 7 print "Unknown".
    return category >= 1 && category <= 6 ? categoryLogTexts[category - 1] : "Unknown";
}

const char* FaultCodeText(int16_t code)
{
    // Returning nullptr outside 1 to 4 sends EncodeEnvelope on to the registry.
    return code >= 1 && code <= 4 ? faultTexts[code - 1] : nullptr;
}

const char* FaultCodeLogText(int16_t code)
{
    // Any other code, whether registered or not, logs as "Protocol-specific".
    return code >= 1 && code <= 4 ? faultLogTexts[code - 1] : "Protocol-specific";
}

// ================================================================ registry

void RegisterUserFaultCode(const UserFaultCode& entry)
{
    Registry& r = registry();
    TAVREL::SystemObjects::Lock lock(r.mutex);
    // Only an entry equal as a whole is skipped. The same code under another name is still added,
    // and a lookup by code then returns the earlier entry.
    for (const UserFaultCode& e : r.entries) {
        if (e == entry)
            return;
    }
    r.entries.push_back(entry);
}

void RegisterUserFaultCodes(const std::vector<UserFaultCode>& entries)
{
    // Each entry takes the lock on its own, so another thread can see only part of the batch.
    for (const UserFaultCode& e : entries)
        RegisterUserFaultCode(e);
}

std::optional<UserFaultCode> FindUserFaultCodeByCode(int16_t code)
{
    Registry& r = registry();
    TAVREL::SystemObjects::Lock lock(r.mutex);
    for (const UserFaultCode& e : r.entries) {
        // A linear scan where the first match wins; the entry is copied into the optional while
        // the lock is still held.
        if (e.code == code)
            return e;
    }
    return std::nullopt;
}

std::optional<UserFaultCode> FindUserFaultCodeByName(const std::string& name)
{
    Registry& r = registry();
    TAVREL::SystemObjects::Lock lock(r.mutex);
    for (const UserFaultCode& e : r.entries) {
        if (e.name == name)
            return e;
    }
    return std::nullopt;
}

std::vector<UserFaultCode> GetUserFaultCodes()
{
    Registry& r = registry();
    TAVREL::SystemObjects::Lock lock(r.mutex);
    // Returns a copy, so the caller can iterate over it without holding the lock.
    return r.entries;
}

// ================================================================ encoding

ZEBMessageEncoder::ZEBMessageEncoder(const HeaderInfo& header, char* buffer, int32_t size, ZEBBodyEncoder* bodyEncoder)
    : BufferEncoder(buffer, size), m_header(header), m_pBodyEncoder(bodyEncoder != nullptr ? bodyEncoder : this)
{
}

// Used as the body encoder when none was given. It copies the stored body text into the output
// unchanged and writes nothing when body is null.
void ZEBMessageEncoder::Encode(Encoder& encoder)
{
    if (m_header.body != nullptr)
        encoder.WriteText(m_header.body, m_header.bodyLength, false);
}

void ZEBMessageEncoder::EncodeEnvelope()
{
    // The element order is fixed: Header holds Common and any protocol header, then Body holds an
    // optional Fault followed by the body encoder's output.
    StartElement("Envelope");

    StartElement("Header");
    const char* cat = CategoryText(m_header.category);
    // This throws after Envelope and Header are already open; EncodeMessage then closes the
    // encoder and reports failure.
    if (cat == nullptr)
        throw EncoderError("User Encode Error", QV_ENC_ERROR);
    EmptyElement("Common", AttributeList{{"Cat", cat},
                                         {"Major", m_header.majorVersion},
                                         {"Minor", m_header.minorVersion},
                                         {"Subminor", m_header.subminorVersion}});
    if (m_header.header != nullptr)
        WriteText(m_header.header, m_header.headerLength, true);
    EndElement();

    StartElement("Body");
    if (m_header.fault) {
        StartElement("Fault");
        std::string codeText;
        // Built-in texts win: code 2 writes "sender" even if 2 was also registered. A code outside
        // 1 to 4 is looked up in the registry, and an unregistered code throws.
        if (const char* builtIn = FaultCodeText(m_header.faultCode)) {
            codeText = builtIn;
        } else if (auto entry = FindUserFaultCodeByCode(m_header.faultCode)) {
            codeText = entry->name;
        } else {
            throw EncoderError("User Encode Error", QV_ENC_ERROR);
        }
        WriteElement("faultcode", codeText);
        WriteElement("faultstring", m_header.faultString);
        // Detail is written only when its text pointer is set.
        if (m_header.detail != nullptr) {
            StartElement("Detail");
            WriteText(m_header.detail, m_header.detailLength, true);
            EndElement();
        }
        EndElement();
    }
    // The body goes after any Fault, still inside Body.
    m_pBodyEncoder->Encode(*this);
    EndElement();

    EndElement();
    // Reached only on success; on the failure path, EncodeMessage closes the encoder instead.
    Close();
}

bool EncodeMessage(const HeaderInfo& header, char* buffer, int32_t bufferSize, int32_t& length,
                   ZEBBodyEncoder* bodyEncoder)
{
    // The outer try covers constructing the encoder, and the inner one covers writing the
    // envelope.
    try {
        ZEBMessageEncoder encoder(header, buffer, bufferSize, bodyEncoder);
        try {
            encoder.EncodeEnvelope();
        } catch (const std::runtime_error&) {
            // Closes the partly written output before reporting failure; length is left untouched.
            encoder.Close();
            return false;
        }
        // length is written only on success.
        length = encoder.GetLength();
        return true;
    } catch (const std::runtime_error&) {
        return false; // no control block could be made
    }
}

// ================================================================ decoding

CatAttr::CatAttr() : EnumAttribute("Cat", false)
{
    // Registers categories 1 to 6 under the texts from CategoryText, so "management" decodes to 2.
    for (int16_t c = 1; c <= 6; ++c)
        AddEnum(CategoryText(c), c);
}

bool CatAttr::Store(const int16_t& value)
{
    // Writes straight into the bound HeaderInfo.
    Record(GetBinding()).category = value;
    return true;
}

bool MajorVerAttr::Store(const int32_t& value)
{
    Record(GetBinding()).majorVersion = value;
    return true;
}

bool MinorVerAttr::Store(const int32_t& value)
{
    Record(GetBinding()).minorVersion = value;
    return true;
}

bool SubminorVerAttr::Store(const int32_t& value)
{
    Record(GetBinding()).subminorVersion = value;
    return true;
}

CommonHeaderElem::CommonHeaderElem() : Element("Common", true)
{
    AddAttribute(&m_cat);
    AddAttribute(&m_major);
    AddAttribute(&m_minor);
    AddAttribute(&m_subminor);
}

bool CommonHeaderElem::OnUnknownEnd(const char*)
{
    HeaderInfo& h = Record(GetBinding());
    // Stores the contents the tree does not know, next to Common, into header and headerLength.
    GetUnparsedContents(h.header, h.headerLength);
    return true;
}

HeaderElem::HeaderElem() : Element("Header", true)
{
    AddSubElement(&m_common);
}

FaultCodeElem::FaultCodeElem() : EnumElement("faultcode", true)
{
    // Built-in codes are registered first, then a snapshot of the registry taken now. A code
    // registered after this decoder is built is not accepted by it.
    for (int16_t c = 1; c <= 4; ++c)
        AddEnum(FaultCodeText(c), c);
    // A text registered under several codes (or equal to a built-in text)
    // decodes to its first code, as FindUserFaultCodeByName finds it.
    for (const UserFaultCode& e : GetUserFaultCodes()) {
        if (!HasEnum(e.name))
            AddEnum(e.name, e.code);
    }
}

bool FaultCodeElem::Store(const int16_t& value)
{
    Record(GetBinding()).faultCode = value;
    return true;
}

bool FaultStringElem::Store(const std::string& value)
{
    Record(GetBinding()).faultString = value;
    return true;
}

FaultDetailElem::FaultDetailElem() : Element("Detail", false)
{
    // Raw capture keeps the inner text of Detail, which OnEnd then stores into detail and
    // detailLength.
    SetRawCapture(true);
}

bool FaultDetailElem::OnEnd()
{
    HeaderInfo& h = Record(GetBinding());
    GetRawContents(h.detail, h.detailLength);
    return true;
}

bool FaultDetailElem::OnUnknownEnd(const char*)
{
    HeaderInfo& h = Record(GetBinding());
    // Unknown content under Detail, Fault or Body all ends up stored as the body text.
    GetUnparsedContents(h.body, h.bodyLength);
    return true;
}

FaultElem::FaultElem() : Element("Fault", false)
{
    AddSubElement(&m_code);
    AddSubElement(&m_string);
    AddSubElement(&m_detail);
}

bool FaultElem::OnStart()
{
    // The decoder constructor clears fault first, so fault is true only when a Fault element
    // appeared.
    Record(GetBinding()).fault = true;
    return true;
}

bool FaultElem::OnUnknownEnd(const char*)
{
    HeaderInfo& h = Record(GetBinding());
    GetUnparsedContents(h.body, h.bodyLength);
    return true;
}

BodyElem::BodyElem() : Element("Body", true)
{
    // Fault is the only child Body knows; anything else is captured as protocol body by
    // OnUnknownEnd.
    AddSubElement(&m_fault);
}

bool BodyElem::OnUnknownEnd(const char*)
{
    HeaderInfo& h = Record(GetBinding());
    GetUnparsedContents(h.body, h.bodyLength);
    return true;
}

EnvElem::EnvElem() : Element("Envelope", true)
{
    AddSubElement(&m_header);
    AddSubElement(&m_body);
}

ZEBMessageDecoder::ZEBMessageDecoder(const char* data, int32_t length, HeaderInfo& header)
    : ParseTree(&m_env), m_pData(data), m_length(length), m_header(header)
{
    // Resets the output fields before parsing, so parts that never appear read as zero, false or
    // null.
    header.category = 0;
    header.majorVersion = 0;
    header.minorVersion = 0;
    header.subminorVersion = 0;
    header.headerLength = 0;
    header.header = nullptr;
    header.fault = false;
    header.faultString.clear();
    header.detailLength = 0;
    header.detail = nullptr;
    header.bodyLength = 0;
    header.body = nullptr;
    // Binds the record after resetting it. Every Store and OnUnknownEnd above writes into this
    // record through Record.
    Bind(&header);
}

bool ZEBMessageDecoder::Decode()
{
    return Parse(m_pData, m_length, true);
}

bool DecodeMessage(const char* data, int32_t length, HeaderInfo& header)
{
    // The decoder is local to this call; the results live only in header.
    ZEBMessageDecoder decoder(data, length, header);
    return decoder.Decode();
}

// ================================================================ dump

void LogMessageEnvelope(const HeaderInfo& h)
{
    // Unlike the session-management dumps, this logs without checking any mask.
    log_ctrl* lc = sLogCtrl;
    slogc(lc, "Message Envelope:");
    slogc(lc, "  Header:");
    slogc(lc, "    Common:");
    slogc(lc, "      Category = %s", CategoryLogText(h.category));
    slogc(lc, "      Version = %d.%d.%d", static_cast<int>(h.majorVersion), static_cast<int>(h.minorVersion),
          static_cast<int>(h.subminorVersion));
    // The protocol header is dumped as XML only when both its length and its pointer are set.
    if (h.headerLength != 0 && h.header != nullptr) {
        slogc(lc, "    Protocol-dependent info");
        slog_xml(lc, SLOGXML, thisFileName, __LINE__, h.headerLength, h.header);
    } else {
        slogc(lc, "    Protocol-dependent info: Not Present");
    }
    slogc(lc, "  Body:");
    if (h.fault) {
        slogc(lc, "    Fault: %s", h.faultString.c_str());
        slogc(lc, "      Code = %s", FaultCodeLogText(h.faultCode));
        slogc(lc, "      String: %s", h.faultString.c_str());
        if (h.detailLength != 0 && h.detail != nullptr) {
            slogc(lc, "      Detail:");
            slog_xml(lc, SLOGXML, thisFileName, __LINE__, h.detailLength, h.detail);
        }
    } else {
        slogc(lc, "    Fault: Not Present");
    }
    if (h.bodyLength != 0 && h.body != nullptr) {
        slogc(lc, "    Protocol-dependent data:");
        slog_xml(lc, SLOGXML, thisFileName, __LINE__, h.bodyLength, h.body);
    }
}

// ================================================================ send buffer

int32_t EncodeBuffer::Encode(const EncodeFunction& encode, const std::function<void()>& giveUp)
{
    // The buffer is allocated on first use, then kept along with its size for later calls. A
    // message that once forced growth therefore makes later encodes start at the larger size.
    if (m_buffer == nullptr) {
        m_buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(InitialEncodeBufferSize));
        m_size = InitialEncodeBufferSize;
    }
    for (;;) {
        try {
            // On success, the encoded length is returned straight away.
            return encode(m_buffer.get(), m_size);
        } catch (const ZEB::GeneralError&) {
            // Written as a subtraction so that m_size plus the growth cannot overflow. If the
            // initial size were 8, the growth 4 and the maximum 16, tries would run at 8, 12 and
            // 16; a failure at 16 gives 0 < 4, so the error is rethrown.
            if (MaxEncodeBufferSize - m_size < EncodeBufferGrowth) {
                // giveUp runs only when it is set, just before the error propagates.
                if (giveUp)
                    giveUp();
                throw;
            }
        }
        // The old buffer goes first, so the peak stays at one buffer.
        const int32_t newSize = m_size + EncodeBufferGrowth;
        m_buffer.reset();
        // m_size is zeroed together with the buffer. If the new allocation then throws, the object
        // holds no buffer, and the next call starts again from the initial size.
        m_size = 0;
        m_buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(newSize));
        m_size = newSize;
    }
}

int32_t EncodeBuffer::Encode(const HeaderInfo& header, ZEBBodyEncoder* bodyEncoder, const std::function<void()>& giveUp)
{
    return Encode(
        [&](char* buffer, int32_t size) {
            int32_t length = 0;
            // Any failure of EncodeMessage becomes a GeneralError, so the loop in the other
            // overload retries with a larger buffer.
            if (!EncodeMessage(header, buffer, size, length, bodyEncoder))
                throw ZEB::GeneralError(EncodeTooBigText);
            return length;
        },
        giveUp);
}

} // namespace ZEBMessageED

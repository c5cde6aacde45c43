// Element framework: the encoder classes, writing elements and attributes
// into a buffer or an indented file.
#include "zebutil/QvExtensions.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/slog.h"

// Wraps an encode control block, made by qv_start_encode on a caller's buffer or by
// qv_start_encode_file on a path, in classes that report failures as an EncoderError. Each write
// checks that the block is open, then checks names and attributes against the writer's limits
// through PrepareElement, which fills m_attrs. It then runs one qv_wr_* call through Run, which
// turns an error code left on the block into an exception. AttributeValue turns typed values into
// attribute text when it is built. Close ends the encode; BufferEncoder keeps the byte count
// written, and FileEncoder reports a failed final flush.
static const char* const thisFileName = __FILE__;

namespace TAVREL {
namespace QvExtensions {

// ============================================================== AttributeValue

namespace {

// Formats with %g: six significant digits, switching to exponent form for very large or very small
// values. For example, 3.14159265 gives "3.14159" and 1e20 gives "1e+20", so 64 bytes holds any
// such text.
std::string GeneralFormat(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

} // namespace

// The float is widened to double and formatted the same way. The six digits of %g round away the
// widening, so 0.1f, which becomes 0.100000001490116, is written as "0.1".
AttributeValue::AttributeValue(float value) : m_value(GeneralFormat(static_cast<double>(value))) {}

AttributeValue::AttributeValue(double value) : m_value(GeneralFormat(value)) {}

AttributeValue::AttributeValue(const qv_date_time& value)
{
    // The buffer is far larger than QV_XML_TIME_MIN_BUF, so a failure can only come from the value
    // itself, not from the space given.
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
    // A record that format_tm rejects becomes an empty attribute value rather than an error,
    // unlike the qv_date_time constructor above.
    if (format_tm(&value, buf, sizeof buf) != 0)
        buf[0] = '\0';
    m_value = buf;
}

// ============================================================== Encoder

Encoder::~Encoder()
{
    // Ends a still open encode without looking at its result. A FileEncoder that must learn of a
    // failed final flush calls its own Close first, which leaves the block null so that this does
    // nothing.
    if (m_pEncCtrl != nullptr) {
        qv_end_encode(m_pEncCtrl);
        m_pEncCtrl = nullptr;
    }
}

void Encoder::Close()
{
    // A closed encoder returns at once, so Close may be called more than once and again from a
    // destructor.
    if (m_pEncCtrl == nullptr)
        return;
    qv_end_encode(m_pEncCtrl);
    m_pEncCtrl = nullptr;
}

void Encoder::CheckError()
{
    // errCode is not cleared here, so once the block holds an error, each later Run throws it
    // again.
    if (m_pEncCtrl != nullptr && m_pEncCtrl->errCode != 0)
        throw EncoderError(m_pEncCtrl->errCode);
}

void Encoder::CheckCtrl()
{
    // Every write calls this before touching the block, so a write after Close throws QV_ENC_ERROR
    // instead of following a null pointer.
    if (!GS_ASSERT_TEXT(m_pEncCtrl != nullptr, "m_pEncCtrl"))
        throw EncoderError(QV_ENC_ERROR);
}

namespace {

// A value beyond the writer's limits comes from data as often as from the
// program: the write fails with an EncoderError and the program goes on.
[[noreturn]] void LimitError(const char* what, const std::string& name, size_t size)
{
    // The name is logged to at most 100 characters, so an overlong name does not flood the log.
    if (QvLogMask & QV_LOG_ERR_MASK)
        slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "XML encode error: %s (%zu) for '%.100s'", what, size,
             name.c_str());
    throw EncoderError(QV_ENC_ERROR);
}

} // namespace

// Validates everything before anything is written, so a limit error leaves the output as it was.
// Returns the number of m_attrs entries filled. Those entries point into the strings held by
// attributes, so the list must stay unchanged until the write that reads m_attrs has returned,
// which each caller ensures by using it within the same call.
int Encoder::PrepareElement(const std::string& name, const AttributeList* attributes)
{
    CheckCtrl();
    if (name.size() > QV_MAX_TAG_LEN)
        LimitError("element name too long", name, name.size());
    // With no list, only the element name is checked and zero entries are returned.
    if (attributes == nullptr)
        return 0;
    // Checked before the loop, so count, the index into m_attrs, never passes QV_MAX_ATTRIB.
    if (attributes->size() > static_cast<size_t>(QV_MAX_ATTRIB))
        LimitError("too many attributes", name, attributes->size());
    int count = 0;
    for (const auto& attr : *attributes) {
        // Names are measured as given; only values are also measured in their escaped form below.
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
        // The stored pointer refers to the attribute's own value string, so it stays valid only
        // while that attribute is unchanged.
        m_attrs[count].value = attr.second.GetValue().c_str();
        ++count;
    }
    return count;
}

// The raw flag is on for this one write only. It is cleared before CheckError, so a throw never
// leaves later writes raw.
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
    // The last flag is false here and true in EmptyElement; the two calls differ only in that
    // flag.
    Run(false, [&] { qv_write_element(m_pEncCtrl, name.c_str(), 0, nullptr, false, false); });
}

void Encoder::StartElement(const std::string& name, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    Run(false, [&] { qv_write_element(m_pEncCtrl, name.c_str(), n, m_attrs, false, false); });
}

void Encoder::EndElement()
{
    // EndElement takes no name, so only the open check runs before the write.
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
    // The length is passed as int32_t, so longer text is refused here rather than cut short by the
    // cast; 2147483648 characters would otherwise wrap to a negative length.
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
    // Only the seconds member of Time64 is written.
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
    // CheckCtrl runs first so that a closed encoder is reported as such before the length error.
    // Text within the limit gets its open check from the PrepareElement of the overload it
    // delegates to.
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        CheckCtrl();
        LimitError("text too long", name, text.size());
    }
    WriteElement(name, text.data(), static_cast<int32_t>(text.size()), raw, attributes);
}

void Encoder::WriteElement(const std::string& name, const char* text, bool raw, const AttributeList& attributes)
{
    int n = PrepareElement(name, &attributes);
    // text is passed as a C string, so it must be null-terminated; no length is checked here.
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
    // Open throws when the block cannot be made, so a constructed BufferEncoder always starts
    // open.
    Open(buffer, size);
}

BufferEncoder::~BufferEncoder()
{
    // Records the written length before the base destructor runs. Close leaves the block null, so
    // the base destructor then does nothing.
    BufferEncoder::Close();
}

void BufferEncoder::Open(char* buffer, int32_t size)
{
    m_pBuffer = buffer;
    // m_length stays 0 until Close counts the bytes.
    m_length = 0;
    m_pEncCtrl = qv_start_encode(buffer, size);
    if (m_pEncCtrl == nullptr)
        throw EncoderError(QV_ENC_ERROR);
}

void BufferEncoder::Close()
{
    if (m_pEncCtrl == nullptr)
        return;
    // The bytes written are the write pointer's distance from the buffer start, read before
    // Encoder::Close ends the encode and nulls the block. For example, a start at 1000 and a write
    // pointer at 1042 give 42.
    m_length = static_cast<int32_t>(m_pEncCtrl->wrPtr - m_pEncCtrl->bufStart);
    Encoder::Close();
}

void BufferEncoder::Reset(char* buffer, int32_t size)
{
    // Close records the old buffer's length, but Open then sets it back to 0, so that length is
    // not available after Reset.
    Close();
    Open(buffer, size);
}

// ============================================================== FileEncoder

FileEncoder::FileEncoder(const std::string& path)
{
    Open(path);
}

// The base destructor ends any open encode without throwing, so a failed final flush goes
// unreported unless Close was called beforehand.
FileEncoder::~FileEncoder() = default;

void FileEncoder::Close()
{
    if (m_pEncCtrl == nullptr)
        return;
    // Buffered output reaches the file only now: a failure here is a lost
    // write that no earlier call has reported.
    const bool hadError = m_pEncCtrl->errCode != 0;
    const int32_t rc = qv_end_encode(m_pEncCtrl);
    // The block is dropped before any throw, so the encoder ends up closed either way and the
    // destructor will not end it a second time.
    m_pEncCtrl = nullptr;
    // An error already on the block was thrown by the Run of the write that set it. Only a failure
    // first seen when ending the encode is thrown here.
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
    // If Close throws, Open is never reached and the encoder stays closed.
    Close();
    Open(path);
}

} // namespace QvExtensions
} // namespace TAVREL

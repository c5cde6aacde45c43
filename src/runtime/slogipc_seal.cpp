// The log-viewer channel: the seal of sealed frames (CRC-32 and XTEA over the
// block's key table) and the byte-order helpers of the frame header.
#include "runtime/slogipc.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/net.h"
#include "runtime/glbsem.h"
#include "runtime/logcfgx.h"
#include "runtime/mem_chks.h"
#include "runtime/sev.h"
#include "runtime/slogfil.h"
#include "runtime/slogipc_internal.h"
#include "runtime/stime.h"
#include "runtime/time_str.h"

namespace slogipc_internal {

// Builds and checks the seal that follows the 12-byte header of a sealed frame: seven big-endian
// words holding the header's CRC-32, the send time in seconds, the key index, two check words, and
// those two check words XTEA-encrypted under the chosen key. write_seal picks keys in turn through
// the connection's nextKey, and verify_seal undoes each step. Both re-parse the block's key text
// on every call through load_keys, so a changed key list takes effect on the next frame. The
// byte-order helpers lay out the header and seal words.
void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t get_be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// ---------------------------------------------------------------- seal
struct CrcTable {
    uint32_t v[256];
    // Built at compile time from the reflected polynomial, so each entry is the CRC of one byte
    // value and slogipc_crc32 can consume a byte per table lookup.
    constexpr CrcTable() : v()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
constexpr CrcTable crcTable;

constexpr uint32_t XTEA_DELTA = 0x9E3779B9u;
constexpr int XTEA_CYCLES = 32;

// Encrypts the 64-bit block v0:v1 in place under the 128-bit key, in 32 cycles of two rounds each.
void xtea_encode(const uint32_t key[4], uint32_t& v0, uint32_t& v1)
{
    uint32_t sum = 0;
    for (int i = 0; i < XTEA_CYCLES; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += XTEA_DELTA;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
}

void xtea_decode(const uint32_t key[4], uint32_t& v0, uint32_t& v1)
{
    // Starts from the sum that encoding ends with (the delta times 32, wrapped to 32 bits) and
    // runs the rounds in reverse, so it exactly inverts xtea_encode.
    uint32_t sum = XTEA_DELTA * static_cast<uint32_t>(XTEA_CYCLES);
    for (int i = 0; i < XTEA_CYCLES; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= XTEA_DELTA;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
}

// The two check words of the seal's first three words: bytes of each word
// last to first, then in their order.
void check_words(uint32_t crc, uint32_t time, uint32_t keyIndex, uint32_t& reversed, uint32_t& ordered)
{
    uint8_t b[12];
    put_le32(b, crc);
    put_le32(b + 4, time);
    put_le32(b + 8, keyIndex);
    // The same three words are checksummed twice with different byte orders. For example, a crc of
    // 0x11223344 is fed as 44 33 22 11 here and as 11 22 33 44 below.
    reversed = slogipc_crc32(b, sizeof b);
    put_be32(b, crc);
    put_be32(b + 4, time);
    put_be32(b + 8, keyIndex);
    ordered = slogipc_crc32(b, sizeof b);
}

// The block's key table; false when there is no usable table.
bool load_keys(const log_ctrl* lc, KeyTable& table)
{
    table.count = 0;
    return slogipc_parse_keys(lc->ipcSealKeys, table.keys, SLOGIPC_MAX_KEYS, &table.count) && table.count > 0;
}

uint32_t now_seconds()
{
    int32_t usec = 0;
    return static_cast<uint32_t>(get_utc_time_now(&usec));
}

// Writes the seal of a sealed frame whose 12 header bytes are in place.
bool write_seal(slogipc_conn* c, uint8_t* frame)
{
    KeyTable table;
    if (!load_keys(c->lc, table))
        return false;
    // The modulo keeps the index inside a table that may have shrunk since the last frame. For
    // example, with 3 keys and nextKey 5, k is 2 and nextKey becomes 0.
    const uint32_t k = c->nextKey % static_cast<uint32_t>(table.count);
    c->nextKey = (k + 1) % static_cast<uint32_t>(table.count);
    // Only the 12 header bytes (magic, type and length) are covered, not the body.
    const uint32_t crc = slogipc_crc32(frame, SLOGIPC_HDR_LEN);
    const uint32_t t = now_seconds();
    uint32_t reversed = 0;
    uint32_t ordered = 0;
    check_words(crc, t, k, reversed, ordered);
    uint8_t* s = frame + SLOGIPC_HDR_LEN;
    put_be32(s, crc);
    put_be32(s + 4, t);
    put_be32(s + 8, k);
    put_be32(s + 12, reversed);
    put_be32(s + 16, ordered);
    // The plain check words are stored first. verify_seal decrypts the last two words and compares
    // them with these.
    xtea_encode(table.keys[k], reversed, ordered);
    put_be32(s + 20, reversed);
    put_be32(s + 24, ordered);
    return true;
}

bool verify_seal(const log_ctrl* lc, const uint8_t* hdr)
{
    KeyTable table;
    if (!load_keys(lc, table))
        return false;
    const uint8_t* s = hdr + SLOGIPC_HDR_LEN;
    const uint32_t crc = get_be32(s);
    const uint32_t t = get_be32(s + 4);
    const uint32_t k = get_be32(s + 8);
    const uint32_t reversed = get_be32(s + 12);
    const uint32_t ordered = get_be32(s + 16);
    uint32_t v0 = get_be32(s + 20);
    uint32_t v1 = get_be32(s + 24);
    // The index comes from the received bytes, so it is checked before it selects a key.
    if (k >= static_cast<uint32_t>(table.count))
        return false;
    xtea_decode(table.keys[k], v0, v1);
    if (v0 != reversed || v1 != ordered)
        return false;
    uint32_t wantReversed = 0;
    uint32_t wantOrdered = 0;
    check_words(crc, t, k, wantReversed, wantOrdered);
    if (wantReversed != reversed || wantOrdered != ordered)
        return false;
    if (crc != slogipc_crc32(hdr, SLOGIPC_HDR_LEN))
        return false;
    // The window is never under one second. For example, with a window of 30 a seal stamped 31
    // seconds before or after now is rejected.
    const int64_t window = lc->ipcSealTimeWindow > 1 ? lc->ipcSealTimeWindow : 1;
    const int64_t diff = static_cast<int64_t>(now_seconds()) - static_cast<int64_t>(t);
    return diff >= -window && diff <= window;
}

} // namespace slogipc_internal

using namespace slogipc_internal;

// ---------------------------------------------------------------- helpers shared with the tests
uint32_t slogipc_crc32(const void* data, size_t len)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // The register starts at all ones and the result is returned without a final inversion.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i)
        c = crcTable.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

bool slogipc_parse_keys(const char* text, uint32_t (*keys)[4], int maxKeys, int* count)
{
    *count = 0;
    // A null text yields no keys and success, but load_keys then reports no usable table because
    // the count is 0.
    if (text == nullptr)
        return true;
    const char* p = text;
    for (;;) {
        // Commas, semicolons and whitespace separate keys, and a run of separators counts as one.
        while (*p == ',' || *p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (*p == '\0')
            return true;
        // A key beyond maxKeys fails the whole parse instead of being ignored.
        if (*count >= maxKeys)
            return false;
        uint32_t key[4] = {};
        for (int i = 0; i < 32; ++i, ++p) {
            const char ch = *p;
            uint32_t v;
            if (ch >= '0' && ch <= '9')
                v = static_cast<uint32_t>(ch - '0');
            else if (ch >= 'a' && ch <= 'f')
                v = static_cast<uint32_t>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F')
                v = static_cast<uint32_t>(ch - 'A' + 10);
            else
                return false;
            // Eight hex digits fill each word, with the first digit most significant. For example,
            // "00000001" followed by 24 more digits sets key[0] to 1.
            key[i / 8] = (key[i / 8] << 4) | v;
        }
        // A key must be exactly 32 digits, so a 33rd hex digit fails here.
        if (*p != '\0' && *p != ',' && *p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return false;
        std::memcpy(keys[*count], key, sizeof key);
        ++*count;
    }
}

// The body of a bus envelope written around a body encoder: the codec tests
// compare it with XML written by hand from the message format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/XML/ZEBMessageED.h"

namespace holtar_test {

// The envelope header of the category, major version 1.
inline ZEBMessageED::HeaderInfo EnvelopeHeader(int16_t category)
{
    ZEBMessageED::HeaderInfo h;
    h.category = category;
    h.majorVersion = 1;
    return h;
}

// Writes an envelope of the category (EnvelopeHeader, a buffer of 100,000
// bytes) around the body and returns the text between <Body> and </Body>. A
// failed write fails the test; without a body element the text says so.
inline std::string EnvelopeBody(int16_t category, ZEBMessageED::ZEBBodyEncoder& body)
{
    ZEBMessageED::HeaderInfo h = EnvelopeHeader(category);
    std::vector<char> buffer(100000);
    int32_t length = 0;
    EXPECT_TRUE(ZEBMessageED::EncodeMessage(h, buffer.data(), static_cast<int32_t>(buffer.size()), length, &body));
    const std::string text(buffer.data(), static_cast<size_t>(length));
    const size_t open = text.find("<Body>");
    const size_t close = text.rfind("</Body>");
    if (open == std::string::npos || close == std::string::npos)
        return "no body in: " + text;
    return text.substr(open + 6, close - open - 6);
}

} // namespace holtar_test

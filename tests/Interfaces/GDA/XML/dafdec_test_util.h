// Decoding texts written by hand from the message format.
#pragma once

#include <memory>
#include <string>

#include "Interfaces/GDA/XML/dafdec.h"
#include "runtime/qv_dec.h"

namespace dafdec_test {

struct MsgFree {
    void operator()(DAF_MSG* m) const { dafFreeMsg(m); }
};
using MsgPtr = std::unique_ptr<DAF_MSG, MsgFree>;

struct Decoded {
    int rc;
    MsgPtr msg;
};

// Decodes an exactly sized copy of the text, so that a read past its end is caught.
inline Decoded decode(const std::string& xml)
{
    std::unique_ptr<char[]> copy(new char[xml.size() + 1]);
    xml.copy(copy.get(), xml.size());
    DAF_MSG* m = nullptr;
    const int rc = dafDecodeMsg(&m, static_cast<int32_t>(xml.size()), copy.get());
    return {rc, MsgPtr(m)};
}

// The identifier group: Cntr (hi, lo), then Frag (hi, lo).
inline std::string ID(const std::string& name, const char* cntrHi, const char* cntrLo, const char* fragHi,
                      const char* fragLo)
{
    return "<" + name + "><Cntr><hi>" + cntrHi + "</hi><lo>" + cntrLo + "</lo></Cntr><Frag><hi>" + fragHi +
           "</hi><lo>" + fragLo + "</lo></Frag></" + name + ">";
}
// A = {cntrLo 1, cntrHi 2, fragLo 3, fragHi 4}, B = {5, 6, 7, 8}.
inline std::string IdA(const std::string& name)
{
    return ID(name, "2", "1", "4", "3");
}
inline std::string IdB(const std::string& name)
{
    return ID(name, "6", "5", "8", "7");
}

inline const std::string Hdr = R"(<Hdr Ver="1.0" Src="gda.server" Dst="client.q" TID="77"/>)";

inline std::string doc(const std::string& body)
{
    return "<ZebDafMsg>" + Hdr + body + "</ZebDafMsg>";
}

// A response element with OpResp holding the result block.
inline std::string resp(const std::string& name, const std::string& rest, const std::string& code = "Success    ",
                        const std::string& error = "")
{
    std::string rslt =
        "<Rslt><Code>" + code + "</Code>" + (error.empty() ? "" : "<Error>" + error + "</Error>") + "</Rslt>";
    return doc("<" + name + R"(><OpResp CliId="11" ReqId="22" ProvId="33">)" + rslt + "</OpResp>" + rest + "</" + name +
               ">");
}

} // namespace dafdec_test

// Parsing an AMQP provider URL (see amqp_url.h).
#include "platform/pyl/amqp_url.h"

#include "platform/pyl/redact.h"

#include <cctype>

namespace pyl::provider::amqp {

namespace {

// Value of one hex digit in either case, or -1 for any other character: '7' gives 7, and both 'B'
// and 'b' give 11.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes each %XX escape into one byte and copies every other character as it is, '+' included;
// out is cleared first. Returns false on a '%' not followed by two hex digits, such as "50%" or
// "%g1". Example: "a%2Fb" gives "a/b".
bool PercentDecode(const String& in, String& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text, so index i + 2 must be below its size.
        if (i + 2 >= in.size())
            return false;
        int hi = HexDigit(in[i + 1]);
        int lo = HexDigit(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Accepts only 1 to 9 decimal digits, with no sign or spaces, so v stays at most 999999999 and
// cannot overflow an int. value is left unchanged on failure. Example: "05672" gives 5672.
bool ParseNumber(const String& text, int min, int max, int& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    int v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

} // namespace

Target ParseUrl(const String& url)
{
    auto invalid = [&](const String& why) {
        return Exception(ErrInvalidUrl, "invalid AMQP URL: " + why, RedactUrl(url));
    };
    std::size_t sep = url.find("://");
    if (sep == String::npos)
        throw invalid("no scheme");
    String scheme = url.substr(0, sep);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "amqp")
        throw invalid("scheme is not amqp");
    String rest = url.substr(sep + 3);

    Target t;
    String query;
    if (std::size_t q = rest.find('?'); q != String::npos) {
        query = rest.substr(q + 1);
        rest.erase(q);
    }
    String path;
    bool hasPath = false;
    if (std::size_t slash = rest.find('/'); slash != String::npos) {
        path = rest.substr(slash + 1);
        hasPath = true;
        rest.erase(slash);
    }
    // The last '@' ends the user info and the first ':' in it ends the user, so "u:p:q@h" gives
    // password "p:q".
    if (std::size_t at = rest.rfind('@'); at != String::npos) {
        String userInfo = rest.substr(0, at);
        rest.erase(0, at + 1);
        std::size_t colon = userInfo.find(':');
        String user = userInfo.substr(0, colon);
        String password = colon == String::npos ? String() : userInfo.substr(colon + 1);
        if (!PercentDecode(user, t.user) || !PercentDecode(password, t.password))
            throw invalid("bad escape in user information");
        t.hasUserInfo = true;
    }
    // host, [v6 host], host:port
    String portText;
    // A bracketed host may hold colons itself; only a ':' right after ']' introduces the port.
    if (!rest.empty() && rest[0] == '[') {
        std::size_t close = rest.find(']');
        if (close == String::npos)
            throw invalid("unterminated [host]");
        t.host = rest.substr(1, close - 1);
        String after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                throw invalid("text after [host]");
            portText = after.substr(1);
        }
    } else {
        std::size_t colon = rest.find(':');
        t.host = rest.substr(0, colon);
        if (colon != String::npos)
            portText = rest.substr(colon + 1);
    }
    if (t.host.empty())
        throw invalid("no host");
    // An empty port, as in "host:", keeps the default 5672.
    if (!portText.empty() && !ParseNumber(portText, 1, 65535, t.port))
        throw invalid("bad port");
    // An empty path, as in "host/", keeps the default vhost "/"; "host/%2F" decodes to "/" as
    // well.
    if (hasPath && !path.empty()) {
        if (!PercentDecode(path, t.vhost))
            throw invalid("bad escape in virtual host");
    }
    // Query: heartbeat=seconds; other keys are left to other clients.
    std::size_t pos = 0;
    // Pairs are split on '&'. A repeated heartbeat key overwrites the earlier one, 0 is accepted,
    // and "heartbeat" with no '=' throws.
    while (pos < query.size()) {
        std::size_t amp = query.find('&', pos);
        String pair = query.substr(pos, amp == String::npos ? String::npos : amp - pos);
        pos = amp == String::npos ? query.size() : amp + 1;
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == "heartbeat") {
            if (eq == String::npos || !ParseNumber(pair.substr(eq + 1), 0, 65535, t.heartbeat))
                throw invalid("bad heartbeat");
        }
    }
    return t;
}

// Takes the target by value and returns it with its user information cleared; host, port, vhost
// and heartbeat are kept.
Target Anonymous(Target t)
{
    t.hasUserInfo = false;
    t.user.clear();
    t.password.clear();
    return t;
}

} // namespace pyl::provider::amqp

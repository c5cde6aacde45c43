// Hiding the password of a provider URL (see redact.h).
#include "platform/pyl/redact.h"

#include <cctype>

namespace pyl {

namespace {

bool AllDigits(const std::string& s)
{
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

std::string RedactUrl(const std::string& url)
{
    // Without a scheme (a mistyped URL) the text may begin with "user:password@".
    const std::size_t sep = url.find("://");
    const std::size_t begin = sep == std::string::npos ? 0 : sep + 3;
    std::size_t end = url.find_first_of("/?#", begin);
    if (end == std::string::npos)
        end = url.size();
    const std::size_t colon = url.find(':', begin);
    if (colon == std::string::npos || colon >= end)
        return url; // no "user:" part, or the colon is the path's
    std::size_t at = url.rfind('@', end);
    if (at != std::string::npos && at >= begin && at < end) {
        if (colon > at)
            return url; // "user@host:port"
        return url.substr(0, colon + 1) + "******" + url.substr(at);
    }
    // No '@' before the path. "host:port/..." is no password; anything else
    // before an '@' further on is a password that holds a path character.
    at = url.rfind('@');
    if (at == std::string::npos || at < end || AllDigits(url.substr(colon + 1, end - colon - 1)))
        return url;
    return url.substr(0, colon + 1) + "******" + url.substr(at);
}

} // namespace pyl

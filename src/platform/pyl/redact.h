// The one form in which a provider URL may appear in a log line or an error
// text: with the password of its user information hidden.
#pragma once

#include <string>

namespace pyl {

// url with the password of a "user:password@" part replaced by "******"
// (e.g. "amqp://user:******@host:5672/vhost"); a URL without a password comes
// back as it is. A text without "scheme://" is read as beginning with the
// user information. A password holding an unescaped '/', '?' or '#' (which ends
// the host part early) is hidden too, up to the last '@' of the URL, unless
// what precedes that character reads as a port ("host:5672/v@x"): hiding too
// much is harmless, showing a password is not.
std::string RedactUrl(const std::string& url);

} // namespace pyl

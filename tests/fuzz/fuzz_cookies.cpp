// Fuzzes the cookie parsers with client cookie texts: an HTTP_COOKIE
// header cut into parts as the FastCGI command does, each part read as a
// session cookie, and the whole text as a timed cookie. Nothing may crash
// or throw, every accepted cookie carries a "SESSIONID" name, and every
// cookie writes a text.

#include "libfcgicmd/Cookie.h"
#include "libfcgicmd/SessionCookie.h"
#include "libfcgicmd/TimedCookie.h"
#include "libsysbase/Logger.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setLogLevel(NOLOG);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = text.find(';', start);
        const std::string part = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        std::unique_ptr<http::Cookie> cookie(http::Cookie::create(part));
        if (cookie) {
            if (cookie->get_name().compare(0, 9, "SESSIONID") != 0) std::abort();
            if (cookie->get_type() != http::Cookie::SESSION_COOKIE) std::abort();
            const std::string written = *cookie;
            if (written.empty()) std::abort();
            std::unique_ptr<http::Cookie> again(http::Cookie::create(written));
            if (!again || again->get_name() != cookie->get_name()) std::abort();
        }
        if (cut == std::string::npos) break;
        start = cut + 1;
    }

    std::unique_ptr<http::SessionCookie> whole(http::SessionCookie::create(text));
    if (whole) {
        whole->getSessionId("0");
        static_cast<void>(std::string(whole->getSessionId()));
    }
    http::TimedCookie timed(text);
    static_cast<void>(timed.to_string());
    return 0;
}

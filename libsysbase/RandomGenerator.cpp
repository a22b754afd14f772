/*
 * Builds UUID texts either from random bytes of the kernel or by parsing a text passed in. Both
 * overloads print through Boost's to_string, so their results can be compared as plain strings.
 */
#include "libsysbase/RandomGenerator.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdint>
#include <cstring>
#include <exception>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "libsysbase/AppException.h"

namespace utils {

RandomGenerator::~RandomGenerator() {}

std::string RandomGenerator::generate()
{
    boost::uuids::uuid id;
    std::size_t filled = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on at the
    // first unfilled byte.
    while (filled < id.size()) {
        const ssize_t got = getrandom(id.data + filled, id.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw AppException(ZSRC, __LINE__,
                               std::string("RandomGenerator:generate - no random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    // The variant takes the top two bits: 0xff becomes 0xbf, 0x00 becomes 0x80.
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0xbf) | 0x80);
    // The version replaces the high half: 0xff becomes 0x4f.
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0f) | 0x40);
    return boost::uuids::to_string(id);
}

std::string RandomGenerator::generate(const std::string& text)
{
    try {
        return boost::uuids::to_string(boost::uuids::string_generator()(text));
    } catch (const std::exception&) {
        return boost::uuids::to_string(boost::uuids::uuid{});
    }
}

}  // namespace utils

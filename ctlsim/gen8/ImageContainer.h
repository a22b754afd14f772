#pragma once
// The firmware image container the simulated Gen8 library understands, a
// format of the simulator's own: a head with the package and the reply
// flags the controller gives for this image (after its download, and
// after its activation), then one 256-byte image component entry per
// component, laid out as the library's image details report them. The
// tests write such images (tests/common/FirmwareImages.h) and upload them
// as a client would; the image details, the download and the activation
// answer from what the image holds, and an activated image's components
// become the controller's component versions.

#include <cstdint>

#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {
namespace image_container {

using records::Field;
constexpr std::uint32_t MAGIC = 0x43384758;  // "XG8C"
constexpr std::uint32_t HEAD = 148;
constexpr Field magic = records::u32(0, "magic");
constexpr Field components = records::u16(4, "componentCount");
constexpr Field downloadFlags = records::u8(6, "downloadReplyFlags");
constexpr Field activationFlags = records::u8(7, "activationReplyFlags");
constexpr Field packageValid = records::u32(8, "packageValid");
constexpr Field packageText = records::bytes(12, 128, "packageVersion");
constexpr Field packageVersion = records::bytes(140, 8, "packageComponentVersion");
constexpr Field FIELDS[] = {magic,        components,  downloadFlags, activationFlags,
                            packageValid, packageText, packageVersion};
static_assert(records::wellFormed(FIELDS, HEAD), "image container head");
constexpr std::uint32_t ENTRY = records::vx8_image_component::SIZE;

// The activation status bits of the reply flags (the first byte of the
// download's reply word).
constexpr std::uint8_t ACTIVATION_STATUS = 0x0E;

// Whether `length` bytes make a whole container.
inline bool whole(const unsigned char* bytes, std::uint32_t length)
{
    if (bytes == nullptr || length < HEAD || records::get(bytes, magic) != MAGIC) return false;
    return HEAD + std::uint64_t(ENTRY) * records::get(bytes, components) <= length;
}

}  // namespace image_container
}  // namespace gen8
}  // namespace ctlsim

#pragma once
// What the rest of the simulated controller needs of its firmware
// maintenance: a reset makes the image flashed last the running one, and a
// digest stands in for any secret the model must recognise again.

#include <cstddef>
#include <cstdint>

#include "ctlsim/Model.h"

namespace ctlsim {
namespace qx {

void activatePendingFirmware(Controller& controller);
// FNV-1a over `length` bytes.
std::uint64_t digest(const unsigned char* bytes, std::size_t length);

}  // namespace qx
}  // namespace ctlsim

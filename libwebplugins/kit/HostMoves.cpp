// The host moves of a state change, by the texts that name them.

#include "libwebplugins/kit/HostMoves.h"

namespace plugins {
namespace hostmoves {

const char* const LISTED = "JBOD";

Move moveOf(const std::string& state)
{
    if (state == "HOST-GOOD") return Move::HOST;
    if (state == "ADV-HOST-GOOD") return Move::ADVANCED;
    if (state == LISTED) return Move::EITHER;
    return Move::NONE;
}

Listing listingOf(const std::string& state, unsigned listed)
{
    const Move move = moveOf(state);
    if (move == Move::NONE) return {state, 0};
    return {LISTED, move == Move::ADVANCED && listed > 1 ? 1u : 0u};
}

}  // namespace hostmoves
}  // namespace plugins

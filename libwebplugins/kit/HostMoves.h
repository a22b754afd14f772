#pragma once
// The texts a state change names the moves that hand a drive to the host
// by, shared by the Gen8 state change and the descriptor step
// (DescriptorOffer.h), so that the step takes every text the handler
// takes and judges it by the move the handler makes of it.
//
// A Gen8 drive has two host moves, host and advanced host. Its descriptor
// lists each as "JBOD", in that order (so twice where the firmware allows
// both); a request names the host move "HOST-GOOD", the advanced one
// "ADV-HOST-GOOD", or either by "JBOD", which makes the host move where
// the firmware allows it and the advanced one otherwise.

#include <string>

namespace plugins {
namespace hostmoves {

// The text a descriptor lists a host move by.
extern const char* const LISTED;

enum class Move {
    NONE,      // the text names no host move
    HOST,      // "HOST-GOOD"
    ADVANCED,  // "ADV-HOST-GOOD"
    EITHER,    // "JBOD": the host move first, else the advanced one
};

// The host move a request's state text names.
Move moveOf(const std::string& state);

// The entry of a descriptor's "allowedState" that offers the move a state
// text names, where the descriptor lists `listed` host moves: the listed
// text, and which of its listings (0 the first) stands for the move. Where
// both moves are listed the advanced one is the second; where one is, it
// is the move the firmware allows, which the handler then checks itself.
// A text that names no host move is listed as it is, once.
struct Listing {
    std::string text;
    unsigned occurrence;
};
Listing listingOf(const std::string& state, unsigned listed);

}  // namespace hostmoves
}  // namespace plugins

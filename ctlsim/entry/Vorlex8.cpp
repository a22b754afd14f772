// Entry point of the simulated Gen8 command library; the core does the work.

#include <cstdint>

#include "ctlsim/Simulator.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t ProcessLibCommand8(void* packet, std::uint32_t)
{
    return ctlsim::Simulator::instance().process8(packet);
}

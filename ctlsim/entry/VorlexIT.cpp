// Entry point of the simulated IT command library; the core does the work.

#include <cstdint>

#include "ctlsim/Simulator.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t ProcessLibCommandIT(void* packet)
{
    return ctlsim::Simulator::instance().process(ctlsim::Library::IT, packet);
}

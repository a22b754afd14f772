// Entry point of the simulated IR-2 command library; the core does the work.

#include <cstdint>

#include "ctlsim/Simulator.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t ProcessLibCommandIR2(void* packet)
{
    return ctlsim::Simulator::instance().process(ctlsim::Library::IR2, packet);
}

// Entry point of the simulated QX command library (also serving the
// software-RAID controllers); the core does the work.

#include <cstdint>

#include "ctlsim/Simulator.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t ProcessLibCommand(void* packet)
{
    return ctlsim::Simulator::instance().process(ctlsim::Library::QX, packet);
}

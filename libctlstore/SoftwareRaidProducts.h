#pragma once
// Product names of the software-RAID controllers that the QX command
// library serves. A QX-library controller whose controller-information
// product name equals one of them exactly is a software-RAID controller
// (library type 16). The command layer and the simulated command libraries
// both use this list, so that the two agree.

#include <cstring>

namespace records {

constexpr const char* SOFTWARE_RAID_PRODUCTS[] = {
    "Vorlex SoftStack 100", "Vorlex SoftStack 110", "Vorlex SoftStack 200",   "Vorlex SoftStack 210",
    "Vorlex SoftStack 300", "Vorlex SoftStack 310", "Vorlex SoftStack 400 E", "Vorlex SoftStack 410 E",
    "Vorlex HostMirror 5",  "Vorlex HostMirror 6",  "Vorlex HostMirror 7",
};

inline bool isSoftwareRaidProduct(const char* productName)
{
    if (productName == nullptr) return false;
    for (const char* name : SOFTWARE_RAID_PRODUCTS)
        if (std::strcmp(name, productName) == 0) return true;
    return false;
}

}  // namespace records

#pragma once
// Finds the command tables of the controller command layer. The layer's
// library is loaded at run time and no other library links against it, so
// its tables are reached through the library handle: the binder looks up
// the library's exported entry point by name and asks it for the table.
// Nothing is cached; every call looks up and asks again, and a table that
// the library does not serve comes back as null.

#include "libctlstore/CommandHelper.h"

namespace utils {

class CacheHelper {
public:
    CacheHelper();
    virtual ~CacheHelper();

    static CacheHelper* get_instance();

    // The older generation's table of the library behind `library`, or null
    // when the library has no such table. Never throws.
    _COMMAND_HELPER_INFO* getCommandHelperInstance(void* library) const;

    // The same for the Gen8 table.
    _COMMAND_HELPER_INFO_8* getGen8CommandHelperInstance(void* library) const;
};

}  // namespace utils

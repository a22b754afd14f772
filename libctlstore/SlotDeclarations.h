#pragma once
// Declarations of every slot function of the older command table, so that
// each definition is checked against the table's slot type.

#include "libctlstore/CommandHelper.h"

#define ZALTRA_DECLARE_SLOT(slot, name, result, arguments) result name arguments;
extern "C" {
ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_DECLARE_SLOT)
}
#undef ZALTRA_DECLARE_SLOT

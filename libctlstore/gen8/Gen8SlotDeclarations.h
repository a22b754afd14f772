#pragma once
// Declarations of every slot function of the Gen8 command table, so that
// each definition is checked against the table's slot type.

#include "libctlstore/CommandHelper.h"

#define ZALTRA_DECLARE_SLOT_8(slot, name, result, arguments) result name arguments;
extern "C" {
ZALTRA_COMMAND_HELPER_8_SLOTS(ZALTRA_DECLARE_SLOT_8)
}
#undef ZALTRA_DECLARE_SLOT_8

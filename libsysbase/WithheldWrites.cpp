#include "libsysbase/WithheldWrites.h"

namespace {
thread_local utils::WithheldWrites* tInnermost = nullptr;
}

namespace utils {

WithheldWrites::WithheldWrites() : m_outer(tInnermost) { tInnermost = this; }

WithheldWrites::~WithheldWrites() { tInnermost = m_outer; }

bool WithheldWrites::holdBack()
{
    if (tInnermost == nullptr) return false;
    for (WithheldWrites* scope = tInnermost; scope != nullptr; scope = scope->m_outer) ++scope->m_held;
    return true;
}

bool WithheldWrites::anyHeld() { return tInnermost != nullptr && tInnermost->m_held != 0; }

}  // namespace utils

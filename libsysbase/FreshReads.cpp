/*
 * Counts live scopes per thread in tDepth; SetAside zeroes the count and its destructor restores
 * the saved one.
 */
#include "libsysbase/FreshReads.h"

namespace {
thread_local int tDepth = 0;
}

namespace utils {

FreshReads::FreshReads() { ++tDepth; }

FreshReads::~FreshReads() { --tDepth; }

bool FreshReads::active() { return tDepth != 0; }

FreshReads::SetAside::SetAside() : m_depth(tDepth) { tDepth = 0; }

FreshReads::SetAside::~SetAside() { tDepth = m_depth; }

}  // namespace utils

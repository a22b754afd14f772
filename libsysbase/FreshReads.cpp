#include "libsysbase/FreshReads.h"

namespace {
thread_local int tDepth = 0;
}

namespace utils {

FreshReads::FreshReads() { ++tDepth; }

FreshReads::~FreshReads() { --tDepth; }

bool FreshReads::active() { return tDepth != 0; }

}  // namespace utils

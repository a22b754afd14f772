#pragma once
// The one line each take or release of the repository lock leaves in the
// log, under the operation's own format (one %s for the outcome).

#include "libsysbase/Logger.h"

namespace ctlstore {

inline void logLock(const char* format, int status, bool acquire)
{
    if (status == 0)
        logMsg(EVERYTHING, format, acquire ? "Acquiring lock: successful" : "Releasing lock: successful");
    else
        logMsg(ERROR, format, acquire ? "Acquiring lock: failed" : "Releasing lock: failed");
}

}  // namespace ctlstore

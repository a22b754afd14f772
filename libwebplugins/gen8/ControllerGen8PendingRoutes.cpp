// The Gen8 controller operations whose routes are registered ahead of the
// handlers that will serve them: each answers 404 {69634} until its work
// lands, so a client meets a clear "not found" rather than another route.

#include "libwebplugins/Answers.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"

namespace plugins {

// The controller settings (personality, behaviour, speeds, factory
// defaults, activation, power states, reporting order), its security and
// its pinned cache.
PENDING_ROUTE_HANDLER(ControllerGen8OperationsPlugin, postGen8AutoConfigProperties)

}  // namespace plugins

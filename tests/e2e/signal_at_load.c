/* Preloaded into a server under test: its initialiser, which the loader
 * runs among those of the program's shared libraries, before main, sends
 * the process a SIGTERM, as a stop that comes while the libraries start. */

#include <signal.h>
#include <unistd.h>

__attribute__((constructor)) static void stopWhileTheLibrariesStart(void) { kill(getpid(), SIGTERM); }

// Zaltra: prepares the installation on every start, reads the command line
// and runs one mode: serving in the foreground, detaching and serving,
// stopping a detached server, the e-mail alert console, or re-keying the
// encrypted stores.

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/exception/all.hpp>
#include <openssl/ssl.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "libsysbase/AppException.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Json.h"
#include "libsysbase/LWMConsole.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StopBound.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libsysbase/ZaltraCrypto.h"
#include "libwebplugins/framework/WebServer.h"
#include "libwebplugins/kit/FirmwareFiles.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace {

enum CommandCode { CMD_INSTALL = 0, CMD_REMOVE, CMD_DEBUG, CMD_START, CMD_STOP, CMD_CONSOLE, CMD_REKEY };

int g_commandCode = CMD_INSTALL;
std::string g_programPath;

// ---------------------------------------------------------------- stopping
//
// A serving process stops on SIGTERM or SIGINT, or on 'x' at the terminal
// in the foreground mode. The signals are blocked before the initialisers
// of the program's libraries run (blockStopSignalsFirst), in every
// thread, and taken by one thread of ours with sigwait once the process
// serves, so no handler runs arbitrary code and a signal that comes while
// the libraries start or main still writes its files (the configuration,
// the keys) waits for the stop instead of ending the process with a file
// half written; the web server's stop wakes its accept loop itself.

std::atomic<bool> g_stopRequested{false};
std::mutex g_stopMutex;
std::condition_variable g_stopCondition;

void stop();

void requestStop()
{
    bool expected = false;
    if (!g_stopRequested.compare_exchange_strong(expected, true)) return;
    stop();
    std::lock_guard<std::mutex> lock(g_stopMutex);
    g_stopCondition.notify_all();
}

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

void blockStopSignals()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// The dynamic loader runs the executable's pre-initialisers before the
// initialisers of every shared library it loaded (their static objects
// start loggers and read files), so from here on a stop signal waits for
// sigwait. Before it, only the loader has run: nothing is written yet. The
// system call is made directly and the mask built by hand: a sanitizer's
// runtime intercepts the library's signal calls and may not be started
// yet.
void blockStopSignalsFirst(int, char**, char**)
{
    const unsigned long signals = (1UL << (SIGTERM - 1)) | (1UL << (SIGINT - 1));
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &signals, nullptr, sizeof signals);
}
using PreInitialiser = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const PreInitialiser g_blockStopSignalsFirst = &blockStopSignalsFirst;

// The modes that do not serve end on the signals as any program does.
void unblockStopSignals()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void installStopHandling()
{
    signal(SIGPIPE, SIG_IGN);
    blockStopSignals();
    // A signal that came before is pending still: this thread takes it at
    // once, and the server's start then stops as soon as it has begun.
    std::thread([] {
        const sigset_t signals = stopSignals();
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) == 0) requestStop();
        }
    }).detach();
}

// Waits for 'x' or 'X' on standard input; the end of input ends the wait
// without a stop, so a server without a terminal keeps serving.
void watchTerminal()
{
    std::thread([] {
        int c;
        while ((c = std::getchar()) != EOF) {
            if (c == 'x' || c == 'X') {
                requestStop();
                return;
            }
        }
        std::lock_guard<std::mutex> lock(g_stopMutex);
        g_stopCondition.notify_all();
    }).detach();
}

// ---------------------------------------------------------------- pid file

std::string pidFilePath()
{
    std::string home;
    if (utils::System::get_instance()->getZaltraHomePath(home) != 0) home = "..";
    return home + "/vital/Zaltra.pid";
}

pid_t readPidFile()
{
    std::ifstream in(pidFilePath());
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return 0;
    return static_cast<pid_t>(pid);
}

bool writePidFile()
{
    const std::string path = pidFilePath();
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return false;
        out << getpid() << '\n';
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

void removeOwnPidFile()
{
    if (readPidFile() == getpid()) std::remove(pidFilePath().c_str());
}

// ------------------------------------------------------------------- modes

void dummySSLCall()
{
    utils::formatted_log_t(WARNING, "dummySSLCall");
    OPENSSL_init_ssl(0, nullptr);
}

void test() { utils::formatted_log_t(FUNCTION_ENTRY, "test"); }

// Why serving ended without a stop (the port could not be opened, the
// accept loop failed): kept until the mode has wound down, then handed to
// main's handlers, which report it and end the program with a failure.
std::exception_ptr g_serveFailure;

void run()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "run");
    test();
    try {
        http::WebServer::get_instance()->start();
    } catch (const std::exception&) {
        g_serveFailure = std::current_exception();
    }
}

void stop()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "stop");
    http::WebServer::get_instance()->stop();
}

void launchConsole()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "launchConsole");
    launcher::LWMConsole::get_instance()->commandLineInterface();
}

// Ends the program with what still runs left running: its pid file
// removed and its log flushed, without tearing down its static objects.
// The reason, if any, goes to standard error.
[[noreturn]] void endLeavingThreadsRunning(int status, const std::string& reason)
{
    removeOwnPidFile();
    utils::formatted_log_t::uninitializeLogger();
    std::cout.flush();
    if (!reason.empty()) std::cerr << reason << std::endl;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitized build's leak check runs among the exit handlers, which
    // this end skips.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

// Set once the program has begun to serve: the command libraries' threads
// may deliver events into the command layer from then on, also after the
// stop (the Gen8 library is never asked to let go), so the program's end
// never tears down the static objects they read.
bool g_served = false;

// The end of main, with the exit status the mode (and its stop) decided:
// once the program has served, through the end that leaves threads running,
// after the stop has written what must not be lost (the histories, the
// markers of the last events handled) and with the log flushed.
int endOfMain(int status)
{
    if (g_served) endLeavingThreadsRunning(status, std::string());
    utils::formatted_log_t::uninitializeLogger();
    return status;
}

// The stop's end past its deadline, as the stop decided it (see
// utils::stopbound::decide): what it left running ends with the program,
// and nothing is torn down under it. Only reads cut end as a stop that
// succeeded; the reason of a failure goes to the log and standard error.
void endTheStopEarly(const std::string& reason, bool failed)
{
    if (!failed) {
        utils::formatted_log_t(WARNING, "main:main - %1%") % reason;
        endLeavingThreadsRunning(EXIT_SUCCESS, std::string());
    }
    utils::formatted_log_t(ERROR, "main:main - %1%") % reason;
    endLeavingThreadsRunning(EXIT_FAILURE, reason);
}

// Serves until a stop is requested. When serving failed, nothing is left
// to stop: the failure is passed on at once, without waiting for 'x'.
void serve(bool withTerminal)
{
    // Offers live in memory: what an earlier run left in the report folder
    // no download can reach any more, nor the pieces of a packing it
    // stopped in the middle of.
    plugins::downloads::removeUnoffered();
    g_served = true;
    installStopHandling();
    utils::stopbound::setEnd(&endTheStopEarly);
    if (withTerminal) {
        std::cout << "Press 'x' followed by <Enter> to terminate the program..." << std::endl;
        watchTerminal();
    }
    run();
    if (withTerminal && !g_stopRequested && !g_serveFailure) {
        std::unique_lock<std::mutex> lock(g_stopMutex);
        g_stopCondition.wait(lock, [] { return g_stopRequested.load() || std::feof(stdin); });
    }
    utils::formatted_log_t(DEBUG, "main:ZaltraDebug - trying to stop run()");
    stop();
    utils::formatted_log_t(DEBUG, "main:ZaltraDebug - exiting program...");
    // A stop that cut something has ended the program already; what is
    // left to decide is whether serving had failed.
    const utils::stopbound::Outcome outcome = utils::stopbound::decide(std::string());
    if (g_serveFailure) std::rethrow_exception(g_serveFailure);
    if (outcome.failed) throw std::runtime_error(outcome.reason);
}

void ZaltraDebug() { serve(true); }

// "-start": leaves the terminal and serves in the background; "-stop"
// finds that server through its pid file.
void startDetached()
{
    const pid_t running = readPidFile();
    if (running > 0 && kill(running, 0) == 0) {
        std::cout << "Zaltra is already running (pid " << running << ")" << std::endl;
        return;
    }
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) {
        utils::formatted_log_t(ERROR, "Fork failed..");
        return;
    }
    if (child > 0) std::_Exit(0);

    umask(022);
    if (setsid() < 0) utils::formatted_log_t(ERROR, "Could not create session id for the process.");
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        if (devnull > STDERR_FILENO) close(devnull);
    }
    if (!writePidFile()) utils::formatted_log_t(ERROR, "main:startDetached - cannot write the pid file");
    try {
        serve(false);
    } catch (...) {
        removeOwnPidFile();
        throw;
    }
    removeOwnPidFile();
}

// The exit status of a mode that could not do its work, with its reason
// on standard error, so that scripts and service managers see the failure.
int refused(const std::string& reason)
{
    utils::formatted_log_t(ERROR, "main:main - %1%") % reason;
    std::cerr << reason << std::endl;
    return EXIT_FAILURE;
}

// No server to stop is no failure; a server that could not be stopped is.
int stopDetached()
{
    stop();  // a server of this process, if there were one
    const pid_t pid = readPidFile();
    if (pid <= 0 || kill(pid, 0) != 0) {
        std::remove(pidFilePath().c_str());
        std::cout << "Zaltra is not running" << std::endl;
        return EXIT_SUCCESS;
    }
    if (kill(pid, SIGTERM) != 0)
        return refused("Cannot stop Zaltra (pid " + std::to_string(pid) + "): " + std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (kill(pid, 0) == 0) return refused("Zaltra (pid " + std::to_string(pid) + ") did not stop within 60 seconds");
    std::cout << "Zaltra stopped" << std::endl;
    return EXIT_SUCCESS;
}

// 1 at the first argument that is no option of the program, named in
// `unknown`.
int parseCmdLine(int argc, char** argv, std::string& unknown)
{
    g_commandCode = CMD_INSTALL;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        utils::formatted_log_t(DEBUG, "main:parseCmdLine - the args is:%1%") % arg;
        if (arg == "-install") {
            g_commandCode = CMD_INSTALL;
            if (i + 1 < argc && std::string(argv[i + 1]) == "auto") ++i;
        } else if (arg == "-remove") {
            g_commandCode = CMD_REMOVE;
        } else if (arg == "-debug" || arg == "-d") {
            g_commandCode = CMD_DEBUG;
        } else if (arg == "-start") {
            g_commandCode = CMD_START;
        } else if (arg == "-stop") {
            g_commandCode = CMD_STOP;
        } else if (arg == "-console") {
            g_commandCode = CMD_CONSOLE;
        } else if (arg == "-rekey") {
            g_commandCode = CMD_REKEY;
        } else {
            unknown = arg;
            return 1;
        }
    }
    return 0;
}

void removeUploadFolderFiles()
{
    std::string uploadFolder = launcher::Preferences::get_instance()->get_firmware_file_loc();
    std::string separator;
    utils::System::get_instance()->getFSPathSeparator(separator);
    std::string home;
    if (utils::System::get_instance()->getZaltraHomePath(home) != 0) return;
    if (uploadFolder != "/server/upload_files" && uploadFolder != "/data/upload_files") return;
    std::string base = home + uploadFolder;
    utils::StringHelper::to_lower(base);
    utils::formatted_log_t(DEBUG, "main:removeUploadFolderFiles");
    for (int i = 0; i <= 9; ++i) {
        std::string folder = base + separator + std::to_string(i);
        utils::FileHelper::removeFilesInPath(folder);
    }
}

int reKey()
{
    try {
        if (launcher::ZaltraCrypto::get_instance()->reKey()) {
            std::cout << "\n Rekey success" << std::endl;
            utils::formatted_log_t(DEBUG, "main:main - Rekey success");
            return EXIT_SUCCESS;
        }
        std::cout << "\n Rekey failed" << std::endl;
        utils::formatted_log_t(DEBUG, "main:main - Rekey failed");
    } catch (...) {
        std::cout << "\n Unexpected problem in Rekey. Try Again!" << std::endl;
        utils::formatted_log_t(DEBUG, "main:main - Unexpected problem in Rekey. Try Again!");
    }
    return refused("the encrypted stores were not re-keyed; they stay as they were");
}

void console()
{
    try {
        launchConsole();
    } catch (...) {
        std::cout << "\n Unexpected problem in LWM Console operation. Try Again!" << std::endl;
    }
}

// The end of a program that could not do its work: the log line of the
// failure's kind, then the failure's own text in the log and on standard
// error, so that both say what failed.
int failed(const char* line, const std::string& reason)
{
    utils::formatted_log_t(ERROR, line);
    utils::formatted_log_t(ERROR, "main:main - %1%") % reason;
    std::cerr << reason << std::endl;
    return EXIT_FAILURE;
}

}  // namespace

namespace {

// The C library hands free memory at the top of a thread's heap back to the
// kernel once it passes 128 KiB, and every request frees an answer tree far
// larger than that: each hand-back is an madvise whose TLB shoot-down
// interrupts every core running one of the server's threads (about one
// every eight warm lists). Heaps keep up to 4 MiB free at their top instead,
// so what a heap holds for good is bounded by its peak use plus 4 MiB. Fixing
// the trim threshold also fixes the size from which blocks are mapped on
// their own, which the library would otherwise raise as large blocks come
// and go: 1 MiB keeps the bodies of the largest lists on the heaps rather
// than mapping and unmapping them per request.
//
// Each of the C library's heaps keeps that much for good, and by default a
// process gets up to eight heaps a core, taken as threads first allocate:
// under hundreds of connections, each served on a thread of its own, that
// was gigabytes. A few heaps, each shared by a handful of threads (whose
// small blocks come from their own per-thread caches first), bound it; the
// web server hands their free memory back once it is idle. What a load
// leaves behind after that hand-back (the free pieces between blocks still
// in use, which whole pages never span) grows with the number of heaps, so
// "allocator_heaps" sets how many; 0 leaves it to the library.
void keepThreadHeapsWarm()
{
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}

// Before the first thread of the process allocates: the library fixes the
// number of heaps then.
void capThreadHeaps()
{
    const unsigned int heaps = launcher::Preferences::get_instance()->get_allocator_heaps();
    if (heaps != 0) mallopt(M_ARENA_MAX, static_cast<int>(std::min(heaps, 1024u)));
}

}  // namespace

int main(int argc, char** argv)
{
    blockStopSignals();
    keepThreadHeapsWarm();
    capThreadHeaps();
    utils::formatted_log_t(FUNCTION_ENTRY, "main");
    try {
        dummySSLCall();
        launcher::Preferences::get_instance()->generate_config_file("/vital/Zaltra.conf");
        launcher::ZaltraCrypto::get_instance()->generateKeys();
        removeUploadFolderFiles();
        plugins::firmware::removeStaleUploads();

        g_programPath = argc > 0 ? argv[0] : "";
        utils::formatted_log_t(DEBUG, "main:main - binaryPath :'%1%'") % g_programPath;

        std::string unknown;
        if (parseCmdLine(argc, argv, unknown) == 1) {
            std::cout << "Invalid command line\n" << std::endl;
            const int status = refused("unknown option: " + unknown);
            utils::formatted_log_t::uninitializeLogger();
            return status;
        }

        int status = EXIT_SUCCESS;
        if (g_commandCode != CMD_INSTALL && g_commandCode != CMD_DEBUG && g_commandCode != CMD_START)
            unblockStopSignals();
        switch (g_commandCode) {
        case CMD_INSTALL:
        case CMD_DEBUG:
            ZaltraDebug();
            break;
        case CMD_REMOVE:
            break;
        case CMD_START:
            startDetached();
            break;
        case CMD_STOP:
            status = stopDetached();
            break;
        case CMD_CONSOLE:
            console();
            break;
        case CMD_REKEY:
            status = reKey();
            break;
        }
        return endOfMain(status);
    } catch (const json::Exception& e) {
        return endOfMain(failed("main:main - JSON Exception exiting", e.what()));
    } catch (const std::exception& e) {
        return endOfMain(failed("main:main - std io Exception exiting", e.what()));
    } catch (const boost::exception& e) {
        return endOfMain(failed("main:main - boost Exception exiting", boost::diagnostic_information(e)));
    } catch (...) {
        return endOfMain(failed("main:main - Unexpected problem exiting", "unknown exception"));
    }
    return 0;
}

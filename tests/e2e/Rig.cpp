/*
 * Runs a real server behind lighttpd in a throwaway folder and speaks to it over HTTP, while the
 * server's log goes to a file the tests can read and wait on. A start lays out the home once,
 * launches both processes, waits for their ports and then for the log lines that end the start-up.
 * The log capture comes before any launch, because its path is handed to the server in the
 * environment. After a restart the log still holds the earlier run's lines, so waits compare
 * against counts taken beforehand. Teardown goes the other way: processes first, then the capture,
 * then the folder.
 */
#include "Rig.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <curl/curl.h>

#include "../common/SimControl.h"
#include "libsysbase/Json.h"

#ifndef ZALTRA_HOME_DIR
#error "ZALTRA_HOME_DIR must name the built home"
#endif

namespace fs = std::filesystem;

namespace e2e {

std::string uniqueTempDir(const std::string& stem)
{
    // The server lower-cases some of its paths, so the name is lower-case.
    std::random_device rd;
    std::mt19937_64 gen(rd());
    static const char digits[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "/tmp/" + stem + "-";
        for (int i = 0; i < 12; ++i) name += digits[gen() % 16];
        // mkdir tests and claims the name in one step, so two test processes drawing the same
        // digits can't share a folder. Any other failure is retried too and ends in the exception
        // after 100 attempts.
        if (mkdir(name.c_str(), 0755) == 0) return name;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

// File-system errors are dropped, as the rig's destructor calls this and must not throw. Links are
// removed without being followed, so the built home that a rig's home links to stays intact.
void removeTree(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

namespace {

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

}  // namespace

// Connects and hangs up at once, so the listener sees a connection that carries no request. A
// socket that can't be made also reads as closed.
bool loopbackPortOpen(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = loopbackAddress(port);
    const bool open = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return open;
}

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing or unreadable file reads as an empty string, not as an error, so serverOutput() can be
// asked before the server has written a thing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Writes a changed copy and leaves the shipped file alone. Each call starts from the shipped text
// and writes the same topology.json, so two calls on one folder don't add up: the later one
// replaces the earlier.
std::string shippedTopologyWithMember(const std::string& folder, std::size_t controller, const std::string& member,
                                      const json::UnknownElement& value)
{
    json::Object shipped;
    json::Reader::Read(shipped, readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
    // These must be references: the change has to land inside the tree that is written out below,
    // not in a copy of it.
    json::Array& all = shipped["controllers"];
    json::Object& changed = all[controller];
    changed[member] = value;
    std::ostringstream out;
    json::Writer::Write(shipped, out);
    writeFile(folder + "/topology.json", out.str());
    return folder + "/topology.json";
}

}  // namespace

// Shares its file name with the other topology helpers, so in one folder the last call wins and a
// manual clock can't be combined with a changed member this way.
std::string shippedTopologyOnAManualClock(const std::string& folder)
{
    json::Object shipped;
    json::Reader::Read(shipped, readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
    shipped["clock"] = json::String("manual");
    std::ostringstream out;
    json::Writer::Write(shipped, out);
    writeFile(folder + "/topology.json", out.str());
    return folder + "/topology.json";
}

// An int converts equally well to double and to bool, so a call passing one is ambiguous between
// the two overloads: pass 3.0, not 3.
std::string shippedTopologyWith(const std::string& folder, std::size_t controller, const std::string& member,
                                double value)
{
    return shippedTopologyWithMember(folder, controller, member, json::Number(value));
}

std::string shippedTopologyWith(const std::string& folder, std::size_t controller, const std::string& member,
                                bool value)
{
    return shippedTopologyWithMember(folder, controller, member, json::Boolean(value));
}

// ------------------------------------------------------------ syslog capture

namespace {

// A line counts once however many of the texts it holds. An empty list matches no line, an empty
// text matches each.
bool holdsOne(const std::string& line, const std::vector<std::string>& texts)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return line.find(text) != std::string::npos; });
}

// How often a wait looks at the file again.
constexpr std::chrono::milliseconds LOG_LOOK(5);

}  // namespace

SyslogCapture::SyslogCapture(std::string path) : m_path(std::move(path))
{
    // The descriptor stays open for the capture's life, and its file offset marks how far readOn()
    // has come. O_TRUNC starts the count from nothing, and O_CLOEXEC keeps the descriptor out of
    // the processes the rig launches.
    m_fd = open(m_path.c_str(), O_RDONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0) throw std::runtime_error("cannot make the log capture at " + m_path);
}

SyslogCapture::~SyslogCapture()
{
    close(m_fd);
    unlink(m_path.c_str());
}

// Takes in what was appended since the last call. The caller holds m_mutex, since the file offset,
// m_partial and m_lines move together. End of file just ends this look; the next call reads on
// from there.
void SyslogCapture::readOn() const
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        m_partial.append(buffer, static_cast<std::size_t>(n));
    }
    // Each line ends with a NUL; a line still being appended waits for it.
    std::size_t from = 0;
    // With "ab", a NUL and "cd" in m_partial, "ab" becomes a line, from moves to 3, and the erase
    // below leaves "cd" until its NUL arrives.
    for (std::size_t end; (end = m_partial.find('\0', from)) != std::string::npos; from = end + 1)
        m_lines.emplace_back(m_partial, from, end - from);
    m_partial.erase(0, from);
}

std::vector<std::string> SyslogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    readOn();
    return m_lines;
}

bool SyslogCapture::contains(const std::string& text) const { return count({text}) != 0; }

// Counts matching lines, not occurrences, over the whole log since the capture was made. Taken
// before an action, the result serves as the `before` of waitForMore().
std::size_t SyslogCapture::count(const std::vector<std::string>& texts) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    readOn();
    return static_cast<std::size_t>(
        std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& l) { return holdsOne(l, texts); }));
}

// A line logged before the call satisfies this at once. To wait for a new one, take count() first
// and use waitForMore().
bool SyslogCapture::waitFor(const std::string& text, std::chrono::milliseconds timeout) const
{
    return waitForMore({text}, 0, timeout, [] { return true; });
}

// Waits until more than `before` lines match, and gives up at the deadline or once going() turns
// false. Lines are only ever added, so the index `seen` stays valid between looks.
bool SyslogCapture::waitForMore(const std::vector<std::string>& texts, std::size_t before,
                                std::chrono::milliseconds timeout, const std::function<bool()>& going) const
{
    // Each look goes through the lines that came since the last one only.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t seen = 0;
    std::size_t found = 0;
    for (;;) {
        {
            // Held for one look only and released before the sleep, so other threads can read the
            // log during a long wait.
            std::lock_guard<std::mutex> lock(m_mutex);
            readOn();
            for (; seen < m_lines.size(); ++seen) found += holdsOne(m_lines[seen], texts);
        }
        // Tested before the deadline and going(), so even a zero timeout gets one look, and a line
        // already read counts although its process has ended.
        if (found > before) return true;
        if (std::chrono::steady_clock::now() >= deadline || !going()) return false;
        std::this_thread::sleep_for(LOG_LOOK);
    }
}

// Zero is answered at once, as count - 1 would wrap round to a huge number. For a count of 3,
// `before` is 2 and the third line ends the wait.
bool SyslogCapture::waitForCount(const std::string& text, std::size_t count, std::chrono::milliseconds timeout) const
{
    return count == 0 || waitForMore({text}, count - 1, timeout, [] { return true; });
}

// ------------------------------------------------------------------ process

Process::~Process()
{
    if (m_pid > 0 && !m_reaped) stop(SIGKILL, std::chrono::seconds(5));
    if (m_stdin >= 0) close(m_stdin);
}

// The parent learns of a failed launch only through wait(): 126 when the folder can't be entered,
// 127 when the program can't be run. argv[0] must be a path, as execv searches no PATH, and env is
// laid over the inherited environment.
void Process::start(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::map<std::string, std::string>& env, const std::string& outputFile, bool stdinPipe)
{
    int pipeFds[2] = {-1, -1};
    if (stdinPipe && pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        if (stdinPipe) {
            dup2(pipeFds[0], STDIN_FILENO);
            close(pipeFds[0]);
            // The child must drop its copy of the write end, or it would hold its own stdin open
            // and never see the end of input after closeStdin().
            close(pipeFds[1]);
        } else {
            const int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, STDIN_FILENO);
        }
        // Appending lets a restarted server add to the output of its earlier run. The file is
        // opened before chdir, so a relative name is taken from the test's folder, not from cwd.
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // _exit rather than exit, so the forked copy of the test process runs none of its exit
        // handlers and flushes none of its buffers a second time.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (stdinPipe) {
        close(pipeFds[0]);
        m_stdin = pipeFds[1];
    }
    m_reaped = false;
}

// Asking also reaps: once the process has ended, its status is kept in m_status for wait().
// m_reaped then bars further waits on a pid that the system may give to another process.
bool Process::running()
{
    if (m_pid <= 0 || m_reaped) return false;
    const pid_t r = waitpid(m_pid, &m_status, WNOHANG);
    if (r == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

// Gives the exit status, or 128 plus the signal that ended the process, so SIGKILL (9) reads as
// 137. A timeout gives -1 and leaves the process running.
int Process::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
    return 128 + WTERMSIG(m_status);
}

int Process::stop(int sig, std::chrono::milliseconds timeout)
{
    // A process that has already ended is not signalled, as its pid may be in use again; its own
    // status is returned, also on repeated calls. One never started gives 0.
    if (!running()) return m_pid > 0 ? wait(std::chrono::milliseconds(0)) : 0;
    kill(m_pid, sig);
    const int status = wait(timeout);
    if (status != -1) return status;
    // The second wait reaps the killed process. The answer stays -1, which tells the caller that
    // it did not end on the first signal in time.
    kill(m_pid, SIGKILL);
    wait(std::chrono::seconds(5));
    return -1;
}

void Process::writeStdin(const std::string& text)
{
    if (m_stdin >= 0 && ::write(m_stdin, text.data(), text.size()) < 0) {
        // the process may have gone; the caller's checks will say so
    }
}

// Gives the process its end of input. Resetting to -1 makes a second call, a later write and the
// destructor's close do nothing.
void Process::closeStdin()
{
    if (m_stdin >= 0) close(m_stdin);
    m_stdin = -1;
}

// --------------------------------------------------------------- server rig

namespace {

// The lines that end a start-up's warm-up walk, and the monitor's start.
const std::vector<std::string> WARM_UP_ENDS = {"Cache init started completed on",
                                               "Cache warm-up stopped at its budget"};
const std::vector<std::string> MONITOR_STARTED = {"EvtPPl:registerForEvents - start-up done"};

}  // namespace

ServerRig::ServerRig(RigOptions options) : m_options(std::move(options))
{
    // A function's static is initialised once per process, so libcurl is set up by the first rig
    // and before any request.
    static bool curlReady = (curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
    (void)curlReady;
    m_root = uniqueTempDir("zaltra-e2e");
    m_home = m_root + "/home";
    m_httpPort = m_httpPortHeld.number();
    m_fcgiPort = m_fcgiPortHeld.number();
    m_log = new SyslogCapture(m_root + "/syslog.txt");
    if (m_options.startServer) start();
}

ServerRig::~ServerRig()
{
    // The test is over: the simulator delivers nothing more, and the
    // server's lanes have run what it delivered, before the server stops.
    const auto control = m_options.env.find("ZALTRA_SIM_CONTROL");
    if (control != m_options.env.end() && m_server.running()) testsupport::simControl(control->second, "events hold");
    // The front end goes first, so no new request reaches the server while it shuts down. The
    // server has 45 seconds before stop() kills it.
    m_lighttpd.stop(SIGTERM, std::chrono::seconds(5));
    m_server.stop(SIGTERM, std::chrono::seconds(45));
    delete m_log;
    removeTree(m_root);
}

// Both start() and runZaltra() come through here. The layout must run once only: making its links
// again would fail on the existing ones, and files a test has changed have to survive a restart.
void ServerRig::prepareHome()
{
    if (!m_homeReady) layOutHome();
    m_homeReady = true;
}

void ServerRig::layOutHome()
{
    const std::string built = ZALTRA_HOME_DIR;
    for (const char* dir :
         {"bin", "lib64", "data/conf/languages/en-US", "vital", "logs", "report", "server/upload_files"})
        fs::create_directories(m_home + "/" + dir);
    fs::create_symlink(built + "/bin/Zaltra", m_home + "/bin/Zaltra");
    // Libraries are linked one by one so that those named in leaveOut can be missing from this
    // home. Names are compared whole, as in "libprewarm.so".
    for (const auto& entry : fs::directory_iterator(built + "/lib64")) {
        const std::string name = entry.path().filename().string();
        if (std::find(m_options.leaveOut.begin(), m_options.leaveOut.end(), name) != m_options.leaveOut.end()) continue;
        fs::create_symlink(entry.path(), m_home + "/lib64/" + name);
    }
    for (const auto& plugin : m_options.extraPlugins)
        fs::copy_file(plugin, m_home + "/lib64/" + fs::path(plugin).filename().string(),
                      fs::copy_options::overwrite_existing);
    // The provided data files and stores, as the built home has them; the
    // configuration is the test's own.
    fs::copy(built + "/data", m_home + "/data", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // What a server run from the built home left there (histories and their
    // markers) is that run's, not a shipped file.
    const std::string histories = m_home + "/data/conf/monitor/logs";
    fs::remove_all(histories);
    fs::create_directories(histories);
    for (const auto& entry : fs::directory_iterator(built + "/bin"))
        if (entry.is_regular_file() && entry.path().filename() != "Zaltra")
            fs::copy_file(entry.path(), m_home + "/bin/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);
    for (int i = 0; i <= 9; ++i) fs::create_directories(m_home + "/server/upload_files/" + std::to_string(i));
    // The port here must be the one startLighttpd() puts in its own configuration. The file is
    // written after the data folder was copied, so it replaces any Zaltra.conf that came along.
    std::ostringstream conf;
    conf << "installation_type = 1\n"
         << "listening_port = " << m_fcgiPort << "\n"
         << "log_level = " << m_options.logLevel << "\n";
    for (const auto& line : m_options.config) conf << line << "\n";
    writeFile(m_home + "/data/conf/Zaltra.conf", conf.str());
}

void ServerRig::startLighttpd()
{
    std::string conf = readFile(std::string(ZALTRA_SOURCE_DIR) + "/conf/lighttpd.conf.in");
    const std::map<std::string, std::string> values = {
        {"@HTTP_HOST@", "127.0.0.1"},
        {"@HTTP_PORT@", std::to_string(m_httpPort)},
        {"@FCGI_PORT@", std::to_string(m_fcgiPort)},
        {"@STATE_DIR@", m_root + "/lighttpd"},
    };
    // Each search starts again from the front until the key is gone, so a value must never contain
    // its own key, or the loop would not end.
    for (const auto& [key, value] : values)
        for (size_t pos; (pos = conf.find(key)) != std::string::npos;) conf.replace(pos, key.size(), value);
    fs::create_directories(m_root + "/lighttpd/htdocs");
    writeFile(m_root + "/lighttpd/lighttpd.conf", conf);
    // -D keeps lighttpd in the foreground, so the pid held here is the server itself and stop()
    // reaches it.
    m_lighttpd.start({"/usr/sbin/lighttpd", "-D", "-f", m_root + "/lighttpd/lighttpd.conf"}, m_root, {},
                     m_root + "/lighttpd/output.log");
}

std::map<std::string, std::string> ServerRig::serverEnvironment() const
{
    std::map<std::string, std::string> env = m_options.env;
    env["ZALTRA_TEST_SYSLOG"] = m_log->path();
    // The log library stands first, ahead of the test's own in symbol lookup. An LD_PRELOAD in the
    // options' env is overwritten below; further libraries belong in the preload option.
    std::string preload = std::string(ZALTRA_BINARY_DIR) + "/tests/libzaltra_test_syslog.so";
    for (const auto& lib : m_options.preload) preload += ":" + lib;
    env["LD_PRELOAD"] = preload;
    return env;
}

// One run to its end beside any running server, with its own output file. A status of -1 means the
// run outlasted the timeout and was killed; the output up to then is still returned.
ServerRig::Run ServerRig::runZaltra(const std::vector<std::string>& args, const std::string& input,
                                    std::chrono::milliseconds timeout)
{
    prepareHome();
    static int runs = 0;
    const std::string output = m_root + "/run-" + std::to_string(++runs) + ".log";
    std::vector<std::string> argv = {m_home + "/bin/Zaltra"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process process;
    process.start(argv, m_home + "/bin", serverEnvironment(), output, true);
    process.writeStdin(input);
    process.closeStdin();
    const int status = process.wait(timeout);
    if (status == -1) process.stop(SIGKILL, std::chrono::seconds(5));
    return Run{status, readFile(output)};
}

void ServerRig::start()
{
    prepareHome();
    // The stdin pipe is left open and silent, so a server reading it finds neither input nor an
    // end of it.
    m_server.start({m_home + "/bin/Zaltra"}, m_home + "/bin", serverEnvironment(), m_root + "/server-output.log", true);
    startLighttpd();
    waitUntilServing();
    if (!m_options.awaitStart) return;
    // The monitor's start (boot-event replay, the first clock and Gen8
    // list passes) reaches the command libraries; tests begin after it.
    m_log->waitFor(MONITOR_STARTED[0], std::chrono::seconds(30));
    waitForWarmUp(0);
}

void ServerRig::waitForWarmUp(std::size_t before)
{
    // The server serves while its warm-up walk reads the controllers; tests
    // begin once the walk has ended (or was stopped), as the traces they
    // count would otherwise hold the walk's reads too.
    const auto& left = m_options.leaveOut;
    // With the library left out the wait is skipped, rather than spending its full 60 seconds on a
    // walk that isn't expected.
    if (std::find(left.begin(), left.end(), "libprewarm.so") != left.end()) return;
    m_log->waitForMore(WARM_UP_ENDS, before, std::chrono::seconds(60), [this] { return m_server.running(); });
}

void ServerRig::waitUntilServing()
{
    // Both sockets accept connections once their processes are up; the
    // server's accept loop takes them after its plugins have started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both ports share the one deadline. The server is checked on each round, so an early end is
    // reported at once with its output instead of as a port that never opened.
    for (int port : {m_fcgiPort, m_httpPort}) {
        for (;;) {
            if (loopbackPortOpen(port)) break;
            if (!m_server.running()) throw std::runtime_error("Zaltra ended at start: " + serverOutput());
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("port " + std::to_string(port) + " never opened");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// lighttpd keeps running and its port stays open, which is why restartServer() launches the server
// alone.
int ServerRig::stopServer(std::chrono::milliseconds timeout) { return m_server.stop(SIGTERM, timeout); }

// Call it after stopServer(), as it launches without stopping anything. The counts are taken
// before the launch: after one start the monitor's line is there once, and the wait ends when a
// second appears.
void ServerRig::restartServer()
{
    const std::size_t before = m_log->count(MONITOR_STARTED);
    const std::size_t walks = m_log->count(WARM_UP_ENDS);
    m_server.start({m_home + "/bin/Zaltra"}, m_home + "/bin", serverEnvironment(), m_root + "/server-output.log", true);
    waitUntilServing();
    m_log->waitForMore(MONITOR_STARTED, before, std::chrono::seconds(30), [this] { return m_server.running(); });
    waitForWarmUp(walks);
}

std::string ServerRig::serverOutput() const { return readFile(m_root + "/server-output.log"); }

namespace {

// libcurl calls this once per piece of the body, so pieces are appended. Returning anything but
// the full size would abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* out)
{
    auto* response = static_cast<Response*>(out);
    std::string line(data, size * count);
    response->rawHeaders += line;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The status line and the closing blank line have no colon and go to rawHeaders only.
    // "Location: /a" is stored as "/a" under "location", so lookups use lower-case names.
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Cookies are kept in a list as well, because the map holds one value per name and a
        // repeated header overwrites the one before.
        if (name == "set-cookie") response->setCookies.push_back(value);
        response->headers[name] = value;
    }
    return size * count;
}

}  // namespace

// A failed or timed-out transfer doesn't throw: the status keeps its initial value, and whatever
// part of the answer had arrived is returned.
Response ServerRig::request(const std::string& method, const std::string& path, const std::string& body,
                            const std::vector<std::string>& headers, long timeoutMs) const
{
    Response response;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(m_httpPort) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Bypasses any proxy set in the environment, which could not reach this machine's loopback
    // server.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Sends a path such as "/a/../b" as written; libcurl would otherwise shorten it before the
    // server saw it.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // POST and PUT set the fields even when empty, so that a length of 0 is sent. libcurl doesn't
    // copy the body, which must live until the transfer is done; the explicit size lets it hold
    // NUL bytes.
    if (!body.empty() || method == "POST" || method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_slist* list = nullptr;
    // A caller's own content type (a multipart upload) stands alone.
    bool ownType = false;
    // The match is on the exact spelling "Content-Type:"; a header in other letter case is sent
    // beside the JSON default.
    for (const auto& h : headers) ownType = ownType || h.rfind("Content-Type:", 0) == 0;
    if (!ownType) list = curl_slist_append(list, "Content-Type: application/json");
    // An empty value removes the header, so libcurl doesn't hold back a larger body while waiting
    // for a "100 Continue".
    list = curl_slist_append(list, "Expect:");
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return response;
}

}  // namespace e2e

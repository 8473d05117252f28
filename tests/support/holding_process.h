#pragma once
// A child process that sits still (a sleep) while a test looks at it from
// outside: started under a name of the test's choosing (a link to the sleep
// program), with a device open when one is given, in the terminal's
// exclusive mode when asked. Killed when it goes out of scope.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cartsend::testing {

inline std::string sleepProgram() {
    for (const char* path : {"/usr/bin/sleep", "/bin/sleep"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

class HoldingProcess {
public:
    // `program` is run with argv[0] as its file name; `device`, when not
    // empty, is opened (never as the controlling terminal) before the exec.
    explicit HoldingProcess(const std::string& program, const std::string& device = {},
                            bool exclusive = false) {
        const std::string name = std::filesystem::path(program).filename().string();
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        // Only what is safe between fork and exec in a threaded program.
        if (!device.empty()) {
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || (exclusive && ::ioctl(fd, TIOCEXCL) != 0))
                ::_exit(126);
        }
        char* const argv[] = {const_cast<char*>(name.c_str()), const_cast<char*>("600"), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    ~HoldingProcess() { stop(); }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Kills the process and waits for its end, so that its PID is gone.
    void stop() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

}  // namespace cartsend::testing

#include "plumbing/standard_output.h"

#include "plumbing/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace plumbing {

void reserveStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        // The lowest free number is this one, as the lower ones are open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != -1 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int answerOnStandardOutput(std::string_view program, std::string_view text) {
    const int error =
        writeAll(STDOUT_FILENO, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (error == 0)
        return 0;
    std::string message(program);
    message.append(": standard output: ").append(std::strerror(error)).append("\n");
    (void)writeAll(STDERR_FILENO,
                   std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    return 1;
}

}  // namespace plumbing

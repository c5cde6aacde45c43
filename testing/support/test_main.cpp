// Test entry point: every test process runs in a fresh temporary directory of
// its own, so files the library writes never collide between tests. The
// directory goes when the process ends, however it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Starts a process that removes dir once this process has ended: returning
// from main, exit() from a test, an abort, a death test's end or a kill. It
// waits for the end of a pipe whose writing end only this process (and what
// it forks without exec) holds. Started before any thread, so the child may
// run freely; it only reads and then runs rm.
bool RemoveAtEnd(const char* dir)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[1]);
        // Its own session, out of the test's process group, and without the
        // test's output, which whoever runs the test reads to its end.
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        char byte;
        for (;;) {
            const ssize_t n = ::read(fds[0], &byte, 1);
            if (n == 0)
                break;
            if (n < 0 && errno != EINTR)
                ::_exit(1);
        }
        ::execl("/bin/rm", "rm", "-rf", "--", dir, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    return true; // fds[1] stays open until this process ends
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string tmpl = (std::filesystem::temp_directory_path() / "holtar-test-XXXXXX").string();
    char* dir = ::mkdtemp(tmpl.data());
    if (dir == nullptr || ::chdir(dir) != 0)
        return 2;
    const bool keep = std::getenv("HOLTAR_KEEP_TEST_DIR") != nullptr;
    if (!keep && !RemoveAtEnd(dir)) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return 2;
    }
    return RUN_ALL_TESTS();
}

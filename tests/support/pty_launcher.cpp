/*
 * Turns a forked child into a program on the pty: launchOnPty forks and gives the child a session
 * with the slave as controlling terminal, then execOnPty sets up descriptors, directory and
 * environment and executes.
 */
#include "support/pty_launcher.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korv::testing {

void execOnPty(int slave, const PtyLaunch& launch) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
    // A slave numbered 0 to 2 is itself one of the standard descriptors and must stay open.
    if (slave > 2) ::close(slave);
    if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
    // Done before execvp, which searches the PATH set here. A value may contain '=': "A=b=c" sets
    // A to "b=c".
    for (const std::string& assignment : launch.environment) {
        std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) continue;
        std::string name = assignment.substr(0, equals);
        if (equals + 1 == assignment.size())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), assignment.c_str() + equals + 1, 1);
    }
    std::vector<char*> args;
    for (const std::string& arg : launch.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

pid_t launchOnPty(int slave, const PtyLaunch& launch) {
    if (launch.argv.empty()) throw std::invalid_argument("no program to start");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        execOnPty(slave, launch);
    }
    return child;
}

}  // namespace korv::testing

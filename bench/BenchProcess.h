#pragma once

// What the benchmarks that start other programs share: a program started with an argument vector
// (no shell) and its output thrown away, and a process's memory figures from /proc.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A field of /proc/<process>/status in kB ("VmRSS:", "VmHWM:"), or -1.
inline long statusKilobytes(const std::string& field, const std::string& process = "self")
{
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(field.size()));
    return -1;
}

// Starts a program with its standard output and error to /dev/null; its process id, or -1.
inline pid_t spawnQuietly(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
}

// Runs a program quietly and waits for it: its exit status (-1 when it could not be started or
// did not exit), and its peak resident set in kB through `peakKb`. The peak is the high-water mark
// of the program's own memory, read from /proc while it runs (every 2 ms): the kernel's count for
// a finished child (wait4's ru_maxrss) starts from the memory of the process that started it,
// which may be hundreds of megabytes of loaded samples.
inline int runQuietly(const std::vector<std::string>& command, long* peakKb = nullptr)
{
    const pid_t pid = spawnQuietly(command);
    if (pid < 0)
        return -1;
    int status = 0;
    long peak = 0;
    for (;;)
    {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0)
            return -1;
        peak = std::max(peak, statusKilobytes("VmHWM:", std::to_string(pid)));
        usleep(2000);
    }
    if (!WIFEXITED(status))
        return -1;
    if (peakKb != nullptr)
        *peakKb = peak;
    return WEXITSTATUS(status);
}

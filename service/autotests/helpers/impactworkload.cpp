/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    A process tree with a known cost, for measuring through the analyzer:

    impactworkload single <burnMs> <bytes> <file> <holdMs>
        burns burnMs of CPU, writes bytes to file and syncs them, sleeps holdMs,
        prints "cpu_ms=<its own CPU time>".
    impactworkload tree <burnMs> <bytes> <file> <holdMs>
        forks a burner child (which forks a sleeping grandchild), writes and
        syncs bytes itself, waits, sleeps holdMs; the burner prints
        "burner_cpu_ms=<its own CPU time>".
    impactworkload hold <holdMs>
        sleeps holdMs.
    impactworkload shape burn|threads|serial|daemon <report>
        waits for one byte on standard input, then runs one of the shapes
        below; every process of it appends "cpu_ms=<its CPU time>" to report,
        with that of the children it waited for:
        burn     one process burns 400 ms and exits;
        threads  two threads burn 200 ms each;
        serial   20 children in a row burn 30 ms each;
        daemon   forks a worker that burns 300 ms, and exits at once.
    impactworkload shape write|serialwrite|detachedwrite <report>
        the same for disk I/O, each writing 8 MiB with fsync to files beside
        report; every process appends "io_bytes=<its read plus written bytes>",
        with those of the children it waited for:
        write          one process writes and exits;
        serialwrite    16 children in a row write 512 KiB each;
        detachedwrite  forks a detached worker that writes, and exits at once.
*/
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <initializer_list>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
double ownCpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void burn(long milliseconds)
{
    volatile unsigned long sink = 0;
    while (ownCpuMilliseconds() < milliseconds) {
        for (int i = 0; i < 100000; ++i) {
            sink = sink + static_cast<unsigned long>(i) * 2654435761UL;
        }
    }
}

double threadCpuMilliseconds()
{
    timespec used {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return used.tv_sec * 1000.0 + used.tv_nsec / 1000000.0;
}

void burnThread(long milliseconds)
{
    volatile unsigned long sink = 0;
    while (threadCpuMilliseconds() < milliseconds) {
        for (int i = 0; i < 10000; ++i) {
            sink = sink + static_cast<unsigned long>(i) * 2654435761UL;
        }
    }
}

double childrenCpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Appends one line with a single write, so that processes of one shape never mix theirs.
bool appendReport(const char *path, double milliseconds)
{
    char line[64];
    const int length = std::snprintf(line, sizeof(line), "cpu_ms=%.3f\n", milliseconds);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, line, length) == length;
    return close(fd) == 0 && written;
}

// read_bytes plus write_bytes of /proc/self/io: what the kernel counts for
// this process and the children it waited for.
long long ownIOBytes()
{
    char text[1024];
    const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const ssize_t length = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    long long total = 0;
    for (const char *label : {"\nread_bytes: ", "\nwrite_bytes: "}) {
        const char *found = std::strstr(text, label);
        if (!found) {
            return -1;
        }
        total += std::atoll(found + std::strlen(label));
    }
    return total;
}

bool appendIOReport(const char *path)
{
    const long long bytes = ownIOBytes();
    char line[64];
    const int length = std::snprintf(line, sizeof(line), "io_bytes=%lld\n", bytes);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (bytes < 0 || fd < 0) {
        return false;
    }
    const bool written = write(fd, line, length) == length;
    return close(fd) == 0 && written;
}

bool writeAndSync(const char *path, long bytes);

// <report>.<suffix>: the data files lie beside the report.
bool writeBeside(const char *report, const char *suffix, long bytes)
{
    char path[4096];
    return std::snprintf(path, sizeof(path), "%s.%s", report, suffix) < static_cast<int>(sizeof(path)) && writeAndSync(path, bytes);
}

int runShape(const char *shape, const char *report)
{
    char go = 0;
    if (read(STDIN_FILENO, &go, 1) != 1) {
        return 3;
    }
    if (std::strcmp(shape, "burn") == 0) {
        burnThread(400);
        return appendReport(report, ownCpuMilliseconds()) ? 0 : 1;
    }
    if (std::strcmp(shape, "threads") == 0) {
        std::thread first(burnThread, 200);
        std::thread second(burnThread, 200);
        first.join();
        second.join();
        return appendReport(report, ownCpuMilliseconds()) ? 0 : 1;
    }
    if (std::strcmp(shape, "serial") == 0) {
        for (int i = 0; i < 20; ++i) {
            const pid_t child = fork();
            if (child < 0) {
                return 1;
            }
            if (child == 0) {
                burnThread(30);
                _exit(0);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                return 1;
            }
        }
        return appendReport(report, ownCpuMilliseconds() + childrenCpuMilliseconds()) ? 0 : 1;
    }
    constexpr long eightMiB = 8 * 1024 * 1024;
    if (std::strcmp(shape, "write") == 0) {
        return writeBeside(report, "data", eightMiB) && appendIOReport(report) ? 0 : 1;
    }
    if (std::strcmp(shape, "serialwrite") == 0) {
        for (int i = 0; i < 16; ++i) {
            const pid_t child = fork();
            if (child < 0) {
                return 1;
            }
            if (child == 0) {
                char suffix[16];
                std::snprintf(suffix, sizeof(suffix), "data%d", i);
                _exit(writeBeside(report, suffix, eightMiB / 16) ? 0 : 1);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                return 1;
            }
        }
        return appendIOReport(report) ? 0 : 1;
    }
    if (std::strcmp(shape, "detachedwrite") == 0) {
        const pid_t worker = fork();
        if (worker < 0) {
            return 1;
        }
        if (worker == 0) {
            setsid();
            _exit(writeBeside(report, "data", eightMiB) && appendIOReport(report) ? 0 : 1);
        }
        return appendIOReport(report) ? 0 : 1;
    }
    if (std::strcmp(shape, "daemon") == 0) {
        const pid_t worker = fork();
        if (worker < 0) {
            return 1;
        }
        if (worker == 0) {
            setsid();
            burnThread(300);
            _exit(appendReport(report, ownCpuMilliseconds()) ? 0 : 1);
        }
        return appendReport(report, ownCpuMilliseconds()) ? 0 : 1;
    }
    return 2;
}

void hold(long milliseconds)
{
    timespec remaining {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) { }
}

bool writeAndSync(const char *path, long bytes)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    char chunk[65536];
    std::memset(chunk, 'x', sizeof(chunk));
    long left = bytes;
    while (left > 0) {
        const ssize_t n = write(fd, chunk, left < static_cast<long>(sizeof(chunk)) ? left : sizeof(chunk));
        if (n <= 0) {
            close(fd);
            return false;
        }
        left -= n;
    }
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

void report(const char *key, double value)
{
    char line[128];
    const int length = std::snprintf(line, sizeof(line), "%s=%.3f\n", key, value);
    if (write(STDOUT_FILENO, line, length) != length) {
        _exit(3);
    }
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
        hold(std::atol(argv[2]));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "shape") == 0) {
        return runShape(argv[2], argv[3]);
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: impactworkload single|tree burnMs bytes file holdMs | hold holdMs\n");
        return 2;
    }
    const long burnMs = std::atol(argv[2]);
    const long bytes = std::atol(argv[3]);
    const char *file = argv[4];
    const long holdMs = std::atol(argv[5]);

    if (std::strcmp(argv[1], "single") == 0) {
        burn(burnMs);
        if (!writeAndSync(file, bytes)) {
            return 1;
        }
        hold(holdMs);
        report("cpu_ms", ownCpuMilliseconds());
        return 0;
    }

    if (std::strcmp(argv[1], "tree") == 0) {
        const pid_t burner = fork();
        if (burner < 0) {
            return 1;
        }
        if (burner == 0) {
            const pid_t sleeper = fork();
            if (sleeper == 0) {
                hold(holdMs);
                _exit(0);
            }
            burn(burnMs);
            if (sleeper > 0) {
                waitpid(sleeper, nullptr, 0);
            }
            report("burner_cpu_ms", ownCpuMilliseconds());
            _exit(0);
        }
        const bool written = writeAndSync(file, bytes);
        int status = 0;
        waitpid(burner, &status, 0);
        hold(holdMs);
        return written && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    return 2;
}

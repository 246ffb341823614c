/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The physical floor of sampling: only the calls that fetch the files the
    analyzer reads per process and sample (io, stat and the children list of
    its one thread), with no parsing and no bookkeeping.

    velt-bench-proc-floor <samples> <intervalMsec> open|held <pid>...
    takes one sample of every pid each intervalMsec (0: back to back) and
    prints "floor_us_per_process_sample=<CPU microseconds>". With "open" each
    file is opened, read and closed on every sample; with "held" all files
    are opened once beforehand and read with pread at offset 0.
*/
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void readOnce(const char *path)
{
    char buffer[1024];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (read(fd, buffer, sizeof(buffer)) < 0) {
        perror(path);
    }
    close(fd);
}

static void readHeld(int fd)
{
    char buffer[1024];
    if (fd >= 0 && pread(fd, buffer, sizeof(buffer), 0) < 0) {
        perror("pread");
    }
}

static double cpuSeconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc < 5 || (strcmp(argv[3], "open") != 0 && strcmp(argv[3], "held") != 0)) {
        fprintf(stderr, "usage: velt-bench-proc-floor <samples> <intervalMsec> open|held <pid>...\n");
        return 2;
    }
    const long samples = atol(argv[1]);
    const long intervalMsec = atol(argv[2]);
    const int held = strcmp(argv[3], "held") == 0;
    const int count = argc - 4;
    char(*paths)[3][64] = calloc((size_t)count, sizeof(*paths));
    int(*fds)[3] = calloc((size_t)count, sizeof(*fds));
    if (!paths || !fds) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const long pid = atol(argv[i + 4]);
        snprintf(paths[i][0], sizeof(paths[i][0]), "/proc/%ld/task/%ld/children", pid, pid);
        snprintf(paths[i][1], sizeof(paths[i][1]), "/proc/%ld/io", pid);
        snprintf(paths[i][2], sizeof(paths[i][2]), "/proc/%ld/stat", pid);
        for (int file = 0; file < 3; ++file) {
            fds[i][file] = held ? open(paths[i][file], O_RDONLY | O_CLOEXEC) : -1;
        }
    }
    const double start = cpuSeconds();
    for (long sample = 0; sample < samples; ++sample) {
        if (intervalMsec > 0) {
            const struct timespec interval = {intervalMsec / 1000, (intervalMsec % 1000) * 1000000L};
            nanosleep(&interval, NULL);
        }
        for (int i = 0; i < count; ++i) {
            for (int file = 0; file < 3; ++file) {
                if (held) {
                    readHeld(fds[i][file]);
                } else {
                    readOnce(paths[i][file]);
                }
            }
        }
    }
    const double spent = cpuSeconds() - start;
    printf("floor_us_per_process_sample=%.2f\n", spent * 1e6 / ((double)samples * count));
    for (int i = 0; i < count; ++i) {
        for (int file = 0; file < 3; ++file) {
            if (fds[i][file] >= 0) {
                close(fds[i][file]);
            }
        }
    }
    free(fds);
    free(paths);
    return 0;
}

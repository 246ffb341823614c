/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The cost of a start through velt-open, from the launcher's exec to the
    program's first instruction of its own.

    velt-bench-start-probe probe <file>
        the program started: appends "<CLOCK_MONOTONIC nanoseconds at main>
        <rss> <pss> <private>", its parent's memory in KiB, or zeros when the
        parent is no supervisor.
    velt-bench-start-probe run <runs> <velt-open> <desktop entry> <file>
        starts the entry <runs> times, one after the other, and prints the
        median, the smallest and the mean time from before velt-open's exec
        to the probe's main, and the supervisor's largest memory figures.
    velt-bench-start-probe supervisor <runs> <velt-open-supervisor>
        the supervisor's own share, with the steps velt-open takes: the time
        from the fork of the process that forks the program to the moment the
        launcher may let the program go, without and with a supervisor, and
        until the supervisor runs (which the launcher waits for only before it
        reports to the analyzer).
*/
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static long long nowNanoseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/*
 * The parent's memory, in KiB, when it is the supervisor: resident (with the
 * C library's pages every process shares), proportional (its fair share of
 * those) and private. All 0 otherwise.
 */
static void parentMemoryKib(long *rss, long *pss, long *own)
{
    char path[64];
    char line[256];
    *rss = *pss = *own = 0;
    snprintf(path, sizeof(path), "/proc/%d/comm", (int)getppid());
    FILE *comm = fopen(path, "r");
    if (!comm) {
        return;
    }
    const int supervised = fgets(line, sizeof(line), comm) && strncmp(line, "velt-open-super", 15) == 0;
    fclose(comm);
    if (!supervised) {
        return;
    }
    snprintf(path, sizeof(path), "/proc/%d/smaps_rollup", (int)getppid());
    FILE *rollup = fopen(path, "r");
    while (rollup && fgets(line, sizeof(line), rollup)) {
        if (strncmp(line, "Rss:", 4) == 0) {
            *rss = atol(line + 4);
        } else if (strncmp(line, "Pss:", 4) == 0) {
            *pss = atol(line + 4);
        } else if (strncmp(line, "Private_Clean:", 14) == 0 || strncmp(line, "Private_Dirty:", 14) == 0) {
            *own += atol(line + 14);
        }
    }
    if (rollup) {
        fclose(rollup);
    }
}

static int compareCosts(const void *a, const void *b)
{
    const long long x = *(const long long *)a;
    const long long y = *(const long long *)b;
    return x < y ? -1 : x > y;
}

/*
 * One start as velt-open makes it: the middle process forks the held program,
 * reports its pid, and then leaves or becomes @p supervisor. @p releasable
 * receives the nanoseconds until the program could be let go, @p ready those
 * until the supervisor runs. False when the start failed.
 */
static int supervisedStart(char *supervisor, long long *releasable, long long *ready)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return 0;
    }
    const long long before = nowNanoseconds();
    const pid_t middle = fork();
    if (middle == 0) {
        if (supervisor) {
            prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        }
        const pid_t held = fork();
        if (held == 0) {
            /* Held until the launcher lets it go; here it just waits to be sent away. */
            pause();
            _exit(0);
        }
        struct
        {
            pid_t pid;
            int supervised;
        } report = {held, supervisor != NULL};
        if (write(pipeFds[1], &report, sizeof(report)) != (ssize_t)sizeof(report)) {
            _exit(1);
        }
        if (supervisor) {
            char heldText[24];
            char readyText[24];
            snprintf(heldText, sizeof(heldText), "%d", (int)held);
            snprintf(readyText, sizeof(readyText), "%d", fcntl(pipeFds[1], F_DUPFD, 3));
            char limit[] = "10000";
            char *supervisorArgv[] = {supervisor, heldText, limit, readyText, NULL};
            execv(supervisor, supervisorArgv);
            _exit(1);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    struct
    {
        pid_t pid;
        int supervised;
    } report = {-1, 0};
    int got = middle > 0 && read(pipeFds[0], &report, sizeof(report)) == (ssize_t)sizeof(report);
    *releasable = nowNanoseconds() - before;
    char byte = 0;
    if (got && supervisor) {
        got = read(pipeFds[0], &byte, 1) == 1;
    }
    *ready = nowNanoseconds() - before;
    close(pipeFds[0]);
    if (got) {
        kill(report.pid, SIGKILL);
        if (supervisor) {
            kill(middle, SIGUSR1);
        }
    }
    waitpid(middle, NULL, 0);
    return got;
}

static int compareCosts(const void *a, const void *b);

static void printCosts(const char *name, long long *costs, int runs)
{
    qsort(costs, (size_t)runs, sizeof(long long), compareCosts);
    printf("%s_median_us=%.1f\n%s_min_us=%.1f\n", name, costs[runs / 2] / 1000.0, name, costs[0] / 1000.0);
}

static int benchSupervisor(int runs, char *supervisor)
{
    long long *releasable = calloc((size_t)runs, sizeof(long long));
    long long *ready = calloc((size_t)runs, sizeof(long long));
    for (int withSupervisor = 0; withSupervisor < 2; ++withSupervisor) {
        for (int i = 0; i < runs; ++i) {
            if (!supervisedStart(withSupervisor ? supervisor : NULL, &releasable[i], &ready[i])) {
                fprintf(stderr, "start %d failed\n", i);
                return 1;
            }
        }
        printCosts(withSupervisor ? "supervised_release" : "unsupervised_release", releasable, runs);
        if (withSupervisor) {
            printCosts("supervisor_ready", ready, runs);
        }
    }
    free(releasable);
    free(ready);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "supervisor") == 0 && atoi(argv[2]) > 0) {
        return benchSupervisor(atoi(argv[2]), argv[3]);
    }
    if (argc == 3 && strcmp(argv[1], "probe") == 0) {
        const long long started = nowNanoseconds();
        FILE *out = fopen(argv[2], "a");
        if (!out) {
            return 1;
        }
        long rss;
        long pss;
        long own;
        parentMemoryKib(&rss, &pss, &own);
        fprintf(out, "%lld %ld %ld %ld\n", started, rss, pss, own);
        return fclose(out) == 0 ? 0 : 1;
    }
    if (argc != 6 || strcmp(argv[1], "run") != 0) {
        fprintf(stderr, "usage: velt-bench-start-probe probe <file> | run <runs> <velt-open> <entry> <file>\n");
        return 2;
    }
    const int runs = atoi(argv[2]);
    if (runs <= 0 || runs > 10000) {
        return 2;
    }
    long long *costs = calloc((size_t)runs, sizeof(long long));
    long largest[3] = {0, 0, 0};
    long long total = 0;
    for (int i = 0; i < runs; ++i) {
        unlink(argv[5]);
        char dashE[] = "-e";
        char *launcherArgv[] = {argv[3], dashE, argv[4], NULL};
        const long long before = nowNanoseconds();
        pid_t launcher;
        if (posix_spawn(&launcher, argv[3], NULL, NULL, launcherArgv, environ) != 0) {
            return 1;
        }
        int status = 0;
        waitpid(launcher, &status, 0);
        long long started = 0;
        long memory[3] = {0, 0, 0};
        for (int wait = 0; wait < 5000 && started == 0; ++wait) {
            FILE *in = fopen(argv[5], "r");
            if (in) {
                if (fscanf(in, "%lld %ld %ld %ld", &started, &memory[0], &memory[1], &memory[2]) != 4) {
                    started = 0;
                }
                fclose(in);
            }
            if (started == 0) {
                usleep(1000);
            }
        }
        if (started == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "run %d: the program did not start\n", i);
            return 1;
        }
        costs[i] = started - before;
        total += costs[i];
        for (int m = 0; m < 3; ++m) {
            largest[m] = memory[m] > largest[m] ? memory[m] : largest[m];
        }
        /* Lets the analyzer take its samples and send the supervisor away. */
        usleep(200000);
    }
    qsort(costs, (size_t)runs, sizeof(long long), compareCosts);
    printf("start_median_us=%.1f\nstart_min_us=%.1f\nstart_mean_us=%.1f\n", costs[runs / 2] / 1000.0, costs[0] / 1000.0, total / 1000.0 / runs);
    printf("supervisor_rss_kib=%ld\nsupervisor_pss_kib=%ld\nsupervisor_private_kib=%ld\n", largest[0], largest[1], largest[2]);
    free(costs);
    return 0;
}

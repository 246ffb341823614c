/*
    The cost of a start through velt-open, from the launcher's exec to the
    program's first instruction of its own.

    velt-bench-start-probe probe <file>
        the program started: appends "<CLOCK_MONOTONIC nanoseconds at main>
        <its parent's VmRSS in KiB, or 0 when the parent is no supervisor>".
    velt-bench-start-probe run <runs> <velt-open> <desktop entry> <file>
        starts the entry <runs> times, one after the other, and prints the
        median, the smallest and the mean time from before velt-open's exec
        to the probe's main, and the supervisor's largest resident size.
*/
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static long parentRssKib(void)
{
    char path[64];
    char line[256];
    snprintf(path, sizeof(path), "/proc/%d/comm", (int)getppid());
    FILE *comm = fopen(path, "r");
    if (!comm) {
        return 0;
    }
    const int supervised = fgets(line, sizeof(line), comm) && strncmp(line, "velt-open-super", 15) == 0;
    fclose(comm);
    if (!supervised) {
        return 0;
    }
    snprintf(path, sizeof(path), "/proc/%d/status", (int)getppid());
    FILE *status = fopen(path, "r");
    long rss = 0;
    while (status && fgets(line, sizeof(line), status)) {
        if (strncmp(line, "VmRSS:", 6) == 0) {
            rss = atol(line + 6);
        }
    }
    if (status) {
        fclose(status);
    }
    return rss;
}

static int compare(const void *a, const void *b)
{
    const long long x = *(const long long *)a;
    const long long y = *(const long long *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "probe") == 0) {
        const long long started = nowNanoseconds();
        FILE *out = fopen(argv[2], "a");
        if (!out) {
            return 1;
        }
        fprintf(out, "%lld %ld\n", started, parentRssKib());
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
    long largestRss = 0;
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
        long rss = 0;
        for (int wait = 0; wait < 5000 && started == 0; ++wait) {
            FILE *in = fopen(argv[5], "r");
            if (in) {
                if (fscanf(in, "%lld %ld", &started, &rss) != 2) {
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
        largestRss = rss > largestRss ? rss : largestRss;
        /* Lets the analyzer take its samples and send the supervisor away. */
        usleep(200000);
    }
    qsort(costs, (size_t)runs, sizeof(long long), compare);
    printf("start_median_us=%.1f\nstart_min_us=%.1f\nstart_mean_us=%.1f\nsupervisor_rss_kib=%ld\n",
           costs[runs / 2] / 1000.0,
           costs[0] / 1000.0,
           total / 1000.0 / runs,
           largestRss);
    free(costs);
    return 0;
}

/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    velt-open-supervisor: stays the parent of an application that velt-open
    started with start-up analysis on, for as long as the analyzer measures
    it, so that nothing the application's processes did is lost.

    velt-open-supervisor <application pid> <limit ms> <ready fd>

    It must be exec'ed by the process that forked the application, after that
    process made itself a child subreaper (the mark survives exec): every
    process of the application's tree that ends, orphans included, is then
    reaped here, and the kernel adds what it used (CPU time, disk I/O) to our
    own counters in /proc/<our pid>/stat and /proc/<our pid>/io. The analyzer
    adds those to the counters of the tree's live processes.

    Once set up it writes one byte to <ready fd> and closes it. The
    application may run before that: until then, whatever of it ends stays a
    zombie for us to reap. It forwards SIGTERM, SIGINT, SIGHUP and SIGQUIT
    to the application while the application runs. It leaves when told to
    with SIGUSR1 (the analyzer does, once it has taken its last sample) or
    when <limit ms> have passed, whichever comes first; should the
    application still run then, it stops being a subreaper first, so the
    application and its processes belong to the session again. A terminating
    signal that arrives after the application has ended makes it leave too.
    It exits with the application's exit status when it has reaped it
    (128 + the signal when the application was killed), otherwise with 0.

    Plain C and nothing but the C library: it must cost the application's
    start next to nothing and hold no more memory than a shell's sleep.
*/
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* A positive decimal number below @p max, or -1. */
static long long parseNumber(const char *text, long long max)
{
    if (text == NULL || *text == '\0') {
        return -1;
    }
    long long value = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return -1;
        }
        value = value * 10 + (*c - '0');
        if (value > max) {
            return -1;
        }
    }
    return value;
}

static long long nowMilliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int statusCode(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
}

static void leave(int code)
{
    /* Whatever still runs goes to the next subreaper above us, or init,
       instead of to us: the measurement ends here. */
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    _exit(code);
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        return 2;
    }
    const long long application = parseNumber(argv[1], INT_MAX);
    const long long limit = parseNumber(argv[2], 24LL * 3600 * 1000);
    const long long readyFd = parseNumber(argv[3], INT_MAX);
    if (application <= 0 || limit < 0 || readyFd < 3) {
        return 2;
    }
    const long long deadline = nowMilliseconds() + limit;

    /* An ignored SIGCHLD, inherited through exec, would have the kernel reap
       children without adding their counters to ours. */
    struct sigaction defaults;
    memset(&defaults, 0, sizeof(defaults));
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(SIGCHLD, &defaults, NULL);

    sigset_t handled;
    sigemptyset(&handled);
    const int forwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    for (size_t i = 0; i < sizeof(forwarded) / sizeof(forwarded[0]); ++i) {
        sigaddset(&handled, forwarded[i]);
    }
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGUSR1);
    /* Exactly these: whatever mask the launcher had stays out of our way. */
    sigprocmask(SIG_SETMASK, &handled, NULL);

    /* Keep no terminal, pipe or mount busy on the launcher's behalf. */
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) {
            close(null);
        }
    }
    if (chdir("/") != 0) {
        /* Only a busy mount is at stake. */
    }

    /* A launcher that is gone shows as a failed write, not as a signal. */
    signal(SIGPIPE, SIG_IGN);
    const char ready = 1;
    ssize_t written;
    do {
        written = write((int)readyFd, &ready, 1);
    } while (written < 0 && errno == EINTR);
    close((int)readyFd);
    if (written != 1) {
        /* Nobody will ask the analyzer to read what we keep. */
        leave(1);
    }

    int applicationRuns = 1;
    int exitCode = 0;
    for (;;) {
        int status = 0;
        pid_t reaped;
        while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
            if (reaped == (pid_t)application) {
                applicationRuns = 0;
                exitCode = statusCode(status);
            }
        }

        const long long left = deadline - nowMilliseconds();
        if (left <= 0) {
            leave(exitCode);
        }
        const struct timespec timeout = {(time_t)(left / 1000), (long)(left % 1000) * 1000000L};
        siginfo_t info;
        const int received = sigtimedwait(&handled, &info, &timeout);
        if (received < 0 || received == SIGCHLD) {
            continue;
        }
        if (received == SIGUSR1) {
            leave(exitCode);
        }
        /* A signal the kernel raised for a whole process group (a key at
           the terminal) has reached the application already: once is enough. */
        if (info.si_code == SI_KERNEL) {
            continue;
        }
        /* While the application is not reaped its pid cannot go to
           another process: the signal reaches the application. */
        if (applicationRuns) {
            kill((pid_t)application, received);
        } else {
            leave(exitCode);
        }
    }
}

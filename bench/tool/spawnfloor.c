/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The floor of starting autostart entries: the launcher is spawned once per entry, as
    the tool spawns it, without waiting for it and without reading or deciding anything.

    velt-bench-spawn-floor COUNT LAUNCHER FILE
*/
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s COUNT LAUNCHER FILE\n", argv[0]);
        return 2;
    }
    const long count = strtol(argv[1], NULL, 10);
    // As the tool: the kernel reaps the launchers, nobody waits for them.
    struct sigaction reap = {0};
    reap.sa_handler = SIG_DFL;
    reap.sa_flags = SA_NOCLDWAIT;
    sigaction(SIGCHLD, &reap, NULL);
    char option[] = "-e";
    char *spawnArgv[] = {argv[2], option, argv[3], NULL};
    for (long i = 0; i < count; ++i) {
        pid_t pid;
        const int error = posix_spawnp(&pid, argv[2], NULL, NULL, spawnArgv, environ);
        if (error != 0) {
            fprintf(stderr, "cannot start %s\n", argv[2]);
            return 1;
        }
        printf("execute %s -e %s\n", argv[2], argv[3]);
    }
    return 0;
}

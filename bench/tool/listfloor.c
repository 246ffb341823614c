/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The floor of listing autostart entries: every directory given is read with
    readdir, and every entry in it is opened, read whole and closed, with no
    parsing at all.

    velt-bench-list-floor <dir>...
*/
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    char buffer[65536];
    char path[4096];
    long total = 0;
    for (int i = 1; i < argc; ++i) {
        DIR *dir = opendir(argv[i]);
        if (!dir) {
            perror(argv[i]);
            return 1;
        }
        struct dirent *entry;
        while ((entry = readdir(dir))) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            snprintf(path, sizeof(path), "%s/%s", argv[i], entry->d_name);
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            ssize_t got;
            while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
                total += got;
            }
            close(fd);
        }
        closedir(dir);
    }
    printf("%ld\n", total);
    return 0;
}

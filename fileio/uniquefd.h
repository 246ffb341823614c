/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later

    Owners of a POSIX file descriptor and of a directory stream. Header only, without
    Qt: the privileged helper, the analyzer and the launcher use them as well as the
    autostart code.
*/
#ifndef UNIQUEFD_H
#define UNIQUEFD_H

#include <dirent.h>
#include <unistd.h>
#include <utility>

/**
 * Owns one file descriptor and closes it when it goes out of scope. -1 stands for
 * none. It can be moved, never copied, so a descriptor is closed exactly once.
 */
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept
        : m_fd(fd)
    {
    }
    ~UniqueFd()
    {
        reset();
    }
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const noexcept
    {
        return m_fd;
    }
    bool isValid() const noexcept
    {
        return m_fd >= 0;
    }
    /// Gives the descriptor up without closing it; this then owns none.
    int release() noexcept
    {
        return std::exchange(m_fd, -1);
    }
    /// Closes the descriptor owned so far and takes @p fd.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
    /**
     * Closes now and returns false when close() reports an error, which for a file
     * just written can be the first sign of a failed write. True when none was owned.
     */
    bool close() noexcept
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};

/** Owns one directory stream and closes it when it goes out of scope; null for none. */
class UniqueDir
{
public:
    UniqueDir() = default;
    explicit UniqueDir(DIR *dir) noexcept
        : m_dir(dir)
    {
    }
    ~UniqueDir()
    {
        reset();
    }
    UniqueDir(UniqueDir &&other) noexcept
        : m_dir(std::exchange(other.m_dir, nullptr))
    {
    }
    UniqueDir &operator=(UniqueDir &&other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.m_dir, nullptr));
        }
        return *this;
    }
    UniqueDir(const UniqueDir &) = delete;
    UniqueDir &operator=(const UniqueDir &) = delete;

    DIR *get() const noexcept
    {
        return m_dir;
    }
    bool isValid() const noexcept
    {
        return m_dir != nullptr;
    }
    /// Closes the stream owned so far and takes @p dir.
    void reset(DIR *dir = nullptr) noexcept
    {
        if (m_dir) {
            ::closedir(m_dir);
        }
        m_dir = dir;
    }

private:
    DIR *m_dir = nullptr;
};

#endif

#include "folderwalker.h"

#include <uniquefd.h>

#include <QFile>
#include <QVector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Every name of the folder but "." and "..". The names are read in one go, before any
// visitor runs: a visitor may open other descriptors, and a listing held open across it
// would keep one more descriptor per level.
bool readNames(int folderFd, QVector<QByteArray> *names, int *error)
{
    // A descriptor of its own: fdopendir() takes it over, and a dup() would share the
    // read position with the caller's.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        *error = errno;
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                *error = errno;
                ok = false;
            }
            break;
        }
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0) {
            names->append(QByteArray(entry->d_name));
        }
    }
    ::closedir(dir);
    return ok;
}
} // namespace

FolderWalker::FolderWalker(bool withHidden)
    : m_withHidden(withHidden)
{
}

FolderWalker::~FolderWalker() = default;

bool FolderWalker::isStopped() const
{
    return m_stopped;
}

bool FolderWalker::walk(const QString &path, int *error)
{
    m_stopped = false;
    const UniqueFd top(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.isValid()) {
        *error = errno;
        return false;
    }
    const QString base = path.endsWith(QLatin1Char('/')) && path.size() > 1 ? path.left(path.size() - 1) : path;
    int listError = 0;
    if (!walkFolder(top.get(), base, 1, &listError) && !m_stopped) {
        *error = listError;
        return false;
    }
    return true;
}

bool FolderWalker::walkFolder(int fd, const QString &path, int depth, int *error)
{
    QVector<QByteArray> names;
    if (!readNames(fd, &names, error)) {
        return false;
    }
    for (const QByteArray &name : qAsConst(names)) {
        if (!m_withHidden && name.startsWith('.')) {
            continue;
        }
        Entry entry;
        entry.folderFd = fd;
        entry.name = name;
        entry.path = path + QLatin1Char('/') + QFile::decodeName(name);
        entry.depth = depth;
        if (::fstatat(fd, name.constData(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.statError = errno;
            entry.info = {};
        }
        Step step = visit(entry);
        if (step == Step::Enter && entry.statError == 0 && S_ISDIR(entry.info.st_mode)) {
            // O_NOFOLLOW: a link that took the folder's place meanwhile is not entered.
            const UniqueFd sub(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            int subError = sub.isValid() ? 0 : errno;
            if (sub.isValid() && !walkFolder(sub.get(), entry.path, depth + 1, &subError) && m_stopped) {
                return false;
            }
            step = subError != 0 ? unlistable(entry, subError) : Step::Next;
        }
        if (step == Step::Stop) {
            m_stopped = true;
            return false;
        }
    }
    return true;
}

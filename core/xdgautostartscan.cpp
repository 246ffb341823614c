#include "xdgautostartscan.h"

#include "atomicfile.h"
#include "autostartmodel.h"
#include "desktopentryparser.h"
#include "uniquefd.h"
#include "xdgentrystate_p.h"

#include <KConfigGroup>
#include <KDesktopFile>

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString desktopSuffix = QStringLiteral(".desktop");

struct ScannedFile
{
    QString path;
    bool readable = false;
    XdgFileState state;
};

// The regular files of one directory (following links), hidden ones excluded, each read
// and parsed once.
QHash<QString, ScannedFile> scanDirectory(const QString &dirPath)
{
    QHash<QString, ScannedFile> files;
    if (dirPath.isEmpty()) {
        return files;
    }
    const QByteArray encodedDir = QFile::encodeName(dirPath);
    DIR *dir = ::opendir(encodedDir.constData());
    if (!dir) {
        return files;
    }
    QByteArray text;
    while (const struct dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const QByteArray path = encodedDir + '/' + entry->d_name;
        // Regular files, and links to them; the type from the listing saves a stat().
        if (entry->d_type != DT_REG) {
            struct stat info;
            if ((entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) || ::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
                continue;
            }
        }
        ScannedFile file;
        file.path = QFile::decodeName(path);
        file.readable = readAutostartFile(path, &text);
        file.state = withDesktopEntryGroup(text, file.path, [](const auto &group) {
            return readXdgFileState(group);
        });
        files.insert(QFile::decodeName(entry->d_name), file);
    }
    ::closedir(dir);
    return files;
}

// The file that stands for a name in a directory: the name itself, else with ".desktop".
const ScannedFile *lookUp(const QHash<QString, ScannedFile> &files, const QString &name)
{
    auto it = files.constFind(name);
    if (it == files.constEnd()) {
        it = files.constFind(name + desktopSuffix);
    }
    return it == files.constEnd() ? nullptr : &it.value();
}

void addNames(const QHash<QString, ScannedFile> &files, QStringList *names)
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Backup copies ("x.desktop.bak") are no applications.
        if (it->readable && !it.key().contains(QStringLiteral(".desktop."))) {
            names->append(it.key().endsWith(desktopSuffix) ? it.key().chopped(desktopSuffix.size()) : it.key());
        }
    }
}
} // namespace

bool readAutostartFile(const QByteArray &path, QByteArray *text)
{
    // Opened without following a link first, so that only the entry's own file is ever
    // made readable; a link is then read through, as the caller asked for its content.
    bool isLink = false;
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.isValid() && errno == ELOOP) {
        isLink = true;
        fd.reset(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    }
    struct stat info;
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        text->clear();
        return false;
    }
    if (!isLink && (info.st_mode & (S_IRGRP | S_IROTH)) != (S_IRGRP | S_IROTH)) {
        if (::fchmod(fd.get(), (info.st_mode & 07777) | S_IRGRP | S_IROTH) != 0) {
            qCritical("%s: Failed to change desktop file permissions \"%s\"!", "AutostartModel", path.constData());
        }
    }
    constexpr qint64 maxSize = 4 * 1024 * 1024;
    return AtomicFile::readAll(fd.get(), info.st_size, maxSize, text);
}

QString XdgAutostartEntry::startPath() const
{
    if (notDeactivatable) {
        return systemPath;
    }
    return personalPath.isEmpty() ? systemPath : personalPath;
}

XdgAutostartScan::XdgAutostartScan()
    : XdgAutostartScan(AutostartModel::sourceDirPath(Autostart::PersonalUser, Autostart::DesktopFile, Autostart::Startup),
                       AutostartModel::sourceDirPath(Autostart::SystemWide, Autostart::DesktopFile, Autostart::Startup))
{
}

XdgAutostartScan::XdgAutostartScan(const QString &personalDir, const QString &systemDir)
{
    const QHash<QString, ScannedFile> systemFiles = scanDirectory(systemDir);
    const QHash<QString, ScannedFile> personalFiles = scanDirectory(personalDir);

    QStringList names;
    names.reserve(systemFiles.size() + personalFiles.size());
    addNames(systemFiles, &names);
    addNames(personalFiles, &names);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    m_entries.reserve(names.size());
    for (const QString &name : qAsConst(names)) {
        XdgAutostartEntry entry;
        entry.appName = name;
        const ScannedFile *system = lookUp(systemFiles, name);
        const ScannedFile *personal = lookUp(personalFiles, name);
        if (system) {
            entry.systemPath = system->path;
        }
        if (personal) {
            entry.personalPath = personal->path;
        }
        resolveXdgEntry(system ? &system->state : nullptr, personal ? &personal->state : nullptr, &entry.enabled, &entry.notDeactivatable, &entry.displayName);
        m_entries.append(entry);
    }
}

const QVector<XdgAutostartEntry> &XdgAutostartScan::entries() const
{
    return m_entries;
}

/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "startupimpactserializer.h"
#include "atomicreplace.h"
#include "inilineeditor.h"
#include "uniquefd.h"
#include "wholefilereader.h"

#include <startupimpactcategorycalculator.h>
#include <startupimpactcategorycalculatorsettings.h>
#include <startupimpactparser.h>
#include <startupimpactprocessmeanmetrics.h>

#include <QFile>
#include <QSettings>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Result files hold a few hundred bytes; anything far larger is not one of
// ours, and is left alone rather than read whole.
constexpr qint64 s_maxResultSize = 1024 * 1024;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The result directory opened for *at() calls, following a link to it (people
// move ~/.cache), but only when the directory belongs to the user we run as.
enum class DirState { Open, Missing, Foreign, Error };

DirState openResultDir(const QDir &dir, UniqueFd &fd, QString *reason)
{
    fd.reset(::open(QFile::encodeName(dir.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        *reason = errnoText(error);
        return error == ENOENT ? DirState::Missing : DirState::Error;
    }
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0) {
        *reason = errnoText(errno);
        fd.reset();
        return DirState::Error;
    }
    if (st.st_uid != ::geteuid()) {
        *reason = QStringLiteral("the directory belongs to another user");
        fd.reset();
        return DirState::Foreign;
    }
    return DirState::Open;
}

/*
 * Holds the result directory for one read, edit and replace: two sessions of
 * one user may each run an analyzer, and without it both would read the same
 * old file and one measurement would be lost. Any user who may read the
 * directory can take this lock, so it is waited for only a while.
 */
bool lockResultDir(int dirFd, QString *reason)
{
    constexpr int waitMsec = 5000;
    constexpr int stepMsec = 10;
    for (int waited = 0;; waited += stepMsec) {
        if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || waited >= waitMsec) {
            *reason = errno == EWOULDBLOCK ? QStringLiteral("the result directory stays locked by another program") : errnoText(errno);
            return false;
        }
        ::usleep(stepMsec * 1000);
    }
}

bool sameDirectory(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/*
 * The name of the entry of the result directory (open as @p dirFd) that
 * @p appName stands for, or an empty name when it stands for nothing there.
 * A plain name is trimmed and must be one component; anything else is made
 * absolute, cleaned, and its parent must be the result directory itself.
 */
QByteArray resultEntry(const QDir &dir, int dirFd, const QString &appName)
{
    const bool absolute = QDir::isAbsolutePath(appName);
    const QString name = absolute ? appName : StartUpImpactParser::fixAppName(appName);
    if (name.isEmpty()) {
        return {};
    }
    if (!absolute && !name.contains(QLatin1Char('/'))) {
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            return {};
        }
        return QFile::encodeName(name);
    }
    if (name.endsWith(QLatin1Char('/'))) {
        return {};
    }
    const QString path = QDir::cleanPath(absolute ? name : dir.absolutePath() + QLatin1Char('/') + name);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString fileName = path.mid(slash + 1);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        return {};
    }
    const QString parent = slash > 0 ? path.left(slash) : QStringLiteral("/");
    struct stat parentStat
    {
    };
    struct stat dirStat
    {
    };
    if (::stat(QFile::encodeName(parent).constData(), &parentStat) != 0 || ::fstat(dirFd, &dirStat) != 0 || !sameDirectory(parentStat, dirStat)) {
        return {};
    }
    return QFile::encodeName(fileName);
}

/*
 * Reads the entry @p name of @p dirFd when it is a regular file. A missing
 * entry, a link or any other kind of file reads as empty with @p mode 0: it
 * is not ours, is never followed, and the save replaces it. False, with
 * @p reason, when a file is there that must not be replaced blindly.
 */
bool readStoredResult(int dirFd, const QByteArray &name, QByteArray &text, mode_t &mode, QString *reason)
{
    text.clear();
    mode = 0;
    // O_NONBLOCK: a FIFO put in the way must not hang the service.
    const UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isValid()) {
        const int error = errno;
        if (error == ENOENT || error == ELOOP || error == ENXIO) {
            return true;
        }
        *reason = errnoText(error);
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0) {
        *reason = errnoText(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *reason = QStringLiteral("a directory stands in its place");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        return true;
    }
    if (st.st_size > s_maxResultSize) {
        *reason = QStringLiteral("the stored file is too large to be a result");
        return false;
    }
    // errno tells a read error from a file that grew past the limit since fstat().
    errno = 0;
    if (!FileIO::readAll(fd.get(), st.st_size, s_maxResultSize, &text)) {
        *reason = errno != 0 ? errnoText(errno) : QStringLiteral("the stored file is too large to be a result");
        return false;
    }
    // Never carry set-id bits over to the new file.
    mode = st.st_mode & 0777;
    return true;
}

/*
 * Puts @p text at @p name in @p dirFd in one step. rename() replaces whatever
 * entry stands there, a link included, without following it. @p mode 0 gives
 * the new file the mode of any new file. On failure the old entry is untouched.
 */
bool replaceEntry(int dirFd, const QByteArray &name, const QByteArray &text, mode_t mode, QString *reason)
{
    FileIO::WriteOptions options;
    options.permissions = mode;
    options.umaskPermissions = mode == 0;
    if (!FileIO::replaceFile(dirFd, name, text, options)) {
        *reason = errnoText(errno);
        return false;
    }
    return true;
}
} // namespace

StartUpImpactSerializer::StartUpImpactSerializer()
    : StartUpImpactSerializer(StartUpImpactParser::standartDirPath())
{
}

StartUpImpactSerializer::StartUpImpactSerializer(const QString &dirPath)
    : m_dir(dirPath)
    , m_categoryCalculatorData() // the standard thresholds until the settings say otherwise
{
    mkDir();
    loadCategoryCalculatorData();
}

StartUpImpactSerializer::~StartUpImpactSerializer() = default;

void StartUpImpactSerializer::mkDir()
{
    if (!m_dir.mkpath(QStringLiteral("."))) {
        qCritical("Failed to create folders by path: \"%s\"!", qPrintable(m_dir.path()));
    }
}

void StartUpImpactSerializer::loadCategoryCalculatorData()
{
    StartUpImpactCategoryCalculatorSettings settings(nullptr);
    if (settings.status() == QSettings::NoError) {
        settings.loadData();
        m_categoryCalculatorData = settings.data();
    }
}

QString StartUpImpactSerializer::filePathByAppName(const QString &appName) const
{
    // Stored results are listed by full path, and such a path names the file
    // as it is: trimming would turn "viewer.desktop" into another result.
    if (QDir::isAbsolutePath(appName)) {
        return appName;
    }
    return m_dir.filePath(StartUpImpactParser::fixAppName(appName));
}

bool StartUpImpactSerializer::removeApplicationProperties(const QString &appName)
{
    return tryRemoveApplicationProperties(appName) == Removed;
}

StartUpImpactSerializer::RemoveResult StartUpImpactSerializer::tryRemoveApplicationProperties(const QString &appName)
{
    UniqueFd dirFd;
    QString reason;
    switch (openResultDir(m_dir, dirFd, &reason)) {
    case DirState::Open:
        break;
    case DirState::Missing:
        return NotFound;
    case DirState::Foreign:
        return ForeignDirectory;
    case DirState::Error:
        return RemoveFailed;
    }

    const QByteArray entry = resultEntry(m_dir, dirFd.get(), appName);
    if (entry.isEmpty()) {
        return NotAResultFile;
    }
    struct stat st
    {
    };
    if (::fstatat(dirFd.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? NotFound : RemoveFailed;
    }
    if (S_ISDIR(st.st_mode)) {
        return NotAResultFile;
    }
    if (::unlinkat(dirFd.get(), entry.constData(), 0) != 0) {
        return errno == ENOENT ? NotFound : RemoveFailed;
    }
    return Removed;
}

bool StartUpImpactSerializer::saveApplicationProperties(const StartUpImpactApplicationProperties &properties) const
{
    auto fail = [&](const QString &reason) {
        qCritical("Failed to save the startup impact of application \"%s\" in \"%s\": %s",
                  qPrintable(properties.appName()),
                  qPrintable(m_dir.path()),
                  qPrintable(reason));
        return false;
    };

    UniqueFd dirFd;
    QString reason;
    if (openResultDir(m_dir, dirFd, &reason) != DirState::Open) {
        return fail(reason);
    }
    const QByteArray entry = resultEntry(m_dir, dirFd.get(), properties.appName());
    if (entry.isEmpty()) {
        return fail(QStringLiteral("the name is not one of a file in the result directory"));
    }
    // Released when the directory is closed.
    if (!lockResultDir(dirFd.get(), &reason)) {
        return fail(reason);
    }
    QByteArray stored;
    mode_t mode = 0;
    if (!readStoredResult(dirFd.get(), entry, stored, mode, &reason)) {
        return fail(reason);
    }

    // Edited line by line, so that every line but those of the keys written stays as it
    // was; groups and keys read as the settings reader takes them.
    FileIO::IniLineEditor text(stored, FileIO::IniLineEditor::Settings);
    const auto value = [&text](const QString &group, const QString &key) {
        return QString::fromUtf8(text.value(group.toUtf8(), key.toUtf8()));
    };
    const auto setValue = [&text](const QString &group, const QString &key, const QByteArray &value) {
        text.setValue(group.toUtf8(), key.toUtf8(), value);
    };
    const StartUpImpactProcessData data = properties.data();
    long long ioReadWriteBytes = data.ioReadWriteBytes();
    unsigned int cpuTimeMilliseconds = data.cpuTimeMilliseconds();

    if (m_usedMeanMetrics) {
        const QString group = StartUpImpactParser::analyzeMeanMetricsGroupName();
        // Read as QSettings would hand them over: what is not a number is 0.
        StartUpImpactProcessMeanMetrics meanMetrics(value(group, StartUpImpactParser::sumIOReadWriteBytesParamName()).toLongLong(),
                                                    value(group, StartUpImpactParser::countIOReadWriteBytesParamName()).toUInt(),
                                                    value(group, StartUpImpactParser::sumCpuTimeMillisecondsParamName()).toUInt(),
                                                    value(group, StartUpImpactParser::countCpuTimeMillisecondsParamName()).toUInt());
        meanMetrics.addProcessData(data);
        setValue(group, StartUpImpactParser::sumIOReadWriteBytesParamName(), QByteArray::number(meanMetrics.sumIOReadWriteBytes()));
        setValue(group, StartUpImpactParser::countIOReadWriteBytesParamName(), QByteArray::number(meanMetrics.countIOReadWriteBytes()));
        setValue(group, StartUpImpactParser::sumCpuTimeMillisecondsParamName(), QByteArray::number(meanMetrics.sumCpuTimeMilliseconds()));
        setValue(group, StartUpImpactParser::countCpuTimeMillisecondsParamName(), QByteArray::number(meanMetrics.countCpuTimeMilliseconds()));
        ioReadWriteBytes = meanMetrics.ioReadWriteBytes();
        cpuTimeMilliseconds = meanMetrics.cpuTimeMilliseconds();
    }

    const StartUpImpact::Category category = StartUpImpactCategoryCalculator::fromValues(ioReadWriteBytes, cpuTimeMilliseconds, m_categoryCalculatorData);
    const QString group = StartUpImpactParser::analyzeInfoGroupName();
    setValue(group, StartUpImpactParser::ioReadWriteBytesParamName(), QByteArray::number(ioReadWriteBytes));
    setValue(group, StartUpImpactParser::cpuTimeMillisecondsParamName(), QByteArray::number(cpuTimeMilliseconds));
    setValue(group, StartUpImpactParser::categoryParamName(), StartUpImpactParser::categoryText(category).toUtf8());

    if (!replaceEntry(dirFd.get(), entry, text.text(), mode, &reason)) {
        return fail(reason);
    }
    return true;
}

void StartUpImpactSerializer::setUsedMeanMetrics(bool usedMeanMetrics)
{
    m_usedMeanMetrics = usedMeanMetrics;
}

bool StartUpImpactSerializer::isUsedMeanMetrics() const
{
    return m_usedMeanMetrics;
}

QDir StartUpImpactSerializer::dir() const
{
    return m_dir;
}

StartUpImpactCategoryCalculatorData StartUpImpactSerializer::categoryCalculatorData() const
{
    return m_categoryCalculatorData;
}

/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "xdgautostartscan.h"

#include "atomicfile.h"
#include "autostartdirectories.h"
#include "desktopentryparser.h"
#include "startdecision_p.h"
#include "uniquefd.h"
#include "xdgentrystate_p.h"

#include <directorylister.h>
#include <wholefilereader.h>

#include <KConfigGroup>
#include <KDesktopFile>

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Shared by lookUp() and addNames() to add or strip the suffix.
const QString desktopSuffix = QStringLiteral(".desktop");

// readable is true only when the file was read in full. Files that failed to read are still stored
// with readable false, so they give no name of their own but are found by lookUp() when the other
// directory gives the name, and then shadow it as unreadable.
struct ScannedFile
{
    QString path;
    bool readable = false;
    XdgFileState state;
};

// Whether a failure to read still leaves an entry that the rules per name find
// (QFileInfo::isFile() is true for it), so that it shadows as they say.
bool isEntryOfItsName(int error)
{
    // A file gone, a path through a non-directory, or a symbolic link loop is treated as no entry
    // at all. Other errors, such as EACCES, leave an entry that still counts for its name.
    return error != ENOENT && error != ENOTDIR && error != ELOOP;
}

// The files of one directory with names the listing shows, each looked at, read and
// parsed once; links are read through. What cannot be used goes to @p skipped.
QHash<QString, ScannedFile> scanDirectory(const QString &dirPath, QVector<XdgSkippedFile> *skipped)
{
    QHash<QString, ScannedFile> files;
    if (dirPath.isEmpty()) {
        return files;
    }
    // Opening the directory once lets every file be looked at relative to that descriptor.
    const QByteArray encodedDir = QFile::encodeName(dirPath);
    const UniqueFd dir(::open(encodedDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) {
        // A missing directory is normal and is not reported; any other failure is recorded with
        // its errno.
        if (errno != ENOENT) {
            skipped->append({dirPath, QByteArray(), XdgSkippedFile::Unreadable, errno});
        }
        return files;
    }
    // Marks where this directory's skipped files begin, so that only they are sorted and the
    // directory's own failure is placed ahead of them.
    const int firstSkipped = skipped->size();
    // A single buffer is reused for every file; readAutostartFile() clears it on failure.
    QByteArray text;
    // One pass over the folder, each name looked at as it comes.
    const bool complete = FileIO::forEachEntry(dir.get(), {}, [&](const QByteArray &rawName, FileIO::EntryType) {
        const QString name = QFile::decodeName(rawName);
        if (!isListedXdgFileName(name)) {
            return;
        }
        // A name that does not come back to the same bytes could be neither opened nor
        // named again by the listing, a start or an edit.
        if (QFile::encodeName(name) != rawName) {
            skipped->append({dirPath, QByteArray(rawName.constData(), rawName.size()), XdgSkippedFile::UnusableName, 0});
            return;
        }
        ScannedFile file;
        // The path is built from the raw bytes before decoding, so it matches the name that was
        // checked above.
        file.path = QFile::decodeName(encodedDir + '/' + rawName);
        int error = 0;
        switch (readAutostartFile(dir.get(), rawName.constData(), &text, &error)) {
        case AutostartFileRead::Read:
            file.readable = true;
            file.state = withDesktopEntryGroup(text, file.path, [](const auto &group) {
                return readXdgFileState(group);
            });
            break;
        // Something that is not a regular file is not inserted, so it never shadows a file of the
        // same name.
        case AutostartFileRead::NotRegularFile:
            skipped->append({dirPath, QByteArray(rawName.constData(), rawName.size()), XdgSkippedFile::NotRegularFile, 0});
            return;
        case AutostartFileRead::TooLarge:
            skipped->append({dirPath, QByteArray(rawName.constData(), rawName.size()), XdgSkippedFile::TooLarge, 0});
            // state.readable false makes decideXdgEntry() report the file as unreadable.
            file.state.readable = false;
            break;
        case AutostartFileRead::Failed:
            skipped->append({dirPath, QByteArray(rawName.constData(), rawName.size()), XdgSkippedFile::Unreadable, error});
            if (!isEntryOfItsName(error)) {
                return;
            }
            file.state.readable = false;
            break;
        }
        files.insert(name, file);
    });
    // A folder that fails half way is named before its files; what was listed is still used.
    const int listError = errno;
    // This directory's skipped files are ordered by their raw bytes, so the report does not depend
    // on directory order.
    std::sort(skipped->begin() + firstSkipped, skipped->end(), [](const XdgSkippedFile &a, const XdgSkippedFile &b) {
        return a.fileName < b.fileName;
    });
    if (!complete) {
        skipped->insert(firstSkipped, {dirPath, QByteArray(), XdgSkippedFile::Unreadable, listError});
    }
    return files;
}

// The file that stands for a name in a directory: the name itself, else with ".desktop".
const ScannedFile *lookUp(const QHash<QString, ScannedFile> &files, const QString &name)
{
    // The exact name is tried first: name "foo" finds "foo" before "foo.desktop".
    auto it = files.constFind(name);
    if (it == files.constEnd()) {
        it = files.constFind(name + desktopSuffix);
    }
    return it == files.constEnd() ? nullptr : &it.value();
}

void addNames(const QHash<QString, ScannedFile> &files, QStringList *names)
{
    // Only files read in full give names; a name found in both directories is removed later by
    // sort and unique.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it->readable) {
            names->append(it.key().endsWith(desktopSuffix) ? it.key().chopped(desktopSuffix.size()) : it.key());
        }
    }
}

// Two lowercase hex digits are always written: byte 0x1b becomes "\x1b".
void escapeByte(uchar byte, QString *escaped)
{
    *escaped += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// The length of the UTF-8 sequence a lead byte starts, 0 for no lead byte.
int sequenceLength(uchar lead)
{
    // 0xc0, 0xc1 and 0xf5 to 0xff cannot start a valid UTF-8 sequence, and continuation bytes 0x80
    // to 0xbf are no lead byte, so these get 0 and are escaped.
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 0;
}
} // namespace

bool isListedXdgFileName(const QString &fileName)
{
    // Names starting with a dot, and names such as "foo.desktop.bak" that contain ".desktop.", are
    // left out.
    return !fileName.isEmpty() && !fileName.startsWith(QLatin1Char('.')) && !fileName.contains(QStringLiteral(".desktop."));
}

QString escapedForListing(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        // The backslash is doubled so that the escapes below cannot be mistaken for text of the
        // same form.
        if (c == QLatin1Char('\\')) {
            escaped += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            escaped += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            escaped += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            escaped += QStringLiteral("\\r");
        } else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) || code == 0x2028 || code == 0x2029) {
            escaped += QStringLiteral("\\x{%1}").arg(code, 0, 16);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString printableFileName(const QByteArray &name)
{
    // Byte by byte: a name that is no valid text must still be shown as what it is.
    QString printable;
    for (int i = 0; i < name.size();) {
        const uchar byte = static_cast<uchar>(name.at(i));
        if (byte < 0x80) {
            // A backslash is shown as "\x5c" here, unlike escapedForListing(), which doubles it.
            if (byte < 0x20 || byte == 0x7f || byte == '\\') {
                escapeByte(byte, &printable);
            } else {
                printable += QLatin1Char(static_cast<char>(byte));
            }
            ++i;
            continue;
        }
        const int length = sequenceLength(byte);
        const QByteArray sequence = name.mid(i, length);
        const QString decoded = QString::fromUtf8(sequence);
        // A sequence is taken as text only if it is complete, decodes without a replacement
        // character and encodes back to the same bytes. Example: 0xc3 0xa9 gives "é", while a lone
        // 0xe9 gives "\xe9". Accepted text still goes through escapedForListing() for C1 codes and
        // the separators.
        if (length > 0 && sequence.size() == length && !decoded.contains(QChar::ReplacementCharacter) && decoded.toUtf8() == sequence) {
            printable += escapedForListing(decoded);
            i += length;
        } else {
            escapeByte(byte, &printable);
            ++i;
        }
    }
    return printable;
}

QString XdgSkippedFile::displayPath() const
{
    // An empty file name means the directory itself was skipped.
    if (fileName.isEmpty()) {
        return escapedForListing(dirPath);
    }
    return escapedForListing(dirPath) + QLatin1Char('/') + printableFileName(fileName);
}

AutostartFileRead readAutostartFile(int dirFd, const char *name, QByteArray *text, int *error)
{
    // The buffer is cleared on every failure, so a previous file's text is never mistaken for this
    // one's. @p error may be null.
    auto fail = [text, error](AutostartFileRead result, int code) {
        text->clear();
        if (error) {
            *error = code;
        }
        return result;
    };
    // Opening a device can act on it and opening a FIFO waits for a writer, so the entry
    // is looked at first. O_NONBLOCK covers one swapped in between, and fstat() then
    // tells what was opened.
    struct stat info;
    // Flags 0 makes fstatat() follow symbolic links, so a link is judged by the file it points to.
    if (::fstatat(dirFd, name, &info, 0) != 0) {
        return fail(AutostartFileRead::Failed, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(AutostartFileRead::NotRegularFile, 0);
    }
    // The size is checked before opening, and readAll() is given the same limit in case the file
    // grows between the two calls.
    if (info.st_size > AtomicFile::desktopEntrySizeLimit) {
        return fail(AutostartFileRead::TooLarge, EFBIG);
    }
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0) {
        return fail(AutostartFileRead::Failed, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(AutostartFileRead::NotRegularFile, 0);
    }
    if (!FileIO::readAll(fd.get(), info.st_size, AtomicFile::desktopEntrySizeLimit, text)) {
        const int code = errno;
        // An EFBIG from readAll() is reported as TooLarge and any other errno as Failed.
        return fail(code == EFBIG ? AutostartFileRead::TooLarge : AutostartFileRead::Failed, code);
    }
    return AutostartFileRead::Read;
}

QString XdgAutostartEntry::startPath() const
{
    // With the lock, the system-wide file is started even when a personal one exists; otherwise
    // the personal one wins.
    if (notDeactivatable) {
        return systemPath;
    }
    return personalPath.isEmpty() ? systemPath : personalPath;
}

XdgAutostartScan::XdgAutostartScan()
    : XdgAutostartScan(AutostartDirectories::sourceDirPath(Autostart::PersonalUser, Autostart::DesktopFile, Autostart::Startup),
                       AutostartDirectories::sourceDirPath(Autostart::SystemWide, Autostart::DesktopFile, Autostart::Startup))
{
}

struct XdgAutostartScan::Files
{
    XdgFileState system;
    XdgFileState personal;
};

// The system directory is scanned first, so its skipped files come first in m_skipped.
XdgAutostartScan::XdgAutostartScan(const QString &personalDir, const QString &systemDir)
{
    const QHash<QString, ScannedFile> systemFiles = scanDirectory(systemDir, &m_skipped);
    const QHash<QString, ScannedFile> personalFiles = scanDirectory(personalDir, &m_skipped);

    QStringList names;
    names.reserve(systemFiles.size() + personalFiles.size());
    addNames(systemFiles, &names);
    addNames(personalFiles, &names);
    // Sorting and removing duplicates gives each name once, in the order that resolveRunAfter()
    // and indexOf() need.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    m_entries.reserve(names.size());
    // Built by index in step with m_entries; startDecisions() relies on entry i and files i
    // belonging to the same name.
    auto files = std::make_shared<QVector<Files>>();
    files->reserve(names.size());
    for (const QString &name : qAsConst(names)) {
        XdgAutostartEntry entry;
        entry.appName = name;
        const ScannedFile *system = lookUp(systemFiles, name);
        const ScannedFile *personal = lookUp(personalFiles, name);
        Files entryFiles;
        // Stored paths are never empty, since they start with the directory path, so
        // startDecisions() takes an empty path to mean there is no file in that scope.
        if (system) {
            entry.systemPath = system->path;
            entryFiles.system = system->state;
        }
        if (personal) {
            entry.personalPath = personal->path;
            entryFiles.personal = personal->state;
        }
        // The same rule decideXdgEntry() uses, so the listing's marks and the decisions cannot
        // disagree.
        resolveXdgEntry(system ? &system->state : nullptr, personal ? &personal->state : nullptr, &entry.enabled, &entry.notDeactivatable, &entry.displayName);
        m_entries.append(entry);
        files->append(entryFiles);
    }
    m_files = std::move(files);
}

const QVector<XdgAutostartEntry> &XdgAutostartScan::entries() const
{
    return m_entries;
}

const QVector<XdgSkippedFile> &XdgAutostartScan::skippedFiles() const
{
    return m_skipped;
}

QStringList XdgAutostartScan::statusLines() const
{
    QStringList lines;
    lines.reserve(m_entries.size());
    for (const XdgAutostartEntry &entry : m_entries) {
        // Example: "[*] Foo [foo]" for an enabled entry. Escaping keeps each entry on one line.
        lines.append(
            QStringLiteral("[%1] %2 [%3]")
                .arg(entry.enabled ? QStringLiteral("*") : QStringLiteral(" "), escapedForListing(entry.displayName), escapedForListing(entry.appName)));
    }
    return lines;
}

QVector<StartDecision> XdgAutostartScan::startDecisions() const
{
    QVector<StartDecision> decisions;
    decisions.reserve(m_entries.size());
    // One lookup object for the whole pass, so each program is looked up once per call. The disk
    // is checked again on every call.
    ProgramLookup programs;
    for (int i = 0; i < m_entries.size(); ++i) {
        const XdgAutostartEntry &entry = m_entries.at(i);
        const Files &files = m_files->at(i);
        decisions.append(decideXdgEntry(entry.appName,
                                        entry.systemPath.isEmpty() ? nullptr : &files.system,
                                        entry.systemPath,
                                        entry.personalPath.isEmpty() ? nullptr : &files.personal,
                                        entry.personalPath,
                                        &programs));
    }
    resolveRunAfter(&decisions);
    return decisions;
}

QStringList XdgAutostartScan::startPaths() const
{
    QStringList paths;
    const QVector<StartDecision> decisions = startDecisions();
    for (const StartDecision &decision : decisions) {
        if (decision.starts) {
            paths.append(decision.filePath);
        } else if (decision.enabled && decision.invalidCode != 0) {
            std::fprintf(stderr, "%s is invalid due to %d\n", decision.appName.toLocal8Bit().constData(), decision.invalidCode);
        }
    }
    return paths;
}

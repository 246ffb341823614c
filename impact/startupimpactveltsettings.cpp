/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactveltsettings.h"
#include "startupimpactveltsettings_p.h"

#include <atomicreplace.h>
#include <inilineeditor.h>
#include <veltcore.h>
#include <wholefilereader.h>

#include <QFile>

// Only the 8-bit interface is used; without this the header pulls in the wide-character
// converter, whose header the library's packages do not ship. The packaged header keeps
// the template bodies behind SI_IMPLEMENTATION; instantiating them here keeps the library
// header-only for us and its symbols hidden inside ours.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using ThemeIni = CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;

// A theme file holds a few kilobytes; this only keeps a huge or endless file (a device
// put in its place) from filling the memory.
constexpr qint64 s_maxThemeFileSize = 16 * 1024 * 1024;

bool readThemeFile(const char *path, std::string &content)
{
    // A FIFO put in the theme's place must not hang the caller. It is no theme file
    // either, and so must not be replaced by one.
    FileIO::ReadOptions options;
    options.maxSize = s_maxThemeFileSize;
    options.followLinks = true;
    QByteArray data;
    if (!FileIO::readWholeFile(AT_FDCWD, QByteArray(path), &data, options)) {
        return false;
    }
    content.assign(data.constData(), static_cast<size_t>(data.size()));
    return true;
}

QString withFileName(VeltDir kind, const char *fileName)
{
    const std::string &dir = veltGetPath(kind);
    if (dir.empty()) {
        // Appending to an empty directory would point at a file in the root directory.
        return QString();
    }
    return QString::fromUtf8(dir.data(), static_cast<int>(dir.size())) + QLatin1String(fileName);
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLower(const char *text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](char c) {
        return asciiLower(c);
    });
    return result;
}

// Sections and keys by their lower-case names, for comparing what two documents mean.
using ThemeModel = std::map<std::string, std::map<std::string, std::string>>;

ThemeModel modelOf(const ThemeIni &ini)
{
    ThemeModel model;
    ThemeIni::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const ThemeIni::Entry &section : sections) {
        std::map<std::string, std::string> &keys = model[asciiLower(section.pItem)];
        if (const ThemeIni::TKeyVal *entries = ini.GetSection(section.pItem)) {
            for (const auto &entry : *entries) {
                keys[asciiLower(entry.first.pItem)] = entry.second ? entry.second : "";
            }
        }
    }
    return model;
}

/*
    Puts @p content in place of the regular file at @p path in one rename, with the old
    file's mode, owner and group. A symbolic link, or a file we may not write, is refused;
    on failure the old file is left as it was and no temporary file remains.
*/
bool replaceFile(const char *path, const std::string &oldContent, const std::string &content)
{
    struct stat status;
    if (::lstat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    // Writing in place needed write access to the file itself; a read-only theme stays so.
    if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
        return false;
    }
    if (content == oldContent) {
        return true;
    }

    FileIO::WriteOptions options;
    options.permissions = status.st_mode & 07777;
    options.owner = status.st_uid;
    options.group = status.st_gid;
    // rename() replaces the entry itself, even if it turned into a link meanwhile.
    return FileIO::replaceFile(AT_FDCWD, QByteArray(path), QByteArray::fromRawData(content.data(), static_cast<int>(content.size())), options);
}
} // namespace

StartUpImpactVeltSettings::StartUpImpactVeltSettings(Scope scope)
    : d(std::make_unique<StartUpImpactVeltSettingsPrivate>(scope))
{
}

StartUpImpactVeltSettings::~StartUpImpactVeltSettings() = default;

void StartUpImpactVeltSettings::setStartupAnalyzeEnable(bool enable)
{
    d->startupAnalyzeEnable = enable;
}

bool StartUpImpactVeltSettings::isStartupAnalyzeEnable() const
{
    return d->startupAnalyzeEnable;
}

void StartUpImpactVeltSettings::loadStartupAnalyzeEnable()
{
    const QByteArray path = QFile::encodeName(themeConfigFilePath(d->scope));
    d->startupAnalyzeEnable = isAutoStartModitorEnable(path.constData());
}

bool StartUpImpactVeltSettings::saveStartupAnalyzeEnable()
{
    const QByteArray path = QFile::encodeName(themeConfigFilePath(d->scope));
    return setAutoStartModitorEnable(path.constData(), d->startupAnalyzeEnable);
}

QString StartUpImpactVeltSettings::themeConfigFilePath(Scope scope)
{
    switch (scope) {
    case UserScope:
        return withFileName(VeltUserConfigDir, "/current.themerc");
    case SystemScope:
        return withFileName(VeltDataDir, "/theme/default.themerc");
    }
    return QString();
}

bool StartUpImpactVeltSettings::isAutoStartModitorEnable(const char *path) const
{
    std::string content;
    ThemeIni ini;
    if (!path || !readThemeFile(path, content) || ini.LoadData(content.data(), content.size()) < 0) {
        return false;
    }
    return ini.GetBoolValue(variablesGroupName().toLatin1().constData(), autostartMonitorParamName().toLatin1().constData(), false);
}

bool StartUpImpactVeltSettings::setAutoStartModitorEnable(const char *path, bool enable)
{
    const char *const printablePath = path ? path : "";
    std::string before;
    ThemeIni ini;
    if (!path || !readThemeFile(path, before) || ini.LoadData(before.data(), before.size()) < 0) {
        qCritical("Can't read config file \"%s\"!", printablePath);
        return false;
    }

    // The theme file belongs to the desktop and to the user, who may keep it by hand: a
    // rewrite through the library would drop what it does not model (lines without "=",
    // earlier duplicates, line endings, spacing). So only the switch's own bytes change,
    // and the library checks that the new text means the old one plus the switch.
    const QByteArray section = variablesGroupName().toLatin1();
    const QByteArray key = autostartMonitorParamName().toLatin1();
    const char *const value = enable ? "true" : "false";
    FileIO::IniLineEditor editor(QByteArray::fromRawData(before.data(), static_cast<int>(before.size())), FileIO::IniLineEditor::Theme);
    editor.setValue(section, key, value);
    const QByteArray edited = editor.text();
    const std::string after(edited.constData(), static_cast<size_t>(edited.size()));

    ThemeModel expected = modelOf(ini);
    expected[asciiLower(section.constData())][asciiLower(key.constData())] = value;
    ThemeIni check;
    if (check.LoadData(after.data(), after.size()) < 0 || modelOf(check) != expected) {
        qCritical("Can't change value(section=\"%s\", key=\"%s\") in config file \"%s\"!", section.constData(), key.constData(), printablePath);
        return false;
    }

    if (!replaceFile(path, before, after)) {
        qCritical("Can't save config file \"%s\"!", printablePath);
        return false;
    }
    return true;
}

QString StartUpImpactVeltSettings::variablesGroupName()
{
    return QStringLiteral("Variables");
}

QString StartUpImpactVeltSettings::autostartMonitorParamName()
{
    return QStringLiteral("AutostartMonitor");
}

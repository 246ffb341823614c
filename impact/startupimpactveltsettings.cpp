#include "startupimpactveltsettings.h"
#include "startupimpactveltsettings_p.h"

#include <atomicreplace.h>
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
#include <cstring>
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

// The character classes and the name comparison of the INI library.
bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const std::string &text, size_t begin, size_t end, const char *name)
{
    const size_t length = std::strlen(name);
    if (end - begin != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (asciiLower(text[begin + i]) != asciiLower(name[i])) {
            return false;
        }
    }
    return true;
}

std::string asciiLower(const char *text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](char c) {
        return asciiLower(c);
    });
    return result;
}

/*
    Where the switch lies in the text of a theme file. The walk follows the INI library's
    loader with its default options step by step, so the entry found here is the one the
    reader takes: keys and section names compared without regard to case, sections of the
    same name merged, the last of duplicate keys winning, comments only on lines of their
    own, and lines without "=" ignored. The loader stops at a NUL byte, and so do we.
*/
struct SwitchPlace
{
    static constexpr size_t none = std::string::npos;

    size_t valueBegin = none; ///< value of the switch, without surrounding blanks
    size_t valueEnd = none;
    size_t sectionEnd = none; ///< end of the last line with content in the last such section, before its line break
};

SwitchPlace findSwitch(const std::string &text, const char *section, const char *key)
{
    SwitchPlace place;
    const size_t end = std::min(text.size(), text.find('\0'));
    // The loader skips a UTF-8 signature.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bool inSection = false;

    const auto skipToLineBreak = [&]() {
        while (pos < end && !isLineBreak(text[pos])) {
            ++pos;
        }
    };

    while (pos < end) {
        while (pos < end && isIniSpace(text[pos])) {
            ++pos;
        }
        if (pos == end) {
            break;
        }

        if (text[pos] == ';' || text[pos] == '#') {
            skipToLineBreak();
            continue;
        }

        if (text[pos] == '[') {
            ++pos;
            // Like the loader, this also skips line breaks.
            while (pos < end && isIniSpace(text[pos])) {
                ++pos;
            }
            const size_t nameBegin = pos;
            while (pos < end && text[pos] != ']' && !isLineBreak(text[pos])) {
                ++pos;
            }
            if (pos == end || text[pos] != ']') {
                // An unclosed header gives the loader a name that runs into the next line,
                // so it never names our section.
                inSection = false;
                continue;
            }
            size_t nameEnd = pos;
            while (nameEnd > nameBegin && isIniSpace(text[nameEnd - 1])) {
                --nameEnd;
            }
            skipToLineBreak();
            inSection = equalsIgnoringCase(text, nameBegin, nameEnd, section);
            if (inSection) {
                place.sectionEnd = pos;
            }
            continue;
        }

        const size_t keyBegin = pos;
        while (pos < end && text[pos] != '=' && !isLineBreak(text[pos])) {
            ++pos;
        }
        if (pos == end || text[pos] != '=' || pos == keyBegin) {
            // A line without a key and a value: ignored by the loader, but still part of the section.
            skipToLineBreak();
            if (inSection) {
                place.sectionEnd = pos;
            }
            continue;
        }
        size_t keyEnd = pos;
        while (keyEnd > keyBegin && isIniSpace(text[keyEnd - 1])) {
            --keyEnd;
        }
        ++pos;
        while (pos < end && !isLineBreak(text[pos]) && isIniSpace(text[pos])) {
            ++pos;
        }
        const size_t valueBegin = pos;
        skipToLineBreak();
        size_t valueEnd = pos;
        while (valueEnd > valueBegin && isIniSpace(text[valueEnd - 1])) {
            --valueEnd;
        }
        if (inSection) {
            place.sectionEnd = pos;
            if (equalsIgnoringCase(text, keyBegin, keyEnd, key)) {
                place.valueBegin = valueBegin;
                place.valueEnd = valueEnd;
            }
        }
    }
    return place;
}

// The line break used at @p pos, or else the file's first one, so new lines match their neighbours.
std::string lineBreakAt(const std::string &text, size_t pos)
{
    if (pos >= text.size() || !isLineBreak(text[pos])) {
        pos = text.find_first_of("\r\n");
        if (pos == std::string::npos) {
            return "\n";
        }
    }
    if (text[pos] == '\r') {
        return pos + 1 < text.size() && text[pos + 1] == '\n' ? "\r\n" : "\r";
    }
    return "\n";
}

/*
    @p text with the switch set to @p value. Only the switch's own value changes; a missing
    key goes after the last line of the section, a missing section to the end of the file.
    Every other byte, line breaks included, stays as it was.
*/
std::string withSwitch(const std::string &text, const char *section, const char *key, const char *value)
{
    const SwitchPlace place = findSwitch(text, section, key);
    std::string result = text;
    if (place.valueBegin != SwitchPlace::none) {
        result.replace(place.valueBegin, place.valueEnd - place.valueBegin, value);
    } else if (place.sectionEnd != SwitchPlace::none) {
        result.insert(place.sectionEnd, lineBreakAt(text, place.sectionEnd) + key + '=' + value);
    } else {
        const std::string lineBreak = lineBreakAt(text, 0);
        const bool endsWithBreak = text.empty() || isLineBreak(text.back());
        const std::string entry = std::string("[") + section + ']' + lineBreak + key + '=' + value;
        // A file without a final line break keeps lacking one.
        result += endsWithBreak ? entry + lineBreak : lineBreak + entry;
    }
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
    const std::string after = withSwitch(before, section.constData(), key.constData(), value);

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

#include "startupimpactveltsettings.h"
#include "startupimpactveltsettings_p.h"

#include <veltcore.h>

#include <QFile>
#include <QSaveFile>

// Only the 8-bit interface is used; without this the header pulls in the wide-character
// converter, whose header the library's packages do not ship. The packaged header keeps
// the template bodies behind SI_IMPLEMENTATION; instantiating them here keeps the library
// header-only for us and its symbols hidden inside ours.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cstdio>
#include <string>

namespace {
using ThemeIni = CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;

bool loadThemeFile(const char *path, ThemeIni &ini)
{
    if (!path) {
        return false;
    }
    FILE *file = std::fopen(path, "rb");
    if (!file) {
        return false;
    }
    const SI_Error rc = ini.LoadFile(file);
    std::fclose(file);
    return rc >= 0;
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
    ThemeIni ini;
    if (!loadThemeFile(path, ini)) {
        return false;
    }
    return ini.GetBoolValue(variablesGroupName().toLatin1().constData(), autostartMonitorParamName().toLatin1().constData(), false);
}

bool StartUpImpactVeltSettings::setAutoStartModitorEnable(const char *path, bool enable)
{
    const char *const printablePath = path ? path : "";
    ThemeIni ini;
    if (!loadThemeFile(path, ini)) {
        qCritical("Can't read config file \"%s\"!", printablePath);
        return false;
    }

    const QByteArray section = variablesGroupName().toLatin1();
    const QByteArray key = autostartMonitorParamName().toLatin1();
    if (ini.SetValue(section.constData(), key.constData(), enable ? "true" : "false") < 0) {
        qCritical("Can't change value(section=\"%s\", key=\"%s\") in config file \"%s\"!", section.constData(), key.constData(), printablePath);
        return false;
    }

    // The theme file holds the user's whole desktop theme: build the new content in
    // memory and let QSaveFile write it beside the file and rename it over, so a failed
    // or interrupted write never leaves a truncated file. QSaveFile keeps the file's
    // permissions and writes through a symbolic link to its target.
    std::string content;
    if (ini.Save(content, false) < 0) {
        qCritical("Can't save config file \"%s\"!", printablePath);
        return false;
    }
    QSaveFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical("Can't save config file \"%s\"!", printablePath);
        return false;
    }
    const qint64 size = static_cast<qint64>(content.size());
    if (file.write(content.data(), size) != size || !file.commit()) {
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

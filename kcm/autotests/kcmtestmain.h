/*
    The main function of the widget tests: an offscreen display and a private home.
*/
#ifndef KCMTESTMAIN_H
#define KCMTESTMAIN_H

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

/**
 * Points HOME and the XDG home variables into @p home, before anything computes a path
 * from them. False when the directories cannot be made.
 */
inline bool usePrivateHome(const QTemporaryDir &home)
{
    if (!home.isValid()) {
        return false;
    }
    const QByteArray path = QFile::encodeName(home.path());
    qputenv("HOME", path);
    const QList<QPair<const char *, const char *>> dirs = {
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_RUNTIME_DIR", "/.runtime"},
    };
    for (const auto &dir : dirs) {
        if (!QDir().mkpath(home.path() + QLatin1String(dir.second))) {
            return false;
        }
        qputenv(dir.first, path + dir.second);
    }
    // Qt refuses a runtime directory that others can enter.
    return QFile::setPermissions(home.path() + QLatin1String("/.runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

#define VELT_KCM_TEST_MAIN(TestObject)                                                                                                                         \
    int main(int argc, char **argv)                                                                                                                            \
    {                                                                                                                                                          \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {                                                                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                                                           \
        }                                                                                                                                                      \
        QTemporaryDir home;                                                                                                                                    \
        if (!usePrivateHome(home)) {                                                                                                                           \
            qCritical("Cannot make a private home directory");                                                                                                 \
            return 1;                                                                                                                                          \
        }                                                                                                                                                      \
        QApplication app(argc, argv);                                                                                                                          \
        TestObject test;                                                                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                                                             \
        return QTest::qExec(&test, argc, argv);                                                                                                                \
    }

#endif

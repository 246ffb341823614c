#pragma once

#include <QDBusAbstractAdaptor>
#include <QString>

class StartUpImpactAnalyzer;

/// The D-Bus face of StartUpImpactAnalyzer: one method, "startAnalyzeProcess".
class StartUpImpactAnalyzerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ru.vivoridir.velt.StartupAnalyze")
    Q_CLASSINFO("D-Bus Introspection",
                ""
                "  <interface name=\"ru.vivoridir.velt.StartupAnalyze\">\n"
                "    <method name=\"startAnalyzeProcess\">\n"
                "      <arg direction=\"in\" type=\"x\" name=\"pid\"/>\n"
                "      <arg direction=\"in\" type=\"s\" name=\"appName\"/>\n"
                "    </method>\n"
                "  </interface>\n"
                "")
public:
    explicit StartUpImpactAnalyzerAdaptor(StartUpImpactAnalyzer *parent);
    ~StartUpImpactAnalyzerAdaptor() override;

    /// The interface name, which is also the service name.
    static QString interfaceName();

public Q_SLOTS:
    void startAnalyzeProcess(qlonglong pid, const QString &appName);

private:
    StartUpImpactAnalyzer *m_analyzer;
};

#include "startupimpactanalyzeradaptor.h"

#include "startupimpactanalyzer.h"

#include <QMetaClassInfo>

StartUpImpactAnalyzerAdaptor::StartUpImpactAnalyzerAdaptor(StartUpImpactAnalyzer *parent)
    : QDBusAbstractAdaptor(parent)
    , m_analyzer(parent)
{
    setAutoRelaySignals(true);
}

StartUpImpactAnalyzerAdaptor::~StartUpImpactAnalyzerAdaptor() = default;

QString StartUpImpactAnalyzerAdaptor::interfaceName()
{
    const QMetaObject &meta = staticMetaObject;
    return QString::fromLatin1(meta.classInfo(meta.indexOfClassInfo("D-Bus Interface")).value());
}

void StartUpImpactAnalyzerAdaptor::startAnalyzeProcess(qlonglong pid, const QString &appName)
{
    m_analyzer->startAnalyzeProcess(pid, appName);
}

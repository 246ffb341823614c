/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    Executes one action of the autostart helper through the authorization framework, as
    the settings page does, and prints the outcome for the end-to-end test:

        kauthclient applychanges SOURCE DESTINATION [CHANGED_FILE...]
        kauthclient analyzingenable | analyzingdisable

    Prints "error=CODE" and "text=TEXT" on standard output; exits with 0 when the job
    succeeded, 1 when it failed, 2 on wrong usage.
*/
#include <KAuth/Action>
#include <KAuth/ExecuteJob>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString helperId = QStringLiteral("ru.vivoridir.velt.autostart");
    QTextStream out(stdout);
    if (arguments.isEmpty() || (arguments.first() == QLatin1String("applychanges") && arguments.size() < 3)) {
        QTextStream(stderr) << "usage: kauthclient applychanges SOURCE DESTINATION [CHANGED_FILE...] | analyzingenable | analyzingdisable\n";
        return 2;
    }

    KAuth::Action action(helperId + QLatin1Char('.') + arguments.first());
    action.setHelperId(helperId);
    if (arguments.first() == QLatin1String("applychanges")) {
        action.addArgument(QStringLiteral("listPseudoPairPaths"), QVariantList {QVariant(QVariantList {arguments.at(1), arguments.at(2)})});
        QVariantList changed;
        for (const QString &path : arguments.mid(3)) {
            changed << path;
        }
        action.addArgument(QStringLiteral("listChangedFilePaths"), changed);
    }
    KAuth::ExecuteJob *job = action.execute();
    const bool succeeded = job->exec();
    out << "error=" << job->error() << "\ntext=" << job->errorText() << '\n';
    return succeeded ? 0 : 1;
}

/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "uncopiedmessage.h"

#include <KLocalizedString>
#include <KMessageWidget>

#include <QResizeEvent>

#include <algorithm>
#include <cstring>

namespace {
// The entries named in the message itself; the tool tip names them all.
constexpr int uncopiedNamedInMessage = 5;

QString uncopiedReason(const AutostartModel::UncopiedEntry &entry)
{
    const QString error = entry.error != 0 ? QString::fromLocal8Bit(std::strerror(entry.error)) : QString();
    switch (entry.kind) {
    case AutostartModel::UncopiedEntry::Special:
        return i18n("a FIFO, socket or device, which is never opened");
    case AutostartModel::UncopiedEntry::Folder:
        return error.isEmpty() ? i18n("the folder cannot be listed") : i18n("the folder cannot be listed: %1", error);
    case AutostartModel::UncopiedEntry::File:
        break;
    }
    return error.isEmpty() ? i18n("the file cannot be read") : error;
}

// A path as one line: control characters, a line break above all, are shown as \xNN.
QString printablePath(const QString &path)
{
    QString printable;
    printable.reserve(path.size());
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            printable += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            printable += c;
        }
    }
    return printable;
}

// The message is rich text, one name to a line; every line is escaped, so that a name
// that looks like markup shows as it is.
QString uncopiedLines(const QVector<AutostartModel::UncopiedEntry> &entries, int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const AutostartModel::UncopiedEntry &entry = entries.at(i);
        lines.append(
            i18nc("@item an entry that could not be read: its path, then why", "%1: %2", printablePath(entry.path), uncopiedReason(entry)).toHtmlEscaped());
    }
    return lines.join(QStringLiteral("<br>"));
}

QString intro(int count)
{
    return QStringLiteral("<p>%1</p>")
        .arg(i18np("This entry could not be read, so the page does not show it. Apply leaves it as it is:",
                   "These entries could not be read, so the page does not show them. Apply leaves them as they are:",
                   count)
                 .toHtmlEscaped());
}
} // namespace

UncopiedMessage::UncopiedMessage(KMessageWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    widget->installEventFilter(this);
}

void UncopiedMessage::show(const QVector<AutostartModel::UncopiedEntry> &entries)
{
    if (entries.isEmpty()) {
        m_widget->hide();
        m_widget->setText(QString());
        m_widget->setToolTip(QString());
        return;
    }
    m_widget->setText(text(entries));
    m_widget->setToolTip(toolTip(entries));
    m_widget->show();
}

QString UncopiedMessage::text(const QVector<AutostartModel::UncopiedEntry> &entries)
{
    const int count = entries.size();
    const int named = std::min(count, uncopiedNamedInMessage);
    QString text = intro(count) + QStringLiteral("<p>") + uncopiedLines(entries, named);
    if (named < count) {
        text += QStringLiteral("<br>") + i18np("and 1 more", "and %1 more", count - named).toHtmlEscaped();
    }
    return text + QStringLiteral("</p>");
}

QString UncopiedMessage::toolTip(const QVector<AutostartModel::UncopiedEntry> &entries)
{
    return QStringLiteral("<qt>") + intro(entries.size()) + QStringLiteral("<p style=\"white-space:pre\">") + uncopiedLines(entries, entries.size()) +
        QStringLiteral("</p></qt>");
}

bool UncopiedMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::Resize) {
        // A message widget keeps the height its text had at the width it was set at; a
        // list of paths wraps anew at every width and would otherwise be cut off.
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (m_widget->isVisible() && resize->size().width() != resize->oldSize().width()) {
            m_widget->setFixedHeight(m_widget->heightForWidth(resize->size().width()));
        }
    }
    return QObject::eventFilter(watched, event);
}

/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "veltdesktopentryeditdialog.h"

#include <atomicreplace.h>
#include <inilineeditor.h>
#include <wholefilereader.h>

#include <KLocalizedString>
#include <KPropertiesDialog>
#include <KSqueezedTextLabel>

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {
const QByteArray desktopGroup = QByteArrayLiteral("Desktop Entry");

// The keys of the desktop group with their raw values, the last of duplicates winning,
// in the order of their first lines.
QVector<QPair<QByteArray, QByteArray>> desktopKeys(const QByteArray &text)
{
    QVector<QPair<QByteArray, QByteArray>> keys;
    QHash<QByteArray, int> indexOf;
    bool inGroup = false;
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            inGroup = line == "[" + desktopGroup + "]" || line.startsWith("[" + desktopGroup + "][$");
            continue;
        }
        const int equals = line.indexOf('=');
        if (!inGroup || equals <= 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        const auto known = indexOf.constFind(key);
        if (known != indexOf.constEnd()) {
            keys[*known].second = value;
        } else {
            indexOf.insert(key, keys.size());
            keys.append({key, value});
        }
    }
    return keys;
}

// "Name" of "Name[de_DE]"; the key itself when it names no language.
QByteArray plainKey(const QByteArray &key)
{
    const int bracket = key.indexOf('[');
    return bracket > 0 ? key.left(bracket) : key;
}
} // namespace

VeltDesktopEntryEditDialog::VeltDesktopEntryEditDialog(QWidget *parent)
    : QDialog(parent)
{
}

VeltDesktopEntryEditDialog::~VeltDesktopEntryEditDialog()
{
    delete m_properties;
}

void VeltDesktopEntryEditDialog::setDesktopEntryPath(const QString &path, bool readOnly, const QString &caption)
{
    m_path = path;
    m_displayedPath = path;
    m_readOnly = readOnly;
    delete m_properties;
    m_original.clear();
    m_copyPath.clear();
    m_shownDir.clear();
    // The dialog writes through KConfig, which rewrites the whole file and, in a session
    // of no language, writes the names a second time: it gets a copy of its own.
    m_copyDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velt-entry-edit-XXXXXX"));
    if (m_copyDir->isValid() && FileIO::readWholeFile(path, &m_original)) {
        m_copyPath = m_copyDir->filePath(QFileInfo(path).fileName());
        FileIO::WriteOptions options;
        options.permissions = 0600;
        options.sync = false;
        if (!FileIO::replaceFile(m_copyPath, m_original, options)) {
            m_copyPath.clear();
        }
    }
    m_properties = new KPropertiesDialog(QUrl::fromLocalFile(m_copyPath.isEmpty() ? path : m_copyPath), this);
    // The properties dialog deletes itself when closed; this object owns it instead.
    m_properties->setAttribute(Qt::WA_DeleteOnClose, false);
    // Renaming would move the entry away from under its caller.
    m_properties->setFileNameReadOnly(true);
    if (readOnly || m_copyPath.isEmpty()) {
        const auto *buttons = m_properties->findChild<QDialogButtonBox *>();
        if (QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr) {
            ok->setEnabled(false);
        }
    }
    showDisplayedPath();
    setWindowTitle(caption.isEmpty() ? i18nc("@title:window", "Edit %1", path) : i18nc("@title:window caption, then path", "%1 - %2", caption, path));
}

QString VeltDesktopEntryEditDialog::errorString() const
{
    return m_errorString;
}

QString VeltDesktopEntryEditDialog::desktopEntryPath() const
{
    return m_path;
}

void VeltDesktopEntryEditDialog::setDisplayedPath(const QString &path)
{
    m_displayedPath = path;
    showDisplayedPath();
}

QString VeltDesktopEntryEditDialog::displayedPath() const
{
    return m_displayedPath;
}

void VeltDesktopEntryEditDialog::showDisplayedPath()
{
    if (!m_properties || m_copyPath.isEmpty()) {
        return;
    }
    // The dialog names the folder of the file it edits, the private copy's, at first, and
    // then the folder shown last.
    const QString copyDir = m_shownDir.isEmpty() ? QFileInfo(m_copyPath).absolutePath() : m_shownDir;
    const QString shownDir = QFileInfo(m_displayedPath).absolutePath();
    m_shownDir = shownDir;
    const QList<QLabel *> labels = m_properties->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (auto *squeezed = qobject_cast<KSqueezedTextLabel *>(label)) {
            if (squeezed->fullText().contains(copyDir)) {
                squeezed->setText(QString(squeezed->fullText()).replace(copyDir, shownDir));
            }
        } else if (label->text().contains(copyDir)) {
            label->setText(label->text().replace(copyDir, shownDir));
        }
    }
    const QList<QLineEdit *> edits = m_properties->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        if (edit->isReadOnly() && edit->text().contains(copyDir)) {
            edit->setText(edit->text().replace(copyDir, shownDir));
        }
    }
}

int VeltDesktopEntryEditDialog::exec()
{
    if (!m_properties) {
        setResult(QDialog::Rejected);
        return 0;
    }
    m_properties->setWindowModality(Qt::ApplicationModal);
    m_errorString.clear();
    const int result = m_properties->exec();
    const bool accepted = result == QDialog::Accepted && !m_readOnly && mergeBack();
    setResult(accepted ? QDialog::Accepted : QDialog::Rejected);
    return accepted ? 1 : 0;
}

bool VeltDesktopEntryEditDialog::mergeBack()
{
    QByteArray edited;
    if (m_copyPath.isEmpty() || !FileIO::readWholeFile(m_copyPath, &edited)) {
        m_errorString = i18n("The edit of \"%1\" could not be read back: %2", m_path, QString::fromLocal8Bit(::strerror(errno)));
        qWarning("VeltDesktopEntryEditDialog: Failed to read the edited copy of \"%s\"!", QFile::encodeName(m_path).constData());
        return false;
    }
    const auto before = desktopKeys(m_original);
    QHash<QByteArray, QByteArray> oldValues;
    for (const auto &key : before) {
        oldValues.insert(key.first, key.second);
    }
    const auto after = desktopKeys(edited);
    QHash<QByteArray, QByteArray> changedLocalized;
    for (const auto &key : after) {
        if (plainKey(key.first) != key.first && oldValues.value(key.first) != key.second) {
            changedLocalized.insert(plainKey(key.first), key.second);
        }
    }
    FileIO::IniLineEditor editor(m_original, FileIO::IniLineEditor::DesktopEntry);
    for (const auto &key : after) {
        const auto old = oldValues.constFind(key.first);
        if (old != oldValues.constEnd() && *old == key.second) {
            continue;
        }
        // Editing in a session of a language, the dialog writes the name of that language
        // and gives the plain name the same text: the plain name keeps its own.
        if (changedLocalized.value(key.first, QByteArray()) == key.second && changedLocalized.contains(key.first)) {
            continue;
        }
        editor.setValue(desktopGroup, key.first, key.second);
    }
    if (editor.text() == m_original) {
        return true;
    }
    struct stat info
    {
    };
    FileIO::WriteOptions options;
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        options.permissions = info.st_mode & 07777;
    }
    if (!FileIO::replaceFile(m_path, editor.text(), options)) {
        m_errorString = i18n("\"%1\" could not be written: %2", m_path, QString::fromLocal8Bit(::strerror(errno)));
        qWarning("VeltDesktopEntryEditDialog: Failed to write \"%s\"!", QFile::encodeName(m_path).constData());
        return false;
    }
    m_original = editor.text();
    return true;
}

void VeltDesktopEntryEditDialog::changeEvent(QEvent *event)
{
    // The caller titles this object; the window the user sees is the properties dialog.
    if (event->type() == QEvent::WindowTitleChange && m_properties) {
        m_properties->setWindowTitle(windowTitle());
    }
    QDialog::changeEvent(event);
}

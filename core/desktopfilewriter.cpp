#include "desktopfilewriter.h"

#include <KDesktopFile>

#include <QFile>
#include <QHash>
#include <QSaveFile>

namespace {
const QByteArray desktopGroupName = QByteArrayLiteral("Desktop Entry");

QByteArray readFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// "[Group]" gives "Group"; anything else a null array.
QByteArray groupOfLine(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
        return trimmed.mid(1, trimmed.size() - 2);
    }
    return QByteArray();
}

// "Name[de]=x" gives "Name[de]"; comments and blank lines a null array.
QByteArray keyOfLine(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith('[')) {
        return QByteArray();
    }
    const int equals = trimmed.indexOf('=');
    return equals > 0 ? trimmed.left(equals).trimmed() : QByteArray();
}

// Key lines of the desktop entry group as the configuration library wrote them, in order.
QList<QPair<QByteArray, QByteArray>> desktopGroupLines(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> lines;
    bool inGroup = false;
    const QList<QByteArray> all = text.split('\n');
    for (const QByteArray &line : all) {
        const QByteArray group = groupOfLine(line);
        if (!group.isNull()) {
            inGroup = group == desktopGroupName;
            continue;
        }
        const QByteArray key = keyOfLine(line);
        if (inGroup && !key.isEmpty()) {
            lines.append({key, line});
        }
    }
    return lines;
}

QByteArray merge(const QByteArray &original, const QByteArray &written)
{
    const QList<QPair<QByteArray, QByteArray>> writtenLines = desktopGroupLines(written);
    QHash<QByteArray, QByteArray> pending;
    for (const auto &line : writtenLines) {
        pending.insert(line.first, line.second);
    }

    QList<QByteArray> lines = original.split('\n');
    const bool endsWithNewline = original.endsWith('\n');
    if (endsWithNewline) {
        lines.removeLast();
    }

    QByteArrayList result;
    bool inGroup = false;
    bool sawGroup = false;
    auto flushNewKeys = [&] {
        // Keep the library's order for keys the file did not have yet.
        for (const auto &line : writtenLines) {
            if (pending.contains(line.first)) {
                result.append(line.second);
                pending.remove(line.first);
            }
        }
    };
    for (const QByteArray &line : qAsConst(lines)) {
        const QByteArray group = groupOfLine(line);
        if (!group.isNull()) {
            if (inGroup) {
                // New keys go before the blank lines that separate the next group.
                int insertAt = result.size();
                while (insertAt > 0 && result.at(insertAt - 1).trimmed().isEmpty()) {
                    --insertAt;
                }
                QByteArrayList tail = result.mid(insertAt);
                result.erase(result.begin() + insertAt, result.end());
                flushNewKeys();
                result.append(tail);
            }
            inGroup = group == desktopGroupName;
            sawGroup = sawGroup || inGroup;
            result.append(line);
            continue;
        }
        const QByteArray key = keyOfLine(line);
        if (!inGroup || key.isEmpty()) {
            result.append(line);
            continue;
        }
        const auto it = pending.constFind(key);
        if (it == pending.constEnd()) {
            continue; // deleted, or a duplicate of a key already written
        }
        // Keep the original spelling when the value did not change.
        result.append(keyOfLine(*it) == key && (*it).trimmed() == line.trimmed() ? line : *it);
        pending.remove(key);
    }
    if (inGroup) {
        flushNewKeys();
    }
    if (!sawGroup) {
        return written;
    }
    QByteArray text = result.join('\n');
    if (endsWithNewline || text.isEmpty()) {
        text.append('\n');
    }
    return text;
}
} // namespace

bool syncDesktopFile(KDesktopFile &file)
{
    const QString path = file.name();
    bool hadOriginal = false;
    const QByteArray original = readFile(path, &hadOriginal);
    if (!file.sync()) {
        return false;
    }
    if (!hadOriginal) {
        return true;
    }
    bool ok = false;
    const QByteArray written = readFile(path, &ok);
    if (!ok || written == original) {
        return true;
    }
    const QByteArray merged = merge(original, written);
    if (merged == written) {
        return true;
    }
    // The library's own output is already a complete, valid entry; if putting the
    // layout back fails, that output stays.
    QSaveFile save(path);
    if (save.open(QIODevice::WriteOnly) && save.write(merged) == merged.size()) {
        save.commit();
    }
    return true;
}

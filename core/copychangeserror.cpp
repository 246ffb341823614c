/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#include "copychangeserror.h"

#include <QtGlobal>

CopyChangesErrorData::~CopyChangesErrorData() = default;

CopyChangesErrorOneData::CopyChangesErrorOneData(const QString &path)
    : path(path)
{
}

CopyChangesErrorOneData::~CopyChangesErrorOneData() = default;

CopyChangesErrorTwoData::CopyChangesErrorTwoData(const QString &sourcePath, const QString &destPath)
    : sourcePath(sourcePath)
    , destPath(destPath)
{
}

CopyChangesErrorTwoData::~CopyChangesErrorTwoData() = default;

namespace {
// The type alone says which payload class was made, so the casts below are exact.
const CopyChangesErrorOneData *oneData(const QSharedPointer<const CopyChangesErrorData> &data)
{
    // Callers compare m_type before calling this. For NoError, m_data is null, and this would
    // return a null pointer rather than a payload.
    return static_cast<const CopyChangesErrorOneData *>(data.data());
}

const CopyChangesErrorTwoData *twoData(const QSharedPointer<const CopyChangesErrorData> &data)
{
    return static_cast<const CopyChangesErrorTwoData *>(data.data());
}
} // namespace

CopyChangesError::CopyChangesError() = default;

CopyChangesError::CopyChangesError(ErrorType type, const QString &first, const QString &second)
    : m_type(type)
{
    // Only the listed types get a payload, so NoError and any value outside the enum leave m_data
    // null. For example, (CreateDirError, "/a", "/b") keeps only "/a", and (CopyFileError, "/a",
    // "/b") keeps both paths.
    switch (type) {
    case SourceDirNotExistError:
    case CreateDirError:
    case RemoveDirError:
    case RemoveFileError:
        // create() puts the payload and its reference counts in one allocation.
        m_data = QSharedPointer<CopyChangesErrorOneData>::create(first);
        break;
    case CopyFileError:
        // Type 4 alone needs two paths, so it is the only type that gets the two-path payload.
        m_data = QSharedPointer<CopyChangesErrorTwoData>::create(first, second);
        break;
    case NoError:
        break;
    }
}

// The defaulted copy shares the payload through the shared pointer's reference count, which is
// safe because no payload field can change after construction.
CopyChangesError::CopyChangesError(const CopyChangesError &other) = default;

CopyChangesError &CopyChangesError::operator=(const CopyChangesError &other) = default;

CopyChangesError::~CopyChangesError() = default;

CopyChangesError::ErrorType CopyChangesError::type() const
{
    return m_type;
}

QString CopyChangesError::dirPath() const
{
    // RemoveFileError also stores a one-path payload but is left out here: its path is a file and
    // comes from filePath() instead.
    if (m_type == SourceDirNotExistError || m_type == CreateDirError || m_type == RemoveDirError) {
        return oneData(m_data)->path;
    }
    return QString();
}

QString CopyChangesError::sourceFilePath() const
{
    // The type test keeps twoData() from casting a null pointer or a one-path payload.
    return m_type == CopyFileError ? twoData(m_data)->sourcePath : QString();
}

QString CopyChangesError::destFilePath() const
{
    return m_type == CopyFileError ? twoData(m_data)->destPath : QString();
}

QString CopyChangesError::filePath() const
{
    return m_type == RemoveFileError ? oneData(m_data)->path : QString();
}

CopyChangesError CopyChangesError::makeSourceDirNotExistError(const QString &dirPath)
{
    return CopyChangesError(SourceDirNotExistError, dirPath, QString());
}

CopyChangesError CopyChangesError::makeCreateDirError(const QString &dirPath)
{
    return CopyChangesError(CreateDirError, dirPath, QString());
}

CopyChangesError CopyChangesError::makeRemoveDirError(const QString &dirPath)
{
    return CopyChangesError(RemoveDirError, dirPath, QString());
}

CopyChangesError CopyChangesError::makeCopyFileError(const QString &sourceFilePath, const QString &destFilePath)
{
    return CopyChangesError(CopyFileError, sourceFilePath, destFilePath);
}

CopyChangesError CopyChangesError::makeRemoveFileError(const QString &filePath)
{
    return CopyChangesError(RemoveFileError, filePath, QString());
}

void CopyChangesError::printError(const CopyChangesError &error)
{
    switch (error.type()) {
    case SourceDirNotExistError:
        // Each toLocal8Bit() temporary lives until the end of the full expression, so constData()
        // stays valid while qCritical formats the message.
        qCritical("Source dir not exist \"%s\"!", error.dirPath().toLocal8Bit().constData());
        break;
    case CreateDirError:
        qCritical("Failed to create folder \"%s\"!", error.dirPath().toLocal8Bit().constData());
        break;
    case RemoveDirError:
        qCritical("Failed to remove folder \"%s\"!", error.dirPath().toLocal8Bit().constData());
        break;
    case CopyFileError:
        // Both temporaries survive the whole call, so the two paths can be passed side by side.
        qCritical("Failed to copy file \"%s\" to \"%s\"!", error.sourceFilePath().toLocal8Bit().constData(), error.destFilePath().toLocal8Bit().constData());
        break;
    case RemoveFileError:
        qCritical("Failed to remove file \"%s\"!", error.filePath().toLocal8Bit().constData());
        break;
    case NoError:
        break;
    }
}

int CopyChangesError::helperErrorCode(ErrorType type)
{
    // For example, CopyFileError gives 1000 + 4 = 1004 and NoError gives 1000.
    return helperErrorCodeBase + int(type);
}

bool CopyChangesError::isHelperErrorCode(int code)
{
    // The accepted range is 1001 through 1005. It excludes 1000, which is NoError's code and so no
    // failure, as well as any code above RemoveFileError's.
    return code > helperErrorCodeBase + int(NoError) && code <= helperErrorCodeBase + int(RemoveFileError);
}

QString CopyChangesError::describe(const CopyChangesError &error)
{
    switch (error.type()) {
    case SourceDirNotExistError:
        return QStringLiteral("Source dir not exist \"%1\"!").arg(error.dirPath());
    case CreateDirError:
        return QStringLiteral("Failed to create folder \"%1\"!").arg(error.dirPath());
    case RemoveDirError:
        return QStringLiteral("Failed to remove folder \"%1\"!").arg(error.dirPath());
    case CopyFileError:
        // The two-argument arg() substitutes both paths in one pass, so a "%2" inside the source
        // path is not replaced by the destination.
        return QStringLiteral("Failed to copy file \"%1\" to \"%2\"!").arg(error.sourceFilePath(), error.destFilePath());
    case RemoveFileError:
        return QStringLiteral("Failed to remove file \"%1\"!").arg(error.filePath());
    case NoError:
        break;
    }
    // This is reached for NoError and for any type value the switch does not name, both of which
    // describe nothing.
    return QString();
}

/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later

    The result of the change copier: a type and the paths that failed. The values never
    change; the privileged helper reports a type under helperErrorCode().
*/
#ifndef COPYCHANGESERROR_H
#define COPYCHANGESERROR_H

#include <QSharedPointer>
#include <QString>

/** Base of the immutable payloads that a CopyChangesError shares between its copies. */
class CopyChangesErrorData
{
public:
    CopyChangesErrorData() = default;
    virtual ~CopyChangesErrorData();
};

/** One path: the directory of types 1, 2 and 3, the file of type 5. */
class CopyChangesErrorOneData : public CopyChangesErrorData
{
public:
    explicit CopyChangesErrorOneData(const QString &path);
    ~CopyChangesErrorOneData() override;

    const QString path;
};

/** Two paths: the source and the destination file of type 4. */
class CopyChangesErrorTwoData : public CopyChangesErrorData
{
public:
    CopyChangesErrorTwoData(const QString &sourcePath, const QString &destPath);
    ~CopyChangesErrorTwoData() override;

    const QString sourcePath;
    const QString destPath;
};

/**
 * A small value: copies share one payload (with thread-safe reference counts), which
 * is never changed after construction.
 */
class CopyChangesError
{
public:
    enum ErrorType : qint32 {
        NoError = 0,
        SourceDirNotExistError = 1, ///< dirPath(): the source directory
        CreateDirError = 2, ///< dirPath(): the destination directory that could not be made
        RemoveDirError = 3, ///< dirPath(): the destination subdirectory that could not be removed
        CopyFileError = 4, ///< sourceFilePath(), destFilePath()
        RemoveFileError = 5, ///< filePath(): the destination file that could not be removed or replaced
    };

    /** NoError, without a payload. */
    CopyChangesError();
    /**
     * Type 4 keeps @p first as the source and @p second as the destination file; types
     * 1, 2, 3 and 5 keep @p first and ignore @p second; any other type keeps no path.
     */
    CopyChangesError(ErrorType type, const QString &first, const QString &second);
    CopyChangesError(const CopyChangesError &other);
    CopyChangesError &operator=(const CopyChangesError &other);
    virtual ~CopyChangesError();

    ErrorType type() const;

    /** The directory of types 1, 2 and 3; a null string for every other type. */
    QString dirPath() const;
    /** The source file of type 4; a null string for every other type. */
    QString sourceFilePath() const;
    /** The destination file of type 4; a null string for every other type. */
    QString destFilePath() const;
    /** The file of type 5; a null string for every other type. */
    QString filePath() const;

    static CopyChangesError makeSourceDirNotExistError(const QString &dirPath);
    static CopyChangesError makeCreateDirError(const QString &dirPath);
    static CopyChangesError makeRemoveDirError(const QString &dirPath);
    static CopyChangesError makeCopyFileError(const QString &sourceFilePath, const QString &destFilePath);
    static CopyChangesError makeRemoveFileError(const QString &filePath);

    /**
     * Writes one critical message with the error's paths (in the local 8-bit encoding) to
     * the default logging category; writes nothing for NoError or an unknown type.
     */
    static void printError(const CopyChangesError &error);

    /**
     * The first of the privileged helper's error codes for a failed copy, which is this
     * number plus the type. It lies above the authorization framework's own codes, so that
     * a client can tell a copy that failed from an authorization that was refused.
     */
    static constexpr int helperErrorCodeBase = 1000;
    /** The helper's error code for @p type: helperErrorCodeBase plus the type. */
    static int helperErrorCode(ErrorType type);
    /** Whether @p code is one of the codes helperErrorCode() gives. */
    static bool isHelperErrorCode(int code);

    /**
     * What went wrong, naming the paths, in English as the log has it: for the helper's
     * reply, which crosses to a client of another language. Empty for NoError.
     */
    static QString describe(const CopyChangesError &error);

private:
    ErrorType m_type = NoError;
    QSharedPointer<const CopyChangesErrorData> m_data;

    friend class ChangesHelperTest;
};

#endif

/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: GPL-2.0-or-later
*/

#pragma once

#include <QSettings>

#include <memory>

class StartUpImpactAnalyzeSettingsPrivate;

/**
 * The three time settings of the analyzer, from the system-wide file
 * velt-admin-startup-impact/analyze_config.ini (group "MainSettings").
 * All values are in milliseconds. The constructor only sets the defaults;
 * loadSettings() reads the file and corrects values out of range; a value
 * that is not a number, or one beyond the range of int, counts as 0 first.
 */
class StartUpImpactAnalyzeSettings : public QSettings
{
    Q_OBJECT
public:
    explicit StartUpImpactAnalyzeSettings(QObject *parent = nullptr);
    ~StartUpImpactAnalyzeSettings() override;

    void loadSettings();
    void saveSettings();

    /// Sampling interval, at least 1 after loading (default 50).
    int analyzeTimeIntervalMsec() const;
    void setAnalyzeTimeIntervalMsec(int value);
    /// Time limit per application, at least 1 after loading (default 10000).
    int analyzeTimeLimitMSec() const;
    void setAnalyzeTimeLimitMSec(int value);
    /// Idle time before the service quits; 0 means never (default 300000).
    int appQuitTimeLimitMSec() const;
    void setAppQuitTimeLimitMSec(int value);

    static QString mainGroupName();
    static QString analyzeTimeIntervalMsecParamName();
    static QString analyzeTimeLimitMSecParamName();
    static QString appQuitTimeLimitMSecParamName();

private:
    void beginMainGroup();
    int loadValue(const QString &key, int defaultValue);
    void saveValue(const QString &key, int value);

    std::unique_ptr<StartUpImpactAnalyzeSettingsPrivate> d;
};

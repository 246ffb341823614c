/*
    SPDX-FileCopyrightText: 2026 Velt autostart developers
    SPDX-License-Identifier: LGPL-2.1-or-later
*/

#include "startupimpactapplicationproperties.h"

#include <utility>

StartUpImpactApplicationProperties::StartUpImpactApplicationProperties() = default;

StartUpImpactApplicationProperties::StartUpImpactApplicationProperties(const QString &appName, const StartUpImpactProcessData &data)
    : m_appName(appName)
    , m_data(data)
{
}

StartUpImpactApplicationProperties::StartUpImpactApplicationProperties(const StartUpImpactApplicationProperties &other) = default;

// The member initialisers leave this object with a null name and default data, and the swap then
// hands those to @p other, which is how the moved-from object ends up empty.
StartUpImpactApplicationProperties::StartUpImpactApplicationProperties(StartUpImpactApplicationProperties &&other) noexcept
{
    swap(other);
}

StartUpImpactApplicationProperties::~StartUpImpactApplicationProperties() = default;

StartUpImpactApplicationProperties &StartUpImpactApplicationProperties::operator=(const StartUpImpactApplicationProperties &other) = default;

// This swaps instead of clearing, so @p other receives this object's previous name and data rather
// than null ones; a moved-from object is not guaranteed to be empty after assignment.
StartUpImpactApplicationProperties &StartUpImpactApplicationProperties::operator=(StartUpImpactApplicationProperties &&other) noexcept
{
    swap(other);
    return *this;
}

// Both move operations rely on this exchanging every member; a member added to the class has to be
// swapped here too, or moves would leave it behind on one side.
void StartUpImpactApplicationProperties::swap(StartUpImpactApplicationProperties &other) noexcept
{
    m_appName.swap(other.m_appName);
    std::swap(m_data, other.m_data);
}

QString StartUpImpactApplicationProperties::appName() const
{
    return m_appName;
}

void StartUpImpactApplicationProperties::setAppName(const QString &appName)
{
    m_appName = appName;
}

// Returns a copy, so changing it does not touch the stored measurement; use setData() to store a
// change.
StartUpImpactProcessData StartUpImpactApplicationProperties::data() const
{
    return m_data;
}

void StartUpImpactApplicationProperties::setData(const StartUpImpactProcessData &data)
{
    m_data = data;
}

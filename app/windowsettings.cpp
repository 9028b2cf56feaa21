/*
 * Keeps window state in memory and mirrors each change to the settings file straight away; every
 * read or write opens a fresh QSettings through the supplied function. load fills the members from
 * the file, keeping current values for missing keys. The archive and health getters read the file
 * anew on each call.
 */
#include "app/windowsettings.h"

#include "service/healthcollection.h"

#include "update/serversettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const char *const GeometryKey = "window/geometry";
const char *const ExportFolderKey = "folders/export";
const char *const TranslationFolderKey = "folders/translation";
const char *const TrendIntervalKey = "trends/intervalSeconds";

QString folderOf(const QString &filePath)
{
    // E.g. "/home/u/t.csv" gives "/home/u"; a relative name resolves against the current
    // directory.
    return QFileInfo(filePath).absolutePath();
}

} // namespace

WindowSettings::WindowSettings(OpenSettings openSettings) : m_openSettings(std::move(openSettings)) {}

void WindowSettings::load()
{
    if (!m_openSettings)
        return;
    const std::unique_ptr<QSettings> settings = m_openSettings();
    m_geometry = settings->value(QLatin1String(GeometryKey), m_geometry).toByteArray();
    m_exportFolder = settings->value(QLatin1String(ExportFolderKey), m_exportFolder).toString();
    m_translationFolder =
        settings->value(QLatin1String(TranslationFolderKey), m_translationFolder).toString();
    bool number = false;
    // An interval counts only if it parses as an integer above zero; otherwise the current one
    // stays.
    const int seconds = settings->value(QLatin1String(TrendIntervalKey)).toInt(&number);
    if (number && seconds > 0)
        m_trendIntervalSeconds = seconds;
}

void WindowSettings::setGeometry(const QByteArray &geometry)
{
    m_geometry = geometry;
    write(GeometryKey, geometry);
}

void WindowSettings::keepExportFolderOf(const QString &filePath)
{
    m_exportFolder = folderOf(filePath);
    write(ExportFolderKey, m_exportFolder);
}

void WindowSettings::keepTranslationFolderOf(const QString &filePath)
{
    m_translationFolder = folderOf(filePath);
    write(TranslationFolderKey, m_translationFolder);
}

void WindowSettings::setTrendIntervalSeconds(int seconds)
{
    m_trendIntervalSeconds = seconds;
    write(TrendIntervalKey, seconds);
}

void WindowSettings::write(const char *key, const QVariant &value)
{
    // Without a settings source the member alone keeps the value, for this run.
    if (!m_openSettings)
        return;
    const std::unique_ptr<QSettings> settings = m_openSettings();
    // The file also holds the firmware server's settings: it is made
    // owner-only before anything goes into it.
    makePrivateSettingsFile(*settings);
    // The QSettings object is destroyed at the end of this call, which writes the change out.
    settings->setValue(QLatin1String(key), value);
}

QString proposedFolder(const QString &lastFolder, const QString &fallback)
{
    // A remembered folder that was deleted or is no longer a directory falls back too.
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    return fallback;
}

QString WindowSettings::healthRulesFile() const
{
    return currentText(HealthCollection::RulesFileSetting);
}

QString WindowSettings::archiveLocation() const
{
    return currentText(QStringLiteral("archive/location"));
}

QString WindowSettings::archivePasswordFile() const
{
    return currentText(QStringLiteral("archive/passwordFile"));
}

QString WindowSettings::currentText(const QString &key) const
{
    if (!m_openSettings)
        return QString();
    return m_openSettings()->value(key).toString();
}

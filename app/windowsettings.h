#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSettings;
class QVariant;

// What the window remembers between runs: its geometry, the folder the last
// table, chart or recording was saved in, the folder of the last workbook
// translated, and the trend interval. They live in the user's settings file
// (openUserSettings(), the file of the firmware server's settings), groups
// "window", "folders" and "trends". Each value is written as soon as it
// changes, so a run that ends badly keeps what came before.
//
// Without a settings file the values last for this run only.
class WindowSettings
{
public:
    using OpenSettings = std::function<std::unique_ptr<QSettings>()>;

    explicit WindowSettings(OpenSettings openSettings = {});

    // Reads what the settings file holds; values it lacks stay as they are.
    void load();

    QByteArray geometry() const { return m_geometry; }
    void setGeometry(const QByteArray &geometry);

    // Empty until a file was saved, or a workbook translated.
    QString exportFolder() const { return m_exportFolder; }
    QString translationFolder() const { return m_translationFolder; }
    // Both take the chosen file and keep its folder.
    void keepExportFolderOf(const QString &filePath);
    void keepTranslationFolderOf(const QString &filePath);

    // 0 until an interval was kept (or when the file holds no number).
    int trendIntervalSeconds() const { return m_trendIntervalSeconds; }
    void setTrendIntervalSeconds(int seconds);

    // The rules file the health check takes instead of the shipped rules
    // (group "health", key "rulesFile"), read from the file at each call so
    // that a file edited meanwhile counts; empty without one.
    QString healthRulesFile() const;
    // The archive's location (group "archive", key "location"; empty: the
    // default file) and its PostgreSQL password file (key "passwordFile"),
    // as linkwise-cli reads them, also read at each call.
    QString archiveLocation() const;
    QString archivePasswordFile() const;

private:
    void write(const char *key, const QVariant &value);
    // The file's value under key now.
    QString currentText(const QString &key) const;

    OpenSettings m_openSettings;
    QByteArray m_geometry;
    QString m_exportFolder;
    QString m_translationFolder;
    int m_trendIntervalSeconds = 0;
};

// The folder a dialog starts in: the folder used last while it still exists,
// otherwise the fallback (the desktop for saving).
QString proposedFolder(const QString &lastFolder, const QString &fallback);

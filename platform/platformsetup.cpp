#include "platform/platformsetup.h"

#include "platform/platformrules.h"

#include <QDir>
#include <QFont>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// Windows tells whether a folder takes new files only by trying: the
// read-only flag that QFileInfo sees says nothing about the folder's rights.
bool canWriteIn(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("linkwise-XXXXXX.tmp")));
    return probe.open();
}

} // namespace

void setUpPlatform()
{
    const QString current = QDir::currentPath();
    const QString folder =
        workingFolderFor(hostSystem(), current, canWriteIn,
                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (folder != current && QDir().mkpath(folder))
        QDir::setCurrent(folder);
    for (const auto &substitute : fontSubstitutes(hostSystem()))
        QFont::insertSubstitutions(substitute.first, substitute.second);
}

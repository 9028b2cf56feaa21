/*
 * Checks every file a command would write before any exchange starts. outputFiles lists them from
 * the options, and outputRefusal walks that list in order, comparing each file with the ones
 * before it and judging it with the platform's output checks. The first problem found becomes the
 * whole answer.
 */
#include "cli/clitargets.h"

#include <QDir>
#include <QFileInfo>

namespace Cli {

Replace replaceOf(const Options &options)
{
    return options.force ? Replace::File : Replace::Nothing;
}

QStringList outputFiles(const Options &options)
{
    QStringList files;
    if (!options.trafficPath.isEmpty())
        files << options.trafficPath;
    switch (options.command) {
    case Command::Bundle:
    case Command::History:
    case Command::Monitor:
    case Command::ArchiveExport:
        if (!options.outputPath.isEmpty())
            files << options.outputPath;
        break;
    case Command::ConfigSave:
        files << options.filePath;
        break;
    default:
        break;
    }
    return files;
}

QString outputRefusal(const Options &options)
{
    const QStringList files = outputFiles(options);
    const auto absolute = [](const QString &path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    // The inner loop looks only at earlier files, so a clash is reported once, at its second name.
    // Paths are made absolute and cleaned before the comparison, so "out.json" and "./out.json"
    // clash.
    for (int i = 0; i < files.size(); ++i) {
        for (int j = 0; j < i; ++j) {
            if (absolute(files.at(j)) == absolute(files.at(i)))
                return QStringLiteral("%1 is named twice as an output; nothing was written.")
                    .arg(QDir::toNativeSeparators(files.at(i)));
        }
        const OutputState state = judgeOutput(files.at(i));
        if (state == OutputState::ExistingFile && !options.force)
            return QStringLiteral("The file %1 exists already; --force replaces it.")
                .arg(QDir::toNativeSeparators(files.at(i)));
        const QString refusal = outputRefusal(files.at(i), state, replaceOf(options));
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

} // namespace Cli

#pragma once

#include "cli/cliarguments.h"
#include "platform/outputfile.h"

#include <QString>
#include <QStringList>

// The files a linkwise-cli command writes under names the user gave
// (--traffic, --output of bundle, history, monitor and archive export, the FILE of config
// save), judged before anything is connected: a bundle to a folder that does
// not exist must not fail after a minute of reading the BMU.
namespace Cli {

// What may stand at such a file: an existing regular file with --force;
// never a symbolic link (nothing is written through one, nor does one get
// replaced on the command line).
Replace replaceOf(const Options &options);

// The files the command writes, as named, in the order above.
QStringList outputFiles(const Options &options);

// Why the command must not start: an output that would be refused (it
// exists and --force is not given, it is a link, a folder or a device, its
// folder is missing or takes no new files), or two outputs that name the
// same file. Empty when every output may be written.
QString outputRefusal(const Options &options);

} // namespace Cli

// libFuzzer entry for linkwise-cli's command line: the input is split at NUL
// bytes into argument words (as the system hands them to main) and parsed;
// every word is also tried as a BMU endpoint. Nothing may crash, and a
// command line that parses must carry a consistent set of values.

#include "cli/cliarguments.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QStringList words;
    for (const QByteArray &w : bytes.split('\0'))
        words << QString::fromUtf8(w);

    const Cli::ParseResult r = Cli::parseArguments(words);
    if (r.kind == Cli::ParseResult::Kind::Run) {
        const Cli::Options &o = r.options;
        if (o.host.isEmpty() || o.port == 0)
            std::abort();
        if ((o.command == Cli::Command::Bms && o.bmsNumber < 1) || o.bmsNumber < 0)
            std::abort();
        if (o.command == Cli::Command::History && o.countText.isEmpty())
            std::abort();
        // The file commands: a file, a known model, a device and family.
        const bool folderCommand =
            o.command == Cli::Command::Download || o.command == Cli::Command::SampleFiles;
        if (Cli::isFileCommand(o.command) && folderCommand != o.filePath.isEmpty())
            std::abort();
        if (o.command == Cli::Command::SampleFiles && !o.demo)
            std::abort();
        // An update names its file, or takes --demo's sample file.
        const bool update =
            o.command == Cli::Command::UpdateFirmware || o.command == Cli::Command::UpdateTable;
        if (update && o.filePath.isEmpty() && !o.demo)
            std::abort();
        if (o.bmsNumber > Cli::MaximumBmsNumber)
            std::abort();
        if ((o.command == Cli::Command::EncryptTable) != !o.tableType.isEmpty())
            std::abort();
        if (o.command == Cli::Command::EncryptTable &&
            !QStringList{"RXA", "RXB", "RXC", "RYA", "RYB", "RYC"}.contains(o.tableType))
            std::abort();
        if ((o.command == Cli::Command::Translate) != (o.device != LogDevice::None && !o.family.isEmpty()))
            std::abort();
    } else if ((r.kind == Cli::ParseResult::Kind::Error || r.kind == Cli::ParseResult::Kind::Refused) &&
               r.error.isEmpty()) {
        std::abort();
    }

    for (const QString &w : words) {
        QString host;
        quint16 port = 0;
        if (Endpoint::parse(w, &host, &port) && (host.isEmpty() || port == 0))
            std::abort();
    }
    return 0;
}

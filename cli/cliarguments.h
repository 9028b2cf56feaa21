#pragma once

#include "history/logtranslation.h"
#include "link/endpoint.h"
#include "mqtt/brokeraddress.h"

#include <QString>
#include <QStringList>

// The command line of linkwise-cli:
//
//   linkwise-cli [--bmu HOST:PORT | --demo [--profile NAME]] [--format json|tsv] COMMAND
//     info
//     config
//     config set --inverter NAME --units N --battery-type CODE --grid MODE --phase PHASE
//     config save|diff FILE.json
//     config restore FILE.json [--yes]
//     bundle --output FILE.zip [--history-pages N]
//     check [--history-pages N] [--rules FILE] [--report FILE.pdf [--site TEXT] [--technician NAME]]
//     bms N
//     history bmu --count K | --all [--output FILE]
//     history bms N --count K | --all [--output FILE]
//     monitor --interval S [--count N] [--output FILE.csv]
//     crc FILE
//     encrypt-table FILE --type RXA|RXB|RXC|RYA|RYB|RYC [--output DIR]
//     translate FILE --device bmu|bms --family hv|lv
//     download [--output DIR]
//     --demo sample-files [--output DIR]
//     update firmware bmu|bms FILE [--yes]
//     update table FILE [--yes]        (FILE may be left out with --demo: the sample file)
//     mqtt --broker mqtt://HOST[:PORT]|mqtts://HOST[:PORT] [--user U --password-file F]
//          [--ca FILE] [--client-id ID] [--topic-prefix P] [--interval S] [--bms-every N]
//          [--ha-discovery]
//     archive list
//     archive show SERIAL [--events [--since DATE] [--device bmu|bms N]]
//     archive export SERIAL --output FILE.xlsx
//     archive merge --from FILE.sqlite [--to PATH|URL]
//
// --archive PATH|URL names the archive (an SQLite file or a PostgreSQL URL),
// --archive-password-file FILE the file holding the PostgreSQL password;
// --no-archive keeps a command's reads out of the archive.
//
// --traffic FILE writes the traffic log of a command that talks to a BMU.
// --force lets the named output files (--output, --traffic, config save)
// replace existing files; "--" ends the options.
//
// The four before "update" work on files and the firmware server only: they never talk
// to a BMU, and take the BMU options without using them.
//
// Parsing only looks at the words: whether a name, code or count suits the
// connected system is decided once the system has been read, with the same
// rules as the window.
namespace Cli {

enum class Command
{
    Info,
    Config,
    ConfigSet,
    Bms,
    History,
    Monitor,
    Crc,
    EncryptTable,
    Translate,
    Download,
    UpdateFirmware,
    UpdateTable,
    ConfigSave,
    ConfigDiff,
    ConfigRestore,
    Bundle,
    Mqtt,
    Check,
    SampleFiles,
    ArchiveList,
    ArchiveShow,
    ArchiveExport,
    ArchiveMerge
};

// True for the commands that work on files or the firmware server and never
// connect to a BMU.
bool isFileCommand(Command command);

// The monitor's interval bounds in ms (a refresh's reads need 3 s).
constexpr int MinimumMonitorIntervalMs = 3000;
constexpr int MaximumMonitorIntervalMs = 24 * 3600 * 1000;
// The bridge refreshes every 30 s unless told otherwise; its shortest
// interval is the monitor's, checked once the pace of the BMU's waits is known.
constexpr int DefaultBridgeIntervalMs = 30000;
constexpr int MaximumBmsEvery = 1000;

enum class Format
{
    Json,
    Tsv
};

// The BMU's own address on the battery's WiFi, as the window uses it.
constexpr const char *DefaultHost = Endpoint::DefaultHost;
constexpr quint16 DefaultPort = Endpoint::DefaultPort;

// The values of "config set" as typed.
struct ConfigChoice
{
    QString inverter;
    QString units;
    QString batteryType;
    QString grid;
    QString phase;
};

// The bridge's options as given (the password itself is read from its file
// when the bridge starts, never taken from the command line).
struct MqttChoice
{
    Mqtt::BrokerAddress broker;
    QString user;
    QString passwordFile;
    QString caFile;
    QString clientId; // empty: linkwise-HOSTNAME-PID
    QString topicPrefix = QStringLiteral("linkwise");
    int bmsEvery = 1;
    bool haDiscovery = false;
};

struct Options
{
    QString host = QString::fromLatin1(DefaultHost);
    quint16 port = DefaultPort;
    bool demo = false;
    bool verbose = false; // the frame trace on standard error
    QString profile = QStringLiteral("hv");
    Format format = Format::Json;
    Command command = Command::Info;
    int bmsNumber = 0;   // bms N, history bms N; 0 = the BMU for history
    QString countText;   // history --count, as typed (checked like the window's quantity box)
    QString outputPath;  // history, monitor: a file; encrypt-table, download: a folder (empty: ./Data)
    int intervalMs = 0;  // monitor --interval
    int sampleCount = 0; // monitor --count; 0 = until interrupted
    ConfigChoice config;
    QString filePath;                   // crc, encrypt-table, translate
    QString tableType;                  // encrypt-table --type: the model code the table is made for
    LogDevice device = LogDevice::None; // translate --device
    QString family;                     // translate --family as the window's item ("Tessel HV", "Tessel LV")
    bool allPages = false;              // history --all: every page until the log ends
    bool firmwareForBms = false;        // update firmware bms (else bmu)
    bool assumeYes = false;             // update, config restore --yes: no question before sending
    bool force = false;                 // --force: an existing output file is replaced
    QString trafficPath;                // --traffic: the traffic log is written here
    int historyPages = 5;               // bundle, check --history-pages: pages of each log
    QString rulesPath;                  // check --rules: the health check's levels
    QString reportPath;                 // check --report: the service report (PDF)
    QString site;                       // check --site, --technician: named in the report
    QString technician;
    MqttChoice mqtt; // mqtt (intervalMs is its --interval)
    QString archive;             // --archive PATH|URL as typed (empty: the settings', then the default)
    QString archivePasswordFile; // --archive-password-file
    bool noArchive = false;      // --no-archive
    QString archiveSerial;       // archive show|export SERIAL
    bool archiveEvents = false;  // archive show --events
    QString since;               // archive show --since DATE (yyyy-MM-dd)
    int archiveDevice = -1;      // archive show --device: 0 the BMU, n BMS n, -1 all
    QString mergeFrom;           // archive merge --from
    QString mergeTo;             // archive merge --to (empty: the archive of --archive)
};

struct ParseResult
{
    enum class Kind
    {
        Run,
        Help,
        Version,
        Error,  // a usage error: the words do not make a command
        Refused // a value no system takes (exit 2, as a usage error)
    };
    Kind kind = Kind::Error;
    QString error; // for Kind::Error and Kind::Refused
    Options options;
};

// The most BMS a system reports: an LV BMU counts up to 64 parallel towers.
constexpr int MaximumBmsNumber = 64;

// The most log pages a bundle reads of each device.
constexpr int MaximumBundleHistoryPages = 500;

// arguments: the words after the program name.
ParseResult parseArguments(const QStringList &arguments);

// The usage text printed by --help.
QString usageText();

// The one line printed after a usage error: what is wrong, and where help is.
QString usageErrorLine(const QString &error);

// "linkwise-cli VERSION", as --version prints it.
QString versionLine();

// Seconds as typed ("5", "3.5", at most three decimals) in ms; false when it
// is not such a number.
bool parseSeconds(const QString &text, int *ms);

} // namespace Cli

/*
 * Turns the program's command line into a ParseResult: help, version, a usage error, a refusal, or
 * the checked Options of one command to run. parseArguments reads the arguments once, sorting them
 * into words, options with a value (values) and options without one (flags), and stops at the
 * first unknown, repeated or malformed option. It then picks the command from the first word and
 * checks every option against the commands it belongs to, handing the file, archive and bridge
 * commands to takeFileCommand, takeArchiveCommand and takeMqtt. Each check returns at once, so
 * only the first fault found in that order is reported. The helpers at the end give the texts a
 * caller prints for usage errors, --version and --help.
 */
#include "cli/cliarguments.h"

#include "archive/archivelocation.h"
#include "history/historypage.h"
#include "live/configuration.h"
#include "live/sessionfacts.h"
#include "sim/simprofile.h"

#include "linkwiseversion.h"

#include <QDate>
#include <QMap>
#include <QSet>

namespace Cli {

namespace {

// Options that take a value.
const char *const ValueOptions[] = {"bmu",
                                    "profile",
                                    "format",
                                    "inverter",
                                    "units",
                                    "battery-type",
                                    "grid",
                                    "phase",
                                    "count",
                                    "output",
                                    "interval",
                                    "type",
                                    "device",
                                    "family",
                                    "traffic",
                                    "history-pages",
                                    "broker",
                                    "user",
                                    "password-file",
                                    "ca",
                                    "client-id",
                                    "topic-prefix",
                                    "bms-every",
                                    "rules",
                                    "report",
                                    "site",
                                    "technician",
                                    "archive",
                                    "archive-password-file",
                                    "since",
                                    "from",
                                    "to"};

// The options of the health check alone.
const char *const CheckOptions[] = {"rules", "report", "site", "technician"};

// The options of the bridge alone.
const char *const MqttOptions[] = {"broker",    "user",         "password-file", "ca",
                                   "client-id", "topic-prefix", "bms-every"};

// Exact, case-sensitive match against ValueOptions. A name that is neither here nor among the
// flags in parseArguments is reported as an unknown option.
bool takesValue(const QString &name)
{
    for (const char *option : ValueOptions) {
        if (name == QLatin1String(option))
            return true;
    }
    return false;
}

// A usage error: only kind and error are set, the Options of a default ParseResult are left as
// they are and not meant to be read.
ParseResult failure(const QString &error)
{
    ParseResult r;
    r.kind = ParseResult::Kind::Error;
    r.error = error;
    return r;
}

// Kind::Refused rather than Error; in this file it is returned only for config set choices that no
// family takes, so a caller can tell such a refusal apart from a malformed command line.
ParseResult refusal(const QString &error)
{
    ParseResult r;
    r.kind = ParseResult::Kind::Refused;
    r.error = error;
    return r;
}

// A BMS number as typed: a plain decimal number from 1 to the most BMS a
// system can report.
bool parseBmsNumber(const QString &text, int *number)
{
    // At most three characters, so "1000" fails before any conversion; "0" and anything above
    // MaximumBmsNumber fail the range test below. Leading zeros pass: "007" is read as 7.
    if (text.isEmpty() || text.size() > 3)
        return false;
    // Digits only, so a sign, a space or a dot is refused here instead of being left to toInt,
    // which would accept a leading "+" or surrounding whitespace.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    *number = text.toInt();
    return *number >= 1 && *number <= MaximumBmsNumber;
}

// For command "bms" and typed "x" this gives: bms expects a BMS number from 1 to MaximumBmsNumber,
// not "x", with the constant's value in place of its name.
QString bmsNumberError(const QString &command, const QString &typed)
{
    return QStringLiteral("%1 expects a BMS number from 1 to %2, not \"%3\"")
        .arg(command)
        .arg(MaximumBmsNumber)
        .arg(typed);
}

// Any of the lists' names, ignoring case.
bool listed(const QStringList &items, const QString &typed)
{
    // Only the typed text is trimmed, not the list's names, so " lv " matches an item "LV" but an
    // item with spaces of its own is matched only as it stands. An empty typed value matches only
    // an empty item.
    for (const QString &item : items) {
        if (item.compare(typed.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The values of "config set" that no family takes, refused before anything
// is connected; whether the rest suits the system is decided once its
// family is known.
QString configChoiceError(const ConfigChoice &c)
{
    // The union of both families' lists, duplicates included; it serves only for the membership
    // test and for the names shown in the error, so a name taken by either family passes here.
    const QStringList inverters =
        Config::inverterNames(Config::Family::HV) + Config::inverterNames(Config::Family::LV);
    const QStringList types =
        Config::batteryTypes(Config::Family::HV) + Config::batteryTypes(Config::Family::LV);
    // Builds the message that repeats the option, lists every accepted name joined by ", " and
    // quotes what was typed.
    const auto choose = [](const QString &option, const QString &typed, const QStringList &items) {
        return QStringLiteral("--%1 expects one of: %2; not \"%3\".")
            .arg(option, items.join(QStringLiteral(", ")), typed);
    };
    // Checked in the order inverter, units, battery type, grid, phase; only the first failing
    // choice is reported, even when several are wrong.
    if (!listed(inverters, c.inverter))
        return choose(QStringLiteral("inverter"), c.inverter, inverters);
    // unitCountError with Family::Unknown judges the count without a family; an empty text means
    // it may suit some family, any other text is its reason and follows the quoted value.
    const QString units = Config::unitCountError(c.units, Config::Family::Unknown);
    if (!units.isEmpty())
        return QStringLiteral("--units \"%1\": %2").arg(c.units, units);
    if (!listed(types, c.batteryType))
        return choose(QStringLiteral("battery-type"), c.batteryType, types);
    if (!listed(SessionFacts::gridModes(), c.grid))
        return choose(QStringLiteral("grid"), c.grid, SessionFacts::gridModes());
    if (!listed(SessionFacts::phaseNames(), c.phase))
        return choose(QStringLiteral("phase"), c.phase, SessionFacts::phaseNames());
    // An empty text tells the caller every choice is known to some family; whether they fit the
    // connected system is left to the command.
    return QString();
}

// A number of samples: a plain decimal number from 1 on, at most nine digits.
bool parseSampleCount(const QString &text, int *count)
{
    // Nine digits at most keeps the value below 1,000,000,000, inside an int's range of
    // 2,147,483,647, so toInt cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    *count = text.toInt();
    // Only zero fails here ("0", "000"); upper limits such as MaximumBmsEvery or
    // MaximumBundleHistoryPages are the callers' checks.
    return *count >= 1;
}

// Every one of these is required by config set and refused on every other command (the loop near
// the end of parseArguments).
const char *const ConfigSetOptions[] = {"inverter", "units", "battery-type", "grid", "phase"};

// The model codes of the Tool page's battery type box.
const char *const TableTypes[] = {"RXA", "RXB", "RXC", "RYA", "RYB", "RYC"};

// The options of the file commands, and the one command each belongs to.
struct FileOption
{
    // The option's name without its leading dashes, as it stands in values.
    const char *name;
    // The one command that accepts the option; takeFileCommand requires it there and
    // parseArguments refuses it elsewhere.
    Command command;
    // The command word shown in the "belongs to" error.
    const char *commandWord;
};
// translate needs both --device and --family, encrypt-table needs --type; --device is also let
// through on archive show, where takeArchiveCommand reads it as bmu or bms N.
const FileOption FileOptions[] = {{"type", Command::EncryptTable, "encrypt-table"},
                                  {"device", Command::Translate, "translate"},
                                  {"family", Command::Translate, "translate"}};

// The word of a file command that takes a file, and the command.
struct FileCommandWord
{
    // Matched exactly, in lower case, against the first word of the command line.
    const char *word;
    // The command set when the word matches.
    Command command;
};
// Only the commands that are followed by a file word; download and sample-files take no word and
// are matched separately in parseArguments.
const FileCommandWord FileCommandWords[] = {
    {"crc", Command::Crc}, {"encrypt-table", Command::EncryptTable}, {"translate", Command::Translate}};

// Checks and takes the words and options of crc, encrypt-table, translate and
// download; an empty text when they are right, else the usage error.
QString takeFileCommand(const QString &command, const QStringList &words,
                        const QMap<QString, QString> &values, Options *o)
{
    // download and sample-files take no file word: parseArguments only picks them when no word
    // follows, so words is empty for them here.
    if (o->command != Command::Download && o->command != Command::SampleFiles) {
        // Exactly one word: "crc a b" and a bare "crc" both give the usage line.
        if (words.size() != 1)
            return QStringLiteral("%1 takes one file: %1 FILE").arg(command);
        // The word can be empty when an empty quoted argument is typed, hence the separate check.
        o->filePath = words.first();
        if (o->filePath.isEmpty())
            return QStringLiteral("%1 needs a file name").arg(command);
    }
    // Requires each option that belongs to this command; options of the other file commands were
    // already refused by parseArguments before this is called.
    for (const FileOption &option : FileOptions) {
        const QString key = QString::fromLatin1(option.name);
        if (o->command == option.command && !values.contains(key))
            return QStringLiteral("%1 needs --%2").arg(command, key);
    }

    // Names in any case, as the window's lists are matched.
    if (o->command == Command::EncryptTable) {
        // Matched in any case; a match stores the table's own spelling, so "rxb" becomes "RXB". A
        // miss stores nothing, and the emptiness test below turns it into the error.
        const QString type = values.value(QStringLiteral("type"));
        for (const char *known : TableTypes) {
            if (type.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
                o->tableType = QString::fromLatin1(known);
        }
        if (o->tableType.isEmpty())
            return QStringLiteral("--type expects RXA, RXB, RXC, RYA, RYB or RYC, not \"%1\"").arg(type);
    } else if (o->command == Command::Translate) {
        // Lower-cased for the comparison, so "BMS" selects the BMS log; the error quotes the value
        // as typed, not lower-cased.
        const QString device = values.value(QStringLiteral("device")).toLower();
        if (device == QLatin1String("bmu"))
            o->device = LogDevice::Bmu;
        else if (device == QLatin1String("bms"))
            o->device = LogDevice::Bms;
        else
            return QStringLiteral("--device expects bmu or bms, not \"%1\"")
                .arg(values.value(QStringLiteral("device")));
        // hv and lv, in any case, are turned into the family's full name as stored in o->family.
        const QString family = values.value(QStringLiteral("family")).toLower();
        if (family == QLatin1String("hv"))
            o->family = QStringLiteral("Tessel HV");
        else if (family == QLatin1String("lv"))
            o->family = QStringLiteral("Tessel LV");
        else
            return QStringLiteral("--family expects hv or lv, not \"%1\"")
                .arg(values.value(QStringLiteral("family")));
    }

    // The commands whose output is a folder; --output on crc or translate is refused rather than
    // ignored.
    const bool folder = o->command == Command::EncryptTable || o->command == Command::Download ||
                        o->command == Command::SampleFiles;
    // The folder is only taken when given; without --output outputPath stays untouched and the
    // command's default folder applies, as the usage text states.
    if (values.contains(QStringLiteral("output"))) {
        if (!folder)
            return QStringLiteral("--output does not apply to %1").arg(command);
        o->outputPath = values.value(QStringLiteral("output"));
        if (o->outputPath.isEmpty())
            return QStringLiteral("--output needs a folder name");
    }
    // --count is refused for every file command, after the other checks, so a wrong --type or
    // --device is reported first.
    if (values.contains(QStringLiteral("count")))
        return QStringLiteral("--count belongs to history and monitor");
    return QString();
}

// Checks and takes the options of the bridge; an empty text when they are
// right, else the usage error.
QString takeMqtt(const QMap<QString, QString> &values, const QSet<QString> &flags, Options *o)
{
    // Fills o->mqtt in place; on an error some fields may already be set, but parseArguments then
    // returns a failure and these Options are not used.
    MqttChoice &m = o->mqtt;
    // The broker is the only required bridge option.
    if (!values.contains(QStringLiteral("broker")))
        return QStringLiteral("mqtt needs --broker mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    QString why;
    // parseBrokerAddress returns an invalid address on a fault and puts its reason in why, which
    // starts the error text.
    m.broker = Mqtt::parseBrokerAddress(values.value(QStringLiteral("broker")), &why);
    if (!m.broker.isValid()) {
        // An address with a login in it is not repeated: it may hold a password.
        const QString typed = values.value(QStringLiteral("broker"));
        if (typed.contains(QLatin1Char('@')))
            return QStringLiteral("--broker %1").arg(why);
        return QStringLiteral("--broker %1, not \"%2\"").arg(why, typed);
    }
    // value() gives an empty text when the option is absent, so an empty user means no login; an
    // option typed with an empty value is refused instead.
    m.user = values.value(QStringLiteral("user"));
    if (values.contains(QStringLiteral("user")) && m.user.isEmpty())
        return QStringLiteral("--user needs a user name");
    m.passwordFile = values.value(QStringLiteral("password-file"));
    // A password file without --user is refused: the password belongs to a login, and the file is
    // only read later.
    if (values.contains(QStringLiteral("password-file"))) {
        if (m.passwordFile.isEmpty())
            return QStringLiteral("--password-file needs a file name");
        if (m.user.isEmpty())
            return QStringLiteral("--password-file needs --user");
    }
    m.caFile = values.value(QStringLiteral("ca"));
    if (values.contains(QStringLiteral("ca"))) {
        if (m.caFile.isEmpty())
            return QStringLiteral("--ca needs a file name");
        if (!m.broker.tls)
            return QStringLiteral("--ca belongs to an mqtts:// broker");
    }
    // When absent, clientId keeps what the Options already hold; when present, Mqtt::clientIdError
    // decides, an empty text meaning accepted.
    if (values.contains(QStringLiteral("client-id"))) {
        m.clientId = values.value(QStringLiteral("client-id"));
        const QString error = Mqtt::clientIdError(m.clientId);
        if (!error.isEmpty())
            return QStringLiteral("--client-id %1").arg(error);
    }
    // Same pattern as the client id: only a typed prefix is stored and checked.
    if (values.contains(QStringLiteral("topic-prefix"))) {
        m.topicPrefix = values.value(QStringLiteral("topic-prefix"));
        const QString error = Mqtt::topicPrefixError(m.topicPrefix);
        if (!error.isEmpty())
            return QStringLiteral("--topic-prefix %1").arg(error);
    }
    if (values.contains(QStringLiteral("bms-every"))) {
        const QString every = values.value(QStringLiteral("bms-every"));
        // From 1 to MaximumBmsEvery; "0" fails parseSampleCount and a number above the maximum
        // fails the second test, both with the same message.
        if (!parseSampleCount(every, &m.bmsEvery) || m.bmsEvery > MaximumBmsEvery)
            return QStringLiteral("--bms-every expects a number of refreshes from 1 to %1, not \"%2\"")
                .arg(MaximumBmsEvery)
                .arg(every);
    }
    // The discovery flag is read only here; on other commands it is refused at the end of
    // parseArguments.
    m.haDiscovery = flags.contains(QStringLiteral("ha-discovery"));
    // Set before the option is read, so the default holds when --interval is absent and a typed
    // value replaces it.
    o->intervalMs = DefaultBridgeIntervalMs;
    if (values.contains(QStringLiteral("interval"))) {
        // The shortest interval depends on the pace of the BMU's waits and
        // is checked when the bridge starts.
        const QString interval = values.value(QStringLiteral("interval"));
        // Here only 1 ms up to MaximumMonitorIntervalMs is demanded: "2.5" gives 2500 and passes,
        // "0" and "0.000" give 0 and fail.
        if (!parseSeconds(interval, &o->intervalMs) || o->intervalMs < 1 ||
            o->intervalMs > MaximumMonitorIntervalMs)
            return QStringLiteral("--interval expects seconds up to 86400, not \"%1\"").arg(interval);
    }
    // These are refused for mqtt even though --output and --format are global or belong to other
    // commands.
    for (const char *name : {"count", "output", "format"}) {
        if (values.contains(QString::fromLatin1(name)))
            return QStringLiteral("--%1 does not apply to mqtt").arg(QLatin1String(name));
    }
    return QString();
}

// True for the four "archive ..." commands, whose options takeArchiveCommand has already checked.
bool isArchiveCommand(Command command)
{
    return command == Command::ArchiveList || command == Command::ArchiveShow ||
           command == Command::ArchiveExport || command == Command::ArchiveMerge;
}

// A date as --since takes it: yyyy-MM-dd.
bool isDate(const QString &text)
{
    // The length test demands the full zero-padded form; isValid then refuses dates that do not
    // exist, such as a thirteenth month or a thirtieth of February.
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

// Checks and takes the words and options of "archive ..."; an empty text when
// they are right, else the usage error.
QString takeArchiveCommand(const QStringList &words, const QMap<QString, QString> &values,
                           const QSet<QString> &flags, Options *o)
{
    // An empty word list gives an empty sub, which matches no branch and reaches the
    // unknown-command error.
    const QString sub = words.value(0);
    // Refuses the first option or flag from the lists below that this subcommand does not allow;
    // options not in these lists, such as the bridge's, are refused later by parseArguments'
    // general checks.
    const auto only = [&](const QStringList &allowed) -> QString {
        for (const char *name :
             {"output", "since", "device", "from", "to", "count", "type", "family", "traffic",
              "history-pages", "interval", "inverter", "units", "battery-type", "grid", "phase"}) {
            const QString key = QLatin1String(name);
            if (values.contains(key) && !allowed.contains(key))
                return QStringLiteral("--%1 does not apply to archive %2").arg(key, sub);
        }
        for (const char *name : {"events", "all", "yes"}) {
            const QString key = QLatin1String(name);
            if (flags.contains(key) && !allowed.contains(key))
                return QStringLiteral("--%1 does not apply to archive %2").arg(key, sub);
        }
        return QString();
    };
    // The archive commands always use the archive, so switching it off is a contradiction and
    // refused.
    if (flags.contains(QStringLiteral("no-archive")))
        return QStringLiteral("--no-archive does not apply to the archive commands");
    if (sub == QLatin1String("list")) {
        // The command is set before the checks, so even a failing archive list is known to be an
        // archive command.
        o->command = Command::ArchiveList;
        if (words.size() != 1)
            return QStringLiteral("archive list takes no further words");
        // No option from the lists is allowed on archive list.
        return only({});
    }
    if (sub == QLatin1String("show") || sub == QLatin1String("export")) {
        // show and export share the serial check, then differ in the options they allow.
        const bool show = sub == QLatin1String("show");
        o->command = show ? Command::ArchiveShow : Command::ArchiveExport;
        // Exactly one non-empty serial after the subcommand.
        if (words.size() != 2 || words.at(1).isEmpty())
            return QStringLiteral("archive %1 takes one serial number: archive %1 SERIAL").arg(sub);
        o->archiveSerial = words.at(1);
        // show allows --events, --since and --device; export allows only --output.
        const QString error = only(
            show ? QStringList{QStringLiteral("events"), QStringLiteral("since"), QStringLiteral("device")}
                 : QStringList{QStringLiteral("output")});
        if (!error.isEmpty())
            return error;
        if (!show) {
            // export requires --output; the file name is not checked further here.
            o->outputPath = values.value(QStringLiteral("output"));
            if (o->outputPath.isEmpty())
                return QStringLiteral("archive export needs --output FILE.xlsx");
            return QString();
        }
        // --since and --device only narrow the event log, so they are refused without --events.
        o->archiveEvents = flags.contains(QStringLiteral("events"));
        if ((values.contains(QStringLiteral("since")) || values.contains(QStringLiteral("device"))) &&
            !o->archiveEvents)
            return QStringLiteral("--since and --device belong to archive show --events");
        if (values.contains(QStringLiteral("since"))) {
            o->since = values.value(QStringLiteral("since"));
            // The typed text is stored first, then refused when not yyyy-MM-dd.
            if (!isDate(o->since))
                return QStringLiteral("--since expects a date as yyyy-MM-dd, not \"%1\"").arg(o->since);
        }
        if (values.contains(QStringLiteral("device"))) {
            const QString device = values.value(QStringLiteral("device"));
            int number = 0;
            // Case-sensitive: "bmu" gives device 0, "bms N" gives N. The value "bms N" is either
            // typed as one argument or joined from two by parseArguments; anything else, "BMU" or
            // "bms 0" included, is refused.
            if (device == QLatin1String("bmu"))
                o->archiveDevice = 0;
            else if (device.startsWith(QLatin1String("bms ")) && parseBmsNumber(device.mid(4), &number))
                o->archiveDevice = number;
            else
                return QStringLiteral("--device expects bmu or bms N, not \"%1\"").arg(device);
        }
        return QString();
    }
    if (sub == QLatin1String("merge")) {
        // merge takes no word after itself: the files are named by --from and --to.
        o->command = Command::ArchiveMerge;
        if (words.size() != 1)
            return QStringLiteral("archive merge takes --from FILE.sqlite [--to PATH|URL]");
        // Only --from and --to from the lists are allowed.
        const QString error = only({QStringLiteral("from"), QStringLiteral("to")});
        if (!error.isEmpty())
            return error;
        o->mergeFrom = values.value(QStringLiteral("from"));
        if (o->mergeFrom.isEmpty())
            return QStringLiteral("archive merge needs --from FILE.sqlite");
        // --from must parse as a location and be an SQLite file; the error quotes at most the
        // first 200 characters of what was typed.
        const LocationParse from = parseArchiveLocation(o->mergeFrom);
        if (!from.ok || from.location.kind != ArchiveLocation::Kind::SQLite)
            return QStringLiteral("--from expects an archive file (SQLite), not \"%1\"")
                .arg(o->mergeFrom.left(200));
        // --to is optional and, unlike --from, may be any location kind that parses; without it
        // mergeTo stays empty.
        if (values.contains(QStringLiteral("to"))) {
            o->mergeTo = values.value(QStringLiteral("to"));
            const LocationParse to = parseArchiveLocation(o->mergeTo);
            if (!to.ok)
                return QStringLiteral("--to: %1").arg(to.error);
        }
        return QString();
    }
    // The subcommand and any words after it are rejoined into the quoted text.
    return QStringLiteral("unknown command \"archive %1\" (list, show, export or merge)")
        .arg(words.join(QLatin1Char(' ')));
}

} // namespace

// The commands that work on files or on the archive without a BMU. Every enumerator is listed and
// there is no default, so a command added to the enum leaves this switch incomplete until it is
// placed on one side.
bool isFileCommand(Command command)
{
    switch (command) {
    case Command::Crc:
    case Command::EncryptTable:
    case Command::Translate:
    case Command::Download:
    case Command::SampleFiles:
    case Command::ArchiveList:
    case Command::ArchiveShow:
    case Command::ArchiveExport:
    case Command::ArchiveMerge:
        return true;
    case Command::Info:
    case Command::Config:
    case Command::ConfigSet:
    case Command::Bms:
    case Command::History:
    case Command::Monitor:
    case Command::UpdateFirmware:
    case Command::UpdateTable:
    case Command::ConfigSave:
    case Command::ConfigDiff:
    case Command::ConfigRestore:
    case Command::Bundle:
    case Command::Mqtt:
    case Command::Check:
        break;
    }
    return false;
}

// Whole seconds with at most three decimals, no sign: "2.5" is whole "2" and fraction "5", giving
// 2000 + 500 = 2500 ms; "3" gives 3000; "0.25" gives 250. "1.", ".5" and "1.2345" are refused. Six
// whole digits cap the result at 999,999,999 ms, inside an int.
bool parseSeconds(const QString &text, int *ms)
{
    const int dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    if (whole.isEmpty() || whole.size() > 6 || (dot >= 0 && (fraction.isEmpty() || fraction.size() > 3)))
        return false;
    // Both parts must be decimal digits only; an empty fraction (no dot) passes this loop
    // unchanged.
    for (const QString &digits : {whole, fraction}) {
        for (const QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    *ms = whole.toInt() * 1000 + (fraction + QStringLiteral("00")).left(3).toInt();
    return true;
}

ParseResult parseArguments(const QStringList &arguments)
{
    // The options that take a value, by name without dashes; each name may appear once.
    QMap<QString, QString> values;
    QSet<QString> flags; // options without a value
    // The words that are not options, in the order typed; the first is the command.
    QStringList words;

    // One pass; i also advances inside the loop when an option takes the next argument as its
    // value.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // "--" ends the options: what follows are words, a file named "-x"
        // or "--help" among them.
        if (a == QLatin1String("--")) {
            // Everything after "--" is a word, "--help" included, and no later argument is read as
            // an option.
            words += arguments.mid(i + 1);
            break;
        }
        // Help and version win over anything after them but not over an error before them: "--help
        // --bogus" prints the usage, "--bogus --help" fails.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            ParseResult r;
            r.kind = ParseResult::Kind::Help;
            return r;
        }
        if (a == QLatin1String("--version")) {
            ParseResult r;
            r.kind = ParseResult::Kind::Version;
            return r;
        }
        // "--" itself was handled above, so this branch takes the arguments that do not begin with
        // two dashes. A single dash is an option only when no digit follows: "-5" is kept as a
        // word for the command to check, while "-x" and a lone "-" are refused.
        if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
            // "-1" is a number the command's check words, not an option.
            const bool negativeNumber = a.size() > 1 && a.at(1).isDigit();
            if (a.startsWith(QLatin1Char('-')) && !negativeNumber)
                return failure(QStringLiteral("unknown option %1").arg(a));
            words << a;
            continue;
        }
        // The name after the two dashes; "--name=value" is split at the first "=", so the value
        // may itself hold "=" and "--output=" gives an empty value that the later checks refuse.
        QString name = a.mid(2);
        QString value;
        bool hasValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        // A password on the command line would stand in the process list and
        // the shell's history.
        if (name == QLatin1String("password") || name.startsWith(QLatin1String("password="))) {
            return failure(QStringLiteral("the password is never given on the command line: "
                                          "--password-file FILE reads it from a file"));
        }
        // The options without a value; "--demo=1" is refused. A flag given twice is accepted,
        // since the set simply keeps it.
        if (name == QLatin1String("demo") || name == QLatin1String("verbose") ||
            name == QLatin1String("all") || name == QLatin1String("yes") ||
            name == QLatin1String("ha-discovery") || name == QLatin1String("force") ||
            name == QLatin1String("no-archive") || name == QLatin1String("events")) {
            if (hasValue)
                return failure(QStringLiteral("--%1 takes no value").arg(name));
            flags.insert(name);
            continue;
        }
        // Anything left that is not a known value option is unknown.
        if (!takesValue(name))
            return failure(QStringLiteral("unknown option --%1").arg(name));
        if (!hasValue) {
            // The next argument is taken as the value whatever it looks like, so "--output
            // --force" names a file called "--force".
            if (i + 1 >= arguments.size())
                return failure(QStringLiteral("--%1 needs a value").arg(name));
            value = arguments.at(++i);
        }
        // archive show --device bms N: the number is the option's too.
        if (name == QLatin1String("device") && value == QLatin1String("bms") &&
            words.value(0) == QLatin1String("archive") && i + 1 < arguments.size() &&
            !arguments.at(i + 1).startsWith(QLatin1Char('-'))) {
            int number = 0;
            if (parseBmsNumber(arguments.at(i + 1), &number))
                value += QLatin1Char(' ') + arguments.at(++i);
        }
        // A value option given twice is refused rather than letting one of them win.
        if (values.contains(name))
            return failure(QStringLiteral("--%1 is given twice").arg(name));
        values.insert(name, value);
    }

    // From here the Options are filled and checked; any failure discards them.
    ParseResult r;
    r.kind = ParseResult::Kind::Run;
    Options &o = r.options;

    // --bmu and --demo both choose the system to talk to, so they cannot be combined;
    // Endpoint::parse fills host and port from HOST:PORT.
    if (values.contains(QStringLiteral("bmu"))) {
        if (flags.contains(QStringLiteral("demo")))
            return failure(QStringLiteral("--bmu and --demo exclude each other"));
        if (!Endpoint::parse(values.value(QStringLiteral("bmu")), &o.host, &o.port))
            return failure(QStringLiteral("--bmu expects HOST:PORT, not \"%1\"").arg(values.value("bmu")));
    }
    o.demo = flags.contains(QStringLiteral("demo"));
    o.verbose = flags.contains(QStringLiteral("verbose"));
    o.allPages = flags.contains(QStringLiteral("all"));
    o.assumeYes = flags.contains(QStringLiteral("yes"));
    o.force = flags.contains(QStringLiteral("force"));
    // --profile only means something for the simulated battery; it is lower-cased before the
    // lookup, so "HV" selects "hv".
    if (values.contains(QStringLiteral("profile"))) {
        if (!o.demo)
            return failure(QStringLiteral("--profile belongs to --demo"));
        // Any case, as the window takes it.
        o.profile = values.value(QStringLiteral("profile")).toLower();
        if (!SimProfile::names().contains(o.profile))
            return failure(QStringLiteral("unknown profile \"%1\" (known: %2)")
                               .arg(o.profile, SimProfile::names().join(QStringLiteral(", "))));
    }
    // Matched exactly, so "JSON" is refused, unlike the profile; without --format the Options keep
    // their default format.
    if (values.contains(QStringLiteral("format"))) {
        const QString f = values.value(QStringLiteral("format"));
        if (f == QLatin1String("json"))
            o.format = Format::Json;
        else if (f == QLatin1String("tsv"))
            o.format = Format::Tsv;
        else
            return failure(QStringLiteral("--format expects json or tsv, not \"%1\"").arg(f));
    }

    // --no-archive is refused together with either archive option, with the same message for both.
    o.noArchive = flags.contains(QStringLiteral("no-archive"));
    o.archive = values.value(QStringLiteral("archive"));
    o.archivePasswordFile = values.value(QStringLiteral("archive-password-file"));
    if (o.noArchive && (values.contains(QStringLiteral("archive")) ||
                        values.contains(QStringLiteral("archive-password-file"))))
        return failure(QStringLiteral("--no-archive and --archive exclude each other"));
    // The location's syntax is checked for every command, including those that never record, so a
    // malformed --archive always fails early.
    if (values.contains(QStringLiteral("archive"))) {
        const LocationParse location = parseArchiveLocation(o.archive);
        if (!location.ok)
            return failure(QStringLiteral("--archive: %1").arg(location.error));
    }
    if (values.contains(QStringLiteral("archive-password-file")) && o.archivePasswordFile.isEmpty())
        return failure(QStringLiteral("--archive-password-file needs a file name"));

    // Options alone, such as "--demo", give this error.
    if (words.isEmpty())
        return failure(QStringLiteral("no command given"));
    // The command word is removed, so the branches below see only the words after it.
    const QString command = words.takeFirst();
    bool history = false;
    bool fileCommand = false;
    // Matches crc, encrypt-table and translate whatever words follow; their count is checked later
    // in takeFileCommand.
    for (const FileCommandWord &w : FileCommandWords) {
        if (command == QLatin1String(w.word)) {
            o.command = w.command;
            fileCommand = true;
        }
    }
    if (fileCommand) {
        // The words are the file, checked below.
    } else if (command == QLatin1String("download") && words.isEmpty()) {
        o.command = Command::Download;
        fileCommand = true;
    } else if (command == QLatin1String("sample-files") && words.isEmpty()) {
        o.command = Command::SampleFiles;
        fileCommand = true;
        // Without --demo there is no simulated battery whose files could be written.
        if (!o.demo)
            return failure(
                QStringLiteral("sample-files belongs to --demo: --demo [--profile NAME] sample-files"));
    } else if (command == QLatin1String("monitor") && words.isEmpty()) {
        o.command = Command::Monitor;
    } else if (command == QLatin1String("info") && words.isEmpty()) {
        o.command = Command::Info;
    } else if (command == QLatin1String("config") && words.isEmpty()) {
        o.command = Command::Config;
    } else if (command == QLatin1String("config") && words == QStringList{QStringLiteral("set")}) {
        o.command = Command::ConfigSet;
    } else if (command == QLatin1String("config") && !words.isEmpty() &&
               (words.first() == QLatin1String("save") || words.first() == QLatin1String("diff") ||
                words.first() == QLatin1String("restore"))) {
        // save, diff and restore each need exactly one file word after them.
        o.command = words.first() == QLatin1String("save")   ? Command::ConfigSave
                    : words.first() == QLatin1String("diff") ? Command::ConfigDiff
                                                             : Command::ConfigRestore;
        if (words.size() != 2 || words.at(1).isEmpty())
            return failure(
                QStringLiteral("config %1 takes one file: config %1 FILE.json").arg(words.first()));
        o.filePath = words.at(1);
    } else if (command == QLatin1String("mqtt") && words.isEmpty()) {
        o.command = Command::Mqtt;
    } else if (command == QLatin1String("archive")) {
        const QString error = takeArchiveCommand(words, values, flags, &o);
        if (!error.isEmpty())
            return failure(error);
        fileCommand = true;
    } else if (command == QLatin1String("bundle") && words.isEmpty()) {
        o.command = Command::Bundle;
    } else if (command == QLatin1String("check") && words.isEmpty()) {
        o.command = Command::Check;
    } else if (command == QLatin1String("bms") && words.size() == 1) {
        o.command = Command::Bms;
        if (!parseBmsNumber(words.first(), &o.bmsNumber))
            return failure(bmsNumberError(QStringLiteral("bms"), words.first()));
    } else if (command == QLatin1String("history") && words == QStringList{QStringLiteral("bmu")}) {
        // bmsNumber 0 marks the BMU's own log for history; history bms N sets 1 or more.
        o.command = Command::History;
        o.bmsNumber = 0;
        history = true;
    } else if (command == QLatin1String("history") && words.size() == 2 &&
               words.first() == QLatin1String("bms")) {
        o.command = Command::History;
        history = true;
        if (!parseBmsNumber(words.at(1), &o.bmsNumber))
            return failure(bmsNumberError(QStringLiteral("history bms"), words.at(1)));
    } else if (command == QLatin1String("update") && (words.size() == 3 || (o.demo && words.size() == 2)) &&
               words.first() == QLatin1String("firmware")) {
        // --demo finds the simulated battery's own file when none is named.
        o.command = Command::UpdateFirmware;
        if (words.at(1) != QLatin1String("bmu") && words.at(1) != QLatin1String("bms"))
            return failure(QStringLiteral("update firmware expects bmu or bms, not \"%1\"").arg(words.at(1)));
        o.firmwareForBms = words.at(1) == QLatin1String("bms");
        // value(2) is empty when there is no third word, which is allowed only in the --demo form.
        o.filePath = words.value(2);
        if (words.size() == 3 && o.filePath.isEmpty())
            return failure(QStringLiteral("update needs a file name"));
    } else if (command == QLatin1String("update") && (words.size() == 2 || (o.demo && words.size() == 1)) &&
               words.first() == QLatin1String("table")) {
        o.command = Command::UpdateTable;
        o.filePath = words.value(1);
        if (words.size() == 2 && o.filePath.isEmpty())
            return failure(QStringLiteral("update needs a file name"));
    } else if (command == QLatin1String("bms") && words.isEmpty()) {
        return failure(QStringLiteral("bms needs a BMS number from 1 to %1: bms N").arg(MaximumBmsNumber));
    } else if (command == QLatin1String("history") && words.size() == 1 &&
               words.first() == QLatin1String("bms")) {
        return failure(QStringLiteral("history bms needs a BMS number from 1 to %1: history bms N")
                           .arg(MaximumBmsNumber));
    } else if (command == QLatin1String("history") && !words.isEmpty() &&
               words.first() == QLatin1String("bmu")) {
        return failure(
            QStringLiteral("history bmu takes no number (the BMU keeps one log): history bmu --count K"));
    } else if (command == QLatin1String("history")) {
        return failure(
            QStringLiteral("history expects bmu or bms N: history bmu --count K, history bms N --count K"));
    } else if (command == QLatin1String("update") && !words.isEmpty() &&
               words.first() == QLatin1String("firmware")) {
        return failure(
            QStringLiteral("update firmware takes bmu or bms and one file: update firmware bmu|bms FILE"));
    } else if (command == QLatin1String("update") && !words.isEmpty() &&
               words.first() == QLatin1String("table")) {
        return failure(QStringLiteral("update table takes one file: update table FILE"));
    } else if (command == QLatin1String("update")) {
        return failure(QStringLiteral("update expects firmware bmu|bms FILE or table FILE"));
    } else {
        // The command word is put back so the whole typed line appears in the error.
        words.prepend(command);
        return failure(QStringLiteral("unknown command \"%1\"").arg(words.join(QLatin1Char(' '))));
    }
    // --yes only answers the question asked before writing to the BMU, so it is refused on every
    // other command.
    if (o.assumeYes && o.command != Command::UpdateFirmware && o.command != Command::UpdateTable &&
        o.command != Command::ConfigRestore)
        return failure(QStringLiteral("--yes belongs to update and config restore"));
    // --traffic logs the frames of a BMU conversation, which file and archive commands never have.
    o.trafficPath = values.value(QStringLiteral("traffic"));
    if (values.contains(QStringLiteral("traffic"))) {
        if (o.trafficPath.isEmpty())
            return failure(QStringLiteral("--traffic needs a file name"));
        if (fileCommand || o.command == Command::Download)
            return failure(QStringLiteral("--traffic belongs to the commands that talk to a BMU"));
    }
    // --history-pages is for bundle and check only, from 1 to MaximumBundleHistoryPages.
    if (values.contains(QStringLiteral("history-pages"))) {
        if (o.command != Command::Bundle && o.command != Command::Check)
            return failure(QStringLiteral("--history-pages belongs to bundle and check"));
        const QString pages = values.value(QStringLiteral("history-pages"));
        if (!parseSampleCount(pages, &o.historyPages) || o.historyPages > MaximumBundleHistoryPages)
            return failure(
                QStringLiteral("--history-pages expects a number of pages from 1 to %1, not \"%2\"")
                    .arg(MaximumBundleHistoryPages)
                    .arg(pages));
    }
    // --all replaces --count and so makes sense only for history.
    if (o.allPages && o.command != Command::History)
        return failure(QStringLiteral("--all belongs to history"));
    // Each of the health check's options is refused on other commands and must have a non-empty
    // value on check.
    for (const char *name : CheckOptions) {
        const QString key = QString::fromLatin1(name);
        if (!values.contains(key))
            continue;
        if (o.command != Command::Check)
            return failure(QStringLiteral("--%1 belongs to check").arg(key));
        if (values.value(key).isEmpty())
            return failure(QStringLiteral("--%1 needs a value").arg(key));
    }
    // Absent options leave these empty.
    o.rulesPath = values.value(QStringLiteral("rules"));
    o.reportPath = values.value(QStringLiteral("report"));
    o.site = values.value(QStringLiteral("site"));
    o.technician = values.value(QStringLiteral("technician"));
    // --site and --technician only go into the report, so they need --report.
    if (o.reportPath.isEmpty() &&
        (values.contains(QStringLiteral("site")) || values.contains(QStringLiteral("technician"))))
        return failure(QStringLiteral("--site and --technician belong to --report"));

    // Options of one command are refused on the others.
    for (const char *name : ConfigSetOptions) {
        const QString key = QString::fromLatin1(name);
        if (o.command == Command::ConfigSet) {
            if (!values.contains(key))
                return failure(QStringLiteral("config set needs --%1").arg(key));
        } else if (values.contains(key)) {
            return failure(QStringLiteral("--%1 belongs to config set").arg(key));
        }
    }
    // Filled from values in the order inverter, units, battery type, grid, phase; outside config
    // set all five are empty.
    o.config = {values.value(QStringLiteral("inverter")), values.value(QStringLiteral("units")),
                values.value(QStringLiteral("battery-type")), values.value(QStringLiteral("grid")),
                values.value(QStringLiteral("phase"))};
    // A well-formed config set whose names no family takes is a refusal, not a usage error.
    if (o.command == Command::ConfigSet) {
        const QString error = configChoiceError(o.config);
        if (!error.isEmpty())
            return refusal(error);
    }
    // Each file option is refused on other commands, with the one exception of --device on archive
    // show.
    for (const FileOption &option : FileOptions) {
        const QString key = QString::fromLatin1(option.name);
        if (o.command != option.command && values.contains(key) &&
            !(key == QLatin1String("device") && o.command == Command::ArchiveShow))
            return failure(
                QStringLiteral("--%1 belongs to %2").arg(key, QString::fromLatin1(option.commandWord)));
    }

    // The archive commands were checked when their words were taken; only the general checks below
    // still apply to them.
    if (isArchiveCommand(o.command)) {
        // Checked by takeArchiveCommand().
    } else if (fileCommand) {
        // Gets the command word and the words after it, so its messages quote the command as
        // typed.
        const QString error = takeFileCommand(command, words, values, &o);
        if (!error.isEmpty())
            return failure(error);
    } else if (history) {
        // Exactly one of --count and --all: the equality is true when both are given or neither,
        // and both cases are refused.
        if (o.allPages == values.contains(QStringLiteral("count")))
            return failure(QStringLiteral("history needs either --count or --all"));
        // The count is kept as typed; historyPagesFor returning 0 marks an unusable text, and the
        // message gives the accepted range and the page size of 20.
        o.countText = values.value(QStringLiteral("count"));
        // The same check as the window's quantity box, in words that name the range.
        if (!o.allPages && historyPagesFor(o.countText) == 0)
            return failure(QStringLiteral("--count expects a number of records from 1 to 4294967295 (read as "
                                          "whole pages of 20), not \"%1\"")
                               .arg(o.countText));
        o.outputPath = values.value(QStringLiteral("output"));
        if (values.contains(QStringLiteral("output")) && o.outputPath.isEmpty())
            return failure(QStringLiteral("--output needs a file name"));
    } else if (o.command == Command::Bundle) {
        // bundle always needs its zip file.
        o.outputPath = values.value(QStringLiteral("output"));
        if (o.outputPath.isEmpty())
            return failure(QStringLiteral("bundle needs --output FILE.zip"));
        if (values.contains(QStringLiteral("count")))
            return failure(QStringLiteral("--count belongs to history and monitor"));
    } else if (o.command == Command::Monitor) {
        const QString interval = values.value(QStringLiteral("interval"));
        if (!values.contains(QStringLiteral("interval")))
            return failure(QStringLiteral("monitor needs --interval"));
        // From MinimumMonitorIntervalMs to MaximumMonitorIntervalMs, 3 to 86400 seconds as the
        // message says; "2.9" gives 2900 and is refused.
        if (!parseSeconds(interval, &o.intervalMs) || o.intervalMs < MinimumMonitorIntervalMs ||
            o.intervalMs > MaximumMonitorIntervalMs)
            return failure(
                QStringLiteral("--interval expects seconds from 3 to 86400, not \"%1\"").arg(interval));
        // --count is optional; when absent sampleCount is not touched here.
        if (values.contains(QStringLiteral("count"))) {
            const QString count = values.value(QStringLiteral("count"));
            if (!parseSampleCount(count, &o.sampleCount))
                return failure(
                    QStringLiteral("--count expects a number of samples from 1 on, not \"%1\"").arg(count));
        }
        // --output is optional for monitor; given, it must name a file.
        o.outputPath = values.value(QStringLiteral("output"));
        if (values.contains(QStringLiteral("output")) && o.outputPath.isEmpty())
            return failure(QStringLiteral("--output needs a file name"));
        // The monitor writes CSV and nothing else.
        if (values.contains(QStringLiteral("format")))
            return failure(QStringLiteral("--format does not apply to monitor (it writes CSV)"));
    } else if (o.command == Command::Mqtt) {
        // takeMqtt checks the bridge's options and sets its interval.
        const QString error = takeMqtt(values, flags, &o);
        if (!error.isEmpty())
            return failure(error);
    } else {
        // The remaining commands take neither --count nor --output.
        if (values.contains(QStringLiteral("count")))
            return failure(QStringLiteral("--count belongs to history and monitor"));
        if (values.contains(QStringLiteral("output")))
            return failure(
                QStringLiteral("--output belongs to history, monitor, bundle, encrypt-table and download"));
    }
    // The archive-only options are refused on every other command.
    if (!isArchiveCommand(o.command)) {
        if (o.archiveEvents)
            return failure(QStringLiteral("--events belongs to archive show"));
        for (const char *name : {"since", "from", "to"}) {
            if (values.contains(QLatin1String(name)))
                return failure(QStringLiteral("--%1 belongs to archive").arg(QLatin1String(name)));
        }
    }
    // --interval is read only by monitor and mqtt.
    if (o.command != Command::Monitor && o.command != Command::Mqtt &&
        values.contains(QStringLiteral("interval")))
        return failure(QStringLiteral("--interval belongs to monitor and mqtt"));
    // The bridge's options and its discovery flag are refused on every other command.
    if (o.command != Command::Mqtt) {
        for (const char *name : MqttOptions) {
            if (values.contains(QString::fromLatin1(name)))
                return failure(QStringLiteral("--%1 belongs to mqtt").arg(QLatin1String(name)));
        }
        if (flags.contains(QStringLiteral("ha-discovery")))
            return failure(QStringLiteral("--ha-discovery belongs to mqtt"));
    }
    // Every check passed: kind is Run and the Options hold the command's values.
    return r;
}

// Wraps an error text in the single line shown for a usage error, naming --help.
QString usageErrorLine(const QString &error)
{
    return QStringLiteral("linkwise-cli: %1 (see linkwise-cli --help)").arg(error);
}

// The version macro is joined to the text at compile time, so it must expand to a string literal.
QString versionLine()
{
    return QStringLiteral("linkwise-cli " LINKWISE_VERSION);
}

QString usageText()
{
    // The profile names are inserted once, at %1, joined by "|".
    const QString profiles = SimProfile::names().join(QLatin1Char('|'));
    // The ranges and defaults stated here (interval, pages, formats, exit statuses) are repeated
    // in the parser's error texts; a change to a check needs the same change in both places.
    return QStringLiteral(
               "Usage: linkwise-cli [--bmu HOST:PORT | --demo [--profile NAME]] [--format json|tsv] "
               "[--verbose]\n"
               "                    [--traffic FILE] [--force] COMMAND\n"
               "       linkwise-cli --help | --version\n"
               "\n"
               "Commands:\n"
               "  info                      overview and configuration of the system\n"
               "  config                    the configuration registers, decoded\n"
               "  config set --inverter NAME --units N --battery-type CODE --grid MODE --phase PHASE\n"
               "                            write the configuration (names as the window lists them)\n"
               "  config save FILE.json     a snapshot of the configuration (serial, type, versions,\n"
               "                            the three registers) into FILE.json\n"
               "  config diff FILE.json     each setting the system holds otherwise than the snapshot;\n"
               "                            exit 3 when there are some\n"
               "  config restore FILE.json [--yes]\n"
               "                            write the snapshot's configuration back (same BMU only)\n"
               "                            and read it back; asks first on a terminal unless --yes\n"
               "  bundle --output FILE.zip [--history-pages N]\n"
               "                            a support bundle: overview, configuration, every BMS, the\n"
               "                            first N pages (default 5) of each log, the traffic log\n"
               "  check [--history-pages N] [--rules FILE] [--report FILE.pdf [--site TEXT]\n"
               "        [--technician NAME]]\n"
               "                            the health check: the bundle's reads judged by the rules\n"
               "                            (FILE, else the setting health/rulesFile, else the shipped\n"
               "                            ones); its findings, and the service report as a PDF;\n"
               "                            exit 3 when it finds a warning or a fault\n"
               "  bms N                     one BMS: values, alarms, every cell and temperature\n"
               "  history bmu --count K     the BMU's log, K records (whole pages of 20)\n"
               "  history bms N --count K   BMS N's log with its events\n"
               "                            both: --all instead of --count reads every page until\n"
               "                            the log ends; [--output FILE.tsv|FILE.xlsx]\n"
               "  monitor --interval S [--count N] [--output FILE.csv]\n"
               "                            a sample every S seconds (3 or more) as CSV, to standard\n"
               "                            output or FILE; N samples, or until Ctrl-C\n"
               "  crc FILE                  a firmware file's CRC as its name carries it\n"
               "  encrypt-table FILE --type RXA|RXB|RXC|RYA|RYB|RYC [--output DIR]\n"
               "                            the parameter-table file of a threshold workbook,\n"
               "                            written into DIR (default ./Data); its name is printed\n"
               "  translate FILE --device bmu|bms --family hv|lv\n"
               "                            a log kept in a workbook, decoded again\n"
               "  download [--output DIR]   the update files of the firmware server into DIR\n"
               "                            (default ./Data)\n"
               "  sample-files [--output DIR]\n"
               "                            with --demo: the update files made for the simulated\n"
               "                            battery (BMU and BMS firmware, a parameter table) into\n"
               "                            DIR (default ./Data)\n"
               "                            these five never connect to a BMU\n"
               "  update firmware bmu|bms FILE [--yes]\n"
               "  update table FILE [--yes] send a firmware image or a parameter table to the BMU,\n"
               "                            after the window's checks (with --demo, FILE may be left\n"
               "                            out: the sample file); asks first on a terminal\n"
               "                            unless --yes (and refuses without --yes otherwise); the\n"
               "                            configuration is first saved to\n"
               "                            ./Data/snapshots/SERIAL-yyyyMMdd-HHmmss.json\n"
               "  mqtt --broker mqtt://HOST[:PORT]|mqtts://HOST[:PORT] [--user U --password-file F]\n"
               "       [--ca FILE] [--client-id ID] [--topic-prefix P] [--interval S] [--bms-every N]\n"
               "       [--ha-discovery]\n"
               "                            a read-only bridge to an MQTT broker: every S seconds\n"
               "                            (default 30) the system's state to P/SERIAL/system, one\n"
               "                            BMS every N refreshes to P/SERIAL/bms/K (round robin),\n"
               "                            P/SERIAL/availability online/offline (P: linkwise);\n"
               "                            --ha-discovery adds Home Assistant's discovery configs;\n"
               "                            runs until SIGTERM (exit 0) or Ctrl-C (exit 130)\n"
               "  archive list              the batteries the archive knows: serial, family, last\n"
               "                            visit, visits, records\n"
               "  archive show SERIAL [--events [--since DATE] [--device bmu|bms N]]\n"
               "                            a battery's visits and what changed from one to the next;\n"
               "                            --events its merged event log (DATE as yyyy-MM-dd)\n"
               "  archive export SERIAL --output FILE.xlsx\n"
               "                            the battery's event log as a workbook (or .tsv text)\n"
               "  archive merge --from FILE.sqlite [--to PATH|URL]\n"
               "                            everything of another archive file moved into the archive;\n"
               "                            running it again changes nothing\n"
               "                            the archive commands never connect to a BMU\n"
               "\n"
               "Options:\n"
               "  --bmu HOST:PORT   the BMU to talk to (default 192.168.16.254:8080)\n"
               "  --demo            talk to a simulated BMU started on 127.0.0.1\n"
               "  --profile NAME    the simulated battery: %1 (default hv)\n"
               "  --format FORMAT   json (default) or tsv\n"
               "  --verbose         every frame sent and received, as hex, on standard error\n"
               "  --traffic FILE    the traffic log of the command (every frame, drop and step)\n"
               "                    into FILE, as tab-separated lines\n"
               "  --force           replace an existing file named by --output, --traffic, config\n"
               "                    save or check --report (never a symbolic link: that is refused)\n"
               "  --                ends the options: each word after it is a command word or a\n"
               "                    file name, one that begins with - included\n"
               "  --archive PATH|URL  the archive: an SQLite file (default\n"
               "                    ~/.local/share/LinkwisePlus/archive.sqlite) or\n"
               "                    postgresql://USER@HOST:PORT/DATABASE; every command that\n"
               "                    reads a BMU records what it read there\n"
               "  --archive-password-file FILE\n"
               "                    the PostgreSQL password, on the file's first line (else the keyring)\n"
               "  --no-archive      record nothing of this command in the archive\n"
               "  --help, --version the usage, or the program's version\n"
               "\n"
               "The files named by --output, --traffic and config save are checked before anything\n"
               "is connected: an existing file without --force, a symbolic link, a folder that does\n"
               "not exist or takes no new files are refused (exit 1). Each is written into a new file\n"
               "beside it that takes its place at the end, so a failure leaves the old file as it was.\n"
               "check's --report is judged the same way, and refused with exit 2.\n"
               "\n"
               "Options of mqtt:\n"
               "  --broker URL          mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883, TLS)\n"
               "  --user U              the broker login's user name\n"
               "  --password-file F     its password: the first line of F (never on the command line)\n"
               "  --ca FILE             mqtts: the CA certificate of the broker (default: the system's)\n"
               "  --client-id ID        the client id (default linkwise-HOSTNAME-PID)\n"
               "  --topic-prefix P      the first level of every topic (default linkwise)\n"
               "  --interval S          seconds between refreshes (default 30, at least 3)\n"
               "  --bms-every N         read one BMS after every N-th refresh (default 1)\n"
               "  --ha-discovery        publish Home Assistant's discovery configs\n"
               "\n"
               "Exit status: 0 done (config diff: no difference), 1 the BMU refused, did not answer or "
               "could\n"
               "not be reached, a file could not be read or written, its content was refused or the server\n"
               "failed, a transfer failed, 2 usage error, an update the window's checks refuse, a restore\n"
               "or a rules file refused (nothing is sent then), 3 config diff found differences or check\n"
               "found a warning or a fault, 130 ended by Ctrl-C, 143 by SIGTERM. mqtt: 0 ended by SIGTERM,\n"
               "1 the broker refused the login or a file could not be read.\n")
        .arg(profiles);
}

} // namespace Cli

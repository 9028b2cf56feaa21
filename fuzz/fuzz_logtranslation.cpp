// Fuzz target: translating a device log read from a workbook. The first
// byte chooses the device and the battery family; the rest is the sheet as
// text, one row per line, cells split at tabs. The translation must never
// crash, and its tables must keep their shape: an early end has no rows, a
// BMU table has one row per data row with four cells, a BMS table one row
// per data row with the date, code and name first.
#include "fuzzcheck.h"
#include "history/logtranslation.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t choice = in.byte();
    const LogDevice device = choice % 3 == 0   ? LogDevice::None
                             : choice % 3 == 1 ? LogDevice::Bmu
                                               : LogDevice::Bms;
    static const char *const types[] = {"Tessel HV", "Tessel LV", "Tessel", ""};
    const QString batteryType = QString::fromLatin1(types[(choice / 3) % 4]);

    QVector<QStringList> sheet;
    const QString text = QString::fromUtf8(in.rest());
    for (const QString &line : text.split(QLatin1Char('\n')))
        sheet.append(line.split(QLatin1Char('\t')));

    const LogTranslation t = translateLogSheet(sheet, device, batteryType);
    const int dataRows = sheet.size() - 1;
    if (t.outcome != LogTranslation::Outcome::Translated) {
        FUZZ_CHECK(t.rows.isEmpty());
        FUZZ_CHECK(!t.title.isEmpty() && !t.message.isEmpty());
        return 0;
    }
    FUZZ_CHECK(device != LogDevice::None);
    if (device == LogDevice::Bmu) {
        FUZZ_CHECK(t.rows.size() == dataRows);
        for (int i = 0; i < t.rows.size(); ++i) {
            FUZZ_CHECK(t.rows.at(i).size() == 4);
            FUZZ_CHECK(t.rows.at(i).at(1) == sheet.at(i + 1).at(1));
        }
    } else {
        FUZZ_CHECK(t.rows.size() == std::max(dataRows, 0));
        for (int i = 0; i < t.rows.size(); ++i) {
            FUZZ_CHECK(t.rows.at(i).size() >= 3 && t.rows.at(i).size() <= 18);
            FUZZ_CHECK(t.rows.at(i).at(2) == sheet.at(i + 1).at(2));
        }
    }
    return 0;
}

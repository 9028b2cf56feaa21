// The alarms standing now: the system's warning bits and each BMS's warning
// words and fault codes.

#include "health/rulekit.h"

#include "live/infoblock.h"

namespace Health::Kit {

namespace {

// The system hint sends the technician to the per-BMS reads, as a system bit is placed at the
// system and names no tower.
const QString SystemHint =
    QStringLiteral("Read every BMS on the Diagnosis page to find the tower that raised it.");
const QString BmsHint = QStringLiteral(
    "See the BMS on the Diagnosis page and clear the cause before the battery is put back into service.");

// A bit's text as the window words it, without its closing ";".
QString bitText(int bit)
{
    // Looks up the bit's text in the window's warning table and drops a trailing ";" so the text
    // can sit inside quotes in a finding.
    QString text = InfoBlock::warningTexts().value(bit);
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

void system(const Context &c, QVector<Finding> &out)
{
    const quint16 warnings = c.input.system.warnings;
    // One warning per set bit of the 16-bit register, in ascending bit order, each placed at the
    // system: a register of 0x0005 gives findings for bits 0 and 2.
    for (int bit = 0; bit < 16; ++bit) {
        if (!(warnings & (1u << bit)))
            continue;
        Finding f = finding(Severity::Warning, Code::AlarmActive, Place());
        f.text = QStringLiteral("The system reports \"%1\" (bit %2 of its warning register 0x050D)")
                     .arg(bitText(bit))
                     .arg(bit);
        f.hint = SystemHint;
        out.append(f);
    }
}

void tower(const Tower &t, QVector<Finding> &out)
{
    // One finding per bit, at the highest level that carries it: level 3 is
    // where the BMS protects itself.
    const quint16 levels[] = {t.data.warning1, t.data.warning2, t.data.warning3};
    for (int bit = 0; bit < 16; ++bit) {
        int level = 0;
        // The loop keeps the last level that carries the bit, so the highest wins: a bit set in
        // warning1 and warning3 gives one finding at level 3, a fault, not two findings.
        for (int l = 0; l < 3; ++l) {
            if (levels[l] & (1u << bit))
                level = l + 1;
        }
        if (level == 0)
            continue;
        const bool protection = level == 3;
        Finding f = finding(protection ? Severity::Fault : Severity::Warning, Code::AlarmActive,
                            Place{t.number, 0, 0, 0});
        f.text = QStringLiteral("BMS %1 reports \"%2\" at warning level %3%4")
                     .arg(t.number)
                     .arg(bitText(bit))
                     .arg(level)
                     .arg(protection ? QStringLiteral(" (a protection)") : QString());
        f.hint = BmsHint;
        out.append(f);
    }
    const quint8 codes[] = {t.data.fault1, t.data.fault2};
    // Each set bit of either fault byte is its own fault; the text shows the whole byte as eight
    // binary digits, so a byte of 5 reads 00000101.
    for (int k = 0; k < 2; ++k) {
        for (int bit = 0; bit < 8; ++bit) {
            if (!(codes[k] & (1u << bit)))
                continue;
            Finding f = finding(Severity::Fault, Code::AlarmActive, Place{t.number, 0, 0, 0});
            f.text = QStringLiteral("BMS %1 fault code %2 has bit %3 set (%4)")
                         .arg(t.number)
                         .arg(k + 1)
                         .arg(bit)
                         .arg(codes[k], 8, 2, QLatin1Char('0'));
            f.hint = BmsHint;
            out.append(f);
        }
    }
}

} // namespace

void alarmRules(const Context &c, QVector<Finding> &out)
{
    // System findings are appended before the towers', and towers go in the order of c.towers;
    // sortFindings later reorders them but keeps this order among ties.
    system(c, out);
    for (const Tower &t : c.towers)
        tower(t, out);
}

} // namespace Health::Kit

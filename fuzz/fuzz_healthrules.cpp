// The rules file reader fed any bytes. Rules it takes keep every level in
// its order (a warning never above its fault, the lowest plausible reading
// never above the highest); written out again they read back the same. A
// file it refuses says why.

#include "fuzzcheck.h"
#include "health/healthrules.h"
#include "jsonleaks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString why;
    const std::optional<Health::Rules> rules = Health::parseRules(bytes, &why);
    if (!rules) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(why.isEmpty());
    FUZZ_CHECK(rules->cellSpreadWarningMv <= rules->cellSpreadFaultMv);
    FUZZ_CHECK(rules->temperatureHighWarning <= rules->temperatureHighFault);
    FUZZ_CHECK(rules->sensorLowest <= rules->sensorHighest);
    FUZZ_CHECK(rules->eventRepeatedWarning >= 2);
    const std::optional<Health::Rules> again = Health::parseRules(Health::rulesJson(*rules), &why);
    FUZZ_CHECK(again && *again == *rules);
    return 0;
}

#pragma once

// Qt 5.15's JSON parser leaks the containers it had built when it stops at
// an error inside a nested object or array (a few hundred bytes, inside
// QJsonDocument::fromJson only). That is Qt's, not the reader's: set aside.
// The full stacks let the pattern see the parser's frame. Included once by
// each fuzz target that reads JSON.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QJsonDocument::fromJson\n";
}

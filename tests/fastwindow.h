#pragma once

// The main window the behaviour tests drive: every exchange it runs (the
// monitor's refresh too) at the tests' pace. The window as the program builds
// it, on the BMU's own waits, is a plain MainWindow.

#include "app/mainwindow.h"
#include "testtiming.h"

namespace TestTiming {

class FastWindow : public MainWindow
{
public:
    FastWindow() { setTimingScale(Fast); }
};

} // namespace TestTiming

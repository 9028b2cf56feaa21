#pragma once

#include "live/configuration.h"
#include "live/systeminfo.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTextEdit;
namespace Ui {
class MainWindow;
}

// The System Info page, the header bar and the configuration box: copies a
// refresh's SystemInfo and the configuration registers onto their widgets.
class OverviewView
{
public:
    explicit OverviewView(Ui::MainWindow *ui);

    // The identity in the header bar and the boxes, the live values, the
    // warnings and the BMS lists of the history and diagnosis pages.
    void showSystem(const SystemInfo &info);
    // "Normal" in green when no warning bit is set, otherwise one red line per
    // set bit, bit 0 first.
    void showWarnings(quint16 warnings);

    // The lists of the configuration box for the family of serial (nothing
    // changes for an unknown family).
    void fillSetupLists(const QString &serial);
    // Sizes the setup boxes to their items (after the lists or the selector
    // look change).
    void fitSetupBoxes();
    // The configuration registers as read, and the battery type they tell.
    void showConfiguration(const Config::ReadDisplay &d, const QString &batteryType);
    // The configuration as the user chose it in the box.
    Config::WriteInput setupInput() const;
    // The header bar after a confirmed write of input.
    void showWrittenConfiguration(const Config::WriteInput &input, const QString &batteryType);

private:
    Ui::MainWindow *ui;
};

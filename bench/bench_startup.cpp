// Start-up time of the main window: construct it and show it offscreen, the
// way a user waits for the first picture. Prints the median of several runs
// (goal: under 100 ms) and, to see where the time goes, the median of the
// generated form alone (build and text pass) and of the first show.
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    // Warm-up: fonts, style and plugins are loaded once per process.
    {
        MainWindow w;
        w.link()->setEndpoint(QStringLiteral("127.0.0.1"), 1);
        w.show();
        QApplication::processEvents();
    }

    std::vector<double> form, construct, show, total;
    for (int i = 0; i < runs; ++i) {
        {
            QElapsedTimer t;
            t.start();
            QMainWindow host;
            Ui::MainWindow ui;
            ui.setupUi(&host);
            form.push_back(msSince(t));
        }
        QElapsedTimer t;
        t.start();
        auto *w = new MainWindow;
        w->link()->setEndpoint(QStringLiteral("127.0.0.1"), 1);
        const double built = msSince(t);
        w->show();
        QApplication::processEvents(); // layout and first paint
        const double shown = msSince(t);
        construct.push_back(built);
        show.push_back(shown - built);
        total.push_back(shown);
        delete w;
        QApplication::processEvents();
    }

    std::printf("main window start-up, %d runs (offscreen)\n", runs);
    std::printf("  form alone (build + text pass): median %7.1f ms\n", median(form));
    std::printf("  MainWindow constructor:         median %7.1f ms\n", median(construct));
    std::printf("  first show and paint:           median %7.1f ms\n", median(show));
    std::printf("  construct + show:               median %7.1f ms  (goal < 100 ms)\n", median(total));
    std::printf("  constructor / form alone:       %7.2f\n", median(construct) / median(form));
    return 0;
}

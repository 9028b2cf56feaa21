#pragma once

#include <QString>

class BundleCollector;
class QProgressDialog;
class QWidget;

// The progress of a collection (a support bundle, a health check) in a
// window-modal dialog over window: it shows at once, follows the
// collector's steps and stays up until the caller closes it (its Cancel is
// the caller's to connect). The dialog goes with the collector.
QProgressDialog *collectionProgress(QWidget *window, BundleCollector *collector, const QString &label,
                                    const QString &objectName);

// Hides a dialog of collectionProgress() and lets it go; *dialog becomes null.
void closeCollectionProgress(QProgressDialog **dialog);

/*
 * Creates a window-modal progress dialog that follows a BundleCollector's progress signal, and
 * tears it down later. The caller keeps the returned pointer and passes its address to
 * closeCollectionProgress(), which nulls it, so a second close does nothing.
 */
#include "app/collectionprogress.h"

#include "service/bundlecollector.h"

#include <QPointer>
#include <QProgressDialog>

QProgressDialog *collectionProgress(QWidget *window, BundleCollector *collector, const QString &label,
                                    const QString &objectName)
{
    // The range is 0..1 until the first progress signal replaces the maximum with the collector's
    // step count.
    auto *dialog = new QProgressDialog(label, QObject::tr("Cancel"), 0, 1, window);
    dialog->setObjectName(objectName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    QPointer<QProgressDialog> shown(dialog);
    QObject::connect(collector, &BundleCollector::progress, dialog,
                     [shown](int done, int steps, const QString &text) {
                         if (!shown)
                             return;
                         shown->setMaximum(steps);
                         shown->setValue(done);
                         shown->setLabelText(text);
                     });
    return dialog;
}

void closeCollectionProgress(QProgressDialog **dialog)
{
    if (!*dialog)
        return;
    (*dialog)->hide();
    (*dialog)->deleteLater();
    *dialog = nullptr;
}

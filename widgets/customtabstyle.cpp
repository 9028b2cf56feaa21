/*
 * Restyles tab bar tabs through two QProxyStyle hooks: every tab gets a fixed 180x80 size, and the
 * label pass paints a bordered box with centred text. Elements other than the tab and its label
 * are not drawn.
 */
#include "widgets/customtabstyle.h"

#include <QPainter>
#include <QStyleOptionTab>

namespace {
const QColor TabBorder(0xDA, 0xDB, 0xDC);
const QColor TabPlain(0xF2, 0xF2, 0xF2);
const QColor TabSelected(0xFF, 0xFF, 0xFF);

// save and restore keep the pen and brush changes out of later drawing on the same painter.
void drawTabBox(QPainter *painter, const QRect &rect, const QColor &fill)
{
    painter->save();
    painter->setPen(QPen(TabBorder, 1, Qt::SolidLine));
    painter->setBrush(fill);
    painter->drawRect(rect);
    painter->restore();
}

// A pointSize of 0 or less keeps the painter's current font and pen; a positive size gives bold
// red text.
void drawTabText(QPainter *painter, const QRect &rect, const QString &text, int pointSize)
{
    painter->save();
    if (pointSize > 0) {
        QFont font;
        font.setBold(true);
        font.setPointSize(pointSize);
        painter->setFont(font);
        painter->setPen(Qt::red);
    }
    painter->drawText(rect, Qt::AlignCenter, text);
    painter->restore();
}
} // namespace

QSize CustomTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    // The base size is discarded, so label length never changes tab size.
    if (type == QStyle::CT_TabBarTab)
        s = QSize(180, 80);
    return s;
}

void CustomTabStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == CE_TabBarTab) {
        // The base style draws the shape and label through this style again.
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (element != CE_TabBarTabLabel)
        return;
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    if (!tab)
        return;
    const QRect r = tab->rect;
    // Selected is tested first, so a hovered selected tab gets 14pt, not 16pt.
    if (tab->state & QStyle::State_Selected) {
        drawTabBox(painter, r, TabSelected);
        drawTabText(painter, r, tab->text, 14);
    } else if (tab->state & QStyle::State_MouseOver) {
        drawTabBox(painter, r, TabPlain);
        drawTabText(painter, r, tab->text, 16);
    } else {
        drawTabBox(painter, r, TabPlain);
        drawTabText(painter, r, tab->text, 0);
    }
}

/*
 * Remembers at each paint where the handle was drawn, and at the next value or range change
 * repaints from there to its new place.
 */
#include "PaneScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace {
// Rows past the handle's rectangle that the style may draw: Fusion's outline
// takes one.
constexpr int kOutline = 2;
} // namespace

PaneScrollBar::PaneScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void PaneScrollBar::sliderChange(SliderChange change) {
    // Before the first paint there is no old rectangle to start from, so the base class handles
    // the change.
    if ((change != SliderValueChange && change != SliderRangeChange) || m_shownHandle.isNull()) {
        QScrollBar::sliderChange(change);
        return;
    }
    // A handle drawn at rows 40 to 59 that moves to 45 to 64 repaints rows 38 to 66.
    update(m_shownHandle.united(handleRect()).adjusted(0, -kOutline, 0, kOutline));
}

void PaneScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    m_shownHandle = handleRect();
}

QRect PaneScrollBar::handleRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

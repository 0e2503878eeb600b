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
    if ((change != SliderValueChange && change != SliderRangeChange) || m_shownHandle.isNull()) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (!m_holding)
        updateHandle();
}

void PaneScrollBar::updateHandle() {
    const QRect handle = handleRect();
    if (!m_shownHandle.isNull() && handle != m_shownHandle)
        update(m_shownHandle.united(handle).adjusted(0, -kOutline, 0, kOutline));
}

PaneScrollBar::Holding::Holding(PaneScrollBar& bar) : m_bar(bar) {
    m_bar.m_holding = true;
}

PaneScrollBar::Holding::~Holding() {
    m_bar.m_holding = false;
    m_bar.updateHandle();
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

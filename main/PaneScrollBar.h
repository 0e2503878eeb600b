#pragma once

#include <QRect>
#include <QScrollBar>

// The terminal pane's vertical scroll bar. A stream moves its handle a few
// pixels at each of the pane's refreshes, or none; a change of value or range
// draws again only where the handle was and where it is now, not the whole
// bar. While Holding runs (the pane adds text, which raises the range, then
// follows the end, which moves the value), the handle is compared with where
// it was drawn only at the end, so that a long pane's refresh, where the
// handle stays put, draws nothing of the bar.
// Drawn whole, the bar's fills are as tall as the pane, and Qt's raster
// engine splits such a fill into pieces for a pool thread, which the GUI
// thread wakes and then waits for; the handle's strip is too short for that.
class PaneScrollBar : public QScrollBar {
public:
    explicit PaneScrollBar(QWidget* parent = nullptr);

    class Holding {
    public:
        explicit Holding(PaneScrollBar& bar);
        ~Holding();
        Holding(const Holding&) = delete;
        Holding& operator=(const Holding&) = delete;

    private:
        PaneScrollBar& m_bar;
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect handleRect() const;
    void updateHandle();
    QRect m_shownHandle; // where the handle was last drawn; null before
    bool m_holding = false;
};

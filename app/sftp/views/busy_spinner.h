// A small indeterminate spinner (a turning arc in the secondary text
// colour); it turns only while it is on screen.
#pragma once

#include <QWidget>

namespace vendrel {

class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(int diameter = 14, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    int angle_ = 0;
    int timer_ = 0;
};

} // namespace vendrel

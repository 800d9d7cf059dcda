#pragma once

#include <QLabel>

// A one-line label that ends a text too long for it with "…", as the platform's labels do. text() and the
// accessible name keep the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The text as drawn: the whole text, or its start and "…".
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

#pragma once

#include <QPointer>
#include <QString>
#include <QVariantAnimation>

class QAbstractButton;

// A turn of a button's image about its centre, as a layer rotation: from one angle to another (radians) over
// the duration, linear. While it runs the button shows its icon turned by the current angle. At the end it
// reports animationDidStop(true); when it is removed before that, animationDidStop(false). Either way it then
// goes away by itself.
class SpinAnimation : public QVariantAnimation
{
    Q_OBJECT
public:
    // Adds a rotation to the button under the key, replacing one already there under that key, and starts it.
    static SpinAnimation *add(QAbstractButton *button, const QString &key, double fromRadians,
                              double toRadians, int durationMs);
    static SpinAnimation *animationForKey(const QAbstractButton *button, const QString &key);
    // Removes every rotation of the button.
    static void removeAllAnimations(QAbstractButton *button);

    QString key() const { return m_key; }
    double angle() const;
    QAbstractButton *button() const { return m_button; }

signals:
    void animationDidStop(bool finished);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SpinAnimation(QAbstractButton *button, const QString &key);
    void end(bool finished);

    QPointer<QAbstractButton> m_button;
    QString m_key;
    bool m_ended = false;
};

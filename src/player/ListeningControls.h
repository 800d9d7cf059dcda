#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class PlaybackCore;
#include <QMenu>
#include <QPushButton>
#include <QLabel>
class QTimer;
class QWidget;

// The listening aids of a player screen: skip back and forward by the lengths chosen in the settings ("−15",
// "+30"), the speed button ("1.0×") and the sleep timer button (showing the time left), laid over the empty ends
// of the screen's control row so that no control of the screen moves or is covered; and the keys Space (play or
// pause), Left and Right (skip) and Escape (back). Everything goes through the playback core.
class ListeningControls : public QObject
{
    Q_OBJECT
public:
    struct Anchors
    {
        QWidget *view = nullptr;
        // The controls at the two ends of the row (the play button alone when the row has one control).
        QWidget *leftmost = nullptr;
        QWidget *rightmost = nullptr;
        // Skip buttons only while the core can skip (a stream of unknown length cannot).
        bool skipNeedsLength = false;
    };

    ListeningControls(PlaybackCore &core, const Anchors &anchors, std::function<void()> back,
                      QObject *parent = nullptr);

    QPushButton *skipBackButton() const { return m_skipBack; }
    QPushButton *skipForwardButton() const { return m_skipForward; }
    QPushButton *speedButton() const { return m_speed; }
    QPushButton *sleepButton() const { return m_sleep; }
    QMenu *speedMenu() const { return m_speedMenu; }
    QMenu *sleepMenu() const { return m_sleepMenu; }
    // With "Skip Silence" on: the time its cuts saved since the player opened ("Saved 00:42").
    QLabel *silenceSavedLabel() const { return m_silenceSaved; }

    static QString speedText(double rate);
    static QString sleepChoiceText(int minutes);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *makeButton(const QString &name, const QString &text, const QString &tip);
    void place();
    void update();
    void showSkipLengths();
    void showSilenceSaved();

    PlaybackCore &m_core;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_leftmost;
    QPointer<QWidget> m_rightmost;
    bool m_skipNeedsLength = false;
    QPointer<QPushButton> m_skipBack;
    QPointer<QPushButton> m_skipForward;
    QPointer<QPushButton> m_speed;
    QPointer<QPushButton> m_sleep;
    QPointer<QMenu> m_speedMenu;
    QPointer<QMenu> m_sleepMenu;
    QPointer<QLabel> m_silenceSaved;
    QTimer *m_savedTick = nullptr;
};

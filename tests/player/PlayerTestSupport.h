#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QPointer>
#include <QString>
#include <memory>

class AppDelegate;
class SampleServer;
class ViewController;

namespace PlayerTestSupport {

// The sample catalogue's books in index order, their track URLs moved to the running server's port.
QList<AudiobookInfo> sampleBooks(const SampleServer &server);
// The book with its tracks cut to the first count (all when count is negative).
AudiobookInfo withTracks(const AudiobookInfo &book, int count);
// A book of the given tracks, "song0" first.
AudiobookInfo bookOf(const AudiobookInfo &like, const QList<SongInfo> &tracks);
SongInfo track(const AudiobookInfo &book, int index);

// A launched application in the foreground, with its window and the alert relay, as the players meet it.
class LaunchedApp
{
public:
    LaunchedApp();
    ~LaunchedApp();
    AppDelegate *delegate() const { return m_delegate.get(); }
    // Shows the player as the catalogue screens do: a form sheet over the window's root screen.
    void present(ViewController *player);

private:
    std::unique_ptr<AppDelegate> m_delegate;
};

// Alerts on screen now, as title / message pairs.
QStringList visibleAlertTexts();
void dismissAlerts();

} // namespace PlayerTestSupport

#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QString>
#include <QStringList>
#include <memory>

class AppDelegate;
class ManagedObjectContext;
class ViewController;

namespace LocalPlayerFixture {

// Test paths, the sample catalogue, an empty store and an empty download root; call before each test.
void resetFolders();
// The catalogue the players read: the sample one, or a copy written to a temporary file.
void useSampleCatalogue();
void useCatalogue(const QVariantMap &root);
QVariantMap sampleCatalogue();
AudiobookInfo sampleBook(int index);
SongInfo track(const AudiobookInfo &book, int index);
// Copies the track's sample MP3 to where a download of it lies (Common::localPathOfTrack) and gives that
// path.
QString installTrack(const AudiobookInfo &book, int index, const QString &folder = QString());

// A launched application in the foreground, as the library screens meet it.
class LaunchedApp
{
public:
    LaunchedApp();
    ~LaunchedApp();
    AppDelegate *delegate() const { return m_delegate.get(); }
    ManagedObjectContext *context() const;
    // Presents the player as a form sheet over the window's root screen, which loads its view.
    void present(ViewController *player);

private:
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace LocalPlayerFixture

/*
 * Makes the shared hand-over object at first use and gives the library row back, null once that
 * row is deleted.
 */
#include "Singleton.h"

#include "store/Libs.h"

Singleton *Singleton::sharedVars()
{
    static Singleton *shared = new Singleton;
    return shared;
}

Libs *Singleton::dicSongPassed() const
{
    return qobject_cast<Libs *>(m_dicSongPassed.data());
}

void Singleton::setDicSongPassed(Libs *row)
{
    m_dicSongPassed = row;
}

#pragma once

class Window;

// A "Debug" menu in the window's menu bar that opens the two stream players on a book or track of the
// catalogue, for trying them out before the catalogue screens open them.
class PlayerDebugMenu
{
public:
    static void install(Window *window);
};

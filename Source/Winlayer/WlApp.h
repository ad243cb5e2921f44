// Application runner: GDI+ for the program's life and an optional message
// loop after initInstance.
#pragma once

#include "WlGdi.h"

namespace wl {

class App {
public:
    App() = default;
    virtual ~App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // initInstance; when it returns true, a message loop until WM_QUIT; then
    // exitInstance, whose value is returned, and GDI+ is stopped.
    int run();

protected:
    virtual bool initInstance() = 0;
    virtual int exitInstance() { return 0; }

    bool startGdiplus() { return m_gdiplus.start(); }
    void stopGdiplus() { m_gdiplus.stop(); }

private:
    GdiplusSession m_gdiplus;
};

} // namespace wl

#include "WlApp.h"

namespace wl {

int App::run()
{
    if (initInstance()) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    int code = exitInstance();
    stopGdiplus();
    return code;
}

} // namespace wl

#include "WlApp.h"

#include "WlCom.h"

namespace wl {

int App::run()
{
    // One apartment for the whole program; exitInstance releases COM objects before it ends.
    ComApartment com;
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

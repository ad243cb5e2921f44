#include "ServiceHost.h"

int wmain(int argc, wchar_t** argv)
{
    return keelhouseMain(argc, argv);
}

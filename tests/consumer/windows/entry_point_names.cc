// Takes the address of each entry point as the public header declares it,
// so that a compiler's object file names them with its own decoration.
#include "tabrix/tabrix.h"

void* tabrix_entry_points[] = {
    reinterpret_cast<void*>(&OE_StartupTabrix),
    reinterpret_cast<void*>(&OE_ShutDownTabrix),
    reinterpret_cast<void*>(&OE_OpenFolder),
    reinterpret_cast<void*>(&OE_CloseFolder),
};

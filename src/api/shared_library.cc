// The shared library's own translation unit: the entry points come from
// tabrix_core; load and unload do nothing.
#include "tabrix/tabrix.h"

// vexl library core: handle, scopes, formula building, clean-up, printing, reset.
#include "vexl_types.h"
#include "vexl_error.h"

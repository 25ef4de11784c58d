// The build text of both helpers.
#include "runtime/misc.h"

const char *const ver = "Unidentified build";

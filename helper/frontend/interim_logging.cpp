// Stand-in for the session log until it lands: the front end has no log
// context yet (it passes none to backends), and with none every event-log
// call does nothing. Delete this file when the session log joins the build.
#include <cstdarg>

#include "runtime/logging.h"
#include "runtime/memory.h"

void logevent(LogState *, const char *) {}
void logeventf(LogState *, const char *, ...) {}
void logeventvf(LogState *, const char *, va_list) {}
void logevent_and_free(LogState *, char *event) { safefree(event); }
LogPolicy *log_get_policy(LogState *) { return nullptr; }

// Stand-in for the line discipline until it lands: the front end creates
// none yet, so backends never hold one to call. Delete this file when the
// line discipline joins the build.
#include "runtime/ldisc.h"

void ldisc_check_sendok(Ldisc *) {}
void ldisc_echoedit_update(Ldisc *) {}

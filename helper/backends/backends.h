// The protocol backends other than SSH, each one constant descriptor.
#pragma once

#include "runtime/backend.h"

extern const BackendVtable raw_backend;
extern const BackendVtable supdup_backend;
extern const BackendVtable telnet_backend;
extern const BackendVtable rlogin_backend;
extern const BackendVtable serial_backend;

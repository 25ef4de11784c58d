// The network layer's process-wide entry points.
#pragma once

// Initialises the socket layer; called once at start-up before any backend.
void sk_init();

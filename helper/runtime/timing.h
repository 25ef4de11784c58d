// Timers in millisecond ticks (getticks). All comparisons are made on
// differences, so the tick counter may wrap.
#pragma once

using timer_fn_t = void (*)(void *ctx, unsigned long now);

unsigned long schedule_timer(int ticks, timer_fn_t fn, void *ctx);
void expire_timer_context(void *ctx);
bool run_timers(unsigned long anow, unsigned long *next);
unsigned long timing_last_clock();
void timer_change_notify(unsigned long next);

// The clock behind the timers and the main loop; tests replace it.
using timing_clock_fn = unsigned long (*)();
void timing_set_clock(timing_clock_fn fn); // null restores getticks
unsigned long timing_now();

// The key helper's progress receiver: weighted phases turned into whole
// percentages for the application's progress bar.
#include <algorithm>

#include "keygen/keygen.h"

// Phases are registered with their weights first, then started one at a time. Reports within a
// phase and its completion end in send_with, which scales the phase's fraction by its weight, adds
// the weight already completed and passes on the percentage only when it differs from the last.
unsigned kg_progress::add_linear(double weight) {
    phases_.push_back({weight, 0});
    total_weight_ += weight;
    return unsigned(phases_.size() - 1);
}

unsigned kg_progress::add_probabilistic(double weight, double probability) {
    phases_.push_back({weight, probability > 0 ? 1.0 / probability : 0});
    total_weight_ += weight;
    return unsigned(phases_.size() - 1);
}

void kg_progress::start_phase(unsigned phase) {
    current_ = phase < phases_.size() ? phase : 0;
    attempts_ = 0;
}

void kg_progress::report(double fraction) { send_with(fraction); }

void kg_progress::report_attempt() {
    if (phases_.empty())
        return;
    attempts_++;
    double inv = phases_[current_].inverse_probability;
    send_with(inv > 0 ? std::min(0.99, attempts_ / inv) : 0);
}

void kg_progress::report_phase_complete() {
    if (phases_.empty())
        return;
    completed_weight_ += phases_[current_].weight;
    // The fraction is 0 because current_ still names the finished phase, whose whole weight has
    // just been counted.
    send_with(0);
}

void kg_progress::send_with(double fraction) {
    if (phases_.empty() || !(total_weight_ > 0))
        return;
    double overall = (completed_weight_ + phases_[current_].weight * fraction) / total_weight_;
    int percent = int(100 * std::min(0.99, overall));
    if (percent == last_percent_)
        return;
    last_percent_ = percent;
    send_(ctx_, unsigned(percent));
}

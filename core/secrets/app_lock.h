// The application lock's three preferences and their store. The keys
// (prefs::kAppLockEnabled, ...) are among those sync carries between
// machines, so a value may arrive here written by another machine.
#pragma once

#include <array>

#include <QString>

namespace vendrel {

class Preferences;

struct AppLockSettings {
    bool enabled = false;
    bool lockOnLaunch = true;
    // Minutes without input before the lock; 0 means never.
    int idleMinutes = 15;

    // The idle values the application offers, in this order.
    static constexpr std::array<int, 5> idleChoices = {0, 5, 15, 30, 60};

    friend bool operator==(const AppLockSettings &, const AppLockSettings &) = default;
};

// Reads and writes AppLockSettings in the given preferences (the object
// graph's one Preferences; tests give their own over an INI file).
class AppLockStore {
public:
    explicit AppLockStore(Preferences &preferences) : preferences_(preferences) {}

    // Never fails: an absent key, or a stored value that is no Boolean or
    // integer, takes the key's default (a garbled value never turns the lock
    // off or to "never"), and an idle value outside idleChoices gives 15.
    AppLockSettings load() const;
    // Writes the three keys, the idle minutes as given (load() checks them).
    // Empty, or why a key could not be written.
    QString save(const AppLockSettings &settings);

private:
    Preferences &preferences_;
};

} // namespace vendrel

// The order of the session library: folders first, in plain code-point
// order (so "" first and upper case before lower case), then names
// lower-cased in the user's locale, in the same order. Both sides are NFC
// normalised before they are compared.
#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include "core/sessions/saved_session.h"

namespace vendrel {

// What one session sorts by, computed once per session.
struct SessionSortKey {
    QList<uint> folder;  // code points
    QList<uint> name;

    static SessionSortKey of(const SavedSession &session, const QLocale &locale = QLocale::system());
    friend bool operator<(const SessionSortKey &a, const SessionSortKey &b);
};

// Code-point order of two texts after NFC (QString's own operator< orders
// by UTF-16 unit, which puts U+10000 and above before U+E000).
int compareCodePoints(const QString &a, const QString &b);

// Stable: sessions that tie keep their order.
void sortSessions(QList<SavedSession> &sessions, const QLocale &locale = QLocale::system());

} // namespace vendrel

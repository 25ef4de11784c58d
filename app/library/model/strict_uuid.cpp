/*
 * Lets QUuid convert the text only after its length and characters have passed a check of their
 * own.
 */
#include "app/library/model/strict_uuid.h"

namespace vendrel {

std::optional<QUuid> parseStrictUuid(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    // The nil UUID passes as well: it gives a null QUuid inside a filled optional, not nullopt.
    return QUuid::fromString(text);
}

} // namespace vendrel

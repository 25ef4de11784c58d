// Snippet text from an imported or synced list: the tokeniser must take
// any text in linear time and lose nothing (its tokens spell the text back),
// and a JSON object of any shape either reads or fails cleanly.
#include "core/sessions/snippet.h"
#include "core/sessions/snippet_expander.h"
#include "fuzz_check.h"

#include <QJsonDocument>

using namespace vendrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    QString spelled;
    for (const SnippetExpander::Token &t : SnippetExpander::tokenise(text)) {
        switch (t.kind) {
        case SnippetExpander::Token::Kind::literal:
            FUZZ_CHECK(!t.text.isEmpty());
            spelled += t.text;
            break;
        case SnippetExpander::Token::Kind::builtin:
            FUZZ_CHECK(SnippetExpander::builtinNames().contains(t.text));
            spelled += u'{' + t.text + u'}';
            break;
        case SnippetExpander::Token::Kind::prompt:
            FUZZ_CHECK(!t.text.isEmpty());
            spelled += QStringLiteral("{{") + t.text + (t.optional ? QStringLiteral("?}}")
                                                                   : QStringLiteral("}}"));
            break;
        }
    }
    FUZZ_CHECK(spelled == text);
    SnippetExpander::expand(text, {}, QString(), {}, QDateTime::fromSecsSinceEpoch(0));
    SnippetExpander::promptVariables(text);

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) {
        if (const auto snippet = Snippet::fromJson(doc.object())) {
            const auto again = Snippet::fromJson(snippet->toJson());
            FUZZ_CHECK(again.has_value());
            FUZZ_CHECK(again->id == snippet->id && again->text == snippet->text
                       && again->sessionIDs == snippet->sessionIDs);
        }
    }
    return 0;
}

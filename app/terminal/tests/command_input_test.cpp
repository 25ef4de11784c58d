// The command input, offscreen: both forms keep typed text exactly, every
// change reaches the binding, Return submits nothing, a write-back of the
// same text keeps the caret and selection; the command field's pill in
// pixels, light and dark, with pictures.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/terminal/command_input.h"
#include "app/terminal/tests/pane_test_support.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

// The owner's string, and every value written to it.
struct Owner {
    QString text;
    QStringList writes;
    StringBinding binding() {
        return {[this] { return text; },
                [this](const QString &v) {
                    text = v;
                    writes.append(v);
                }};
    }
};

QWidget *editorOf(CommandInput &input) {
    return input.isMultiline() ? static_cast<QWidget *>(input.textView()) : input.field();
}

} // namespace

TEST(CommandInput, TypedTextReachesTheBindingUnaltered) {
    // Quotes, two hyphens and a misspelt word: a desktop with substitutions
    // would change each of them.
    const QString typed = QStringLiteral("echo \"teh\" -- 'x' ... (c) recieve");
    for (const bool multiline : {false, true}) {
        SCOPED_TRACE(multiline ? "multi-line" : "single-line");
        Owner owner;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *input = new CommandInput(owner.binding(), multiline, false, &window);
        layout->addWidget(input);
        window.show();
        QApplication::setActiveWindow(&window);
        QWidget *editor = editorOf(*input);
        editor->setFocus();
        QTest::keyClicks(editor, typed);
        EXPECT_EQ(owner.text, typed);
        EXPECT_EQ(owner.writes.size(), typed.size()) << "every change, whole";
        EXPECT_EQ(owner.writes.front(), typed.left(1));
        EXPECT_TRUE(editor->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
        EXPECT_TRUE(editor->inputMethodHints().testFlag(Qt::ImhNoAutoUppercase));

        // Return: a line break in the multi-line form, nothing in the field.
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(owner.text, multiline ? typed + QLatin1Char('\n') : typed);
        if (!multiline) {
            QTest::keyClick(editor, Qt::Key_Enter);
            EXPECT_EQ(owner.text, typed);
            EXPECT_FALSE(input->field()->completer());
        }
    }
}

TEST(CommandInput, FormsAndWriteBack) {
    Owner owner;
    owner.text = QStringLiteral("first line\nsecond");
    CommandInput multi(owner.binding(), true);
    ASSERT_TRUE(multi.textView());
    EXPECT_FALSE(multi.field());
    EXPECT_EQ(multi.textView()->toPlainText(), owner.text);
    EXPECT_TRUE(QFontInfo(multi.textView()->font()).fixedPitch());
    EXPECT_EQ(multi.textView()->document()->documentMargin(), 4);
    EXPECT_EQ(multi.textView()->document()->blockCount(), 2);

    CommandInput single(owner.binding(), false);
    ASSERT_TRUE(single.field());
    EXPECT_FALSE(single.textView());
    EXPECT_TRUE(single.field()->hasFrame());

    // Writing back what the view holds keeps the caret and the selection;
    // another string replaces the text.
    owner.text = QStringLiteral("ls -la /tmp");
    single.refresh();
    EXPECT_EQ(single.field()->text(), owner.text);
    single.field()->setSelection(3, 3);
    const int writes = int(owner.writes.size());
    single.refresh();
    EXPECT_EQ(single.field()->selectionStart(), 3);
    EXPECT_EQ(single.field()->selectedText(), QStringLiteral("-la"));
    owner.text = QStringLiteral("pwd");
    single.refresh();
    EXPECT_EQ(single.field()->text(), QStringLiteral("pwd"));
    EXPECT_EQ(owner.writes.size(), writes) << "the owner's own writes do not echo back";

    multi.refresh(); // "pwd" now
    QTextCursor cursor = multi.textView()->textCursor();
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    multi.textView()->setTextCursor(cursor);
    multi.refresh();
    EXPECT_EQ(multi.textView()->textCursor().selectedText(), QStringLiteral("w"));

    // A new binding is shown at once.
    Owner other;
    other.text = QStringLiteral("uptime");
    single.setBinding(other.binding());
    EXPECT_EQ(single.field()->text(), QStringLiteral("uptime"));
}

TEST(CommandField, ThePill) {
    for (const bool dark : {false, true}) {
        setDarkAppearance(dark);
        Owner owner;
        owner.text = QStringLiteral("tmux new -A -s main");
        QWidget window;
        window.resize(320, 60);
        auto *layout = new QVBoxLayout(&window);
        auto *field = new CommandField(owner.binding(), &window);
        layout->addWidget(field);
        window.show();
        settle();
        EXPECT_EQ(field->height(), 26);
        const QMargins margins = field->layout()->contentsMargins();
        EXPECT_EQ(margins.left(), 9);
        EXPECT_EQ(margins.right(), 9);
        QLineEdit *line = field->input()->field();
        ASSERT_TRUE(line);
        EXPECT_FALSE(line->hasFrame()) << "the pill draws the border";
        EXPECT_EQ(line->text(), owner.text);
        EXPECT_DOUBLE_EQ(line->font().pointSizeF(), theme::kitFont(12.5).pointSizeF());

        // Typing through the pill writes the binding.
        line->setFocus();
        line->end(false);
        QTest::keyClicks(line, QStringLiteral(" -- \"x\""));
        EXPECT_EQ(owner.text, QStringLiteral("tmux new -A -s main -- \"x\""));

        const QImage image = field->grab().toImage();
        const Appearance appearance = dark ? Appearance::dark : Appearance::light;
        // The fill inside, the border at the edge's middle, the window
        // outside the rounded corner.
        EXPECT_EQ(image.pixelColor(image.width() / 2, 3).rgb(),
                  Color::inputBackground.resolve(appearance).rgb());
        EXPECT_NE(image.pixelColor(image.width() / 2, 0).rgb(),
                  Color::inputBackground.resolve(appearance).rgb());
        EXPECT_NE(image.pixelColor(0, 0).rgb(), Color::inputBackground.resolve(appearance).rgb());
        EXPECT_FALSE(saveWidgetPicture(window, dark ? QStringLiteral("command-field-dark")
                                                    : QStringLiteral("command-field-light"))
                         .isEmpty());
    }
    setDarkAppearance(false);

    // A field made in one appearance follows a switch to the other.
    Owner owner;
    CommandField field(owner.binding());
    field.show();
    setDarkAppearance(true);
    settle();
    EXPECT_EQ(field.input()->field()->palette().color(QPalette::Text).rgb(),
              Color::textPrimary.resolve(Appearance::dark).rgb());
    setDarkAppearance(false);
    settle();
    EXPECT_EQ(field.input()->field()->palette().color(QPalette::Text).rgb(),
              Color::textPrimary.resolve(Appearance::light).rgb());
}

TEST(CommandInput, MultiLinePicture) {
    Owner owner;
    owner.text = QStringLiteral("for h in a b; do\n  ssh \"$h\" -- uptime\ndone");
    QWidget window;
    window.resize(360, 130);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new CommandInput(owner.binding(), true, false, &window));
    window.show();
    settle();
    const QString path = saveWidgetPicture(window, QStringLiteral("command-input-multiline"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_GT(distinctColours(QImage(path)), 2);
}

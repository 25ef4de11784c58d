// The helper dialog sheets on the offscreen platform, driven by key presses
// and clicks: titles, instruction and error lines, hidden fields, the save
// toggle, Return and Escape, answers wiped on close; the host-key text
// scrolling within its limit with no default button; the warning that
// Return cannot confirm; the text view's styles per item kind. Each sheet
// leaves a picture in test-state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/terminal/dialog_text_view.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/security_dialog_sheet.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;

namespace {

// The callback writes through a plain pointer, so the outcome must outlive the sheet. The tests
// declare it first for that reason.
struct PromptOutcome {
    int calls = 0;
    // No value means the prompt was cancelled. An empty list means it was confirmed but had no
    // fields.
    std::optional<std::vector<Secret>> answers;
    bool save = false;
    PromptSheet::Completion completion() {
        return [this](std::optional<std::vector<Secret>> a, bool s) {
            ++calls;
            answers = std::move(a);
            save = s;
        };
    }
};

PromptRequest request(QString name, QString instruction, QList<PromptRequest::Field> fields) {
    PromptRequest r;
    r.id = 1;
    r.name = std::move(name);
    r.instruction = std::move(instruction);
    r.fields = std::move(fields);
    return r;
}

// The parent of the sheets. It is shown and made active first, so that sheets opened over it can
// take key presses.
struct Window {
    Window() {
        w.resize(700, 500);
        w.show();
        QApplication::setActiveWindow(&w);
    }
    QWidget w;
};

// Looks through all levels of children, not just the direct ones. Labels without text, such as
// those that hold a picture, are left out.
QStringList labelTexts(const QWidget &w) {
    QStringList out;
    for (const QLabel *l : w.findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out.append(l->text());
    return out;
}

// One item for each kind that the style test tells apart. The long host-key text starts with the
// same items.
QList<DialogTextItem> everyKind() {
    using K = DialogTextItem::Kind;
    return {{K::title, QStringLiteral("Title text")},
            {K::scaryHeading, QStringLiteral("WARNING - POTENTIAL SECURITY BREACH!")},
            {K::paragraph, QStringLiteral("A paragraph that explains what is going on at some length.")},
            {K::display, QStringLiteral("ssh-ed25519 SHA256:abc")},
            {K::prompt, QStringLiteral("Store key in cache? (y/n)")},
            {K::batchAbort, QStringLiteral("Connection abandoned.")},
            {K::moreInfoKey, QStringLiteral("Full public key")},
            {K::moreInfoValueShort, QStringLiteral("short value")},
            {K::moreInfoValueBlob, QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIBlob")}};
}

} // namespace

TEST(PromptSheetTest, WhatIsShown) {
    Window win;
    struct Case {
        const char *name;
        PromptRequest request;
        // No value and an empty string both mean that there is no error line. The third case
        // covers the empty string.
        std::optional<QString> error;
        bool saveable;
        QString title;
        bool instruction;
    } cases[] = {
        {"no name", request({}, {}, {{QStringLiteral("Password: "), false}}), std::nullopt, false,
         QStringLiteral("Authentication"), false},
        {"named with instruction",
         request(QStringLiteral("SSH login"), QStringLiteral("Type your code"),
                 {{QStringLiteral("\tCode:  "), true}, {QStringLiteral("PIN: "), false}}),
         QStringLiteral("Access denied"), true, QStringLiteral("SSH login"), true},
        {"empty error", request(QStringLiteral("n"), {}, {}), QString(), false, QStringLiteral("n"), false},
    };
    // A reference into the array and not a copy, because the picture's number is worked out from
    // the element's address.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        PromptOutcome out;
        PromptSheet sheet(c.request, c.error, c.saveable, out.completion(), &win.w);
        sheet.open();
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet.width(), 420);
        EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("title"))->text(), c.title);
        EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("instruction")) != nullptr, c.instruction);
        QWidget *error = sheet.findChild<QWidget *>(QStringLiteral("error"));
        const bool hasError = c.error && !c.error->isEmpty();
        // Stops the test on a mismatch, since the lines below use the error widget without
        // checking it again.
        ASSERT_EQ(error != nullptr, hasError);
        if (hasError) {
            auto *text = error->findChild<QLabel *>(QStringLiteral("errorText"));
            EXPECT_EQ(text->text(), *c.error);
            EXPECT_EQ(text->palette().color(QPalette::WindowText), sheetErrorColour());
            EXPECT_FALSE(error->findChild<QLabel *>(QStringLiteral("warningSymbol"))->pixmap().isNull());
        }
        // The loop below reads both lists by the same index, so a difference in size must stop the
        // test here.
        ASSERT_EQ(sheet.fields().size(), c.request.fields.size());
        for (qsizetype i = 0; i < c.request.fields.size(); ++i) {
            // A field that may echo shows its text, any other hides it as a password. In the
            // second case the label for the tabbed and padded prompt must read just "Code:".
            EXPECT_EQ(sheet.fields()[i]->echoMode(),
                      c.request.fields[i].echo ? QLineEdit::Normal : QLineEdit::Password);
            // The prompt without its surrounding blanks.
            EXPECT_TRUE(labelTexts(sheet).contains(c.request.fields[i].prompt.trimmed()));
        }
        EXPECT_EQ(sheet.saveToggle() != nullptr, c.saveable);
        if (c.saveable) {
            EXPECT_EQ(sheet.saveToggle()->text(), QStringLiteral("Save to keyring"));
        }
        // The distance from the start of the array is the case's index, so the pictures are
        // numbered 0 to 2 and do not overwrite one another.
        test::saveWidgetPicture(sheet, QStringLiteral("prompt-sheet-%1").arg(&c - cases));
        sheet.reject();
    }
}

TEST(PromptSheetTest, KeysAnswersAndWiping) {
    Window win;
    const auto twoFields = request(QStringLiteral("Login"), {},
                                   {{QStringLiteral("User: "), true}, {QStringLiteral("Password: "), false}});
    {
        // Return before typing: one empty answer per field.
        PromptOutcome out;
        PromptSheet sheet(twoFields, std::nullopt, false, out.completion(), &win.w);
        sheet.open();
        // The key goes to the first of two fields. Return confirms the whole sheet from there and
        // does not move on to the next field.
        QTest::keyClick(sheet.fields().front(), Qt::Key_Return);
        ASSERT_EQ(out.calls, 1);
        ASSERT_TRUE(out.answers);
        // Fields left blank still count, so the answers match the request's fields one to one.
        ASSERT_EQ(out.answers->size(), 2u);
        EXPECT_TRUE((*out.answers)[0].isEmpty() && (*out.answers)[1].isEmpty());
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        // Typed answers and the save choice; the fields are wiped after.
        PromptOutcome out;
        PromptSheet sheet(request({}, {}, {{QStringLiteral("Password: "), false}}), std::nullopt, true,
                          out.completion(), &win.w);
        sheet.open();
        QTest::keyClicks(sheet.fields().front(), QStringLiteral("typed-secret"));
        sheet.saveToggle()->setChecked(true);
        QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
        ASSERT_EQ(out.calls, 1);
        ASSERT_EQ(out.answers->size(), 1u);
        EXPECT_EQ((*out.answers)[0], Secret("typed-secret"));
        EXPECT_TRUE(out.save);
        // The sheet is closed but still exists here. The check shows that the typed text is
        // cleared on closing and does not wait for the widget to be destroyed.
        EXPECT_TRUE(sheet.fields().front()->text().isEmpty());
    }
    {
        // Escape: no answers and false, whatever the toggle shows.
        PromptOutcome out;
        PromptSheet sheet(twoFields, std::nullopt, true, out.completion(), &win.w);
        sheet.open();
        // Typed into the second field, which shows that cancelling wipes more than the first one.
        QTest::keyClicks(sheet.fields()[1], QStringLiteral("half"));
        sheet.saveToggle()->setChecked(true);
        QTest::keyClick(sheet.fields()[1], Qt::Key_Escape);
        ASSERT_EQ(out.calls, 1);
        // No value at all, which the receiver can tell from answers that were confirmed but empty.
        EXPECT_FALSE(out.answers);
        EXPECT_FALSE(out.save);
        EXPECT_TRUE(sheet.fields()[1]->text().isEmpty());
        sheet.reject(); // a second close answers nothing more
        EXPECT_EQ(out.calls, 1);
    }
    {
        // No fields: OK answers with an empty list.
        PromptOutcome out;
        PromptSheet sheet(request({}, {}, {}), std::nullopt, false, out.completion(), &win.w);
        sheet.open();
        // There is no field to take the key, so it goes to the sheet itself and must still
        // confirm.
        QTest::keyClick(&sheet, Qt::Key_Return);
        ASSERT_TRUE(out.answers);
        EXPECT_TRUE(out.answers->empty());
    }
}

TEST(HostKeySheetTest, LongTextScrollsAndReturnDoesNothing) {
    Window win;
    HostKeyRequest r;
    r.id = 4;
    r.text = everyKind();
    // Thirty more paragraphs make the text taller than the limit, so the scroll area has to hold
    // it back.
    for (int i = 0; i < 30; ++i)
        r.text.append({DialogTextItem::Kind::paragraph, QStringLiteral("Line %1 of a long host-key text.").arg(i)});
    std::vector<HostKeyDecision> got;
    HostKeySheet sheet(r, [&](HostKeyDecision d) { got.push_back(d); }, &win.w);
    sheet.open();
    // Lets the layout settle, as the sizes and positions checked below are not final before that.
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), 560);
    EXPECT_LE(sheet.scrollArea()->height(), HostKeySheet::kMaxTextHeight);
    // A maximum above 0 means that part of the text is out of view and can be reached by
    // scrolling.
    EXPECT_GT(sheet.scrollArea()->verticalScrollBar()->maximum(), 0);
    for (QPushButton *b : {sheet.cancelButton(), sheet.connectOnceButton(), sheet.acceptButton()}) {
        // In a Qt dialog, buttons are auto-default unless told otherwise, and Return can then
        // press one. Both flags must be off for Return to do nothing.
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
        // Long text must not push the buttons out of the sheet, where they could not be reached.
        EXPECT_TRUE(sheet.rect().contains(b->geometry()));
    }
    test::saveWidgetPicture(sheet, QStringLiteral("host-key-sheet-long"));

    // Tried twice, first on the sheet and then on Accept while it has the focus. Neither may give
    // a decision or close the sheet.
    QTest::keyClick(&sheet, Qt::Key_Return);
    sheet.acceptButton()->setFocus();
    QTest::keyClick(sheet.acceptButton(), Qt::Key_Return);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(sheet.isVisible());
    // A deliberate Space on Accept.
    QTest::keyClick(sheet.acceptButton(), Qt::Key_Space);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], HostKeyDecision::accept);

    struct Case {
        std::function<void(HostKeySheet &)> act;
        HostKeyDecision decision;
    } cases[] = {
        {[](HostKeySheet &s) { QTest::keyClick(&s, Qt::Key_Escape); }, HostKeyDecision::abort},
        {[](HostKeySheet &s) { QTest::mouseClick(s.connectOnceButton(), Qt::LeftButton); },
         HostKeyDecision::connectOnce},
        {[](HostKeySheet &s) { QTest::mouseClick(s.cancelButton(), Qt::LeftButton); }, HostKeyDecision::abort},
    };
    // A new sheet for each way out, as each one closes its sheet. The list also catches a way that
    // would answer twice.
    for (const Case &c : cases) {
        std::vector<HostKeyDecision> d;
        HostKeySheet s(r, [&](HostKeyDecision x) { d.push_back(x); }, &win.w);
        s.open();
        c.act(s);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0], c.decision);
    }
}

// The same rule as for the host key: Return gives no answer, even with the focus on the continue
// button, and a click does.
TEST(SecurityDialogSheetTest, ReturnDoesNotConfirm) {
    Window win;
    const QList<DialogTextItem> text = {
        {DialogTextItem::Kind::scaryHeading, QStringLiteral("Weak cipher")},
        {DialogTextItem::Kind::paragraph, QStringLiteral("The first cipher supported by the server is 3DES, which is below the configured warning threshold.")}};
    // A list and not a single flag, so that no answer, one answer and a repeated answer can be
    // told apart.
    std::vector<bool> got;
    SecurityDialogSheet sheet(text, [&](bool b) { got.push_back(b); }, &win.w);
    sheet.open();
    EXPECT_EQ(sheet.width(), 480);
    test::saveWidgetPicture(sheet, QStringLiteral("security-dialog-sheet"));
    QTest::keyClick(&sheet, Qt::Key_Return);
    sheet.continueButton()->setFocus();
    QTest::keyClick(sheet.continueButton(), Qt::Key_Return);
    EXPECT_TRUE(got.empty());
    QTest::mouseClick(sheet.continueButton(), Qt::LeftButton);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]);

    std::vector<bool> esc;
    SecurityDialogSheet other(text, [&](bool b) { esc.push_back(b); }, &win.w);
    other.open();
    QTest::keyClick(&other, Qt::Key_Escape);
    ASSERT_EQ(esc.size(), 1u);
    // Escape still answers, with false, so the receiver is not left waiting for a decision.
    EXPECT_FALSE(esc[0]);
}

TEST(DialogTextViewTest, AStylePerKind) {
    using K = DialogTextItem::Kind;
    const QList<DialogTextItem> items = everyKind();
    DialogTextView view(items);
    // The height depends on the width because the paragraphs wrap, so it is asked for at the width
    // that is then set.
    view.resize(520, view.heightForWidth(520));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].text.toStdString());
        QWidget *w = view.itemWidget(i);
        const K kind = items[i].kind;
        // Prompt and batch-abort items get no widget but keep their place, so index i means the
        // same item in the list and in the view.
        ASSERT_EQ(w != nullptr, kind != K::prompt && kind != K::batchAbort);
        if (!w)
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        // The heading is made of a warning symbol and text, so it is checked by its symbol and
        // leaves before the plain-label checks.
        if (kind == K::scaryHeading) {
            EXPECT_NE(w->findChild<QLabel *>(QStringLiteral("warningSymbol")), nullptr);
            continue;
        }
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), items[i].text);
        const bool selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        // These three kinds hold keys, fingerprints and values that a user may want to copy or
        // compare. Fixed pitch helps to compare them character by character.
        EXPECT_EQ(selectable, kind == K::display || kind == K::moreInfoValueShort || kind == K::moreInfoValueBlob);
        if (selectable) {
            EXPECT_TRUE(QFontInfo(label->font()).fixedPitch());
        }
        if (kind == K::title) {
            EXPECT_TRUE(label->font().bold());
        }
        if (kind == K::moreInfoKey) {
            // Measured against the view's own font, so the check holds whatever the base size is
            // on the machine.
            EXPECT_LT(label->font().pointSizeF(), view.font().pointSizeF());
        }
    }
    // Searches all labels in the view, which also rules out that the two texts were put into some
    // other item's widget.
    const QStringList shown = labelTexts(view);
    EXPECT_FALSE(shown.contains(QStringLiteral("Store key in cache? (y/n)")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Connection abandoned.")));
    test::saveWidgetPicture(view, QStringLiteral("dialog-text-view"));
}

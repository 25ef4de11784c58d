// The terminal for screen readers: its screen text and cursor through
// Qt's accessibility text interface.
#pragma once

#include <QAccessibleTextInterface>
#include <QAccessibleWidget>

namespace vendrel {

class TerminalWidget;

class TerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalAccessible(TerminalWidget *widget);

    void *interface_cast(QAccessible::InterfaceType t) override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface, over the screen's rows joined by newlines.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    TerminalWidget *terminal() const;
    // The text, with the offset at which each screen row starts.
    QString screen(std::vector<int> *rowStarts = nullptr) const;
};

// Registers the factory once per process.
void installTerminalAccessibility();
// Tells assistive technology that the text or the cursor changed.
void notifyTerminalAccessibility(TerminalWidget *widget);

} // namespace vendrel

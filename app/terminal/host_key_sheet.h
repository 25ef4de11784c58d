// The sheet for a host key the helper cannot verify: the helper's text in
// a scroll view (at most 360 pixels high, so the buttons stay visible),
// then Cancel (Escape), Connect Once and Accept. No button is the default:
// Return does nothing, Accept takes a deliberate click (or Space on it).
#pragma once

#include <functional>

#include <QDialog>

#include "core/client/session_types.h"

class QPushButton;
class QScrollArea;

namespace vendrel {

class DialogTextView;

class HostKeySheet : public QDialog {
    Q_OBJECT

public:
    using Completion = std::function<void(HostKeyDecision)>;
    static constexpr int kMaxTextHeight = 360;

    HostKeySheet(HostKeyRequest request, Completion completion, QWidget *parent = nullptr);

    const HostKeyRequest &request() const { return request_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *connectOnceButton() const { return once_; }
    QPushButton *acceptButton() const { return accept_; }
    QScrollArea *scrollArea() const { return scroll_; }
    DialogTextView *textView() const { return text_; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void decide(HostKeyDecision decision);

    HostKeyRequest request_;
    Completion completion_;
    QScrollArea *scroll_ = nullptr;
    DialogTextView *text_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *once_ = nullptr;
    QPushButton *accept_ = nullptr;
};

} // namespace vendrel

// The one settings window ("Settings…"): a top-level window made once and
// raised on every later request. Its content comes from the settings
// pages' own code through setPageFactory(); until that is registered it
// shows a placeholder.
#pragma once

#include <functional>

#include <QWidget>

namespace vendrel {

class ObjectGraph;
class QuitHandling;

// What the pages get: the graph (preferences, lock, updater, sync, ...)
// and the quit handling ("Restart Now").
struct SettingsWindowContext {
    ObjectGraph &graph;
    QuitHandling &quit;
};

class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    using PageFactory = std::function<QWidget *(SettingsWindowContext &context, QWidget *parent)>;
    static void setPageFactory(PageFactory factory);

    SettingsWindow(ObjectGraph &graph, QuitHandling &quit, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    QWidget *page() const { return page_; }

private:
    SettingsWindowContext context_;
    QWidget *page_ = nullptr;
};

} // namespace vendrel

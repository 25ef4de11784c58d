/*
 * Builds the settings window around one page, made by a factory that is registered separately. The
 * factory runs once, in the constructor, so registering another later leaves an existing window
 * unchanged.
 */
#include "app/shell/settings_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "app/shell/object_graph.h"

namespace vendrel {

namespace {

// A static inside the function is constructed on first use, so registration works even during
// another file's static initialisation.
SettingsWindow::PageFactory &pageFactory() {
    static SettingsWindow::PageFactory factory;
    return factory;
}

} // namespace

void SettingsWindow::setPageFactory(PageFactory factory) { pageFactory() = std::move(factory); }

SettingsWindow::SettingsWindow(ObjectGraph &graph, QuitHandling &quit, QWidget *parent)
    : QWidget(parent, Qt::Window), context_{graph, quit} {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QCoreApplication::translate("Shell", "Settings"));
    // Like every settings scene: the lock, the updater and sync exist
    // once the window does.
    graph.appLock();
    graph.updater();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No factory and a factory that returns null end the same way, with the label as page_.
    if (pageFactory())
        page_ = pageFactory()(context_, this);
    if (!page_) {
        auto *label = new QLabel(QCoreApplication::translate("Shell", "No settings to show yet."), this);
        label->setAlignment(Qt::AlignCenter);
        page_ = label;
    }
    layout->addWidget(page_);
    resize(720, 520);
}

SettingsWindow::~SettingsWindow() = default;

} // namespace vendrel

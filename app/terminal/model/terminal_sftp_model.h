// What a terminal pane needs of its Files tab's model. The model lives in
// an area above the terminal, so it is reached through this interface and
// a maker registered once at start-up.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QMap>
#include <QObject>
#include <QString>

namespace vendrel {

class TerminalSftpModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TerminalSftpModel() override = default;

    // Starts the model's own helper; only while idle.
    virtual void connect() = 0;
    // Closes and ends the helper; every request in flight fails.
    virtual void disconnect() = 0;
    // The two resets a reconnect makes between those.
    virtual void clearHistory() = 0;
    virtual void resetToIdle() = 0;

    virtual bool isIdle() const = 0;
    // The phase's printable name ("idle", "ready", "failed(<text>)", ...).
    virtual QString phaseName() const = 0;
    virtual qsizetype historyCount() const = 0;
    // The helper session closed (the connection page's "Files connection
    // closed"), and the message of one that failed, if it did.
    virtual bool isEnded() const { return false; }
    virtual std::optional<QString> failureMessage() const { return std::nullopt; }

    // A reconnect: disconnect, empty the history, idle, connect.
    void reconnect() {
        disconnect();
        clearHistory();
        resetToIdle();
        connect();
    }

signals:
    void phaseChanged();
    void historyChanged();
};

// Makes a pane's model from the pane's helper map and title.
using TerminalSftpModelMaker = std::function<std::unique_ptr<TerminalSftpModel>(
    const QMap<QString, QString> &helperMap, const QString &title)>;

void setTerminalSftpModelMaker(TerminalSftpModelMaker maker);
// Null when no maker has been registered.
std::unique_ptr<TerminalSftpModel> makeTerminalSftpModel(const QMap<QString, QString> &helperMap,
                                                         const QString &title);

} // namespace vendrel

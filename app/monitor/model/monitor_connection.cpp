// One monitor's attempt: the helper's start, its events, the sample lines,
// the answers from saved accounts and passwords, and the failure with its
// retry time.
#include <QCoreApplication>
#include <QStringDecoder>

#include "app/monitor/model/monitor_record.h"
#include "app/monitor/model/monitor_service.h"
#include "core/base/helper_lookup.h"
#include "core/secrets/keychain_async.h"

namespace vendrel {

// Begins a new attempt, reusing the session's record if there is one. The failure count is left
// alone here, so the retry delay keeps growing until handleOutput() gets a sample.
void MonitorService::start(const SavedSession &session) {
    MonitorPtr &slot = monitors_[session.id];
    if (!slot) {
        slot = std::make_shared<Monitor>();
        slot->id = session.id;
    }
    // A shared copy rather than the reference into monitors_, so the record stays valid here even
    // if that container changes during publish().
    const MonitorPtr monitor = slot;
    const auto previous = status_.constFind(session.id);
    // The last figures are carried over, so a reconnect does not blank them.
    const ServerMetrics metrics = previous != status_.cend() ? previous->metrics : ServerMetrics();
    const MonitorStatus connecting{MonitorState::of(MonitorState::Kind::connecting), metrics};

    // With a hook set, no helper is started: the record is marked as connecting and the hook gets
    // the session. The largest possible retryAt is a time the clock does not reach.
    if (spawnHook) {
        monitor->spawnConfig = makeSpawnConfig(session);
        monitor->retryAt = std::numeric_limits<qint64>::max();
        monitor->connectingSince = clock().nowMs();
        monitor->awaitingSecret = false;
        staged_.remove(session.id);
        publish(session.id, connecting);
        spawnHook(session);
        return;
    }

    // The old helper is let go before the record is reset, so its late output cannot land in the
    // new attempt's buffer.
    releaseProcess(*monitor);
    // The counter belongs to the service, not the record, so attempts of different monitors get
    // different numbers too.
    monitor->generation = ++nextGeneration_;
    monitor->spawnConfig = makeSpawnConfig(session);
    // Half a line or half a sample from the previous connection must not be joined to the new
    // output.
    monitor->lineBuffer.clear();
    monitor->parser = MonitorSampleParser();
    monitor->builder = MonitorMetricsBuilder();
    monitor->promptedUser.reset();
    // Each attempt may try a saved password once more, for instance after the user has changed it.
    monitor->autoFilled.clear();
    monitor->connectingSince = clock().nowMs();
    monitor->awaitingSecret = false;
    staged_.remove(session.id);
    publish(session.id, connecting);

    monitor->settings = helperSettingsFor(session);
    SessionProcess::Configuration configuration = SessionProcess::Configuration::forHelper(kSessionHelper);
    if (!options_.helperPath.isEmpty())
        configuration.helperPath = options_.helperPath;
    if (!options_.stateDirectory.isEmpty())
        configuration.stateDirectory = options_.stateDirectory;
    SessionProcess::StartResult started = SessionProcess::start(configuration);
    if (!started.process) {
        // No process is held yet, so fail() has nothing to release; it counts the failure, sets
        // the retry time and publishes the error.
        fail(*monitor, started.error);
        return;
    }
    SessionProcess *process = started.process.release();
    // From here the record owns the process, with its own deleter that defers the deletion.
    monitor->process.reset(process);
    monitor->pid = process->pid();
    // The callbacks hold a weak pointer so that they do not keep a removed record alive, and the
    // generation so that they can tell a reused record from their own attempt.
    const std::weak_ptr<Monitor> weak = monitor;
    const quint64 generation = monitor->generation;
    connect(process, &SessionBackend::sessionEvent, this,
            [this, weak, generation](const SessionEvent &event) { onEvent(weak, generation, event); });
    connect(process, &SessionBackend::finished, this, [this, weak, generation] { onFinished(weak, generation); });
    // Sent after both signals are connected, so that no early event is missed.
    process->sendOpen(monitor->settings);
}

bool MonitorService::isCurrent(const Monitor &monitor, quint64 generation) const {
    // fail() leaves the generation as it is but drops the process, so the null check is what
    // rejects late callbacks of an attempt that has just failed.
    return generation != 0 && monitor.generation == generation && monitor.process != nullptr;
}

void MonitorService::releaseProcess(Monitor &monitor) {
    if (!monitor.process)
        return;
    // Disconnected before terminate(), so that ending the helper on purpose is not reported back
    // as another failure.
    disconnect(monitor.process.get(), nullptr, this, nullptr);
    monitor.process->terminate();
    monitor.process.reset();
    monitor.pid = 0;
}

// Turns one helper event into output, a reply or a failure. Where both are needed, the reply goes
// first, because fail() releases the process it is sent through.
void MonitorService::onEvent(const std::weak_ptr<Monitor> &weak, quint64 generation, const SessionEvent &event) {
    const MonitorPtr monitor = weak.lock();
    if (!monitor || !isCurrent(*monitor, generation))
        return;
    if (const auto *output = event.get<OutputEvent>()) {
        if (output->isStderr)
            return;
        monitor->lineBuffer.append(output->data);
        handleOutput(*monitor);
    } else if (const auto *prompt = event.get<PromptEvent>()) {
        handlePrompt(monitor, prompt->request);
    } else if (const auto *hostKey = event.get<HostKeyEvent>()) {
        // Never confirmed here: the user accepts a key by connecting once.
        monitor->process->sendHostKeyReply(hostKey->request, HostKeyDecision::abort);
        fail(*monitor, QString(), MonitorState::Kind::needsHostKey);
    } else if (const auto *dialog = event.get<DialogEvent>()) {
        // Dialogs are declined, as no one is there to answer; the attempt itself goes on.
        monitor->process->sendDialogReply(dialog->request, false);
    } else if (const auto *fatal = event.get<FatalEvent>()) {
        fail(*monitor, fatal->message);
    } else if (const auto *exit = event.get<ExitEvent>()) {
        // The monitor command is meant to keep running, so an exit counts as a failure even when
        // it carries no error.
        fail(*monitor, exit->error.isEmpty() ? QCoreApplication::translate("MonitorService", "session ended")
                                             : exit->error);
    }
}

void MonitorService::onFinished(const std::weak_ptr<Monitor> &weak, quint64 generation) {
    const MonitorPtr monitor = weak.lock();
    if (!monitor || !isCurrent(*monitor, generation))
        return;
    // Reached when the helper ends without an event that already failed the attempt; after such an
    // event the process is gone and the more exact message stands.
    fail(*monitor, QCoreApplication::translate("MonitorService", "connection lost"));
}

// Takes the complete lines out of the buffer and leaves the rest for the next output. With "a\nb"
// buffered, "a" is handled, two bytes are removed and "b" waits for its newline.
void MonitorService::handleOutput(Monitor &monitor) {
    const quint64 generation = monitor.generation;
    qsizetype start = 0;
    for (;;) {
        const qsizetype newline = monitor.lineBuffer.indexOf('\n', start);
        if (newline < 0)
            break;
        // A view into lineBuffer, so the buffer must not change while raw is in use; handled lines
        // are removed in one go after the loop.
        const QByteArrayView raw = QByteArrayView(monitor.lineBuffer).sliced(start, newline - start);
        start = newline + 1;
        if (raw.size() > kMaxLineBytes) {
            fail(monitor, QCoreApplication::translate("MonitorService", "monitor output line too long"));
            return;
        }
        // Decoding whole lines means a character split between two output events is complete
        // again. A line that is not valid UTF-8 is skipped without ending the attempt.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(raw);
        if (decoder.hasError())
            continue;
        const QString line = decoded.trimmed();
        if (line.isEmpty())
            continue;
        const std::optional<MonitorSample> sample = monitor.parser.feed(line);
        if (!sample)
            continue;
        const ServerMetrics metrics = monitor.builder.fold(*sample);
        // A sample proves the connection works, so the next failure starts again at the shortest
        // delay.
        monitor.failures = 0;
        const auto published = status_.constFind(monitor.id);
        MonitorStatus next = published != status_.cend()
                                 ? *published
                                 : MonitorStatus{MonitorState::of(MonitorState::Kind::live), ServerMetrics()};
        // Missing CPU figures count as unsupported only while this attempt has seen none; after
        // one good reading the state stays live.
        next.state = MonitorState::of(sample->cpuUnsupported && !monitor.builder.sawCPU
                                          ? MonitorState::Kind::unsupported
                                          : MonitorState::Kind::live);
        next.metrics = metrics;
        setStatus(next, monitor.id);
        // A listener to the status change may stop or restart this monitor; the buffer and the
        // offset would then no longer belong together.
        if (!isCurrent(monitor, generation))
            return;
    }
    monitor.lineBuffer.remove(0, start);
    // A line that never ends must not grow without bound.
    if (monitor.lineBuffer.size() > kMaxLineBytes)
        fail(monitor, QCoreApplication::translate("MonitorService", "monitor output line too long"));
}

void MonitorService::handlePrompt(const MonitorPtr &monitor, const PromptRequest &request) {
    if (request.fields.isEmpty()) {
        // A prompt without fields still needs a reply, here an empty list; std::nullopt below
        // stands for having no answer.
        monitor->process->sendPromptReply(request, std::vector<Secret>());
        return;
    }
    const quint64 generation = monitor->generation;
    const std::weak_ptr<Monitor> weak = monitor;
    if (request.fields.size() == 1 && request.toServer && request.fields.first().echo) {
        // A user-name prompt: a name from the saved accounts, listed off
        // the GUI thread.
        KeychainStore::allAccountsAsync(this, [this, weak, generation, request](const QStringList &accounts) {
            const MonitorPtr m = weak.lock();
            if (m && isCurrent(*m, generation))
                answerWithUserName(m, request, accounts);
        });
        return;
    }
    // promptedUser is the name given at an earlier user-name prompt of this attempt, if there was
    // one.
    const std::optional<QString> account = KeychainStore::account(request, monitor->settings, monitor->promptedUser);
    if (!account || monitor->autoFilled.contains(*account)) {
        // Nothing saved fits, or the saved password was already refused.
        monitor->process->sendPromptReply(request, std::nullopt);
        fail(*monitor, QString(), MonitorState::Kind::needsCredentials);
        return;
    }
    // Noted before the password is loaded, so a second prompt for the same account fails instead
    // of sending the same password in a loop.
    monitor->autoFilled.insert(*account);
    monitor->awaitingSecret = true;
    loadSavedPassword(monitor, *account, request);
}

void MonitorService::answerWithUserName(const MonitorPtr &monitor, const PromptRequest &request,
                                        const QStringList &accounts) {
    const std::optional<QString> user = MonitorRules::savedUserName(monitor->settings, accounts);
    if (!user) {
        monitor->process->sendPromptReply(request, std::nullopt);
        fail(*monitor, QString(), MonitorState::Kind::needsCredentials);
        return;
    }
    // Remembered so that the password prompt that follows looks up the account of this name.
    monitor->promptedUser = *user;
    std::vector<Secret> answer;
    answer.push_back(Secret::fromString(*user));
    monitor->process->sendPromptReply(request, answer);
}

// Goes through three asynchronous steps: does the item exist, does the user allow it, read it.
// Paths that are still current end in answer(), which sends the password or fails with
// needsCredentials.
void MonitorService::loadSavedPassword(const MonitorPtr &monitor, const QString &account,
                                       const PromptRequest &request) {
    const quint64 generation = monitor->generation;
    const std::weak_ptr<Monitor> weak = monitor;
    // Every step checks again that its attempt is still the current one: a
    // password fetched for a stopped or failed attempt is dropped.
    auto answer = [this, weak, generation, request](std::optional<Secret> secret) {
        const MonitorPtr m = weak.lock();
        if (!m || !isCurrent(*m, generation))
            return;
        m->awaitingSecret = false;
        // An empty saved password is treated like a missing one.
        if (secret && !secret->isEmpty()) {
            std::vector<Secret> answers;
            answers.push_back(std::move(*secret));
            m->process->sendPromptReply(request, answers);
            return;
        }
        m->process->sendPromptReply(request, std::nullopt);
        fail(*m, QString(), MonitorState::Kind::needsCredentials);
    };
    KeychainStore::hasItemAsync(account, this, [this, weak, generation, account, answer](bool exists) {
        const MonitorPtr m = weak.lock();
        if (!m || !isCurrent(*m, generation))
            return;
        // Checked before unlocking, so the user is not asked about a password that does not exist.
        // Without an unlock function the password is not read at all.
        if (!exists || !unlock_) {
            answer(std::nullopt);
            return;
        }
        unlock_(QCoreApplication::translate("MonitorService", "Unlock your saved server password"),
                [this, weak, generation, account, answer](bool allowed) {
                    const MonitorPtr m2 = weak.lock();
                    if (!m2 || !isCurrent(*m2, generation))
                        return;
                    if (!allowed) {
                        answer(std::nullopt);
                        return;
                    }
                    // No check of the attempt is needed here, since answer() makes it.
                    KeychainStore::readAsync(account, QString(), this, [answer](KeychainStore::ReadResult r) {
                        answer(r.ok() ? std::move(r.secret) : std::nullopt);
                    });
                });
    });
}

// Ends the attempt and plans the next. A given state replaces the unreachable one, and message is
// then unused.
void MonitorService::fail(Monitor &monitor, const QString &message, std::optional<MonitorState::Kind> state) {
    releaseProcess(monitor);
    monitor.awaitingSecret = false;
    ++monitor.failures;
    const MonitorState published = state ? MonitorState::of(*state) : MonitorState::unreachable(message);
    // The failure is counted first, so the first one gives 15 s; a third unreachable result in a
    // row gives 60 s.
    monitor.retryAt = clock().nowMs() + MonitorRules::retryDelayMs(monitor.failures, published.kind);
    staged_.remove(monitor.id);
    const auto previous = status_.constFind(monitor.id);
    publish(monitor.id, MonitorStatus{published, previous != status_.cend() ? previous->metrics : ServerMetrics()});
}

} // namespace vendrel

// "Import from SSH Config…" at scale: a configuration of 1,000 hosts (every
// tenth jumping via the one before it, a wildcard block applied to all)
// read and imported into a library that already holds 10,000 sessions on
// disk (goal: under 10 s), beside OpenSSH reading the same file: `ssh -G`
// once per alias, the way a script would ask it for each host.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/library/model/session_library.h"
#include "app/library/ssh_config_import.h"
#include "core/settings/preferences.h"

using namespace vendrel;

namespace {

constexpr int kHosts = 1000;
constexpr int kExisting = 10000;

QString configText() {
    QString text = QStringLiteral("Host *\n  ServerAliveInterval 30\n  User deploy\n\n");
    for (int i = 0; i < kHosts; ++i) {
        text += QStringLiteral("Host host-%1\n  HostName 10.%2.%3.%4\n  Port %5\n  IdentityFile ~/.ssh/id_%6\n")
                    .arg(i)
                    .arg(i / 65536)
                    .arg((i / 256) % 256)
                    .arg(i % 256)
                    .arg(2000 + i)
                    .arg(i % 7);
        if (i % 10 == 9)
            text += QStringLiteral("  ProxyJump host-%1\n").arg(i - 1);
        text += QLatin1Char('\n');
    }
    return text;
}

SavedSession existing(int i) {
    return SavedSession(QUuid::createUuid(), QStringLiteral("Server %1").arg(i), QStringLiteral("Folder %1").arg(i % 25),
                        {{QStringLiteral("HostName"), QStringLiteral("s%1.example.net").arg(i)}});
}

void BM_Import1000Into10000(benchmark::State &state) {
    QTemporaryDir temp;
    const QString config = temp.filePath(QStringLiteral("config"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) || f.write(configText().toUtf8()) < 0) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    f.close();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh library of 10,000 sessions for every run.
        const QString root = temp.filePath(QStringLiteral("run%1").arg(run++));
        SessionStore store(root + QStringLiteral("/Vendrel"));
        for (int i = 0; i < kExisting; ++i)
            (void)store.save(existing(i));
        Preferences prefs(root + QStringLiteral("/Vendrel.conf"));
        SessionLibrary library(store, prefs, root + QStringLiteral("/sessions"));
        state.ResumeTiming();

        const SSHConfigParseResult parsed = SSHConfigImport::parseFile(config);
        QSet<QString> all;
        for (const SSHConfigEntry &e : parsed.entries)
            all.insert(e.alias);
        const auto imported = importSSHConfigEntries(library, parsed, all);
        if (imported.size() != kHosts || library.sessions().size() != kExisting + kHosts)
            state.SkipWithError("not every host imported");
    }
}
BENCHMARK(BM_Import1000Into10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The peer: OpenSSH's own reading of the same file, one `ssh -G` per alias.
void BM_SshG1000(benchmark::State &state) {
    const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
    if (ssh.isEmpty()) {
        state.SkipWithError("no ssh(1)");
        return;
    }
    QTemporaryDir temp;
    const QString config = temp.filePath(QStringLiteral("config"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) || f.write(configText().toUtf8()) < 0) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    f.close();
    for (auto _ : state) {
        for (int i = 0; i < kHosts; ++i) {
            QProcess p;
            p.start(ssh, {QStringLiteral("-G"), QStringLiteral("-F"), config, QStringLiteral("host-%1").arg(i)});
            if (!p.waitForFinished(10000) || p.exitCode() != 0) {
                state.SkipWithError("ssh -G failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_SshG1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

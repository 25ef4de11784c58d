// The key library's reload of a folder of 200 key files (it runs on the
// GUI thread each time the keys page is shown; goal: under 16 ms). The
// files are ssh-keygen's Ed25519, ECDSA and RSA keys, 50 copies of each
// kind, with "installs.json" holding 200 records.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/keys/model/key_library.h"

using namespace vendrel;

namespace {

bool makeKey(const QString &path, const QStringList &type) {
    QProcess p;
    p.start(QStringLiteral("ssh-keygen"),
            QStringList{QStringLiteral("-q"), QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                        QStringLiteral("bench"), QStringLiteral("-f"), path} +
                type);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

void BM_Reload200(benchmark::State &state) {
    QTemporaryDir temp;
    const QString dir = temp.path();
    const QList<QStringList> kinds = {
        {QStringLiteral("-t"), QStringLiteral("ed25519")},
        {QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-b"), QStringLiteral("384")},
        {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"), QStringLiteral("3072")},
        {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"), QStringLiteral("4096")},
    };
    KeyLibrary library(dir, nullptr);
    QList<KeyInstallRecord> records;
    for (int k = 0; k < kinds.size(); ++k) {
        const QString seed = dir + QStringLiteral("/.seed%1").arg(k);
        if (!makeKey(seed, kinds[k])) {
            state.SkipWithError("ssh-keygen failed");
            return;
        }
        for (int i = 0; i < 50; ++i)
            QFile::copy(seed, dir + QStringLiteral("/id_%1_key_%2").arg(k).arg(i));
        QFile::remove(seed + QStringLiteral(".pub"));
    }
    for (int i = 0; i < 200; ++i)
        records.append({QStringLiteral("SHA256:%1").arg(i), std::nullopt, QStringLiteral("root"),
                        QStringLiteral("host%1.example.net").arg(i), QStringLiteral("22"),
                        Timestamp::now()});
    library.setInstalls(records);
    library.saveInstalls();
    library.reload(); // warm the cache
    for (auto _ : state) {
        library.reload();
        if (library.keys().size() != 200 || library.installs().size() != 200)
            state.SkipWithError("not every key or record read");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Reload200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

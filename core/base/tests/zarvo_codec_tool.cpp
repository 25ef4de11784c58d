// A test-only command-line front to the application's settings codecs, so
// that the integration tests hand the session helper bytes written by the
// application's own code.
//
//   zarvo_codec_tool encode-env KEY VALUE [KEY VALUE ...]
//   zarvo_codec_tool encode-forwardings FAMILY KIND SOURCE DESTINATION [...]
//   zarvo_codec_tool command-line ARG...
//
// Arguments are UTF-8. The first two print the setting text; command-line
// prints the parsed settings as a JSON object (or the error's text form on
// standard error, status 2).
#include <cstdio>
#include <cstring>

#include <QJsonDocument>
#include <QJsonObject>

#include "core/base/port_forwardings.h"
#include "core/base/zarvo_command_line.h"
#include "core/base/zarvo_map.h"

using namespace vendrel;

namespace {

int usage() {
    std::fputs("usage: zarvo_codec_tool encode-env KEY VALUE... | encode-forwardings FAMILY KIND "
               "SOURCE DESTINATION... | command-line ARG...\n",
               stderr);
    return 1;
}

void print(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    QStringList rest;
    for (int i = 2; i < argc; ++i)
        rest.append(QString::fromUtf8(argv[i]));
    const char *mode = argv[1];

    if (!std::strcmp(mode, "encode-env")) {
        if (rest.size() % 2)
            return usage();
        ZarvoPairs pairs;
        for (qsizetype i = 0; i < rest.size(); i += 2)
            pairs.append({rest[i], rest[i + 1]});
        print(ZarvoMap::encode(pairs).toUtf8());
        return 0;
    }
    if (!std::strcmp(mode, "encode-forwardings")) {
        if (rest.size() % 4)
            return usage();
        QList<PortForwarding> list;
        for (qsizetype i = 0; i < rest.size(); i += 4) {
            auto kind = PortForwarding::kindFromLetter(rest[i + 1]);
            if (!kind)
                return usage();
            list.append({rest[i], *kind, rest[i + 2], rest[i + 3]});
        }
        print(PortForwardingsCodec::encode(list).toUtf8());
        return 0;
    }
    if (!std::strcmp(mode, "command-line")) {
        auto result = ZarvoCommandLine::parse(rest);
        if (auto *error = std::get_if<ZarvoCommandLine::ParseError>(&result)) {
            std::fprintf(stderr, "%s\n", error->toString().toUtf8().constData());
            return 2;
        }
        QJsonObject object;
        const auto &settings = std::get<ZarvoCommandLine>(result).settings();
        for (auto it = settings.begin(); it != settings.end(); ++it)
            object.insert(it.key(), it.value());
        print(QJsonDocument(object).toJson(QJsonDocument::Compact));
        return 0;
    }
    return usage();
}

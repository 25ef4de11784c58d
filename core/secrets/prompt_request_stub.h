// TEMPORARY until core/client is merged: the same shape as its PromptRequest.
#pragma once
#include <cstdint>
#include <QList>
#include <QString>
namespace vendrel {
struct PromptRequest {
    struct Field {
        QString prompt;
        bool echo = false;
        friend bool operator==(const Field &, const Field &) = default;
    };
    std::uint32_t id = 0;
    QString name;
    QString instruction;
    bool toServer = false;
    bool fromServer = false;
    QList<Field> fields;
    friend bool operator==(const PromptRequest &, const PromptRequest &) = default;
};
} // namespace vendrel

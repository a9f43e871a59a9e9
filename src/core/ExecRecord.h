#pragma once

#include "core/JsonSupport.h"
#include "core/Timestamp.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>

// One run started from the menu, as the history keeps it. The bookmark's fields
// are copies taken at the time of the run.
struct ExecRecord {
    QUuid id;
    QString bookmarkName;
    QString bookmarkIcon;
    QString command;
    QString output;
    int32_t exitCode = 0;
    Timestamp executedAt;

    bool succeeded() const { return exitCode == 0; }
};

using ExecRecordList = QList<ExecRecord>;

// JSON form of the history: an array of record objects, members in the order
// written here, all required.
namespace ExecRecordJson {
Json::Value toJson(const ExecRecord &record);
ExecRecord fromJson(const Json::Value &object); // throws Json::DecodeError

// The whole array, read whole or not at all.
Json::DecodeResult<ExecRecordList> decode(const QByteArray &bytes);
std::optional<QByteArray> encode(const ExecRecordList &records);
} // namespace ExecRecordJson

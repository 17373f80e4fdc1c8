#pragma once
// Localized texts by key. Tables are JSON objects {"key": "text"} shipped as
// resources under :/strings/<table>.json ("Localizable" is the default
// table), plus every fragment :/strings/<table>/*.json; a missing key yields
// the key itself. Texts may carry %1, %2, ... for arguments.
//
// One key, one text: a key defined twice in a table (in one file, or in two
// fragments) is refused. Loading keeps the first definition in file-name
// order, drops the later one and logs both places; stringTableProblems()
// names every such key, so a test over the shipped tables keeps them clean.
#include <QHash>
#include <QString>
#include <QStringList>

namespace platform {

inline const QString kDefaultStringTable = QStringLiteral("Localizable");

QString localizedString(const QString& key, const QString& table = kDefaultStringTable);
QString localizedFormat(const QString& key, const QStringList& args,
                        const QString& table = kDefaultStringTable);

// Adds or replaces entries of a table at run time (tests, plug-ins).
void registerStringTable(const QString& table, const QHash<QString, QString>& entries);

// While on, every lookup answers the key, and a format answers
// "key(arg1, arg2)", so tests can check which text was asked for.
void setStringEchoForTesting(bool on);

// The tables shipped under `root` (":/strings" by default): the names of its
// *.json files and of its folders of fragments, sorted.
QStringList shippedStringTables(const QString& root = QStringLiteral(":/strings"));

// What is wrong with one table's files under `root`, one line each, empty
// when nothing is: a file that cannot be read or is not a JSON object, a
// value that is not a text, and a key defined twice ("Localizable: key
// \"X\" is defined twice: a.json, b.json").
QStringList stringTableProblems(const QString& table, const QString& root = QStringLiteral(":/strings"));

}  // namespace platform

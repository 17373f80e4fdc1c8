#pragma once
// Localized texts by key. Tables are JSON objects {"key": "text"} shipped as
// resources under :/strings/<table>.json ("Localizable" is the default
// table); a missing key yields the key itself. Texts may carry %1, %2, ...
// for arguments.
#include <QString>
#include <QStringList>
#include <QHash>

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

}  // namespace platform

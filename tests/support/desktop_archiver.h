#pragma once
// Runs a Python script that writes keyed archives with `archive(root)` from
// tests/support/desktop_archiver.py (already imported). Answers its stdout;
// a failing script fails the calling test.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testenv {

QByteArray runArchiverScript(const QString& script, const QStringList& args);

}  // namespace testenv

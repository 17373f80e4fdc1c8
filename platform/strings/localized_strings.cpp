#include "platform/strings/localized_strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <atomic>
#include <optional>
#include <nlohmann/json.hpp>

#include "platform/files/outside_file.h"
#include "platform/log/log.h"

namespace platform {
namespace {

std::atomic<bool> gEcho{false};

// Reads one flat table file {"key": "text", ...} without building a
// document, so that a key written twice in the same file is seen (a JSON
// object reader keeps only one of the two).
class FlatTableReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  QList<QPair<QString, QString>> entries;  // in file order, repeats kept
  QStringList problems;

  bool null() override { return other("null"); }
  bool boolean(bool) override { return other("a boolean"); }
  bool number_integer(number_integer_t) override { return other("a number"); }
  bool number_unsigned(number_unsigned_t) override { return other("a number"); }
  bool number_float(number_float_t, const string_t&) override { return other("a number"); }
  bool binary(binary_t&) override { return other("binary data"); }
  bool string(string_t& value) override {
    if (depth_ == 1 && arrays_ == 0) {
      entries.append({key_, QString::fromStdString(value)});
      return true;
    }
    return other("a text");
  }
  bool start_object(std::size_t) override {
    if (depth_ >= 1) other("an object");
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) problems << QStringLiteral("the file is an array, not a table");
    else other("an array");
    ++depth_;
    ++arrays_;
    return true;
  }
  bool end_array() override {
    --depth_;
    --arrays_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = QString::fromStdString(name);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    problems << QStringLiteral("not JSON at byte %1 (%2)").arg(position).arg(QString::fromUtf8(e.what()));
    return false;
  }

 private:
  // A value that is not a text: reported once, where it sits.
  bool other(const char* what) {
    if (depth_ == 0) problems << QStringLiteral("the file is %1, not a table").arg(QLatin1String(what));
    else if (depth_ == 1 && arrays_ == 0)
      problems << QStringLiteral("the value of \"%1\" is %2, not a text").arg(key_, QLatin1String(what));
    return true;
  }
  int depth_ = 0;
  int arrays_ = 0;
  QString key_;
};

struct TableRead {
  QHash<QString, QString> texts;
  QStringList problems;
};

QStringList tableFiles(const QString& name, const QString& root) {
  // A table is its own file plus every fragment in the folder of the same
  // name, so each window can keep its texts in a file of its own.
  QStringList files;
  const QString own = QStringLiteral("%1/%2.json").arg(root, name);
  if (QFileInfo::exists(own)) files << own;
  const QDir fragments(QStringLiteral("%1/%2").arg(root, name));
  for (const QString& f : fragments.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
    files << fragments.filePath(f);
  return files;
}

// A table of the executable's resources (":/strings/..."), or of a folder
// on disk (a check of the tables in the source tree), read as any file from
// outside is.
std::optional<QByteArray> readTableFile(const QString& path) {
  constexpr qint64 kMaxTableBytes = 16 * 1024 * 1024;
  if (!path.startsWith(QLatin1Char(':'))) return readOutsideFile(path, kMaxTableBytes);
  QFile resource(path);
  if (!resource.open(QIODevice::ReadOnly)) return std::nullopt;
  return resource.readAll();
}

TableRead readTable(const QString& name, const QString& root) {
  TableRead result;
  QHash<QString, QString> definedIn;  // key -> the file that defined it first
  for (const QString& path : tableFiles(name, root)) {
    const QString shortName = QFileInfo(path).fileName();
    const std::optional<QByteArray> read = readTableFile(path);
    if (!read) {
      result.problems << QStringLiteral("%1: %2 cannot be read").arg(name, shortName);
      continue;
    }
    const QByteArray& bytes = *read;
    FlatTableReader reader;
    nlohmann::json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader);
    for (const QString& p : reader.problems) result.problems << QStringLiteral("%1: %2: %3").arg(name, shortName, p);
    for (const auto& [key, text] : reader.entries) {
      auto first = definedIn.constFind(key);
      if (first != definedIn.constEnd()) {
        result.problems << QStringLiteral("%1: key \"%2\" is defined twice: %3, %4").arg(name, key, *first, shortName);
        continue;  // refused: the first definition stays
      }
      definedIn.insert(key, shortName);
      result.texts.insert(key, text);
    }
  }
  return result;
}

struct Tables {
  QMutex mutex;
  QHash<QString, QHash<QString, QString>> tables;
  QHash<QString, bool> loaded;
};

Tables& tables() {
  static Tables t;
  return t;
}

// Called with the mutex held.
const QHash<QString, QString>& tableLocked(const QString& name) {
  Tables& t = tables();
  if (!t.loaded.value(name)) {
    t.loaded.insert(name, true);
    TableRead read = readTable(name, QStringLiteral(":/strings"));
    for (const QString& problem : read.problems) QVS_LOG(problem);
    auto& table = t.tables[name];
    // Entries registered before the first load stay.
    for (auto it = read.texts.begin(); it != read.texts.end(); ++it)
      if (!table.contains(it.key())) table.insert(it.key(), it.value());
  }
  return t.tables[name];
}

}  // namespace

QString localizedString(const QString& key, const QString& table) {
  if (gEcho) return key;
  QMutexLocker lock(&tables().mutex);
  const auto& t = tableLocked(table);
  auto it = t.find(key);
  return it == t.end() ? key : it.value();
}

QString localizedFormat(const QString& key, const QStringList& args, const QString& table) {
  if (gEcho) return QStringLiteral("%1(%2)").arg(key, args.join(QStringLiteral(", ")));
  // One pass over the text: an argument that itself holds "%2" (a file
  // name, say) is inserted as it is, never substituted again.
  const QString text = localizedString(key, table);
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1].isDigit()) {
      const int n = text[i + 1].digitValue();
      if (n >= 1 && n <= args.size()) {
        result += args[n - 1];
        ++i;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

void registerStringTable(const QString& table, const QHash<QString, QString>& entries) {
  QMutexLocker lock(&tables().mutex);
  tableLocked(table);
  auto& t = tables().tables[table];
  for (auto it = entries.begin(); it != entries.end(); ++it) t.insert(it.key(), it.value());
}

void setStringEchoForTesting(bool on) { gEcho = on; }

QStringList shippedStringTables(const QString& root) {
  const QDir dir(root);
  QStringList names;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (info.isDir()) names << info.fileName();
    else if (info.suffix() == QLatin1String("json")) names << info.completeBaseName();
  }
  names.removeDuplicates();
  names.sort();
  return names;
}

QStringList stringTableProblems(const QString& table, const QString& root) {
  return readTable(table, root).problems;
}

}  // namespace platform
